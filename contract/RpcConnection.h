// Connections of a program to a service it calls over the contract.
//
// RPCConnection<Client> holds at most one generated client (GUIRpcClient, ServiceRpcClient, ...)
// under a recursive lock. Invoke runs a call on it and never throws: without a client the call is
// lost, OperationFailed is swallowed, and any other Thrift error drops the client, so a peer that
// went away costs one failed call and later calls return at once until the next Connect.
// AutoRPCConnection<Client> adds a thread that tries Reconnect every 500 ms while auto-reconnect
// is on and no client is held.
//
// A derived class says how a client is opened (Open); the connected and disconnected signals fire
// outside the lock.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/signals2/signal.hpp>
#include <thrift/Thrift.h>

#include "contract/gen-cpp/KorvelAV_types.h"

namespace KorvelAV::Contract {

template <class Client>
class RPCConnection {
public:
    boost::signals2::signal<void()> connected;
    boost::signals2::signal<void()> disconnected;

    RPCConnection() = default;
    virtual ~RPCConnection() = default;
    RPCConnection(const RPCConnection&) = delete;
    RPCConnection& operator=(const RPCConnection&) = delete;

    // Opens a client when none is held.
    void Connect()
    {
        if (held_)
            return;
        bool opened = false;
        {
            std::lock_guard lock(mutex_);
            if (!client_) {
                try {
                    client_ = Open();
                } catch (const std::exception&) {
                    client_.reset();
                }
                held_ = opened = client_ != nullptr;
            }
        }
        if (opened)
            FireConnected();
    }

    void Disconnect()
    {
        if (!held_)
            return;
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            dropped = DropLocked();
        }
        if (dropped)
            FireDisconnected();
    }

    void Reconnect()
    {
        Disconnect();
        Connect();
    }

    bool IsConnected() const { return held_; }

    // Runs call(client) under the lock; see the file comment for what happens to failures.
    template <class Call>
    void Invoke(Call&& call)
    {
        if (!held_)
            return;
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            if (!client_)
                return;
            try {
                std::forward<Call>(call)(*client_);
            } catch (const KorvelAV::OperationFailed&) {
            } catch (const apache::thrift::TException&) {
                dropped = DropLocked();
            }
        }
        if (dropped)
            FireDisconnected();
    }

protected:
    // A new client, or null when the service cannot be reached. Called under the lock.
    virtual std::shared_ptr<Client> Open() = 0;
    virtual void FireConnected() { connected(); }
    virtual void FireDisconnected() { disconnected(); }

    std::recursive_mutex& Mutex() const { return mutex_; }

private:
    bool DropLocked()
    {
        if (!client_)
            return false;
        try {
            client_->getOutputProtocol()->getTransport()->close();
        } catch (const std::exception&) {
        }
        client_.reset();
        held_ = false;
        return true;
    }

    std::shared_ptr<Client> client_;
    std::atomic<bool> held_{false};  // mirrors client_ for the checks made without the lock
    mutable std::recursive_mutex mutex_;
};

template <class Client>
class AutoRPCConnection : public RPCConnection<Client> {
public:
    static constexpr std::chrono::milliseconds kReconnectPeriod{500};

    AutoRPCConnection() : thread_(StartWithStopSignalsBlocked([this] { ReconnectLoop(); })) {}
    ~AutoRPCConnection() override { StopReconnecting(); }

    void SetAutoReconnect(bool on) { autoReconnect_ = on; }
    bool AutoReconnect() const { return autoReconnect_; }

protected:
    // Ends and joins the reconnect thread at once. A class whose Open the thread may call calls
    // this first in its own destructor, so the thread never reaches a half-destroyed object.
    void StopReconnecting()
    {
        {
            std::lock_guard lock(waitMutex_);
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    // The thread may start before the program takes its stop signals on a thread of its own;
    // it must never be the one they reach.
    template <class F>
    static std::thread StartWithStopSignalsBlocked(F&& body)
    {
        sigset_t stops, previous;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
            sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &previous);
        std::thread thread(std::forward<F>(body));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return thread;
    }

    void ReconnectLoop()
    {
        std::unique_lock lock(waitMutex_);
        while (running_) {
            if (wake_.wait_for(lock, kReconnectPeriod, [this] { return !running_; }))
                break;
            if (this->IsConnected() || !autoReconnect_)
                continue;
            lock.unlock();
            this->Reconnect();
            lock.lock();
        }
    }

    std::atomic<bool> autoReconnect_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool running_ = true;
    std::thread thread_;  // last: starts once everything it uses is built
};

}  // namespace KorvelAV::Contract
