// An independent implementation on the other end of the pipe: Debian's
// python3-thrift with code generated from the same IDL, as client of the C++
// server and as server for the C++ client.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "contract/EventChannel.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "contract/gen-cpp/FireWallEvents.h"
#include "contract/gen-cpp/FireWallRpc.h"
#include "contract/gen-cpp/GUIRpc.h"
#include "contract/gen-cpp/KorvelAV_constants.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "contract/tests/CallLog.h"
#include "contract/tests/TestRoot.h"

namespace KorvelAV::Contract::Testing {
namespace {

// Each test pairs C++ code in this process with a Python child started by PythonPeer, and compares
// what one end noted or printed with what the other end sent. Where C++ serves, handlers built on
// the generated Null classes note their calls in a CallLog, and the test reads the child's output
// to its end and reaps the child before it looks at the log. Where Python serves, the test waits
// for the child's "ready" line before it connects. The canned values form an agreement with the
// Python script, so both sides have to change together.
constexpr const char kPipe[] = "\\\\.\\pipe\\KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";
// Mixes one-, two- and three-byte UTF-8 characters, so text that is re-encoded or cut by
// characters instead of bytes no longer compares equal.
const std::string kText = "Grüße ✓";

// The quotes show where each string begins and ends in a note, so an empty name or one with spaces
// stays visible. Quotes inside the text are not escaped.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The ServiceRpc calls the Python client makes, answered as it expects; every
// call is noted with its arguments.
class PeerService : public ServiceRpcNull {
public:
    // The call is noted before any branch, so it is in the log even when it ends in an exception.
    // An id other than the two handled here leaves `value` as it came in.
    void GetOption(std::string& value, const OptionID id) override
    {
        log.Note("GetOption " + std::to_string(id));
        if (id == ProxyHost)
            value = kText;
        if (id == 42) {
            // Only the description is set; `code` goes out with its default.
            OperationFailed badOption;
            badOption.description = "Settings error: Invalid identifier #ZZZ";
            throw badOption;
        }
    }
    void GetTaskInfo(TaskInfo& info, const int64_t task) override
    {
        log.Note("GetTaskInfo " + std::to_string(task));
        // Any other task gets the record back unfilled, which is still a normal answer and not an
        // error.
        if (task != 45)
            return;
        info.nowProcessing = "/srv/daten/größe.bin";
        info.statistics.filesScanned = 10;
    }
    // std::map iterates by ascending key, so the note reads the same whatever order the client
    // sent the entries in: {5, -3} is noted as -3 first, then 5.
    int64_t CreateActionPerformer(const std::map<int64_t, Action>& actions, const int64_t collection) override
    {
        std::string call = "CreateActionPerformer";
        for (const auto& [id, action] : actions)
            call += " " + std::to_string(id) + "=" + std::to_string(action);
        log.Note(call + " in " + std::to_string(collection));
        return -1;
    }
    void SetSkipItemsNames(const std::vector<std::string>& names) override
    {
        std::string call = "SetSkipItemsNames";
        for (const std::string& name : names)
            call += " " + Quoted(name);
        log.Note(call);
    }
    void StartTask(const int64_t task) override
    {
        log.Note("StartTask " + std::to_string(task));
        OperationFailed notFound;
        notFound.code = 2;
        notFound.description = "Task not found";
        throw notFound;
    }
    // Fails with an exception that is not the contract's OperationFailed, to cover a handler that
    // breaks in an unplanned way. StartTask covers the declared error.
    int32_t GetStatValue(const StatItems id) override
    {
        log.Note("GetStatValue " + std::to_string(id));
        throw std::runtime_error("no store");
    }

    CallLog log;
};

class PeerAux : public AuxServiceRpcNull {
public:
    int32_t StartSendingFile(const std::string& file) override
    {
        log.Note("StartSendingFile " + Quoted(file));
        return 5;
    }
    CallLog log;
};

class PeerFirewall : public FireWallRpcNull {
public:
    // The explicit length 4 is needed: built from a plain C string, the icon would end at its
    // leading zero byte and be empty. The bytes 0x80 0xff are not valid UTF-8, so a peer that
    // treats the field as text cannot return them unchanged.
    void ReadAppIcon(std::string& icon, const std::string& path) override
    {
        log.Note("ReadAppIcon " + Quoted(path));
        icon = std::string("\x00\x01\x80\xff", 4);
    }
    CallLog log;
};

class PeerGui : public GUIRpcNull {
public:
    void OnFinishUpdate(const int32_t code) override { log.Note("OnFinishUpdate " + std::to_string(code)); }
    CallLog log;
};

// The Python peer as a child process whose stdout and stderr we read.
class PythonPeer {
public:
    PythonPeer(const std::string& mode, const std::string& socketPath)
        : PythonPeer(std::vector<std::string> {mode, socketPath})
    { }
    // Takes the arguments by value because execv wants pointers to mutable strings, which `args`
    // owns until the exec.
    explicit PythonPeer(std::vector<std::string> args)
    {
        // Must come before the pointers are collected, since the insert moves the strings.
        // {"client", path} becomes interpreter, script, "client", path.
        args.insert(args.begin(), {KORVELAV_PYTHON, KORVELAV_PY_PEER});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int output[2];
        if (::pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        // Both output streams go to the one pipe, so a Python traceback turns up in the text that
        // the tests print on failure. If the exec fails, the child leaves with 127 through _exit,
        // without running this process's exit handlers.
        if (pid_ == 0) {
            ::dup2(output[1], 1);
            ::dup2(output[1], 2);
            ::close(output[0]);
            ::setenv("PYTHONPATH", KORVELAV_PY_GEN, 1);
            ::execv(KORVELAV_PYTHON, argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        // The parent's copy of the write end is closed by now; while it stayed open, ReadAll would
        // never see the end of the output.
        out_ = output[0];
    }
    // A pid above 0 means that Wait has not run yet, as after a failed ASSERT or with a child that
    // serves until it is stopped. The check matters because kill with -1 would signal every
    // process this user may signal.
    ~PythonPeer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            Wait();
        }
        ::close(out_);
    }

    // Reads byte by byte so that nothing behind the newline is taken from a later read. At the end
    // of the output it returns what it has, possibly an empty string.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Returns only when the child's write ends are closed, normally at its exit. Call it before
    // Wait: a child blocked on a full pipe would never exit.
    std::string ReadAll()
    {
        std::string all;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(out_, buffer, sizeof(buffer))) > 0)
            all.append(buffer, static_cast<size_t>(got));
        return all;
    }
    // Call it once per child. A child ended by a signal gives 128 plus the signal, as in a shell:
    // SIGTERM (15) gives 143.
    int Wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Tells the destructor that the child is reaped and its pid may belong to another process.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class PythonPeerTest : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no server or child is started.
    void SetUp() override
    {
        if (std::string(KORVELAV_PYTHON).empty() || ::access(KORVELAV_PYTHON, X_OK) != 0)
            GTEST_SKIP() << "Debian's python3 is not installed";
    }
    // As a fixture member it outlives the servers and peers, which are locals of the test bodies.
    TestRoot root_;
};

TEST_F(PythonPeerTest, PythonClientCallsTheCppServer)
{
    auto handler = std::make_shared<PeerService>();
    RpcServer server(kPipe, std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler));
    server.Start();
    PythonPeer peer("client", server.SocketPath());
    std::string output = peer.ReadAll();
    EXPECT_EQ(peer.Wait(), 0) << output;
    EXPECT_NE(output.find("client done"), std::string::npos) << output;
    const std::string performer = "CreateActionPerformer -3=" + std::to_string(ACTION_QUARANTINE) + " 5="
        + std::to_string(ACTION_DELETE) + " in " + std::to_string(g_KorvelAV_constants.ACTIVE_THREATS_COLLECTION_ID);
    std::vector<std::string> expected {"GetOption " + std::to_string(ProxyHost), "GetOption 42", "GetTaskInfo 45",
        performer, "SetSkipItemsNames 'adware' 'Schädling'", "StartTask 99",
        "GetStatValue " + std::to_string(STAT_TASKS_CREATED)};
    // Both sides are compared sorted, so this checks which calls came and how often, but not their
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handler->log.Sorted(), expected);
}

TEST_F(PythonPeerTest, PythonServerAnswersTheCppClient)
{
    // No C++ server runs in this test to make the folder in which the Python server puts its
    // socket.
    std::filesystem::create_directories(root_.runtime());
    // This child is never waited for here; the destructor stops it.
    PythonPeer peer("server", PipeSocketPath(kPipe));
    ASSERT_EQ(peer.ReadLine(), "ready");
    ServiceRpcClient client(OpenPipeProtocol(kPipe));

    std::string option;
    client.GetOption(option, ProxyHost);
    EXPECT_EQ(option, kText);
    TaskInfo task;
    client.GetTaskInfo(task, 45);
    EXPECT_EQ(task.nowProcessing, "/srv/daten/größe.bin");
    EXPECT_EQ(task.progress, 45);
    EXPECT_EQ(task.statistics.itemsSkipped, 2);
    CollectionDelta delta;
    client.GetCollectionDelta(delta, g_KorvelAV_constants.QUARANTINE_COLLECTION_ID, 4);
    EXPECT_EQ(delta.snapshot, 7);
    EXPECT_EQ(delta.changeList, (std::map<int64_t, bool> {{-3, false}, {2, true}, {5, true}}));
    std::vector<int64_t> running;
    client.GetRunningTasks(running);
    // The unsorted order is deliberate in effect: a list that was sorted or turned round on the
    // way would not match.
    EXPECT_EQ(running, (std::vector<int64_t> {7, 3, 12}));
    DevChangeInfo device;
    client.GetDeviceListChanged(device);
    EXPECT_EQ(device.deviceId, 9);
    EXPECT_EQ(device.deviceLabel, "STICK");
    try {
        client.StartTask(1);
        ADD_FAILURE() << "no OperationFailed";
    } catch (const OperationFailed& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.description, "Task not found");
    }
    // A method the Python handler lacks comes back as an application exception.
    EXPECT_THROW(client.ReloadCore(), apache::thrift::TApplicationException);
    // Uses the same connection after two error replies: bytes of those left unread would spoil
    // this answer.
    std::string again;
    client.GetOption(again, ProxyHost);
    EXPECT_EQ(again, kText);
}

TEST_F(PythonPeerTest, PythonClientCallsEveryOtherTwoWayService)
{
    auto aux = std::make_shared<PeerAux>();
    auto firewall = std::make_shared<PeerFirewall>();
    auto gui = std::make_shared<PeerGui>();
    RpcServer auxServer("KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F",
        std::make_shared<ContractProcessorFactory<AuxServiceRpcProcessor, AuxServiceRpcIf>>(aux));
    RpcServer fwServer("KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB",
        std::make_shared<ContractProcessorFactory<FireWallRpcProcessor, FireWallRpcIf>>(firewall));
    RpcServer guiServer("KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5",
        std::make_shared<ContractProcessorFactory<GUIRpcProcessor, GUIRpcIf>>(gui));
    for (RpcServer* server : {&auxServer, &fwServer, &guiServer})
        server->Start();
    PythonPeer peer({"services", auxServer.SocketPath(), fwServer.SocketPath(), guiServer.SocketPath()});
    std::string output = peer.ReadAll();
    EXPECT_EQ(peer.Wait(), 0) << output;
    EXPECT_NE(output.find("services done"), std::string::npos) << output;
    EXPECT_EQ(aux->log.Calls(), (std::vector<std::string> {"StartSendingFile '/tmp/verdächtig.bin'"}));
    EXPECT_EQ(firewall->log.Calls(), (std::vector<std::string> {"ReadAppIcon '/usr/bin/curl'"}));
    // 0x80070005 does not fit a positive int32, so the cast gives -2147024891, and the note
    // carries that signed number.
    EXPECT_EQ(gui->log.Calls(),
        (std::vector<std::string> {"OnFinishUpdate " + std::to_string(static_cast<int32_t>(0x80070005))}));
}

TEST_F(PythonPeerTest, PythonEventReceiverGetsTheEventsOfTheCppSender)
{
    OnewayBroadcaster events("SvllhzDS-ASTI-4YK84YES-19U4-712k-6IKW-M7554E7F402T");
    events.Start();
    PythonPeer peer({"events", events.SocketPath(), "3"});
    // Waits up to about 10 s (2000 times 5 ms) for the receiver, so that the events are posted
    // with it connected. If it never connects, the ASSERT ends the test before ReadAll could block
    // on it.
    for (int i = 0; i < 2000 && events.ConnectionCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(events.ConnectionCount(), 1u);
    FwRule rule;
    rule.id = 4;
    rule.direction = 3;
    rule.protocol = 1;
    rule.addresses = "10.0.0.0/8";
    rule.ports = "80";
    rule.isEnabled = true;
    FwApplication application;
    application.id = 7;
    application.path = "/opt/büro/app";
    application.mode = FW_APP_BY_RULES;
    application.icon = std::string("\x00\x80\xff", 3);
    application.friendlyName = "Büro";
    // The record is captured by value, so the call does not depend on the local variable when it
    // is carried out.
    events.Post(ClientCall<FireWallEventsClient>([rule](auto& c) { c.RuleAdded(FW_GROUP_USER, 7, rule); }));
    events.Post(ClientCall<FireWallEventsClient>(
        [application](auto& c) { c.ApplicationAdded(FW_GROUP_USER, application, true); }));
    events.Post(ClientCall<FireWallEventsClient>([](auto& c) { c.FirewallEnabled(false); }));
    std::string output = peer.ReadAll();
    EXPECT_EQ(peer.Wait(), 0) << output;
    // An exact match, so the order of the events counts and any extra line on stdout or stderr
    // fails the test. The last False of the rule is `allow`, which was left at its default, and
    // 0080ff is the icon in hex.
    EXPECT_EQ(output,
        "RuleAdded 1 7 4,3,1,10.0.0.0/8,80,True,False\n"
        "ApplicationAdded 1 7,/opt/büro/app,3,0080ff,Büro True\n"
        "FirewallEnabled False\n");
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
