// The program's control class table: which pairs of template and control get which class, and
// that the skin engine builds dialog 30001 with them while the hook is in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSEdit.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinDialog.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "platform/ui/screen.h"

namespace {

using KorvelAV::Shell::CreateDialogControl;

template <class T>
bool Is(const std::unique_ptr<CWnd>& object)
{
    return dynamic_cast<T*>(object.get()) != nullptr;
}

TEST(ControlClassTable, EachPairGetsItsClassAndOtherPairsNone)
{
    const struct {
        UINT templateId, controlId;
        const char* expected;
        std::function<bool(const std::unique_ptr<CWnd>&)> check;
    } cases[] = {
        {30001, 7000, "styled button", Is<CStyledButton>},
        {30001, 7012, "styled button", Is<CStyledButton>},
        // The same control id in another template is not in the table.
        {129, 7000, "none", [](const std::unique_ptr<CWnd>& o) { return o == nullptr; }},
        {129, 3001, "icon button", Is<CVSIconButton>},
        // 30013 is a template of its own and a control of template 30010; neither hides the other.
        {30010, 30013, "icon button", Is<CVSIconButton>},
        {30013, 30014, "application list", Is<CIconListCtrlEx>},
        {30013, 30013, "none", [](const std::unique_ptr<CWnd>& o) { return o == nullptr; }},
        {7185, 3145, "list", Is<CVSListCtrl>},
        {3542, 3543, "tree", Is<CVSTreeCtrl>},
        {31061, 1007, "masked edit", Is<CMaskEdit>},
        {0, 0, "none", [](const std::unique_ptr<CWnd>& o) { return o == nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.templateId) + "/" + std::to_string(c.controlId) + ": " + c.expected);
        const std::unique_ptr<CWnd> object = CreateDialogControl(c.templateId, c.controlId);
        EXPECT_TRUE(c.check(object));
        if (object) {
            // A styled button is a button, but an icon button is not a styled one.
            EXPECT_FALSE(Is<CStyledButton>(object) && Is<CVSIconButton>(object));
            EXPECT_EQ(object->GetSafeHwnd(), nullptr) << "constructed only";
        }
    }
}

TEST(ControlClassTable, TheMainWindowsMenuButtonsAreStyledWhileTheHookIsIn)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    ResetSkinStore();
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    KorvelAV::Shell::InstallDialogControlTable();
    {
        CVSSkinDialogT<CVSDialog> main(30001, nullptr);
        ASSERT_TRUE(main.Create(30001, nullptr));
        EXPECT_NE(dynamic_cast<CStyledButton*>(main.GetSkinControl(7000)), nullptr);
        EXPECT_NE(dynamic_cast<CStyledButton*>(main.GetSkinControl(7012)), nullptr);
        // Not in the table: the class the skin names.
        CWnd* close = main.GetSkinControl(200);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(dynamic_cast<CStyledButton*>(close), nullptr);
        EXPECT_NE(dynamic_cast<CVSButton*>(close), nullptr);
        main.DestroyWindow();
    }
    SetThreadCreateHook(nullptr);
    UnloadSkin();
}

}  // namespace
