// Three figures, each the best average of a few rounds, over a threat list of 100,000 rows drawn
// from the sample skin:
// - one page painted (invalidate and update) beside the layer's raw calls for the same rows: per
//   row three DrawText calls and one 16 x 16 BitBlt into a memory DC, then one BitBlt of the
//   list's client area (goal: at most 1.5x);
// - the list scrolled by a page (down, then up again) beside the same raw calls (goal: 1.5x);
// - SetSelectedAction with every row selected beside a loop that sets the same actions on the
//   cache (goal: at most 2x).
//   gui_threats_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "gui/controls/ControlSkinning.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KorvelAV::Gui;

constexpr int kRows = 100000;

double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

std::shared_ptr<CThreatsCache> Fill()
{
    auto cache = std::make_shared<CThreatsCache>(17, true);
    for (std::int64_t id = 1; id <= kRows; ++id) {
        auto entry = std::make_shared<RThreatEntry>();
        entry->threat.id = id;
        entry->threat.name = "Trojan.Generic." + std::to_string(id);
        entry->threat.path
            = "/home/user/Downloads/folder" + std::to_string(id % 97) + "/object" + std::to_string(id) + ".exe";
        entry->threat.actionMask = static_cast<std::int32_t>(id % 8);
        entry->iconKind = id % 3 == 0 ? 1 : 5;
        entry->chosenAction = FirstAllowedAction(entry->threat.actionMask);
        cache->items.emplace_hint(cache->items.end(), id, std::move(entry));
        cache->order.push_back(id);
    }
    return cache;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;

    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    WNDCLASSEX wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "ThreatsBenchFrame";
    ::RegisterClassEx(&wc);
    HWND frame = ::CreateWindowEx(0, "ThreatsBenchFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, 620, 520,
        nullptr, nullptr, nullptr, nullptr);
    CWnd host;
    host.SubclassWindow(frame);
    CThreatsListCtrl list;
    if (!list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
            RECT {10, 10, 610, 510}, &host, 1644)) {
        std::printf("the list could not be created\n");
        return 1;
    }
    CImageList rows;
    rows.Create(1, 26, ILC_COLORDDB | ILC_MASK, 3, 0);
    CBitmap strip;
    strip.LoadBitmap(1763);
    rows.Add(&strip, RGB(255, 0, 255));
    list.SetImageList(&rows, LVSIL_SMALL);
    list.Init();
    const int widths[] = {138, 57, 190, 110};
    for (int c = 0; c < 4; ++c)
        list.InsertColumn(c, "column", LVCFMT_LEFT, widths[c]);
    const auto cache = Fill();
    list.SetCollection(cache, true);
    list.UpdateWindow();

    RECT client;
    list.GetClientRect(&client);
    const int page = list.GetCountPerPage();
    HDC window = ::GetDC(list.m_hWnd);
    HDC mem = ::CreateCompatibleDC(window);
    HBITMAP canvas = ::CreateCompatibleBitmap(window, client.right, client.bottom);
    HGDIOBJ oldCanvas = ::SelectObject(mem, canvas);
    HDC iconDc = ::CreateCompatibleDC(window);
    CBitmap icon;
    icon.LoadBitmap(1789);
    HGDIOBJ oldIcon = ::SelectObject(iconDc, icon.GetSafeHandle());
    const std::string action = ThreatsSkinString(140);
    auto raw = [&](int first) {
        for (int n = first; n < first + page && n < kRows; ++n) {
            const auto entry = cache->GetAt(n);
            const int top = (n - first) * 26 + 24;
            RECT name {8, top, 138, top + 26}, path {203, top, 385, top + 26}, act {393, top, 495, top + 26};
            ::DrawText(
                mem, entry->threat.name.c_str(), -1, &name, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            ::DrawText(mem, entry->threat.path.c_str(), -1, &path,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
            ::DrawText(mem, action.c_str(), -1, &act, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            ::BitBlt(mem, 149, top + 5, 16, 16, iconDc, 0, 0, SRCCOPY);
        }
        ::BitBlt(window, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    };

    const double paint = Best(rounds, repeats, [&] {
        list.Invalidate(FALSE);
        list.UpdateWindow();
    });
    const double rawPaint = Best(rounds, repeats, [&] { raw(0); });
    std::printf(
        "paint a page of %d rows of a %d-row list: %.1f us; raw DrawText and BitBlt for the same rows: %.1f us; "
        "ratio %.2f (goal <= 1.5)\n",
        page, kRows, paint, rawPaint, paint / rawPaint);

    bool down = true;
    const double scroll = Best(rounds, repeats, [&] {
        list.SendMessage(WM_VSCROLL, down ? SB_PAGEDOWN : SB_PAGEUP, 0);
        list.UpdateWindow();
        down = !down;
    });
    const double rawScroll = Best(rounds, repeats, [&] {
        raw(down ? page : 0);
        down = !down;
    });
    std::printf("scroll the list by a page: %.1f us; raw calls for the page: %.1f us; ratio %.2f (goal <= 1.5)\n",
        scroll, rawScroll, scroll / rawScroll);

    list.SelectAll();
    int flip = 0;
    const double set = Best(rounds, std::max(1, repeats / 10), [&] { list.SetSelectedAction(++flip % 2 ? 4 : 2); });
    const double loop = Best(rounds, std::max(1, repeats / 10), [&] {
        const std::int32_t chosen = ++flip % 2 ? 4 : 2;
        for (int n = 0; n < cache->GetCount(); ++n)
            if (const auto entry = cache->GetAt(n))
                entry->chosenAction = chosen & entry->threat.actionMask;
    });
    std::printf(
        "SetSelectedAction on %u selected rows: %.0f us; a loop over the cache: %.0f us; ratio %.2f (goal <= 2)\n",
        list.GetSelectedCount(), set, loop, set / loop);

    ::SelectObject(iconDc, oldIcon);
    ::DeleteDC(iconDc);
    ::SelectObject(mem, oldCanvas);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(list.m_hWnd, window);
    list.DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    return 0;
}
