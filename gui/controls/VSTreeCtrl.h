// The skinned tree: skin colours, a flicker-free paint that turns the system's selection and
// disabled colours into the skin's, and three-state check boxes (unchecked, checked, partly
// checked) that spread down to every loaded descendant and up to every ancestor. A child not
// loaded yet is one placeholder item ("unexpanded_yet", data 0xF00F0FF0) the checks skip.
#pragma once

#include <functional>

#include "gui/controls/VSColors.h"
#include "gui/controls/VSScrollableControl.h"


class CVSTreeCtrl : public CVSScrollableControl<CTreeCtrl> {
    DECLARE_DYNAMIC(CVSTreeCtrl)
public:
    // State images of the check boxes.
    static constexpr UINT kUnchecked = 0x1000, kChecked = 0x2000, kPartial = 0x3000;
    static constexpr DWORD_PTR kPlaceholderData = 0xF00F0FF0;
    static constexpr const char* kPlaceholderText = "unexpanded_yet";
    using MouseCallback = std::function<void(HTREEITEM item, UINT flags)>;

    CVSTreeCtrl();

    BOOL InitScrollBars() override;

    // The skin engine's colours: back, text, disabled back and text, selection back and text.
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c);
    void SetBkColor(COLORREF c);
    void SetDisabledBkColor(COLORREF c) { colors_.disabledBack = c, Redraw(); }
    void SetTextColor(COLORREF c);
    // The skin's image list of the tree's items.
    void SetImageList(CImageList* images) { treeImages_ = images, Redraw(); }
    CImageList* TreeImages() const { return treeImages_; }
    // The kind's image list (TVSIL_NORMAL or TVSIL_STATE); answers the one it replaces.
    HIMAGELIST SetImageList(HIMAGELIST images, int kind);
    // Unchecked, checked and partly checked images at the tree's item height as the state list.
    void CreateCheckImages();

    void SetSubtreeState(HTREEITEM item, UINT state);
    int SiblingsState(HTREEITEM item, UINT state) const;
    void UpdateAncestors(HTREEITEM item, UINT state);
    UINT CheckState(HTREEITEM item) const { return GetItemState(item, TVIS_STATEIMAGEMASK) & TVIS_STATEIMAGEMASK; }
    bool IsPlaceholder(HTREEITEM item) const;

    void SetButtonDownCallback(MouseCallback callback) { buttonDown_ = std::move(callback); }
    void SetButtonUpCallback(MouseCallback callback) { buttonUp_ = std::move(callback); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Answers whether the press was taken as a check toggle.
    bool ButtonDown(POINT p);
    void FlickerFreePaint();
    void SetStateImage(HTREEITEM item, UINT state) { SetItemState(item, state, TVIS_STATEIMAGEMASK); }

    CFont font_;
    SkinEditColors colors_;
    CImageList* treeImages_ = nullptr;
    CImageList checks_;
    MouseCallback buttonDown_, buttonUp_;
};
