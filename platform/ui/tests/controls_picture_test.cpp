// A dialog holding one of each standard control, drawn and compared with the committed
// reference picture. KORVELAV_UPDATE_REFERENCE=1 writes the picture anew instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/tests/controls_testkit.h"
#include "platform/ui/testing/reference_picture.h"

#ifndef KORVELAV_UI_TEST_DIR
#error "the test needs the folder of its reference pictures"
#endif

namespace {

// Builds a dialog, fills it with controls at fixed places and states, draws it once and compares
// the capture with a stored PNG. EmptyDialog supplies the bare window, the test's add lambda
// creates the children in one font, and messages then set their contents. Whatever could vary
// between runs, such as locale, dates and focus, is fixed before the capture. Moving a control, or
// changing its text or state, calls for a new reference picture.
HWND EmptyDialog(int cx, int cy)
{
    // A classic template in memory: header, then empty menu, class and title.
    alignas(4) static WORD words[16] = {};
    // The header fills the first nine words; the zeros after it stand for no menu, the default
    // class and an empty title. A template must start on a four-byte boundary, hence the
    // alignment.
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words);
    t->style = WS_POPUP | WS_BORDER | WS_VISIBLE;
    t->cdit = 0;
    t->cx = static_cast<short>(cx);
    t->cy = static_cast<short>(cy);
    return CreateDialogIndirectParam(nullptr, t, nullptr, nullptr, 0);
}

class ControlPicture : public uitest::ControlTest { };

TEST_F(ControlPicture, ADialogWithOneOfEachControlMatchesTheReference)
{
    HWND dlg = EmptyDialog(100, 100);
    ASSERT_NE(dlg, nullptr);
    // The template's size is in dialog units, which depend on the font. This sets the size in
    // pixels so that the picture keeps its dimensions.
    SetWindowPos(dlg, nullptr, 0, 0, 880, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    // Must come before the pickers and the calendar are created, so that they take the same
    // formats and names on every machine.
    setenv("LC_ALL", "C", 1);  // the pickers' formats and names
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const auto add
        = [&](const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id, DWORD ex = 0) {
              // For a child window the menu argument carries the control's id, widened first so
              // that the cast to a pointer is clean in size.
              HWND h = CreateWindowEx(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, dlg,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
              SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
              return h;
          };
    add("Button", "Group", BS_GROUPBOX, 8, 8, 150, 100, 1);
    add("Button", "Push", BS_PUSHBUTTON, 16, 28, 60, 22, 2);
    add("Button", "Default", BS_DEFPUSHBUTTON, 84, 28, 66, 22, 3);
    HWND check = add("Button", "Check", BS_AUTOCHECKBOX, 16, 56, 70, 18, 4);
    SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
    HWND radio = add("Button", "Radio", BS_AUTORADIOBUTTON, 16, 80, 70, 18, 5);
    SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    add("Button", "Off", BS_AUTORADIOBUTTON, 90, 80, 60, 18, 6);
    add("Static", "A static label with an ellipsis at its end", SS_LEFT | SS_ENDELLIPSIS, 168, 10, 140, 16, 7);
    HWND edit = add("Edit", "Edit text", ES_AUTOHSCROLL, 168, 32, 140, 20, 8, WS_EX_CLIENTEDGE);
    SendMessage(edit, EM_SETSEL, 0, 4);
    HWND list = add("ListBox", "", LBS_NOTIFY, 168, 60, 140, 60, 9, WS_EX_CLIENTEDGE);
    for (const char* s : {"First", "Second", "Third"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(list, LB_SETCURSEL, 1, 0);
    // The height of a combo box includes its dropped list. Closed, only the field shows, so the
    // 100 here does not cover the progress bar below.
    HWND combo = add("ComboBox", "", CBS_DROPDOWNLIST, 8, 120, 150, 100, 10);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Combo item"));
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    HWND drop = add("ComboBox", "Editable", CBS_DROPDOWN, 168, 128, 140, 100, 11);
    SendMessage(drop, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
    HWND progress = add(PROGRESS_CLASS, "", 0, 8, 160, 150, 16, 12);
    SendMessage(progress, PBM_SETPOS, 60, 0);
    add("Static", "", SS_ETCHEDHORZ, 8, 186, 300, 2, 13);
    HWND disabled = add("Button", "Disabled", BS_PUSHBUTTON, 8, 196, 80, 22, 14);
    EnableWindow(disabled, FALSE);
    add("Edit", "Read-only", ES_READONLY | ES_AUTOHSCROLL, 100, 196, 100, 22, 15, WS_EX_CLIENTEDGE);
    add("ScrollBar", "", SBS_VERT, 320, 8, 17, 110, 16);
    HWND track = add(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 344, 8, 128, 30, 17);
    SendMessage(track, TBM_SETTICFREQ, 20, 0);
    SendMessage(track, TBM_SETPOS, TRUE, 40);
    add("Edit", "7", ES_NUMBER, 344, 48, 60, 20, 18, WS_EX_CLIENTEDGE);
    // UDS_AUTOBUDDY takes the control created just before as its partner, so this must stay right
    // after the edit with "7". UDS_ALIGNRIGHT then places it at that edit's edge, whatever
    // position is given here.
    add(UPDOWN_CLASS, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 20, 19);
    HWND tabs = add(WC_TABCONTROL, "", 0, 344, 76, 128, 60, 20);
    for (const char* t : {"One", "Two"}) {
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(t);
        // An index past the end appends, so the tabs keep the order of the list.
        SendMessage(tabs, TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&item));
    }
    HWND view = add(WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS, 8, 230, 300, 120, 21, WS_EX_CLIENTEDGE);
    SendMessage(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
        LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char* heads[] = {"Name", "Size"};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>(heads[c]);
        col.cx = 120;
        SendMessage(view, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    for (const char* row : {"report.txt", "image.png", "notes.md"}) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = 9;
        item.pszText = const_cast<char*>(row);
        // 9 also means append here, so the row's real index is the one returned, and the second
        // column is written with that.
        const LRESULT at = SendMessage(view, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<char*>("12 KB");
        SendMessage(view, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    }
    LVITEM pick;
    // LVS_SHOWSELALWAYS keeps this selection visible although no control has the focus when the
    // picture is taken.
    pick.state = LVIS_SELECTED;
    pick.stateMask = LVIS_SELECTED;
    SendMessage(view, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&pick));
    // State image 2 is the ticked box. The mask limits the change to those bits, so row 0 gets a
    // tick and its selection is left alone.
    pick.state = INDEXTOSTATEIMAGEMASK(2);
    pick.stateMask = LVIS_STATEIMAGEMASK;
    SendMessage(view, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&pick));
    // The column of tree, pickers, fields and calendar.
    HWND tree
        = add(WC_TREEVIEW, "", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_CHECKBOXES,
            480, 8, 112, 150, 22, WS_EX_CLIENTEDGE);
    // TVI_LAST keeps siblings in call order. The returned handle is the parent for the next level,
    // so a parent must be made before its children.
    const auto node = [&](const char* text, HTREEITEM parent) {
        TVINSERTSTRUCT tvi;
        tvi.hParent = parent;
        tvi.hInsertAfter = TVI_LAST;
        tvi.item.mask = TVIF_TEXT;
        tvi.item.pszText = const_cast<char*>(text);
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi)));
    };
    HTREEITEM root = node("Folders", TVI_ROOT);
    node("Documents", root);
    HTREEITEM pictures = node("Pictures", root);
    node("Holiday", pictures);
    node("Music", TVI_ROOT);
    // Only the root is opened. Pictures has a child but stays closed, so the picture shows an open
    // and a closed button.
    SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(pictures));
    TVITEM checked;
    checked.mask = TVIF_STATE;
    checked.hItem = pictures;
    checked.state = INDEXTOSTATEIMAGEMASK(2);
    checked.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&checked));
    // A fixed moment, used by both pickers and the calendar, so the picture does not depend on the
    // day the test runs.
    SYSTEMTIME when {};
    when.wYear = 2024;
    when.wMonth = 2;
    when.wDay = 29;
    when.wHour = 13;
    when.wMinute = 5;
    HWND date = add(DATETIMEPICK_CLASS, "", DTS_SHORTDATECENTURYFORMAT, 600, 8, 112, 22, 23, WS_EX_CLIENTEDGE);
    SendMessage(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    HWND time = add(DATETIMEPICK_CLASS, "", DTS_TIMEFORMAT, 600, 36, 112, 22, 24, WS_EX_CLIENTEDGE);
    SendMessage(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    HWND hotkey = add(HOTKEY_CLASS, "", 0, 600, 64, 112, 22, 25, WS_EX_CLIENTEDGE);
    // The key goes in the low byte and the modifiers in the high byte.
    SendMessage(hotkey, HKM_SETHOTKEY, MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_SHIFT), 0);
    HWND address = add(WC_IPADDRESS, "", 0, 600, 92, 112, 22, 26, WS_EX_CLIENTEDGE);
    SendMessage(address, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(192, 168, 0, 1)));
    HWND calendar = add(MONTHCAL_CLASS, "", 0, 480, 166, 10, 10, 27);
    // Day 0 is Monday. It is set here so that the locale does not choose the first column.
    SendMessage(calendar, MCM_SETFIRSTDAYOFWEEK, 0, 0);
    SYSTEMTIME today = when;
    // The calendar marks today, which would otherwise be the real date. The 14th also keeps that
    // mark apart from the selected 29th.
    today.wDay = 14;
    SendMessage(calendar, MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(&today));
    SendMessage(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&when));
    RECT need {};
    // The 10 by 10 given at creation is a placeholder: the size needed depends on the font, which
    // add has set by now.
    SendMessage(calendar, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    SetWindowPos(calendar, nullptr, 0, 0, need.right, need.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_LE(166 + need.bottom, 360) << "the calendar fits the dialog";
    // The next column starts at x = 728, so a calendar wider than 240 would run towards it.
    EXPECT_LE(480 + need.right, 720);
    // Rich text and the window-only classes in the right-hand column, a status bar at the foot.
    HWND rich = add(RICHEDIT_CLASS, "", ES_MULTILINE | ES_READONLY, 728, 8, 144, 90, 32, WS_EX_CLIENTEDGE);
    // One short text covers bold, coloured italics, a link, underline, a larger size, centred and
    // right-aligned paragraphs. The last three letters are Unicode escapes, each with a question
    // mark for readers that do not know them.
    const std::string rtf = "{\\rtf1{\\colortbl ;\\red200\\green0\\blue0;}{\\b Bold} {\\i\\cf1 red} "
                            "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} {\\ul under}\\par "
                            "\\qc {\\fs28 centred}\\par\\qr \\u1055?\\u1088?\\u1080?}";
    // Feeds the text to the control piece by piece. The callback is a plain function without
    // state, so the cookie carries a pointer to this object, and at remembers how much has been
    // handed over.
    struct Source {
        const std::string* data;
        std::size_t at = 0;
        static DWORD Read(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
        {
            auto* s = reinterpret_cast<Source*>(cookie);
            // The smaller of the room offered and the text left. Once all is delivered n is 0, and
            // a count of 0 with the answer 0 ends the stream without an error.
            const std::size_t n = std::min(static_cast<std::size_t>(size), s->data->size() - s->at);
            std::memcpy(buffer, s->data->data() + s->at, n);
            s->at += n;
            *done = static_cast<LONG>(n);
            return 0;
        }
    } source {&rtf};
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    es.pfnCallback = &Source::Read;
    // The callback runs inside this call, so source and rtf need to live only until it returns.
    SendMessage(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
    add(WC_LINK, "Link text", 0, 728, 104, 144, 18, 33);
    add(WC_COMBOBOXEX, "ComboBoxEx", 0, 728, 126, 144, 22, 34);
    add(ANIMATE_CLASS, "", 0, 728, 152, 144, 30, 35);
    add(TOOLBARCLASSNAME, "Toolbar", 0, 728, 188, 144, 24, 36);
    HWND rebar = add(REBARCLASSNAME, "Rebar", 0, 728, 216, 144, 24, 37);
    SendMessage(rebar, CCM_SETBKCOLOR, 0, RGB(220, 230, 240));
    add(STATUSCLASSNAME, "Ready", 0, 0, 456, 872, 20, 38);
    // Without this a caret or focus frame could be in the picture, and a blinking caret differs
    // from run to run.
    SetFocus(nullptr);
    // Draws the dialog and all its children now, background included; the pump then handles what
    // is still queued before the capture.
    RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver_.Pump();

    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(dlg, &shot));
    const std::string reference = std::string(KORVELAV_UI_TEST_DIR) + "/controls_reference.png";
    // Alpha is left out of the comparison. At 880 by 480 there are 422,400 pixels, so up to 2,112
    // of them may differ.
    EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
    DestroyWindow(dlg);
}

}  // namespace
