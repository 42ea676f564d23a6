/*
 * Gives the caption button its images and paints the one for its present state over the dialog's
 * background.
 */
#include "gui/skin/SkinChild.h"

#include "gui/skin/SkinDraw.h"

void CVSCaptionButton::SetImage(CImageList* images, int first, bool relayout)
{
    images_ = images;
    first_ = first;
    if (relayout && m_hWnd && images) {
        const SIZE size = ImageListGetIconSize(images);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Redraw();
}

void CVSCaptionButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item)
        return;
    CDC* dc = CDC::FromHandle(item->hDC);
    if (!DrawParentBackground(item->hDC))
        ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
    if (!images_)
        return;
    int index = first_;
    // Disabled is tested first and so wins over pressed.
    if (item->itemState & ODS_DISABLED)
        index += 3;
    else if (item->itemState & ODS_SELECTED)
        index += 1;
    // The list may be short: with two images and first_ 0, a disabled button asks for 3 and gets
    // 0.
    if (index >= images_->GetImageCount())
        index = first_;
    DrawImageListIconTransparent(images_, index, dc, item->rcItem);
}
