// Threads that may start before the program takes its stop signals (SIGINT, SIGQUIT, SIGHUP,
// SIGTERM) on a thread of its own must never be the ones those signals reach: they start with
// the signals blocked.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace QCL {

// Blocks the stop signals on this thread while it lives; threads started meanwhile inherit it.
class StopSignalsBlocked {
public:
    StopSignalsBlocked()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
            sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

template <class F>
std::thread StartWithStopSignalsBlocked(F&& body)
{
    StopSignalsBlocked blocked;
    return std::thread(std::forward<F>(body));
}

}  // namespace QCL
