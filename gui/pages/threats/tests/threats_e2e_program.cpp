// The threats page on the real core service of the machine root (KORVELAV_ROOT), driven by a test
// script one command a line on standard input, each answered by one line on standard output:
//   wait P N        ticks the pages until child page P (0 active, 1 quarantine, 2 skip list)
//                   shows N rows; answers its rows
//   rows P          the rows of page P after a tab each: "path=value text" (the chosen action or the
//                   status, and the column's text) and the column's mode for the list pages,
//                   "path" for the skip list
//   choose P R A    clicks the selector cell of row R and, in the combo's list, the entry of action A
//   apply P         clicks the apply button of page P
//   finish P        ticks until page P's task has ended; answers the summary's mode and collection
//   show P          clicks the selector button of page P
//   skip-add PATH   adds PATH as the chosen item of the add button's browse step
//   skip-remove R   clicks row R, then Remove, answering Yes
//   skip-send       clicks row 0, then the send link; answers the sending dialog's result and
//                   whether every file succeeded (the auxiliary service's connection is made at
//                   the start when its socket is there)
//   quit
// Timers run on the driver's virtual clock, 300 ms a tick, and while the sending dialog runs its own
// loop a helper thread moves that clock; the summary is reported, not shown.
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSListCtrl.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/pages/threats/DlgSendingFiles.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/pages/threats/ThreatsPages.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinGlobals.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

using namespace KorvelAV;

namespace {

class Runner {
public:
    Runner() : main_(30001, nullptr) { }

    bool Start()
    {
        core_.TryConnect();
        Gui::SetDefaultThreatsProxy(&core_);
        // The auxiliary service accepts the connection once it can reach this program's GUIRpc pipe.
        try {
            guiRpc_.Start(1);
            aux_.TryConnect();
        } catch (const std::exception& e) {
            std::cerr << "no GUIRpc pipe: " << e.what() << std::endl;
        }
        Gui::SetSummaryAuxProxy(&aux_);
        page_.SkipPage().SetInternetCheck([] { return true; });
        page_.SkipPage().SetSender([this](CDlgSendingFiles& dialog) {
            std::atomic<bool> done {false};
            std::thread clock([&] {
                while (!done.load()) {
                    driver_.Clock().Advance(CDlgSendingFiles::kTimerPeriod);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            const INT_PTR result = dialog.DoModal();
            done = true;
            clock.join();
            sent_ = "sent " + std::to_string(result) + " all " + std::to_string(dialog.AllSucceeded()) + " files "
                + std::to_string(dialog.Files().size());
            return result;
        });
        for (CThreatListPage* list : {static_cast<CThreatListPage*>(&page_.ActivePage()),
                 static_cast<CThreatListPage*>(&page_.QuarantinePage())})
            list->SetSummaryRunner([this](CWnd*, std::shared_ptr<Gui::CThreatsCache> shown, const TaskInfo& info,
                                       int mode) {
                summary_ = "summary mode " + std::to_string(mode) + " collection "
                    + std::to_string(shown ? shown->CollectionId() : 0) + " found "
                    + std::to_string(info.statistics.filesFound);
            });
        page_.SkipPage().SetBrowser([this](CWnd*, const std::string&, UINT, std::string* path) {
            *path = chosen_;
            return true;
        });
        page_.SkipPage().SetAsker([](CWnd*, const std::string&, const std::string&, UINT) { return INT_PTR {IDYES}; });
        if (!main_.Create(30001, nullptr) || !page_.CreatePage(&main_))
            return false;
        main_.ShowSkinnedWindow(SW_SHOW);
        page_.ShowPage();
        driver_.Pump();
        return true;
    }
    void Stop()
    {
        page_.DestroyWindow();
        main_.DestroyWindow();
        driver_.Pump();
        Gui::SetDefaultThreatsProxy(nullptr);
        Gui::SetSummaryAuxProxy(nullptr);
    }

    std::string Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        int p = 0;
        if (command == "wait") {
            int n = 0;
            in >> p >> n;
            if (!Until([&] { return Count(p) == n; }))
                return "timeout " + Rows(p);
            return Rows(p);
        }
        if (command == "rows") {
            in >> p;
            return Rows(p);
        }
        if (command == "choose") {
            int row = 0, action = 0;
            in >> p >> row >> action;
            return Choose(p, row, action);
        }
        if (command == "apply") {
            in >> p;
            Click(List(p).GetDlgItem(CThreatListPage::kApply));
            return "task " + std::to_string(List(p).TaskId());
        }
        if (command == "finish") {
            in >> p;
            summary_.clear();
            if (!Until([&] { return !summary_.empty(); }))
                return "timeout task " + std::to_string(List(p).TaskId());
            return summary_;
        }
        if (command == "show") {
            in >> p;
            static constexpr UINT kButtons[] = {CPageMainThreats::kActiveButton, CPageMainThreats::kQuarantineButton,
                CPageMainThreats::kSkipButton};
            Click(page_.GetDlgItem(static_cast<int>(kButtons[p])));
            return "shown " + std::to_string(page_.ShownPage() == Page(p));
        }
        if (command == "skip-add") {
            std::getline(in >> std::ws, chosen_);
            Click(page_.SkipPage().GetDlgItem(CSkipListPage::kAdd));
            return Rows(2);
        }
        if (command == "skip-remove") {
            int row = 0;
            in >> row;
            CVSListCtrl* list = page_.SkipPage().List();
            RECT r;
            list->GetItemRect(row, &r, LVIR_BOUNDS);
            ClickAt(list->m_hWnd, POINT {r.left + 30, (r.top + r.bottom) / 2});
            Click(page_.SkipPage().GetDlgItem(CSkipListPage::kRemove));
            return Rows(2);
        }
        if (command == "skip-send") {
            CVSListCtrl* list = page_.SkipPage().List();
            RECT r;
            list->GetItemRect(0, &r, LVIR_BOUNDS);
            ClickAt(list->m_hWnd, POINT {r.left + 30, (r.top + r.bottom) / 2});
            sent_ = "nothing sent";
            Click(page_.SkipPage().GetDlgItem(CSkipListPage::kSend));
            return sent_;
        }
        return "unknown " + command;
    }

private:
    CWnd* Page(int p)
    {
        return p == 0 ? static_cast<CWnd*>(&page_.ActivePage())
                      : p == 1 ? static_cast<CWnd*>(&page_.QuarantinePage()) : static_cast<CWnd*>(&page_.SkipPage());
    }
    CThreatListPage& List(int p)
    {
        return p == 1 ? static_cast<CThreatListPage&>(page_.QuarantinePage())
                      : static_cast<CThreatListPage&>(page_.ActivePage());
    }
    int Count(int p) { return p == 2 ? page_.SkipPage().List()->GetItemCount() : List(p).List()->GetItemCount(); }

    // Ticks on the virtual clock, with a real pause for the service, for up to 60 s.
    template <class Done>
    bool Until(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (!core_.IsConnected())
                core_.TryConnect();
            driver_.Advance(CThreatListPage::kTimerPeriod);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string Rows(int p)
    {
        std::string out = "rows";
        if (p == 2) {
            CVSListCtrl* list = page_.SkipPage().List();
            for (int n = 0; n < list->GetItemCount(); ++n)
                out += "\t" + std::string(list->GetItemText(n, 0));
            return out;
        }
        const auto& shown = List(p).List()->GetCollection();
        const int mode = List(p).List()->ActionColumnMode();
        for (int n = 0; shown && n < shown->GetCount(); ++n) {
            const auto entry = shown->GetAt(n);
            if (!entry)
                continue;
            const UINT text = mode == Gui::kStatusText ? Gui::ThreatStatusStringId(entry->threat.status)
                                                       : Gui::ThreatActionStringId(entry->chosenAction);
            const int value = mode == Gui::kStatusText ? static_cast<int>(entry->threat.status) : entry->chosenAction;
            out += "\t" + entry->threat.path + "=" + std::to_string(value) + " " + Gui::ThreatsSkinString(text);
        }
        return out + (mode == Gui::kStatusText ? "\t(status)" : "\t(selector)");
    }

    void ClickAt(HWND window, POINT client)
    {
        ::ClientToScreen(window, &client);
        // Away first, so that no tool tip of a hover stands over the point, and long enough for
        // no double click with the click before.
        driver_.MoveTo(POINT {2, 2});
        driver_.Advance(1000);
        driver_.Click(client);
        driver_.Pump();
    }
    void Click(CWnd* control)
    {
        if (!control)
            return;
        RECT r;
        control->GetClientRect(&r);
        ClickAt(control->m_hWnd, POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    std::string Choose(int p, int row, int action)
    {
        CThreatsListCtrl* list = List(p).List();
        RECT r;
        list->GetItemRect(row, &r, LVIR_BOUNDS);
        const int left = list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2);
        ClickAt(list->m_hWnd, POINT {left + 20, (r.top + r.bottom) / 2});
        CVSComboBox* combo = List(p).Combo();
        COMBOBOXINFO info {};
        info.cbSize = sizeof info;
        if (!combo || !::GetComboBoxInfo(combo->m_hWnd, &info) || !info.hwndList || !::IsWindowVisible(info.hwndList))
            return "no open combo";
        for (int n = 0; n < combo->GetCount(); ++n)
            if (static_cast<int>(combo->GetItemData(n)) == action) {
                RECT item;
                ::SendMessage(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
                RECT shownRect;
                ::GetClientRect(info.hwndList, &shownRect);
                if (item.top < shownRect.top || item.bottom > shownRect.bottom) {
                    // Scrolled out of the dropped list: scroll it in, as the wheel would.
                    ::SendMessage(info.hwndList, LB_SETTOPINDEX, static_cast<WPARAM>(n), 0);
                    ::SendMessage(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
                }
                ClickAt(info.hwndList, POINT {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
                return Rows(p);
            }
        return "no entry for action " + std::to_string(action);
    }

    ui::testing::Driver driver_;
    Gui::CRpcProxy core_;
    CVSSkinDialogT<CVSDialog> main_;
    CPageMainThreats page_;
    std::string summary_;
    std::string chosen_;
    std::string sent_;
    Gui::CGUIRpc guiRpc_ {Gui::GuiRpcReceivers {}};
    Gui::CAuxServiceRpcProxy aux_;
};

}  // namespace

int main()
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::cout << "no skin" << std::endl;
        return 1;
    }
    CVSButton::SetHaloMode(0);
    SetUpPopupSkins();
    Shell::InstallDialogControlTable();
    int code = 0;
    {
        Runner runner;
        if (!runner.Start()) {
            std::cout << "no page" << std::endl;
            code = 1;
        } else {
            std::cout << "ready" << std::endl;
            std::string line;
            while (std::getline(std::cin, line) && line != "quit")
                std::cout << runner.Run(line) << std::endl;
            runner.Stop();
        }
    }
    UnloadSkin();
    return code;
}
