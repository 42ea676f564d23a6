#include "gui/controls/VSCommonPopupDlg.h"

#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinScheme.h"

namespace {

CBitmap* SkinBitmap(UINT id) { return id ? CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id)) : nullptr; }

void BuildList(CImageList& list, UINT id, int cx, int cy, int initial, UINT flags, COLORREF mask)
{
    list.DeleteImageList();
    list.Create(cx, cy, flags | ILC_MASK, initial, 1);
    if (CBitmap* bitmap = SkinBitmap(id))
        list.Add(bitmap, mask);
}

}  // namespace

CVSCommonPopupDlg::CVSCommonPopupDlg(UINT templateId, CWnd* parent) : CVSSkinDialogT<CVSDialog>(templateId, parent) { }

PopupImages& CVSCommonPopupDlg::Images()
{
    static PopupImages images;
    return images;
}

void CVSCommonPopupDlg::SetPopupImages(UINT bitmapA, UINT bitmapB, UINT bitmapC, UINT bitmapD, UINT buttonBitmap,
    UINT id1, UINT id2, UINT iconBitmap, UINT headerBitmap, int iconX, int iconY, int metric1, int metric2,
    int cornerRadius)
{
    PopupImages& p = Images();
    BuildList(p.listA, bitmapA, 8, 33, 3, ILC_COLORDDB, 0xFF00FF);
    BuildList(p.listB, bitmapB, 16, 20, 8, ILC_COLOR24, 0);
    BuildList(p.listC, bitmapC, 8, 33, 3, ILC_COLOR24, 0xFF00FF);
    BuildList(p.listD, bitmapD, 16, 20, 8, ILC_COLOR24, 0);
    BuildList(p.buttons, buttonBitmap, 18, 18, 10, ILC_COLOR24, 0x0000FF);
    p.icon = SkinBitmap(iconBitmap);
    p.hasIcon = iconBitmap != 0 && p.icon != nullptr;
    p.header = SkinBitmap(headerBitmap);
    p.id1 = id1;
    p.id2 = id2;
    p.iconPosition = POINT {iconX, iconY};
    p.metric1 = metric1;
    p.metric2 = metric2;
    p.cornerRadius = cornerRadius;
}

BOOL CVSCommonPopupDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    PopupImages& p = Images();
    // The shared header bitmap and lists make the frame, A and B active, C and D inactive; the
    // caption is drawn in it. Before the start-up built them the template's own frame stays.
    if (p.listA.m_hImageList) {
        SetCustomRepresentation(p.header, &p.listA, nullptr, nullptr, p.listB.m_hImageList ? &p.listB : nullptr, true);
        SetMBInactiveHeader(
            p.listC.m_hImageList ? &p.listC : nullptr, p.listD.m_hImageList ? &p.listD : nullptr, kNoColor);
    }
    SetEdgesRounds(p.cornerRadius, p.cornerRadius, -1, -1);
    SetCaption(caption_.GetString(), 30, 0xFFFFFF, kNoColor, kNoColor);
    return TRUE;
}

BOOL CVSCommonPopupDlg::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE)
        OnCancel();
    return CVSSkinDialogT<CVSDialog>::PreTranslateMessage(msg);
}

void CVSCommonPopupDlg::DrawOverSkin(CDC* dc)
{
    const PopupImages& p = Images();
    if (p.hasIcon && p.icon && p.icon->m_hObject)
        DrawSkinBitmap(dc, p.iconPosition.x, p.iconPosition.y, static_cast<HBITMAP>(p.icon->m_hObject), nullptr, true);
}
