// The tools page of the main window: four sub-pages behind four tab buttons (protection
// features, utilities, online feedback and the scan schedule), and the two small sub-pages of
// its own: the utilities, which start the two outside tools shipped beside the program, and the
// online feedback, which sends a file the user picks for analysis.
#pragma once

#include <functional>
#include <string>

#include "gui/pages/settings/FeaturesPage.h"
#include "gui/pages/settings/SchedulePage.h"
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Shell {
class CAppSettings;
}

class CUtilsPage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 1320;
    static constexpr UINT kTaskManager = 300, kAutorun = 3025;

    // The two outside tools; an empty member counts as a tool that is not there.
    struct Tools {
        std::function<bool()> hasTaskManager, hasAutorun;
        std::function<void()> launchTaskManager, launchAutorun;
    };

    CUtilsPage(Tools tools, CWnd* parent);

    BOOL OnInitDialog() override;
    // Each button is enabled only while its tool is there.
    void Refresh();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Tools tools_;
};

class COnlineFeedbackPage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 1316;
    static constexpr UINT kPath = 264, kStatistics = 265, kStatus = 7121, kBrowse = 268, kSend = 269;
    static constexpr UINT kBrowseTitle = 7119, kNoFile = 7140, kSent = 7142, kNotSent = 7143;
    static constexpr UINT_PTR kStatusTimer = 10000;
    static constexpr UINT kStatusShownMs = 6000;

    struct Services {
        KorvelAV::Shell::CAppSettings* settings = nullptr;
        // Lets the user pick a file under `owner` with the title; empty when cancelled. Empty
        // member: the skinned browser rooted at the computer.
        std::function<std::string(HWND owner, const std::string& title)> browse;
        // Runs the sending dialog for the one file; true when every file was sent. Empty member:
        // nothing can be sent and the send button stays disabled.
        std::function<bool(HWND owner, const std::string& path)> send;
    };

    COnlineFeedbackPage(Services services, CWnd* parent);

    BOOL OnInitDialog() override;
    void Browse();
    void Send();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM value) override;

private:
    void ShowStatus(UINT stringId);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    Services services_;
};

class CPageMainAntiSpywareTools : public CVSSkinDialogT<CVSDialog>, public KorvelAV::Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 134;
    static constexpr int kTabCount = 4;
    static constexpr UINT kTabButtons[kTabCount] = {1853, 7120, 1852, 1851};
    static constexpr UINT kTabBitmaps[kTabCount] = {7116, 7115, 7021, 7117};
    static constexpr int kTabImages = 5;

    struct Services {
        KorvelAV::Gui::CRpcProxy* core = nullptr;
        boost::signals2::signal<void()>* featuresChanged = nullptr;
        boost::signals2::signal<void()>* optionsChanged = nullptr;
        CSchedulePage::Services schedule;
        CUtilsPage::Tools tools;
        COnlineFeedbackPage::Services feedback;
    };

    explicit CPageMainAntiSpywareTools(Services services);
    ~CPageMainAntiSpywareTools() override;

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override;
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int tab) override { Select(tab); }
    // The main window's refresh each time it shows the page: the current sub-page when it is
    // the features or the utilities one.
    void Refresh() override;
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    BOOL OnInitDialog() override;
    // Refreshes the features or utilities sub-page of the tab, then makes it current.
    void Select(int tab);
    int CurrentTab() const { return current_; }

    CFeaturesPage& Features() { return features_; }
    CUtilsPage& Utilities() { return utils_; }
    COnlineFeedbackPage& Feedback() { return feedback_; }
    CSchedulePage& Schedule() { return schedule_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* SubPage(int tab);
    void RefreshCurrent();

    CFeaturesPage features_;
    CUtilsPage utils_;
    COnlineFeedbackPage feedback_;
    CSchedulePage schedule_;
    int current_ = 0;
};

namespace KorvelAV::Settings {

// The tools page over the application's services, for the main window.
std::unique_ptr<Shell::IMainPage> MakeToolsPage(const Shell::MainPageContext& context);

}  // namespace KorvelAV::Settings
