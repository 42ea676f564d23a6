#pragma once

// ThreadKeeper owns the threads an object starts for work that may outlive the call that began
// it (a task run, a volume check, a monitor start). Every thread it starts is joined by JoinAll
// or by the destructor, so none outlives its owner; threads that have ended are joined on the
// way when a new one starts, so a long-lived owner does not pile them up.

#include <cstddef>
#include <functional>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace QCL::Thread {

class ThreadKeeper {
public:
    ThreadKeeper() = default;
    ~ThreadKeeper();
    ThreadKeeper(const ThreadKeeper&) = delete;
    ThreadKeeper& operator=(const ThreadKeeper&) = delete;

    // Runs body on a new thread kept here and returns its id; throws std::system_error when no
    // thread can be made.
    std::thread::id Start(std::function<void()> body);
    // Joins the thread with this id, unless it is the calling thread (which cannot wait for
    // itself; it stays kept until a later join).
    void Join(std::thread::id id);
    // Joins every kept thread but the calling one.
    void JoinAll();
    // Threads kept and not yet joined.
    std::size_t Count();

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;  // set by the thread when its body has returned
    };
    // Takes out the entries that match and are not the calling thread; under lock_.
    std::list<Entry> TakeLocked(const std::function<bool(const Entry&)>& match);

    std::mutex lock_;
    std::list<Entry> threads_;
};

}  // namespace QCL::Thread
