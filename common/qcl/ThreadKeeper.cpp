#include "common/qcl/ThreadKeeper.h"

namespace QCL::Thread {

ThreadKeeper::~ThreadKeeper()
{
    JoinAll();
    // A thread can only be left here if the keeper is destroyed on one of its own threads; the
    // body is past its last use of the owner, so it is joined by a keeper that lives to exit.
    std::lock_guard guard(lock_);
    if (!threads_.empty()) {
        static ThreadKeeper lastResort;
        std::lock_guard last(lastResort.lock_);
        lastResort.threads_.splice(lastResort.threads_.end(), threads_);
    }
}

std::list<ThreadKeeper::Entry> ThreadKeeper::TakeLocked(const std::function<bool(const Entry&)>& match)
{
    std::list<Entry> taken;
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = threads_.begin(); it != threads_.end();) {
        auto next = std::next(it);
        if (it->thread.get_id() != self && match(*it))
            taken.splice(taken.end(), threads_, it);
        it = next;
    }
    return taken;
}

std::thread::id ThreadKeeper::Start(std::function<void()> body)
{
    std::list<Entry> finished;
    std::thread::id id;
    {
        std::lock_guard guard(lock_);
        finished = TakeLocked([](const Entry& e) { return e.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread touches only its own flag after the body, never the keeper.
        std::thread worker([done, body = std::move(body)] {
            body();
            done->store(true);
        });
        id = worker.get_id();
        threads_.push_back(Entry {std::move(worker), std::move(done)});
    }
    for (auto& e : finished)
        e.thread.join();
    return id;
}

void ThreadKeeper::Join(std::thread::id id)
{
    std::list<Entry> taken;
    {
        std::lock_guard guard(lock_);
        taken = TakeLocked([id](const Entry& e) { return e.thread.get_id() == id; });
    }
    for (auto& e : taken)
        e.thread.join();
}

void ThreadKeeper::JoinAll()
{
    std::list<Entry> taken;
    {
        std::lock_guard guard(lock_);
        taken = TakeLocked([](const Entry&) { return true; });
    }
    for (auto& e : taken)
        e.thread.join();
}

std::size_t ThreadKeeper::Count()
{
    std::lock_guard guard(lock_);
    return threads_.size();
}

}  // namespace QCL::Thread
