// The shell folder tree over a temporary folder tree and a mount table of the test's own: lazy
// filling under one placeholder, which folders get an expand button, the order, the extension
// mask, hidden network drives, SelectPath, re-expansion after a folder went, links, names that
// are not UTF-8, the icon cache and the parent's notifications.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/controls/VSShellTreeCtrl.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"

namespace {

namespace fs = std::filesystem;
using namespace kittest;

class Host : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VS_ISSKINNED) {
            messages.push_back(message);
            return 1;
        }
        if (message == WM_VS_CONTROLNOTIFY) {
            messages.push_back(message);
            EXPECT_EQ(wParam, 4u);
            EXPECT_EQ(lParam, 1);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ShellTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/shelltree-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char* d : {"empty", "full/inner", "Beta", "alpha", "gamma/deep/er/est", "usb", "net", "gone/x"})
            fs::create_directories(root + "/" + d);
        fs::create_directories(root + "/bad\xff\xfe");
        for (const char* f : {"setup.EXE", "a.exe", "tool", "notes", "b.txt", "full/inner.txt"})
            std::ofstream(root + "/" + f) << "x";
        ::chmod((root + "/tool").c_str(), 0755);
        fs::create_directory_symlink(root + "/full", root + "/link");
        const std::string info = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "36 20 8:17 / "
            + root + "/usb rw - vfat /dev/sdb1 rw\n"
                     "37 20 0:50 / "
            + root + "/net rw - nfs server:/export rw\n";
        Platform::Shell::SetMountSource([info] {
            return Platform::Devices::ParseMountInfo(info, [](unsigned major, unsigned minor, const std::string&) {
                Platform::Devices::BlockDeviceInfo d;
                d.isBlockDevice = major != 0;
                d.removable = minor == 17;
                return d;
            });
        });
        frame = Frame(50, 50, 400, 500);
        host.SubclassWindow(frame);
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
            RECT {0, 0, 380, 480}, &host, 4));
    }
    void TearDown() override
    {
        tree.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
        Platform::Shell::SetMountSource(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void RootAtFolder()
    {
        ASSERT_EQ(tree.SetRoot(ILCreateFromPath(root.c_str())), S_OK);
    }
    std::vector<std::string> Texts(HTREEITEM parent)
    {
        std::vector<std::string> out;
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            out.emplace_back(tree.GetItemText(c));
        return out;
    }
    HTREEITEM Child(HTREEITEM parent, const std::string& text)
    {
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            if (std::string(tree.GetItemText(c)) == text)
                return c;
        return nullptr;
    }
    // The one child is the placeholder: the item shows an expand button it has not filled.
    bool HasPlaceholderOnly(HTREEITEM item)
    {
        HTREEITEM c = tree.GetChildItem(item);
        return c && tree.IsPlaceholder(c) && !tree.GetNextSiblingItem(c);
    }
    HTREEITEM Drive(const std::string& point)
    {
        for (HTREEITEM c = tree.GetChildItem(tree.RootItem()); c; c = tree.GetNextSiblingItem(c)) {
            std::string path;
            if (tree.ItemIdList(c) && SHGetPathFromIDList(tree.ItemIdList(c), &path) && path == point)
                return c;
        }
        return nullptr;
    }

    ui::testing::Driver driver;
    std::string root;
    HWND frame = nullptr;
    Host host;
    CVSShellTreeCtrl tree;
};

TEST_F(ShellTreeTest, FoldersFillLazilyInOrderAndOnlyNonEmptyOnesShowAButton)
{
    RootAtFolder();
    HTREEITEM top = tree.RootItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::string(tree.GetItemText(top)), root);
    // Folders only, ascending without regard to case; the link is a file and not listed.
    const std::vector<std::string> expected {"alpha", "bad\xEF\xBF\xBD\xEF\xBF\xBD", "Beta", "empty", "full", "gamma",
        "gone", "net", "usb"};
    EXPECT_EQ(Texts(top), expected);
    EXPECT_EQ(tree.GetChildItem(Child(top, "empty")), nullptr) << "an empty folder has no expand button";
    EXPECT_TRUE(HasPlaceholderOnly(Child(top, "full")));
    EXPECT_NE(Child(top, "bad\xEF\xBF\xBD\xEF\xBF\xBD"), nullptr) << "any name bytes show";
    // Filling on expansion replaces the placeholder.
    HTREEITEM full = Child(top, "full");
    tree.Expand(full, TVE_EXPAND);
    EXPECT_EQ(Texts(full), (std::vector<std::string> {"inner"}));
    // Each location and index is extracted once.
    EXPECT_LE(tree.ExtractedIcons(), 2);
}

TEST_F(ShellTreeTest, FilesComeAfterFoldersAndTheMaskPicksThem)
{
    struct {
        const char* mask;
        std::vector<std::string> files;
    } cases[] = {
        {"", {"a.exe", "b.txt", "link", "notes", "setup.EXE", "tool"}},
        // Linux programs carry no extension: ".exe;" also takes an executable file without one.
        {".exe;", {"a.exe", "tool"}},
        {".txt;.EXE;", {"b.txt", "setup.EXE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        tree.SetIncludeFiles(true);
        tree.SetMask(c.mask);
        RootAtFolder();
        std::vector<std::string> texts = Texts(tree.RootItem());
        ASSERT_GE(texts.size(), 9u);
        EXPECT_EQ(texts[0], "alpha") << "folders first";
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 9, texts.end()), c.files);
    }
    // A link is listed and never entered.
    HTREEITEM link = Child(tree.RootItem(), "link");
    ASSERT_EQ(link, nullptr) << "the last mask leaves the link out";
    tree.SetMask("");
    RootAtFolder();
    link = Child(tree.RootItem(), "link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(tree.GetChildItem(link), nullptr);
    tree.Expand(link, TVE_EXPAND);
    EXPECT_EQ(tree.GetChildItem(link), nullptr);
}

TEST_F(ShellTreeTest, TheComputerShowsItsDrivesAndOptionBitZeroHidesNetworkDrives)
{
    struct {
        DWORD options;
        bool network;
    } cases[] = {{0, true}, {CVSShellTreeCtrl::kHideNetworkDrives, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        tree.SetOptions(c.options);
        ASSERT_EQ(tree.SetRootCsidl(CSIDL_DRIVES), S_OK);
        ASSERT_NE(Drive("/"), nullptr);
        EXPECT_EQ(Drive(root + "/net") != nullptr, c.network);
        // The removable drive is never probed: it shows a button though it is empty.
        HTREEITEM usb = Drive(root + "/usb");
        ASSERT_NE(usb, nullptr);
        EXPECT_TRUE(HasPlaceholderOnly(usb));
        tree.Expand(usb, TVE_EXPAND);
        EXPECT_EQ(tree.GetChildItem(usb), nullptr) << "filled: nothing there";
    }
}

TEST_F(ShellTreeTest, SelectPathExpandsDownToTheDeepestFolderAndScrollsItToTheTop)
{
    tree.SelectPath(root + "/gamma/deep/er/est/missing");
    HTREEITEM fs = Drive("/");
    ASSERT_NE(fs, nullptr);
    HTREEITEM at = fs;
    std::string walked;
    for (const std::string& part : {std::string(root.substr(1)), std::string("gamma"), std::string("deep"),
             std::string("er"), std::string("est")}) {
        // The temporary folder's own path has several parts.
        for (const auto& piece : fs::path(part)) {
            at = Child(at, piece.string());
            ASSERT_NE(at, nullptr) << piece;
            // Every folder on the way is open; the deepest has nothing to open.
            EXPECT_EQ((tree.GetItemState(at, TVIS_EXPANDED) & TVIS_EXPANDED) != 0, piece != "est") << piece;
        }
    }
    EXPECT_EQ(tree.GetFirstVisibleItem(), at) << "the deepest existing folder is at the top";
    EXPECT_EQ(tree.GetSelectedItem(), nullptr) << "SelectPath selects nothing";
}

TEST_F(ShellTreeTest, ReexpandingDropsAFolderDeletedOnDiskAndAddsANewOne)
{
    RootAtFolder();
    HTREEITEM top = tree.RootItem();
    tree.Select(top, TVGN_CARET);
    tree.SetFocus();
    ASSERT_NE(Child(top, "gone"), nullptr);
    fs::remove_all(root + "/gone");
    fs::create_directories(root + "/fresh");
    driver.Key(VK_LEFT);  // collapse, then expand again as the user does
    driver.Key(VK_RIGHT);
    driver.Pump();
    EXPECT_EQ(Child(top, "gone"), nullptr);
    EXPECT_NE(Child(top, "fresh"), nullptr);
    EXPECT_NE(Child(top, "alpha"), nullptr);
    EXPECT_EQ(Texts(top).size(), 9u) << "nothing doubled";
}

TEST_F(ShellTreeTest, SelectionChangesAndClicksTellTheParent)
{
    RootAtFolder();
    host.messages.clear();
    // The root has not been opened: selecting its child opens it, and that refill keeps the
    // child being selected.
    HTREEITEM alpha = Child(tree.RootItem(), "alpha");
    ASSERT_NE(alpha, nullptr);
    tree.Select(alpha, TVGN_CARET);
    driver.Pump();
    EXPECT_EQ(host.messages, (std::vector<UINT> {WM_VS_ISSKINNED, WM_VS_CONTROLNOTIFY}));
    PCIDLIST_ABSOLUTE picked = tree.GetSelectedIdentifier();
    std::string path;
    ASSERT_TRUE(SHGetPathFromIDList(picked, &path));
    EXPECT_EQ(path, root + "/alpha");
    EXPECT_EQ(tree.GetSelectedItem(), alpha);
    ASSERT_NE(tree.GetSelection(), nullptr);
    EXPECT_TRUE(ILIsEqual(tree.GetSelection(), picked));
    EXPECT_NE(tree.GetSelection(), picked) << "the stored selection is the tree's own copy";
}

}  // namespace
