// What the threat-view tests share: the sample skin and the popup skin loaded, a modal dialog that
// runs a script once it is up, and an auxiliary service in process whose senders follow scripts.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/CollectionMirror.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace threatstest {

// A modal dialog that runs `script` inside its own modal loop, then ends with kStillOpen when the
// script left it open: the alert tests' one.
using alerttest::kStillOpen;
using alerttest::Scripted;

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

// A core with threat collections the test fills (each change counts the collection's snapshot up),
// recording the performers made and the tasks started; each task answers the states scripted for
// it, and a task without a script is unknown to the service.
class ThreatsCore : public FakeCore {
public:
    static constexpr std::int32_t kUnknownTask = -100;

    void GetCollectionDelta(KorvelAV::CollectionDelta& delta, const std::int64_t collection, const std::int64_t from) override
    {
        std::lock_guard lock(mutex);
        const auto found = collections.find(collection);
        if (found == collections.end())
            throw Refusal();
        delta.snapshot = found->second.snapshot;
        if (from < delta.snapshot) {
            for (const auto& [id, entry] : found->second.entries)
                delta.changeList[id] = true;
            for (const std::int64_t id : found->second.removed)
                delta.changeList[id] = false;
        }
    }
    void GetThreatEntry(KorvelAV::ThreatEntry& entry, const std::int64_t collection, const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        entry = Find(collection, id);
    }
    void GetQuarantineEntry(KorvelAV::QuarantineEntry& entry, const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        const KorvelAV::ThreatEntry& threat = Find(KorvelAV::Gui::kQuarantineCollectionId, id);
        entry.id = id;
        entry.name = threat.name;
        entry.path = threat.path;
        entry.actionMask = threat.actionMask;
    }
    std::int64_t CreateActionPerformer(const std::map<std::int64_t, KorvelAV::Action>& targets, const std::int64_t parent) override
    {
        return Performer("actions " + std::to_string(parent) + Targets(targets));
    }
    std::int64_t CreateQuarantinePerformer(const std::map<std::int64_t, KorvelAV::Action>& targets) override
    {
        return Performer("quarantine" + Targets(targets));
    }
    void StartTask(const std::int64_t task) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("start " + std::to_string(task));
    }
    void GetTaskInfo(KorvelAV::TaskInfo& info, const std::int64_t task) override
    {
        std::lock_guard lock(mutex);
        ++taskReads;
        const auto found = taskStates.find(task);
        if (found == taskStates.end() || found->second == kUnknownTask)
            throw Refusal();
        info.state = found->second;
        info.statistics.filesFound = 2;
    }
    std::int32_t GetQuarantineProgress() override { return quarantineProgress.load(); }

    // Puts the entry into the collection (replacing one of its id) or, with `present` false,
    // takes it out.
    void Put(std::int64_t collection, const KorvelAV::ThreatEntry& entry, bool present = true)
    {
        std::lock_guard lock(mutex);
        auto& c = collections[collection];
        ++c.snapshot;
        if (present) {
            c.entries[entry.id] = entry;
            c.removed.erase(entry.id);
        } else {
            c.entries.erase(entry.id);
            c.removed.insert(entry.id);
        }
    }
    void SetTaskState(std::int64_t task, std::int32_t state)
    {
        std::lock_guard lock(mutex);
        taskStates[task] = state;
    }
    int TaskReads()
    {
        std::lock_guard lock(mutex);
        return taskReads;
    }

    std::int64_t nextTask = 50;
    bool refusePerformers = false;
    std::atomic<std::int32_t> quarantineProgress {-1};

private:
    struct Collection {
        std::int64_t snapshot = 0;
        std::map<std::int64_t, KorvelAV::ThreatEntry> entries;
        std::set<std::int64_t> removed;
    };
    static KorvelAV::OperationFailed Refusal()
    {
        KorvelAV::OperationFailed failure;
        failure.code = 2;
        return failure;
    }
    const KorvelAV::ThreatEntry& Find(std::int64_t collection, std::int64_t id)
    {
        const auto c = collections.find(collection);
        if (c == collections.end() || !c->second.entries.count(id))
            throw Refusal();
        return c->second.entries.at(id);
    }
    static std::string Targets(const std::map<std::int64_t, KorvelAV::Action>& targets)
    {
        std::string out;
        for (const auto& [id, action] : targets)
            out += " " + std::to_string(id) + ":" + std::to_string(static_cast<int>(action));
        return out;
    }
    std::int64_t Performer(const std::string& line)
    {
        std::lock_guard lock(mutex);
        calls.push_back(line);
        if (refusePerformers)
            throw Refusal();
        const std::int64_t task = nextTask++;
        collections[task].snapshot = 1;
        return task;
    }

    std::map<std::int64_t, Collection> collections;
    std::map<std::int64_t, std::int32_t> taskStates;
    int taskReads = 0;
};

inline KorvelAV::ThreatEntry Threat(std::int64_t id, std::int32_t mask, bool hidden = false, std::int32_t status = 0)
{
    KorvelAV::ThreatEntry entry;
    entry.id = id;
    entry.name = "Trojan.Test." + std::to_string(id);
    entry.path = "/home/user/Downloads/object" + std::to_string(id) + ".exe";
    entry.actionMask = mask;
    entry.isHidden = hidden;
    entry.status = static_cast<KorvelAV::ActionStatus>(status);
    return entry;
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
