/*
 * Turns a button click or a link on the page into one of three scan requests on the shared queue.
 * Clicks come in through OnCommand and links through WindowProc; both end in QuickScan, FullScan
 * or CustomScan, so a change to those covers both ways in. A custom scan runs a modal browser
 * first and queues nothing unless it yields a path. The queue is held by reference and must
 * outlive the page.
 */
#include "gui/pages/scan/PageMainSystemScan.h"

#include <utility>

#include "gui/controls/VSButton.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/skin/SkinScheme.h"

namespace KorvelAV::Gui {

namespace {

int SkinInt(const char* name, int fallback)
{
    // Both an empty variant and one whose cast to int throws give the fallback, so a bad skin
    // value can't stop the page from opening.
    const _variant_t value = CSkinScheme::Instance().GetVariant(name);
    if (value.vt == VT_EMPTY)
        return fallback;
    try {
        return static_cast<int>(value);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

CPageMainSystemScan::CPageMainSystemScan(Shell::CScanRequestQueue& queue, ScanPathsBrowser browser)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), queue_(queue), browser_(std::move(browser))
{ }

bool CPageMainSystemScan::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    // The page starts hidden; ShowPage brings it up later.
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageMainSystemScan::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    const int top = SkinInt("ScanMenuButtonsOffsetTop", 0);
    const int bottom = SkinInt("ScanMenuButtonsOffsetBottom", 0);
    HCURSOR cursor = CSkinScheme::Instance().LoadCursor(MAKEINTRESOURCE(kButtonCursor), 0, 0, LR_DEFAULTSIZE);
    for (const UINT id : {kQuick, kFull, kCustom}) {
        CVSButton* button = nullptr;
        // A button that can't be found is skipped and the others are still set up.
        if (!GetSkinButton(this, static_cast<int>(id), &button))
            continue;
        button->SetFlat(false);
        if (cursor)
            button->SetCursor(cursor);
        button->SetVertMargins(top, bottom);
    }
    return TRUE;
}

void CPageMainSystemScan::QuickScan() { queue_.Push(Shell::kQuickScan); }

void CPageMainSystemScan::FullScan() { queue_.Push(Shell::kFullScan); }

void CPageMainSystemScan::CustomScan()
{
    std::string title;
    CSkinScheme::Instance().LoadCStringA(kBrowseTitle, title);
    CWnd* owner = GetParent() ? GetParent() : this;
    std::vector<std::string> paths;
    // A browser passed to the constructor replaces BrowseScanPaths. Whatever the answer, the owner
    // is then repainted at once, before a scan is queued.
    const bool chosen = browser_ ? browser_(owner, title, &paths) : BrowseScanPaths(owner, title, &paths);
    ::RedrawWindow(owner->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    if (chosen && !paths.empty())
        queue_.Push(Shell::kCustomScan, &paths);
}

void CPageMainSystemScan::ShowScanProgress()
{
    if (CWnd* parent = GetParent())
        parent->SendMessage(kShowScanProgressMessage, 0, 0);
}

BOOL CPageMainSystemScan::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kQuick:
            QuickScan();
            return TRUE;
        case kFull:
            FullScan();
            return TRUE;
        case kCustom:
            CustomScan();
            return TRUE;
        default:
            break;
        }
    }
    return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
}

LRESULT CPageMainSystemScan::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Two ids lead to each scan, for example 1606 and 1695 to the full one. An unknown id is
    // consumed as well.
    if (message == kLinkMessage) {
        switch (wParam) {
        case 1606:
        case 1695:
            FullScan();
            break;
        case 1680:
        case 1697:
            QuickScan();
            break;
        case 1682:
        case 1696:
            CustomScan();
            break;
        default:
            break;
        }
        return 0;
    }
    if (message == WM_SHOWWINDOW) {
        // The pointer is put back where it was before the base handling, unless its position
        // couldn't be read.
        POINT cursor {};
        const bool kept = ::GetCursorPos(&cursor) != FALSE;
        const LRESULT result = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
        if (kept)
            ::SetCursorPos(cursor.x, cursor.y);
        return result;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

}  // namespace KorvelAV::Gui
