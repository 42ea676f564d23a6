// What the threat-view tests share: the sample skin and the popup skin loaded, a modal dialog that
// runs a script once it is up, and an auxiliary service in process whose senders follow scripts.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace threatstest {

inline constexpr INT_PTR kStillOpen = -99;
inline constexpr UINT WM_RUN_SCRIPT = WM_APP + 1;
inline constexpr UINT WM_AFTER_SCRIPT = WM_APP + 2;

// A modal dialog that runs `script` inside its own modal loop, then ends with kStillOpen when the
// script left it open.
template <class Dialog>
class Scripted : public Dialog {
public:
    using Dialog::Dialog;
    std::function<void(Scripted&)> script;

    BOOL OnInitDialog() override
    {
        const BOOL r = Dialog::OnInitDialog();
        this->PostMessage(WM_RUN_SCRIPT);
        return r;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_RUN_SCRIPT) {
            if (script)
                script(*this);
            this->PostMessage(WM_AFTER_SCRIPT);
            return 0;
        }
        if (message == WM_AFTER_SCRIPT) {
            this->EndDialog(static_cast<int>(kStillOpen));
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }
};

// An auxiliary service whose senders answer scripted progress records (the last one again once
// the script is used up) and that records every sender call as one line.
class FakeAux : public KorvelAV::AuxServiceRpcNull {
public:
    bool RegisterConnection(const KorvelAV::RpcServers, const std::string&) override { return true; }
    std::int32_t StartSendingFile(const std::string& file) override { return Start("file " + file); }
    std::int32_t StartSendingFalse(const std::string& file, const std::string& threat) override
    {
        return Start("false " + file + " [" + threat + "]");
    }
    void GetSenderInfo(KorvelAV::SenderInfo& info, const std::int32_t sender) override
    {
        std::lock_guard lock(mutex);
        auto& script = scripts[sender];
        if (script.empty())
            return;
        info = script.front();
        if (script.size() > 1)
            script.pop_front();
    }
    void StopSending(const std::int32_t sender) override { Record("stop " + std::to_string(sender)); }
    void DestroySender(const std::int32_t sender) override { Record("destroy " + std::to_string(sender)); }
    std::int32_t CheckInternetConnection() override { return internet.load(); }

    void Record(const std::string& line)
    {
        std::lock_guard lock(mutex);
        calls.push_back(line);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::int32_t Start(const std::string& line)
    {
        std::lock_guard lock(mutex);
        calls.push_back(line);
        if (refuseStart)
            return -1;
        return nextId++;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::map<std::int32_t, std::deque<KorvelAV::SenderInfo>> scripts;
    std::int32_t nextId = 1;
    bool refuseStart = false;
    std::atomic<std::int32_t> internet {1};
};

inline KorvelAV::SenderInfo Sent(std::int32_t state, std::int32_t result, std::int64_t sent, std::int64_t total)
{
    KorvelAV::SenderInfo info;
    info.state = state;
    info.result = result;
    info.bytesSent = sent;
    info.bytesTotal = total;
    return info;
}

// A core service with a skip list the test sets, recording every change to it; and the calls the
// threat pages make, with task records and performers the test scripts.
class FakeCore : public KorvelAV::ServiceRpcNull {
public:
    void GetSkipList(std::vector<KorvelAV::SkipItem>& items) override
    {
        std::lock_guard lock(mutex);
        ++skipReads;
        items = skipList;
    }
    std::int64_t AddSkipItem(const std::string& path, const bool recursive, const bool folder) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::string("add ") + path + (recursive ? " recursive" : "") + (folder ? " folder" : " file"));
        return 1;
    }
    void RemoveSkipItem(const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("remove " + std::to_string(id));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    int SkipReads()
    {
        std::lock_guard lock(mutex);
        return skipReads;
    }
    void SetSkipList(std::vector<KorvelAV::SkipItem> items)
    {
        std::lock_guard lock(mutex);
        skipList = std::move(items);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<KorvelAV::SkipItem> skipList;
    int skipReads = 0;
};

inline KorvelAV::SkipItem Skip(std::int32_t id, const std::string& path)
{
    KorvelAV::SkipItem item;
    item.id = id;
    item.filename_path = path;
    item.isrecursive = true;
    item.isfolder = false;
    return item;
}

// The sample skin with the program's popup skin and control classes.
class SampleSkinTest : public skintest::SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        CVSCommonPopupDlgResizingTest::InitPopupSkin(
            1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 12, 9, 7, 0);
        KorvelAV::Shell::InstallDialogControlTable();
    }

    korvelav::testing::TempRoot root {"kvth"};
};

// The auxiliary service in process and a proxy connected to it.
struct AuxInProcess {
    explicit AuxInProcess(const char* pipe)
        : server(pipe, std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
                           KorvelAV::AuxServiceRpcIf>>(fake)),
          proxy(pipe)
    {
        server.Start();
        proxy.TryConnect();
    }
    std::shared_ptr<FakeAux> fake = std::make_shared<FakeAux>();
    KorvelAV::Contract::RpcServer server;
    KorvelAV::Gui::CAuxServiceRpcProxy proxy;
};

// The core service in process and a proxy connected to it.
template <class Core>
struct CoreInProcess {
    explicit CoreInProcess(const char* pipe)
        : server(pipe, std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::ServiceRpcProcessor,
                           KorvelAV::ServiceRpcIf>>(fake)),
          proxy(pipe)
    {
        server.Start();
        proxy.TryConnect();
    }
    std::shared_ptr<Core> fake = std::make_shared<Core>();
    KorvelAV::Contract::RpcServer server;
    KorvelAV::Gui::CRpcProxy proxy;
};

}  // namespace threatstest
