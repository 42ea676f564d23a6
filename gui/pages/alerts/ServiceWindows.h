// The window that shows the progress of a repair of the core service; the main window opens it
// when the repair starts and forwards the progress to it.
#pragma once

#include <cstdint>
#include <functional>

#include <string>

#include "gui/controls/PictureEx.h"
#include "gui/pages/base/DlgAlert.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Shell {
class CwapTrayIcon;
}

// The repair progress (wParam: 0 to 100, above 100 taken modulo 100; -2 the repair failed; any
// other negative value: done).
constexpr UINT WM_CORE_REPAIR_PROGRESS = 2057;

class CDlgCoreRepair : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 7362;
    static constexpr UINT kProgress = 7375;
    static constexpr UINT kTimer = 2025;
    static constexpr UINT kTickMs = 500;
    static constexpr UINT kFailedString = 7381;

    // `coreState` answers the program's view of the core service (2: it runs again). `publish`
    // is told the window once it is up and null when it goes, so that the main window can
    // forward the progress to it.
    CDlgCoreRepair(std::function<int()> coreState, CWnd* parent = nullptr, std::function<void(HWND)> publish = {});

    BOOL OnInitDialog() override;
    int Position() const { return position_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Tells the user the repair failed (string 7381 in a message box).
    virtual void ShowRepairFailed();

private:
    std::function<int()> coreState_;
    std::function<void(HWND)> publish_;
    int position_ = 0;
};

// The tray icon's start-up state (icon set 3) that the service start window shows while it is up.
class ServiceStartTray {
public:
    virtual ~ServiceStartTray() = default;
    // Returns the state's id.
    virtual std::uint32_t AddStartState(const std::string& tip) = 0;
    virtual void RemoveStartState(std::uint32_t id) = 0;
};

// The program's tray icon as the start window's tray; nothing without an icon.
class CTrayStartState : public ServiceStartTray {
public:
    explicit CTrayStartState(KorvelAV::Shell::CwapTrayIcon* tray) : tray_(tray) { }
    std::uint32_t AddStartState(const std::string& tip) override;
    void RemoveStartState(std::uint32_t id) override;

private:
    KorvelAV::Shell::CwapTrayIcon* tray_;
};

// The window that waits for the core service to start: an animation, the tray's start-up state,
// and it closes once the program no longer sees the service starting (or on message 2057).
class CDlgServiceStart : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 7360;
    static constexpr UINT kText = 7370;
    static constexpr UINT kTimer = 2025;
    static constexpr UINT kTickMs = 200;
    static constexpr UINT kAnimation = 7133;  // GIF resource and the picture's control id
    static constexpr int kAnimationTop = 155;
    static constexpr UINT kTipString = 2779;
    static constexpr char kServiceName[] = "UlmaraAVCoreSvc";

    // `coreState` answers the program's view of the core service (2: it is starting).
    CDlgServiceStart(std::function<int()> coreState, ServiceStartTray& tray, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    const Controls::CPictureEx& Picture() const { return picture_; }
    bool TrayStateShown() const { return trayState_ != 0; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::function<int()> coreState_;
    ServiceStartTray& tray_;
    std::uint32_t trayState_ = 0;
    Controls::CPictureEx picture_;
};

// The notice that an incompatible program was found; it shows the program's description and
// fades. `DoModal` answers 1 when it closed by a click or by its fade.
class CDlgAlertCompatibility : public CDlgNotify {
public:
    static constexpr UINT kTemplate = 3178;
    static constexpr UINT kText = 3514;

    explicit CDlgAlertCompatibility(CWnd* parent = nullptr) : CDlgNotify(kTemplate, parent) { }
    void SetText(const std::string& text) { text_ = text; }
    void SetFlag(bool flag) { flag_ = flag; }
    bool Flag() const { return flag_; }
    BOOL OnInitDialog() override;

private:
    std::string text_;
    bool flag_ = false;
};
