// The threat list over a threat cache fed by a core service in process (the contract's server
// with a scripted handler): the cache's edge cases seen through the list, then the list through
// the driver: the column modes, the selector's combo, Ctrl+A, the tip and the overlay, with the
// sample skin's images and texts. KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSDraw.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinSkinning.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV;
using Gui::CThreatsCache;
using Gui::kActiveThreatsCollectionId;
using Gui::kQuarantineCollectionId;

constexpr char kPipe[] = "threats-list";
constexpr std::int64_t kTask = 21;

OperationFailed Refusal()
{
    OperationFailed failure;
    failure.code = 2;
    return failure;
}

// A core whose deltas and entries the test sets; each delta request takes the next answer
// (none left: the last one again).
class ScriptedCore : public ServiceRpcNull {
public:
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t) override
    {
        std::lock_guard lock(mutex);
        if (answers.empty())
            throw Refusal();
        delta = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
    }
    void GetThreatEntry(ThreatEntry& entry, const std::int64_t, const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        const auto found = threats.find(id);
        if (found == threats.end())
            throw Refusal();
        entry = found->second;
    }
    void GetQuarantineEntry(QuarantineEntry& entry, const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        const auto found = threats.find(id);
        if (found == threats.end())
            throw Refusal();
        entry.id = id;
        entry.name = found->second.name;
        entry.path = found->second.path;
        entry.actionMask = found->second.actionMask;
        entry.isSuspected = found->second.isSuspected;
    }

    std::mutex mutex;
    std::deque<CollectionDelta> answers;
    std::map<std::int64_t, ThreatEntry> threats;
};

CollectionDelta Delta(std::int64_t snapshot, std::map<std::int64_t, bool> changes)
{
    CollectionDelta delta;
    delta.snapshot = snapshot;
    delta.changeList = std::move(changes);
    return delta;
}

ThreatEntry Threat(std::int64_t id, const std::string& name, std::int32_t mask, bool suspected = false,
    bool container = false, bool hidden = false, std::int32_t status = 0)
{
    ThreatEntry entry;
    entry.id = id;
    entry.name = name;
    entry.path = "/home/user/Downloads/" + name;
    entry.actionMask = mask;
    entry.isSuspected = suspected;
    entry.isContainer = container;
    entry.isHidden = hidden;
    entry.status = static_cast<ActionStatus>(status);
    return entry;
}

COLORREF AsColor(std::uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

class ThreatsListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        server_ = std::make_unique<Contract::RpcServer>(
            kPipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core_));
        server_->Start();
        proxy_.TryConnect();
        static const bool registered = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = FrameProc;
            wc.lpszClassName = "ThreatsListFrame";
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
            return ::RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame_ = ::CreateWindowEx(0, "ThreatsListFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, 520, 300,
            nullptr, nullptr, nullptr, nullptr);
        host_.SubclassWindow(frame_);
        list_ = std::make_unique<CThreatsListCtrl>();
        ASSERT_TRUE(list_->Create(
            WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
            RECT {10, 10, 510, 290}, &host_, 1644));
        list_->InitScrollBars();
        list_->EnableSkinnedHeader(true);
        // The sample skin's list keys (dialog 7183's list).
        list_->SkinHeader().SetColors(RGB(0xDC, 0xE4, 0xF0), CSkinScheme::Instance().GetColor("BORDER_COLOR"));
        list_->SetBorder(CSkinScheme::Instance().GetColor("BORDER_COLOR"), 1);
        list_->SetTextColor(CSkinScheme::Instance().GetColor("TEXT_COLOR"));
        list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
        rows_.Create(1, 26, ILC_COLORDDB | ILC_MASK, 3, 0);
        CBitmap strip;
        strip.LoadBitmap(1763);
        rows_.Add(&strip, RGB(255, 0, 255));
        list_->SetImageList(&rows_, LVSIL_STATE);
        list_->SetImageList(&rows_, LVSIL_SMALL);
        list_->SetRowColors(SkinRowColors {false, 0, 0, RGB(46, 107, 184), RGB(255, 255, 255)});
        list_->SetBackColor(RGB(255, 255, 255));
        list_->Init();
        const std::pair<UINT, int> columns[] = {{128, 138}, {129, 57}, {130, 190}, {126, 110}};
        for (int c = 0; c < 4; ++c)
            list_->InsertColumn(c, Gui::ThreatsSkinString(columns[c].first).c_str(), LVCFMT_LEFT, columns[c].second);
        ASSERT_TRUE(combo_.Create(WS_CHILD | CBS_DROPDOWNLIST, RECT {0, 0, 100, 200}, list_.get(), 2542));
        list_->SetActionCombo(&combo_);
        list_->SetRpcProxy(&proxy_);
        driver_.Pump();
    }
    void TearDown() override
    {
        combo_.DestroyWindow();
        list_->DestroyWindow();
        list_.reset();
        host_.UnsubclassWindow();
        ::DestroyWindow(frame_);
        driver_.Pump();
        UnloadSkin();
    }

    void Serve(
        std::vector<CollectionDelta> deltas, std::vector<ThreatEntry> threats, std::vector<std::int64_t> gone = {})
    {
        std::lock_guard lock(core_->mutex);
        core_->answers.assign(deltas.begin(), deltas.end());
        for (ThreatEntry& t : threats)
            core_->threats[t.id] = t;
        for (const std::int64_t id : gone)
            core_->threats.erase(id);
    }
    std::shared_ptr<CThreatsCache> Attach(std::int64_t collection, bool showHidden)
    {
        auto cache = std::make_shared<CThreatsCache>(collection, showHidden);
        list_->SetCollection(cache, true);
        return cache;
    }
    // "name/kind bitmap/action" of every row of the list, in row order.
    std::string Rows()
    {
        std::string out;
        const auto& cache = list_->GetCollection();
        for (int n = 0; n < list_->GetItemCount(); ++n) {
            const auto entry = cache->GetAt(n);
            out += entry ? entry->threat.name + "/" + std::to_string(Gui::ThreatKindBitmapId(entry->iconKind)) + "/"
                    + std::to_string(entry->chosenAction) + " "
                         : "missing ";
        }
        return out;
    }
    ui::Image Shot()
    {
        ::RedrawWindow(
            frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver_.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(list_->m_hWnd, &image));
        return image;
    }
    // The point of a row's action cell on the screen.
    POINT ActionCell(int row)
    {
        RECT r;
        list_->GetItemRect(row, &r, LVIR_BOUNDS);
        POINT p {138 + 57 + 190 + 40, (r.top + r.bottom) / 2};
        ::ClientToScreen(list_->m_hWnd, &p);
        return p;
    }
    std::vector<std::int32_t> ComboActions()
    {
        std::vector<std::int32_t> out;
        for (int i = 0; i < combo_.GetCount(); ++i)
            out.push_back(static_cast<std::int32_t>(combo_.GetItemData(i)));
        return out;
    }
    void Compare(const ui::Image& shot, const std::string& name)
    {
        EXPECT_TRUE(ui::testing::MatchesReference(
            shot, std::string(KORVELAV_THREATS_TEST_DIR) + "/reference/" + name + ".png"));
    }
    void FillFour()
    {
        Serve({Delta(1, {{1, true}, {2, true}, {3, true}, {4, true}})},
            {Threat(1, "eicar.com", 7), Threat(2, "dropper.exe", 6, true), Threat(3, "archive.zip", 3, false, true),
                Threat(4, "unknown.bin", 0, false, false, false, 8)});
        Attach(kTask, true);
    }

    korvelav::testing::TempRoot root_ {"kgt"};
    std::shared_ptr<ScriptedCore> core_ = std::make_shared<ScriptedCore>();
    std::unique_ptr<Contract::RpcServer> server_;
    Gui::CRpcProxy proxy_ {kPipe};
    ui::testing::Driver driver_;
    HWND frame_ = nullptr;
    CWnd host_;
    std::unique_ptr<CThreatsListCtrl> list_;  // made after the skin is loaded, as a dialog's controls are
    CComboBox combo_;
    CImageList rows_;
};

TEST_F(ThreatsListTest, TheCacheEdgesAsTheListShowsThem)
{
    struct Step {
        std::vector<CollectionDelta> deltas;
        std::vector<ThreatEntry> threats;
        std::vector<std::int64_t> gone;
        bool disconnect;
        bool changed;
        std::string rows;
        std::int64_t snapshot;
    };
    struct Case {
        const char* name;
        std::int64_t collection;
        bool showHidden;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases {
        {"an equal snapshot reports nothing unless the connection state changed", kTask, true,
            {{{Delta(3, {{1, true}})}, {Threat(1, "a", 2)}, {}, false, true, "a/1789/2 ", 3},
                {{Delta(3, {{2, true}})}, {Threat(2, "b", 2)}, {}, false, false, "a/1789/2 ", 3},
                {{}, {}, {}, true, true, "a/1789/2 ", 3}, {{}, {}, {}, false, false, "a/1789/2 ", 3}}},
        {"a hidden entry leaves the active threats without show-hidden", kActiveThreatsCollectionId, false,
            {{{Delta(1, {{1, true}, {2, true}})}, {Threat(1, "a", 2), Threat(2, "b", 2)}, {}, false, true,
                 "a/1789/2 b/1789/2 ", 1},
                {{Delta(2, {{1, true}})}, {Threat(1, "a", 2, false, false, true)}, {}, false, true, "b/1789/2 ", 2}}},
        {"a quarantined entry stays whatever its flag", kQuarantineCollectionId, true,
            {{{Delta(1, {{1, true}})}, {Threat(1, "q", 4, false, false, true)}, {}, false, true, "q/1789/4 ", 1}}},
        {"a re-reported id keeps its row and action; new ids go last", kTask, true,
            {{{Delta(1, {{5, true}, {9, true}})}, {Threat(5, "e", 7), Threat(9, "i", 2)}, {}, false, true,
                 "e/1789/1 i/1789/2 ", 1},
                {{Delta(2, {{1, true}, {5, true}})}, {Threat(1, "a", 4), Threat(5, "e2", 7)}, {}, false, true,
                    "e2/1789/1 i/1789/2 a/1789/4 ", 2}}},
        {"the action is preset from the mask", kTask, true,
            {{{Delta(1, {{1, true}, {2, true}, {3, true}, {4, true}})},
                {Threat(1, "m7", 7), Threat(2, "m6", 6), Threat(3, "m2", 2), Threat(4, "m0", 0)}, {}, false, true,
                "m7/1789/1 m6/1789/4 m2/1789/2 m0/1789/0 ", 1}}},
        {"suspected objects show 1785, containers 1787", kTask, true,
            {{{Delta(1, {{1, true}, {2, true}})}, {Threat(1, "s", 2, true), Threat(2, "c", 2, false, true)}, {}, false,
                true, "s/1785/2 c/1787/2 ", 1}}},
        {"a failed entry read skips that change and the snapshot moves", kTask, true,
            {{{Delta(1, {{1, true}})}, {Threat(1, "a", 2)}, {}, false, true, "a/1789/2 ", 1},
                {{Delta(2, {{1, true}, {2, true}})}, {Threat(1, "a2", 2)}, {2}, false, true, "a2/1789/2 ", 2},
                {{Delta(3, {{3, true}})}, {Threat(3, "c", 2)}, {}, false, true, "a2/1789/2 c/1789/2 ", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_.TryConnect();
        Serve({}, {});
        list_->SetCollection(std::make_shared<CThreatsCache>(c.collection, c.showHidden), false);
        int i = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(i++);
            if (!step.deltas.empty() || !step.threats.empty() || !step.gone.empty())
                Serve(step.deltas, step.threats, step.gone);
            if (step.disconnect)
                proxy_.Disconnect();
            EXPECT_EQ(list_->Refresh(false), step.changed);
            EXPECT_EQ(Rows(), step.rows);
            EXPECT_EQ(list_->GetCollection()->StoredSnapshot(), step.snapshot);
            EXPECT_EQ(list_->GetItemCount(), list_->GetItemTotal());
        }
    }
}

// A refresh that only adds rows below the view draws no row again; one that changes a shown row
// draws the whole list; either way the list shows what a full repaint shows.
TEST_F(ThreatsListTest, ARefreshAddingRowsBelowTheViewDrawsNoRowAgain)
{
    std::map<std::int64_t, bool> first;
    std::vector<ThreatEntry> threats;
    for (std::int64_t id = 1; id <= 20; ++id) {
        first[id] = true;
        threats.push_back(Threat(id, "t" + std::to_string(id), 2));
    }
    Serve({Delta(1, first)}, threats);
    Attach(kTask, true);
    driver_.Pump();
    RECT update;
    ASSERT_FALSE(::GetUpdateRect(list_->m_hWnd, &update, FALSE));
    const auto shown = [&] {
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(list_->m_hWnd, &image));
        return image.pixels;
    };

    Serve({Delta(2, {{21, true}})}, {Threat(21, "t21", 2)});
    EXPECT_TRUE(list_->Refresh(false));
    EXPECT_EQ(list_->GetItemCount(), 21);
    EXPECT_FALSE(::GetUpdateRect(list_->m_hWnd, &update, FALSE)) << "no row on view changed";
    driver_.Pump();
    const auto partial = shown();
    EXPECT_EQ(partial, Shot().pixels);

    Serve({Delta(3, {{2, true}})}, {Threat(2, "renamed", 2)});
    EXPECT_TRUE(list_->Refresh(false));
    ASSERT_TRUE(::GetUpdateRect(list_->m_hWnd, &update, FALSE));
    RECT client;
    list_->GetClientRect(&client);
    EXPECT_TRUE(::EqualRect(&update, &client)) << "a changed row: the whole list";
    driver_.Pump();
    const auto changed = shown();
    EXPECT_NE(changed, partial);
    EXPECT_EQ(changed, Shot().pixels);
}

TEST_F(ThreatsListTest, TheMaskZeroRowShowsSkipAndOffersOnlySkip)
{
    Serve({Delta(1, {{1, true}})}, {Threat(1, "m0", 0)});
    Attach(kTask, true);
    EXPECT_EQ(Gui::ThreatsSkinString(Gui::ThreatActionStringId(list_->GetCollection()->GetAt(0)->chosenAction)),
        Gui::ThreatsSkinString(137));
    list_->SetActionColumnMode(Gui::kActionSelector);
    driver_.Click(ActionCell(0));
    driver_.Pump();
    EXPECT_EQ(ComboActions(), std::vector<std::int32_t> {0});
}

TEST_F(ThreatsListTest, EachColumnModeMatchesItsReference)
{
    FillFour();
    list_->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const char* names[] = {"list_action_text", "list_action_icon", "list_status_text", "list_action_selector"};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        list_->SetActionColumnMode(mode);
        const ui::Image shot = Shot();
        Compare(shot, names[mode]);
        // The kind icon of row 0 (1789, red) sits at the cell's left + inset + 3, top + 5.
        RECT r;
        list_->GetItemRect(0, &r, LVIR_BOUNDS);
        EXPECT_EQ(r.bottom - r.top, 26) << "the 26-pixel row images set the row height";
        POINT origin {0, 0};
        ::ClientToScreen(list_->m_hWnd, &origin);
        RECT window;
        list_->GetWindowRect(&window);
        const int dx = origin.x - window.left, dy = origin.y - window.top;
        const COLORREF icon = AsColor(shot.At(138 + 8 + 3 + 3 + dx, r.top + 5 + 8 + dy));
        EXPECT_GT(GetRValue(icon), 150) << std::hex << icon;
        EXPECT_LT(GetGValue(icon), 100);
        // The row line along the bottom edge.
        EXPECT_EQ(AsColor(shot.At(300 + dx, r.bottom - 1 + dy)), Gui::kThreatsRowLine);
    }
}

TEST_F(ThreatsListTest, AClickRightOfThePathOpensTheComboOverTheRowWithTheAllowedActions)
{
    FillFour();
    list_->SetActionColumnMode(Gui::kActionSelector);
    driver_.Click(ActionCell(2));
    driver_.Pump();
    EXPECT_EQ(list_->GetNextItem(-1, LVNI_SELECTED), 2) << "the row under the point is selected";
    EXPECT_TRUE(combo_.IsWindowVisible());
    // Row 2 allows disinfect and delete (mask 3): ignore first, then delete, disinfect.
    EXPECT_EQ(ComboActions(), (std::vector<std::int32_t> {0, 2, 1}));
    EXPECT_EQ(combo_.GetItemData(combo_.GetCurSel()), 1u) << "the row's action is selected";
    RECT comboRect, row;
    combo_.GetWindowRect(&comboRect);
    ScreenToClientRect(list_->m_hWnd, &comboRect);
    list_->GetItemRect(2, &row, LVIR_BOUNDS);
    EXPECT_EQ(comboRect.left, 138 + 57 + 190);
    EXPECT_EQ(comboRect.top, row.top + 1);
    EXPECT_EQ(comboRect.right - comboRect.left, 110 - 4);

    // A click on the selector of a selected row keeps the other selected rows.
    list_->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    driver_.Advance(1000);
    driver_.Click(ActionCell(2));
    driver_.Pump();
    EXPECT_EQ(list_->GetSelectedCount(), 2u);
    EXPECT_TRUE(combo_.IsWindowVisible());
    // The owner sets the choice on the selected rows, masked by what each allows.
    list_->SetSelectedAction(2);
    EXPECT_EQ(Rows(), "eicar.com/1789/2 dropper.exe/1785/4 archive.zip/1787/2 unknown.bin/1789/0 ");
    EXPECT_EQ(list_->GetSelectedAction(), 2);
    list_->SetSelectedAction(4);
    EXPECT_EQ(Rows(), "eicar.com/1789/4 dropper.exe/1785/4 archive.zip/1787/0 unknown.bin/1789/0 ");

    // A click left of the action column in the selector mode, and any click in another mode,
    // opens nothing.
    combo_.ShowWindow(SW_HIDE);
    RECT r0;
    list_->GetItemRect(3, &r0, LVIR_BOUNDS);
    POINT name {40, (r0.top + r0.bottom) / 2};
    ::ClientToScreen(list_->m_hWnd, &name);
    driver_.Advance(1000);
    driver_.Click(name);
    driver_.Pump();
    EXPECT_FALSE(combo_.IsWindowVisible());
    list_->SetActionColumnMode(Gui::kActionText);
    driver_.Advance(1000);
    driver_.Click(ActionCell(1));
    driver_.Pump();
    EXPECT_FALSE(combo_.IsWindowVisible());
}

TEST_F(ThreatsListTest, CtrlASelectsEveryRowAndTheTipShowsNameAndPath)
{
    FillFour();
    list_->SetFocus();
    EXPECT_TRUE(list_->HasNoSelection());
    MSG msg {list_->m_hWnd, WM_CHAR, 1, 0, 0, {0, 0}};
    list_->PreTranslateMessage(&msg);
    EXPECT_EQ(list_->GetSelectedCount(), 4u);
    EXPECT_TRUE(list_->HasManySelected());

    char buffer[300] = "as the list gave it";
    NMLVGETINFOTIP tip;
    tip.hdr.hwndFrom = list_->m_hWnd;
    tip.hdr.idFrom = 1644;
    tip.hdr.code = LVN_GETINFOTIP;
    tip.pszText = buffer;
    tip.cchTextMax = sizeof buffer;
    tip.iItem = 1;
    host_.SendMessage(WM_NOTIFY, 1644, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::string(buffer),
        Gui::ThreatsSkinString(128) + ": dropper.exe\n\n" + Gui::ThreatsSkinString(130)
            + ": /home/user/Downloads/dropper.exe");
    // A short buffer takes what fits, with its terminating zero.
    char small[8];
    tip.pszText = small;
    tip.cchTextMax = sizeof small;
    host_.SendMessage(WM_NOTIFY, 1644, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::string(small), (Gui::ThreatsSkinString(128) + ": dropper").substr(0, 7));
    // A row without a record leaves the tip as it was.
    std::strcpy(buffer, "as the list gave it");
    tip.pszText = buffer;
    tip.cchTextMax = sizeof buffer;
    tip.iItem = 9;
    host_.SendMessage(WM_NOTIFY, 1644, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::string(buffer), "as the list gave it");
}

TEST_F(ThreatsListTest, AnOverlayEmptiesAndDisablesTheListAndANegativeCountRestoresIt)
{
    FillFour();
    list_->SetOverlayCount(0);
    EXPECT_EQ(list_->GetItemCount(), 0);
    EXPECT_FALSE(list_->IsWindowEnabled());
    EXPECT_FALSE(list_->Refresh(true)) << "nothing new";
    EXPECT_EQ(list_->GetItemCount(), 0) << "a refresh leaves the overlay's empty list";
    list_->SetOverlayCount(42);
    Compare(Shot(), "list_overlay");
    list_->SetOverlayCount(-1);
    EXPECT_EQ(list_->GetItemCount(), 4);
    EXPECT_TRUE(list_->IsWindowEnabled());
}

TEST_F(ThreatsListTest, HeaderClicksNeverSort)
{
    FillFour();
    HWND header = reinterpret_cast<HWND>(list_->SendMessage(LVM_GETHEADER));
    RECT r;
    ::SendMessage(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    POINT p {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(header, &p);
    const std::string before = Rows();
    driver_.Click(p);
    driver_.Pump();
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(list_->SortKeys().empty());
}

}  // namespace
