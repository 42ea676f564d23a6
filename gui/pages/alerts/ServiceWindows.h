// The window that shows the progress of a repair of the core service; the main window opens it
// when the repair starts and forwards the progress to it.
#pragma once

#include <cstdint>
#include <functional>

#include <string>

#include "gui/pages/base/DlgAlert.h"
#include "gui/skin/SkinDialog.h"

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

    // `coreState` answers the program's view of the core service (2: it runs again).
    CDlgCoreRepair(std::function<int()> coreState, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    int Position() const { return position_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Tells the user the repair failed (string 7381 in a message box).
    virtual void ShowRepairFailed();

private:
    std::function<int()> coreState_;
    int position_ = 0;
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
