// Custom draw (NM_CUSTOMDRAW) and the list view's image lists, label editing and info tips,
// with the values the Windows API documents. Notifications go out in their W form.
#pragma once

#include "platform/ui/controls/controls.h"

// Declares the codes and structures for custom draw notifications and for some list view messages;
// it holds no executable code. A draw notification carries an NMCUSTOMDRAW whose dwDrawStage names
// the phase, and the CDRF_ value the handler returns decides what is drawn and which later stages
// are sent. Codes based on negative numbers wrap as unsigned, so -12 is 0xFFFFFFF4.
constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);

constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
// A flag combined with a phase, so an item's prepaint stage is 0x00010001. Compare whole stage
// values, since testing the phase bit alone would also match the control's own prepaint.
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr DWORD CDDS_SUBITEM = 0x00020000;

constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_NEWFONT = 0x02;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
// Shares its value with CDRF_NOTIFYITEMDRAW; the stage being answered decides which meaning
// applies.
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;

constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_GRAYED = 0x0002;
constexpr UINT CDIS_DISABLED = 0x0004;
constexpr UINT CDIS_CHECKED = 0x0008;
constexpr UINT CDIS_FOCUS = 0x0010;

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc {};
    DWORD_PTR dwItemSpec = 0;
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

struct NMLVCUSTOMDRAW {
    // Has to stay first, with NMHDR first inside it, because handlers cast the same WM_NOTIFY
    // pointer to NMHDR, NMCUSTOMDRAW or this type.
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iSubItem = 0;
    DWORD dwItemType = 0;
    COLORREF clrFace = 0;
    int iIconEffect = 0;
    int iIconPhase = 0;
    int iPartId = 0;
    int iStateId = 0;
    RECT rcText {};
    UINT uAlign = 0;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;

constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_EDITLABELS = 0x0200;

constexpr WPARAM LVSIL_NORMAL = 0;
constexpr WPARAM LVSIL_SMALL = 1;
constexpr WPARAM LVSIL_STATE = 2;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_EDITLABELA = LVM_FIRST + 23;
constexpr UINT LVM_GETEDITCONTROL = LVM_FIRST + 24;
constexpr UINT LVM_SETTOOLTIPS = LVM_FIRST + 74;
constexpr UINT LVM_GETTOOLTIPS = LVM_FIRST + 78;
constexpr UINT LVM_EDITLABELW = LVM_FIRST + 118;
constexpr UINT LVM_CANCELEDITLABEL = LVM_FIRST + 179;
constexpr UINT LVM_EDITLABEL = LVM_EDITLABELA;

constexpr UINT LVN_BEGINLABELEDIT = LVN_FIRST - 75;  // the W code
constexpr UINT LVN_ENDLABELEDIT = LVN_FIRST - 76;
constexpr UINT LVN_GETINFOTIP = LVN_FIRST - 58;

constexpr DWORD LVGIT_UNFOLDED = 0x0001;
struct NMLVGETINFOTIP {
    NMHDR hdr;
    DWORD dwFlags = 0;
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iItem = 0;
    int iSubItem = 0;
    LPARAM lParam = 0;
};
