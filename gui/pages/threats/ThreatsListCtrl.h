// The owner-drawn virtual list of every threat view: rows drawn from a shared CThreatsCache
// (name, kind icon, path, and an action or status column in one of four modes), an in-place
// action selector that opens the owner's combo box over the row's cell, a tool tip with name and
// path, Ctrl+A, and an overlay text that replaces the rows while a count is shown. Header clicks
// never sort.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "gui/connections/CollectionMirror.h"
#include "gui/controls/VSListCtrl.h"

namespace KorvelAV::Gui {

// Action-column modes.
enum ThreatsActionColumn : int {
    kActionText = 0,
    kActionIcon = 1,
    kStatusText = 2,
    kActionSelector = 3,
};

// The string id of an action's text, 0 for an action without one.
UINT ThreatActionStringId(std::int32_t action);
// The bitmap id of an action's icon, 0 for none.
UINT ThreatActionBitmapId(std::int32_t action);
// The bitmap id of a row's kind icon.
UINT ThreatKindBitmapId(std::int32_t iconKind);
// The string id of an action status's text, 0 for a status without one.
UINT ThreatStatusStringId(std::int32_t status);
// A skin string, empty for id 0 or an unknown id.
std::string ThreatsSkinString(UINT id);

// The proxy that lists without one of their own read their collections through (the program's
// core-service proxy); null: none.
void SetDefaultThreatsProxy(CRpcProxy* proxy);
CRpcProxy* DefaultThreatsProxy();

// The skin image list of the selector's drop-down button: images 0 disabled, 1 normal,
// 2 pressed, 3 hot.
inline constexpr UINT kThreatsDropDownImages = 1790;
// The string formatted with the overlay count.
inline constexpr UINT kOverlayString = 7402;
// The line along each row's bottom edge.
inline constexpr COLORREF kThreatsRowLine = 0xE7E1D4;

}  // namespace KorvelAV::Gui

class CThreatsListCtrl : public CVSListCtrl {
    DECLARE_DYNAMIC(CThreatsListCtrl)
public:
    using Cache = KorvelAV::Gui::CThreatsCache;

    CThreatsListCtrl();
    ~CThreatsListCtrl() override;

    // Loads the kind and action icons and clears the header's per-column words.
    void Init();
    void SetCollection(std::shared_ptr<Cache> collection, bool refresh);
    const std::shared_ptr<Cache>& GetCollection() const { return collection_; }
    // The proxy Refresh reads through; null: the default one.
    void SetRpcProxy(KorvelAV::Gui::CRpcProxy* proxy) { proxy_ = proxy; }
    // Updates the collection; on a change (or with `force`) and without an overlay the row
    // count follows it. Answers what the update reported; false without a collection.
    bool Refresh(bool force);
    // The row count follows the collection. Rows in step with it before its last change that
    // the change left alone are not drawn again.
    void ResetItemCount();
    int GetItemTotal() const { return collection_ ? collection_->GetCount() : 0; }

    void SetActionColumnMode(int mode);
    int ActionColumnMode() const { return mode_; }
    void SetActionCombo(CComboBox* combo) { combo_ = combo; }
    CComboBox* ActionCombo() const { return combo_; }
    // Every selected row's action becomes `action` masked by what the row allows.
    void SetSelectedAction(std::int32_t action);
    // The first selected row's action; 0 without a selection.
    std::int32_t GetSelectedAction() const;
    bool HasManySelected() const;
    bool HasNoSelection() const;
    void SelectAll();
    // 0 or more: string 7402 with the count over an empty, disabled list; negative: the rows.
    void SetOverlayCount(int count);
    int OverlayCount() const { return overlay_; }

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // Fills the combo with the actions the first selected row allows, selects its action, and
    // opens it over `face` (list client coordinates).
    void ShowActionCombo(const RECT& face);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void HeaderClick(int column) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void DrawActionCell(HDC dc, const KorvelAV::Gui::RThreatEntry& entry, const RECT& cell, int inset, bool enabled);
    // True when the click was on the selector cell and is handled here.
    bool OnLButtonDown(UINT flags, POINT point);
    void OnGetInfoTip(NMLVGETINFOTIP* tip);
    // The base's flicker-free paint without its selection-colour passes over every pixel: the
    // rows draw the selection themselves.
    void PaintRows();
    std::vector<int> ColumnWidths() const;
    // A skin text, kept for the rest of the paint that asks for it.
    const std::string& CellText(UINT id);
    void PaintOverlay();
    KorvelAV::Gui::CRpcProxy* Proxy() const;
    void DrawIcon(HDC dc, UINT bitmapId, int x, int y);

    std::array<CBitmap, 11> bitmaps_;  // kind icons 1785..1789, action icons 7153..7158
    std::shared_ptr<Cache> collection_;
    KorvelAV::Gui::CRpcProxy* proxy_ = nullptr;
    int mode_ = KorvelAV::Gui::kActionText;
    CComboBox* combo_ = nullptr;
    bool pendingClick_ = false;
    POINT click_ {-1, -1};
    int overlay_ = -1;
    // The collection's change count the rows last followed, when they are in step with it.
    bool inStep_ = false;
    std::uint64_t shownChanges_ = 0;
    CFont cellFont_, overlayFont_;
    CBitmap canvas_;
    bool painting_ = false;
    std::vector<int> paintWidths_;
    std::map<UINT, std::string> paintTexts_;
    SIZE canvasSize_ {0, 0};
};
