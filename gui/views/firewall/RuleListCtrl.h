// The owner-drawn lists of packet rules (CAppRuleListCtrl) and of system rule groups
// (CSystemRulesListCtrl). Each row's item data is its record, an FwRule; the row's check box
// mirrors isEnabled. One column carries an in-place combo box brought over the cell on a click.
// The parent hears of insertions, deletions and clicks through three private messages.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records it edits
#include "gui/controls/VSListCtrl.h"

class CAppRuleListCtrl : public CVSListCtrl {
public:
    using FwRule = KorvelAV::FwRule;

    static constexpr UINT kMsgRowInserted = 3191;  // to the parent: wParam row, lParam record
    static constexpr UINT kMsgRowDeleted = 3192;   // to the parent: wParam row, lParam record
    static constexpr UINT kMsgHideCombo = 3192;    // to the list: answers the row under the combo, or -1
    static constexpr UINT kMsgClicked = 3193;      // to the parent: wParam the click notification, lParam record
    static constexpr int kRowHeight = 30;
    static constexpr int kCheckSize = 15;
    static constexpr int kMaxComboPictures = 16;
    static constexpr UINT kCheckBitmap = 1717;

    CAppRuleListCtrl();
    ~CAppRuleListCtrl() override;

    // Keeps the combo box and its column, draws its pictures, makes it a hidden child of the list.
    void AttachCombo(CComboBox* combo, int column);
    void SetDrawCheckBoxes(bool on) { drawChecks_ = on; }
    void SetOwnsRecords(bool on) { ownsRecords_ = on; }
    bool OwnsRecords() const { return ownsRecords_; }

    // A row without text at `position` (-1: at the end) for `rule`, which the list owns when it
    // owns records; the check box shows isEnabled. Tells the parent; answers the row.
    int InsertRule(FwRule* rule, int position = -1);
    FwRule* GetRule(int row) const;
    bool MoveUp(int row);
    bool MoveDown(int row);
    std::vector<FwRule*> CollectRules() const;
    // The row under the combo box, -1 when none.
    int ComboRow() const { return comboRow_; }
    CComboBox* Combo() const { return combo_; }
    // A cell's rectangle in client coordinates.
    RECT CellRect(int row, int column) const;
    // The centred rectangle of the combo box's size in a cell (client coordinates).
    RECT ComboRect(int row, int column) const;

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void MeasureItem(LPMEASUREITEMSTRUCT item) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    // The virtual operations, in slot order.
    virtual void DrawRowBackground(HDC dc, int row, UINT state, const RECT& rect);
    virtual void DrawComboPictures();
    virtual void DrawCell(int column, const FwRule* rule, HDC dc, const RECT& rect);
    virtual int ComboIndexOf(const FwRule* rule) const;
    virtual void DrawComboPicture(int index, HBITMAP bitmap);
    virtual HBITMAP ComboPictureOf(const FwRule* rule) const;
    virtual std::string CellText(int column, const FwRule* rule) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawTextCell(HDC dc, const std::string& text, const RECT& rect, UINT align) const;
    void DrawPictureCell(HDC dc, const FwRule* rule, const RECT& rect) const;
    void HideCombo();
    void Swap(int from, int to);
    void ClearRecords();

    std::array<HBITMAP, kMaxComboPictures> pictures_ {};
    int comboColumn_ = -1;
    CComboBox* combo_ = nullptr;
    SIZE comboSize_ {0, 0};
    CImageList checks_;
    int comboRow_ = -1;
    bool drawChecks_ = false;
    bool ownsRecords_ = true;
};

class CSystemRulesListCtrl : public CAppRuleListCtrl {
protected:
    void DrawCell(int column, const FwRule* rule, HDC dc, const RECT& rect) override;
    std::string CellText(int column, const FwRule* rule) const override;
};

// A string of the program's (or the skin's) string table; empty when there is none.
std::string FirewallString(UINT id);
