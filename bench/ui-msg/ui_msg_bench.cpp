// Posts per second from one and four posting threads to a window of the UI thread, and
// cross-thread send round trips, printed beside an eventfd ping-pong between the same two
// threads (the floor any cross-thread hand-over pays). Median of five rounds each.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> gReceived {0};

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_APP) {
        gReceived.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (m == WM_APP + 1)
        return static_cast<LRESULT>(w + 1);
    return DefWindowProc(h, m, w, l);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Handles the UI thread's queue until `done` holds.
template <typename Done>
void Pump(Done done)
{
    MSG msg;
    while (!done()) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        if (done())
            break;
        pollfd p {GetQueueWakeFd(), POLLIN, 0};
        ::poll(&p, 1, 5);
    }
}

double PostsPerSecond(HWND hwnd, int posters, long perPoster)
{
    gReceived = 0;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < posters; ++i)
        threads.emplace_back([&] {
            for (long k = 0; k < perPoster; ++k)
                PostMessage(hwnd, WM_APP, 0, k);
        });
    Pump([&] { return gReceived.load() == posters * perPoster; });
    for (auto& t : threads)
        t.join();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return posters * perPoster / s;
}

// Microseconds per round trip of SendMessage from a worker to the UI thread's window.
double SendRoundTrip(HWND hwnd, long rounds)
{
    std::atomic<bool> finished {false};
    double perCall = 0;
    std::thread worker([&] {
        const auto start = Clock::now();
        for (long k = 0; k < rounds; ++k)
            SendMessage(hwnd, WM_APP + 1, static_cast<WPARAM>(k), 0);
        perCall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
        finished = true;
        PostMessage(hwnd, WM_NULL, 0, 0);
    });
    Pump([&] { return finished.load(); });
    worker.join();
    return perCall;
}

// Microseconds per round trip of two eventfds between the same pair of threads.
double EventfdPingPong(long rounds)
{
    const int ping = ::eventfd(0, EFD_CLOEXEC), pong = ::eventfd(0, EFD_CLOEXEC);
    std::thread other([&] {
        std::uint64_t v;
        for (long k = 0; k < rounds; ++k) {
            if (::read(ping, &v, sizeof v) != sizeof v)
                return;
            v = 1;
            if (::write(pong, &v, sizeof v) != sizeof v)
                return;
        }
    });
    const auto start = Clock::now();
    std::uint64_t v = 1;
    for (long k = 0; k < rounds; ++k) {
        v = 1;
        if (::write(ping, &v, sizeof v) != sizeof v || ::read(pong, &v, sizeof v) != sizeof v)
            break;
    }
    const double perCall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
    other.join();
    ::close(ping);
    ::close(pong);
    return perCall;
}

}  // namespace

int main()
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "BenchSink";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "BenchSink", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    std::vector<double> one, four, send, pingpong;
    for (int round = 0; round < 5; ++round) {
        one.push_back(PostsPerSecond(hwnd, 1, 200000));
        four.push_back(PostsPerSecond(hwnd, 4, 100000));
        send.push_back(SendRoundTrip(hwnd, 20000));
        pingpong.push_back(EventfdPingPong(20000));
    }
    const double s = Median(send), p = Median(pingpong);
    std::printf("posts/s, 1 poster:    %.0f\n", Median(one));
    std::printf("posts/s, 4 posters:   %.0f\n", Median(four));
    std::printf("send round trip:      %.2f us\n", s);
    std::printf("eventfd ping-pong:    %.2f us\n", p);
    std::printf("send / ping-pong:     %.2f (goal: within 2)\n", s / p);
    DestroyWindow(hwnd);
    return 0;
}
