#include "contract/gen-cpp/AuxServiceRpc.h"
#include "gui/views/update/ClientQueue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/Thrift.h>

#include "common/testing/testkit.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "ovraux/service/tests/PythonPeer.h"

namespace KorvelAV::Update {
namespace {

using korvelav::testing::Eventually;
using Posts = std::vector<std::pair<unsigned, std::uintptr_t>>;

class RecordingWindow : public Gui::MainWindowSink {
public:
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        std::lock_guard lock(mutex_);
        posts_.emplace_back(message, wParam);
        return true;
    }
    Posts Taken()
    {
        std::lock_guard lock(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    Posts posts_;
};

class RecordingEnvironment : public UpdateClientEnvironment, public UpdateAlerts {
public:
    bool HasInternetConnection() override { return connected; }
    void ShowUpdateInTray(const std::string& title) override { Note("tray " + title); }
    void HideUpdateInTray() override { Note("tray off"); }
    void SetLastProgramUpdateNow() override { Note("program time"); }
    void SetLastBasesUpdateNow() override { Note("bases time"); }
    void SetLastFailureNow() override { Note("failure time"); }
    void ReloadCore() override { Note("reload"); }
    bool SetupProgramExists() override { return setupExists; }
    std::string ReadTempVersion() override { return "7.1"; }
    bool NotInstalledReminderEnabled() override { return true; }
    void Dispatch(std::function<void()> call) override
    {
        std::lock_guard lock(mutex_);
        dispatched_.push_back(std::move(call));
    }
    bool IsFullScreenAppActive() override { return fullScreen; }
    bool UpdateNotificationsEnabled() override { return notifications; }
    void ShowUpdateInfoAlert(const IM_TASK2& task, const std::string& version) override
    {
        Note("info alert " + std::to_string(task.type) + " " + version);
    }
    void ShowUpdateCompleteAlert(const IM_TASK2& task) override { Note("complete alert " + std::to_string(task.type)); }

    // Runs what was dispatched, as the interface thread would; how many calls ran.
    std::size_t RunDispatched()
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(dispatched_);
        }
        for (auto& c : calls)
            c();
        return calls.size();
    }
    bool Noted(const std::string& what)
    {
        std::lock_guard lock(mutex_);
        return std::find(notes_.begin(), notes_.end(), what) != notes_.end();
    }

    std::atomic<bool> connected {true};
    std::atomic<bool> setupExists {false};
    std::atomic<bool> fullScreen {false};
    std::atomic<bool> notifications {true};

private:
    void Note(const std::string& what)
    {
        std::lock_guard lock(mutex_);
        notes_.push_back(what);
    }
    std::mutex mutex_;
    std::vector<std::string> notes_;
    std::vector<std::function<void()>> dispatched_;
};

// The auxiliary service: each StartUpdate plays the next script of GUIRpc calls through the
// python peer on the user socket, to its end, before the run counts as over.
class ScriptedAuxService : public AuxServiceRpcNull {
public:
    void StartUpdate(const std::string& cmdLine, bool, bool manual) override
    {
        std::vector<std::string> script;
        {
            std::lock_guard lock(mutex_);
            started_.push_back(cmdLine + (manual ? " [manual]" : ""));
            if (unreachable)
                throw apache::thrift::TException(Gui::kNoAuxConnection);
            if (!scripts_.empty()) {
                script = scripts_.front();
                scripts_.pop_front();
            }
        }
        if (script.empty())
            return;
        std::vector<std::string> extra {std::to_string(threads)};
        extra.insert(extra.end(), script.begin(), script.end());
        PythonPeer peer("run", socket, std::nullopt, extra);
        const auto lines = peer.ReadAll();
        EXPECT_EQ(lines, std::vector<std::string> {"done"});
        EXPECT_EQ(peer.Wait(), 0);
    }
    bool IsUpdateRunning() override
    {
        if (unreachable)
            throw apache::thrift::TException(Gui::kNoAuxConnection);
        return false;
    }
    void Script(std::vector<std::string> calls)
    {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(calls));
    }
    std::vector<std::string> Started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

    std::string socket;
    int threads = 1;
    std::atomic<bool> unreachable {false};

private:
    std::mutex mutex_;
    std::deque<std::vector<std::string>> scripts_;
    std::vector<std::string> started_;
};

IM_TASK2 Task(int type, const std::string& cmd)
{
    IM_TASK2 t;
    t.type = type;
    t.cmd = cmd;
    t.title = type == kTaskBases ? "Bases" : "Program";
    return t;
}

class ClientQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.Start(3);
        aux_.socket = server_.SocketPath();
    }
    // Waits until the queue has run every task.
    bool Drained() { return Eventually([&] { return queue_.IsEmpty(); }, std::chrono::seconds(60)); }

    korvelav::testing::TempRoot root_ {"kuq"};
    RecordingWindow window_;
    RecordingEnvironment env_;
    ScriptedAuxService aux_;
    CIMClientQueue queue_ {aux_, &window_, env_, env_, std::chrono::milliseconds(5)};
    Gui::CGUIRpc server_ {Gui::GuiRpcReceivers {&queue_, &queue_, nullptr}};
};

TEST_F(ClientQueueTest, CallbacksBecomeMessagesTimesAndAlerts)
{
    struct Case {
        const char* name;
        IM_TASK2 task;
        std::vector<std::string> calls;
        Posts posts;
        std::vector<std::string> notes;
        std::size_t alerts;
    };
    const std::vector<Case> cases {
        {"a bases update with a script",
            Task(2, "update -x"),
            {"OnStartUpdate", "OnUpdateSize:10", "OnStartDownload", "OnDownloadProgress:42", "OnFinishDownload",
                "OnStartScript", "OnScriptProgress:50", "OnFinishScript", "OnVersion=9.9", "OnFinishUpdate:0"},
            {{1479, 2}, {1501, 0}, {1501, 42}, {1501, 100}, {1529, 2}, {1501, 90}, {1501, 95}, {1501, 100},
                {1490, 2}, {1501, 100}, {1490, 0}},
            {"reload", "bases time", "tray Bases"}, 1},
        {"a program run that finds nothing", Task(0, "update -app"),
            {"OnStartUpdate", "OnUpToDate", "OnFinishUpdate:0"}, {{1479, 0}, {1501, 100}, {1523, 0}},
            {"program time"}, 0},
        {"a check run", Task(2, "check -x"),
            {"OnStartUpdate", "OnStartDownload", "OnFinishUpdate:0"}, {{1524, 0}, {1501, 0}, {1525, 0}}, {}, 0},
        {"a failed run", Task(2, "update -y"), {"OnStartUpdate", "OnFailed:5"}, {{1479, 2}, {1512, 2}},
            {"failure time"}, 0},
        {"script errors and sizes only log", Task(2, "update -z"), {"OnExecuteError:3", "OnUpdateSize:7"}, {}, {},
            0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window;
        RecordingEnvironment env;
        CIMClientQueue queue(aux_, &window, env, env, std::chrono::milliseconds(5));
        Gui::CGUIRpc server(Gui::GuiRpcReceivers {&queue, &queue, nullptr}, "KorvelAV-NF-case");
        server.Start(3);
        aux_.socket = server.SocketPath();
        aux_.Script(c.calls);
        queue.Run();
        queue.AddTask(c.task);
        ASSERT_TRUE(Eventually([&] { return queue.IsEmpty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(window.Taken(), c.posts);
        for (const std::string& note : c.notes)
            EXPECT_TRUE(env.Noted(note)) << note;
        for (const char* none : {"bases time", "program time"}) {
            if (std::find(c.notes.begin(), c.notes.end(), none) == c.notes.end()) {
                EXPECT_FALSE(env.Noted(none)) << none;
            }
        }
        EXPECT_EQ(queue.AlertsQueue().Size(), c.alerts);
        queue.Stop();
    }
}

TEST_F(ClientQueueTest, AFailureClearsTheBatchAndFinishedKindsWaitForAnEmptyList)
{
    aux_.Script({"OnStartUpdate", "OnFailed:1"});
    queue_.AddTask(Task(0, "update -app"));
    queue_.AddTask(Task(2, "update -bases"));
    queue_.Run();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(aux_.Started(), std::vector<std::string> {"update -app"}) << "the waiting bases task went with the failure";
    EXPECT_TRUE(env_.Noted("failure time"));

    // The failed kind is refused while the list has not been found empty by Run.
    queue_.StopProcessing();
    aux_.Script({"OnStartUpdate", "OnFinishUpdate:0"});
    queue_.AddTask(Task(2, "update -bases"));
    queue_.AddTask(Task(0, "update -app2"));
    EXPECT_EQ(queue_.Count(), 1u) << "program runs are refused until the list empties";
    queue_.Run();
    ASSERT_TRUE(Drained());
    queue_.AddTask(Task(2, "update -again"));
    EXPECT_TRUE(queue_.IsEmpty()) << "the bases kind that just finished is refused";
    queue_.Run();  // the list is empty: the finished kinds are forgotten
    aux_.Script({"OnStartUpdate", "OnFinishUpdate:0"});
    queue_.AddTask(Task(2, "update -again"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(aux_.Started().back(), "update -again");
}

TEST_F(ClientQueueTest, NoConnectionPostsAndWaitsUntilWoken)
{
    env_.connected = false;
    CIMClientQueue queue(aux_, &window_, env_, env_, std::chrono::milliseconds(5), std::chrono::hours(1));
    queue.Run();
    queue.AddTask(Task(2, "update -x"));
    ASSERT_TRUE(Eventually([&] { return !window_.Taken().empty(); }));
    EXPECT_EQ(window_.Taken(), (Posts {{1512, 0}}));
    EXPECT_TRUE(aux_.Started().empty()) << "the run waits for a connection";
    queue.Stop();  // the wake event ends the wait; the run is then attempted and Stop returns
    EXPECT_EQ(aux_.Started(), std::vector<std::string> {"update -x"});
}

TEST_F(ClientQueueTest, AnUnreachableServiceEndsTheTaskWithoutMessages)
{
    aux_.unreachable = true;
    queue_.Run();
    queue_.AddTask(Task(2, "update -x"));
    queue_.AddTask(Task(0, "update -y"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(aux_.Started().size(), 2u);
    EXPECT_TRUE(window_.Taken().empty());
}

TEST_F(ClientQueueTest, AlertsQueueDedupsAndShowsWhenAllowed)
{
    CUpdateCompleteAlertsQueue& alerts = queue_.AlertsQueue();
    IM_TASK2 program = Task(0, "update -app");
    program.version = "7.1";
    alerts.Add(program);
    alerts.Add(program);
    alerts.Add(Task(0, "update -other"));
    EXPECT_EQ(alerts.Size(), 2u);
    env_.fullScreen = true;  // the dispatched calls show nothing yet
    EXPECT_EQ(env_.RunDispatched(), 2u) << "an equal record dispatches no second alert";

    const struct {
        bool fullScreen;
        bool notifications;
        std::size_t left;
    } cases[] {{true, true, 2}, {false, false, 2}, {false, true, 1}};
    for (const auto& c : cases) {
        env_.fullScreen = c.fullScreen;
        env_.notifications = c.notifications;
        queue_.ShowNextCompletionAlert();
        EXPECT_EQ(alerts.Size(), c.left);
    }
    EXPECT_TRUE(env_.Noted("info alert 0 7.1"));
    alerts.Add(Task(5, "odd"));
    queue_.ShowNextCompletionAlert();  // the other program record
    queue_.ShowNextCompletionAlert();  // a kind without an alert stays
    EXPECT_EQ(alerts.Size(), 1u);
}

TEST_F(ClientQueueTest, UpToDateWithSetupProgramQueuesAReminder)
{
    env_.setupExists = true;
    aux_.Script({"OnStartUpdate", "OnUpToDate", "OnFinishUpdate:0"});
    queue_.Run();
    queue_.AddTask(Task(0, "update -app"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(queue_.AlertsQueue().Size(), 1u);
    env_.RunDispatched();
    EXPECT_TRUE(env_.Noted("info alert 0 7.1"));
}

TEST_F(ClientQueueTest, CallbacksFromThreeConnectionsAtOnce)
{
    aux_.threads = 3;
    std::vector<std::string> calls {"OnStartUpdate", "OnStartDownload"};
    for (int p = 1; p <= 30; ++p)
        calls.push_back("OnDownloadProgress:" + std::to_string(p));
    calls.push_back("OnVersion=1.2");
    aux_.Script(calls);
    queue_.Run();
    queue_.AddTask(Task(2, "update -x"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(window_.Taken().size(), 3u * 32u);
}

}  // namespace
}  // namespace KorvelAV::Update
