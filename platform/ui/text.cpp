// Text: fontconfig finds a face for a LOGFONT, HarfBuzz shapes, FreeType renders into a glyph
// cache, and the glyphs are blended into the surface in the DC's text colour. The faces the
// program names ("Tahoma", "Verdana", "MS Shell Dlg", "Arial") resolve to DejaVu Sans;
// "Marlett" is a small symbol set drawn here.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <mutex>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/ui/dc.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_internal.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {

// The cast to unsigned char is required: std::tolower is undefined for a negative char, which
// bytes above 127 are where char is signed.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A rendered glyph as one coverage byte per pixel, row by row from the top with no padding: 0 is
// empty and 255 is full. `left` runs from the pen to the first column, `top` from the baseline up
// to the first row. A blank glyph has no coverage at all.
struct Glyph {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<BYTE> coverage;
};

// One font at one size and style, with its caches. `ft` and `hb` stay null for the symbol set, so
// code must test `marlett` before using them.
struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    // Set when the matched file lacks the slant or weight asked for; GlyphOf then alters the
    // outline itself.
    bool synthOblique = false;
    bool synthBold = false;
    bool mono = false;
    bool marlett = false;
    int em = 0;
    FontMetrics metrics;
    // Keyed by glyph index, or by character byte for the symbol set. Entries stay until
    // UseFontDirectories drops the face.
    std::unordered_map<unsigned, Glyph> glyphs;
    // Short runs shaped before, by their text: labels and buttons repaint the same strings.
    std::unordered_map<std::string, ShapedText> shaped;
};

// Bounds on the shaped-run cache of one face: runs longer than this are shaped every time, and
// the cache starts again empty when it holds this many runs.
constexpr int kShapedRunBytes = 256;
constexpr std::size_t kShapedRuns = 1024;

// `faces` owns the faces, while `byDescription` and `lastFace` only point at them, so all three
// must be cleared together. The mutex also covers the FreeType and HarfBuzz objects inside the
// faces.
struct Fonts {
    std::mutex mutex;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::map<std::string, std::unique_ptr<Face>> faces;
    // Several descriptions can lead to one face: "Tahoma" and "Arial" with otherwise equal fields
    // resolve to the same file and size.
    std::map<std::string, Face*> byDescription;
    LOGFONT lastFont;
    Face* lastFace = nullptr;
};

// Built on first use and deliberately kept on the heap without a delete, so text calls made while
// other statics are being destroyed still find it.
Fonts& F()
{
    static auto* f = [] {
        auto* fonts = new Fonts;
        FT_Init_FreeType(&fonts->library);
        return fonts;
    }();
    return *f;
}

// Takes a counted reference to fontconfig's current configuration, which UseFontDirectories can
// later give back with FcConfigDestroy. Needs the lock.
FcConfig* Config()
{
    if (!F().config) {
        FcInit();
        F().config = FcConfigReference(nullptr);
    }
    return F().config;
}

// Compares without regard to case. A name that is not listed is returned unchanged, leaving the
// choice to fontconfig.
std::string FamilyFor(const std::string& face)
{
    const std::string f = Lower(face);
    static const char* const kSans[] = {"", "tahoma", "verdana", "ms shell dlg", "ms shell dlg 2", "arial",
        "ms sans serif", "segoe ui", "system", "microsoft sans serif"};
    for (const char* s : kSans)
        if (f == s)
            return "DejaVu Sans";
    if (f == "courier new" || f == "courier" || f == "fixedsys" || f == "terminal" || f == "lucida console")
        return "DejaVu Sans Mono";
    if (f == "times new roman" || f == "georgia")
        return "DejaVu Serif";
    return face;
}

// A negative height is the em size itself, so -11 gives 11. A positive one is scaled by em units
// over cell units: height 16 in a font with 2048 units per em and a cell of 2384 gives 13.7,
// rounded to 14. The result is at least 1.
int EmPixels(const LOGFONT& lf, FT_Face ft)
{
    if (lf.lfHeight < 0)
        return std::max(1, static_cast<int>(-lf.lfHeight));
    if (lf.lfHeight == 0)
        return 12;
    // A positive height is the cell (ascent plus descent).
    const TT_OS2* os2 = ft ? static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)) : nullptr;
    // Without a face the ratio is fixed at 1.2, so a symbol font of height 12 gets an em of 10.
    const double cell = os2 ? os2->usWinAscent + os2->usWinDescent : ft ? ft->ascender - ft->descender : 1.2;
    const double upem = ft ? ft->units_per_EM : 1.0;
    return std::max(1, static_cast<int>(std::lround(lf.lfHeight * upem / cell)));
}

// Converts the font's design units to whole pixels. It needs `em` and, except for the symbol set,
// `ft` to be filled in already.
void Measure(Face& f, const LOGFONT& lf)
{
    FontMetrics& m = f.metrics;
    m.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    m.italic = lf.lfItalic != 0;
    if (f.marlett) {
        m.ascent = f.em;
        m.descent = 0;
        m.height = f.em;
        m.aveWidth = f.em;
        m.maxWidth = f.em;
        return;
    }
    const double scale = static_cast<double>(f.em) / f.ft->units_per_EM;
    const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_OS2));
    m.ascent = static_cast<int>(std::lround((os2 ? os2->usWinAscent : f.ft->ascender) * scale));
    // FreeType counts a descender as negative below the baseline, while the OS/2 value is
    // positive, hence the sign change on one side only.
    m.descent = static_cast<int>(std::lround((os2 ? os2->usWinDescent : -f.ft->descender) * scale));
    m.height = m.ascent + m.descent;
    // The part of the cell beyond the em: ascent 13 and descent 3 with an em of 14 leave 2.
    m.internalLeading = m.height - f.em;
    m.aveWidth = os2 ? static_cast<int>(std::lround(os2->xAvgCharWidth * scale)) : f.em / 2;
    m.maxWidth = static_cast<int>(std::lround(f.ft->max_advance_width * scale));
    // The font's position is negative below the baseline; flipping it gives a distance downwards,
    // which DrawLine adds to the baseline.
    m.underlinePos = static_cast<int>(std::lround(-f.ft->underline_position * scale));
    m.underlineThickness = std::max(1, static_cast<int>(std::lround(f.ft->underline_thickness * scale)));
    m.pitchAndFamily = FT_IS_FIXED_WIDTH(f.ft) ? 0x30 : (0x20 | 0x06);
}

Face* MatchFace(const LOGFONT& lf);

// The face for a font description: fontconfig is asked once per description. Needs the lock.
Face* FaceFor(const LOGFONT& lf)
{
    // Most calls ask again for the font of the call before.
    if (F().lastFace && std::memcmp(&F().lastFont, &lf, sizeof lf) == 0)
        return F().lastFace;
    // The key holds the fields that decide which face is opened. Underline and strike-out are
    // absent because DrawLine paints them itself, so such fonts share one face.
    std::string key(lf.lfFaceName);
    key += '/' + std::to_string(lf.lfHeight) + '/' + std::to_string(lf.lfWeight) + '/' + std::to_string(lf.lfItalic)
        + '/' + std::to_string(lf.lfQuality);
    auto& byDescription = F().byDescription;
    auto it = byDescription.find(key);
    Face* f = it != byDescription.end() ? it->second : MatchFace(lf);
    // A failed match is not remembered, so the next call with this description asks fontconfig
    // again.
    if (f) {
        byDescription.emplace(key, f);
        F().lastFont = lf;
        F().lastFace = f;
    }
    return f;
}

// The face for a font description, opened once per file and pixel size. Needs the lock.
Face* MatchFace(const LOGFONT& lf)
{
    // The symbol set is drawn by MarlettGlyph, so no file is looked up for it.
    const bool marlett = Lower(lf.lfFaceName) == "marlett";
    std::string file;
    int index = 0;
    bool italicFace = false, boldFace = false;
    const bool bold = lf.lfWeight >= FW_SEMIBOLD;
    if (!marlett) {
        FcPattern* pat = FcPatternCreate();
        const std::string family = FamilyFor(lf.lfFaceName);
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // A second choice, used when the first family is not installed.
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Both substitutions must run before FcFontMatch, which expects a pattern with the
        // configuration's rules and the defaults filled in.
        FcConfigSubstitute(Config(), pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        FcPattern* match = FcFontMatch(Config(), pat, &result);
        FcPatternDestroy(pat);
        if (!match)
            return nullptr;
        FcChar8* path = nullptr;
        int weight = 0, slant = 0;
        // The path belongs to `match`, so it is copied into `file` before the pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        // Records what was found, which can differ from what was asked for; the differences become
        // the synthetic styles below.
        italicFace = slant != FC_SLANT_ROMAN;
        boldFace = weight >= FC_WEIGHT_DEMIBOLD;
        FcPatternDestroy(match);
        if (file.empty())
            return nullptr;
    }
    FT_Face probe = nullptr;
    // Bold, italic and the non-antialiased quality count only as yes or no. File index 0 at height
    // -11 in bold gives a key ending in "#0/-11/100".
    const std::string key = (marlett ? std::string("marlett") : file + "#" + std::to_string(index)) + "/"
        + std::to_string(lf.lfHeight) + "/" + std::to_string(bold) + std::to_string(lf.lfItalic != 0)
        + std::to_string(lf.lfQuality == NONANTIALIASED_QUALITY);
    auto it = F().faces.find(key);
    if (it != F().faces.end())
        return it->second.get();
    auto face = std::make_unique<Face>();
    face->marlett = marlett;
    face->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    if (!marlett) {
        // On failure nothing has been stored yet, so the half-built Face is simply dropped.
        if (FT_New_Face(F().library, file.c_str(), index, &probe) != 0)
            return nullptr;
        face->ft = probe;
        face->em = EmPixels(lf, probe);
        FT_Set_Pixel_Sizes(probe, 0, static_cast<FT_UInt>(face->em));
        // The pixel size has to be set before this call, because HarfBuzz takes its scale from the
        // face as it is now. The font holds its own reference to the face.
        face->hb = hb_ft_font_create_referenced(probe);
        // The same load flags as in GlyphOf, so the advances used for layout belong to the
        // outlines that are rendered.
        hb_ft_font_set_load_flags(face->hb, FT_LOAD_DEFAULT);
        face->synthOblique = lf.lfItalic && !italicFace;
        face->synthBold = bold && !boldFace;
    } else {
        face->em = EmPixels(lf, nullptr);
    }
    Measure(*face, lf);
    // Taken before the move empties `face`. The map stores owning pointers, so the address stays
    // valid as more faces are added.
    Face* raw = face.get();
    F().faces[key] = std::move(face);
    return raw;
}

// Marlett's symbols as coverage masks of one em square.
Glyph MarlettGlyph(char symbol, int em)
{
    Glyph g;
    g.width = em;
    g.height = em;
    // Puts the whole square above the baseline, matching the ascent of `em` and descent of 0 that
    // Measure reports.
    g.top = em;
    g.coverage.assign(static_cast<std::size_t>(em) * em, 0);
    // Ignores points outside the square, so the shapes below can run over the edge at small sizes
    // without writing past the mask.
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < em && y < em)
            g.coverage[static_cast<std::size_t>(y) * em + x] = 255;
    };
    // Right and bottom are exclusive, as in a RECT.
    auto box = [&](int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                set(x, y);
    };
    // The upper edge is `top` pixels thick and the other three are one pixel.
    auto frame = [&](int l, int t, int r, int b, int top) {
        box(l, t, r, t + top);
        box(l, b - 1, r, b);
        box(l, t, l + 1, b);
        box(r - 1, t, r, b);
    };
    // An em of 16 gives 2; below 8 the division gives 0, which would make strokes vanish, so it is
    // raised to 1.
    const int u = std::max(1, em / 8);  // one stroke unit
    const int c = em / 2;
    switch (symbol) {
    case '0':  // minimise
        // With an em of 16 this covers columns 4 to 9 and rows 10 to 13.
        box(2 * u, em - 3 * u, em - 3 * u, em - u);
        break;
    case '1':  // maximise
        frame(u, u, em - u, em - u, 2 * u);
        break;
    case '2':  // restore
        frame(3 * u, u, em - u, em - 3 * u, u);
        frame(u, 3 * u, em - 3 * u, em - u, u);
        break;
    case 'r':  // close
        // Row i gets one stroke at column i and its mirror image at em - 1 - i, both u + 1 pixels
        // wide and shifted by u / 2 to centre them.
        for (int i = 2 * u; i < em - 2 * u; ++i)
            for (int w = 0; w < u + 1; ++w) {
                set(i + w - u / 2, i);
                set(em - 1 - i + w - u / 2, i);
            }
        break;
    case 'a': {  // check mark
        // The short leg goes down and the long one then rises from where it ended. For an em of
        // 16, `mid` is 5, the first leg runs from row 6 to row 10, and the second starts at column
        // 7, row 10.
        const int mid = em / 3;
        for (int i = 0; i < mid; ++i)
            for (int w = 0; w < 2 * u; ++w)
                set(u + i, c + i - mid / 2 + w);
        for (int i = 0; i < em - mid - 2 * u; ++i)
            for (int w = 0; w < 2 * u; ++w)
                set(u + mid + i, c + mid / 2 - i + w);
        break;
    }
    case 'h':  // bullet
        // Working in doubled coordinates puts the centre between pixels when the em is even. The
        // limit em * em / 4 then means a radius of a quarter em: 4 pixels for an em of 16.
        for (int y = 0; y < em; ++y)
            for (int x = 0; x < em; ++x)
                if ((2 * x - em + 1) * (2 * x - em + 1) + (2 * y - em + 1) * (2 * y - em + 1) <= em * em / 4)
                    set(x, y);
        break;
    case '3':  // arrows: left, right, up, down
    case '4':
    case '5':
    case '6':
        for (int i = 0; i <= em / 4; ++i)
            for (int j = -i; j <= i; ++j) {
                const int along = c - em / 8 + i, across = c + j;
                if (symbol == '3')
                    set(em - 1 - along, across);
                else if (symbol == '4')
                    set(along, across);
                else if (symbol == '5')
                    set(across, em - 1 - along);
                else
                    set(across, along);
            }
        break;
    // An unknown symbol keeps its empty mask: it draws nothing but still takes up one em.
    default:
        break;
    }
    return g;
}

// Renders a glyph once and keeps it. Needs the lock. The reference stays valid while other glyphs
// are added, because an unordered_map does not move its elements. A glyph that fails to load is
// stored empty, so it draws nothing and is not tried again.
const Glyph& GlyphOf(Face& f, unsigned id)
{
    auto it = f.glyphs.find(id);
    if (it != f.glyphs.end())
        return it->second;
    Glyph g;
    if (f.marlett) {
        g = MarlettGlyph(static_cast<char>(id), f.em);
    } else if (FT_Load_Glyph(f.ft, id, FT_LOAD_DEFAULT) == 0) {
        // Slanting and emboldening come before rendering because they work on the outline.
        if (f.synthOblique)
            FT_GlyphSlot_Oblique(f.ft->glyph);
        if (f.synthBold)
            FT_GlyphSlot_Embolden(f.ft->glyph);
        if (FT_Render_Glyph(f.ft->glyph, f.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = f.ft->glyph->bitmap;
            g.left = f.ft->glyph->bitmap_left;
            g.top = f.ft->glyph->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
            for (int y = 0; y < g.height; ++y) {
                // FreeType may pad its rows, so the source steps by `pitch` while the stored copy
                // is packed to `width`.
                const unsigned char* row = bm.buffer + y * bm.pitch;
                // A mono bitmap has eight pixels to a byte, leftmost in the highest bit: x = 10 is
                // in byte 1, shifted right by 5. Set bits become 255, so both kinds end up on the
                // same scale.
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<std::size_t>(y) * g.width + x] = bm.pixel_mode == FT_PIXEL_MODE_MONO
                        ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0)
                        : row[x];
            }
        }
    }
    return f.glyphs.emplace(id, std::move(g)).first->second;
}

#ifdef __SSE2__
// pen * a + d * (255 - a), rounded / 255, four pixels at a time with the one-pixel rounding;
// the destination keeps its alpha byte. Answers how many pixels it did.
int BlendCoverage4(const BYTE* cov, std::uint32_t* dst, int n, std::uint32_t pen)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    // Widens the pen's four channels to 16 bits and repeats them for two pixels, the layout that
    // `mix` works on.
    const __m128i pen16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pen)), zero);
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    // Up to three pixels can remain; the caller finishes them one at a time from the returned
    // index.
    for (; i + 4 <= n; i += 4) {
        std::uint32_t c4;
        // memcpy is used because the coverage bytes need not be aligned for a 32-bit read.
        std::memcpy(&c4, cov + i, 4);
        // Four empty pixels need neither a read nor a write of the destination.
        if (c4 == 0)
            continue;
        // Each coverage byte spread over the four channels of its pixel.
        __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c4)), zero);
        // Coverage a b c d becomes a a b b c c d d here, and the next line doubles it again to
        // four lanes per pixel.
        c = _mm_unpacklo_epi16(c, c);
        const __m128i clo = _mm_unpacklo_epi32(c, c), chi = _mm_unpackhi_epi32(c, c);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        auto mix = [&](__m128i d16, __m128i a) {
            // The sum cannot overflow an unsigned 16-bit lane: pen and destination together reach
            // at most 255 * 255 = 65025, and 128 more makes 65153.
            __m128i t = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(pen16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a))), half);
            // Divides by 255 without a division. White over black at coverage 128 gives 32640 +
            // 128 = 32768; adding its upper byte, 128, and shifting by 8 leaves 128.
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), clo), hi = mix(_mm_unpackhi_epi8(d, zero), chi);
        const __m128i out
            = _mm_or_si128(_mm_andnot_si128(alphaByte, _mm_packus_epi16(lo, hi)), _mm_and_si128(d, alphaByte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    return i;
}
#endif

// With no font object selected, a default LOGFONT is used, so callers need no separate case.
LOGFONT FontOf(const DcState& s)
{
    auto* f = s.font.As<FontObject>();
    return f ? f->lf : LOGFONT {};
}

}  // namespace

// Replaces the font configuration with one that knows only `dirs`, and closes every face. A
// ShapedText made earlier holds a pointer to such a face, so it must not be drawn after this call.
void UseFontDirectories(const std::vector<std::string>& dirs)
{
    std::lock_guard lock(F().mutex);
    FcConfig* c = FcConfigCreate();
    for (const std::string& d : dirs)
        FcConfigAppFontAddDir(c, reinterpret_cast<const FcChar8*>(d.c_str()));
    FcConfigBuildFonts(c);
    if (F().config)
        FcConfigDestroy(F().config);
    F().config = c;
    for (auto& [key, face] : F().faces) {
        // Both references have to go: the one held by the HarfBuzz font and the one from
        // FT_New_Face.
        if (face->hb)
            hb_font_destroy(face->hb);  // drops the reference HarfBuzz took
        if (face->ft)
            FT_Done_Face(face->ft);
    }
    F().faces.clear();
    F().byDescription.clear();
    // Resetting the pointer is enough to turn off the shortcut in FaceFor, which tests it before
    // comparing `lastFont`.
    F().lastFace = nullptr;
}

// Turns a run of UTF-8 into glyphs with whole-pixel positions counted from the start of the run.
// It takes the lock itself, so a caller must not hold it. False means that no face was found.
bool ShapeText(const LOGFONT& lf, const char* text, int bytes, ShapedText* out)
{
    std::lock_guard lock(F().mutex);
    Face* f = FaceFor(lf);
    if (!f)
        return false;
    *out = ShapedText {};
    out->metrics = f->metrics;
    out->face = f;
    // An empty run still succeeds with the metrics filled in, so a caller can learn the line
    // height from it.
    if (bytes <= 0)
        return true;
    if (f->marlett) {
        int x = 0;
        for (int i = 0; i < bytes; ++i) {
            // One glyph per byte: the byte itself serves as the glyph id, and every symbol
            // advances one em.
            out->glyphs.push_back(ShapedGlyph {static_cast<unsigned char>(text[i]), x, i});
            x += f->em;
        }
        out->width = x;
        return true;
    }
    const bool cacheable = bytes <= kShapedRunBytes;
    std::string key;
    if (cacheable) {
        // The key is the run's exact bytes. The font needs no place in it, because each face has
        // its own cache.
        key.assign(text, static_cast<std::size_t>(bytes));
        auto hit = f->shaped.find(key);
        if (hit != f->shaped.end()) {
            *out = hit->second;
            return true;
        }
    }
    // One buffer per thread, reused for every run.
    static thread_local std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> holder(
        hb_buffer_create(), &hb_buffer_destroy);
    hb_buffer_t* buf = holder.get();
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text, bytes, 0, bytes);
    // Fills in script and language from the text. The direction it picks is replaced on the next
    // line, so every run is laid out left to right.
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_shape(f->hb, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    int x = 0;
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, `codepoint` holds a glyph index, and `cluster` the byte offset that
        // CharacterEnds relies on. Positions come in 64ths of a pixel.
        out->glyphs.push_back(ShapedGlyph {info[i].codepoint, x + static_cast<int>(std::lround(pos[i].x_offset / 64.0)),
            static_cast<int>(info[i].cluster)});
        // Rounding every advance keeps glyphs on whole pixels: 459 / 64 is 7.17, so three such
        // glyphs take 21 pixels.
        x += static_cast<int>(std::lround(pos[i].x_advance / 64.0));
    }
    out->width = x;
    if (cacheable) {
        // Emptied before the insert, so the new run is kept. `out` is a copy and is not affected.
        if (f->shaped.size() >= kShapedRuns)
            f->shaped.clear();
        f->shaped.emplace(std::move(key), *out);
    }
    return true;
}

// Draws glyph by glyph, clipped to each rectangle of `clip`. `x` and `baseline` are device
// coordinates. It takes the lock because GlyphOf may render and store a glyph; `shaped.face` must
// still be open.
void BlendGlyphs(Target& t, const ShapedText& shaped, int x, int baseline, COLORREF colour, const Region& clip)
{
    const std::vector<RECT> rects = clip.Rects();
    std::lock_guard lock(F().mutex);
    auto* f = static_cast<Face*>(shaped.face);
    const std::uint32_t pen = ColourToPixel(colour);
    for (const ShapedGlyph& sg : shaped.glyphs) {
        const Glyph& g = GlyphOf(*f, sg.glyph);
        // `top` counts upwards while rows count downwards, hence the subtraction.
        const int gx = x + sg.x + g.left, gy = baseline - g.top;
        for (const RECT& r : rects) {
            // The overlap of glyph and clip rectangle; when there is none, x1 or y1 is not beyond
            // its start and the loops do nothing.
            const int x0 = std::max<int>(gx, r.left), x1 = std::min<int>(gx + g.width, r.right);
            const int y0 = std::max<int>(gy, r.top), y1 = std::min<int>(gy + g.height, r.bottom);
            for (int dy = y0; dy < y1; ++dy) {
                // Shifted back by gx so that both `cov` and `row` are indexed with the same device
                // x. Only x0 up to x1 is read, which lies inside the glyph.
                const BYTE* cov = g.coverage.data() + static_cast<std::size_t>(dy - gy) * g.width - gx;
                std::uint32_t* row = t.surface->Row(dy + t.offset.y) + t.offset.x;
                int dx = x0;
#ifdef __SSE2__
                // Mono surfaces skip this step because their pixels are switched on or off, not
                // mixed.
                if (!t.mono)
                    dx += BlendCoverage4(cov + x0, row + x0, x1 - x0, pen);
#endif
                for (; dx < x1; ++dx) {
                    const unsigned a = cov[dx];
                    if (!a)
                        continue;
                    std::uint32_t& d = row[dx];
                    if (t.mono) {
                        // Half coverage or more sets the pixel; anything less leaves it alone.
                        if (a >= 128)
                            d = MonoPixel(colour);
                        continue;
                    }
                    if (a == 255) {
                        // Full coverage needs no mixing; the destination's alpha byte is kept here
                        // as well.
                        d = pen | (d & 0xFF000000u);
                        continue;
                    }
                    // pen * a + d * (255 - a), rounded / 255, red and blue together, then green.
                    std::uint32_t rb = (pen & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * (255 - a) + 0x00800080u;
                    std::uint32_t g = (pen & 0x0000FF00u) * a + (d & 0x0000FF00u) * (255 - a) + 0x00008000u;
                    // The same rounding as in BlendCoverage4, so a pixel looks the same whether it
                    // was done in a group of four or alone. The masks remove bits that the shift
                    // carries over from the neighbouring channel.
                    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
                    g = ((g + ((g >> 8) & 0x00FFFF00u)) >> 8) & 0x0000FF00u;
                    d = (d & 0xFF000000u) | rb | g;
                }
            }
        }
    }
}

// Gives the cell sizes without shaping any text; `out` is left untouched when no face is found.
bool FontMetricsOf(const LOGFONT& lf, FontMetrics* out)
{
    std::lock_guard lock(F().mutex);
    Face* f = FaceFor(lf);
    if (!f)
        return false;
    *out = f->metrics;
    return true;
}

// An unknown DC gives a default LOGFONT, the same answer as a DC without a font.
LOGFONT DcFont(HDC dc)
{
    DeviceContext* c = DcFromHandle(dc);
    return c ? FontOf(c->state) : LOGFONT {};
}

}  // namespace ui

using namespace ui;

// Only stores the description; no font file is opened until text is measured or drawn.
HFONT CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return nullptr;
    auto f = std::make_shared<FontObject>();
    f->lf = *font;
    // A caller's name may fill the whole array without a terminator, and later code reads it as a
    // C string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(f));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
    DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
    LPCSTR face)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Any nonzero flag becomes 1, so equal fonts get equal descriptions and share a cache entry in
    // FaceFor.
    lf.lfItalic = static_cast<BYTE>(italic != 0);
    lf.lfUnderline = static_cast<BYTE>(underline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Copies at most LF_FACESIZE - 1 characters; CreateFontIndirect sets the final terminator.
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// Sizes and weight come from the measured face, while italic, underline, strike-out and character
// set repeat what the selected font asked for.
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm)
{
    DeviceContext* c = DcFromHandle(dc);
    FontMetrics m;
    if (!c || !tm || !FontMetricsOf(FontOf(c->state), &m))
        return FALSE;
    const LOGFONT lf = FontOf(c->state);
    *tm = TEXTMETRIC {};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmAveCharWidth = m.aveWidth;
    tm->tmMaxCharWidth = m.maxWidth;
    tm->tmWeight = m.weight;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmPitchAndFamily = static_cast<BYTE>(m.pitchAndFamily);
    tm->tmCharSet = lf.lfCharSet;
    return TRUE;
}

// Answers with the name the program asked for, not the family it resolved to.
int GetTextFace(HDC dc, int size, LPSTR face)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c)
        return 0;
    const LOGFONT lf = FontOf(c->state);
    const int n = static_cast<int>(std::strlen(lf.lfFaceName));
    // Asking without a buffer counts the terminator, so "Tahoma" gives 7; the copying path below
    // returns the length without it.
    if (!face)
        return n + 1;
    if (size <= 0)
        return 0;
    // Leaves room for the terminator: "Tahoma" with a size of 4 becomes "Tah" and the answer is 3.
    const int copy = std::min(n, size - 1);
    std::memcpy(face, lf.lfFaceName, static_cast<std::size_t>(copy));
    face[copy] = 0;
    return copy;
}

// Shapes the run once and derives everything from it. `count`, `fit` and `dx` are all in bytes, so
// a multi-byte character fills several entries of `dx`.
BOOL GetTextExtentExPoint(HDC dc, LPCSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size)
{
    DeviceContext* c = DcFromHandle(dc);
    ShapedText st;
    if (!c || count < 0 || (count > 0 && !text) || !ShapeText(FontOf(c->state), text, count, &st))
        return FALSE;
    std::vector<int> ends = CharacterEnds(st, count);
    if (dx)
        for (int i = 0; i < count; ++i)
            dx[i] = ends[static_cast<std::size_t>(i)];
    if (fit) {
        int n = 0;
        // With ends at 7, 14 and 21 and a limit of 15, two fit; an end exactly on the limit still
        // counts.
        while (n < count && ends[static_cast<std::size_t>(n)] <= maxExtent)
            ++n;
        *fit = n;
    }
    // The height is the font's cell height, whatever the letters in the text.
    if (size)
        *size = SIZE {st.width, st.metrics.height};
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size)
{
    // The limit of 0 has no effect because no `fit` is requested.
    return GetTextExtentExPoint(dc, text, count, 0, nullptr, nullptr, size);
}

namespace ui {

std::vector<int> CharacterEnds(const ShapedText& st, int bytes)
{
    // The extent up to and including each byte: a cluster's advance counts from its first byte.
    std::vector<int> starts(static_cast<std::size_t>(bytes) + 1, -1);
    // When several glyphs share a cluster, the first one marks where it starts. Bytes that start
    // no cluster keep -1.
    for (const ShapedGlyph& g : st.glyphs)
        if (g.cluster >= 0 && g.cluster < bytes && starts[static_cast<std::size_t>(g.cluster)] < 0)
            starts[static_cast<std::size_t>(g.cluster)] = g.x;
    starts[static_cast<std::size_t>(bytes)] = st.width;
    std::vector<int> ends(static_cast<std::size_t>(bytes), st.width);
    int next = st.width;
    // Walking backwards carries the start of the following cluster along. For a two-byte letter
    // and a one-byte letter, both 7 wide, the starts are 0, -1 and 7 and the ends become 7, 7 and
    // 14.
    for (int i = bytes - 1; i >= 0; --i) {
        ends[static_cast<std::size_t>(i)] = next;
        if (starts[static_cast<std::size_t>(i)] >= 0)
            next = starts[static_cast<std::size_t>(i)];
    }
    return ends;
}

// Draws one line with its cell's upper left corner at x, y in logical units. A given `shaped` must
// come from this text and the DC's font, since `bytes` and the ruled lines are matched against it.
// False means no DC, no target or no face.
bool DrawLine(HDC dc, int x, int y, const char* text, int bytes, const RECT* clipRect, bool opaque, int underlineFrom,
    int underlineTo, const ShapedText* shaped)
{
    DeviceContext* c = DcFromHandle(dc);
    Target t;
    ShapedText own;
    if (!c || !MakeTarget(*c, &t))
        return false;
    if (!shaped) {
        if (!ShapeText(FontOf(c->state), text, bytes, &own))
            return false;
        shaped = &own;
    }
    const ShapedText& st = *shaped;
    const DcState& s = c->state;
    const POINT p = ToDevice(s, x, y);
    // `clipRect` can only narrow the target's own clip region.
    Region clip = t.clip;
    if (clipRect) {
        const POINT a = ToDevice(s, clipRect->left, clipRect->top), b = ToDevice(s, clipRect->right, clipRect->bottom);
        clip &= Region(RECT {a.x, a.y, b.x, b.y});
    }
    // The background goes down before the glyphs, which would otherwise be painted over. It covers
    // the text's width and the cell's height.
    if (opaque && s.bkMode == OPAQUE) {
        BrushObject bk;
        bk.colour = s.bkColour;
        Region cell(RECT {p.x, p.y, p.x + st.width, p.y + st.metrics.height});
        cell &= clip;
        FillWithBrush(t, s, &bk, cell, PATCOPY);
    }
    const int baseline = p.y + st.metrics.ascent;
    // BlendGlyphs takes the font lock, so it must not be held here; ShapeText released it on
    // return.
    BlendGlyphs(t, st, p.x, baseline, s.textColour, clip);
    const LOGFONT lf = FontOf(s);
    // Offsets are relative to the start of the line, and the rule goes through the same clip as
    // the text.
    auto rule = [&](int from, int to, int yy) {
        BrushObject ink;
        ink.colour = s.textColour;
        Region line(RECT {p.x + from, yy, p.x + to, yy + st.metrics.underlineThickness});
        line &= clip;
        FillWithBrush(t, s, &ink, line, PATCOPY);
    };
    if (lf.lfUnderline)
        rule(0, st.width, baseline + std::max(1, st.metrics.underlinePos));
    // A third of the ascent above the baseline: 4 pixels for an ascent of 13.
    if (lf.lfStrikeOut)
        rule(0, st.width, baseline - st.metrics.ascent / 3);
    // The range is in bytes with an exclusive end, and -1 turns it off. Underlining from 1 to 2
    // with ends at 7 and 14 draws from 7 to 14.
    if (underlineFrom >= 0 && underlineTo > underlineFrom) {
        const std::vector<int> ends = CharacterEnds(st, bytes);
        const int left = underlineFrom > 0 ? ends[static_cast<std::size_t>(underlineFrom - 1)] : 0;
        rule(left, ends[static_cast<std::size_t>(underlineTo - 1)], baseline + std::max(1, st.metrics.underlinePos));
    }
    return true;
}

}  // namespace ui

// Fills the rectangle first, then aligns the text and draws it through DrawLine: as a whole, or
// character by character when `dx` is given.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx)
{
    DeviceContext* c = DcFromHandle(dc);
    if (!c || (count > 0 && !text))
        return FALSE;
    DcState& s = c->state;
    if ((options & ETO_OPAQUE) && rect) {
        Target t;
        if (MakeTarget(*c, &t)) {
            BrushObject bk;
            bk.colour = s.bkColour;
            // An inverted rectangle is filled as its normal form.
            const POINT a = ToDevice(s, rect->left, rect->top), b = ToDevice(s, rect->right, rect->bottom);
            FillWithBrush(t, s, &bk,
                Region(RECT {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}), PATCOPY);
        }
    }
    // Without text the call is only a rectangle fill, and that counts as success.
    if (count == 0)
        return TRUE;
    ShapedText st;
    if (!ShapeText(FontOf(s), text, static_cast<int>(count), &st))
        return FALSE;
    // In this mode the DC's current position replaces the x and y arguments.
    if (s.textAlign & TA_UPDATECP) {
        x = s.position.x;
        y = s.position.y;
    }
    // Given advances decide the width used for alignment, in place of the shaped width.
    int width = st.width;
    if (dx) {
        width = 0;
        for (UINT i = 0; i < count; ++i)
            width += dx[i];
    }
    // The masks isolate the horizontal and vertical fields. TA_CENTER contains the bit of
    // TA_RIGHT, so the whole field is compared rather than single bits.
    const UINT h = s.textAlign & 6, v = s.textAlign & 24;
    int left = h == TA_RIGHT ? x - width : h == TA_CENTER ? x - width / 2 : x;
    int top = v == TA_BOTTOM ? y - st.metrics.height : v == TA_BASELINE ? y - st.metrics.ascent : y;
    // Moves the current position so that the next call continues where this text stops.
    if (s.textAlign & TA_UPDATECP)
        s.position.x = h == TA_RIGHT ? x - width : x + width;
    const RECT* clip = (options & ETO_CLIPPED) ? rect : nullptr;
    // With ETO_OPAQUE set, DrawLine must not paint its own background cell over the rectangle
    // already filled.
    const bool opaque = !(options & ETO_OPAQUE);
    if (!dx)
        return DrawLine(dc, left, top, text, static_cast<int>(count), clip, opaque, -1, -1) ? TRUE : FALSE;
    // Given advances: each character drawn at its own place.
    int pos = left;
    for (UINT i = 0; i < count;) {
        UINT n = 1;
        // Continuation bytes of UTF-8 have 10 as their top bits. They stay with their lead byte,
        // because a split character could not be shaped.
        while (i + n < count && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        DrawLine(dc, pos, top, text + i, static_cast<int>(n), clip, opaque, -1, -1);
        // `dx` has an entry for every byte, so a two-byte character advances by the sum of its
        // two.
        for (UINT k = 0; k < n; ++k)
            pos += dx[i + k];
        i += n;
    }
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count)
{
    // Rejected before the cast, which would turn -1 into a huge unsigned count.
    if (count < 0)
        return FALSE;
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}
