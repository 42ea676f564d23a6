// Raw bytes on a pipe: what the server answers to messages it does not serve,
// sequence ids, and how the client treats replies that do not fit its call.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/PipeTransport.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "contract/tests/CallLog.h"
#include "contract/tests/TestRoot.h"
#include "contract/tests/WireBytes.h"

namespace KorvelAV::Contract::Testing {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TWin32PipeClient;
using apache::thrift::transport::TWin32PipeServer;

constexpr const char kPipe[] = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";
enum MessageType : uint8_t { CALL = 1, REPLY = 2, EXCEPTION = 3, ONEWAY = 4 };

Wire ApplicationException(const std::string& name, int32_t seqid, const std::string& text, int32_t type)
{
    return Wire().message(name, EXCEPTION, seqid).strField(1, text).i32Field(2, type).stop();
}

Wire GetOptionArgs(int32_t id) { return Wire().i32Field(1, id).stop(); }

// Answers the few methods these tests send and notes every call of them,
// including the one a hostile request must never reach.
class WireHandler : public ServiceRpcNull {
public:
    void GetOption(std::string& value, const OptionID id) override
    {
        log.Note("GetOption " + std::to_string(id));
        value = "1";
    }
    void SetOption(const OptionID id, const std::string& value) override
    {
        log.Note("SetOption " + std::to_string(id) + " '" + value + "'");
    }
    void StartTask(const int64_t task) override { log.Note("StartTask " + std::to_string(task)); }
    void SetSkipItemsNames(const std::vector<std::string>& names) override
    {
        log.Note("SetSkipItemsNames " + std::to_string(names.size()));
    }
    int32_t GetStatValue(const StatItems id) override
    {
        log.Note("GetStatValue " + std::to_string(id));
        return 3;
    }

    CallLog log;
};

class ServerWire : public testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<RpcServer>(
            kPipe, std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler_));
        server_->Start();
        pipe_ = std::make_shared<TWin32PipeClient>(kPipe);
    }

    // Sends `request` and expects exactly `reply` back.
    void Exchange(const Wire& request, const Wire& reply)
    {
        pipe_->write(
            reinterpret_cast<const uint8_t*>(request.bytes.data()), static_cast<uint32_t>(request.bytes.size()));
        std::string got(reply.bytes.size(), '\0');
        pipe_->readAll(reinterpret_cast<uint8_t*>(got.data()), static_cast<uint32_t>(got.size()));
        EXPECT_EQ(Hex(got), Hex(reply.bytes));
    }

    TestRoot root_;
    std::shared_ptr<WireHandler> handler_ = std::make_shared<WireHandler>();
    std::unique_ptr<RpcServer> server_;
    std::shared_ptr<TWin32PipeClient> pipe_;
};

TEST_F(ServerWire, MessagesItDoesNotServeAreAnsweredAndTheConnectionStaysUsable)
{
    struct Step {
        const char* what;
        Wire request;
        Wire reply;
    } steps[] = {
        {"unknown method, case kept", Wire().message("getoption", CALL, 9).raw(GetOptionArgs(19)),
            ApplicationException(
                "getoption", 9, "Invalid method name: 'getoption'", TApplicationException::UNKNOWN_METHOD)},
        {"empty method name", Wire().message("", CALL, 1).stop(),
            ApplicationException("", 1, "Invalid method name: ''", TApplicationException::UNKNOWN_METHOD)},
        {"REPLY sent to the server", Wire().message("GetOption", REPLY, 4).raw(GetOptionArgs(19)),
            ApplicationException("GetOption", 4, "", TApplicationException::INVALID_MESSAGE_TYPE)},
        {"EXCEPTION sent to the server", Wire().message("Whatever", EXCEPTION, 5).strField(1, "x").stop(),
            ApplicationException("Whatever", 5, "", TApplicationException::INVALID_MESSAGE_TYPE)},
        {"a call after all that, sequence id echoed", Wire().message("GetOption", CALL, 7).raw(GetOptionArgs(19)),
            Wire().message("GetOption", REPLY, 7).strField(0, "1").stop()},
        {"ONEWAY is served like a call", Wire().message("GetOption", ONEWAY, 8).raw(GetOptionArgs(19)),
            Wire().message("GetOption", REPLY, 8).strField(0, "1").stop()},
        {"old header without version (strict reading off)",
            Wire().str("GetOption").byte(CALL).i32(-2).raw(GetOptionArgs(19)),
            Wire().message("GetOption", REPLY, -2).strField(0, "1").stop()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Exchange(step.request, step.reply);
    }
    const std::string served = "GetOption " + std::to_string(FirewallMode);
    EXPECT_EQ(handler_->log.Calls(), (std::vector<std::string> {served, served, served}));
}

TEST_F(ServerWire, ArgumentsThatAreMissingOrMistypedReachTheHandlerAsDefaults)
{
    Exchange(Wire().message("StartTask", CALL, 0).stop(), Wire().message("StartTask", REPLY, 0).stop());
    Exchange(Wire().message("StartTask", CALL, 0).i32Field(1, 5).stop(), Wire().message("StartTask", REPLY, 0).stop());
    Exchange(Wire().message("SetOption", CALL, 0).i32Field(1, ProxyHost).stop(),
        Wire().message("SetOption", REPLY, 0).stop());
    EXPECT_EQ(handler_->log.Calls(),
        (std::vector<std::string> {"StartTask 0", "StartTask 0", "SetOption " + std::to_string(ProxyHost) + " ''"}));
}

TEST_F(ServerWire, HostileContainerHeaderDropsTheConnectionWithoutCallingTheHandler)
{
    const Wire hostile = Wire().message("SetSkipItemsNames", CALL, 0).listField(1, STRING, 0x7fffffff, Wire());
    pipe_->write(reinterpret_cast<const uint8_t*>(hostile.bytes.data()), static_cast<uint32_t>(hostile.bytes.size()));
    uint8_t byte;
    EXPECT_EQ(pipe_->read(&byte, 1), 0u) << "the server should close the connection";
    // The server itself goes on.
    ServiceRpcClient client(OpenPipeProtocol(kPipe));
    EXPECT_EQ(client.GetStatValue(STAT_TASKS_CREATED), 3);
    EXPECT_EQ(handler_->log.Calls(), (std::vector<std::string> {"GetStatValue " + std::to_string(STAT_TASKS_CREATED)}));
}

// Serves its bytes, then notes how much heap the process has in use (the moment a reader waits for
// what a length promised) and ends the stream.
class StallingTransport : public apache::thrift::transport::TVirtualTransport<StallingTransport> {
public:
    explicit StallingTransport(std::string bytes) : bytes_(std::move(bytes)) { }
    bool isOpen() const override { return true; }
    uint32_t read(uint8_t* buf, uint32_t len)
    {
        if (pos_ == bytes_.size()) {
            inUseAtEnd = InUse();
            throw apache::thrift::transport::TTransportException(
                apache::thrift::transport::TTransportException::END_OF_FILE);
        }
        const uint32_t n = std::min<uint32_t>(len, static_cast<uint32_t>(bytes_.size() - pos_));
        std::memcpy(buf, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void write(const uint8_t*, uint32_t) { }

    static std::size_t InUse()
    {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }
    std::size_t inUseAtEnd = 0;

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

TEST(ReadWire, LengthsAloneMakeTheReaderAllocateNothingThatWasNotSent)
{
    constexpr int32_t kClaim = 12 << 20;  // below the string limit, so only the missing bytes stop it
    const std::string some(100, 'x');
    struct Case {
        const char* what;
        Wire bytes;
    } cases[] = {
        {"string argument",
            Wire()
                .message("CreateCustomScanner", CALL, 1)
                .field(LIST, 1)
                .byte(STRING)
                .i32(1)
                .i32(kClaim)
                .raw(Wire().str(some))},
        {"skipped string field",
            Wire().message("CreateCustomScanner", CALL, 1).field(STRING, 9).i32(kClaim).raw(Wire().str(some))},
        {"method name", Wire().i32(static_cast<int32_t>(0x80010001u)).i32(kClaim).raw(Wire().str(some))},
        {"method name of the old header", Wire().i32(kClaim).raw(Wire().str(some))},
    };
    for (const Case& c : cases) {
        auto raw = std::make_shared<StallingTransport>(c.bytes.bytes);
        auto protocol = MakeProtocol(raw, ProtocolRole::Server);
        const std::size_t before = StallingTransport::InUse();
        try {
            std::string name;
            apache::thrift::protocol::TMessageType type;
            int32_t seqid;
            protocol->readMessageBegin(name, type, seqid);
            ServiceRpc_CreateCustomScanner_args args;
            args.read(protocol.get());
            ADD_FAILURE() << c.what << ": read past the end";
        } catch (const apache::thrift::transport::TTransportException&) { }
        ASSERT_NE(raw->inUseAtEnd, 0u) << c.what << ": the reader never waited for more";
        EXPECT_LT(raw->inUseAtEnd - std::min(raw->inUseAtEnd, before), std::size_t {1} << 20)
            << c.what << ": allocated for bytes that never came";
    }
}

TEST(ReadWire, LongStringsArriveWholeAndWithinTheLimitOnly)
{
    std::string text(300 * 1024 + 7, 'a');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    ServiceRpc_CreateCustomScanner_args args;
    ParseInto(args, Wire().listField(1, STRING, 2, Wire().str(text).str("")).stop().bytes);
    EXPECT_EQ(args.pathList, (std::vector<std::string> {text, ""}));

    ProtocolLimits limits;
    limits.maxStringBytes = 1000;
    ServiceRpc_CreateCustomScanner_args small;
    EXPECT_THROW(
        ParseInto(small, Wire().listField(1, STRING, 1, Wire().str(std::string(1001, 'b'))).stop().bytes, limits),
        apache::thrift::protocol::TProtocolException);
    EXPECT_THROW(ParseInto(small, Wire().listField(1, STRING, 1, Wire().i32(-1)).stop().bytes),
        apache::thrift::protocol::TProtocolException);
}

// A server that answers each request with the next scripted bytes.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Wire> replies) : replies_(std::move(replies))
    {
        server_.listen();
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedServer() { Finish(); }

    // Waits until the client has left (or interrupts a server still waiting).
    void Finish()
    {
        if (!thread_.joinable())
            return;
        server_.interrupt();
        thread_.join();
    }

    std::vector<std::string> requests;

private:
    void Run()
    {
        try {
            auto connection = server_.accept();
            auto protocol = MakeProtocol(connection, ProtocolRole::Server);
            for (const Wire& reply : replies_) {
                std::string name;
                apache::thrift::protocol::TMessageType type;
                int32_t seqid;
                protocol->readMessageBegin(name, type, seqid);
                protocol->skip(apache::thrift::protocol::T_STRUCT);
                protocol->readMessageEnd();
                requests.push_back(name + "/" + std::to_string(type) + "/" + std::to_string(seqid));
                connection->write(
                    reinterpret_cast<const uint8_t*>(reply.bytes.data()), static_cast<uint32_t>(reply.bytes.size()));
            }
            uint8_t byte;
            connection->read(&byte, 1);  // until the client leaves
        } catch (const apache::thrift::TException&) { }
    }

    std::vector<Wire> replies_;
    TWin32PipeServer server_ {kPipe};
    std::thread thread_;
};

TEST(ClientWire, RepliesThatDoNotFitTheCallAreSkippedAndRaised)
{
    TestRoot root;
    const Wire body = Wire().strField(0, "ignored").stop();
    auto server = std::make_unique<ScriptedServer>(std::vector<Wire> {
        Wire().message("GetTaskInfo", REPLY, 0).raw(body),
        Wire().message("GetOption", CALL, 0).raw(body),
        Wire().message("GetOption", ONEWAY, 0).raw(body),
        ApplicationException("GetOption", 0, "Invalid method name: 'GetOption'", TApplicationException::UNKNOWN_METHOD),
        Wire().message("GetOption", REPLY, 42).strField(0, "value").structField(1, Wire().i32Field(1, 2).stop()).stop(),
        Wire().message("GetRunningTasks", REPLY, 0).listField(0, STRING, 2, Wire().i64(7).i64(-1)).stop(),
        Wire().message("SetAutorunDeviceStatus", REPLY, 0).structField(1, Wire().stop()).i64Field(0, 77).stop(),
        Wire()
            .message("GetOption", REPLY, 0)
            .structField(1, Wire().i32Field(1, 2).strField(2, "Task not found").stop())
            .stop(),
    });
    ServiceRpcClient client(OpenPipeProtocol(kPipe));
    std::string value = "before";
    auto expectFault = [&](TApplicationException::TApplicationExceptionType type, const char* text) {
        try {
            client.GetOption(value, ProxyHost);
            ADD_FAILURE() << "no exception";
        } catch (const TApplicationException& e) {
            EXPECT_EQ(e.getType(), type);
            if (text) {
                EXPECT_STREQ(e.what(), text);
            }
        }
    };
    expectFault(TApplicationException::WRONG_METHOD_NAME, nullptr);
    expectFault(TApplicationException::INVALID_MESSAGE_TYPE, nullptr);
    expectFault(TApplicationException::INVALID_MESSAGE_TYPE, nullptr);
    expectFault(TApplicationException::UNKNOWN_METHOD, "Invalid method name: 'GetOption'");
    EXPECT_EQ(value, "before");

    client.GetOption(value, ProxyHost);  // any sequence id; `success` wins over `e`
    EXPECT_EQ(value, "value");
    std::vector<int64_t> tasks;
    client.GetRunningTasks(tasks);
    EXPECT_EQ(tasks, (std::vector<int64_t> {7, -1}));
    EXPECT_EQ(client.SetAutorunDeviceStatus(1, DEV_RULE_SCAN), 77);
    try {
        client.GetOption(value, ProxyHost);
        ADD_FAILURE() << "no exception";
    } catch (const OperationFailed& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.description, "Task not found");
    }
    client.getInputProtocol()->getTransport()->close();
    server->Finish();
    EXPECT_EQ(server->requests.size(), 8u);
}

TEST(ClientWire, CallsGoOutAsCallMessagesWithSequenceIdZero)
{
    TestRoot root;
    ScriptedServer server({Wire().message("StartTask", REPLY, 5).stop(),
        Wire().message("ReloadCore", REPLY, 6).boolField(0, true).stop()});
    ServiceRpcClient client(OpenPipeProtocol(kPipe));
    client.StartTask(1);
    EXPECT_TRUE(client.ReloadCore());
    client.getInputProtocol()->getTransport()->close();
    server.Finish();
    EXPECT_EQ(server.requests, (std::vector<std::string> {"StartTask/1/0", "ReloadCore/1/0"}));
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
