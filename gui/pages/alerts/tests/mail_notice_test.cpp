// The infected mail notice from the sample skin: its lines for a message going in and out, a
// subject too long for the notice cut with "..." and whole in its tip, and its close after ten
// seconds or a click.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <functional>

#include "gui/pages/alerts/MailNotice.h"
#include "platform/ui/resources.h"

namespace {

using namespace skintest;

using alerttest::kStillOpen;
using alerttest::WM_RUN_SCRIPT;

using Notice = alerttest::Scripted<CDlgNotifyInfectedMail>;

// The longest line here is 209 characters, "Subject: " and 200 letters, so it would fit the buffer
// whole. A cut seen in a test is therefore the notice's own.
std::string Text(HWND dialog, UINT id)
{
    char text[512] = "";
    if (HWND w = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::GetWindowText(w, text, sizeof text);
    return text;
}

// Both addresses are filled in whatever the direction, so the party's line shows which of the two
// the notice picked.
KorvelAV::MailNotification Mail(bool incoming, const std::string& subject)
{
    KorvelAV::MailNotification m;
    m.isValid = true;
    m.isIncoming = incoming;
    m.subject = subject;
    m.from_ = "anna@example.org";
    m.to = "ben@example.org";
    m.threatName = "EICAR-Test-File";
    m.fileName = "invoice.zip";
    return m;
}

// Loads the sample skin and fixes the screen and work area, so the label widths and click
// positions are the same on every run.
class MailNotice : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
        ui::SetWorkArea(RECT {0, 0, 1280, 994});
    }
    void TearDown() override
    {
        ui::SetWorkArea(RECT {});
        SkinDialogTest::TearDown();
    }
};

// A message coming in is named by its sender and one going out by its recipient. The subject,
// attachment and threat lines must be the same for both.
TEST_F(MailNotice, TheLinesNameTheOtherPartyOfEachDirection)
{
    struct Case {
        bool incoming;
        const char* direction;
        const char* party;
    };
    const Case cases[] = {
        {true, "An infected message arrived", "From: anna@example.org"},
        {false, "An infected message was being sent", "To: ben@example.org"},
    };
    for (const Case& c : cases) {
        Notice n(Mail(c.incoming, "Quarterly figures"));
        std::string direction, party, subject, attachment, threat;
        // The lines are copied while the notice is open and compared after its loop has ended.
        n.script = [&](Notice& self) {
            direction = Text(self.m_hWnd, CDlgNotifyInfectedMail::kDirection);
            party = Text(self.m_hWnd, CDlgNotifyInfectedMail::kParty);
            subject = Text(self.m_hWnd, CDlgNotifyInfectedMail::kSubject);
            attachment = Text(self.m_hWnd, CDlgNotifyInfectedMail::kAttachment);
            threat = Text(self.m_hWnd, CDlgNotifyInfectedMail::kThreat);
        };
        EXPECT_EQ(n.DoModal(), kStillOpen);
        EXPECT_EQ(n.Outgoing(), !c.incoming);
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(party, c.party);
        EXPECT_EQ(subject, "Subject: Quarterly figures");
        EXPECT_EQ(attachment, "Attachment: invoice.zip");
        EXPECT_EQ(threat, "Threat: EICAR-Test-File");
    }
}

// The line on the label is cut to fit, while the tip must still give the whole subject. The script
// measures the shown text in the label's own font and then asks for the tip as a tooltip control
// would.
TEST_F(MailNotice, ALongSubjectIsCutToTheLabelWithAnEllipsis)
{
    const std::string subject(200, 'W');
    // The trailing blanks must be gone from the tip, which is compared with the bare subject.
    Notice n(Mail(true, subject + "   "));
    std::string shown, tip;
    int labelWidth = 0, textWidth = 0;
    // Each starts with a value its check rejects, so a script that never ran can't pass.
    INT_PTR hit = -1, missed = 0;
    n.script = [&](Notice& self) {
        shown = Text(self.m_hWnd, CDlgNotifyInfectedMail::kSubject);
        HWND label = ::GetDlgItem(self.m_hWnd, CDlgNotifyInfectedMail::kSubject);
        RECT r {};
        ::GetClientRect(label, &r);
        labelWidth = r.right;
        HDC dc = ::GetDC(label);
        // A fresh device context has a default font, so the label's font is selected for the
        // measurement and the old one put back before the context is released.
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessage(label, WM_GETFONT, 0, 0)));
        SIZE size {};
        ::GetTextExtentPoint32(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        ::SelectObject(dc, old);
        ::ReleaseDC(label, dc);
        textWidth = size.cx;
        // The tip of the label under the pointer is the whole line.
        RECT w {};
        ::GetWindowRect(label, &w);
        ::MapWindowPoints(nullptr, self.m_hWnd, reinterpret_cast<POINT*>(&w), 2);
        TOOLINFO ti {};
        // The hit test takes the dialog's client coordinates, hence the mapping above. It returns
        // the control's id and fills in the tool's id and flags.
        hit = self.OnToolHitTest(CPoint((w.left + w.right) / 2, (w.top + w.bottom) / 2), &ti);
        NMTTDISPINFOA info {};
        // The id and flags from the hit test go into the request unchanged, so the notice can tell
        // which tool is asking.
        info.hdr.idFrom = ti.uId;
        info.hdr.code = TTN_NEEDTEXTA;
        info.uFlags = ti.uFlags;
        self.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        // Guards against a request left unanswered, as a std::string can't be built from a null
        // pointer.
        tip = info.lpszText ? info.lpszText : "";
        // A point 200 pixels below the label must find no tool, which is -1.
        missed = self.OnToolHitTest(CPoint(w.left, w.bottom + 200), nullptr);
    };
    n.DoModal();
    EXPECT_EQ(hit, static_cast<INT_PTR>(CDlgNotifyInfectedMail::kSubject));
    EXPECT_EQ(tip, "Subject: " + subject);
    EXPECT_EQ(missed, -1);
    // Stops the test when the text is too short, because size() - 3 below would otherwise wrap
    // around.
    ASSERT_GT(shown.size(), 12u);
    EXPECT_EQ(shown.substr(0, 12), "Subject: WWW");
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_LT(shown.size(), subject.size());
    EXPECT_LE(textWidth, labelWidth);
}

// Needs no window or skin, only a memory device context to measure in and a stock font, which
// doesn't have to be deleted.
TEST(FitLabelText, TrimsCutsWholeCharactersAndLeavesAFittingTextAlone)
{
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_EQ(FitLabelText(dc, font, 500, "  short  "), "short");
    // A narrow width forces a cut through text made of two-byte characters.
    const std::string cut = FitLabelText(dc, font, 40, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC");
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // Without the three dots the length must be even: two characters kept give 4 + 3 = 7 bytes,
    // while a split character would leave an odd rest.
    EXPECT_EQ((cut.size() - 3) % 2, 0u) << "no half of a two-byte character";
    // Even with no room at all the dots remain, so a cut text never becomes empty.
    EXPECT_EQ(FitLabelText(dc, font, 0, "abc"), "...");
    ::DeleteDC(dc);
}

// Two sides of the limit and the click, each on a new notice: 9999 milliseconds leave it open, one
// more closes it.
TEST_F(MailNotice, ItClosesAfterTenSecondsOrOnAClick)
{
    {
        Notice n(Mail(true, "x"));
        n.script = [&](Notice&) {
            driver.Advance(9999);
            driver.Advance(1);
        };
        EXPECT_EQ(n.DoModal(), IDOK);
    }
    {
        Notice n(Mail(true, "x"));
        n.script = [&](Notice&) { driver.Advance(9999); };
        EXPECT_EQ(n.DoModal(), kStillOpen) << "open until the ten seconds are up";
    }
    {
        Notice n(Mail(true, "x"));
        n.script = [&](Notice& self) {
            RECT r {};
            ::GetWindowRect(self.m_hWnd, &r);
            // A point just inside the lower right corner, so the click need not hit a particular
            // control. It gives the same IDOK as the timeout.
            driver.Click(POINT {r.right - 6, r.bottom - 6});
        };
        EXPECT_EQ(n.DoModal(), IDOK);
    }
}

}  // namespace
