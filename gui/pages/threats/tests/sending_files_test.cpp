// The sending-files dialog from the sample skin over an auxiliary service in process: the bar over
// the list, the size label, stopping, a sender that cannot start and a failed file, each run
// modally with its ticks driven from inside the dialog's own loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/controls/VSLabel.h"
#include "gui/pages/threats/DlgSendingFiles.h"
#include "gui/pages/threats/tests/fake_services.h"

namespace {

using namespace KorvelAV;
using namespace threatstest;
using Strings = std::vector<std::string>;

// Runs the sending dialog modally against a scripted auxiliary service and compares what its
// controls show, how DoModal ends and which sender calls the service recorded. A test sets the
// progress records, queues files and calls DoModal; the dialog's script then moves the timer on
// from inside the modal loop and reads the controls while the window still exists. Sender ids
// count from 1 in the order the files start, so scripts[2] belongs to the second file started.
class SendingFilesTest : public SampleSkinTest {
protected:
    using Dialog = Scripted<CDlgSendingFiles>;

    static int Position(CDlgSendingFiles& d)
    {
        return static_cast<int>(::SendDlgItemMessage(d.m_hWnd, CDlgSendingFiles::kProgress, PBM_GETPOS, 0, 0));
    }
    static bool SizeShown(CDlgSendingFiles& d)
    {
        return ::IsWindowVisible(::GetDlgItem(d.m_hWnd, CDlgSendingFiles::kSizeLabel)) != FALSE;
    }
    static std::string LabelText(CDlgSendingFiles& d, UINT id)
    {
        auto* label = dynamic_cast<CVSLabel*>(d.GetSkinControl(static_cast<int>(id)));
        return label ? label->GetText() : "<no label>";
    }
    // One period lets the dialog read one progress record, so the number of calls decides how far
    // a sender's script is used up.
    void Tick() { driver.Advance(CDlgSendingFiles::kTimerPeriod); }

    AuxInProcess aux {"sending-files-aux"};
};

TEST_F(SendingFilesTest, OneFileRunsFromZeroToAHundredWithItsKilobytes)
{
    // State 1 keeps the file running; state 0 ends it, here with result 1 for success. With a
    // single file the bar shows sent x 100 / total: 0, then 2048 of 4096 gives 50, then 100.
    aux.fake->scripts[1] = {Sent(1, 0, 0, 4096), Sent(1, 0, 2048, 4096), Sent(0, 1, 4096, 4096)};
    Dialog dialog(false, nullptr);
    dialog.SetAuxService(&aux.proxy);
    dialog.AddFile("/home/user/docs/report.pdf", "");
    std::vector<int> positions;
    Strings sizes;
    std::string name;
    dialog.script = [&](CDlgSendingFiles& d) {
        positions.push_back(Position(d));
        EXPECT_FALSE(SizeShown(d)) << "0 of 0 bytes hides the size label";
        name = LabelText(d, CDlgSendingFiles::kFileLabel);
        for (int n = 0; n < 3 && !d.Ended(); ++n) {
            Tick();
            positions.push_back(Position(d));
            sizes.push_back(SizeShown(d) ? LabelText(d, CDlgSendingFiles::kSizeLabel) : "");
        }
    };
    EXPECT_EQ(dialog.DoModal(), CDlgSendingFiles::kDone);
    EXPECT_TRUE(dialog.AllSucceeded());
    EXPECT_EQ(name, "report.pdf");
    EXPECT_EQ(positions, (std::vector<int> {0, 0, 50, 100}));
    EXPECT_EQ(sizes, (Strings {"0 KB of 4 KB sent", "2 KB of 4 KB sent", "4 KB of 4 KB sent"}));
    EXPECT_EQ(aux.fake->Calls(), (Strings {"file /home/user/docs/report.pdf", "destroy 1"}));
}

TEST_F(SendingFilesTest, ATotalOfZeroHidesTheSizeAndLeavesTheBarAtTheFileShare)
{
    // Three files: the second reports no size, so the bar stays at its share (1 x 100 / 3).
    aux.fake->scripts[1] = {Sent(0, 1, 10, 10)};
    aux.fake->scripts[2] = {Sent(1, 0, 500, 0)};
    Dialog dialog(false, nullptr);
    dialog.SetAuxService(&aux.proxy);
    for (const char* f : {"/a/one", "/a/two", "/a/three"})
        dialog.AddFile(f, "");
    int position = -1;
    bool shown = true;
    dialog.script = [&](CDlgSendingFiles& d) {
        // The first tick reads the ended record of file one, destroys its sender and starts file
        // two; the second tick reads file two's first record.
        Tick();
        Tick();
        position = Position(d);
        shown = SizeShown(d);
    };
    EXPECT_EQ(dialog.DoModal(), kStillOpen);
    EXPECT_EQ(position, 33);
    EXPECT_FALSE(shown);
    EXPECT_EQ(dialog.CurrentIndex(), 1u);
    // Double precision, cut: file 2 of 3 with 1 of 3 bytes sent is 33.33 + 11.11.
    EXPECT_EQ(dialog.PositionFor(1, 3), 44);
    // The second sender is destroyed although its file never ended: leaving the dialog releases
    // the running sender without a stop call.
    EXPECT_EQ(aux.fake->Calls(), (Strings {"file /a/one", "destroy 1", "file /a/two", "destroy 2"}));
}

TEST_F(SendingFilesTest, StopOnTheLastFileEndsThroughTheServiceResult)
{
    for (const bool closeButton : {false, true}) {
        SCOPED_TRACE(closeButton ? "the caption's close button" : "the stop button");
        // Both rounds share one service, so its state is set back. Without nextId at 1 the second
        // round would get senders 3 and 4, for which no script exists.
        aux.fake->calls.clear();
        aux.fake->nextId = 1;
        aux.fake->scripts.clear();
        aux.fake->scripts[1] = {Sent(0, 1, 1, 1)};
        aux.fake->scripts[2] = {Sent(1, 0, 100, 1000)};
        Dialog dialog(true, nullptr);
        dialog.SetAuxService(&aux.proxy);
        dialog.AddFile("/a/first", "Trojan.A");
        dialog.AddFile("/a/last", "Trojan.B");
        int endedAfterStop = -1;
        dialog.script = [&](CDlgSendingFiles& d) {
            Tick();
            if (closeButton)
                d.OnCancel();
            else
                d.SendMessage(WM_COMMAND, MAKEWPARAM(CDlgSendingFiles::kStop, BN_CLICKED),
                    reinterpret_cast<LPARAM>(::GetDlgItem(d.m_hWnd, CDlgSendingFiles::kStop)));
            // The service repeats the last record of a script, so this tick still reads state 1
            // after the stop request and the dialog has to wait.
            Tick();
            endedAfterStop = d.Ended();
            {
                std::lock_guard lock(aux.fake->mutex);
                aux.fake->scripts[2] = {Sent(0, 2, 100, 1000)};
            }
            Tick();
        };
        EXPECT_EQ(dialog.DoModal(), CDlgSendingFiles::kFailed);
        EXPECT_EQ(endedAfterStop, 0) << "the dialog stays open until the service ends the file";
        EXPECT_FALSE(dialog.AllSucceeded());
        EXPECT_EQ(aux.fake->Calls(), (Strings {"false /a/first [Trojan.A]", "destroy 1", "false /a/last [Trojan.B]",
                                         "stop 2", "destroy 2"}));
    }
}

TEST_F(SendingFilesTest, ASenderThatCannotStartEndsWithTwo)
{
    aux.fake->refuseStart = true;
    Dialog dialog(false, nullptr);
    dialog.SetAuxService(&aux.proxy);
    dialog.AddFile("/a/one", "");
    dialog.AddFile("/a/two", "");
    EXPECT_EQ(dialog.DoModal(), CDlgSendingFiles::kFailed);
    // The refused start is recorded before it answers -1. No sender exists, so nothing is
    // destroyed, and the second file is not tried.
    EXPECT_EQ(aux.fake->Calls(), (Strings {"file /a/one"}));
}

TEST_F(SendingFilesTest, AFailedFileClearsAllSucceededAndTheNextOneFollows)
{
    aux.fake->scripts[1] = {Sent(0, 3, 0, 10)};
    aux.fake->scripts[2] = {Sent(0, 1, 10, 10)};
    Dialog dialog(false, nullptr);
    dialog.SetAuxService(&aux.proxy);
    dialog.AddFile("/a/one", "");
    dialog.AddFile("/a/two", "");
    dialog.script = [&](CDlgSendingFiles& d) {
        // Two ticks are enough for two ended records; the limit of four keeps a dialog that does
        // not end from looping forever.
        for (int n = 0; n < 4 && !d.Ended(); ++n)
            Tick();
    };
    // The result kDone tells that the queue was worked through, not that every file arrived;
    // AllSucceeded carries that.
    EXPECT_EQ(dialog.DoModal(), CDlgSendingFiles::kDone);
    EXPECT_FALSE(dialog.AllSucceeded());
    EXPECT_EQ(aux.fake->Calls(), (Strings {"file /a/one", "destroy 1", "file /a/two", "destroy 2"}));
}

TEST_F(SendingFilesTest, WithoutTheServiceTheFirstFileCannotStart)
{
    Gui::CAuxServiceRpcProxy unconnected("sending-files-nobody");
    Dialog dialog(false, nullptr);
    dialog.SetAuxService(&unconnected);
    dialog.AddFile("/a/one", "");
    EXPECT_EQ(dialog.DoModal(), CDlgSendingFiles::kFailed) << "the null answer -1 is a sender that cannot start";
}

}  // namespace
