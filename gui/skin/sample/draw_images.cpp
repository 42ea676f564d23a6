// Draws the images of the sample skin with cairo and writes them as the files the skin packer
// takes: 32-bit bitmap files (image lists are one strip of equal cells), icons and a cursor; with
// --program-gifs it draws the program's three animations instead and writes them with giflib.
//   draw_images OUTPUT_DIR
//   draw_images --program-gifs OUTPUT_DIR
#include <cairo.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Painter = std::function<void(cairo_t*, int cell, double w, double h)>;

// Channels run from 0 to 1, the range cairo takes, not 0 to 255. WriteProgramGif multiplies by 255
// when it turns these colours into a GIF palette.
struct Rgb {
    double r, g, b;
};

// Full and zero channels reach the pixels as exactly 255, 0, 255. A blend with a neighbouring
// colour gives some other value, which an exact key match would miss; hence Image::keyed and the
// painters that switch antialiasing off themselves.
constexpr Rgb kMagenta {1, 0, 1};
constexpr Rgb kNavy {0.09, 0.23, 0.42};
constexpr Rgb kBlue {0.18, 0.42, 0.72};
constexpr Rgb kSky {0.55, 0.74, 0.93};
constexpr Rgb kPaper {0.95, 0.96, 0.98};
constexpr Rgb kGrey {0.62, 0.64, 0.68};
constexpr Rgb kGreen {0.20, 0.62, 0.32};

// Sets the source colour and draws nothing; the next fill, stroke or paint uses it. Changing the
// source leaves the current path alone, so painters can call this between building a path and
// filling it, or between a preserved fill and the stroke that follows.
void Fill(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The four button states of a cell: normal, under the mouse, pressed, disabled.
Rgb StateColor(int cell, Rgb normal)
{
    // The cell number is taken modulo 4, so cell 4 gives the normal colour again. Strips whose
    // states come in another order translate the cell through a table first, as KitButton and
    // FaceStrip do.
    switch (cell % 4) {
    case 1:
        // The sum is capped because a light colour would leave the 0 to 1 range: kSky becomes
        // 0.70, 0.89 and 1.0, where the blue channel would have been 1.08. The pressed state
        // multiplies instead and needs no cap.
        return {std::min(1.0, normal.r + 0.15), std::min(1.0, normal.g + 0.15), std::min(1.0, normal.b + 0.15)};
    case 2:
        return {normal.r * 0.7, normal.g * 0.7, normal.b * 0.7};
    case 3:
        return kGrey;
    default:
        return normal;
    }
}

// Adds a closed path and leaves filling or stroking to the caller. The four corner arcs run
// clockwise from the top right; cairo joins the end of one arc to the start of the next with a
// straight line, which makes three of the sides, and closing the path makes the top one. The
// radius must not exceed half of the shorter side, or the arcs would overlap.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Drops the current point. Without it cairo would draw a line from wherever the last path
    // ended to the start of the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Fills the whole cell, so it also serves as the background step of a painter. The gradient stays
// the current source after the return; a caller that goes on drawing has to set its own colour
// first, as the frame_header painter does.
void VerticalGradient(cairo_t* cr, double w, double h, Rgb top, Rgb bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    // This gives up the function's own reference. The context holds another one from
    // cairo_set_source, so the pattern lives on until the source is replaced.
    cairo_pattern_destroy(p);
}

// Draws one push-button face: key colour behind, a rounded body with a light-to-dark gradient, and
// a navy outline. The key stays visible in the corners outside the rounding. KitButton reuses this
// with its cell number already translated to this state order.
void Button(cairo_t* cr, int cell, double w, double h)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    const Rgb c = StateColor(cell, kBlue);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    // The top stop is the state colour lightened by 0.2 and capped at 1. For the normal state that
    // runs from 0.38, 0.62, 0.92 at the top down to kBlue at the bottom.
    cairo_pattern_add_color_stop_rgb(
        p, 0, std::min(1.0, c.r + 0.2), std::min(1.0, c.g + 0.2), std::min(1.0, c.b + 0.2));
    cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
    // The half-pixel inset puts the one-pixel outline onto whole pixels: a line centred on 0.5
    // covers exactly 0 to 1. On whole coordinates it would straddle two pixel rows. The same inset
    // is used for the other one-pixel outlines.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    cairo_set_source(cr, p);
    // Keeps the path for the outline below. A plain cairo_fill would clear it and the stroke would
    // draw nothing.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    Fill(cr, kNavy);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The two directions mirror each other about the middle of the cell: the base sits at 0.62 of the
// height with the tip at 0.36, or at 0.38 with the tip at 0.64. In a 16-pixel cell the upward
// arrow spans x 4.8 to 11.2 and y 5.76 to 9.92. The background is the caller's job.
void Arrow(cairo_t* cr, double w, double h, bool up, Rgb c)
{
    cairo_move_to(cr, w * 0.3, up ? h * 0.62 : h * 0.38);
    cairo_line_to(cr, w * 0.7, up ? h * 0.62 : h * 0.38);
    cairo_line_to(cr, w * 0.5, up ? h * 0.36 : h * 0.64);
    cairo_close_path(cr);
    Fill(cr, c);
    cairo_fill(cr);
}

// A framed box with a plus (or a minus) in it.
void PlusBox(cairo_t* cr, double w, double h, bool plus)
{
    Fill(cr, kPaper);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    Fill(cr, kGrey);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    Fill(cr, kNavy);
    // The bar is centred on a whole pixel row when the height is odd. In the 9-pixel box it covers
    // row 4 and columns 2 to 6, and the upright bar below covers column 4 in the same way. An even
    // size would put both bars across two half pixels.
    cairo_rectangle(cr, 2, h / 2 - 0.5, w - 4, 1);
    cairo_fill(cr);
    if (plus) {
        cairo_rectangle(cr, w / 2 - 0.5, 2, 1, h - 4);
        cairo_fill(cr);
    }
}

// Draws one face of a scroll, spin or drop-down button, with cells in StateColor's order. A list
// with another order has to translate its cell before calling, as the threat_drop painter does.
void ArrowButton(cairo_t* cr, int cell, double w, double h, bool up)
{
    Fill(cr, StateColor(cell, kSky));
    cairo_paint(cr);
    Fill(cr, kNavy);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Uses the same modulo test as StateColor, so the pale arrow falls on the grey disabled face
    // and the navy arrow on the other three.
    Arrow(cr, w, h, up, cell % 4 == 3 ? kPaper : kNavy);
}

// A threat list icon on the magenta key: a coloured disc with a white mark (0 a dot, 1 a bar,
// 2 a cross).
void ThreatIcon(cairo_t* cr, double w, double h, Rgb colour, int mark)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    Fill(cr, colour);
    // In the 16-pixel icons the disc has radius 7 around (8, 8), which leaves one pixel of key
    // colour at the sides. The marks below use pixel sizes, not fractions, and fit that disc.
    cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
    cairo_fill(cr);
    Fill(cr, {1, 1, 1});
    if (mark == 0) {
        cairo_rectangle(cr, w / 2 - 2, h / 2 - 2, 4, 4);
    } else if (mark == 1) {
        cairo_rectangle(cr, 4, h / 2 - 1, w - 8, 3);
    } else {
        cairo_rectangle(cr, 4, h / 2 - 1, w - 8, 2);
        // The second bar crosses the first, and both go into a single fill. They run in the same
        // direction, so cairo's default winding rule fills the crossing too and leaves no hole.
        cairo_rectangle(cr, w / 2 - 1, 4, 2, h - 8);
    }
    cairo_fill(cr);
}

// Draws a check box or a radio button in the order unchecked, checked, disabled unchecked,
// disabled checked. Frame and face come first, the mark second, so the early return leaves a
// finished empty box. The kit's images use another order and have KitMark instead.
void Mark(cairo_t* cr, int cell, double w, double h, bool round)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    // The low bit carries the check and the upper half of the strip is disabled: cell 3 is checked
    // and disabled, cell 2 unchecked and disabled.
    const bool checked = cell % 2 == 1, disabled = cell >= 2;
    if (round)
        cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
    else
        cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    Fill(cr, disabled ? kGrey : kPaper);
    cairo_fill_preserve(cr);
    Fill(cr, kNavy);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!checked)
        return;
    if (round) {
        cairo_arc(cr, w / 2, h / 2, w / 4, 0, 2 * M_PI);
        Fill(cr, disabled ? kPaper : kBlue);
        cairo_fill(cr);
    } else {
        // The tick is an open path of two strokes. In a 13-pixel cell it runs from (3.25, 6.5)
        // down to (5.85, 9.36) and up to (10.14, 3.64). It is stroked, not filled, since a fill
        // would close it into a triangle.
        cairo_move_to(cr, w * 0.25, h * 0.5);
        cairo_line_to(cr, w * 0.45, h * 0.72);
        cairo_line_to(cr, w * 0.78, h * 0.28);
        Fill(cr, disabled ? kPaper : kGreen);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
}

// The kit's push-button faces: normal, pressed, hot, focused, disabled.
void KitButton(cairo_t* cr, int cell, double w, double h)
{
    // Translates the kit's state order to StateColor's: pressed is cell 1 here and 2 there, hot is
    // 2 here and 1 there, disabled is 4 here and 3 there. Focused takes the normal colours and
    // gets its ring below.
    static const int shade[] = {0, 2, 1, 0, 3};
    // Hard edges: a blend with the magenta key would show as a fringe.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    Button(cr, shade[cell % 5], w, h);
    if (cell % 5 == 3) {
        // The focus ring lies directly inside the outline: the outline covers the outermost pixel,
        // and a line centred on 1.5 covers the next one. The radius is one less than the outline's
        // 4, so the two corners stay parallel.
        RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 3);
        Fill(cr, kNavy);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

// The kit's check-box and radio images: unchecked and checked, each normal, pressed, hot and
// disabled; the check box then its indeterminate state in the same four looks.
void KitMark(cairo_t* cr, int cell, double w, double h, bool round)
{
    // The kit_check and kit_radio entries do not set the keyed flag, so the hard edges are
    // switched on here. Draw restores the context after the cell, which undoes it again.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    Fill(cr, kMagenta);
    cairo_paint(cr);
    // In the first eight cells unchecked and checked alternate within one look: cell 5 gives state
    // 1 and look 2, checked and hot. From cell 8 on the state is 2 and the look counts up from 0,
    // so cell 10 is indeterminate and hot. The radio strip has eight cells and never reaches the
    // second part.
    const int state = cell < 8 ? cell % 2 : 2, look = cell < 8 ? cell / 2 : cell - 8;
    // The looks are 0 normal, 1 pressed, 2 hot and 3 disabled, which differs from StateColor's
    // order. The outline and the mark below test the same numbers.
    const Rgb face = look == 1 ? Rgb {0.8, 0.85, 0.92} : look == 2 ? Rgb {0.85, 0.92, 1.0} : look == 3 ? kGrey : kPaper;
    if (round)
        cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
    else
        cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    Fill(cr, face);
    cairo_fill_preserve(cr);
    Fill(cr, look == 2 ? kBlue : kNavy);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    const Rgb mark = look == 3 ? kPaper : round ? kBlue : kGreen;
    if (state == 1 && round) {
        cairo_arc(cr, w / 2, h / 2, w / 4, 0, 2 * M_PI);
        Fill(cr, mark);
        cairo_fill(cr);
    } else if (state == 1) {
        cairo_move_to(cr, w * 0.25, h * 0.5);
        cairo_line_to(cr, w * 0.45, h * 0.72);
        cairo_line_to(cr, w * 0.78, h * 0.28);
        Fill(cr, mark);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    } else if (state == 2) {
        // The indeterminate mark is a solid square. With the four-pixel margin, a 13-pixel box
        // gets a 5 by 5 block in its centre.
        cairo_rectangle(cr, 4, 4, w - 8, h - 8);
        Fill(cr, look == 3 ? kPaper : kBlue);
        cairo_fill(cr);
    }
}

// Draws the program's shield to fill the given box, at whatever size. With magentaBack the box is
// cleared to the key first, for bitmaps that are cut by colour. Without it nothing is drawn behind
// the shield, so icons keep a transparent surround and the logo and the animation keep the paper
// they have already painted. The outline is the same curve as ShieldPath's; a change to one has to
// be made in the other if the shields are to match.
void Shield(cairo_t* cr, double w, double h, bool magentaBack)
{
    if (magentaBack) {
        Fill(cr, kMagenta);
        cairo_paint(cr);
    }
    cairo_move_to(cr, w * 0.5, h * 0.06);
    cairo_curve_to(cr, w * 0.75, h * 0.16, w * 0.9, h * 0.16, w * 0.92, h * 0.2);
    cairo_curve_to(cr, w * 0.9, h * 0.62, w * 0.72, h * 0.84, w * 0.5, h * 0.96);
    cairo_curve_to(cr, w * 0.28, h * 0.84, w * 0.1, h * 0.62, w * 0.08, h * 0.2);
    cairo_curve_to(cr, w * 0.1, h * 0.16, w * 0.25, h * 0.16, w * 0.5, h * 0.06);
    cairo_close_path(cr);
    Fill(cr, kGreen);
    cairo_fill_preserve(cr);
    Fill(cr, kNavy);
    // The outline grows with the picture but stays at least one pixel wide: 1 at 16 pixels, 2 at
    // 32 and 3 at 48.
    cairo_set_line_width(cr, std::max(1.0, w / 16));
    cairo_stroke(cr);
}

// The message box's icons on the magenta key: 0 warning, 1 question, 2 information, 3 error.
void MessageIcon(cairo_t* cr, int cell, double w, double h)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    // The strip's cells are 35 pixels square, which puts the centre at 17.5 and the radius at
    // 15.5. Several marks below use absolute pixel rows that fit this size, so another cell size
    // would need new numbers as well.
    const double cx = w / 2, cy = h / 2, r = w / 2 - 2;
    if (cell == 0) {
        cairo_move_to(cr, cx, 2);
        cairo_line_to(cr, w - 2, h - 3);
        cairo_line_to(cr, 2, h - 3);
        cairo_close_path(cr);
        Fill(cr, {0.95, 0.72, 0.15});
    } else {
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        Fill(cr, cell == 3 ? Rgb {0.78, 0.2, 0.18} : kBlue);
    }
    cairo_fill_preserve(cr);
    Fill(cr, kNavy);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    Fill(cr, cell == 0 ? kNavy : kPaper);
    switch (cell) {
    case 0:  // "!"
        // The stroke of the exclamation mark covers rows 11 to 22 and its dot rows 26 to 28, above
        // the triangle's base line at 32.
        cairo_rectangle(cr, cx - 2, 11, 4, 12);
        cairo_rectangle(cr, cx - 2, 26, 4, 3);
        cairo_fill(cr);
        break;
    case 1:  // "?"
        cairo_set_line_width(cr, 4);
        // The hook starts at the left, passes over the top and ends 36 degrees below the
        // right-hand side, as 2.2 pi is 396 degrees. The line that follows starts from that end
        // point and runs back to the centre axis, which forms the stem.
        cairo_arc(cr, cx, cy - 4, 6, M_PI, 2.2 * M_PI);
        cairo_line_to(cr, cx, cy + 4);
        cairo_stroke(cr);
        cairo_rectangle(cr, cx - 2, cy + 7, 4, 4);
        cairo_fill(cr);
        break;
    case 2:  // "i"
        cairo_rectangle(cr, cx - 2, 8, 4, 4);
        cairo_rectangle(cr, cx - 2, 14, 4, 13);
        cairo_fill(cr);
        break;
    default:  // a cross
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, cx - 7, cy - 7);
        cairo_line_to(cr, cx + 7, cy + 7);
        // A second move starts a separate line. With a line_to here the two diagonals would be
        // joined along the right edge of the cross.
        cairo_move_to(cr, cx + 7, cy - 7);
        cairo_line_to(cr, cx - 7, cy + 7);
        cairo_stroke(cr);
    }
}

// One 11-pixel face of a button strip (5 left, 1 middle, 5 right) on the green key, in the
// order normal, pressed, hot, focused, disabled.
void FaceStrip(cairo_t* cr, int cell, double w, double h)
{
    static const int shade[] = {0, 2, 1, 0, 3};
    // The key of this strip is pure green, unlike the magenta of the other images, so whatever
    // loads it has to cut that colour.
    Fill(cr, {0, 1, 0});
    cairo_paint(cr);
    const Rgb c = StateColor(shade[cell % 5], kBlue);
    // The corners end 4.5 pixels in from either side and so fit inside the 5-pixel end pieces.
    // Column 5, the single middle one, holds just the straight top and bottom edges and the fill,
    // which lets it be repeated to any width.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    Fill(cr, c);
    cairo_fill_preserve(cr);
    Fill(cr, cell % 5 == 3 ? kSky : kNavy);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The tray icons: the shield with a mark of the set's activity, one picture per frame.
//   set 0 (500, 501): protected (green) and not protected (grey)
//   set 1 (421-430): an update, a dot circling the shield
//   set 2 (401-408): a scan, a light line running down the shield and back
//   set 3 (2841-2849): start-up, the shield filling from the bottom
struct TraySet {
    // Frame f of a set is written as tray_ followed by firstId + f: frame 3 of set 1 becomes
    // tray_424.ico. TrayIcon also divides by count to place its moving parts, so a changed count
    // alters the motion as well as the number of files.
    unsigned firstId, count;
};
// The position in this table is the set number that TrayIcon tests for, and main loops over
// exactly four sets. A new set goes at the end and needs a drawing branch and a larger loop bound.
constexpr TraySet kTraySets[] = {{500, 2}, {421, 10}, {401, 8}, {2841, 9}};

// Leaves a closed path and neither fills nor strokes it, so one shape can serve as body, outline
// and clip region. A clip or a plain fill uses the path up; TrayIcon therefore calls this again
// whenever it needs the shape another time.
void ShieldPath(cairo_t* cr, double w, double h)
{
    cairo_move_to(cr, w * 0.5, h * 0.06);
    cairo_curve_to(cr, w * 0.75, h * 0.16, w * 0.9, h * 0.16, w * 0.92, h * 0.2);
    cairo_curve_to(cr, w * 0.9, h * 0.62, w * 0.72, h * 0.84, w * 0.5, h * 0.96);
    cairo_curve_to(cr, w * 0.28, h * 0.84, w * 0.1, h * 0.62, w * 0.08, h * 0.2);
    cairo_curve_to(cr, w * 0.1, h * 0.16, w * 0.25, h * 0.16, w * 0.5, h * 0.06);
    cairo_close_path(cr);
}

// The menus' 16-pixel glyphs on the magenta key: 0 minimise, 1 restore, 2 maximise, 3 the
// chosen choice, 4 the other choice, 5 protection on, 6 protection off.
void MenuGlyph(cairo_t* cr, int kind, double w, double h)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    Fill(cr, kNavy);
    cairo_set_line_width(cr, 2);
    switch (kind) {
    case 0:
        // In the 16-pixel glyph the bar lies in rows 11 and 12, near the bottom, with three pixels
        // free at either side.
        cairo_rectangle(cr, 3, h - 5, w - 6, 2);
        cairo_fill(cr);
        break;
    case 1:
        cairo_rectangle(cr, 6, 3, 7, 6);
        cairo_stroke(cr);
        // The front window is filled with paper before it is outlined, which hides the part of the
        // rear window behind it. This works because the rear one has already been stroked; in the
        // other order its lines would cut across the front.
        cairo_rectangle(cr, 3, 7, 7, 6);
        Fill(cr, kPaper);
        cairo_fill_preserve(cr);
        Fill(cr, kNavy);
        cairo_stroke(cr);
        break;
    case 2:
        cairo_rectangle(cr, 3, 3, w - 6, h - 6);
        cairo_stroke(cr);
        break;
    case 3:
        cairo_arc(cr, w / 2, h / 2, 4, 0, 2 * M_PI);
        Fill(cr, kBlue);
        cairo_fill(cr);
        break;
    case 4:
        cairo_arc(cr, w / 2, h / 2, 4, 0, 2 * M_PI);
        Fill(cr, kGrey);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        break;
    default:
        // Takes in every kind from 5 up: 5 gives the green shield and the rest the grey one.
        ShieldPath(cr, w, h);
        Fill(cr, kind == 5 ? kGreen : kGrey);
        cairo_fill_preserve(cr);
        Fill(cr, kNavy);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        break;
    }
}

// Draws one frame of a tray animation at whatever size Draw asks for. The body comes first, then
// the outline, then the moving part of sets 1 and 2 on top. No background is painted, so the
// surround stays transparent in the icon file.
void TrayIcon(cairo_t* cr, int set, int frame, double w, double h)
{
    const double line = std::max(1.0, w / 16);
    const Rgb body = set == 0 && frame == 1 ? kGrey : kGreen;
    ShieldPath(cr, w, h);
    if (set == 3) {
        // Start-up: paper above the level, green below it.
        Fill(cr, kPaper);
        // Keeps the shield as the current path, because the clip two lines down is made from it.
        // Cairo's save and restore cover the clip but not the path.
        cairo_fill_preserve(cr);
        cairo_save(cr);
        cairo_clip(cr);
        // The level climbs by a tenth of the height per frame, from 0.86 of the height in frame 0
        // to 0.06 in frame 8. The shield itself spans 0.96 to 0.06, so the last frame is
        // completely green. Counting from frame + 1 makes even the first frame show a little
        // green.
        const double level = h * (0.96 - 0.9 * (frame + 1) / kTraySets[3].count);
        cairo_rectangle(cr, 0, level, w, h - level);
        Fill(cr, body);
        cairo_fill(cr);
        cairo_restore(cr);
        // The clip used the path up, so it is built again for the outline stroke shared with the
        // other sets.
        ShieldPath(cr, w, h);
    } else {
        Fill(cr, body);
        cairo_fill_preserve(cr);
    }
    Fill(cr, kNavy);
    cairo_set_line_width(cr, line);
    cairo_stroke(cr);
    if (set == 1) {
        // Frame 0 puts the dot at the top, since cairo's zero angle points right and a quarter
        // turn is taken off. The ten frames then step 36 degrees clockwise; an eleventh would
        // equal the first, so the loop closes without a doubled frame.
        const double angle = 2 * M_PI * frame / kTraySets[1].count - M_PI / 2;
        cairo_arc(cr, w * 0.5 + w * 0.22 * std::cos(angle), h * 0.48 + h * 0.22 * std::sin(angle), w * 0.11, 0,
            2 * M_PI);
        Fill(cr, kPaper);
        cairo_fill_preserve(cr);
        Fill(cr, kNavy);
        cairo_set_line_width(cr, line * 0.75);
        cairo_stroke(cr);
    } else if (set == 2) {
        // Down in the first half of the frames, back up in the second.
        const int half = static_cast<int>(kTraySets[2].count) / 2;
        // With eight frames the steps are 0, 1, 2, 3, 4, 3, 2, 1. Frame 7 stops one short of the
        // top because frame 0 follows it, so neither end is shown twice in a row.
        const int step = frame < half ? frame : static_cast<int>(kTraySets[2].count) - frame;
        // Maps the steps to the band between 0.22 and 0.78 of the height. At 32 pixels the line
        // moves from y 7.04 down to 24.96, 4.48 pixels a frame.
        const double y = h * (0.22 + 0.56 * step / half);
        cairo_save(cr);
        // The stroke above used the path up, so the shield is built again for the clip. Without
        // the clip the light line, which is as wide as the cell, would reach into the transparent
        // surround.
        ShieldPath(cr, w, h);
        cairo_clip(cr);
        cairo_rectangle(cr, 0, y - h * 0.06, w, h * 0.12);
        Fill(cr, kSky);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

// The updates page's pictures on the page colour: the bases (a stack of discs) or the program
// (a window), with a green arrow down into it; grey: the same without colour.
void UpdatePicture(cairo_t* cr, double w, double h, bool program, bool grey)
{
    Fill(cr, kPaper);
    cairo_paint(cr);
    const Rgb body = grey ? kGrey : kBlue;
    const Rgb edge = grey ? Rgb {0.45, 0.47, 0.5} : kNavy;
    cairo_set_line_width(cr, 1.5);
    if (program) {
        RoundedRect(cr, w * 0.1, h * 0.3, w * 0.8, h * 0.62, 3);
        Fill(cr, kPaper);
        cairo_fill_preserve(cr);
        Fill(cr, edge);
        cairo_stroke(cr);
        // The title band is painted after the window's outline and covers the upper part of it,
        // from 0.30 to 0.44 of the height.
        cairo_rectangle(cr, w * 0.1, h * 0.3, w * 0.8, h * 0.14);
        Fill(cr, body);
        cairo_fill(cr);
    } else {
        // Runs from the lowest disc to the highest, at 0.76, 0.59 and 0.42 of the height, so that
        // each disc covers part of the one beneath it and the light one ends up on top.
        for (int disc = 2; disc >= 0; --disc) {
            const double top = h * (0.42 + 0.17 * disc);
            cairo_save(cr);
            cairo_translate(cr, w * 0.5, top);
            // A unit circle under this scale becomes a flat ellipse, 12.16 by 3.2 pixels in radius
            // for a 32-pixel picture. The restore comes before the stroke on purpose: the path
            // keeps its shape, while the pen is no longer scaled and the outline has an even
            // width.
            cairo_scale(cr, w * 0.38, h * 0.1);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            Fill(cr, disc == 0 ? kSky : body);
            cairo_fill_preserve(cr);
            Fill(cr, edge);
            cairo_stroke(cr);
        }
    }
    // The arrow.
    const Rgb arrow = grey ? Rgb {0.5, 0.52, 0.55} : kGreen;
    // The arrow is drawn last, over the picture. Its tip at 0.44 of the height reaches slightly
    // below the centre of the top disc, or the lower edge of the window's title band.
    cairo_move_to(cr, w * 0.42, h * 0.04);
    cairo_line_to(cr, w * 0.58, h * 0.04);
    cairo_line_to(cr, w * 0.58, h * 0.22);
    cairo_line_to(cr, w * 0.72, h * 0.22);
    cairo_line_to(cr, w * 0.5, h * 0.44);
    cairo_line_to(cr, w * 0.28, h * 0.22);
    cairo_line_to(cr, w * 0.42, h * 0.22);
    cairo_close_path(cr);
    Fill(cr, arrow);
    cairo_fill_preserve(cr);
    Fill(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A tab glyph of the tools page on the magenta key, drawn over the blue button faces, one cell
// per face: normal, pressed, hot and focused in paper white, the current tab (the light
// disabled face) in blue. Glyphs: 0 a shield, 1 a wrench, 2 an envelope, 3 a clock.
void TabGlyph(cairo_t* cr, int cell, double w, double h, int glyph)
{
    Fill(cr, kMagenta);
    cairo_paint(cr);
    // The two colours swap on the current tab, where a paper-white glyph would be lost on the
    // light face. The detail colour draws the lines inside the envelope and the clock, so it has
    // to contrast with the glyph's body in both cases.
    const Rgb colour = cell == 4 ? kBlue : kPaper, detail = cell == 4 ? kPaper : kBlue;
    Fill(cr, colour);
    cairo_set_line_width(cr, 2);
    switch (glyph) {
    case 0:
        cairo_move_to(cr, w * 0.5, h * 0.08);
        cairo_line_to(cr, w * 0.88, h * 0.22);
        cairo_curve_to(cr, w * 0.86, h * 0.62, w * 0.7, h * 0.82, w * 0.5, h * 0.94);
        cairo_curve_to(cr, w * 0.3, h * 0.82, w * 0.14, h * 0.62, w * 0.12, h * 0.22);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case 1:
        cairo_arc(cr, w * 0.34, h * 0.34, w * 0.2, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 3);
        // The handle starts where the diagonal leaves the ring: 0.34 plus 0.2 times the cosine of
        // 45 degrees is about 0.48. Another ring size would need this point moved as well.
        cairo_move_to(cr, w * 0.48, h * 0.48);
        cairo_line_to(cr, w * 0.86, h * 0.86);
        cairo_stroke(cr);
        break;
    case 2:
        cairo_rectangle(cr, w * 0.1, h * 0.24, w * 0.8, h * 0.52);
        cairo_fill(cr);
        Fill(cr, detail);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, w * 0.12, h * 0.27);
        cairo_line_to(cr, w * 0.5, h * 0.55);
        cairo_line_to(cr, w * 0.88, h * 0.27);
        cairo_stroke(cr);
        break;
    default:
        cairo_arc(cr, w / 2, h / 2, w * 0.4, 0, 2 * M_PI);
        cairo_fill(cr);
        Fill(cr, detail);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, w / 2, h / 2);
        cairo_line_to(cr, w / 2, h * 0.2);
        // Goes back to the centre for the second hand, so that both start there and one stroke
        // draws the two.
        cairo_move_to(cr, w / 2, h / 2);
        cairo_line_to(cr, w * 0.72, h * 0.6);
        cairo_stroke(cr);
        break;
    }
}

// Describes one bitmap file of the skin. Draw makes a strip cellWidth times cells wide and calls
// the painter once per cell, with the origin moved to that cell's top left corner; button.bmp with
// four 96-pixel cells becomes 384 by 26. Painters tell states apart by the cell number alone, so
// the count and the painter's own tables have to agree.
struct Image {
    const char* file;
    int cellWidth, cellHeight, cells;
    Painter paint;
    // Drawn without antialiasing, so that no edge pixel mixes the magenta key into the image
    // (the key cuts exactly, with no fringe).
    bool keyed = false;
};

// The table of all strips, which main draws and writes in this order. It is built on the first
// call and the same list is returned afterwards. File names have to be distinct: a second entry of
// the same name would overwrite the first one's file.
const std::vector<Image>& Images()
{
    static const std::vector<Image> images = {
        {"frame_bkg.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, kPaper, {0.86, 0.9, 0.95});
            }},
        // Popup backgrounds by state: the device question's (8300 no autorun, 8301 autorun,
        // 8302 a named file) and the firewall notice's (2717 allowed, 31013 blocked).
        {"popup_bkg_8300.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kPaper, {0.84, 0.93, 0.87}); }},
        {"popup_bkg_8301.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kPaper, {0.97, 0.87, 0.87}); }},
        {"popup_bkg_8302.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kPaper, {0.97, 0.92, 0.83}); }},
        {"popup_bkg_2717.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kPaper, {0.84, 0.93, 0.87}); }},
        {"popup_bkg_31013.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kPaper, {0.97, 0.87, 0.87}); }},
        {"frame_header.bmp", 24, 30, 3,
            [](cairo_t* cr, int cell, double w, double h) {
                VerticalGradient(cr, w, h, kBlue, kNavy);
                // Cells 0 and 2 are the left and right ends and get a half-transparent light line
                // on their outer side, at x 0 or x 22 of the 24 pixels. The middle piece has none,
                // so it can be repeated without showing stripes.
                if (cell != 1) {
                    Fill(cr, kSky, 0.5);
                    cairo_rectangle(cr, cell == 0 ? 0 : w - 2, 0, 2, h);
                    cairo_fill(cr);
                }
            }},
        {"frame_header_na.bmp", 24, 30, 3,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, {0.7, 0.72, 0.76}, kGrey);
            }},
        {"frame_bounds.bmp", 4, 4, 8,
            [](cairo_t* cr, int, double, double) {
                Fill(cr, kNavy);
                cairo_paint(cr);
            }},
        {"frame_bounds_na.bmp", 4, 4, 8,
            [](cairo_t* cr, int, double, double) {
                Fill(cr, kGrey);
                cairo_paint(cr);
            }},
        {"frame_close.bmp", 18, 18, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                // The hot face of this red is 0.90, 0.37, 0.35 and the pressed one 0.7 times the
                // normal. The disabled face is plain grey, with the cross still in paper white.
                Fill(cr, StateColor(cell, {0.75, 0.22, 0.2}));
                cairo_paint(cr);
                cairo_move_to(cr, 5, 5);
                cairo_line_to(cr, w - 5, h - 5);
                cairo_move_to(cr, w - 5, 5);
                cairo_line_to(cr, 5, h - 5);
                Fill(cr, kPaper);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }},
        // The popups' shared look: header pieces (left, middle, right), eight frame pieces, the
        // caption-button glyphs, the maximise and restore glyphs, body and icon.
        {"popup_header.bmp", 8, 33, 3,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                VerticalGradient(cr, w, h, kBlue, kNavy);
                (void)cell;
            },
            true},
        {"popup_header_na.bmp", 8, 33, 3,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, {0.7, 0.72, 0.76}, kGrey); }, true},
        {"popup_frame.bmp", 16, 20, 8,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kPaper);
                cairo_paint(cr);
                Fill(cr, kNavy);
                // Corners 0, 2, 4, 6 and edges 1, 3, 5, 7: a one-pixel line on the outer side.
                const bool left = cell == 0 || cell == 6 || cell == 7, right = cell >= 2 && cell <= 4;
                // Cell 4 is both right and bottom, the lower right corner, and gets both lines.
                // Cell 1 matches none of the three tests; its fill then runs on an empty path and
                // draws nothing.
                const bool bottom = cell >= 4 && cell <= 6;
                if (left)
                    cairo_rectangle(cr, 0, 0, 1, h);
                if (right)
                    cairo_rectangle(cr, w - 1, 0, 1, h);
                if (bottom)
                    cairo_rectangle(cr, 0, h - 1, w, 1);
                cairo_fill(cr);
            }},
        {"popup_frame_na.bmp", 16, 20, 8,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kPaper);
                cairo_paint(cr);
                Fill(cr, kGrey);
                // The same cell tests as in popup_frame with a grey line. The two strips have to
                // keep one geometry, or the frame would shift when one replaces the other.
                const bool left = cell == 0 || cell == 6 || cell == 7, right = cell >= 2 && cell <= 4;
                const bool bottom = cell >= 4 && cell <= 6;
                if (left)
                    cairo_rectangle(cr, 0, 0, 1, h);
                if (right)
                    cairo_rectangle(cr, w - 1, 0, 1, h);
                if (bottom)
                    cairo_rectangle(cr, 0, h - 1, w, 1);
                cairo_fill(cr);
            }},
        {"popup_buttons.bmp", 28, 15, 10,
            [](cairo_t* cr, int cell, double w, double h) {
                // Cells 0-4 minimise, 5-9 close, by state.
                const bool close = cell >= 5;
                // The strip holds two buttons of five faces each, and the remainder gives the
                // state within one button: cell 7 is the pressed close button, cell 2 the pressed
                // minimise button.
                Fill(cr, StateColor(cell % 5, close ? Rgb {0.75, 0.22, 0.2} : kBlue));
                cairo_paint(cr);
                Fill(cr, kPaper);
                cairo_set_line_width(cr, 2);
                if (close) {
                    cairo_move_to(cr, w / 2 - 4, 3.5);
                    cairo_line_to(cr, w / 2 + 4, h - 3.5);
                    cairo_move_to(cr, w / 2 + 4, 3.5);
                    cairo_line_to(cr, w / 2 - 4, h - 3.5);
                } else {
                    // The two-pixel line is centred on row boundary 11 of 15 and so fills rows 10
                    // and 11 exactly.
                    cairo_move_to(cr, w / 2 - 5, h - 4);
                    cairo_line_to(cr, w / 2 + 5, h - 4);
                }
                cairo_stroke(cr);
            }},
        {"popup_maximize.bmp", 28, 15, 5,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, StateColor(cell, kBlue));
                cairo_paint(cr);
                Fill(cr, kPaper);
                cairo_set_line_width(cr, 1.5);
                cairo_rectangle(cr, w / 2 - 5, 3.5, 10, h - 7);
                cairo_stroke(cr);
            }},
        {"popup_restore.bmp", 28, 15, 5,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, StateColor(cell, kBlue));
                cairo_paint(cr);
                Fill(cr, kPaper);
                cairo_set_line_width(cr, 1.5);
                cairo_rectangle(cr, w / 2 - 5, 5.5, 7, h - 9);
                cairo_rectangle(cr, w / 2 - 2, 3.5, 7, h - 9);
                cairo_stroke(cr);
            }},
        {"popup_bkg.bmp", 64, 64, 1,
            [](cairo_t* cr, int, double, double) {
                Fill(cr, kPaper);
                cairo_paint(cr);
            }},
        {"popup_icon.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { Shield(cr, w, h, true); }, true},
        {"frame_sys_icon.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { Shield(cr, w, h, true); }, true},
        // The firewall question's direction icons: outgoing (an arrow up) and incoming (down).
        {"fw_directions.bmp", 32, 32, 2,
            [](cairo_t* cr, int cell, double w, double h) {
                // 6.2832 is two pi rounded up, a hair more than a full turn, so the disc closes.
                // The disc is filled before Arrow is called, which starts a path of its own.
                cairo_arc(cr, w / 2, h / 2, w / 2 - 2, 0, 6.2832);
                Fill(cr, cell == 0 ? kBlue : kGreen);
                cairo_fill(cr);
                Arrow(cr, w, h, cell == 0, kPaper);
            },
            true},
        {"button.bmp", 96, 26, 4, Button, true},
        {"menu_button.bmp", 150, 36, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                // Both ends of the gradient shift with the state. In the disabled cell both are
                // kGrey, so that face comes out flat.
                VerticalGradient(cr, w, h, StateColor(cell, kSky), StateColor(cell, kBlue));
            }},
        {"check.bmp", 13, 13, 4, [](cairo_t* cr, int cell, double w, double h) { Mark(cr, cell, w, h, false); }, true},
        {"radio.bmp", 13, 13, 4, [](cairo_t* cr, int cell, double w, double h) { Mark(cr, cell, w, h, true); }, true},
        // The threat list: a 26-pixel row-height strip, the five kind icons, the six action icons
        // and the selector's drop-down button (disabled, normal, pressed, hot).
        // The protection status bars' state icons: fine, a problem, a warning, unknown.
        {"status_bar_icons.bmp", 16, 16, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                // One colour per cell, indexed with the cell number directly. Adding a cell to the
                // strip means adding a colour here, or the index runs past the end of the array.
                static constexpr Rgb kStates[4] = {kGreen, {0.80, 0.15, 0.15}, {0.85, 0.55, 0.10}, kGrey};
                Fill(cr, kPaper);
                cairo_paint(cr);
                cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 6.2832);
                Fill(cr, kStates[cell]);
                cairo_fill(cr);
            }},
        // The protection status panel's summary banners: all fine and not fine.
        {"status_fine.bmp", 458, 28, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, {0.86, 0.94, 0.87}, {0.72, 0.87, 0.74}); }},
        {"status_not_fine.bmp", 458, 28, 1,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, {0.98, 0.88, 0.86}, {0.93, 0.72, 0.70}); }},
        {"threat_row.bmp", 1, 26, 3,
            [](cairo_t* cr, int, double, double) {
                // Every pixel is the key colour, so nothing of it shows once the key is cut; what
                // remains is the 26-pixel height.
                Fill(cr, kMagenta);
                cairo_paint(cr);
            }},
        {"threat_kind_1785.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.85, 0.55, 0.10}, 0); }, true},
        {"threat_kind_1786.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.55, 0.35, 0.70}, 0); }, true},
        {"threat_kind_1787.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.25, 0.45, 0.75}, 1); }, true},
        {"threat_kind_1788.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.40, 0.40, 0.40}, 0); }, true},
        {"threat_kind_1789.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.80, 0.15, 0.15}, 0); }, true},
        {"threat_action_7153.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.85, 0.55, 0.10}, 1); }, true},
        {"threat_action_7154.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, kGrey, 2); }, true},
        {"threat_action_7155.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, {0.80, 0.15, 0.15}, 2); }, true},
        {"threat_action_7156.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, kGreen, 1); }, true},
        {"threat_action_7157.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, kGreen, 0); }, true},
        {"threat_action_7158.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { ThreatIcon(cr, w, h, kBlue, 2); }, true},
        // The system menu's and the tray menu's item glyphs.
        {"menu_2683.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 0, w, h); }, true},
        {"menu_2684.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 1, w, h); }, true},
        {"menu_2685.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 2, w, h); }, true},
        {"menu_2703.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 3, w, h); }, true},
        {"menu_7118.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 4, w, h); }, true},
        {"menu_2927.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 5, w, h); }, true},
        {"menu_2928.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { MenuGlyph(cr, 6, w, h); }, true},
        // The skip list's row images (a folder, a file) and the threats page's selector icons
        // (active threats, quarantine, skip list), five cells each.
        {"skip_items.bmp", 14, 14, 2,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                if (cell == 0) {
                    Fill(cr, {0.93, 0.74, 0.25});
                    // The tab of the folder ends at row 4, where its body begins. The two
                    // rectangles therefore join into one outline and are filled together.
                    cairo_rectangle(cr, 1, 2, 5, 2);
                    cairo_rectangle(cr, 1, 4, w - 2, h - 6);
                    cairo_fill(cr);
                } else {
                    Fill(cr, {0.45, 0.5, 0.58});
                    cairo_rectangle(cr, 2, 1, w - 4, h - 2);
                    cairo_fill(cr);
                    Fill(cr, {1, 1, 1});
                    // The white sheet is one pixel smaller on every side, which leaves the grey
                    // beneath it as a border. A stroke is not needed.
                    cairo_rectangle(cr, 3, 2, w - 6, h - 4);
                    cairo_fill(cr);
                    Fill(cr, {0.45, 0.5, 0.58});
                    // The loop just collects three rectangles, at rows 4, 7 and 10; the single
                    // fill after it draws them all.
                    for (int line = 0; line < 3; ++line)
                        cairo_rectangle(cr, 4, 4 + line * 3, w - 8, 1);
                    cairo_fill(cr);
                }
            }, true},
        // The first tab of the threats and firewall pages: a list (active threats, applications).
        {"threats_tab_7201.bmp", 20, 20, 5,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                Fill(cr, kBlue);
                cairo_rectangle(cr, 2, 3, w - 4, h - 6);
                cairo_fill(cr);
                Fill(cr, {1, 1, 1});
                // The white area starts three rows below the top of the blue block but stops one
                // pixel short of its other sides. What stays blue is a title bar and a thin
                // border. The painter ignores the cell, so all five faces are alike.
                cairo_rectangle(cr, 3, 6, w - 6, h - 10);
                cairo_fill(cr);
                Fill(cr, kBlue);
                for (int line = 0; line < 3; ++line)
                    cairo_rectangle(cr, 5, 8 + line * 3, w - 10, 1.5);
                cairo_fill(cr);
            }, true},
        {"threats_tab_7202.bmp", 20, 20, 5,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                Fill(cr, {0.55, 0.42, 0.25});
                cairo_rectangle(cr, 2, 6, w - 4, h - 8);
                cairo_fill(cr);
                Fill(cr, {0.70, 0.56, 0.35});
                // The lid covers rows 3 to 6 and overlaps the box, which starts at row 6, so it
                // has to be painted after the box. It is also one pixel wider on both sides.
                cairo_rectangle(cr, 1, 3, w - 2, 4);
                cairo_fill(cr);
                Fill(cr, {1, 1, 1});
                cairo_rectangle(cr, w / 2 - 3, 9, 6, 2);
                cairo_fill(cr);
            }, true},
        {"threats_tab_7203.bmp", 20, 20, 5,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                Fill(cr, kBlue);
                cairo_set_line_width(cr, 2.5);
                cairo_arc(cr, w / 2, h / 2, w / 2 - 2, 0, 2 * M_PI);
                cairo_stroke(cr);
                cairo_move_to(cr, 5, h - 5);
                cairo_line_to(cr, w - 5, 5);
                cairo_stroke(cr);
            }, true},
        {"threat_drop.bmp", 17, 20, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                // This strip starts with the disabled face, followed by normal, pressed and hot.
                // The table turns that into StateColor's order: cell 0 becomes 3 and cell 3
                // becomes 1.
                constexpr int kState[] = {3, 0, 2, 1};
                ArrowButton(cr, kState[cell % 4], w, h, false);
            }},
        {"combo_drop.bmp", 17, 20, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, false); }},
        {"sb_up.bmp", 16, 16, 4, [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, true); }},
        {"sb_down.bmp", 16, 16, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, false); }},
        {"sb_span.bmp", 16, 16, 4,
            [](cairo_t* cr, int, double, double) {
                Fill(cr, {0.88, 0.9, 0.93});
                cairo_paint(cr);
            }},
        {"sb_thumb.bmp", 16, 16, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, StateColor(cell, kSky));
                cairo_paint(cr);
                Fill(cr, kBlue);
                cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"sb_grip.bmp", 8, 8, 4,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kBlue);
                cairo_paint(cr);
                Fill(cr, kPaper);
                // Gives light lines at rows 1, 3 and 5, with the blue background showing between
                // them as the dark lines of the grip.
                for (int k = 1; k < 4; ++k)
                    cairo_rectangle(cr, 1, 2 * k - 1, w - 2, 1);
                cairo_fill(cr);
                (void)h;
            }},
        // The skinned menus' check marks (checked, unchecked) and a whole-item background.
        {"menu_checked.bmp", 12, 12, 1, [](cairo_t* cr, int, double w, double h) { Mark(cr, 1, w, h, false); }},
        {"menu_unchecked.bmp", 12, 12, 1, [](cairo_t* cr, int, double w, double h) { Mark(cr, 0, w, h, false); }},
        {"menu_item.bmp", 8, 20, 1,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, kPaper, {0.88, 0.91, 0.96});
            }},
        {"progress_bkg.bmp", 200, 16, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kPaper);
                cairo_paint(cr);
                Fill(cr, kGrey);
                cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"progress_bar.bmp", 8, 12, 1,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, {0.45, 0.8, 0.5}, kGreen);
            }},
        {"progress_round.bmp", 6, 12, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                // A half disc around the middle of the left edge. With radius 6 in a cell of 6 by
                // 12 it touches the top, the bottom and the right side, and the fill closes the
                // flat left side by itself. Its height equals that of progress_bar.bmp, so it can
                // cap the end of the bar.
                cairo_arc(cr, 0, h / 2, w, -M_PI / 2, M_PI / 2);
                Fill(cr, kGreen);
                cairo_fill(cr);
            },
            true},
        {"slider_bkg.bmp", 200, 24, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kPaper);
                cairo_paint(cr);
                Fill(cr, kGrey);
                // The groove is four pixels high, in rows 10 to 13 of 24, and stops four pixels
                // before either end.
                cairo_rectangle(cr, 4, h / 2 - 2, w - 8, 4);
                cairo_fill(cr);
            }},
        {"slider_thumb.bmp", 11, 20, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
                Fill(cr, StateColor(cell, kBlue));
                cairo_fill(cr);
            },
            true},
        {"tab_normal.bmp", 10, 24, 3,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, kPaper, {0.8, 0.84, 0.9});
            }},
        {"tab_selected.bmp", 10, 24, 3,
            [](cairo_t* cr, int, double w, double h) { VerticalGradient(cr, w, h, kSky, kPaper); }},
        {"tab_hot.bmp", 10, 24, 3,
            [](cairo_t* cr, int, double w, double h) {
                VerticalGradient(cr, w, h, {0.75, 0.85, 0.97}, kPaper);
            }},
        {"tab_bkg.bmp", 32, 32, 1,
            [](cairo_t* cr, int, double, double) {
                // The same kPaper that the gradients of the selected and the hot tab end in, so no
                // colour step shows where such a tab meets this background.
                Fill(cr, kPaper);
                cairo_paint(cr);
            }},
        {"updown_up.bmp", 15, 10, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, true); }},
        {"updown_down.bmp", 15, 10, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, false); }},
        {"group_bounds.bmp", 24, 24, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                // The frame is stroked and not filled, so the inside keeps the key colour just as
                // the outer corners do.
                RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
                Fill(cr, kSky);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            },
            true},
        // The control kit's own strips: button faces by the kit's state order, check and radio
        // images, and a group-box frame of 2 x 5 + 3 pixels.
        {"kit_button.bmp", 96, 26, 5, KitButton},
        {"kit_check.bmp", 13, 13, 12, [](cairo_t* cr, int cell, double w, double h) { KitMark(cr, cell, w, h, false); }},
        {"kit_radio.bmp", 13, 13, 8, [](cairo_t* cr, int cell, double w, double h) { KitMark(cr, cell, w, h, true); }},
        {"kit_group.bmp", 13, 13, 1,
            [](cairo_t* cr, int, double w, double h) {
                // No key is used here. The background is already the final page colour, so the
                // rounded frame can be drawn with soft edges that blend into the right colour.
                Fill(cr, {0.949, 0.961, 0.980});  // the page colour the group box fills with
                cairo_paint(cr);
                RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
                Fill(cr, kBlue);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"kit_tab_normal.bmp", 80, 24, 3,
            [](cairo_t* cr, int, double w, double h) {
                // The entry does not set the keyed flag, so the painter itself turns antialiasing
                // off before it draws on the key. The selected and hot tabs below do the same.
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                Fill(cr, kMagenta);
                cairo_paint(cr);
                // The shape is taller than the cell: its lower edge lies at 28.5 of 24 pixels, and
                // Draw's clip cuts it off. The tab thus has round corners at the top and is open
                // at the bottom. On the right it ends at 77.5, which leaves two columns of key
                // colour as a gap before the next tab. The selected and hot tabs use the same
                // shape, so switching between them moves nothing.
                RoundedRect(cr, 0.5, 0.5, w - 3, h + 4, 4);
                Fill(cr, {0.86, 0.89, 0.94});
                cairo_fill_preserve(cr);
                Fill(cr, kGrey);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"kit_tab_selected.bmp", 80, 24, 3,
            [](cairo_t* cr, int, double w, double h) {
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                Fill(cr, kMagenta);
                cairo_paint(cr);
                RoundedRect(cr, 0.5, 0.5, w - 3, h + 4, 4);
                Fill(cr, kPaper);
                cairo_fill_preserve(cr);
                Fill(cr, kBlue);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"kit_tab_hot.bmp", 80, 24, 3,
            [](cairo_t* cr, int, double w, double h) {
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                Fill(cr, kMagenta);
                cairo_paint(cr);
                RoundedRect(cr, 0.5, 0.5, w - 3, h + 4, 4);
                Fill(cr, {0.85, 0.92, 1.0});
                cairo_fill_preserve(cr);
                Fill(cr, kSky);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"hdr_sort_up.bmp", 8, 8, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                Arrow(cr, w, h, true, kNavy);
            },
            true},
        {"hdr_sort_down.bmp", 8, 8, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                Arrow(cr, w, h, false, kNavy);
            },
            true},
        {"tree_images.bmp", 16, 16, 2,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                cairo_rectangle(cr, 1.5, cell ? 3.5 : 4.5, w - 3, h - 7);
                Fill(cr, cell ? kSky : kGrey);
                cairo_fill(cr);
            },
            true},
        // The column header's divider: a light and a dark line.
        {"hdr_divider.bmp", 2, 20, 1,
            [](cairo_t* cr, int, double, double h) {
                cairo_rectangle(cr, 0, 0, 1, h);
                Fill(cr, kGrey);
                cairo_fill(cr);
                cairo_rectangle(cr, 1, 0, 1, h);
                Fill(cr, kPaper);
                cairo_fill(cr);
            }},
        // The tree list's expand and collapse boxes: a framed square with a plus or a minus.
        {"tl_expand.bmp", 9, 9, 1, [](cairo_t* cr, int, double w, double h) { PlusBox(cr, w, h, true); }},
        {"tl_collapse.bmp", 9, 9, 1, [](cairo_t* cr, int, double w, double h) { PlusBox(cr, w, h, false); }},
        // The tree list's check boxes: 0 unchecked, 1 checked, 7 partly checked (others unused).
        {"tl_check.bmp", 13, 13, 8,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                // The empty box is drawn for all eight cells, since the state value itself picks
                // the cell. Cells 2 to 6 thus look unchecked, and just 1 and 7 get a mark on top.
                cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                Fill(cr, kPaper);
                cairo_fill_preserve(cr);
                Fill(cr, kNavy);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                if (cell == 1) {
                    cairo_move_to(cr, 3, 6.5);
                    cairo_line_to(cr, 5.5, 9);
                    cairo_line_to(cr, 10, 3.5);
                    cairo_set_line_width(cr, 1.6);
                    Fill(cr, kNavy);
                    cairo_stroke(cr);
                } else if (cell == 7) {
                    cairo_rectangle(cr, 3, 3, w - 6, h - 6);
                    Fill(cr, kBlue);
                    cairo_fill(cr);
                }
            },
            true},
        // The firewall rule list's check boxes: unchecked, checked.
        {"fw_rule_check.bmp", 15, 15, 2,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
                Fill(cr, kPaper);
                cairo_fill_preserve(cr);
                Fill(cr, kNavy);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                if (cell == 1) {
                    cairo_move_to(cr, 4, 7.5);
                    cairo_line_to(cr, 6.5, 10.5);
                    cairo_line_to(cr, 11, 4.5);
                    cairo_set_line_width(cr, 1.8);
                    Fill(cr, kNavy);
                    cairo_stroke(cr);
                }
            },
            true},
        // The rule action selector's pictures: allow (a green disc), block (a red bar), none.
        {"fw_action.bmp", 12, 12, 3,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                if (cell == 0) {
                    cairo_arc(cr, w / 2, h / 2, 5, 0, 6.2832);
                    Fill(cr, kGreen);
                    cairo_fill(cr);
                } else if (cell == 1) {
                    cairo_arc(cr, w / 2, h / 2, 5, 0, 6.2832);
                    Fill(cr, Rgb {0.78, 0.20, 0.20});
                    cairo_fill(cr);
                    // The bar spans rows 5 and 6 and columns 3 to 8, centred on the disc of radius
                    // 5 around (6, 6).
                    cairo_rectangle(cr, 3, 5, 6, 2);
                    Fill(cr, kPaper);
                    cairo_fill(cr);
                } else {
                    cairo_arc(cr, w / 2, h / 2, 4.5, 0, 6.2832);
                    Fill(cr, kGrey);
                    cairo_set_line_width(cr, 1);
                    cairo_stroke(cr);
                }
            },
            true},
        // The firewall page's tabs, one strip of five faces each (normal, pressed, hot, focused,
        // and the shown tab, drawn disabled) with the tab's name.
        // The application modes' pictures: allow (a green disc), the fourth mode (a blue ring),
        // block (a red disc with a bar), by rules (three lines).
        {"fw_modes.bmp", 12, 12, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                // Allow and block share the disc and differ in colour and in the bar. The strip's
                // order is allow, ring, block, lines, so block is cell 2 here but cell 1 in
                // fw_action.bmp.
                if (cell == 0 || cell == 2) {
                    cairo_arc(cr, w / 2, h / 2, 5, 0, 6.2832);
                    Fill(cr, cell == 0 ? kGreen : Rgb {0.78, 0.20, 0.20});
                    cairo_fill(cr);
                    if (cell == 2) {
                        cairo_rectangle(cr, 3, 5, 6, 2);
                        Fill(cr, kPaper);
                        cairo_fill(cr);
                    }
                } else if (cell == 1) {
                    cairo_arc(cr, w / 2, h / 2, 4, 0, 6.2832);
                    Fill(cr, kBlue);
                    cairo_set_line_width(cr, 2);
                    cairo_stroke(cr);
                } else {
                    // The lines start at 2, 5.5 and 9 and are two pixels high, so the last one
                    // ends at 11, inside the 12-pixel cell. The entry is keyed, so the middle one
                    // lands on whole pixels and not on a blend of two rows.
                    for (int i = 0; i < 3; ++i)
                        cairo_rectangle(cr, 2, 2 + i * 3.5, w - 4, 2);
                    Fill(cr, kNavy);
                    cairo_fill(cr);
                }
            },
            true},
        // The web rules' categories: blocked sites (a red no-entry sign), restricted content (an
        // amber triangle).
        {"fw_web_categories.bmp", 14, 14, 2,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, kMagenta);
                cairo_paint(cr);
                if (cell == 0) {
                    cairo_arc(cr, w / 2, h / 2, 6, 0, 6.2832);
                    Fill(cr, Rgb {0.78, 0.20, 0.20});
                    cairo_fill(cr);
                    cairo_rectangle(cr, 3, 6, 8, 2);
                    Fill(cr, kPaper);
                    cairo_fill(cr);
                } else {
                    // The triangle runs from the tip at (7, 1) to a base at row 12 of 14, between
                    // columns 1 and 13.
                    cairo_move_to(cr, w / 2, 1);
                    cairo_line_to(cr, w - 1, h - 2);
                    cairo_line_to(cr, 1, h - 2);
                    cairo_close_path(cr);
                    Fill(cr, Rgb {0.93, 0.65, 0.13});
                    cairo_fill(cr);
                }
            },
            true},
        {"logo.bmp", 48, 48, 1,
            [](cairo_t* cr, int, double w, double h) {
                Fill(cr, kPaper);
                cairo_paint(cr);
                // The paper is painted first and the shield is told not to clear the cell, so its
                // edges blend into the paper colour and no key is involved.
                Shield(cr, w, h, false);
            }},
        // The start-up's shared lists: message-box button faces (five 11-pixel faces), the
        // small caption buttons, the scan pages' scroll-bar parts, the combo button, the message
        // box's icons and its extra mark.
        {"mb_faces.bmp", 11, 22, 5, FaceStrip, true},
        {"small_buttons.bmp", 28, 15, 5,
            [](cairo_t* cr, int cell, double w, double h) {
                // The fifth face has the same colours as the first, because cell 4 wraps round to
                // 0.
                Fill(cr, StateColor(cell % 4, {0.75, 0.22, 0.2}));
                cairo_paint(cr);
                Fill(cr, kPaper);
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, w / 2 - 4, 3.5);
                cairo_line_to(cr, w / 2 + 4, h - 3.5);
                cairo_move_to(cr, w / 2 + 4, 3.5);
                cairo_line_to(cr, w / 2 - 4, h - 3.5);
                cairo_stroke(cr);
            }},
        {"scan_sb_up.bmp", 17, 17, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, true); }},
        {"scan_sb_down.bmp", 17, 17, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, false); }},
        {"scan_sb_track.bmp", 17, 1, 4,
            [](cairo_t* cr, int, double w, double) {
                Fill(cr, {0.88, 0.9, 0.93});
                cairo_paint(cr);
                Fill(cr, kGrey);
                // A strip one pixel high: light grey with a darker pixel at columns 0 and 16.
                // Nothing changes along the track, so repeating this row gives a track of any
                // length with a line down both sides.
                cairo_rectangle(cr, 0, 0, 1, 1);
                cairo_rectangle(cr, w - 1, 0, 1, 1);
                cairo_fill(cr);
            }},
        {"scan_sb_thumb.bmp", 17, 9, 4,
            [](cairo_t* cr, int cell, double w, double h) {
                Fill(cr, StateColor(cell, kSky));
                cairo_paint(cr);
                Fill(cr, kBlue);
                cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }},
        {"scan_sb_grip.bmp", 8, 6, 4,
            [](cairo_t* cr, int, double w, double) {
                Fill(cr, kBlue);
                cairo_paint(cr);
                Fill(cr, kPaper);
                // Light lines at rows 0, 2 and 4 of six, unlike sb_grip, where they start one row
                // down.
                for (int k = 0; k < 3; ++k)
                    cairo_rectangle(cr, 1, 2 * k, w - 2, 1);
                cairo_fill(cr);
            }},
        {"combo_button.bmp", 17, 20, 4,
            [](cairo_t* cr, int cell, double w, double h) { ArrowButton(cr, cell, w, h, false); }},
        {"mb_icons.bmp", 35, 35, 4, MessageIcon, true},
        {"mb_mark.bmp", 16, 16, 1, [](cairo_t* cr, int, double w, double h) { Shield(cr, w, h, true); }, true},
        // The tools page's four tab glyphs, five faces each.
        {"tab_features.bmp", 20, 20, 5, [](cairo_t* cr, int cell, double w, double h) { TabGlyph(cr, cell, w, h, 0); }, true},
        {"tab_utilities.bmp", 20, 20, 5, [](cairo_t* cr, int cell, double w, double h) { TabGlyph(cr, cell, w, h, 1); }, true},
        {"tab_feedback.bmp", 20, 20, 5, [](cairo_t* cr, int cell, double w, double h) { TabGlyph(cr, cell, w, h, 2); }, true},
        {"tab_schedule.bmp", 20, 20, 5, [](cairo_t* cr, int cell, double w, double h) { TabGlyph(cr, cell, w, h, 3); }, true},
        // A page's background, the size of the pages.
        {"update_bases.bmp", 32, 32, 1,
            [](cairo_t* cr, int, double w, double h) { UpdatePicture(cr, w, h, false, false); }},
        {"update_bases_off.bmp", 32, 32, 1,
            [](cairo_t* cr, int, double w, double h) { UpdatePicture(cr, w, h, false, true); }},
        {"update_program.bmp", 32, 32, 1,
            [](cairo_t* cr, int, double w, double h) { UpdatePicture(cr, w, h, true, false); }},
        {"update_program_off.bmp", 32, 32, 1,
            [](cairo_t* cr, int, double w, double h) { UpdatePicture(cr, w, h, true, true); }},
        {"page_bkg.bmp", 466, 370, 1,
            [](cairo_t* cr, int, double, double) {
                Fill(cr, kPaper);
                cairo_paint(cr);
            }},
    };
    return images;
}

// Appends the low byte first, as bitmap and icon files want it, whatever the byte order of the
// machine: 0x1234 becomes 34 12. Shifting the value avoids copying its memory, which would depend
// on the host.
void Put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Like Put16 with four bytes, lowest first: 54, the offset of the pixels in a bitmap file, becomes
// 36 00 00 00 in hexadecimal.
void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// The surface's rows, bottom row first, as 32-bit blue-green-red-alpha pixels.
void PutBottomUpRows(std::vector<unsigned char>& out, cairo_surface_t* s)
{
    // Drawing may still be pending inside cairo; the flush makes it reach the memory before the
    // bytes are read directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // A positive height in the header means that the last row comes first, hence the downward
    // loop. Cairo's row length may include padding, so w * 4 bytes are copied while the row start
    // is stepped by the stride. Cairo stores a pixel as one 32-bit word in machine order, which
    // gives blue, green, red, alpha on a little-endian machine.
    for (int y = h - 1; y >= 0; --y)
        out.insert(out.end(), data + y * stride, data + y * stride + w * 4);
}

// Writes the 40-byte header that stands before the pixels in both bitmap and icon files: size,
// width, height, one plane, 32 bits a pixel, no compression. 2835 pixels a metre is 72 dots an
// inch. The height is passed separately from the surface because IconFile has to give twice the
// real one.
void PutInfoHeader(std::vector<unsigned char>& out, int w, int h, std::uint32_t imageSize)
{
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(w));
    Put32(out, static_cast<std::uint32_t>(h));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
}

// Builds a complete bitmap file in memory: a 14-byte file header, the 40-byte info header, then
// the rows. At 32 bits a pixel a row is already a multiple of four bytes, so no row padding enters
// the sizes. For button.bmp, 384 by 26, the pixels take 39936 bytes and the file 39990. The
// surface stays the caller's.
std::vector<unsigned char> BitmapFile(cairo_surface_t* s)
{
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const std::uint32_t bits = static_cast<std::uint32_t>(w * h * 4);
    std::vector<unsigned char> out {'B', 'M'};
    Put32(out, 14 + 40 + bits);
    Put32(out, 0);
    Put32(out, 14 + 40);
    PutInfoHeader(out, w, h, bits);
    PutBottomUpRows(out, s);
    return out;
}

// An icon (type 1) or cursor (type 2) file with one 32-bit image per surface; a cursor's
// hot spot is (hotX, hotY).
std::vector<unsigned char> IconFile(
    const std::vector<cairo_surface_t*>& images, std::uint16_t type, int hotX = 0, int hotY = 0)
{
    // The images are encoded before the directory is written, because the directory in front of
    // them has to state the size and position of each. The surfaces are read here and not
    // destroyed; that stays with the caller.
    std::vector<std::vector<unsigned char>> bodies;
    for (cairo_surface_t* s : images) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        // The mask has one bit a pixel and its rows are padded to 32 bits. Widths of 16 and 32
        // both give 4 bytes a row, and 33 would give 8.
        const int maskStride = (w + 31) / 32 * 4;
        std::vector<unsigned char> body;
        // In an icon the height covers the colour rows and the mask rows together, hence twice the
        // real one. For 16 pixels the data is 1024 bytes of colour and 64 of mask, and with the
        // header the whole body takes 1128.
        PutInfoHeader(body, w, 2 * h, static_cast<std::uint32_t>(w * h * 4 + maskStride * h));
        PutBottomUpRows(body, s);
        body.resize(body.size() + static_cast<std::size_t>(maskStride * h), 0);  // alpha decides
        bodies.push_back(std::move(body));
    }
    std::vector<unsigned char> out;
    Put16(out, 0);
    Put16(out, type);
    Put16(out, static_cast<std::uint16_t>(images.size()));
    // The first image follows the 6-byte file header and one 16-byte entry per image. With the two
    // sizes of app.ico the first body starts at 38 and the second at 38 + 1128 = 1166.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        // Width and height get one byte each. A 256-pixel image would be stored as 0, which is how
        // the format writes that size; anything larger cannot be expressed.
        out.push_back(static_cast<unsigned char>(cairo_image_surface_get_width(images[k])));
        out.push_back(static_cast<unsigned char>(cairo_image_surface_get_height(images[k])));
        out.push_back(0);
        out.push_back(0);
        // The same two fields have different uses: in an icon they hold the planes and the bits a
        // pixel, in a cursor the hot spot. All images of one cursor file get the same hot spot
        // here.
        Put16(out, type == 1 ? 1 : static_cast<std::uint16_t>(hotX));
        Put16(out, type == 1 ? 32 : static_cast<std::uint16_t>(hotY));
        Put32(out, static_cast<std::uint32_t>(bodies[k].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[k].size());
    }
    // The bodies have to follow in the order of the directory entries, since the offsets above
    // were added up in that order.
    for (const auto& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Paints a strip of equal cells onto a new surface, which the caller has to destroy. The surface
// starts out fully transparent, so whatever a painter leaves out has alpha 0. The bitmaps, the
// icons, the cursor and the GIF frames all go through here.
cairo_surface_t* Draw(int cellWidth, int cellHeight, int cells, const Painter& paint, bool keyed = false)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cellWidth * cells, cellHeight);
    cairo_t* cr = cairo_create(s);
    // Set before the loop, so the save around each cell carries it into every cell. A painter that
    // changes it affects its own cell alone.
    if (keyed)
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int cell = 0; cell < cells; ++cell) {
        cairo_save(cr);
        cairo_translate(cr, cell * cellWidth, 0);
        // The clip keeps a painter inside its cell: cairo_paint fills just this cell, and shapes
        // that are too large, such as the kit's tabs, do not run into the neighbour. The restore
        // lifts the clip and the shift; otherwise the clips would shrink to nothing from the
        // second cell on. It does not clear the path, so a painter should end with a fill or a
        // stroke.
        cairo_rectangle(cr, 0, 0, cellWidth, cellHeight);
        cairo_clip(cr);
        paint(cr, cell, cellWidth, cellHeight);
        cairo_restore(cr);
    }
    // The context's reference to the surface goes here, while the one from its creation is handed
    // to the caller.
    cairo_destroy(cr);
    return s;
}

// Replaces the whole file and reports a failure on the error output. If the file cannot be opened,
// the stream is already in its failed state and the write does nothing, so the one check after the
// flush covers opening, writing and flushing.
bool Write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out.flush())
        return true;
    std::fprintf(stderr, "draw_images: cannot write %s\n", path.c_str());
    return false;
}

// The program's animations: a ring of dots with one bright dot turning round it, a step a frame,
// over the shield where there is room. Frames are quantised to a 16-colour ramp from the paper
// colour to navy (index 0 the paper).
struct ProgramGif {
    const char* file;
    int size, frames, delay;  // delay in hundredths of a second
};
constexpr ProgramGif kProgramGifs[] = {{"7053.gif", 80, 16, 10}, {"7133.gif", 32, 12, 5}, {"7134.gif", 53, 18, 10}};

// Gives entry i of the 16-colour palette, for i from 0 to 15. Dividing by 15 and not 16 makes the
// last entry exactly navy. Both the palette of the file and the search in NearestRampIndex come
// from here, so an index means the same colour in both.
Rgb Ramp(int i)
{
    const double t = i / 15.0;
    return {
        kPaper.r + (kNavy.r - kPaper.r) * t, kPaper.g + (kNavy.g - kPaper.g) * t, kPaper.b + (kNavy.b - kPaper.b) * t};
}

// Paints one full frame of the animation, background included, so a frame does not depend on the
// one before it. The dots keep their places; what moves is the shading, which follows the frame
// number round the ring.
void SpinnerFrame(cairo_t* cr, const ProgramGif& gif, int frame)
{
    const double size = gif.size, c = size / 2;
    Fill(cr, kPaper);
    cairo_paint(cr);
    // The 53 and 80-pixel animations get the shield, the 32-pixel one just the ring. The shield's
    // box is 0.4 by 0.44 of the size, and the shift by half of each centres it.
    if (size >= 48) {
        cairo_save(cr);
        cairo_translate(cr, c - size * 0.2, c - size * 0.22);
        Shield(cr, size * 0.4, size * 0.44, false);
        cairo_restore(cr);
    }
    const double ring = size * 0.4, dot = std::max(1.5, size * 0.06);
    for (int k = 0; k < gif.frames; ++k) {
        const double angle = 2 * M_PI * k / gif.frames - M_PI / 2;
        // Tells how many steps dot k lies behind the bright one. Adding the frame count keeps the
        // left side of the remainder from going negative: in frame 0 of 16, dot 1 gives 15, the
        // far end of the tail.
        const int behind = (frame - k + gif.frames) % gif.frames;
        // The bright dot has shade 1, the next ones 0.68, 0.56 and so on down to 0.2. From the
        // sixth on the formula would give 0.08 or less, so the floor of 0.15 takes over and the
        // rest of the ring stays faintly visible.
        const double shade = behind == 0 ? 1.0 : std::max(0.15, 0.8 - 0.12 * behind);
        cairo_arc(
            cr, c + ring * std::cos(angle), c + ring * std::sin(angle), behind == 0 ? dot * 1.3 : dot, 0, 2 * M_PI);
        // Rounds to a palette step, so a dot's inside is an exact palette colour: shade 1 gives
        // entry 15, 0.68 gives 10 and the floor of 0.15 gives 2.
        Fill(cr, Ramp(static_cast<int>(std::lround(shade * 15))));
        cairo_fill(cr);
    }
}

// Finds the palette entry closest to a pixel by squared distance in red, green and blue; the bytes
// arrive in blue, green, red order. Alpha is not looked at, which works because SpinnerFrame
// covers the whole frame with paper first. Soft edges and the shield's green also end up as shades
// of this ramp.
int NearestRampIndex(const unsigned char* bgra)
{
    int best = 0;
    double bestDistance = 1e9;
    for (int i = 0; i < 16; ++i) {
        const Rgb r = Ramp(i);
        const double dr = bgra[2] / 255.0 - r.r, dg = bgra[1] / 255.0 - r.g, db = bgra[0] / 255.0 - r.b;
        const double d = dr * dr + dg * dg + db * db;
        // On a tie the earlier entry stays, the one nearer to the paper colour. The start value is
        // far above the largest possible distance of 3, so entry 0 is accepted at once.
        if (d < bestDistance)
            bestDistance = d, best = i;
    }
    return best;
}

// Encodes one animation as a looping GIF. The calls follow the order of the file: version, screen
// with palette, loop block, then for each frame its timing, its position and its rows. The first
// failure turns ok to false, which skips the remaining output but not the clean-up at the end.
bool WriteProgramGif(const std::filesystem::path& path, const ProgramGif& gif)
{
    int error = 0;
    // The false lets giflib overwrite an existing file. When this fails nothing has been allocated
    // yet, so returning at once leaks nothing.
    GifFileType* out = EGifOpenFileName(path.c_str(), false, &error);
    if (!out) {
        std::fprintf(stderr, "draw_images: cannot write %s: %s\n", path.c_str(), GifErrorString(error));
        return false;
    }
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb r = Ramp(i);
        // Rounds each channel to a byte: entry 0, the paper, becomes 242, 245, 250.
        colours[i] = GifColorType {static_cast<GifByteType>(std::lround(r.r * 255)),
            static_cast<GifByteType>(std::lround(r.g * 255)), static_cast<GifByteType>(std::lround(r.b * 255))};
    }
    // Giflib wants the number of entries to be a power of two; 16 matches the 4 bits given to the
    // screen description below.
    ColorMapObject* map = GifMakeMapObject(16, colours);
    // Selects the newer GIF version, which has the extension blocks for looping and timing. It has
    // to come before the screen description, as that call writes the file's signature.
    EGifSetGifVersion(out, true);
    bool ok = EGifPutScreenDesc(out, gif.size, gif.size, 4, 0, map) == GIF_OK;
    // Loop for ever.
    GifByteType loop[3] = {1, 0, 0};
    // The loop block carries a repeat count of 0, low byte first, which players take as endless.
    // It stands before the first frame and so applies to the whole animation.
    ok = ok && EGifPutExtensionLeader(out, APPLICATION_EXT_FUNC_CODE) == GIF_OK
        && EGifPutExtensionBlock(out, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(out, 3, loop) == GIF_OK
        && EGifPutExtensionTrailer(out) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<std::size_t>(gif.size));
    for (int f = 0; f < gif.frames && ok; ++f) {
        // The painter holds references to this function's variables. That works because Draw calls
        // it before it returns and does not keep it.
        cairo_surface_t* s
            = Draw(gif.size, gif.size, 1, [&](cairo_t* cr, int, double, double) { SpinnerFrame(cr, gif, f); });
        cairo_surface_flush(s);
        GraphicsControlBlock gcb {};
        // Each frame covers the full picture with opaque pixels, so the previous one can simply
        // stay and be painted over.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = gif.delay;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK
            && EGifPutImageDesc(out, 0, 0, gif.size, gif.size, false, nullptr) == GIF_OK;
        const unsigned char* pixels = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < gif.size && ok; ++y) {
            // Turns one row into palette indexes. The buffer is reused, as every row has the same
            // length and overwrites all of it.
            for (int x = 0; x < gif.size; ++x)
                line[static_cast<std::size_t>(x)]
                    = static_cast<GifPixelType>(NearestRampIndex(pixels + y * stride + x * 4));
            ok = EGifPutLine(out, line.data(), gif.size) == GIF_OK;
        }
        cairo_surface_destroy(s);
    }
    // The close stands first so that it runs even when ok is already false; it writes the end of
    // the file and frees giflib's handle. Its own failure counts as well.
    ok = EGifCloseFile(out, &error) == GIF_OK && ok;
    // Giflib made its own copy of the palette for the file, so this one is still ours to free.
    GifFreeMapObject(map);
    if (!ok)
        std::fprintf(stderr, "draw_images: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

// Runs one of two modes: the animations, or the bitmaps, icons and cursor. The exit code is 0 when
// all files were written, 1 when at least one failed and 2 for a wrong call. A failed file does
// not stop the run, so one pass reports every file that could not be written.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--program-gifs") == 0) {
        std::error_code error;
        // The error code is not examined. If the directory could not be made, the writes into it
        // fail and are reported there.
        std::filesystem::create_directories(argv[2], error);
        bool ok = true;
        for (const ProgramGif& gif : kProgramGifs)
            ok = WriteProgramGif(std::filesystem::path(argv[2]) / gif.file, gif) && ok;
        return ok ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images OUTPUT_DIR | --program-gifs OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = true;
    for (const Image& image : Images()) {
        cairo_surface_t* s = Draw(image.cellWidth, image.cellHeight, image.cells, image.paint, image.keyed);
        // The call stands before "&& ok" so that it is made in any case; the other way round, the
        // first failure would skip all later files.
        ok = Write(dir / image.file, BitmapFile(s)) && ok;
        cairo_surface_destroy(s);
    }
    // No key and no keyed flag here: icons carry alpha, so the shield can have soft edges on a
    // transparent surround.
    auto shield = [](cairo_t* cr, int, double w, double h) { Shield(cr, w, h, false); };
    cairo_surface_t* small = Draw(16, 16, 1, shield);
    cairo_surface_t* large = Draw(32, 32, 1, shield);
    ok = Write(dir / "app.ico", IconFile({small, large}, 1)) && ok;
    cairo_surface_t* hand = Draw(32, 32, 1, [](cairo_t* cr, int, double, double) {
        // A pointer with its tip at (1, 1), the same point passed as the hot spot below. If one is
        // moved the other has to follow, or clicks would land beside the tip.
        cairo_move_to(cr, 1, 1);
        cairo_line_to(cr, 1, 20);
        cairo_line_to(cr, 6, 15);
        cairo_line_to(cr, 13, 15);
        cairo_close_path(cr);
        Fill(cr, kPaper);
        cairo_fill_preserve(cr);
        Fill(cr, kNavy);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    ok = Write(dir / "link.cur", IconFile({hand}, 2, 1, 1)) && ok;
    for (int set = 0; set < 4; ++set)
        for (unsigned frame = 0; frame < kTraySets[set].count; ++frame) {
            // One painter serves both sizes, because TrayIcon works in fractions of the cell. It
            // is used within this turn of the loop, so capturing set and frame by reference is
            // enough.
            auto paint = [&](cairo_t* cr, int, double w, double h) { TrayIcon(cr, set, static_cast<int>(frame), w, h); };
            cairo_surface_t* s16 = Draw(16, 16, 1, paint);
            cairo_surface_t* s32 = Draw(32, 32, 1, paint);
            // The name carries the frame's number within the whole range of its set: the last
            // start-up frame, 2841 + 8, is written as tray_2849.ico.
            const std::string name = "tray_" + std::to_string(kTraySets[set].firstId + frame) + ".ico";
            ok = Write(dir / name, IconFile({s16, s32}, 1)) && ok;
            cairo_surface_destroy(s16);
            cairo_surface_destroy(s32);
        }
    // IconFile copied the pixels into its own bytes, so the three surfaces can go once their files
    // are written.
    for (cairo_surface_t* s : {small, large, hand})
        cairo_surface_destroy(s);
    return ok ? 0 : 1;
}
