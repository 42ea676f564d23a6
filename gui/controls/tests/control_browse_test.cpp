// The folder browse dialog over the sample skin's template 3542, a temporary folder tree and a
// mount table of the test's own: when OK may be pressed, the initial selection, Enter while OK
// is off, the close button and Cancel, VSBrowseForFolder's answer, and the dialog's picture
// with an expanded tree against a committed reference (KORVELAV_UPDATE_REFERENCE=1 writes it).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/AVVSBrowseDialog.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

// The skin scheme's loader and the kit's registration (their headers bring COM basics of their
// own, which the shell layer's would clash with).
HRESULT LoadSkin(const char* path);
HRESULT UnloadSkin();
void RegisterControlKit();

namespace {

namespace fs = std::filesystem;
using namespace kittest;

// Runs the steps one posted message at a time inside the dialog's modal loop.
class Script : public CWnd {
public:
    // A test assigns the steps and then calls Start. They may capture the test's locals by
    // reference, since they run inside the modal call while those locals exist.
    std::vector<std::function<void()>> steps;
    // Index of the step to run next. Whoever assigns a second list must set it back to 0.
    std::size_t next = 0;
    // The message waits in the queue until a loop takes it, so Start comes just before the modal
    // call that would otherwise block the test.
    void Start() { ::PostMessage(m_hWnd, WM_APP + 5, 0, 0); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 5) {
            // The index moves on before the step runs, so a step that pumps messages itself cannot
            // start itself again.
            if (next < steps.size())
                steps[next++]();
            // The next message is posted after the step, behind what the step queued, so the
            // dialog handles those effects before the following step looks at them.
            if (next < steps.size())
                ::PostMessage(m_hWnd, WM_APP + 5, 0, 0);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Gives each test its own folder tree, a mount table with one drive, the loaded sample skin and a
// frame window that receives the script's messages. The dialogs read the skin and the mounts from
// shared state, so SetUp prepares both before a test creates one.
class BrowseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a literal.
        char tmpl[] = "/tmp/browse-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char* d : {"alpha/one", "beta", "gamma"})
            fs::create_directories(root + "/" + d);
        std::ofstream(root + "/alpha/report.txt") << "x";
        // One mountinfo line: mount 20, device 8:1, mounted at "/" as ext4. The computer therefore
        // shows one drive whatever the machine has mounted.
        const std::string info = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        // The text is captured by copy because the source is called after SetUp has returned. The
        // inner callback answers with empty device data, so no real disk is queried.
        Platform::Shell::SetMountSource([info] {
            return Platform::Devices::ParseMountInfo(
                info, [](unsigned, unsigned, const std::string&) { return Platform::Devices::BlockDeviceInfo {}; });
        });
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        frame = Frame(0, 0, 50, 50);
        script.SubclassWindow(frame);
    }
    void TearDown() override
    {
        // The script lets go of the window before it is destroyed, and the queue is drained before
        // the skin and the mount table go.
        script.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
        UnloadSkin();
        Platform::Shell::SetMountSource(nullptr);
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The caller owns the list and releases it with ILFree.
    PIDLIST_ABSOLUTE Idl(const std::string& path) { return ILCreateFromPath(path.c_str()); }
    // Looks one level down for an exact text and gives nullptr when no child has it. A nested
    // folder is expanded by the test before its children are searched.
    HTREEITEM Child(CVSShellTreeCtrl* tree, HTREEITEM parent, const std::string& text)
    {
        for (HTREEITEM c = tree->GetChildItem(parent); c; c = tree->GetNextSiblingItem(c))
            if (std::string(tree->GetItemText(c)) == text)
                return c;
        return nullptr;
    }
    std::string Field(CAVVSBrowseDialog& dialog)
    {
        CString text;
        dialog.PathField()->GetWindowText(text);
        return std::string(text);
    }
    // Pumps after selecting, so the path field and the OK button are up to date when the test
    // reads them.
    void Pick(CAVVSBrowseDialog& dialog, HTREEITEM item)
    {
        dialog.Tree()->Select(item, TVGN_CARET);
        driver.Pump();
    }

    ui::testing::Driver driver;
    std::string root;
    HWND frame = nullptr;
    Script script;
};

// The first dialog starts at the computer and checks an item without a path against a drive. The
// second starts at the temporary folder with both file flags on and checks a folder against a
// file.
TEST_F(BrowseTest, OkIsOnOnlyForWhatMayBeTaken)
{
    CAVVSBrowseDialog dialog;
    dialog.SetRootCsidl(CSIDL_DRIVES);
    // Create shows the dialog without a modal loop, so the test can pick items and read the
    // controls directly.
    ASSERT_TRUE(dialog.Create(CAVVSBrowseDialog::kTemplate));
    driver.Pump();
    CVSShellTreeCtrl* tree = dialog.Tree();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(dialog.OkButton(), nullptr);
    EXPECT_TRUE(dialog.PathField()->GetStyle() & ES_READONLY);
    Pick(dialog, tree->RootItem());
    EXPECT_EQ(Field(dialog), "Computer") << "the computer shows as its text";
    EXPECT_FALSE(dialog.OkButton()->IsWindowEnabled()) << "the computer has no path";
    // The single line of the mount table gives this one child.
    HTREEITEM drive = tree->GetChildItem(tree->RootItem());
    ASSERT_NE(drive, nullptr);
    Pick(dialog, drive);
    EXPECT_EQ(Field(dialog), "/");
    EXPECT_TRUE(dialog.OkButton()->IsWindowEnabled()) << "a drive may be taken";
    dialog.DestroyWindow();

    // Files only: a folder is refused, a file taken.
    CAVVSBrowseDialog files;
    files.filesOnly = true;
    files.includeFiles = true;
    PIDLIST_ABSOLUTE rootIdl = Idl(root);
    files.SetRootIdl(rootIdl);
    ILFree(rootIdl);
    ASSERT_TRUE(files.Create(CAVVSBrowseDialog::kTemplate));
    driver.Pump();
    HTREEITEM alpha = Child(files.Tree(), files.Tree()->RootItem(), "alpha");
    ASSERT_NE(alpha, nullptr);
    Pick(files, alpha);
    EXPECT_FALSE(files.OkButton()->IsWindowEnabled());
    // Expanding alpha makes its entries available to Child; the file appears because includeFiles
    // is set.
    files.Tree()->Expand(alpha, TVE_EXPAND);
    HTREEITEM report = Child(files.Tree(), alpha, "report.txt");
    ASSERT_NE(report, nullptr);
    Pick(files, report);
    EXPECT_EQ(Field(files), root + "/alpha/report.txt");
    EXPECT_TRUE(files.OkButton()->IsWindowEnabled());
    files.DestroyWindow();
}

TEST_F(BrowseTest, AnInitialFolderOpensTheTreeThereAndTheLayoutKeepsTheMargins)
{
    CAVVSBrowseDialog dialog;
    PIDLIST_ABSOLUTE start = Idl(root + "/alpha/one");
    // The member holds the test's own pointer, so the list is freed after the dialog is destroyed.
    dialog.initialSelection = start;
    dialog.SetMargin(20);
    dialog.SetCaption("Pick a folder", 27);
    ASSERT_TRUE(dialog.Create(CAVVSBrowseDialog::kTemplate));
    driver.Pump();
    CVSShellTreeCtrl* tree = dialog.Tree();
    HTREEITEM caret = tree->GetSelectedItem();
    ASSERT_NE(caret, nullptr);
    std::string path;
    ASSERT_TRUE(SHGetPathFromIDList(tree->ItemIdList(caret), &path));
    EXPECT_EQ(path, root + "/alpha/one");
    EXPECT_EQ(Field(dialog), root + "/alpha/one");
    EXPECT_TRUE(dialog.OkButton()->IsWindowEnabled());
    EXPECT_STREQ(dialog.CaptionText(), "Pick a folder");
    // Field and tree at the margin below the caption area; OK and Cancel at the bottom right.
    CRect client, field, ok, cancel, close;
    dialog.GetClientRect(&client);
    // Window rectangles come in screen coordinates; converting them lets the checks below use
    // distances from the dialog's edges.
    auto place = [&](CWnd* w, CRect* r) {
        w->GetWindowRect(r);
        dialog.ScreenToClient(r);
    };
    place(dialog.PathField(), &field);
    place(dialog.OkButton(), &ok);
    place(dialog.GetSkinControl(CAVVSBrowseDialog::kCancel), &cancel);
    place(dialog.GetSkinControl(CAVVSBrowseDialog::kClose), &close);
    EXPECT_EQ(field.left, 20);
    // The caption takes 27 pixels and the margin 20, so the field starts at 47.
    EXPECT_EQ(field.top, 27 + 20);
    EXPECT_EQ(field.Height(), 17);
    EXPECT_EQ(cancel.right, client.right - 20);
    EXPECT_EQ(cancel.bottom, client.bottom - 20);
    // The buttons are laid out from the right: Cancel ends 20 pixels from the edge, and OK ends 20
    // pixels before Cancel starts.
    EXPECT_EQ(ok.right, cancel.left - 20);
    // The close button keeps 7 pixels from the corner and does not follow the margin of 20.
    EXPECT_EQ(close.right, client.right - 7);
    EXPECT_EQ(close.top, 7);
    dialog.DestroyWindow();
    ILFree(start);
}

TEST_F(BrowseTest, EnterWhileOkIsOffKeepsTheDialogAndCloseOrCancelEndItWithoutAResult)
{
    struct {
        const char* name;
        UINT ender;
    } cases[] = {{"the close button", CAVVSBrowseDialog::kClose}, {"Cancel", CAVVSBrowseDialog::kCancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAVVSBrowseDialog dialog;
        dialog.SetRootCsidl(CSIDL_DRIVES);
        bool stillOpen = false;
        // The first case leaves the index at 2. Without the reset the second case would run no
        // step and DoModal would wait for input that never comes.
        script.next = 0;
        script.steps = {
            [&] {
                // The computer has no path, so selecting it turns OK off. Enter and a direct click
                // command are then both sent, as either route could end the dialog.
                dialog.Tree()->Select(dialog.Tree()->RootItem(), TVGN_CARET);  // OK off
                dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);  // Enter
                dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CAVVSBrowseDialog::kOk, BN_CLICKED), 0);
            },
            [&] {
                // This step arrives as a later message, so it sees the dialog after the refused
                // commands have been handled.
                stillOpen = dialog.m_hWnd && dialog.IsWindowVisible();
                dialog.SendMessage(WM_COMMAND, MAKEWPARAM(c.ender, BN_CLICKED), 0);
            },
        };
        script.Start();
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(stillOpen);
    }
}

TEST_F(BrowseTest, VSBrowseForFolderAnswersACopyOfThePickedFolder)
{
    BROWSEINFO info;
    info.lpszTitle = "Folders to scan";
    PIDLIST_ABSOLUTE rootIdl = Idl(root);
    script.steps = {[&] {
        CAVVSBrowseDialog* dialog = nullptr;
        // VSBrowseForFolder creates the dialog itself, so the step finds it through the active
        // window. The loop body runs at most once, since `w` becomes null after the first pass.
        for (HWND w = ::GetActiveWindow(); w && !dialog; w = nullptr)
            dialog = dynamic_cast<CAVVSBrowseDialog*>(CWnd::FromHandlePermanent(w));
        ASSERT_NE(dialog, nullptr);
        HTREEITEM beta = Child(dialog->Tree(), dialog->Tree()->RootItem(), "beta");
        ASSERT_NE(beta, nullptr);
        dialog->Tree()->Select(beta, TVGN_CARET);
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CAVVSBrowseDialog::kOk, BN_CLICKED), 0);
    }};
    script.Start();
    // Blocks until the step presses OK. The answer outlives the dialog and belongs to the caller,
    // who frees it below.
    PIDLIST_ABSOLUTE picked = VSBrowseForFolder(&info, rootIdl, 1, nullptr);
    ASSERT_NE(picked, nullptr);
    std::string path;
    ASSERT_TRUE(SHGetPathFromIDList(picked, &path));
    EXPECT_EQ(path, root + "/beta");
    ILFree(picked);
    ILFree(rootIdl);
}

TEST_F(BrowseTest, TheDialogWithAnExpandedTreeMatchesItsReference)
{
    // A fixed folder name, so the picture does not depend on the temporary one; a lock keeps two
    // runs of this test on one machine apart.
    const std::string fixed = "/tmp/korvelav-browse-picture";
    const int lock = ::open((fixed + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // Waits until another run gives up the lock; closing the descriptor at the end releases it.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::error_code ec;
    // Clears what an interrupted run may have left, since an extra folder would show up in the
    // picture.
    fs::remove_all(fixed, ec);
    for (const char* d : {"Documents/Letters", "Downloads", "Music", "Pictures/Holidays", "Projects"})
        fs::create_directories(fixed + "/" + d);
    CAVVSBrowseDialog dialog;
    PIDLIST_ABSOLUTE start = Idl(fixed + "/Pictures");
    dialog.initialSelection = start;
    PIDLIST_ABSOLUTE rootIdl = Idl(fixed);
    dialog.SetRootIdl(rootIdl);
    dialog.SetCaption("Choose a folder", 30);
    ASSERT_TRUE(dialog.Create(CAVVSBrowseDialog::kTemplate));
    // Focus is then taken away and the activation sent by hand, so the picture does not depend on
    // which window was active before.
    dialog.ShowSkinnedWindow(SW_SHOW);
    ::SetFocus(nullptr);
    dialog.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    dialog.Tree()->Expand(Child(dialog.Tree(), dialog.Tree()->RootItem(), "Documents"), TVE_EXPAND);
    ::RedrawWindow(
        dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The forced redraw and this pump finish the painting before the window is captured.
    driver.Pump();
    EXPECT_EQ(Field(dialog), fixed + "/Pictures") << "a tree too short to scroll still opens at the folder";
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(dialog.m_hWnd, &shot));
    const std::string reference = std::string(KORVELAV_CONTROLS_TEST_DIR) + "/reference/browse_dialog.png";
    EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
    dialog.DestroyWindow();
    ILFree(start);
    ILFree(rootIdl);
    // The folder goes while the lock is still held, so a waiting run cannot have its new tree
    // deleted.
    fs::remove_all(fixed, ec);
    ::close(lock);
}

}  // namespace
