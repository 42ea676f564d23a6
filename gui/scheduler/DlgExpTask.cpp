#include "gui/scheduler/DlgExpTask.h"

#include <iterator>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSLabel.h"
#include "gui/skin/SkinScheme.h"

namespace {

constexpr UINT kProductNameString = 107;
constexpr UINT kRunNowString = 188;
constexpr UINT kNotNowString = 189;
constexpr UINT kHiddenButtonString = 3169;
constexpr UINT kFirstDelayString = 2958;
constexpr int kDelays[] = {300, 600, 1800, 3600, 10800, 43200};
constexpr int kWidth = 350, kHeight = 180;
constexpr int kLabelLeft = 80, kLabelTop = 47, kLabelWidth = 250, kLabelHeight = 58;
constexpr int kButtonWidth = 92, kButtonHeight = 24;

std::string SkinString(UINT id, const char* fallback = "")
{
    std::string text;
    if (CSkinScheme::Instance().LoadCStringA(id, text) < 0)
        return fallback;
    return text;
}

// The text's extent in the window's font.
SIZE TextExtent(HWND window, const std::string& text)
{
    SIZE size {0, 0};
    HDC dc = ::GetDC(window);
    if (!dc)
        return size;
    HGDIOBJ old = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(::SendMessage(window, WM_GETFONT, 0, 0)))
        old = ::SelectObject(dc, font);
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old)
        ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return size;
}

void Place(HWND control, int x, int y, int w, int h)
{
    if (control)
        ::SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CDlgExpTask::CDlgExpTask(CWnd* parent) : CVSCommonPopupDlg(kTemplateId, parent) { }

INT_PTR CDlgExpTask::DoModal(const std::string& text)
{
    text_ = text;
    return CVSCommonPopupDlg::DoModal();
}

int CDlgExpTask::DelayOfPosition(int position)
{
    if (position < 0 || position >= static_cast<int>(std::size(kDelays)))
        return kDelays[0];
    return kDelays[position];
}

int CDlgExpTask::CountLines(const std::string& text)
{
    int lines = 1;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        ++lines;
    return lines;
}

void CDlgExpTask::LabelHeight(int lines, int lineHeight, int& height, int& extra)
{
    if (lines > 4) {
        height = lines * lineHeight - 2 * lines;
        extra = height - kLabelHeight;
    } else {
        height = kLabelHeight;
        extra = 0;
    }
}

BOOL CDlgExpTask::OnInitDialog()
{
    CVSCommonPopupDlg::OnInitDialog();
    CSkinScheme& skin = CSkinScheme::Instance();
    SetCaption(SkinString(kProductNameString, "Ulmara Devive").c_str(), CaptionLeft(),
        skin.GetColor("WINDOW_HEADER_TEXT"), skin.GetColor("TEXT_COLOR"), static_cast<COLORREF>(-1));

    const int lines = CountLines(text_);
    HWND label = ::GetDlgItem(m_hWnd, kLabelId);
    if (auto* skinned = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(label)))
        skinned->SetText(text_, false);
    else if (label)
        ::SetWindowText(label, text_.c_str());
    const int lineHeight = label ? TextExtent(label, text_).cy : 0;
    int labelHeight = kLabelHeight, extra = 0;
    LabelHeight(lines, lineHeight, labelHeight, extra);
    Place(label, kLabelLeft, kLabelTop, kLabelWidth, labelHeight);

    ::SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, extra + kHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    SetEdgesRounds(7, 7, 7, 7);

    const struct {
        int id;
        int x;
        UINT text;
    } buttons[] = {
        {kRunNowId, 75, kRunNowString}, {kNotNowId, 177, kNotNowString}, {kHiddenButtonId, 229, kHiddenButtonString}};
    for (const auto& b : buttons) {
        HWND button = ::GetDlgItem(m_hWnd, b.id);
        Place(button, b.x, extra + 140, kButtonWidth, kButtonHeight);
        if (button)
            ::SetWindowText(button, SkinString(b.text).c_str());
    }
    if (HWND hidden = ::GetDlgItem(m_hWnd, kHiddenButtonId))
        ::ShowWindow(hidden, SW_HIDE);

    // The remind box as wide as its image and text; the delay combo right of it.
    HWND box = ::GetDlgItem(m_hWnd, kRemindBoxId);
    int boxTextWidth = 0;
    if (box) {
        char caption[256] = {};
        ::GetWindowText(box, caption, sizeof caption);
        const SIZE text = TextExtent(box, caption);
        boxTextWidth = text.cx;
        RECT rc {};
        ::GetWindowRect(box, &rc);
        Place(box, 80, extra + 110, text.cx + 20, rc.bottom - rc.top);
    }
    // The combo's 100 pixels are the height with its list dropped: the window keeps the
    // height of its field, as the layer's combo box has no height of its own for the list.
    HWND combo = ::GetDlgItem(m_hWnd, kDelayComboId);
    if (combo) {
        RECT field {};
        ::GetWindowRect(combo, &field);
        Place(combo, boxTextWidth + 100, extra + 107, 85, field.bottom - field.top);
        ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (UINT i = 0; i < std::size(kDelays); ++i) {
            const std::string entry = SkinString(kFirstDelayString + i);
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        }
        ::SendMessage(combo, CB_SETCURSEL, 0, 0);
    }

    // Centred on the desktop.
    RECT rc {};
    ::GetWindowRect(m_hWnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2,
        (::GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CDlgExpTask::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kRunNowId:
        EndDialog(kMissedRunNow);
        return TRUE;
    case kNotNowId: {
        HWND box = ::GetDlgItem(m_hWnd, kRemindBoxId);
        auto* skinned = dynamic_cast<CVSCheckBox*>(CWnd::FromHandlePermanent(box));
        remind_ = skinned ? skinned->GetCheck() == BST_CHECKED
                          : (box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED);
        if (remind_) {
            HWND combo = ::GetDlgItem(m_hWnd, kDelayComboId);
            delay_ = DelayOfPosition(combo ? static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0)) : -1);
        }
        EndDialog(kMissedNotNow);
        return TRUE;
    }
    case kCloseId:
        EndDialog(kMissedDrop);
        return TRUE;
    default:
        return CVSCommonPopupDlg::OnCommand(wParam, lParam);
    }
}

int CDlgExpTaskPrompt::Ask(const std::string& text, bool& remind, int& delaySeconds)
{
    CDlgExpTask dialog(parent_);
    const INT_PTR answer = dialog.DoModal(text);
    remind = dialog.IsRemindChecked();
    delaySeconds = dialog.GetRemindDelay();
    return static_cast<int>(answer);
}
