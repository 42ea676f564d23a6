#include "platform/power/power.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <systemd/sd-bus.h>

namespace Platform::Power {

namespace {

int OnPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0)
        return 0;
    if (!sleeping) {
        const auto& onResume = *static_cast<std::function<void()>*>(userdata);
        if (onResume)
            onResume();
    }
    return 0;
}

sd_bus* OpenBus(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (address.empty())
        return sd_bus_open_system(&bus) < 0 ? nullptr : bus;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

}  // namespace

ResumeWatch::ResumeWatch(std::function<void()> onResume, std::string busAddress)
    : onResume_(std::move(onResume)), address_(std::move(busAddress))
{
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watcher_ = std::thread([this] { Run(); });
}

ResumeWatch::~ResumeWatch()
{
    if (stopFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    }
    if (watcher_.joinable())
        watcher_.join();
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

void ResumeWatch::Run()
{
    sd_bus* bus = stopFd_ >= 0 ? OpenBus(address_) : nullptr;
    sd_bus_slot* slot = nullptr;
    if (bus
        && sd_bus_match_signal(bus, &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
               "org.freedesktop.login1.Manager", "PrepareForSleep", OnPrepareForSleep, &onResume_)
            >= 0) {
        listening_ = true;
        for (;;) {
            int processed = 0;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) { }
            if (processed < 0)
                break;
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {stopFd_, POLLIN, 0}};
            std::uint64_t timeout = UINT64_MAX;
            sd_bus_get_timeout(bus, &timeout);
            int wait = -1;
            if (timeout != UINT64_MAX) {
                timespec now {};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
                wait = timeout <= nowUs ? 0 : static_cast<int>((timeout - nowUs + 999) / 1000);
            }
            if (::poll(fds, 2, wait) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                break;
        }
        listening_ = false;
    }
    sd_bus_slot_unref(slot);
    if (bus)
        sd_bus_flush_close_unref(bus);
    ended_ = true;
}

}  // namespace Platform::Power
