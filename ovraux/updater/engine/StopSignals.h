// Threads of the updater may start before the program takes its stop signals on a thread of its
// own; they must never be the ones those signals reach.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace UpdateEngine {

template <class F>
std::thread StartWithStopSignalsBlocked(F&& body)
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

}  // namespace UpdateEngine
