// "Edit": single and multi-line text with selection, a blinking caret, scrolling, limits,
// margins, one level of undo, the clipboard, password, number and case styles.
#include <algorithm>
#include <cstring>

#include "platform/ui/clipboard.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"
#include "platform/ui/menu.h"

namespace ui::controls {
namespace {

// WM_TIMER compares its wParam with this id and hands other timers to the base class.
constexpr UINT_PTR kBlinkTimer = 0x4B45;
constexpr UINT kBlinkMs = 530;
constexpr int kDefaultLimit = 30000;
// Used when EM_LIMITTEXT asks for 0 or for more than an int can hold, so limit_ is positive and
// Replace can subtract from it without overflow.
constexpr int kMaxLimit = 0x7FFFFFFE;

// Line breaks count as spaces, so word movement crosses from one line to the next. Other Unicode
// spaces count as word characters.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }

// Text is kept as code points, and the selection, caret and line starts are indices into it. Bytes
// appear where text meets the system: measuring, drawing, the clipboard and messages. lines_ is a
// cache derived from text_, the font and the width, so a change to one of these has to reach
// Relayout before code that looks up lines runs.
class Edit : public Control {
public:
    using Control::Control;
    ~Edit() override
    {
        if (measure_)
            DeleteDC(measure_);
    }

protected:
    // One row on screen. A row ended by wrapping has brk 0, and so has the last row. "ab\r\ncd"
    // gives {0, 2, 2} and {4, 2, 0}.
    struct Line {
        int start = 0;
        int length = 0;  // without the break
        int brk = 0;  // characters of the break that ends it (0, 1 or 2)
    };

    bool Multi() const { return Style() & ES_MULTILINE; }
    bool ReadOnly() const { return Style() & ES_READONLY; }
    int Length() const { return static_cast<int>(text_.size()); }
    // The anchor stays put while the caret moves, so either may come first; these two give the
    // ends in text order.
    int SelStart() const { return std::min(anchor_, caret_); }
    int SelEnd() const { return std::max(anchor_, caret_); }

    // The DC is made on first use, but the font is selected on each call, so a new font takes
    // effect without making the DC again.
    HDC MeasureDC()
    {
        if (!measure_)
            measure_ = CreateCompatibleDC(nullptr);
        SelectFont(measure_);
        return measure_;
    }

    int LineHeight()
    {
        TEXTMETRIC tm;
        GetTextMetrics(MeasureDC(), &tm);
        // At least 1, because callers divide by this height.
        return std::max(1, static_cast<int>(tm.tmHeight));
    }

    // A rectangle from EM_SETRECT replaces the margins altogether. Otherwise margins wider than
    // the window give a width of 0, never a negative one, and Relayout then does not wrap.
    RECT Format() const
    {
        if (formatSet_)
            return format_;
        RECT r = Client();
        r.left += left_;
        r.right -= right_;
        if (r.right < r.left)
            r.right = r.left;
        return r;
    }

    // The mask replaces characters one for one, so positions measured on the shown text hold for
    // the same indices in text_. A multi-line edit is never masked.
    std::u32string Shown(int start, int length) const
    {
        std::u32string s = text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
        if (password_ && !Multi())
            std::fill(s.begin(), s.end(), password_);
        return s;
    }

    // The x of each character boundary of a run of text, from 0.
    std::vector<int> Positions(const std::u32string& run)
    {
        std::vector<int> out(run.size() + 1, 0);
        if (run.empty())
            return out;
        const std::string bytes = Encode(run);
        std::vector<int> ends(bytes.size());
        // This yields one extent per byte, not per character, so the loop below picks the extent
        // at the last byte of each character.
        GetTextExtentExPoint(
            MeasureDC(), bytes.data(), static_cast<int>(bytes.size()), 0, nullptr, ends.data(), nullptr);
        std::size_t b = 0;
        for (std::size_t i = 0; i < run.size(); ++i) {
            const char32_t c = run[i];
            // Adds the UTF-8 length of the character. For "aé" b goes 1, 3, so the boundaries are
            // 0, ends[0] and ends[2].
            b += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            out[i + 1] = ends[std::min(b, ends.size()) - 1];
        }
        return out;
    }

    // Rebuilds lines_ from the whole text. Other methods index lines_ without testing for empty,
    // which holds because a line is pushed before the loop can end: empty text gives one empty
    // line, and "abc\r\n" gives {0, 3, 2} and {5, 0, 0}.
    void Relayout()
    {
        lines_.clear();
        // An edit that can scroll sideways keeps long lines whole; the others wrap.
        const bool wrap = Multi() && !(Style() & (ES_AUTOHSCROLL | WS_HSCROLL));
        const int width = Format().right - Format().left;
        int start = 0;
        const int n = Length();
        for (;;) {
            int end = start;
            // A line ends at \n or at \r\n. A \r with no \n after it is ordinary text.
            while (end < n && text_[static_cast<std::size_t>(end)] != U'\n'
                && !(text_[static_cast<std::size_t>(end)] == U'\r' && end + 1 < n
                    && text_[static_cast<std::size_t>(end) + 1] == U'\n'))
                ++end;
            // WM_SETTEXT may store breaks in a single-line edit; they stay part of its one line.
            if (!Multi())
                end = n;
            int brk = end >= n ? 0 : text_[static_cast<std::size_t>(end)] == U'\r' ? 2 : 1;
            // Soft breaks: the last space that fits, else the last character that fits.
            int from = start;
            if (wrap && width > 0 && end > from) {
                // The whole paragraph is measured once, and base is the x where the current row
                // begins. With characters 10 wide and a width of 50, "aaa bbb" fits up to 5, the
                // cut moves back to 4 after the space, and the rows are {0, 4} and {4, 3}.
                const std::vector<int> x = Positions(Shown(from, end - from));
                int base = 0;
                for (int i = from; i < end;) {
                    int fit = i;
                    while (fit < end && x[static_cast<std::size_t>(fit - from + 1)] - base <= width)
                        ++fit;
                    if (fit >= end)
                        break;
                    int cut = fit;
                    while (cut > i && !IsSpace(text_[static_cast<std::size_t>(cut - 1)]))
                        --cut;
                    // No space to break at, so the word is split where it stops fitting. Taking at
                    // least one character keeps the loop advancing when even that is wider than
                    // the row.
                    if (cut == i)
                        cut = std::max(fit, i + 1);
                    lines_.push_back(Line {i, cut - i, 0});
                    base = x[static_cast<std::size_t>(cut - from)];
                    i = cut;
                    // What follows the last soft break is pushed after the loop, together with the
                    // real break.
                    start = cut;
                }
            }
            lines_.push_back(Line {start, end - start, brk});
            // brk is 0 only at the end of the text. A break as the very last characters therefore
            // still gets an empty line after it, where the caret can stand.
            if (brk == 0)
                break;
            start = end + brk;
        }
        // If the text has shrunk or the window has grown, the view is pulled back so that no rows
        // are left blank below while others are hidden above.
        const int visible = std::max(1, (Format().bottom - Format().top) / LineHeight());
        firstLine_ = std::clamp(firstLine_, 0, std::max(0, static_cast<int>(lines_.size()) - visible));
    }

    // Line starts ascend, so this is the line before the first one that starts after index. An
    // index at a soft break belongs to the lower row: with rows {0, 4} and {4, 3}, index 4 is on
    // row 1. An index inside a break belongs to the line it ends.
    int LineOf(int index) const
    {
        auto it
            = std::upper_bound(lines_.begin(), lines_.end(), index, [](int i, const Line& l) { return i < l.start; });
        int line = static_cast<int>(it - lines_.begin()) - 1;
        return std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
    }

    // Left of a line's text in client coordinates, by the alignment style.
    int LineLeft(const Line& l, int textWidth)
    {
        const RECT f = Format();
        const DWORD align = Style() & (ES_CENTER | ES_RIGHT);
        // Sideways scrolling moves left-aligned text only; the other two alignments work x out
        // afresh.
        int x = f.left - xOffset_;
        if (align == ES_CENTER)
            x = f.left + (f.right - f.left - textWidth) / 2;
        else if (align == ES_RIGHT)
            x = f.right - textWidth;
        (void)l;
        return x;
    }

    // Gives client coordinates even for a line scrolled out of view, where y lies above or below
    // the format rectangle. Key depends on that when it moves the caret by rows.
    POINT PosOf(int index)
    {
        const int line = LineOf(index);
        const Line& l = lines_[static_cast<std::size_t>(line)];
        const std::vector<int> x = Positions(Shown(l.start, l.length));
        // An index inside a line break is placed at the end of the line's text.
        const int within = std::clamp(index - l.start, 0, l.length);
        return POINT {LineLeft(l, x.back()) + x[static_cast<std::size_t>(within)],
            Format().top + (line - firstLine_) * LineHeight()};
    }

    // The reverse of PosOf. A point outside the text goes to the nearest line and the nearest
    // boundary in it, so there is an answer for any point.
    int IndexAt(POINT p, int* lineOut = nullptr)
    {
        const int height = LineHeight();
        int line = firstLine_ + (p.y - Format().top) / height;
        // Division rounds towards zero, so the formula above would put a point just over the top
        // on the first visible line. With a height of 16, 1 pixel above gives the line before it
        // and 17 pixels above gives two lines before, which lets a drag scroll upwards.
        if (p.y < Format().top)
            line = firstLine_ - 1 - (Format().top - p.y - 1) / height;
        line = std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
        const Line& l = lines_[static_cast<std::size_t>(line)];
        const std::vector<int> x = Positions(Shown(l.start, l.length));
        const int rel = p.x - LineLeft(l, x.back());
        // Finds the nearest boundary, so a click on the right half of a character lands after it.
        // On a tie the left one stays.
        int best = 0;
        for (int i = 0; i <= l.length; ++i)
            if (std::abs(x[static_cast<std::size_t>(i)] - rel) < std::abs(x[static_cast<std::size_t>(best)] - rel))
                best = i;
        if (lineOut)
            *lineOut = line;
        return l.start + best;
    }

    // Moves the view as little as needed to show the caret's row, and sideways where the edit
    // scrolls that way. It reads lines_, so the layout must be current.
    void ScrollCaret()
    {
        const RECT f = Format();
        if (Multi()) {
            const int visible = std::max(1, (f.bottom - f.top) / LineHeight());
            const int line = LineOf(caret_);
            const int before = firstLine_;
            if (line < firstLine_)
                firstLine_ = line;
            else if (line >= firstLine_ + visible)
                firstLine_ = line - visible + 1;
            if (before != firstLine_)
                Command(EN_VSCROLL);
        }
        if (!Multi() || (Style() & (ES_AUTOHSCROLL | WS_HSCROLL))) {
            const int width = f.right - f.left;
            const int before = xOffset_;
            const Line& l = lines_[static_cast<std::size_t>(LineOf(caret_))];
            const std::vector<int> x = Positions(Shown(l.start, l.length));
            const int cx = x[static_cast<std::size_t>(std::clamp(caret_ - l.start, 0, l.length))];
            // Jumps a quarter of the width further than needed, so that typing does not scroll at
            // each character. With a width of 100, a caret at 130 sets the offset to 55 and is
            // seen at 75; going back to 40 sets it to 15.
            if (cx - xOffset_ > width)
                xOffset_ = cx - width + width / 4;
            if (cx < xOffset_)
                xOffset_ = std::max(0, cx - width / 4);
            if (before != xOffset_)
                Command(EN_HSCROLL);
        }
    }

    // The layout comes first because ScrollCaret looks up the caret's line in it. The owner may
    // destroy the window while it handles EN_UPDATE, hence the test before EN_CHANGE.
    void Changed(bool notify)
    {
        Relayout();
        ScrollCaret();
        Redraw();
        if (notify) {
            Command(EN_UPDATE);
            if (!Dead())
                Command(EN_CHANGE);
        }
    }

    // Puts `insert` in place of [from, to). Input from the user or a program goes through the
    // style filters and the limit; a refused or cut insertion sends EN_MAXTEXT.
    bool Replace(int from, int to, std::u32string insert, bool undoable, bool notify)
    {
        if (!Multi()) {
            // A single line takes the inserted text up to its first break: "one\r\ntwo" inserts
            // "one".
            const auto nl = insert.find_first_of(U"\r\n");
            if (nl != std::u32string::npos)
                insert.resize(nl);
        }
        if (Style() & (ES_UPPERCASE | ES_LOWERCASE))
            for (char32_t& c : insert) {
                // Only ASCII letters change case; accented ones stay as typed.
                if ((Style() & ES_UPPERCASE) && c >= U'a' && c <= U'z')
                    c -= 0x20;
                else if ((Style() & ES_LOWERCASE) && c >= U'A' && c <= U'Z')
                    c += 0x20;
            }
        // The limit counts characters, and those being replaced make room. With a limit of 10, 8
        // characters and 3 of them selected, 5 may come in, so an insertion of 7 is cut to 5.
        const int room = limit_ - (Length() - (to - from));
        bool cut = false;
        if (static_cast<int>(insert.size()) > room) {
            // Room is negative when the text is already over the limit, which WM_SETTEXT allows.
            insert.resize(static_cast<std::size_t>(std::max(0, room)));
            cut = true;
        }
        // With a selection the call goes on even if nothing can be inserted, and the selection is
        // still deleted.
        if (cut && insert.empty() && from == to) {
            Command(EN_MAXTEXT);
            return false;
        }
        std::u32string next = text_;
        next.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), insert);
        // A single line that does not scroll takes only what fits.
        if (!Multi() && !(Style() & ES_AUTOHSCROLL)) {
            const std::u32string shown = password_ ? std::u32string(next.size(), password_) : next;
            // Text that does not get longer is let through, so characters can still be deleted
            // when the line is already too wide.
            if (Positions(shown).back() > Format().right - Format().left && next.size() > text_.size()) {
                Command(EN_MAXTEXT);
                return false;
            }
        }
        // The snapshot has to be taken before the text and caret change. It overwrites the one
        // before, so after typing "ab" key by key an undo removes just the "b".
        if (undoable) {
            undoText_ = text_;
            undoAnchor_ = anchor_;
            undoCaret_ = caret_;
            canUndo_ = true;
        }
        text_ = std::move(next);
        // The selection collapses to just after the inserted text.
        anchor_ = caret_ = from + static_cast<int>(insert.size());
        modified_ = true;
        Changed(notify);
        // A partial insertion is reported after its change notifications, whose handlers may have
        // destroyed the window.
        if (cut && !Dead())
            Command(EN_MAXTEXT);
        return true;
    }

    // Both ends are clamped, so callers may pass positions outside the text. The caret is switched
    // on at once so that it stays visible while it moves.
    void Select(int anchor, int caret)
    {
        anchor_ = std::clamp(anchor, 0, Length());
        caret_ = std::clamp(caret, 0, Length());
        caretOn_ = true;
        ScrollCaret();
        Redraw();
    }

    bool Undo()
    {
        if (!canUndo_)
            return false;
        // Swapping rather than copying leaves the undone state in the buffer, so a second undo
        // brings it back.
        std::swap(text_, undoText_);
        std::swap(anchor_, undoAnchor_);
        std::swap(caret_, undoCaret_);
        anchor_ = std::clamp(anchor_, 0, Length());
        caret_ = std::clamp(caret_, 0, Length());
        modified_ = true;
        Changed(true);
        return true;
    }

    void Copy()
    {
        // Returning early leaves the clipboard as it was when nothing is selected, and keeps
        // masked text off it.
        if (SelStart() == SelEnd() || (password_ && !Multi()))
            return;
        PutClipboardText(Hwnd(),
            {{CF_TEXT,
                Encode(text_.substr(
                    static_cast<std::size_t>(SelStart()), static_cast<std::size_t>(SelEnd() - SelStart())))}});
    }

    void Paste()
    {
        std::string s;
        if (ReadOnly() || !GetClipboardText(Hwnd(), {CF_TEXT}, &s))
            return;
        std::u32string in = Decode(s);
        // One character that is not a digit refuses the whole paste: "12 3" inserts nothing.
        // Replace does not test for digits, so Paste and Char each do it themselves.
        if (Style() & ES_NUMBER)
            if (std::any_of(in.begin(), in.end(), [](char32_t c) { return c < U'0' || c > U'9'; }))
                return;
        Replace(SelStart(), SelEnd(), in, true, true);
    }

    // Skips spaces, then the word before them. In "one two" the end goes to 4, and 4 goes to 0.
    int WordStart(int i) const
    {
        while (i > 0 && IsSpace(text_[static_cast<std::size_t>(i - 1)]))
            --i;
        while (i > 0 && !IsSpace(text_[static_cast<std::size_t>(i - 1)]))
            --i;
        return i;
    }
    // Skips the rest of the word and then the spaces after it, to stop at the start of the next
    // word: in "one two" 0 goes to 4.
    int WordEnd(int i) const
    {
        const int n = Length();
        while (i < n && !IsSpace(text_[static_cast<std::size_t>(i)]))
            ++i;
        while (i < n && IsSpace(text_[static_cast<std::size_t>(i)]))
            ++i;
        return i;
    }

    // Extending keeps the anchor where it is; otherwise the anchor follows and the selection ends.
    void Move(int to, bool extend)
    {
        to = std::clamp(to, 0, Length());
        Select(extend ? anchor_ : to, to);
    }

    void Key(UINT vk)
    {
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        const int line = LineOf(caret_);
        // This refers into lines_, which Relayout rebuilds, so it must not be used after a call
        // that changes the text or the layout.
        const Line& l = lines_[static_cast<std::size_t>(line)];
        switch (vk) {
        case VK_LEFT:
            // Without Shift a selection collapses to its left edge instead of moving the caret. At
            // the start of a line the caret goes to the end of the text before it, crossing a
            // whole break at once: in "ab\r\ncd" from 4 to 2.
            if (!shift && SelStart() != SelEnd())
                Move(SelStart(), false);
            else
                Move(ctrl ? WordStart(caret_)
                          : (caret_ > 0 && caret_ == l.start && line > 0
                                  ? lines_[static_cast<std::size_t>(line - 1)].start
                                      + lines_[static_cast<std::size_t>(line - 1)].length
                                  : caret_ - 1),
                    shift);
            break;
        case VK_RIGHT:
            // The mirror of VK_LEFT: in "ab\r\ncd" the caret goes from 2 to 4. Past the end of the
            // text Move clamps it.
            if (!shift && SelStart() != SelEnd())
                Move(SelEnd(), false);
            else
                Move(ctrl ? WordEnd(caret_) : (caret_ == l.start + l.length && l.brk ? caret_ + l.brk : caret_ + 1),
                    shift);
            break;
        case VK_HOME:
            Move(ctrl ? 0 : l.start, shift);
            break;
        case VK_END:
            Move(ctrl ? Length() : l.start + l.length, shift);
            break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            // In a single line, Up and Down act as Left and Right, and the page keys do nothing.
            if (!Multi()) {
                if (vk == VK_UP || vk == VK_DOWN)
                    Key(vk == VK_UP ? VK_LEFT : VK_RIGHT);
                return;
            }
            const int page = std::max(1, (Format().bottom - Format().top) / LineHeight());
            const int step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
            // The target is found through the screen position, so the caret keeps its x as nearly
            // as the new line's characters allow.
            POINT p = PosOf(caret_);
            p.y += step * LineHeight();
            if (vk == VK_PRIOR || vk == VK_NEXT)
                firstLine_ = std::max(0, firstLine_ + step);
            Relayout();
            Move(IndexAt(POINT {p.x, p.y - (vk == VK_PRIOR || vk == VK_NEXT ? step * LineHeight() : 0)}), shift);
            break;
        }
        case VK_DELETE:
            if (ReadOnly())
                return;
            // Shift+Delete cuts.
            if (shift && SelStart() != SelEnd()) {
                Copy();
                Replace(SelStart(), SelEnd(), {}, true, true);
            } else if (SelStart() != SelEnd()) {
                Replace(SelStart(), SelEnd(), {}, true, true);
            } else if (caret_ < Length()) {
                // At the end of a line the whole break goes, so that \r\n is not split. Before a
                // soft break brk is 0 and one character is deleted.
                const int n = caret_ == l.start + l.length && l.brk ? l.brk : 1;
                Replace(caret_, caret_ + n, {}, true, true);
            }
            break;
        case VK_INSERT:
            if (ctrl)
                Copy();
            else if (shift)
                Paste();
            break;
        default:
            break;
        }
    }

    void Char(char32_t c)
    {
        // Ctrl with a letter arrives as a control code. These are handled before the read-only
        // test below, so selecting all and copying work in a read-only edit too.
        switch (c) {
        case 0x01:  // Ctrl+A
            Select(0, Length());
            return;
        case 0x03:  // Ctrl+C
            Copy();
            return;
        case 0x16:  // Ctrl+V
            Paste();
            return;
        case 0x18:  // Ctrl+X
            if (!ReadOnly()) {
                Copy();
                Replace(SelStart(), SelEnd(), {}, true, true);
            }
            return;
        case 0x1A:  // Ctrl+Z
            Undo();
            return;
        default:
            break;
        }
        if (ReadOnly())
            return;
        if (c == U'\b') {
            if (SelStart() != SelEnd()) {
                Replace(SelStart(), SelEnd(), {}, true, true);
            } else if (caret_ > 0) {
                const int line = LineOf(caret_);
                const Line& l = lines_[static_cast<std::size_t>(line)];
                int n = 1;
                // At the start of a line the break before it goes whole, 2 characters for \r\n.
                // After a soft break brk is 0, and the maximum makes it remove the one character
                // before the caret.
                if (caret_ == l.start && line > 0)
                    n = std::max(1, lines_[static_cast<std::size_t>(line - 1)].brk);
                Replace(caret_ - n, caret_, {}, true, true);
            }
            return;
        }
        // Enter is stored as \r\n whichever of the two codes arrives.
        if (c == U'\r' || c == U'\n') {
            if (Multi())
                Replace(SelStart(), SelEnd(), U"\r\n", true, true);
            return;
        }
        if (c == U'\t' && !Multi())
            return;
        if (c < 0x20 && c != U'\t')
            return;
        // Comes after Backspace and Enter, so the digit filter does not block those.
        if ((Style() & ES_NUMBER) && (c < U'0' || c > U'9'))
            return;
        Replace(SelStart(), SelEnd(), std::u32string(1, c), true, true);
    }

    // A multi-line edit made with WS_VSCROLL keeps its bar in step with its lines after every
    // message; the bar stays, disabled, while the text fits.
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Decided once at creation; changing the style later does not alter it.
        if (msg == WM_CREATE)
            wantsBar_ = Multi() && (Style() & WS_VSCROLL);
        if (msg == WM_VSCROLL && wantsBar_) {
            const int page = std::max(1, (Format().bottom - Format().top) / LineHeight());
            // A negative target means there is nothing to move to. Scroll takes a distance, hence
            // the subtraction.
            const int top = RowBar::Target(Hwnd(), LOWORD(wParam), static_cast<int>(lines_.size()), page, firstLine_);
            if (top >= 0)
                Scroll(top - firstLine_);
            return 0;
        }
        // The message may have changed the lines, the view or the window itself, so the bar is
        // brought up to date afterwards, and only if the window is still alive. Painting changes
        // neither the lines nor the view, so it is left out.
        const LRESULT result = HandleEdit(msg, wParam, lParam);
        if (wantsBar_ && !Dead() && msg != WM_NCDESTROY && msg != WM_DESTROY && msg != WM_PAINT
            && msg != WM_PRINTCLIENT)
            bar_.Sync(Hwnd(), static_cast<int>(lines_.size()),
                std::max(1, (Format().bottom - Format().top) / LineHeight()), firstLine_, true);
        return result;
    }

    LRESULT HandleEdit(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case WM_NCCREATE: {
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The text is only stored here. lines_ keeps its single empty line until WM_CREATE
            // lays the text out.
            if (cs && cs->lpszName)
                text_ = Decode(cs->lpszName);
            if ((cs && (static_cast<DWORD>(cs->style) & ES_PASSWORD)))
                password_ = U'*';
            return r;
        }
        case WM_CREATE:
            Relayout();
            return 0;
        case WM_NCDESTROY:
            KillTimer(Hwnd(), kBlinkTimer);
            return Control::Handle(msg, wParam, lParam);
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Makes a dialog leave keys such as Tab and Enter to a multi-line edit instead of
            // using them for itself.
            if (Multi())
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        // Stores the text directly rather than through Replace, so neither the limit nor the case
        // styles apply. It also drops the undo state, and only a single-line edit sends the change
        // notifications.
        case WM_SETTEXT:
            text_ = Decode(lParam ? reinterpret_cast<const char*>(lParam) : "");
            anchor_ = caret_ = 0;
            xOffset_ = 0;
            firstLine_ = 0;
            modified_ = false;
            canUndo_ = false;
            Changed(!Multi());
            return TRUE;
        case WM_GETTEXT:
            return CopyOut(Encode(text_), reinterpret_cast<char*>(lParam), static_cast<std::size_t>(wParam));
        case WM_GETTEXTLENGTH:
            // Counts encoded bytes, to agree with what WM_GETTEXT copies: "é" counts as 2.
            return static_cast<LRESULT>(Encode(text_).size());
        case WM_SETFONT: {
            // The base class must take the font first, because Relayout measures with it.
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            Relayout();
            return r;
        }
        case WM_SIZE:
            Relayout();
            ScrollCaret();
            return 0;
        case WM_SETFOCUS:
            focused_ = true;
            caretOn_ = true;
            SetTimer(Hwnd(), kBlinkTimer, kBlinkMs, nullptr);
            Redraw();
            Command(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            KillTimer(Hwnd(), kBlinkTimer);
            // Losing the focus also ends a drag; WM_CAPTURECHANGED then clears selecting_.
            if (GetCapture() == Hwnd())
                ReleaseCapture();
            Redraw();
            Command(EN_KILLFOCUS);
            return 0;
        case WM_TIMER:
            if (wParam == kBlinkTimer) {
                caretOn_ = !caretOn_;
                Redraw();
                return 0;
            }
            return Control::Handle(msg, wParam, lParam);
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            Char(static_cast<char32_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            // SetFocus sends notifications before it returns, and a handler may destroy the
            // window.
            SetFocus(Hwnd());
            if (Dead())
                return 0;
            SetCapture(Hwnd());
            const int i = IndexAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // With Shift held the old anchor stays, so the click extends the selection.
            Select((wParam & MK_SHIFT) ? anchor_ : i, i);
            selecting_ = true;
            return 0;
        }
        case WM_MOUSEMOVE:
            // Capture keeps the moves coming outside the window. A point above or below gives a
            // line just out of view, and Select scrolls to it.
            if (selecting_ && GetCapture() == Hwnd())
                Select(anchor_, IndexAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return 0;
        case WM_LBUTTONUP:
            if (selecting_) {
                selecting_ = false;
                if (GetCapture() == Hwnd())
                    ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            selecting_ = false;
            return 0;
        case WM_LBUTTONDBLCLK: {
            const int i = IndexAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // Grows both ways to the nearest spaces. Unlike WordEnd it leaves out the spaces after
            // the word.
            int a = i, b = i;
            while (a > 0 && !IsSpace(text_[static_cast<std::size_t>(a - 1)]))
                --a;
            while (b < Length() && !IsSpace(text_[static_cast<std::size_t>(b)]))
                ++b;
            Select(a, b);
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (Multi()) {
                // One wheel notch is 120, which makes 3 lines; turning away from the user is
                // positive and scrolls up. Deltas under 40 round to 0.
                const int lines = -GET_WHEEL_DELTA_WPARAM(wParam) / 40;
                Scroll(lines);
            }
            return 0;
        case EM_GETSEL:
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelStart());
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelEnd());
            // The packed result has 16 bits for each end, so a selection ending beyond 65535
            // returns -1; the two pointers get the full values.
            return SelEnd() > 0xFFFF ? -1 : MAKELRESULT(static_cast<WORD>(SelStart()), static_cast<WORD>(SelEnd()));
        case EM_SETSEL: {
            int start = static_cast<int>(static_cast<LONG>(wParam));
            int end = static_cast<int>(static_cast<LONG>(lParam));
            // A start of -1 drops the selection at the caret. Other negative values mean the end
            // of the text, so 0 and -1 select everything, with the caret at the end.
            if (start == -1) {
                Select(caret_, caret_);
                return 0;
            }
            if (start < 0)
                start = Length();
            if (end < 0)
                end = Length();
            Select(start, end);
            return 0;
        }
        case EM_REPLACESEL: {
            const std::u32string in = Decode(lParam ? reinterpret_cast<const char*>(lParam) : "");
            // A null string counts as empty and deletes the selection. The read-only style is not
            // tested here, so a program can still change the text.
            Replace(SelStart(), SelEnd(), in, wParam != 0, true);
            return 0;
        }
        case EM_GETLINECOUNT:
            // Wrapped rows count as lines, and empty text has one.
            return static_cast<LRESULT>(lines_.size());
        case EM_LINEINDEX: {
            const int line
                = static_cast<int>(static_cast<LONG>(wParam)) == -1 ? LineOf(caret_) : static_cast<int>(wParam);
            if (line < 0 || line >= static_cast<int>(lines_.size()))
                return -1;
            return lines_[static_cast<std::size_t>(line)].start;
        }
        case EM_LINELENGTH: {
            const int index = static_cast<int>(static_cast<LONG>(wParam));
            // For -1 the answer is the number of unselected characters on the lines the selection
            // touches: "hello world" with 2 to 5 selected gives 2 + 6 = 8. The minimum covers a
            // selection that ends inside a line break. Otherwise wParam is a character index, not
            // a line number.
            if (index == -1) {
                if (SelStart() == SelEnd())
                    return lines_[static_cast<std::size_t>(LineOf(caret_))].length;
                const Line& a = lines_[static_cast<std::size_t>(LineOf(SelStart()))];
                const Line& b = lines_[static_cast<std::size_t>(LineOf(SelEnd()))];
                return (SelStart() - a.start) + (b.start + b.length - std::min(SelEnd(), b.start + b.length));
            }
            if (index < 0 || index > Length())
                return 0;
            return lines_[static_cast<std::size_t>(LineOf(index))].length;
        }
        case EM_LINEFROMCHAR: {
            const int index = static_cast<int>(static_cast<LONG>(wParam));
            if (index == -1)
                return LineOf(SelStart() != SelEnd() ? SelStart() : caret_);
            return LineOf(std::clamp(index, 0, Length()));
        }
        case EM_GETLINE: {
            if (!lParam)
                return 0;
            auto* buffer = reinterpret_cast<char*>(lParam);
            WORD size;
            // The caller puts the buffer's size in its first two bytes, so it has to be read
            // before the text overwrites it.
            std::memcpy(&size, buffer, sizeof size);
            const int line = Multi() ? static_cast<int>(wParam) : 0;
            if (line < 0 || line >= static_cast<int>(lines_.size()) || size == 0)
                return 0;
            const Line& l = lines_[static_cast<std::size_t>(line)];
            const std::string s
                = Encode(text_.substr(static_cast<std::size_t>(l.start), static_cast<std::size_t>(l.length)));
            std::size_t n = std::min<std::size_t>(s.size(), size);
            // Steps back from the middle of a UTF-8 character. With room for 2 bytes, "aé" copies
            // just the "a" and returns 1.
            while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
                --n;
            std::memcpy(buffer, s.data(), n);
            // A full buffer gets no terminator; the caller goes by the returned count.
            if (n < size)
                buffer[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case EM_LIMITTEXT:
            limit_ = wParam == 0 || wParam > static_cast<WPARAM>(kMaxLimit) ? kMaxLimit : static_cast<int>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return limit_;
        case EM_CANUNDO:
            return canUndo_;
        case EM_UNDO:
        case WM_UNDO:
            return Undo();
        case EM_EMPTYUNDOBUFFER:
            canUndo_ = false;
            undoText_.clear();
            return 0;
        case EM_GETMODIFY:
            return modified_;
        case EM_SETMODIFY:
            modified_ = wParam != 0;
            return 0;
        case EM_SETREADONLY: {
            LONG_PTR style = GetWindowLongPtr(Hwnd(), GWL_STYLE);
            // ReadOnly() reads the style, so the bit itself is the state and there is no field to
            // keep in step.
            style = wParam ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY));
            SetWindowLongPtr(Hwnd(), GWL_STYLE, style);
            Redraw();
            return TRUE;
        }
        case EM_SETPASSWORDCHAR: {
            if (Multi())
                return 0;
            // A character of 0 turns masking off. The style bit follows, and the layout is redone
            // because the mask has other widths than the text.
            password_ = static_cast<char32_t>(wParam);
            LONG_PTR style = GetWindowLongPtr(Hwnd(), GWL_STYLE);
            style = wParam ? (style | ES_PASSWORD) : (style & ~static_cast<LONG_PTR>(ES_PASSWORD));
            SetWindowLongPtr(Hwnd(), GWL_STYLE, style);
            Changed(false);
            return 0;
        }
        case EM_GETPASSWORDCHAR:
            return password_;
        case EM_SETMARGINS: {
            int left = LOWORD(static_cast<DWORD_PTR>(lParam)), right = HIWORD(static_cast<DWORD_PTR>(lParam));
            // Half the average character width goes to both sides, whatever lParam says.
            if (wParam == EC_USEFONTINFO) {
                TEXTMETRIC tm;
                GetTextMetrics(MeasureDC(), &tm);
                left = right = std::max(1, static_cast<int>(tm.tmAveCharWidth) / 2);
                wParam = EC_LEFTMARGIN | EC_RIGHTMARGIN;
            }
            if (wParam & EC_LEFTMARGIN)
                left_ = left;
            if (wParam & EC_RIGHTMARGIN)
                right_ = right;
            // Margins change the format width, so the lines have to be wrapped again.
            Changed(false);
            return 0;
        }
        case EM_GETMARGINS:
            return MAKELRESULT(static_cast<WORD>(left_), static_cast<WORD>(right_));
        case EM_POSFROMCHAR: {
            const int index = static_cast<int>(wParam);
            // The position after the last character has no character, so it gives -1 as well.
            if (index < 0 || index >= Length())
                return -1;
            const POINT p = PosOf(index);
            return MAKELRESULT(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
        }
        case EM_CHARFROMPOS: {
            int line = 0;
            const int i = IndexAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &line);
            return MAKELRESULT(static_cast<WORD>(i), static_cast<WORD>(line));
        }
        case EM_GETFIRSTVISIBLELINE:
            if (Multi())
                return firstLine_;
            // In a single line the answer is the index of the first visible character, not a line.
            return IndexAt(POINT {Format().left, Format().top});
        case EM_LINESCROLL:
            if (!Multi())
                return FALSE;
            // Only the vertical distance in lParam is used.
            Scroll(static_cast<int>(lParam));
            return TRUE;
        case EM_SCROLL: {
            if (!Multi())
                return FALSE;
            const int page = std::max(1, (Format().bottom - Format().top) / LineHeight());
            const int step = wParam == SB_LINEUP ? -1
                : wParam == SB_LINEDOWN          ? 1
                : wParam == SB_PAGEUP            ? -page
                : wParam == SB_PAGEDOWN          ? page
                                                 : 0;
            const int before = firstLine_;
            Scroll(step);
            // Reports how far the view really moved, which is less than asked near either end.
            return MAKELRESULT(static_cast<WORD>(firstLine_ - before), TRUE);
        }
        case EM_SCROLLCARET:
            ScrollCaret();
            Redraw();
            return TRUE;
        case EM_GETRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = Format();
            return 0;
        case EM_SETRECT:
        case EM_SETRECTNP:
            // A null rectangle brings the margins back into use.
            formatSet_ = lParam != 0;
            if (lParam)
                format_ = *reinterpret_cast<const RECT*>(lParam);
            Changed(false);
            return 0;
        case WM_CONTEXTMENU:
            ContextMenu(lParam);
            return 0;
        case WM_COPY:
            Copy();
            return 0;
        case WM_CUT:
            if (!ReadOnly()) {
                Copy();
                Replace(SelStart(), SelEnd(), {}, true, true);
            }
            return 0;
        case WM_PASTE:
            Paste();
            return 0;
        case WM_CLEAR:
            if (!ReadOnly())
                Replace(SelStart(), SelEnd(), {}, true, true);
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    // Undo, Cut, Copy, Paste, Delete and Select All, each enabled when it would do something;
    // the command is the message it sends. From the keyboard (-1) the menu opens at the centre.
    void ContextMenu(LPARAM at)
    {
        // The selection is normally painted only while the edit has the focus, so this shows what
        // the commands will act on.
        if (GetFocus() != Hwnd())
            SetFocus(Hwnd());
        const bool selected = SelStart() != SelEnd();
        const bool hidden = password_ && !Multi();
        const bool writable = !ReadOnly();
        // The item ids are message numbers, which lets the chosen one be sent as it is.
        HMENU menu = CreatePopupMenu();
        auto item = [menu](UINT id, const char* text, bool enabled) {
            AppendMenu(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
        };
        item(WM_UNDO, "&Undo", canUndo_ && writable);
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(WM_CUT, "Cu&t", selected && writable && !hidden);
        item(WM_COPY, "&Copy", selected && !hidden);
        item(WM_PASTE, "&Paste", writable && IsClipboardFormatAvailable(CF_TEXT));
        item(WM_CLEAR, "&Delete", selected && writable);
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        item(EM_SETSEL, "Select &All", Length() > 0 && !(SelStart() == 0 && SelEnd() == Length()));
        POINT p {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        if (at == -1) {
            RECT r;
            GetWindowRect(Hwnd(), &r);
            p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }
        const auto command = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, 0, Hwnd(), nullptr));
        DestroyMenu(menu);
        // The window may have been destroyed while the menu was open. The menu is released before
        // this test, so it is freed either way.
        if (Dead() || command == 0)
            return;
        // Selecting all needs -1 as its end; the other messages take no parameters.
        if (command == EM_SETSEL)
            SendMessage(Hwnd(), EM_SETSEL, 0, -1);
        else
            SendMessage(Hwnd(), command, 0, 0);
    }

    // Moves the view by a number of lines, stopping at the first line and at the last full page.
    // The caret stays where it is in the text and may go out of sight.
    void Scroll(int lines)
    {
        const int visible = std::max(1, (Format().bottom - Format().top) / LineHeight());
        const int before = firstLine_;
        firstLine_ = std::clamp(firstLine_ + lines, 0, std::max(0, static_cast<int>(lines_.size()) - visible));
        if (before != firstLine_) {
            Redraw();
            Command(EN_VSCROLL);
        }
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        const bool enabled = IsWindowEnabled(Hwnd());
        // The owner may choose the brush and the colours. A read-only or disabled edit asks for
        // them as static text does.
        HBRUSH brush = CtlColor(dc, ReadOnly() || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
        FillRect(dc, &client, brush);
        // Read after CtlColor, since that call may set the text colour in the DC.
        const COLORREF ink = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
        // The clipping, font and colours set from here on are undone by RestoreDC at the end.
        const int saved = SaveDC(dc);
        const RECT f = Format();
        IntersectClipRect(dc, f.left, f.top, f.right, f.bottom);
        SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        const int height = LineHeight();
        const bool showSel = focused_ || (Style() & ES_NOHIDESEL);
        for (int line = firstLine_; line < static_cast<int>(lines_.size()); ++line) {
            const int y = f.top + (line - firstLine_) * height;
            if (y >= f.bottom)
                break;
            const Line& l = lines_[static_cast<std::size_t>(line)];
            const std::u32string shown = Shown(l.start, l.length);
            const std::vector<int> x = Positions(shown);
            const int left = LineLeft(l, x.back());
            // Clamping to the line leaves a equal to b on lines the selection does not touch, and
            // these are drawn in one run.
            const int a = std::clamp(SelStart() - l.start, 0, l.length);
            const int b = std::clamp(SelEnd() - l.start, 0, l.length);
            // The parts of a line are placed by positions measured on the whole line, so text does
            // not shift as the selection changes.
            const auto run = [&](int from, int to, COLORREF colour) {
                if (to <= from)
                    return;
                const std::string bytes
                    = Encode(shown.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
                SetTextColor(dc, colour);
                TextOut(dc, left + x[static_cast<std::size_t>(from)], y, bytes.data(), static_cast<int>(bytes.size()));
            };
            if (showSel && b > a) {
                RECT sel {left + x[static_cast<std::size_t>(a)], y, left + x[static_cast<std::size_t>(b)], y + height};
                FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
                run(0, a, ink);
                run(a, b, GetSysColor(COLOR_HIGHLIGHTTEXT));
                run(b, l.length, ink);
            } else {
                run(0, l.length, ink);
            }
        }
        // The caret is painted by the edit itself as a bar one pixel wide, and blinking is a
        // repaint with caretOn_ flipped. When its line is scrolled out of view the clipping hides
        // it.
        if (focused_ && caretOn_) {
            const POINT p = PosOf(caret_);
            RECT caret {p.x, p.y, p.x + 1, p.y + height};
            FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
        RestoreDC(dc, saved);
    }

private:
    std::u32string text_;
    // Starts with one empty line, so that line lookups work before the first layout.
    std::vector<Line> lines_ {Line {}};
    int anchor_ = 0;
    int caret_ = 0;
    // In characters, not bytes.
    int limit_ = kDefaultLimit;
    bool modified_ = false;
    std::u32string undoText_;
    int undoAnchor_ = 0;
    int undoCaret_ = 0;
    bool canUndo_ = false;
    // The mask character, or 0 for none.
    char32_t password_ = 0;
    int left_ = 1;
    int right_ = 1;
    bool formatSet_ = false;
    // Has meaning only while formatSet_ is true.
    RECT format_;
    // In pixels, while firstLine_ below is an index into lines_.
    int xOffset_ = 0;
    int firstLine_ = 0;
    bool wantsBar_ = false;
    RowBar bar_;
    bool focused_ = false;
    bool caretOn_ = false;
    bool selecting_ = false;
    HDC measure_ = nullptr;
};

}  // namespace

// Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and a double click could not select
// a word.
void RegisterEdit() { RegisterControlClass("Edit", &Control::Proc<Edit>, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM); }

}  // namespace ui::controls
