// The owner-drawn list of the application rules tab: each row an application's icon, its name
// and path on two lines, and a picture of its mode. A click on the picture brings the mode
// selector (a combo box the dialog owns) over the cell. The list keeps one record per row, in
// row order, and owns the records' icons.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "gui/connections/FirewallRuleHandler.h"  // the application records the rows copy
#include "gui/controls/VSListCtrl.h"

namespace ListItem {

struct ItemInfo {
    int32_t id = 0;
    std::string line1;
    std::string line2;
    HICON icon = nullptr;  // owned by the list once added
    int modeIndex = 0;     // the selector index of the application's mode, 0..3
    KorvelAV::FwApplication application;  // a copy: the model frees its records on its own thread
};

}  // namespace ListItem

class CIconListCtrlEx : public CVSListCtrl {
public:
    using ItemInfo = ListItem::ItemInfo;

    static constexpr UINT kMsgHideCombo = 3191;  // answers the row under the combo, or -1
    static constexpr int kRowHeight = 36;
    static constexpr int kIconSize = 32;
    static constexpr int kPictureCount = 5;  // indexes 0..3 and index 3 disabled

    // (row, record): the row is -1 and the record null when no row was hit.
    boost::signals2::signal<void(int, ItemInfo*)> clicked;

    CIconListCtrlEx();
    ~CIconListCtrlEx() override;

    void AttachCombo(CComboBox* combo);
    CComboBox* Combo() const { return combo_; }
    SIZE ComboSize() const { return comboSize_; }
    int ComboRow() const { return comboRow_; }

    // Appends the record (its icon is the list's from now on) as a row at the end. Answers 1.
    int AddItem(const ItemInfo& record);
    // 1 when the row went (its icon destroyed), 0 when the list refused.
    int DeleteItem(int row);
    void DeleteItemById(int32_t id);
    ItemInfo* GetItem(int row);
    ItemInfo* FindItemById(int32_t id);
    int RowOfId(int32_t id) const;
    int DeleteAllItems();
    int RecordCount() const { return static_cast<int>(records_.size()); }

    // A cell's rectangle and the centred rectangle of the combo box's size in it (client).
    RECT CellRect(int row, int column) const;
    RECT ComboRect(int row) const;

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void MeasureItem(LPMEASUREITEMSTRUCT item) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawPictures();
    void HideCombo();
    void FreeRecords();

    CFont firstFont_, secondFont_;
    CComboBox* combo_ = nullptr;
    SIZE comboSize_ {36, 32};
    std::array<HBITMAP, kPictureCount> pictures_ {};
    int comboRow_ = -1;
    std::vector<ItemInfo> records_;
    // The first row of each id, rebuilt after a deletion.
    mutable std::unordered_map<int32_t, int> rowsById_;
    mutable bool indexStale_ = false;
};
