// A window manager for tests: openbox on a test's X server with a configuration of its own
// (click to focus, no borders on undecorated windows, one desktop), stopped with the object. A
// test program whose machine has no openbox ends with exit code 77, which ctest reports as
// skipped.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ui::x11::testing {

inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

class WindowManager {
public:
    // Starts openbox on `display` and waits until it has announced itself on the root window.
    explicit WindowManager(const std::string& display)
    {
        const std::string binary = FindOnPath("openbox");
        if (binary.empty()) {
            std::fprintf(stderr, "openbox is not installed: the window manager tests are skipped\n");
            std::fflush(nullptr);
            std::_Exit(77);
        }
        char folder[] = "/tmp/korvelav-wm-XXXXXX";
        if (!::mkdtemp(folder))
            throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        const std::string config = folder_ + "/rc.xml";
        std::ofstream(config) << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>no</center></placement>
  <theme><keepBorder>no</keepBorder><animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", folder_.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
            ::setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
            ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
            // The start-up command runs once openbox has set itself up and handles events.
            std::vector<std::string> args {
                binary, "--sm-disable", "--config-file", config, "--startup", "/bin/touch " + folder_ + "/ready"};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        // Ready once _NET_SUPPORTING_WM_CHECK names a window that names itself and the start-up
        // command has run.
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_intern_atom_reply_t* a
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        const xcb_atom_t check = a ? a->atom : XCB_NONE;
        std::free(a);
        const auto read = [&](xcb_window_t on) {
            xcb_get_property_reply_t* r
                = xcb_get_property_reply(c, xcb_get_property(c, 0, on, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t id = XCB_NONE;
            if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
                id = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            std::free(r);
            return id;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            const xcb_window_t wm = read(root);
            ready = wm != XCB_NONE && read(wm) == wm && ::access((folder_ + "/ready").c_str(), F_OK) == 0;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_disconnect(c);
        if (!ready) {
            Stop();
            throw std::runtime_error("openbox did not come up on " + display);
        }
    }
    ~WindowManager()
    {
        Stop();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string folder_;
};

}  // namespace ui::x11::testing
