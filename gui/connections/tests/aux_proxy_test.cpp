#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <thrift/protocol/TProtocol.h>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockAuxServiceRpc.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/tests/ManualClock.h"
#include "ovraux/Rpc/RpcConnections.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvelAV;
using namespace KorvelAV::Gui;
using Gui::Testing::ManualClock;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::NiceMock;

constexpr char kPipe[] = "test-aux";

// Answers every call with OperationFailed, as a service whose every method fails, and the proxy's
// own registration with true; writes down the names of the calls it reads.
class FailingAuxService : public apache::thrift::TProcessor {
public:
    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
        std::shared_ptr<apache::thrift::protocol::TProtocol> out, void*) override
    {
        using namespace apache::thrift::protocol;
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        in->readMessageBegin(name, type, seqid);
        in->skip(T_STRUCT);
        in->readMessageEnd();
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
        }
        if (name == "DownloadFile" || name == "GetDownloadedSize" || name == "GetPCID") {
            // Methods that declare no exception carry a failure as an error reply.
            out->writeMessageBegin(name, T_EXCEPTION, seqid);
            apache::thrift::TApplicationException("Default TException.").write(out.get());
        } else {
            out->writeMessageBegin(name, T_REPLY, seqid);
            out->writeStructBegin("result");
            if (name == "RegisterConnection" && !registered_.exchange(true)) {
                out->writeFieldBegin("success", T_BOOL, 0);
                out->writeBool(true);
            } else {
                OperationFailed failure;
                failure.code = 5;
                out->writeFieldBegin("e", T_STRUCT, 1);
                failure.write(out.get());
            }
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
        }
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
        return true;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::atomic<bool> registered_ {false};  // the first registration is the proxy's own
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

class AuxProxyTest : public ::testing::Test {
protected:
    AuxProxyTest()
    {
        proxy_.Connected.connect([this] { Note("Connected"); });
        proxy_.Disconnected.connect([this] { Note("Disconnected"); });
    }

    void Note(const std::string& event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    korvelav::testing::TempRoot root_ {"kap"};
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    CAuxServiceRpcProxy proxy_ {kPipe, clock_};
    std::mutex mutex_;
    std::vector<std::string> events_;
};

struct AnswerCase {
    const char* method;
    std::function<std::string(AuxServiceRpcIf&)> call;
    std::string answer;
};

std::string Text(bool flag) { return flag ? "true" : "false"; }

// What every method answers when no call succeeds; methods without a result answer "".
const std::vector<AnswerCase>& AnswerTable()
{
    static const std::vector<AnswerCase> table = {
        {"RegisterConnection", [](auto& s) { return Text(s.RegisterConnection(RPC_SERVER_GUI, "x")); }, "false"},
        {"StartAvKernelService", [](auto& s) { return Text(s.StartAvKernelService()); }, "false"},
        {"StopAvKernelService",
            [](auto& s) {
                s.StopAvKernelService();
                return std::string();
            },
            ""},
        {"StartAvFirewallService", [](auto& s) { return Text(s.StartAvFirewallService()); }, "false"},
        {"StopAvFirewallService",
            [](auto& s) {
                s.StopAvFirewallService();
                return std::string();
            },
            ""},
        {"StopUpdate",
            [](auto& s) {
                s.StopUpdate();
                return std::string();
            },
            ""},
        {"ContinueUpdate",
            [](auto& s) {
                s.ContinueUpdate();
                return std::string();
            },
            ""},
        {"GetLastUpdateSize", [](auto& s) { return std::to_string(s.GetLastUpdateSize()); }, "0"},
        {"QueryUpdateStatus",
            [](auto& s) {
                s.QueryUpdateStatus();
                return std::string();
            },
            ""},
        {"RebootSystem", [](auto& s) { return Text(s.RebootSystem()); }, "false"},
        {"ShutdowsSystem", [](auto& s) { return Text(s.ShutdowsSystem()); }, "false"},
        {"AutoRunEnable",
            [](auto& s) {
                s.AutoRunEnable(true);
                return std::string();
            },
            ""},
        {"StartRepair", [](auto& s) { return Text(s.StartRepair(0)); }, "false"},
        {"ExecuteDelayed",
            [](auto& s) {
                s.ExecuteDelayed("\"/opt/x\" /min", 5);
                return std::string();
            },
            ""},
        {"DestroySender",
            [](auto& s) {
                s.DestroySender(3);
                return std::string();
            },
            ""},
        {"StartSendingFile", [](auto& s) { return std::to_string(s.StartSendingFile("/tmp/f")); }, "-1"},
        {"StartSendingFalse", [](auto& s) { return std::to_string(s.StartSendingFalse("/tmp/f", "Eicar")); }, "-1"},
        {"StopSending",
            [](auto& s) {
                s.StopSending(3);
                return std::string();
            },
            ""},
        {"GetSenderInfo",
            [](auto& s) {
                SenderInfo info;
                info.state = 7;
                info.result = -3;
                info.__isset.state = true;
                s.GetSenderInfo(info, 3);
                return std::to_string(info.state) + "/" + std::to_string(info.result) + "/" + Text(info.__isset.state);
            },
            "7/-3/true"},
        {"SendCustomerInfo", [](auto& s) { return Text(s.SendCustomerInfo(CustomerSupportInfo())); }, "false"},
        {"CheckInternetConnection", [](auto& s) { return std::to_string(s.CheckInternetConnection()); }, "0"},
        {"GetNextBanner",
            [](auto& s) {
                s.GetNextBanner();
                return std::string();
            },
            ""},
        {"GetLastUpdateTime", [](auto& s) { return std::to_string(s.GetLastUpdateTime()); }, "-1"},
        {"ReplyBanner",
            [](auto& s) {
                s.ReplyBanner("p", "f", false, true, 9);
                return std::string();
            },
            ""},
        {"IsUpdateRunning", [](auto& s) { return Text(s.IsUpdateRunning()); }, "false"},
        {"StartUpdate",
            [](auto& s) {
                s.StartUpdate("-u", true, true);
                return std::string();
            },
            ""},
        // Methods that declare no exception: an OperationFailed reaches them as an error reply,
        // which drops the connection, so they come last and only the first is sent.
        {"DownloadFile",
            [](auto& s) {
                s.DownloadFile("http://h/x", "/tmp/x");
                return std::string();
            },
            ""},
        {"GetDownloadedSize", [](auto& s) { return std::to_string(s.GetDownloadedSize()); }, "-1"},
        {"GetPCID", [](auto& s) { return std::to_string(s.GetPCID()); }, "0"},
    };
    return table;
}

bool RaisesWithoutConnection(const std::string& method)
{
    return method == "IsUpdateRunning" || method == "StartUpdate";
}

TEST_F(AuxProxyTest, WithoutAServiceEveryMethodAnswersItsDefaultAtOnce)
{
    proxy_.TryConnect();
    ASSERT_FALSE(proxy_.IsConnected());
    for (const AnswerCase& c : AnswerTable()) {
        SCOPED_TRACE(c.method);
        if (RaisesWithoutConnection(c.method)) {
            try {
                c.call(proxy_);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "no QauxSvc connection");
            }
        } else {
            EXPECT_EQ(c.call(proxy_), c.answer);
        }
    }
    EXPECT_TRUE(Events().empty());
}

TEST_F(AuxProxyTest, OperationFailedAnswersTheDefaultAndKeepsTheConnection)
{
    auto service = std::make_shared<FailingAuxService>();
    Contract::RpcServer server(kPipe, std::make_shared<apache::thrift::TSingletonProcessorFactory>(service));
    server.Start();
    proxy_.TryConnect();
    ASSERT_TRUE(proxy_.IsConnected());
    std::vector<std::string> sent = {"RegisterConnection"};
    for (const AnswerCase& c : AnswerTable()) {
        SCOPED_TRACE(c.method);
        const std::string method = c.method;
        const bool wasConnected = proxy_.IsConnected();
        const bool declaresNoException
            = method == "DownloadFile" || method == "GetDownloadedSize" || method == "GetPCID";
        if (RaisesWithoutConnection(method)) {
            ASSERT_NO_THROW(EXPECT_EQ(c.call(proxy_), c.answer)) << "raises only without a connection";
        } else {
            EXPECT_EQ(c.call(proxy_), c.answer);
        }
        EXPECT_EQ(proxy_.IsConnected(), !declaresNoException) << "an OperationFailed keeps the connection";
        if (wasConnected)
            sent.push_back(method);
    }
    EXPECT_EQ(service->Calls(), sent) << "each method goes out under its own name";
    EXPECT_EQ(Events(), (std::vector<std::string> {"Connected", "Disconnected"}));
}

TEST_F(AuxProxyTest, TheThreeNullMethodsNeverReachTheService)
{
    auto service = std::make_shared<FailingAuxService>();
    Contract::RpcServer server(kPipe, std::make_shared<apache::thrift::TSingletonProcessorFactory>(service));
    server.Start();
    proxy_.TryConnect();
    ASSERT_TRUE(proxy_.IsConnected());
    AuxServiceRpcIf& aux = proxy_;
    aux.AddVirusStat("Eicar");
    UpdaterHistoryEntry entry;
    entry.abbr = "AV";
    entry.__isset.abbr = true;
    aux.GetUpdaterHistoryEntry(entry, 0);
    EXPECT_EQ(entry.abbr, "AV");
    EXPECT_TRUE(entry.__isset.abbr);
    EXPECT_EQ(aux.GetUpdaterHistorySize(), 0);
    EXPECT_EQ(service->Calls(), std::vector<std::string> {"RegisterConnection"});
}

// An auxiliary service whose registration connects back to the caller's GUIRpc socket, as the
// real one does, and reports the start of an update on it.
class ScriptedAuxTest : public AuxProxyTest {
protected:
    ScriptedAuxTest()
    {
        ON_CALL(*aux_, RegisterConnection(_, _)).WillByDefault([this](RpcServers type, const std::string& info) {
            Note("RegisterConnection " + std::to_string(type) + " " + info);
            const Contract::PeerCredentials* peer = Contract::CurrentPeer();
            const bool reached = peer && type == RPC_SERVER_GUI && gui_.Register(info, peer->uid);
            if (reached)
                gui_.OnStartUpdate();
            return reached;
        });
    }
    void Serve()
    {
        server_ = std::make_unique<Contract::RpcServer>(
            kPipe, std::make_shared<Contract::ContractProcessorFactory<AuxServiceRpcProcessor, AuxServiceRpcIf>>(aux_));
        server_->Start();
    }
    void ListenForReports()
    {
        gui_rpc_ = std::make_unique<CGUIRpc>(GuiRpcReceivers {&receivers_, nullptr, nullptr});
        gui_rpc_->Start(3);
    }

    class Reports : public CDownloadNotifications {
    public:
        void OnStartUpdate() override { ++starts; }
        void OnUpdateSize(std::int32_t) override { }
        void OnStartDownload() override { }
        void OnDownloadProgress(std::int32_t) override { }
        void OnFinishDownload() override { }
        void OnFinishUpdate(std::int32_t) override { }
        void OnFailed(std::int32_t) override { }
        void OnUpToDate() override { }
        void OnVersion(const char*) override { }
        std::atomic<int> starts {0};
    };

    const std::string registration_ = std::string("RegisterConnection 3 ") + kGuiRpcConnectInfo;
    GUIRPCConnection gui_ {root_.path()};
    std::shared_ptr<NiceMock<Contract::Testing::MockAuxServiceRpc>> aux_
        = std::make_shared<NiceMock<Contract::Testing::MockAuxServiceRpc>>();
    std::unique_ptr<Contract::RpcServer> server_;
    Reports receivers_;
    std::unique_ptr<CGUIRpc> gui_rpc_;
};

TEST_F(ScriptedAuxTest, ARefusedRegistrationGivesNoSignalAndOneAttemptPerPeriod)
{
    Serve();
    proxy_.SetAutoConnect(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clock_->Tick());
    EXPECT_FALSE(proxy_.IsConnected());
    EXPECT_EQ(Events(), std::vector<std::string>(3, registration_)) << "nobody hears of a refused connection";

    ListenForReports();
    ASSERT_TRUE(clock_->Tick());
    EXPECT_TRUE(proxy_.IsConnected());
    EXPECT_EQ(receivers_.starts, 1) << "the service reached the GUIRpc socket before Connected";
    EXPECT_EQ(Events().back(), "Connected");
    ASSERT_TRUE(clock_->Tick());
    EXPECT_EQ(Events().size(), 5u) << "no attempt while connected";
}

TEST_F(ScriptedAuxTest, ARestartDisconnectsOnceThenRegistersBeforeConnected)
{
    ListenForReports();
    Serve();
    proxy_.SetAutoConnect(true);
    ASSERT_TRUE(clock_->Tick());
    ASSERT_TRUE(proxy_.IsConnected());
    ON_CALL(*aux_, GetPCID()).WillByDefault(::testing::Return(0x5EED));
    EXPECT_EQ(proxy_.GetPCID(), 0x5EED);

    server_.reset();
    Serve();
    EXPECT_EQ(proxy_.GetPCID(), 0) << "the first call after the restart answers its default";
    EXPECT_THROW(proxy_.IsUpdateRunning(), std::runtime_error);
    ASSERT_TRUE(clock_->Tick());
    EXPECT_TRUE(proxy_.IsConnected());
    EXPECT_EQ(
        Events(), (std::vector<std::string> {registration_, "Connected", "Disconnected", registration_, "Connected"}));
    EXPECT_EQ(receivers_.starts, 2);
    EXPECT_EQ(proxy_.GetPCID(), 0x5EED);
}

TEST_F(ScriptedAuxTest, OperationFailedFromIsUpdateRunningAnswersFalseWithoutRaising)
{
    ListenForReports();
    Serve();
    proxy_.TryConnect();
    ASSERT_TRUE(proxy_.IsConnected());
    OperationFailed failure;
    failure.code = 2;
    ON_CALL(*aux_, IsUpdateRunning()).WillByDefault(::testing::Throw(failure));
    EXPECT_FALSE(proxy_.IsUpdateRunning());
    ON_CALL(*aux_, IsUpdateRunning()).WillByDefault(::testing::Return(true));
    EXPECT_TRUE(proxy_.IsUpdateRunning());
    EXPECT_CALL(*aux_, StartUpdate("-b \"x y\"", true, false));
    EXPECT_NO_THROW(proxy_.StartUpdate("-b \"x y\"", true, false));
}

}  // namespace
