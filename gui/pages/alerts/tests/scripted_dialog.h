// A modal alert that runs a test's script on its own thread once it is up, then ends with
// kStillOpen if the script left it open, so each case sees what the window did by itself.
#pragma once

#include <functional>

#include "platform/ui/ui.h"

namespace alerttest {

inline constexpr INT_PTR kStillOpen = -99;
inline constexpr UINT WM_RUN_SCRIPT = WM_APP + 1;
inline constexpr UINT WM_AFTER_SCRIPT = WM_APP + 2;

template <class Dialog>
class Scripted : public Dialog {
public:
    using Dialog::Dialog;
    std::function<void(Scripted&)> script;

    BOOL OnInitDialog() override
    {
        const BOOL r = Dialog::OnInitDialog();
        this->PostMessage(WM_RUN_SCRIPT);
        return r;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_RUN_SCRIPT) {
            if (script)
                script(*this);
            this->PostMessage(WM_AFTER_SCRIPT);
            return 0;
        }
        if (message == WM_AFTER_SCRIPT) {
            this->EndDialog(static_cast<int>(kStillOpen));
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }
};

}  // namespace alerttest
