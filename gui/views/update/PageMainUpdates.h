// The updates page of the main window: the state of the bases and program updates, links that
// start an update, and the progress panel that turns into a message panel when a run ends with
// a message. Its values come through a small model so that the page can be driven on fakes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

class CVSCheckBox;
class CVSLabel;
class CVSLinkButton;
class CVSProgressCtrl;

namespace KorvelAV::Update {

// What the page reads and asks for.
class IUpdatesPageModel {
public:
    static constexpr int kProgramSlot = 0;
    static constexpr int kBasesSlot = 1;
    virtual ~IUpdatesPageModel() = default;
    // The core service's answer to the information query 1 ("" on failure).
    virtual std::string InformationText() = 0;
    // The first line of "app.ver" in the program's folder ("" when missing).
    virtual std::string AppVersion() = 0;
    virtual std::string BasesVersion() = 0;
    virtual bool BasesUpdatesOn() = 0;
    virtual bool ProgramUpdatesOn() = 0;
    virtual void SetBasesUpdatesOn(bool on) = 0;
    // Writes "EnableProgramUpdates" only when it changes.
    virtual void SetProgramUpdatesOn(bool on) = 0;
    // The slot's schedule recalculated to its default time and saved.
    virtual void ResetSchedule(int slot) = 0;
    virtual SYSTEMTIME NextRun(int slot) = 0;
    virtual SYSTEMTIME LastBasesUpdate() = 0;
    virtual SYSTEMTIME LastProgramUpdate() = 0;
    virtual void RequestBasesUpdate() = 0;
    virtual void RequestApplicationUpdate() = 0;
    virtual void OpenOfflineBasesDownload() = 0;
    // Shows the proxy settings dialog modally over `parent`.
    virtual void RunProxySettings(CWnd* parent) = 0;
};

// A stored time as the page shows it; "-" when it is no valid time.
std::string UpdateTimeText(const SYSTEMTIME& time);

// The progress panel (template 1867): progress mode while a run goes on, message mode after a run
// that ended with a message, hidden 36 s after that on the layer's clock.
class CUpdaterDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 1867;
    static constexpr UINT kProgress = 1869;
    static constexpr UINT kCaption = 1877;
    static constexpr UINT kMessage = 7029;
    static constexpr UINT_PTR kHideTimer = 1000;
    static constexpr UINT kHideAfterMs = 36000;

    explicit CUpdaterDlg(IUpdatesPageModel& model) : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), model_(model) { }

    BOOL OnInitDialog() override;
    void ProgressMode();
    void MessageMode(UINT stringId);
    void SetProgress(int percent);
    // The RTF last given to the rich label ("" when the message was no well-formed XHTML).
    const std::string& MessageRtf() const { return rtf_; }
    int Position() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowItem(UINT id, bool show);

    IUpdatesPageModel& model_;
    std::string rtf_;
};

class CPageMainUpdates : public CVSSkinDialogT<CVSDialog>, public Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 1315;
    static constexpr UINT kBasesBox = 254, kProgramBox = 253;
    static constexpr UINT kInformation = 273, kProgramVersion = 277, kLastBases = 272, kLastProgram = 276;
    static constexpr UINT kNextBases = 274, kNextProgram = 1677, kBasesVersion = 301;
    static constexpr UINT kUpdateBases = 255, kUpdateApplication = 256, kOfflineBases = 1802;
    static constexpr UINT kBasesPicture = 311, kProgramPicture = 312;
    static constexpr UINT kFirstBitmap = 1401;  // 1401 to 1404
    // Update kinds as the update events carry them.
    static constexpr int kKindApplication = 0, kKindBases = 2;

    // `protectionStatus` fires when box 254 changes (may be null).
    CPageMainUpdates(std::unique_ptr<IUpdatesPageModel> model, boost::signals2::signal<void()>* protectionStatus);

    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int) override { }
    void Refresh() override { FullRefresh(); }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

    BOOL OnInitDialog() override;

    // The five events the main window forwards (messages 1479, 1490, 1501, 1512, 1523).
    void OnUpdateStarted(int kind);
    void OnUpdateFinished(int kind);
    void OnUpdateProgress(int percent);
    void OnUpdateEndedWithMessage(int kind, UINT stringId);
    // Both boxes from the settings and the texts; callable from any thread (posted off the UI thread).
    void FullRefresh();
    void RefreshTexts();

    CUpdaterDlg& Panel() { return panel_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM) override;

private:
    void SetBoxState(UINT id, bool on);
    void SetText(UINT id, const std::string& text);
    void EnableLinkOf(int kind, bool enable);

    std::unique_ptr<IUpdatesPageModel> model_;
    boost::signals2::signal<void()>* protectionStatus_;
    // Bitmaps 1401 to 1404; pictures 311 and 312 show the first and the third.
    std::array<CBitmap, 4> bitmaps_;
    CUpdaterDlg panel_;
    unsigned long uiThread_ = 0;
};

// The first line of a version file without its line end, at most 1,023 characters; "" when missing.
std::string ReadAppVersion(const std::string& path);

// Runs the proxy settings dialog modally over `parent`.
using ProxySettingsRunner = std::function<void(CWnd* parent)>;

// The page over the program's own services; box 254 fires the signals' update notification (the
// protection-status signal). Without `runProxySettings` a link in a message only logs.
std::unique_ptr<Shell::IMainPage> MakeUpdatesPage(
    const Shell::MainPageContext& context, ProxySettingsRunner runProxySettings = {});

// The main window's forwarding of the update client's messages 1479 (started), 1490 (finished),
// 1501 (progress), 1512 (ended with message 7030) and 1523 (ended with message 7031) to its
// updates page, wParam as the argument. False for any other message or page.
bool ForwardUpdateMessage(Shell::IMainPage* page, UINT message, WPARAM wParam);

}  // namespace KorvelAV::Update
