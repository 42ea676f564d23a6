// The kit's lists against what they replace, each as the best average of a few rounds, with the
// ratio (goals: header-click sort 2x of std::stable_sort, tree-list page 1.5x of the plain
// owner-drawn list, shell-tree fill 2x of the plain enumeration):
// - a header click that sorts 10,000 rows, beside std::stable_sort of the same texts with the same
//   comparison, and beside the sort that finds both items by their data for every comparison;
// - painting one page of a 100,000-row tree list (host records, connectors, checks) beside the
//   layer's report list of the same rows drawn by a plain owner-draw handler;
// - filling a 10,000-entry folder (files included) into the shell tree beside enumerating it and
//   reading every display name through the shell layer.
//   controls_lists_bench [ROUNDS]
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/controls/VSListCtrl.h"
#include "gui/controls/VSShellTreeCtrl.h"
#include "gui/controls/VSTreeListCtrl.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Runs prepare before the clock starts, so building a list or copying texts is not counted. The
// work runs once per round, and the result is in milliseconds.
double Best(int rounds, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// The plain side is named in the line, since each benchmark compares with something different. The
// ratio is kit over plain, so 4 ms beside 2 ms gives 2.00x.
void Report(const char* what, double kit, const char* other, double plain, double goal)
{
    std::printf("%-34s %10.2f ms  %-22s %10.2f ms  ratio %6.2fx  (goal %.1fx)\n", what, kit, other, plain,
        kit / plain, goal);
}

// Compares byte by byte in lower case. "ABC" and "abc" are equal, and "row" comes before "Rows"
// because it ends first. The casts to unsigned char are needed, as tolower is undefined for other
// negative values than EOF.
int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Draws the text of column 0 only, fetched from the list for each item. The buffer size is
    // passed along, so a longer text is cut and not written past the end.
    if (msg == WM_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        char text[64] = {};
        LVITEM item {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::SendMessage(d->hwndItem, LVM_GETITEMTEXT, d->itemID, reinterpret_cast<LPARAM>(&item));
        RECT r = d->rcItem;
        ::DrawText(d->hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        return TRUE;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

// Answers the tree list's requests for rows with pointers into records. The vector must not grow
// or shrink while such a pointer is in use, because its elements could move.
class Host : public CWnd {
public:
    std::vector<TreeListItem> records;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // wParam is the row number; a row past the end gets 0 in place of a pointer.
        if (message == WM_TL_GETITEM)
            return wParam < records.size() ? reinterpret_cast<LRESULT>(&records[wParam]) : 0;
        if (message == WM_TL_GETTEXTCOLOR)
            return 0;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

HWND Frame(const char* name)
{
    // Every benchmark opens frames of this class, so it is registered once and the flag skips
    // later calls.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "ListsBenchFrame";
        ::RegisterClassEx(&wc);
        registered = true;
    }
    return ::CreateWindowEx(0, "ListsBenchFrame", name, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
        nullptr, nullptr);
}

// The sort as it stood before the table: both items found by their data for every comparison.
int FindingCompare(LPARAM a, LPARAM b, LPARAM self)
{
    // The sort passes the list itself as its third argument. The item data is the original row
    // number plus 1, so it is unique and each search can find only one row.
    auto* list = reinterpret_cast<CListCtrl*>(self);
    LVFINDINFO find {};
    find.flags = LVFI_PARAM;
    find.lParam = a;
    const int ra = list->FindItem(&find);
    find.lParam = b;
    const int rb = list->FindItem(&find);
    return CompareNoCase(std::string(list->GetItemText(ra, 0)), std::string(list->GetItemText(rb, 0)));
}

void SortBench(int rounds, ui::testing::Driver& driver)
{
    constexpr int kRows = 10000;
    HWND frame = Frame("sort");
    // The list control needs a CWnd as its parent, so the bare frame is wrapped in one.
    CWnd host;
    host.SubclassWindow(frame);
    // The fixed seed gives the same texts on each run of a build, so its times can be compared.
    std::mt19937 random(7);
    std::vector<std::string> texts(kRows);
    for (std::string& t : texts) {
        t.resize(12);
        // Each letter is upper or lower case at random, which makes the case folding matter to the
        // order.
        for (char& c : t)
            c = static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
    }
    std::unique_ptr<CVSListCtrl> list;
    // A new list each round, so every timed click sorts ascending from the unsorted rows.
    auto fill = [&] {
        // On the first round there is no list yet. Later the window is destroyed before its object
        // is replaced.
        if (list)
            list->DestroyWindow();
        list = std::make_unique<CVSListCtrl>();
        list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT {0, 0, 600, 400}, &host, 1);
        list->InsertColumn(0, "Name", LVCFMT_LEFT, 200);
        for (int i = 0; i < kRows; ++i) {
            list->InsertItem(i, texts[static_cast<std::size_t>(i)].c_str());
            list->SetItemData(i, static_cast<DWORD_PTR>(i + 1));
        }
        list->EnableSorting(true);
        driver.Pump();
    };
    // Stands for a click on the first column's header, so no mouse input is needed.
    NMHEADER click {};
    click.hdr.code = HDN_ITEMCLICK;
    click.iItem = 0;
    const double kit = Best(rounds, fill, [&] {
        // Set again in each round, because the new list has a new header window.
        click.hdr.hwndFrom = list->SkinHeader().m_hWnd;
        // SendMessage returns only when the message has been handled, so sorting done in the
        // handler is inside the timed interval.
        list->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    });
    // Runs a third of the rounds but at least one, so 3 rounds become 1, because two searches per
    // comparison make this sort costly.
    const double finding = Best(std::max(1, rounds / 3), fill,
        [&] { list->SortItems(&FindingCompare, reinterpret_cast<DWORD_PTR>(list.get())); });
    std::vector<std::string> copy;
    // Each round starts from a new unsorted copy; sorting the sorted result again would time
    // another case.
    const double plain = Best(rounds, [&] { copy = texts; }, [&] {
        std::stable_sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            return CompareNoCase(a, b) < 0;
        });
    });
    Report("header-click sort, 10,000 rows", kit, "std::stable_sort", plain, 2.0);
    Report("  the same, finding items per call", finding, "std::stable_sort", plain, 2.0);
    list->DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
}

void PageBench(int rounds, ui::testing::Driver& driver)
{
    constexpr int kRows = 100000;
    HWND frame = Frame("tree list");
    Host host;
    host.SubclassWindow(frame);
    // Given its full size before the tree exists, so the record addresses stay the same while it
    // paints.
    host.records.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
        TreeListItem& r = host.records[static_cast<std::size_t>(i)];
        // Rows come in tens: row 20 is a group with children, 21 to 28 are plain rows and 29 is
        // the last child. The check value runs through 0, 1 and 2.
        r.group = i % 10 == 0;
        r.expanded = 1;
        r.hasChildren = r.group;
        r.lastChild = i % 10 == 9;
        r.check = static_cast<std::uint16_t>(i % 3);
    }
    CVSTreeListCtrl tree;
    tree.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, RECT {0, 0, 600, 460}, &host, 1);
    // The plain list gets a frame of its own that no CWnd subclasses, so its draw requests reach
    // PlainProc.
    HWND plainFrame = Frame("plain");
    HWND plain = ::CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0,
        600, 460, plainFrame, nullptr, nullptr, nullptr);
    // This wrapper is used only to add the columns and rows. The painting below goes by the window
    // handle.
    CListCtrl* plainList = static_cast<CListCtrl*>(CWnd::FromHandle(plain));
    for (CListCtrl* list : {static_cast<CListCtrl*>(&tree), plainList}) {
        list->InsertColumn(0, "Name", LVCFMT_LEFT, 250);
        list->InsertColumn(1, "State", LVCFMT_LEFT, 150);
        for (int i = 0; i < kRows; ++i)
            list->InsertItem(i, ("row " + std::to_string(i)).c_str());
    }
    driver.Pump();
    auto paint = [&](HWND w) {
        ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    };
    // Nothing needs preparing, so the first function is empty. Twenty repaints are timed together
    // and the division gives the time of one page.
    const double kit = Best(rounds, [] {}, [&] {
        for (int k = 0; k < 20; ++k)
            paint(tree.m_hWnd);
    }) / 20;
    const double layer = Best(rounds, [] {}, [&] {
        for (int k = 0; k < 20; ++k)
            paint(plain);
    }) / 20;
    Report("tree-list page, 100,000 rows", kit, "plain owner-draw list", layer, 1.5);
    tree.DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    ::DestroyWindow(plainFrame);
}

void FillBench(int rounds, ui::testing::Driver& driver)
{
    constexpr int kEntries = 10000;
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lists-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        return;
    const std::string root = tmpl;
    // Makes 1,000 folders and 9,000 files of one byte each.
    for (int i = 0; i < kEntries; ++i) {
        if (i % 10 == 0)
            fs::create_directory(root + "/folder" + std::to_string(i));
        else
            std::ofstream(root + "/file" + std::to_string(i) + ".txt") << "x";
    }
    HWND frame = Frame("shell");
    CWnd host;
    host.SubclassWindow(frame);
    auto tree = std::make_unique<CVSShellTreeCtrl>();
    const double kit = Best(rounds,
        [&] {
            // The first round finds an object with no window. From then on the old window is
            // destroyed before a new tree takes its place.
            if (tree->m_hWnd)
                tree->DestroyWindow();
            tree = std::make_unique<CVSShellTreeCtrl>();
            tree->Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, RECT {0, 0, 600, 460}, &host, 1);
            // Files have to be switched on before SetRoot, which is the timed call that fills the
            // tree.
            tree->SetIncludeFiles(true);
        },
        [&] { tree->SetRoot(ILCreateFromPath(root.c_str())); });
    std::size_t seen = 0;
    const double plain = Best(rounds, [] {}, [&] {
        IShellFolder* desktop = nullptr;
        SHGetDesktopFolder(&desktop);
        PIDLIST_ABSOLUTE idl = ILCreateFromPath(root.c_str());
        IShellFolder* folder = nullptr;
        desktop->BindToObject(idl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder));
        IEnumIDList* e = nullptr;
        // Asks for folders, files and hidden entries, so the enumeration covers both kinds made
        // above.
        folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &e);
        PITEMID_CHILD child = nullptr;
        ULONG got = 0;
        seen = 0;
        // Fetches one entry per call and stops at the first result other than S_OK, which is how
        // the end is reported.
        while (e->Next(1, &child, &got) == S_OK && got == 1) {
            STRRET name;
            if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_NORMAL, &name)))
                seen += StrRetToString(&name, child).size() > 0;
            // The enumerator hands each item over to the caller, so it is freed here even when its
            // name could not be read.
            ILFree(child);
        }
        e->Release();
        folder->Release();
        ILFree(idl);
        desktop->Release();
    });
    Report("shell-tree fill, 10,000 entries", kit, "shell enumeration", plain, 2.0);
    // The entry count is from the last round alone, as seen is set to 0 at the start of each.
    std::printf("  (%zu entries enumerated, %u items in the tree)\n", seen, tree->GetCount());
    tree->DestroyWindow();
    host.UnsubclassWindow();
    ::DestroyWindow(frame);
    driver.Pump();
    std::error_code ec;
    // The temporary folder goes after the tree that shows it. With the error code a failed removal
    // does not throw.
    fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv)
{
    // There is one argument here: zero, negative or non-numeric input becomes 1, so each benchmark
    // runs at least one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    ui::testing::Driver driver;
    SortBench(rounds, driver);
    PageBench(rounds, driver);
    FillBench(rounds, driver);
    return 0;
}
