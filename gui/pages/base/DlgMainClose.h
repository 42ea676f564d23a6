// The notice, the first times the main window is closed, that the program stays in the
// notification area; it offers not to show the notice again ("ShowMainCloseDialog").
#pragma once

#include <string>

#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Shell {
class CAppSettings;
}

class CDlgMainClose : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 271;
    static constexpr UINT kText = 2550;         // rich label
    static constexpr UINT kDoNotShow = 2544;    // check box
    static constexpr UINT kClose = 2548;
    static constexpr UINT kCloseAndMind = 2549;  // writes the check box's answer
    static constexpr UINT kTextString = 242;

    CDlgMainClose(KorvelAV::Shell::CAppSettings& settings, CWnd* owner);

    BOOL OnInitDialog() override;
    // The RTF put into the rich label ("" when the text did not convert).
    const std::string& RichText() const { return rtf_; }
    bool IsClosed() const { return closed_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close();

    KorvelAV::Shell::CAppSettings& settings_;
    std::string rtf_;
    bool closed_ = false;
};
