// Table-driven tests of a whole service over a real pipe: each row calls one
// method with fixed arguments, and the handler answers, fails with
// OperationFailed or fails with another exception, as the test asks.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/KorvelAV_types.h"
#include "contract/tests/TestRoot.h"

namespace KorvelAV::Contract::Testing {

enum class Outcome { Ok, OperationFailed, OtherException };

inline void RaiseUnlessOk(Outcome outcome)
{
    if (outcome == Outcome::OperationFailed) {
        OperationFailed failure;
        failure.code = 5;
        failure.description = "Ungültiger Wert";
        throw failure;
    }
    if (outcome == Outcome::OtherException)
        throw std::runtime_error("disk on fire");
}

// A handler action that fails as the outcome says, or else runs `ok`.
template <class F>
auto Act(Outcome outcome, F ok)
{
    return [outcome, ok](auto&&... args) {
        RaiseUnlessOk(outcome);
        return ok(args...);
    };
}

inline constexpr auto Nothing = [](auto&&...) {};

template <class T>
auto Returns(T value)
{
    return [value](auto&&...) { return value; };
}

template <class T>
auto Fills(T value)
{
    return [value](T& out, auto&&...) { out = value; };
}

template <class Mock, class Client>
struct MethodCase {
    std::string name;
    bool declaresE;
    bool hasResult;
    bool oneway;
    std::function<void(Mock&, Outcome)> expect;
    std::function<void(Client&, bool check)> call;
};

// The method names of a service block of the IDL, in their order.
inline std::vector<std::string> IdlMethods(const std::string& service)
{
    std::ifstream idl(KORVELAV_IDL_PATH);
    std::string line;
    std::vector<std::string> names;
    bool inside = false;
    const std::regex method(R"(^\s+(?:oneway\s+)?[\w<>, ]+\s+(\w+)\()");
    while (std::getline(idl, line)) {
        if (line.rfind("service " + service + " ", 0) == 0)
            inside = true;
        else if (inside && line.rfind("}", 0) == 0)
            break;
        std::smatch match;
        if (inside && std::regex_search(line, match, method))
            names.push_back(match[1]);
    }
    return names;
}

template <class Row>
std::vector<std::string> Names(const std::vector<Row>& rows)
{
    std::vector<std::string> names;
    for (const Row& row : rows)
        names.push_back(row.name);
    return names;
}

// Answers every call with a REPLY whose body holds no field.
class EmptyReplies : public apache::thrift::TProcessor {
public:
    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
        std::shared_ptr<apache::thrift::protocol::TProtocol> out, void*) override
    {
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t seqid;
        in->readMessageBegin(name, type, seqid);
        in->skip(apache::thrift::protocol::T_STRUCT);
        in->readMessageEnd();
        in->getTransport()->readEnd();
        if (type == apache::thrift::protocol::T_ONEWAY)
            return true;
        out->writeMessageBegin(name, apache::thrift::protocol::T_REPLY, seqid);
        out->writeStructBegin("empty");
        out->writeFieldStop();
        out->writeStructEnd();
        out->writeMessageEnd();
        out->getTransport()->flush();
        return true;
    }
};

// A server of one service on a pipe, with a strict mock as its handler, and a
// client connected to it. `sync` makes a two-way call that the handler
// expects, so that one-way calls sent before it have been handled.
template <class Mock, class If, class Processor, class Client>
class ServiceOverPipe {
public:
    using Row = MethodCase<Mock, Client>;

    explicit ServiceOverPipe(std::string pipe, std::function<void(Mock&, Client&)> sync = nullptr)
        : pipe_(std::move(pipe)), sync_(std::move(sync))
    { }

    void ServeMock() { Serve(std::make_shared<ContractProcessorFactory<Processor, If>>(handler)); }
    void ServeEmptyReplies()
    {
        Serve(std::make_shared<apache::thrift::TSingletonProcessorFactory>(std::make_shared<EmptyReplies>()));
    }

    void RoundTrips(const std::vector<Row>& rows)
    {
        ServeMock();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.expect(*handler, Outcome::Ok);
            row.call(*client, true);
            Settle(row);
        }
    }

    void Failures(const std::vector<Row>& rows, Outcome outcome)
    {
        ServeMock();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.expect(*handler, outcome);
            if (row.oneway) {
                // Nothing comes back; the next call proves no byte was written.
                row.call(*client, false);
            } else if (outcome == Outcome::OperationFailed && row.declaresE) {
                try {
                    row.call(*client, false);
                    ADD_FAILURE() << "no exception";
                } catch (const OperationFailed& e) {
                    EXPECT_EQ(e.code, 5);
                    EXPECT_EQ(e.description, "Ungültiger Wert");
                }
            } else {
                try {
                    row.call(*client, false);
                    ADD_FAILURE() << "no exception";
                } catch (const apache::thrift::TApplicationException& e) {
                    EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN);
                    if (outcome == Outcome::OtherException) {
                        EXPECT_STREQ(e.what(), "disk on fire");
                    } else {
                        // OperationFailed leaves its base text empty: the reply carries the
                        // base's own text, never the code or description.
                        EXPECT_STREQ(e.what(), "Default TException.");
                    }
                }
            }
            Settle(row);
        }
    }

    void MissingResults(const std::vector<Row>& rows)
    {
        ServeEmptyReplies();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            if (!row.hasResult) {
                EXPECT_NO_THROW(row.call(*client, false));
                continue;
            }
            try {
                row.call(*client, false);
                ADD_FAILURE() << "no exception";
            } catch (const apache::thrift::TApplicationException& e) {
                EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::MISSING_RESULT);
                EXPECT_EQ(std::string(e.what()), row.name + " failed: unknown result");
            }
        }
    }

    std::shared_ptr<testing::StrictMock<Mock>> handler = std::make_shared<testing::StrictMock<Mock>>();
    std::unique_ptr<Client> client;

private:
    void Serve(std::shared_ptr<apache::thrift::TProcessorFactory> processors)
    {
        server_ = std::make_unique<RpcServer>(pipe_, std::move(processors));
        server_->Start();
        client = std::make_unique<Client>(OpenPipeProtocol(pipe_));
    }
    void Settle(const Row& row)
    {
        if (row.oneway) {
            ASSERT_TRUE(sync_) << "one-way rows need a sync call";
            sync_(*handler, *client);
        }
        testing::Mock::VerifyAndClearExpectations(handler.get());
    }

    TestRoot root_;
    std::string pipe_;
    std::function<void(Mock&, Client&)> sync_;
    std::unique_ptr<RpcServer> server_;
};

}  // namespace KorvelAV::Contract::Testing
