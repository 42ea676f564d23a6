// The scan pages' folder-browse helpers through a recording runner: the record's flags, the kind
// and the scan pages' layout values reach the dialog, and a cancelled or empty answer gives
// nothing and leaves the caller's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/VSImageStores.h"
#include "gui/pages/scan/PageMainSystemScan.h"
#include "gui/pages/scan/ScanBrowse.h"

namespace {

using namespace KorvelAV::Gui;

class ScanBrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image values are global. The 20 given here is the margin that the entries below
        // begin with, and it differs from the 10 set again in TearDown.
        SetScanSummaryImages({}, 4, 27, 20, 0, 7, 7);
        SetBrowseDialogRunner([this](CAVVSBrowseDialog& dialog) {
            // One entry per dialog: the margin, a slash, then includeFiles, filesOnly and
            // boldButtons as digits. "20/011" is margin 20, no files beside folders, files only,
            // bold buttons.
            seen_.push_back(std::to_string(dialog.Margin()) + "/" + std::to_string(dialog.includeFiles) +
                std::to_string(dialog.filesOnly) + std::to_string(dialog.boldButtons));
            return answer_;
        });
    }
    void TearDown() override
    {
        // The runner holds a pointer to this fixture and is kept globally, so it is removed before
        // the fixture goes away.
        SetBrowseDialogRunner(nullptr);
        SetScanSummaryImages({}, 0, 20, 10, 0, 7, 7);
    }
    std::vector<std::string> seen_;
    INT_PTR answer_ = IDCANCEL;
};

TEST_F(ScanBrowseTest, TheRecordsFlagsAndTheKindReachTheDialogAndACancelGivesNothing)
{
    struct Case {
        bool record;
        UINT flags;
        int kind;
        const char* seen;
    };
    // The flags decide the first two digits and the kind the third. The last case passes no
    // record: both flag digits are 0, while kind 1 still sets the last.
    for (const Case c : {Case {true, BIF_BROWSEINCLUDEFILES, 0, "20/100"}, Case {true, BIF_FILESONLY, 1, "20/011"},
             Case {true, BIF_RETURNONLYFSDIRS, 0, "20/000"}, Case {false, 0, 1, "20/001"}}) {
        SCOPED_TRACE(c.seen);
        seen_.clear();
        BROWSEINFO info;
        info.lpszTitle = "Choose";
        info.ulFlags = c.flags;
        const BROWSEINFO* record = c.record ? &info : nullptr;
        // Starting with a value that no dialog would give shows whether a cancel overwrites the
        // caller's variables.
        std::string path = "kept";
        std::vector<std::string> paths {"kept"};
        EXPECT_FALSE(SkinBrowseForFolderPath(record, c.kind, nullptr, &path, ".exe;"));
        EXPECT_EQ(SkinBrowseForFolder(record, c.kind, nullptr), nullptr);
        EXPECT_FALSE(SkinBrowseForFolders(record, c.kind, nullptr, &paths));
        EXPECT_EQ(path, "kept");
        EXPECT_EQ(paths, std::vector<std::string> {"kept"});
        // Three entries, one from each helper called above, and all alike: the helpers set up the
        // dialog in the same way.
        EXPECT_EQ(seen_, std::vector<std::string>(3, c.seen));
    }
}

TEST_F(ScanBrowseTest, TheCustomScanBrowsesFilesTooAndAConfirmWithoutAChoiceGivesNothing)
{
    // The runner confirms without selecting anything in the dialog, so this is an OK with an empty
    // choice, not a cancel.
    answer_ = IDOK;
    std::vector<std::string> paths;
    EXPECT_FALSE(BrowseScanPaths(nullptr, "Choose the files and folders to scan", &paths));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(seen_, std::vector<std::string> {"20/100"});
}

}  // namespace
