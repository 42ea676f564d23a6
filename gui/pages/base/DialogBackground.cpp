#include "gui/pages/base/DialogBackground.h"

#include "gui/skin/SkinScheme.h"

bool LoadBackgroundBitmap(CVSDialog& dialog, UINT bitmapId, bool resize, COLORREF transparent)
{
    if (!dialog.m_hWnd)
        return false;
    if (!dialog.FrameBackground())
        return dialog.LoadBkg(bitmapId, resize, transparent) != FALSE;
    CBitmap* bitmap = CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(bitmapId & 0xFFFF));
    if (!bitmap)
        return false;
    // Only the frame's background changes: its caption and system-menu places stay.
    const int captionHeight = dialog.CaptionHeight();
    const RECT sysMenu = dialog.SysMenuRect();
    dialog.SetCustomRepresentation(
        bitmap, dialog.Header(), dialog.CloseImages(), dialog.SystemIcon(), dialog.Bounds(), false);
    dialog.SetCaptionHeight(captionHeight);
    dialog.SetSysMenuRect(sysMenu.left, sysMenu.top, sysMenu.right, sysMenu.bottom);
    dialog.BuildFrameBitmap();
    ::InvalidateRect(dialog.m_hWnd, nullptr, TRUE);
    return true;
}
