// Connections of a program to a service it calls over the contract.
//
// RPCConnection<Client> holds at most one generated client (GUIRpcClient, ServiceRpcClient, ...)
// under a recursive lock that serialises connecting, disconnecting and every remote call. Call and
// Invoke never throw anything of the RPC layer: without a client the call is not made (Invoke
// returns its default), OperationFailed is swallowed and the connection kept, and any other Thrift
// error drops the client the call ran on, so a peer that went away costs one failed call and
// `Disconnected` fires once however many threads fail together. Other exceptions reach the caller
// with the lock released.
// AutoRPCConnection<Client> adds a thread that runs TryConnect once per period (500 ms on the
// reconnect clock) while auto-connect is on and no client is held.
//
// A derived class says how a client is opened (Open) and which text prefixes its failures to
// open (FailurePrefix); Connected and Disconnected fire outside the lock.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <boost/signals2/signal.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/Thrift.h>

#include "common/qcl/StopSignals.h"
#include "contract/gen-cpp/KorvelAV_types.h"

namespace KorvelAV::Contract {

template <class Client>
class RPCConnection {
public:
    boost::signals2::signal<void()> Connected;
    boost::signals2::signal<void()> Disconnected;

    RPCConnection() = default;
    virtual ~RPCConnection() = default;
    RPCConnection(const RPCConnection&) = delete;
    RPCConnection& operator=(const RPCConnection&) = delete;

    // Opens a client when none is held; OnConnected follows a successful attempt.
    void TryConnect()
    {
        if (held_)
            return;
        bool opened = false;
        {
            std::lock_guard lock(mutex_);
            if (!client_) {
                Connect();
                opened = client_ != nullptr;
                if (opened)
                    ++serial_;
                held_ = opened;
            }
        }
        if (opened)
            OnConnected();
    }

    // Drops the held client; OnDisconnected follows when there was one.
    void Disconnect()
    {
        if (!held_)
            return;
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            dropped = DropLocked(client_);
        }
        if (dropped)
            OnDisconnected();
    }

    // Drops the held client only while it is the one ConnectionSerial() counted as `serial`, so a
    // late drop never reaches the connection that replaced it.
    void DisconnectSerial(std::uint64_t serial)
    {
        if (!held_)
            return;
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            if (serial_ == serial)
                dropped = DropLocked(client_);
        }
        if (dropped)
            OnDisconnected();
    }

    void Reconnect()
    {
        Disconnect();
        TryConnect();
    }

    // True while a client is held; takes no lock, so the answer may be stale.
    bool IsConnected() const { return held_; }

    // Counts the clients opened so far, without a lock: a value that changed between two reads
    // means a new connection in between (and perhaps a restarted service behind it). It changes
    // before IsConnected turns true.
    std::uint64_t ConnectionSerial() const { return serial_; }

    // Runs operation(client) on the client held when it starts, under the lock.
    template <class Operation>
    void Call(Operation&& operation)
    {
        Guarded([&](Client& client) {
            std::forward<Operation>(operation)(client);
            return true;
        });
    }

    // The same for an operation with a result: `fallback` whenever no result arrives.
    template <class Operation, class R>
    R Invoke(Operation&& operation, const R& fallback)
    {
        R result = fallback;
        Guarded([&](Client& client) {
            result = std::forward<Operation>(operation)(client);
            return true;
        });
        return result;
    }

protected:
    // A new client, or null when the service cannot be reached; may throw. Called under the lock.
    virtual std::shared_ptr<Client> Open() = 0;
    // Prefixes the ERROR line logged when Open throws; empty logs nothing.
    virtual std::string FailurePrefix() const { return {}; }
    virtual void OnConnected() { Connected(); }
    virtual void OnDisconnected() { Disconnected(); }

    std::recursive_mutex& Mutex() const { return mutex_; }

    // Drops the held client without OnDisconnected: for a connection refused before it counted
    // as up, of which nobody has heard.
    void DropSilently()
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Client> client = client_;
        DropLocked(client);
    }

private:
    // One connection attempt under the lock; leaves client_ empty when it fails.
    void Connect()
    {
        try {
            client_ = Open();
            return;
        } catch (const apache::thrift::TException& e) {
            LogFailure(e.what());
        } catch (const std::exception& e) {
            LogFailure(e.what());
        } catch (...) {
            LogFailure("Unhandled exception");
        }
        client_.reset();
    }

    void LogFailure(const std::string& text) const
    {
        const std::string prefix = FailurePrefix();
        if (!prefix.empty())
            LOG4CPLUS_ERROR(log4cplus::Logger::getRoot(), prefix << text);
    }

    template <class Body>
    void Guarded(Body&& body)
    {
        if (!held_)
            return;
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            std::shared_ptr<Client> client = client_;
            if (!client)
                return;
            try {
                body(*client);
            } catch (const KorvelAV::OperationFailed&) {
            } catch (const apache::thrift::TException&) {
                // Only the client this call ran on; a newer one stays.
                dropped = DropLocked(client);
            }
        }
        if (dropped)
            OnDisconnected();
    }

    bool DropLocked(const std::shared_ptr<Client>& client)
    {
        if (!client_ || client_ != client)
            return false;
        try {
            client_->getOutputProtocol()->getTransport()->close();
        } catch (const std::exception&) { }
        client_.reset();
        held_ = false;
        return true;
    }

    std::shared_ptr<Client> client_;
    std::atomic<bool> held_ {false};  // mirrors client_ for the checks made without the lock
    std::atomic<std::uint64_t> serial_ {0};
    mutable std::recursive_mutex mutex_;
};

// Paces the reconnect thread. Sleep returns true after one period, false as soon as stop is
// requested. Tests put a clock of their own in its place.
class ReconnectClock {
public:
    virtual ~ReconnectClock() = default;
    virtual bool Sleep(std::chrono::milliseconds period, std::stop_token stop) = 0;
};

class SteadyReconnectClock final : public ReconnectClock {
public:
    bool Sleep(std::chrono::milliseconds period, std::stop_token stop) override
    {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, stop, period, [] { return false; }) && !stop.stop_requested();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

template <class Client>
class AutoRPCConnection : public RPCConnection<Client> {
public:
    static constexpr std::chrono::milliseconds kReconnectPeriod {500};

    explicit AutoRPCConnection(std::shared_ptr<ReconnectClock> clock = std::make_shared<SteadyReconnectClock>())
        : clock_(std::move(clock)),
          thread_(StartWithStopSignalsBlocked([this](std::stop_token stop) { ReconnectLoop(stop); }))
    { }
    ~AutoRPCConnection() override { Stop(); }

    void SetAutoConnect(bool on) { autoConnect_ = on; }
    bool AutoConnect() const { return autoConnect_; }

    // Ends the reconnect thread at once (waking its sleep) and joins it; later calls do nothing.
    // A class whose Open the thread may call calls this first in its own destructor, so the thread
    // never reaches a half-destroyed object.
    void Stop()
    {
        std::lock_guard lock(stopMutex_);
        running_ = false;
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

private:
    // The thread may start before the program takes its stop signals on a thread of its own;
    // it must never be the one they reach.
    template <class F>
    static std::jthread StartWithStopSignalsBlocked(F&& body)
    {
        QCL::StopSignalsBlocked blocked;
        return std::jthread(std::forward<F>(body));
    }

    void ReconnectLoop(std::stop_token stop)
    {
        while (running_ && clock_->Sleep(kReconnectPeriod, stop)) {
            if (!this->IsConnected() && autoConnect_)
                this->TryConnect();
        }
    }

    std::shared_ptr<ReconnectClock> clock_;
    std::atomic<bool> running_ {true};
    std::atomic<bool> autoConnect_ {false};
    std::mutex stopMutex_;
    std::jthread thread_;  // last: starts once everything it uses is built
};

// Switches automatic connection to !flag for its scope and to flag at its end, so an explicit
// attempt made inside the scope never races the reconnect thread.
template <class Connection>
class AutoConnectGuard {
public:
    AutoConnectGuard(Connection& connection, bool flag) : connection_(connection), flag_(flag)
    {
        connection_.SetAutoConnect(!flag_);
    }
    ~AutoConnectGuard() { connection_.SetAutoConnect(flag_); }
    AutoConnectGuard(const AutoConnectGuard&) = delete;
    AutoConnectGuard& operator=(const AutoConnectGuard&) = delete;

private:
    Connection& connection_;
    const bool flag_;
};

}  // namespace KorvelAV::Contract
