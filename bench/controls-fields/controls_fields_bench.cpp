// The control kit's fields against what they replace, each as the best average of a few rounds,
// with the ratio (goals: check list 1.5x, combo list 1.5x, masked field 1.2x):
// - repainting the open page of a 1,000-item skinned check list beside the layer's plain
//   owner-drawn list box of the same items, drawn by its parent with text only;
// - repainting the open list of a skinned combo of 1,000 items beside the layer's plain combo;
// - CMaskEdit checks of 100,000 IPv6 and other addresses beside PCRE2 matching them directly
//   with the same expression compiled once.
//   controls_fields_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Must stand before the include: pcre2.h uses it to map the plain names, such as pcre2_match, to
// the library for 8-bit strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSDraw.h"
#include "gui/controls/VSEdit.h"
#include "gui/controls/VSListBox.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gives the smallest per-call average, in microseconds, of all the rounds. Zero repeats would
// divide by zero, and zero rounds would return the starting value of 1e300.
double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
        best = std::min(best, us);
    }
    return best;
}

// Prints kit and plain times with kit divided by plain: 30 us beside 20 us shows 1.50x. Meeting
// the goal is left for the reader to judge.
void Report(const char* what, double kit, double plain, double goal)
{
    std::printf("%-44s %10.1f us  plain %10.1f us  ratio %5.2fx  (goal %.1fx)\n", what, kit, plain, kit / plain, goal);
}

// The parent of the lists: it reflects owner-draw messages to the kit's classes and draws the
// plain list's items as text on the window colour.
class Host : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DRAWITEM) {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // A list made with a bare CreateWindowEx has no permanent CWnd, so it is drawn here,
            // while the kit's own controls go on to CWnd. The signed cast turns the item number
            // -1, sent for an empty list, into a negative value that is not drawn here.
            if (!CWnd::FromHandlePermanent(item->hwndItem) && static_cast<int>(item->itemID) >= 0) {
                // LB_GETTEXT is given no buffer size, so the items must stay shorter than 256
                // characters. The longest here, number 999, has 25.
                char text[256] = {};
                ::SendMessage(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
                FillSolidRectDC(item->hDC, item->rcItem,
                    ::GetSysColor((item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
                RECT r = item->rcItem;
                r.left += 16;
                ::SetBkMode(item->hDC, TRANSPARENT);
                ::DrawText(item->hDC, text, -1, &r, DT_VCENTER | DT_SINGLELINE);
                return TRUE;
            }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// The check list and the combo benchmark each open a frame of this class, one after the other.
// WS_CLIPCHILDREN keeps the frame's own painting out of the controls.
HWND Frame()
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "FieldsBenchFrame";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    ::RegisterClassEx(&wc);
    return ::CreateWindowEx(0, "FieldsBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 460, 460,
        nullptr, nullptr, nullptr, nullptr);
}

void Checks(CImageList& list)
{
    list.Create(13, 13, ILC_COLOR32, 4, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HDC screen = ::GetDC(nullptr);
    // The screen DC supplies the colour format; a new memory DC would give a monochrome bitmap.
    HBITMAP strip = ::CreateCompatibleBitmap(screen, 13 * 4, 13);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, strip);
    // Paints one cell per image, each in its own colour, with red going 0, 40, 80, 120.
    for (int i = 0; i < 4; ++i)
        FillSolidRectDC(dc, RECT {i * 13, 0, (i + 1) * 13, 13}, RGB(40 * i, 120, 200));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    CBitmap bitmap;
    bitmap.Attach(strip);
    list.Add(&bitmap, nullptr);
}

// Returns a new string each time. Callers pass its c_str() within the same statement, so the text
// lives until the list has taken it.
std::string Item(int i) { return "scanned folder number " + std::to_string(i); }

void CheckListBench(int rounds, int repeats, ui::testing::Driver& driver)
{
    HWND frame = Frame();
    Host host;
    host.SubclassWindow(frame);
    const RECT place {20, 20, 420, 420};
    CImageList checks;
    Checks(checks);
    // Builds the timed action for one list window. The handle is captured by value, because the
    // parameter is gone by the time Best runs the returned function.
    auto repaint = [&](HWND list) {
        return [&driver, list] {
            ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            driver.Pump();
        };
    };
    CVSCheckListBox skinned;
    skinned.SetCheckImage(&checks);
    skinned.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, place, &host, 1);
    for (int i = 0; i < 1000; ++i) {
        skinned.AddString(Item(i).c_str());
        // Items 0, 3, 6 and so on are checked, so the painted page mixes both states.
        skinned.SetCheck(i, i % 3 == 0);
    }
    // The plain list is scrolled to the same item, so both paint the page that starts at number
    // 500.
    skinned.SetTopIndex(500);
    driver.Pump();
    const double kit = Best(rounds, repeats, repaint(skinned.m_hWnd));
    skinned.DestroyWindow();

    // Created without a CWnd on purpose of the test in the host, which draws only such lists
    // itself. LBS_HASSTRINGS makes an owner-drawn list keep its texts, which the host then reads
    // with LB_GETTEXT.
    HWND plain = ::CreateWindowEx(0, "ListBox", "",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, place.left,
        place.top, place.right - place.left, place.bottom - place.top, frame, reinterpret_cast<HMENU>(2), nullptr,
        nullptr);
    for (int i = 0; i < 1000; ++i)
        ::SendMessage(plain, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Item(i).c_str()));
    ::SendMessage(plain, LB_SETTOPINDEX, 500, 0);
    driver.Pump();
    const double base = Best(rounds, repeats, repaint(plain));
    ::DestroyWindow(plain);
    // The host lets go of the frame before the window is destroyed and before the host itself
    // leaves the scope.
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    Report("repaint a 1,000-item check list page", kit, base, 1.5);
}

void ComboBench(int rounds, int repeats, ui::testing::Driver& driver)
{
    HWND frame = Frame();
    Host host;
    host.SubclassWindow(frame);
    // For a combo box the height includes the dropped list, so most of these 400 pixels go to the
    // list and not to the closed field.
    const RECT place {20, 20, 220, 420};
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST;
    // Takes the base class by reference, so both combos go through the same steps. It also
    // destroys the combo, which leaves the place free for the next one.
    auto measure = [&](CComboBox& combo) {
        for (int i = 0; i < 1000; ++i)
            combo.AddString(Item(i).c_str());
        combo.SetCurSel(500);
        // The list has to be open during the rounds, as redrawing a hidden window paints nothing.
        combo.ShowDropDown(TRUE);
        driver.Pump();
        COMBOBOXINFO info {};
        // GetComboBoxInfo refuses a structure whose size is not set.
        info.cbSize = sizeof info;
        ::GetComboBoxInfo(combo.m_hWnd, &info);
        // The dropped list is a window of its own. Redrawing it alone keeps the combo's field and
        // arrow out of the time.
        HWND list = info.hwndList;
        const double us = Best(rounds, repeats, [&] {
            ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            driver.Pump();
        });
        combo.ShowDropDown(FALSE);
        combo.DestroyWindow();
        return us;
    };
    CVSComboBox skinned;
    skinned.Create(style, place, &host, 1);
    const double kit = measure(skinned);
    CComboBox plain;
    plain.Create(style, place, &host, 2);
    const double base = measure(plain);
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    Report("repaint an open 1,000-item combo list", kit, base, 1.5);
}

// The alternatives are tried by the number of leading groups, from seven down to one, and then a
// leading colon. In 2001:db8:1::7 the three-group branch takes "2001:db8:1:" and then ":7". Most
// branches also allow a dotted IPv4 tail, and a zone such as %eth0 may follow.
const char* const kIpv6Mask
    = "^\\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]"
      "\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]"
      "{1,4}){1,2})|:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3})|:))|(([0-9A-"
      "Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25["
      "0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,"
      "4}){0,2}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]"
      "{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-"
      "5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}"
      "){0,4}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(:(((:[0-9A-Fa-"
      "f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|["
      "1-9]?\\d)){3}))|:)))(%.+)?\\s*$";

void MaskBench(int rounds)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 100000; ++i) {
        char text[64];
        // Makes 25,000 of each kind: 4 gives 2001:db8:4::1c, 5 gives fe80::5:41%eth0 and 6 gives
        // ::ffff:10.6.0.6. The last kind has "::" twice, as in 2001:db8::7::bad, and so does not
        // match the expression.
        switch (i % 4) {
        case 0:
            std::snprintf(text, sizeof text, "2001:db8:%x::%x", i & 0xFFFF, (i * 7) & 0xFFFF);
            break;
        case 1:
            std::snprintf(text, sizeof text, "fe80::%x:%x%%eth0", i & 0xFFF, (i * 13) & 0xFFFF);
            break;
        case 2:
            std::snprintf(text, sizeof text, "::ffff:10.%d.%d.%d", i % 256, (i / 256) % 256, i % 200);
            break;
        default:
            std::snprintf(text, sizeof text, "2001:db8::%x::bad", i & 0xFFFF);
            break;
        }
        addresses.emplace_back(text);
    }
    CMaskEdit edit;
    edit.SetMask(kIpv6Mask);
    edit.SetAllowEmpty(false);
    int accepted = 0;
    const double kit = Best(rounds, 1, [&] {
        // Reset in each round, so the printed count is that of one pass and not the sum of all
        // rounds.
        accepted = 0;
        for (const std::string& a : addresses)
            accepted += edit.Accepts(a);
    });
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Compiled outside the timed work. The two anchoring options make the match cover the whole
    // address, not a part of it.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kIpv6Mask), PCRE2_ZERO_TERMINATED,
        PCRE2_CASELESS | PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    // Sized for this pattern and used again for every address, so the loop allocates no match
    // data.
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    int direct = 0;
    const double base = Best(rounds, 1, [&] {
        direct = 0;
        // pcre2_match returns a negative number for no match or an error, so the comparison adds 1
        // for a matching address and 0 otherwise.
        for (const std::string& a : addresses)
            direct += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(a.data()), a.size(), 0, 0, match, nullptr) >= 0;
    });
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    Report("CMaskEdit checks of 100,000 addresses", kit, base, 1.2);
    std::printf("  accepted %d of %zu (PCRE2 directly: %d)\n", accepted, addresses.size(), direct);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    ui::testing::Driver driver;
    CheckListBench(rounds, repeats, driver);
    ComboBench(rounds, repeats, driver);
    // Takes no repeats, because one round already checks 100,000 addresses.
    MaskBench(rounds);
    return 0;
}
