/*
 * Runs a modal, resizable popup that edits the chosen action of rows in a threat collection shared
 * with its caller. Clicks arrive in WindowProc, become a mode number in Command and reach the
 * selected rows through SetMode. Selection changes go the other way, from the list through
 * SyncFromSelection to the buttons. Both paths meet in SetMode, whose write flag tells whether the
 * rows change or just the buttons. OnInitDialog records the first window size and the control
 * rectangles, and Layout derives later positions from them, so a resize can place nothing before
 * that has happened.
 */
#include "gui/pages/scan/CustomActionsDlg.h"

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSDraw.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

using namespace KorvelAV;

namespace {

// The controls that stand for the modes that one click sets.
constexpr UINT kModeButtons[] = {CCustomActionsDlg::kDisinfect, CCustomActionsDlg::kQuarantine,
    CCustomActionsDlg::kIgnore, CCustomActionsDlg::kDelete, CCustomActionsDlg::kDisinfectElseQuarantine,
    CCustomActionsDlg::kDisinfectOnly, CCustomActionsDlg::kDisinfectElseDelete};

}  // namespace

CCustomActionsDlg::CCustomActionsDlg(std::shared_ptr<Gui::CThreatsCache> collection, CWnd* parent)
    : CVSCommonPopupDlgResizingTest(kTemplate, parent), collection_(std::move(collection))
{ }

CCustomActionsDlg::~CCustomActionsDlg() = default;

BOOL CCustomActionsDlg::OnInitDialog()
{
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    SetResizable(TRUE);
    AddCaptionButton(kMaximize);

    // The lookup may leave list_ null; the uses of it in this class are guarded for that, and the
    // buttons then show mode 0.
    GetSkinThreatsList(this, static_cast<int>(kList), &list_);
    if (list_) {
        list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
        // Images one pixel wide and 26 high set the row height, because a report list makes its
        // rows at least as tall as its small images. The image list is a member because the
        // control goes on using it after this method returns.
        rows_.Create(1, 26, ILC_COLORDDB | ILC_MASK, 3, 0);
        CBitmap strip;
        if (strip.LoadBitmap(1763))
            rows_.Add(&strip, RGB(255, 0, 255));
        list_->SetImageList(&rows_, LVSIL_STATE);
        list_->SetImageList(&rows_, LVSIL_SMALL);
        // Each pair is a skin string id and a width in pixels; the position in the array is the
        // column number.
        const std::pair<UINT, int> columns[] = {{128, 130}, {129, 60}, {130, 290}, {126, 80}};
        for (int c = 0; c < 4; ++c)
            list_->InsertColumn(c, Gui::ThreatsSkinString(columns[c].first).c_str(), LVCFMT_LEFT, columns[c].second);
        list_->SetColumnFlags(0, CVSListCtrl::kColumnMinWidth);
        list_->SetColumnFlags(1, CVSListCtrl::kColumnFixed);
        list_->SetColumnFlags(2, CVSListCtrl::kColumnMinWidth);
        list_->SetColumnMinWidth(0, 110);
        list_->SetColumnMinWidth(2, 300);
        list_->SetBorder(CSkinScheme::Instance().GetColor("BORDER_COLOR"), 1);
        list_->Init();
    }

    const std::string product = Shell::LoadProductName();
    SetWindowText(product.c_str());
    SetCaptionTextAndFont(
        true, product.c_str(), "Tahoma", 10, CSkinScheme::Instance().GetColor("WINDOW_HEADER_TEXT"), 1, 0);

    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    RECT window;
    GetWindowRect(&window);
    // The size at opening is the zero point from which Layout measures growth, and below it also
    // becomes the smallest size for dragging.
    firstWindow_ = SIZE {window.right - window.left, window.bottom - window.top};
    for (const UINT id :
        {kList, kText, kCloseButton, kMinimise, kLink, kSelectAll, kOk, kCancel, kLabel1, kLabel2, kLabel3, kDisinfect,
            kQuarantine, kIgnore, kDelete, kDisinfectElseQuarantine, kDisinfectOnly, kDisinfectElseDelete})
        if (HWND control = Item(id)) {
            RECT r;
            ::GetWindowRect(control, &r);
            // GetWindowRect answers in screen coordinates, but MoveWindow takes a child's position
            // in its parent's client coordinates, so the rectangle is converted before it is kept.
            ScreenToClientRect(m_hWnd, &r);
            placed_.push_back({id, r});
        }
    SetMinTrackSize(firstWindow_.cx, firstWindow_.cy);

    if (list_) {
        list_->SetActionColumnMode(Gui::kActionIcon);
        list_->SetCollection(collection_, true);
        // Selecting the first row gives SyncFromSelection an action to show as soon as the dialog
        // opens.
        if (list_->GetItemCount() > 0)
            list_->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    SyncFromSelection();
    return TRUE;
}

// Shows a mode in the buttons and, if write is set and the mode is new, gives it to the selected
// rows. Modes 1, 3 and 5 are variants of disinfecting that share one main button and are told
// apart by the radio buttons. Mode 3, for example, disables kDisinfect, checks
// kDisinfectElseDelete and clears the other two.
void CCustomActionsDlg::SetMode(int mode, bool write)
{
    // Has to be worked out before mode_ is overwritten; it keeps a repeated click from writing the
    // same action to the rows again.
    const bool changed = mode != mode_;
    mode_ = mode;
    // Stays 0 for a mode outside 0 to 5, and then no main button is disabled.
    UINT stands = 0;
    switch (mode) {
    case 0:
        stands = kIgnore;
        break;
    case 2:
        stands = kDelete;
        break;
    case 4:
        stands = kQuarantine;
        break;
    case 1:
    case 3:
    case 5:
        stands = kDisinfect;
        break;
    default:
        break;
    }
    // The main button of the current mode is the disabled one. The former one is enabled again
    // when the mode moves to another button; going from 1 to 5 leaves kDisinfect disabled.
    if (disabled_ && disabled_ != stands)
        if (HWND previous = Item(disabled_))
            ::EnableWindow(previous, TRUE);
    disabled_ = stands;
    if (HWND now = stands ? Item(stands) : nullptr)
        ::EnableWindow(now, FALSE);
    // For other modes the radio marks stay as they were, and Command reads them when kDisinfect is
    // clicked next.
    if (stands == kDisinfect) {
        const std::pair<UINT, int> radios[]
            = {{kDisinfectOnly, 1}, {kDisinfectElseDelete, 3}, {kDisinfectElseQuarantine, 5}};
        for (const auto& [id, radioMode] : radios)
            if (HWND radio = Item(id))
                ::SendMessage(radio, BM_SETCHECK, radioMode == mode ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (changed && write && list_) {
        list_->SetSelectedAction(mode);
        list_->Invalidate(FALSE);
    }
}

void CCustomActionsDlg::SyncFromSelection()
{
    for (const UINT id : kModeButtons)
        if (HWND control = Item(id)) {
            ::ShowWindow(control, SW_SHOW);
            ::EnableWindow(control, TRUE);
        }
    // The loop has just enabled all the mode buttons, so there is no disabled one left for SetMode
    // to restore.
    disabled_ = 0;
    const bool one = list_ && !list_->HasManySelected() && !list_->HasNoSelection();
    // No mode equals -1, so SetMode will see a change. That makes the false below essential: it is
    // what keeps a mere change of selection from writing an action into the rows.
    mode_ = -1;
    SetMode(one ? list_->GetSelectedAction() : 0, false);
}

void CCustomActionsDlg::Command(UINT id)
{
    // A radio button that does not exist counts as unchecked.
    auto checked = [this](UINT radio) {
        HWND control = Item(radio);
        return control && ::SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    switch (id) {
    case kDisinfect:
        // The radio marks decide the variant. If neither of the two tested is checked, the mode is
        // 5, which also covers the case where none has been marked yet.
        SetMode(checked(kDisinfectOnly) ? 1 : checked(kDisinfectElseDelete) ? 3 : 5, true);
        break;
    case kQuarantine:
        SetMode(4, true);
        break;
    case kIgnore:
        SetMode(0, true);
        break;
    case kDelete:
        SetMode(2, true);
        break;
    case kDisinfectElseQuarantine:
        SetMode(5, true);
        break;
    case kDisinfectOnly:
        SetMode(1, true);
        break;
    case kDisinfectElseDelete:
        SetMode(3, true);
        break;
    case kSelectAll:
        if (list_)
            list_->SelectAll();
        // With two or more rows selected this shows mode 0 in the buttons without writing it to
        // the rows.
        SyncFromSelection();
        break;
    case kOk:
        Close(kAccepted);
        break;
    case kCancel:
    case kCloseButton:
        Close(kCancelled);
        break;
    default:
        break;
    }
}

// Buttons, OnOK and OnCancel all end here. The first code stands and later calls do nothing; since
// both codes differ from 0, closed_ also serves as the flag for an open dialog.
void CCustomActionsDlg::Close(int code)
{
    if (closed_)
        return;
    closed_ = code;
    EndDialog(code);
}

BOOL CCustomActionsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && list_ && hdr->hwndFrom == list_->m_hWnd) {
        if (hdr->code == LVN_GETINFOTIP) {
            // The dialog's list shows no tips.
            auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lParam);
            // An empty text leaves nothing to show. The size is tested first because even an empty
            // string needs room for its terminator.
            if (tip->pszText && tip->cchTextMax > 0)
                tip->pszText[0] = '\0';
            if (result)
                *result = 0;
            return TRUE;
        }
        if (hdr->code == NM_CLICK) {
            // The base handles the click first, so that the selection is read after whatever that
            // handling changes.
            CVSCommonPopupDlgResizingTest::OnNotify(wParam, lParam, result);
            SyncFromSelection();
            return TRUE;
        }
    }
    return CVSCommonPopupDlgResizingTest::OnNotify(wParam, lParam, result);
}

BOOL CCustomActionsDlg::PreTranslateMessage(MSG* msg)
{
    // Moving the selection by keyboard sends no NM_CLICK, so the buttons are brought up to date
    // when a key is released in the list.
    const BOOL handled = CVSCommonPopupDlgResizingTest::PreTranslateMessage(msg);
    if (msg->message == WM_KEYUP && list_ && msg->hwnd == list_->m_hWnd)
        SyncFromSelection();
    return handled;
}

// Moves the controls from their rectangles at opening, not from their present ones, so repeated
// resizing adds up no error. Width and height must measure the whole window, as firstWindow_ does.
// If that was 600 by 400 and the window is now 700 by 450, dx is 100 and dy is 50: the list grows
// by both, OK and Cancel shift by both, and the link just moves down 50.
void CCustomActionsDlg::Layout(int width, int height)
{
    const int dx = width - firstWindow_.cx, dy = height - firstWindow_.cy;
    RECT closeButton {};
    for (const Placed& p : placed_) {
        HWND control = Item(p.id);
        if (!control)
            continue;
        RECT r = p.rect;
        switch (p.id) {
        case kList:
            r.right += dx;
            r.bottom += dy;
            break;
        case kText:
            r.right += dx;
            break;
        case kLink:
            ::OffsetRect(&r, 0, dy);
            break;
        case kSelectAll:
        case kOk:
        case kCancel:
            ::OffsetRect(&r, dx, dy);
            break;
        default:
            // Buttons 200 and 205, the labels, the mode buttons and radio buttons.
            ::OffsetRect(&r, dx, 0);
            break;
        }
        if (p.id == kCloseButton)
            closeButton = r;
        ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    // The maximize button is not among the placed controls and follows the close button instead.
    // With a close button from 500 to 520, w is 20 and the maximize button starts at 475. If the
    // close button was not found, its rectangle is empty and this step is skipped.
    if (MaximizeBtn().m_hWnd && closeButton.right > closeButton.left) {
        RECT max;
        MaximizeBtn().GetWindowRect(&max);
        const int w = closeButton.right - closeButton.left;
        MaximizeBtn().MoveWindow(
            closeButton.left - w - 5, closeButton.top, max.right - max.left, max.bottom - max.top, FALSE);
    }
    // The moves were made without repainting; the controls are invalidated in a second pass, when
    // all have reached their final places.
    for (const Placed& p : placed_)
        if (HWND control = Item(p.id))
            ::InvalidateRect(control, nullptr, FALSE);
    // InvalidateRect covers the client area alone, so the list's frame is repainted separately; 1
    // asks for the whole frame.
    if (list_)
        list_->SendMessage(WM_NCPAINT, 1, 0);
}

LRESULT CCustomActionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            const UINT id = LOWORD(wParam);
            if (id == kOk || id == kCancel || id == kCloseButton || id == kSelectAll || id == kDisinfect
                || id == kQuarantine || id == kIgnore || id == kDelete || id == kDisinfectElseQuarantine
                || id == kDisinfectOnly || id == kDisinfectElseDelete) {
                Command(id);
                return 0;
            }
            // Clicks on these two are taken here and have no effect.
            if (id == kLink || id == kMinimise)
                return 0;
        }
        break;
    case WM_USER + 140:  // a link button's click: the link does nothing
        return 0;
    case WM_SHOWWINDOW:
        if (wParam && list_) {
            // The base shows the window first, and then the list gets the focus, so that the arrow
            // keys work on the rows at once.
            const LRESULT result = CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
            list_->SetFocus();
            return result;
        }
        break;
    case WM_POPUP_RESIZED: {
        const LRESULT result = CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
        Layout(static_cast<int>(wParam), static_cast<int>(lParam));
        return result;
    }
    default:
        break;
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}
