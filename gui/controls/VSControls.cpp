#include "gui/controls/VSControls.h"

#include "gui/skin/SkinDraw.h"

IMPLEMENT_DYNAMIC(CVSEdit, CEdit)
IMPLEMENT_DYNAMIC(CVSRichLabel, CRichEditCtrl)
IMPLEMENT_DYNAMIC(CVSListBox, CListBox)
IMPLEMENT_DYNAMIC(CVSCheckListBox, CVSListBox)
IMPLEMENT_DYNAMIC(CVSComboBox, CComboBox)
IMPLEMENT_DYNAMIC(CVSImgCombo, CVSComboBox)
IMPLEMENT_DYNAMIC(CVSCheckComboBox, CVSComboBox)
IMPLEMENT_DYNAMIC(CVSProgressCtrl, CProgressCtrl)
IMPLEMENT_DYNAMIC(CVSSliderCtrl, CSliderCtrl)
IMPLEMENT_DYNAMIC(CVSTabCtrl, CTabCtrl)
IMPLEMENT_DYNAMIC(CVSTreeCtrl, CTreeCtrl)
IMPLEMENT_DYNAMIC(CVSHeaderCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CVSListCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CVSTreeListCtrl, CVSListCtrl)
IMPLEMENT_DYNAMIC(CVSUpDownCtrl, CSpinButtonCtrl)
IMPLEMENT_DYNAMIC(CVSDateTimePickerCtrl, CDateTimeCtrl)

void CVSProgressCtrl::SetImages(CImageList* background, HBITMAP bar, HBITMAP barRound)
{
    background_ = background;
    barBitmap_ = bar;
    barRound_ = barRound;
    Redraw();
}

