// The machine's power events: logind's PrepareForSleep signal on the system bus. The end of a
// sleep (PrepareForSleep(false)) is the machine's resume; without a system bus nothing comes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Platform::Power {

class ResumeWatch {
public:
    // Starts a watcher thread that calls `onResume` on itself at each resume. `busAddress`
    // empty: the system bus; otherwise a D-Bus address ("unix:path=...").
    explicit ResumeWatch(std::function<void()> onResume, std::string busAddress = {});
    // Ends the watcher and waits for it.
    ~ResumeWatch();
    ResumeWatch(const ResumeWatch&) = delete;
    ResumeWatch& operator=(const ResumeWatch&) = delete;

    // True once the watcher listens for the signal; false before, or for good without a bus.
    bool Listening() const { return listening_; }
    // True when the watcher has ended (no bus, or the bus went away).
    bool Ended() const { return ended_; }

private:
    void Run();

    std::function<void()> onResume_;
    std::string address_;
    int stopFd_ = -1;
    std::atomic<bool> listening_ {false};
    std::atomic<bool> ended_ {false};
    std::thread watcher_;
};

}  // namespace Platform::Power
