// The class-library layer: strings, run-time classes, message maps and reflection, window
// objects created and subclassed, dialogs with data exchange, and the application loop.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/ui/driver.h"
#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/tests/ui_testkit.h"

namespace {

using Log = std::vector<std::string>;

// The string comes from a function, so it is built while its own test runs and not when the table
// is registered.
struct StringCase {
    const char* name;
    std::function<CString()> make;
    const char* expected;
};

class CStrings : public ::testing::TestWithParam<StringCase> { };

TEST_P(CStrings, Operations) { EXPECT_STREQ(GetParam().make(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, CStrings,
    ::testing::Values(StringCase {"MidPastTheEnd", [] { return CString("abc").Mid(2, 10); }, "c"},
        StringCase {"LeftNegative", [] { return CString("abc").Left(-1); }, ""},
        StringCase {"RightLonger", [] { return CString("abc").Right(9); }, "abc"},
        StringCase {"ReplaceGrowing",
            [] {
                CString s("a.b.c");
                // The inserted dots are not searched again, so two dots become four and the
                // replacement ends.
                s.Replace(".", "..");
                return s;
            },
            "a..b..c"},
        StringCase {"TrimBothSides",
            [] {
                CString s(" \t x y \r\n");
                return s.Trim();
            },
            "x y"},
        StringCase {"UpperChangesEveryLetter",
            [] {
                // The letter count grows here: ü becomes Ü, but ß becomes the two letters SS.
                CString s("grüße");
                return s.MakeUpper();
            },
            "GR\xC3\x9C"
            "SSE"},
        StringCase {"Format",
            [] {
                CString s;
                s.Format("%d-%s", 42, "x");
                s.AppendFormat("/%03u", 7u);
                return s;
            },
            "42-x/007"},
        StringCase {"BufferReleasedAtZero",
            [] {
                CString s;
                std::strcpy(s.GetBuffer(16), "hey");
                // Called without a length, this takes the text up to the terminating zero, so 3
                // characters of the 16 reserved remain.
                s.ReleaseBuffer();
                return s;
            },
            "hey"},
        StringCase {"DeleteAndInsert",
            [] {
                CString s("abcdef");
                // Removes "bc" and leaves "adef"; the insertion then works on that shorter string.
                s.Delete(1, 2);
                s.Insert(0, ">");
                return s;
            },
            ">adef"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringCompare, NoCaseFoldsLetters)
{
    EXPECT_EQ(CString("File").CompareNoCase("FILE"), 0);
    // Shows that letters are folded before ordering: by raw codes 'a' (97) would come after 'B'
    // (66).
    EXPECT_LT(CString("a").CompareNoCase("B"), 0);
    EXPECT_EQ(CString("\xC3\xBC").CompareNoCase("\xC3\x9C"), 0) << "ü and Ü are one letter";
    // The start index 5 lies past the three characters, which counts as not found.
    EXPECT_EQ(CString("abc").Find("c", 5), -1);
    EXPECT_EQ(CString("a/b/c").ReverseFind('/'), 3);
}

// A window class with a message map, and a button class that handles its own click.
class CProbe : public CWnd {
    DECLARE_DYNAMIC(CProbe)
    DECLARE_MESSAGE_MAP()
public:
    Log log;
    int OnCreate(LPCREATESTRUCT cs)
    {
        log.push_back(std::string("create ") + cs->lpszName);
        // The base result is passed on because -1 from WM_CREATE would cancel the window.
        return CWnd::OnCreate(cs);
    }
    void OnTimer(UINT_PTR id) { log.push_back("timer " + std::to_string(id)); }
    void OnSave() { log.push_back("command save"); }
    void OnButton() { log.push_back("parent sees button"); }
    // Adding 1 shows that the parameter reached the handler and that the result came back: 41
    // returns as 42.
    LRESULT OnPing(WPARAM w, LPARAM) { return static_cast<LRESULT>(w) + 1; }
    // Logs without deleting the object, so the test can still read the log after DestroyWindow and
    // must delete the probe itself.
    void PostNcDestroy() override { log.push_back("post nc destroy"); }
};
IMPLEMENT_DYNAMIC(CProbe, CWnd)
BEGIN_MESSAGE_MAP(CProbe, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_COMMAND(500, OnSave)
ON_BN_CLICKED(7, OnButton)
ON_BN_CLICKED(8, OnButton)
ON_MESSAGE(WM_APP, OnPing)
END_MESSAGE_MAP()

class CSelfButton : public CWnd {
    DECLARE_DYNAMIC(CSelfButton)
    DECLARE_MESSAGE_MAP()
public:
    // Chooses the handler's answer: FALSE lets the click go on to the parent's map, TRUE ends it
    // at the button.
    bool passOn = false;
    // Borrowed from the probe so that both objects write to one ordered log. It must be set before
    // the first click.
    Log* log = nullptr;
    BOOL OnClicked()
    {
        log->push_back("button handles its click");
        return passOn ? FALSE : TRUE;
    }
};
IMPLEMENT_DYNAMIC(CSelfButton, CWnd)
BEGIN_MESSAGE_MAP(CSelfButton, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

TEST(MessageMaps, CreationHandlersCommandsAndReflection)
{
    static bool registered = [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "ProbeClass";
        return RegisterClassEx(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    ui::testing::Driver driver;
    auto* probe = new CProbe;
    ASSERT_TRUE(probe->CreateEx(0, "ProbeClass", "probe", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    EXPECT_EQ(probe->log, (Log {"create probe"})) << "the object is attached before WM_CREATE";
    EXPECT_EQ(CWnd::FromHandlePermanent(probe->m_hWnd), probe);
    EXPECT_TRUE(probe->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_EQ(DYNAMIC_DOWNCAST(CProbe, CWnd::FromHandle(probe->m_hWnd)), probe);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CDialog, static_cast<CWnd*>(probe)), nullptr);
    EXPECT_EQ(probe->SendMessage(WM_APP, 41), 42);

    probe->log.clear();
    probe->SetTimer(3, 50);
    // The timer has a period of 50, so advancing by 60 fires it once; a second tick would need
    // 100.
    driver.Advance(60);
    // The high word 1 marks an accelerator and there is no control handle, yet the same ON_COMMAND
    // entry must match.
    probe->SendMessage(WM_COMMAND, MAKEWPARAM(500, 1), 0);  // an accelerator
    EXPECT_EQ(probe->log, (Log {"timer 3", "command save"}));

    // Buttons: one plain (the parent's map gets the click), one whose object handles it first.
    HWND plain = CreateWindowEx(0, "Button", "plain", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, probe->m_hWnd,
        reinterpret_cast<HMENU>(7), nullptr, nullptr);
    HWND own = CreateWindowEx(0, "Button", "own", WS_CHILD | WS_VISIBLE, 60, 0, 50, 20, probe->m_hWnd,
        reinterpret_cast<HMENU>(8), nullptr, nullptr);
    CSelfButton button;
    button.log = &probe->log;
    // Attaches the object to a button that already exists. The plain button gets no object, so its
    // click goes straight to the parent's map.
    ASSERT_TRUE(button.SubclassWindow(own));
    probe->log.clear();
    ::SendMessage(plain, BM_CLICK, 0, 0);
    ::SendMessage(own, BM_CLICK, 0, 0);
    button.passOn = true;
    ::SendMessage(own, BM_CLICK, 0, 0);
    // The plain click gives the first entry. The own button's first click stops at the button, and
    // its second, with passOn set, adds the last two.
    EXPECT_EQ(probe->log,
        (Log {"parent sees button", "button handles its click", "button handles its click", "parent sees button"}));
    EXPECT_EQ(button.UnsubclassWindow(), own);
    EXPECT_EQ(CWnd::FromHandlePermanent(own), nullptr);

    probe->log.clear();
    // Saved because DestroyWindow clears m_hWnd, and the map lookup below needs the old handle.
    HWND hwnd = probe->m_hWnd;
    probe->DestroyWindow();
    EXPECT_EQ(probe->log, (Log {"post nc destroy"}));
    EXPECT_EQ(probe->m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    delete probe;
}

class CSettingsDlg : public CDialog {
    DECLARE_DYNAMIC(CSettingsDlg)
public:
    CSettingsDlg() : CDialog(100u) { }
    CString name = "abc";
    int enable = 1;
    int level = 0;
    int count = 0;
    std::function<void(CSettingsDlg&)> onInit;
    BOOL OnInitDialog() override
    {
        // The base call loads the members into the controls. It must run first, or the hook would
        // see unfilled controls and its edits would be overwritten.
        CDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    // One routine serves both directions, with dx deciding whether the members fill the controls
    // or are read from them.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 10, name);
        DDX_Check(dx, 11, enable);
        // Names the first button of the group; the value is the index within it, so control 13
        // checked gives level 1.
        DDX_Radio(dx, 12, level);
    }
};
IMPLEMENT_DYNAMIC(CSettingsDlg, CDialog)

TEST(Dialogs, DoModalExchangesDataBothWaysAndEndsWithOk)
{
    CSettingsDlg dlg;
    std::string shown;
    int shownCheck = -1;
    dlg.onInit = [&](CSettingsDlg& d) {
        char text[32];
        GetDlgItemText(d.m_hWnd, 10, text, sizeof text);
        shown = text;
        shownCheck = static_cast<int>(IsDlgButtonChecked(d.m_hWnd, 11));
        SetDlgItemText(d.m_hWnd, 10, "xyz");
        CheckDlgButton(d.m_hWnd, 11, BST_UNCHECKED);
        CheckDlgButton(d.m_hWnd, 12, BST_UNCHECKED);
        CheckDlgButton(d.m_hWnd, 13, BST_CHECKED);
        // Posted, not sent, so that OK is handled by the modal loop after initialization has
        // returned.
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, "abc");
    EXPECT_EQ(shownCheck, 1);
    EXPECT_EQ(dlg.name, "xyz");
    EXPECT_EQ(dlg.enable, 0);
    EXPECT_EQ(dlg.level, 1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

class CCountDlg : public CDialog {
public:
    CCountDlg() : CDialog(100u) { }
    int count = 5;
    int focusAfterFailure = 0;
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 10, count);
        // Has to follow the exchange of the same control, because a failed range check returns the
        // focus to the control exchanged last.
        DDV_MinMaxInt(dx, count, 0, 10);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Text that does not parse as an integer makes the exchange fail on OK. The focus is then
        // put on control 11, so its return to 10 can be seen.
        SetDlgItemText(m_hWnd, 10, "12a");
        ::SetFocus(::GetDlgItem(m_hWnd, 11));
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // Queued behind OK, so the focus is read after the exchange has failed.
        PostMessage(WM_APP, 0, 0);
        // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
        return FALSE;
    }
    BOOL OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override
    {
        if (m == WM_APP) {
            focusAfterFailure = ::GetDlgCtrlID(::GetFocus());
            // Ending with IDCANCEL tells this exit from OK: had OK closed the dialog, DoModal
            // would have returned IDOK.
            EndDialog(IDCANCEL);
            return TRUE;
        }
        return CDialog::OnWndMsg(m, w, l, r);
    }
};

TEST(Dialogs, AFailedExchangeKeepsTheDialogOpenAndFocusesTheControl)
{
    CCountDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.count, 5) << "nothing is stored from text that does not read";
    EXPECT_EQ(dlg.focusAfterFailure, 10);
}

class CTestApp : public CWinApp {
public:
    Log seen;
    BOOL InitInstance() override
    {
        m_pMainWnd = new CWnd;
        m_pMainWnd->CreateEx(0, "ProbeClass", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        m_pMainWnd->PostMessage(WM_APP + 5);
        // The quit message is delivered after the posted messages, so WM_APP + 5 still passes
        // through PreTranslateMessage. The 7 becomes the exit code.
        PostQuitMessage(7);
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_APP + 5)
            seen.push_back("pretranslate app message");
        // FALSE lets the message go on to normal dispatch.
        return FALSE;
    }
    int ExitInstance() override
    {
        m_pMainWnd->DestroyWindow();
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
        // The base supplies the quit code that AfxWinMain returns.
        return CWinApp::ExitInstance();
    }
};

TEST(Application, RunOffersMessagesToPreTranslateAndEndsWithTheQuitCode)
{
    // Constructing the object makes it the current application, which is how AfxGetApp and
    // AfxWinMain find it.
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxWinMain(), 7);
    EXPECT_EQ(app.seen, (Log {"pretranslate app message"}));
}

}  // namespace
