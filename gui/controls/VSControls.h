// The control kit's classes that the skin creates. Each derives from the class library's wrapper
// of its standard control and keeps what its setters are given; setters that change the look
// redraw a window that exists. Skinned controls answer WM_VS_TESTOUTLINE, so a dialog in test
// mode outlines them, and copy the dialog's background through WM_VS_DRAWPARENTBKG where they
// are transparent. The skin engine reaches them only through the class registry.
#pragma once

#include <array>
#include <string>

#include "gui/controls/VSColors.h"
#include "gui/controls/VSListCtrl.h"
#include "gui/controls/VSScrollableControl.h"
#include "gui/controls/VSTreeCtrl.h"
#include "gui/controls/VSTreeListCtrl.h"
#include "gui/skin/SkinChild.h"
#include "platform/ui/mfc/afxwin.h"

// Messages of the common controls whose wrappers do not send them.
namespace SkinCtl {
constexpr UINT LVM_SETIMAGELIST = 0x1000 + 3;
constexpr UINT TVM_SETIMAGELIST = 0x1100 + 9;
constexpr UINT TCM_SETEXTENDEDSTYLE = 0x1300 + 52;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;
constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;
}  // namespace SkinCtl

// The font a control is given by its skin element's font keys.
struct SkinFontSpec {
    std::string face;
    int pointSize = 0;
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

// Font setters shared by the controls that take the skin's font keys.
class CVSFontKeys {
public:
    virtual ~CVSFontKeys() = default;
    void SetFontName(const std::string& face) { font_.face = face, FontKeyChanged(); }
    void SetFontSize(int points) { font_.pointSize = points, FontKeyChanged(); }
    void SetFontBold(bool bold) { font_.bold = bold, FontKeyChanged(); }
    void SetFontUnderline(bool underline) { font_.underline = underline, FontKeyChanged(); }
    void SetFontItalic(bool italic) { font_.italic = italic, FontKeyChanged(); }
    const SkinFontSpec& FontSpec() const { return font_; }

protected:
    // A control that builds its font from the keys does so here.
    virtual void FontKeyChanged() { }
    SkinFontSpec font_;
};

// The five image lists (up, down, span, thumb, thumb icon) a combo box keeps for its list.
struct CVSSkinScrollBar {
    std::array<CImageList*, 5> images {};
    void SetImages(CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* thumbIcon)
    {
        images = {up, down, span, thumb, thumbIcon};
    }
};

// The skin initialisation a few classes run before their keys.
class CVSSkinInit {
public:
    void InitSkin() { ++skinInits_; }
    int SkinInitCount() const { return skinInits_; }

private:
    int skinInits_ = 0;
};


// The labels are in VSLabel.h.

// What the edit-like controls keep of their skin: colours and the context-menu switch.
template <class Base>
class CVSEditLike : public CVSScrollableControl<Base>, public CVSSkinInit {
public:
    SkinEditColors& Colors() { return colors_; }
    void SetColors(const SkinEditColors& c) { colors_ = c, this->Redraw(); }
    void EnableContextMenu(bool on) { contextMenu_ = on; }
    bool ContextMenuEnabled() const { return contextMenu_; }

private:
    SkinEditColors colors_;
    bool contextMenu_ = false;
};

// The text fields are in VSEdit.h.

// The hot-key field is in VSSmallControls.h.

// The rich labels are in VSRichLabel.h.

// The push buttons are in VSButton.h.

// The check box and radio button are in VSCheckBox.h.

// The list boxes are in VSListBox.h.

// The combo boxes are in VSComboBox.h.

// The progress bar and slider are in VSProgress.h.

// The tab control is in VSTab.h.



// The spin buttons and the date-time picker are in VSPicker.h.

// The group box is in VSSmallControls.h.
