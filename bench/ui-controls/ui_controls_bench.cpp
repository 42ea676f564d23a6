// A report-mode list view of 100 000 rows by 4 columns: inserting, sorting by a callback,
// painting a page and scrolling, each beside the raw work (a vector filled with the same
// strings, std::sort with the same comparator, the same DrawText calls); and painting a
// page of an owner-data view of 1 000 and of 1 000 000 items, whose cost should not differ;
// a tree of 10 000 nodes inserted, expanded, walked and painted beside the same work on a
// vector and the same DrawText calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
// 7919 shares no factor with this count, so row * 7919 % kRows visits each number below it once,
// in scattered order. The largest product, 99999 * 7919 = 791892081, still fits in an int.
constexpr int kRows = 100'000;
constexpr int kColumns = 4;
constexpr int kWidth = 640, kHeight = 480;

// Runs the work once. It serves the steps that change their own input, such as inserting, sorting
// and expanding, where a second run would measure something else.
double Seconds(const std::function<void()>& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median seconds per call over five rounds of `n` calls.
double Median(int n, const std::function<void()>& f)
{
    // The work runs 5 * n times in all, so Median(20, ...) makes 100 calls. Lambdas passed here
    // must therefore reset their own counters and cope with state left by the call before.
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r)
        rounds.push_back(Seconds([&] {
            for (int i = 0; i < n; ++i)
                f();
        }) / n);
    std::sort(rounds.begin(), rounds.end());
    return rounds[2];
}

// Row 1 reads "row 7919 col 0" in its first column and row 13 reads "row 2947 col 0". The number
// equals the sort key given to the same row in main.
std::string Cell(int row, int column)
{
    return "row " + std::to_string(row * 7919 % kRows) + " col " + std::to_string(column);
}

// Compares instead of subtracting, because the difference of two LPARAM values may not fit in the
// int result. Both the list view and the vector sort call it, so they pay for the same comparison.
int CompareParams(LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }

// Parent of the views. An owner-data view holds no text and asks its parent for each cell by
// LVN_GETDISPINFO, so the cost of this formatting is part of the owner-data paint times.
LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message is tested first because lParam points to an NMHDR only for WM_NOTIFY.
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFO) {
        auto* di = reinterpret_cast<NMLVDISPINFO*>(lParam);
        // The text goes straight into the buffer that came with the request. snprintf cuts it to
        // cchTextMax, terminator included.
        std::snprintf(di->item.pszText, static_cast<std::size_t>(di->item.cchTextMax), "row %d col %d", di->item.iItem,
            di->item.iSubItem);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// An off-screen 32-bit surface that all paint timings draw to. It owns both handles, so it is
// passed by reference: a copy would delete them a second time.
struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    Canvas() { SelectObject(dc, bitmap); }
    ~Canvas()
    {
        // The DC is deleted before the bitmap that is still selected into it.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// Creates a report view that fills the host, with the given style bits added. The caller destroys
// it.
HWND MakeView(HWND host, DWORD style)
{
    HWND lv = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, kWidth, kHeight,
        host, nullptr, nullptr, nullptr);
    // The raw DrawText loops select this same stock font, which keeps the two sides comparable.
    SendMessage(lv, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    for (int c = 0; c < kColumns; ++c) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>("Column");
        // 640 / 4 gives 160 pixels a column, so the columns fill the width exactly. The raw paint
        // derives its cells from the same two constants.
        col.cx = kWidth / kColumns;
        SendMessage(lv, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    return lv;
}

// 100 folders of 99 items each: inserted, all expanded, every row walked, a page painted.
void Tree(HWND host, Canvas& canvas)
{
    // 100 * (1 + 99) makes 10000 nodes.
    constexpr int kFolders = 100, kItems = 99;
    HWND tree
        = CreateWindowEx(0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0,
            0, kWidth, kHeight, host, nullptr, nullptr, nullptr);
    SendMessage(tree, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // Built before any timing, so making the strings counts for neither side. Index 0 of each
    // group is the folder: group 2 starts with "folder 2000", followed by "item 2001".
    std::vector<std::string> names;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i <= kItems; ++i)
            names.push_back((i == 0 ? "folder " : "item ") + std::to_string(f * 1000 + i));
    std::vector<HTREEITEM> folders;
    const double insert = Seconds([&] {
        // Steps through the names in the order they were built, a folder and then its 99 items.
        // The vector fill below does the same, so both hold the same rows.
        std::size_t n = 0;
        for (int f = 0; f < kFolders; ++f) {
            TVINSERTSTRUCT tvi;
            tvi.hParent = TVI_ROOT;
            tvi.hInsertAfter = TVI_LAST;
            tvi.item.mask = TVIF_TEXT | TVIF_PARAM;
            tvi.item.pszText = const_cast<char*>(names[n++].c_str());
            HTREEITEM folder
                = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi)));
            folders.push_back(folder);
            // The same struct is reused for the items: only the parent and the text change, and
            // TVI_LAST keeps them in order.
            tvi.hParent = folder;
            for (int i = 0; i < kItems; ++i) {
                tvi.item.pszText = const_cast<char*>(names[n++].c_str());
                SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi));
            }
        }
    });
    // The parent is an index into the same vector, or -1 for a folder. An index stays valid when
    // the vector grows, where a pointer would not.
    struct Node {
        std::string text;
        int parent;
        bool expanded;
    };
    std::vector<Node> raw;
    const double rawInsert = Seconds([&] {
        std::size_t n = 0;
        for (int f = 0; f < kFolders; ++f) {
            // Taken before the push, so it is the index the folder is about to get: 0, 100, 200
            // and so on.
            const int folder = static_cast<int>(raw.size());
            raw.push_back(Node {names[n++], -1, false});
            for (int i = 0; i < kItems; ++i)
                raw.push_back(Node {names[n++], folder, false});
        }
    });
    std::printf("tree of %d nodes: insert %.1f ms, vector %.2f ms (%.1fx)\n", static_cast<int>(names.size()),
        insert * 1e3, rawInsert * 1e3, insert / rawInsert);
    // Run once, as the folders are already open afterwards. The walk and the paints below rely on
    // them being open.
    const double expand = Seconds([&] {
        for (HTREEITEM f : folders)
            SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(f));
    });
    int rows = 0;
    const double walk = Median(5, [&] {
        rows = 0;
        // The returned handle is passed back as the item to continue from, and 0 ends the walk.
        // Each step is a message of its own, which is the cost being compared with the vector.
        for (auto h = SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0); h;
             h = SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, h))
            ++rows;
    });
    int rawRows = 0;
    const double rawWalk = Median(5, [&] {
        rawRows = 0;
        for (Node& n : raw) {
            // A folder stands before its items in the vector, so its flag is set by the time they
            // look it up, even on the first pass.
            n.expanded = true;
            rawRows += n.parent < 0 || raw[static_cast<std::size_t>(n.parent)].expanded;
        }
    });
    std::printf("expand %d folders %.1f ms; walk %d rows %.2f ms, vector walk of %d %.3f ms\n", kFolders, expand * 1e3,
        rows, walk * 1e3, rawRows, rawWalk * 1e3);
    const double paint
        = Median(20, [&] { SendMessage(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT); });
    // Counts the rows that fit in full. The loop below runs to r <= page to add the one cut off at
    // the bottom: with 16-pixel rows, 480 / 16 gives 30 and 31 are drawn.
    const int page = static_cast<int>(SendMessage(tree, TVM_GETVISIBLECOUNT, 0, 0));
    const int height = static_cast<int>(SendMessage(tree, TVM_GETITEMHEIGHT, 0, 0));
    const double rawPaint = Median(20, [&] {
        RECT all {0, 0, kWidth, kHeight};
        FillRect(canvas.dc, &all, GetSysColorBrush(COLOR_WINDOW));
        SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(canvas.dc, TRANSPARENT);
        for (int r = 0; r <= page; ++r) {
            // With all folders open, row r of the tree is element r of the vector, so both sides
            // draw the same text.
            const Node& n = raw[static_cast<std::size_t>(r)];
            // Left edge of the text, further right for an item than for a folder.
            const int x = n.parent < 0 ? 40 : 59;
            RECT cell {x, r * height, kWidth, (r + 1) * height};
            DrawText(canvas.dc, n.text.c_str(), static_cast<int>(n.text.size()), &cell,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
        }
    });
    std::printf("tree paint a page (%d rows): tree %.2f ms, the same DrawText calls %.2f ms (%.2fx)\n", page + 1,
        paint * 1e3, rawPaint * 1e3, paint / rawPaint);
    // The scroll position carries over from call to call, so successive paints move down the tree.
    const double scroll = Median(20, [&] {
        SendMessage(tree, WM_VSCROLL, SB_PAGEDOWN, 0);
        SendMessage(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
    });
    std::printf("tree scroll a page and paint: %.2f ms\n", scroll * 1e3);
    DestroyWindow(tree);
}

}  // namespace

int main()
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    WNDCLASSEX wc;
    // The views send their notifications to their parent, so the host needs this procedure for the
    // owner-data part.
    wc.lpfnWndProc = &HostProc;
    wc.lpszClassName = "BenchHost";
    RegisterClassEx(&wc);
    HWND host = CreateWindowEx(
        0, "BenchHost", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    HWND lv = MakeView(host, 0);

    // Prepared outside the timings; the list view and the vector are both filled from these
    // strings.
    std::vector<std::vector<std::string>> texts(kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            texts[static_cast<std::size_t>(r)].push_back(Cell(r, c));

    const double insert = Seconds([&] {
        for (int r = 0; r < kRows; ++r) {
            LVITEM item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = r;
            item.pszText = const_cast<char*>(texts[static_cast<std::size_t>(r)][0].c_str());
            // The sort key, equal to the number in the row's text. Keys are distinct, so the
            // sorted order has no ties.
            item.lParam = r * 7919 % kRows;
            SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            for (int c = 1; c < kColumns; ++c) {
                // Inserting sets column 0 alone; the other three each take a message, with the row
                // in wParam and the column in the item.
                item.iSubItem = c;
                item.pszText
                    = const_cast<char*>(texts[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].c_str());
                SendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
            }
        }
    });
    struct Row {
        std::vector<std::string> texts;
        LPARAM param;
    };
    std::vector<Row> raw;
    const double rawInsert = Seconds([&] {
        // Asks for no room ahead, so the vector's own regrowth stays in the measured time.
        raw.reserve(0);
        for (int r = 0; r < kRows; ++r)
            raw.push_back(Row {texts[static_cast<std::size_t>(r)], r * 7919 % kRows});
    });
    std::printf("insert %d rows x %d columns: list view %.1f ms, vector %.1f ms (%.2fx)\n", kRows, kColumns,
        insert * 1e3, rawInsert * 1e3, insert / rawInsert);

    // Timed once, because a second sort would start from sorted rows. The callback receives the
    // two items' lParam values.
    const double sort = Seconds([&] { SendMessage(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareParams)); });
    // The three-way result becomes "less than" through the < 0 test. After both sorts row r has
    // key r on either side, which lets the raw paint below draw the same page as the view.
    const double rawSort = Seconds([&] {
        std::stable_sort(
            raw.begin(), raw.end(), [](const Row& a, const Row& b) { return CompareParams(a.param, b.param, 0) < 0; });
    });
    std::printf("sort by callback: list view %.1f ms, std::stable_sort %.1f ms (%.2fx)\n", sort * 1e3, rawSort * 1e3,
        sort / rawSort);

    Canvas canvas;
    const double paint
        = Median(20, [&] { SendMessage(lv, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT); });
    const int page = static_cast<int>(SendMessage(lv, LVM_GETCOUNTPERPAGE, 0, 0));
    RECT first;
    // LVM_GETITEMRECT reads the wanted part from the left field before it overwrites the
    // rectangle, so this has to be set first.
    first.left = LVIR_BOUNDS;
    SendMessage(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    const int rowHeight = first.bottom - first.top;
    const double rawPaint = Median(20, [&] {
        RECT all {0, 0, kWidth, kHeight};
        FillRect(canvas.dc, &all, GetSysColorBrush(COLOR_WINDOW));
        SelectObject(canvas.dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(canvas.dc, TRANSPARENT);
        for (int r = 0; r <= page; ++r)
            for (int c = 0; c < kColumns; ++c) {
                // Starts at the first item's top, as measured from the view, and leaves 2 pixels
                // at each side: column 1 spans 162 to 318.
                RECT cell {c * kWidth / kColumns + 2, first.top + r * rowHeight, (c + 1) * kWidth / kColumns - 2,
                    first.top + (r + 1) * rowHeight};
                const std::string& s = raw[static_cast<std::size_t>(r)].texts[static_cast<std::size_t>(c)];
                DrawText(canvas.dc, s.c_str(), static_cast<int>(s.size()), &cell,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
            }
    });
    std::printf("paint a page (%d rows): list view %.2f ms, the same DrawText calls %.2f ms (%.2fx)\n", page + 1,
        paint * 1e3, rawPaint * 1e3, paint / rawPaint);

    int at = 0;
    const double scroll = Median(20, [&] {
        // Kept outside the lambda so that each call goes one page further, wrapping at the row
        // count. The view scrolls only as far as needed, so the first call moves one row and later
        // ones a full page.
        at = (at + page) % kRows;
        SendMessage(lv, LVM_ENSUREVISIBLE, static_cast<WPARAM>(at), FALSE);
        SendMessage(lv, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
    });
    std::printf("scroll a page and paint: %.2f ms\n", scroll * 1e3);
    DestroyWindow(lv);

    // Each count gets its own view, destroyed before the next one is made.
    for (int count : {1'000, 1'000'000}) {
        HWND od = MakeView(host, LVS_OWNERDATA);
        // The view is told just the number of items; their text comes from HostProc while
        // painting.
        SendMessage(od, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
        const double odPaint
            = Median(20, [&] { SendMessage(od, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT); });
        // Has to stand between the two timings: the first paints from item 0, the second with the
        // last item, count - 1, in view.
        SendMessage(od, LVM_ENSUREVISIBLE, static_cast<WPARAM>(count - 1), FALSE);
        const double odEnd
            = Median(20, [&] { SendMessage(od, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT); });
        std::printf("owner data, %d items: paint the first page %.2f ms, the last page %.2f ms\n", count, odPaint * 1e3,
            odEnd * 1e3);
        DestroyWindow(od);
    }
    // Needs the host window and the canvas, so it runs before the host is destroyed.
    Tree(host, canvas);
    DestroyWindow(host);
    return 0;
}
