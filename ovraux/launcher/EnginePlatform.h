// Platform support of the update engine: the 32-on-64-bit test and file-system redirection guard
// of Windows, which have no counterpart on a native 64-bit system, and starting a program as the
// user at the machine.
#pragma once

#include <string>

namespace AuxLaunch {

// 1 when a 32-bit process runs on a 64-bit Windows; always 0 here.
int IsWow64();

// Switches the system folder's 32-bit redirection off for its life; there is none here, so it
// changes nothing.
class CWow64FsRedirectionGuard {
public:
    CWow64FsRedirectionGuard() : active_(IsWow64()) { }
    ~CWow64FsRedirectionGuard() = default;
    CWow64FsRedirectionGuard(const CWow64FsRedirectionGuard&) = delete;
    CWow64FsRedirectionGuard& operator=(const CWow64FsRedirectionGuard&) = delete;

    int Active() const { return active_; }

private:
    int active_;
};

// Starts commandLine as the user at the machine (FindUserSession without a uid) and does not
// wait for it. False when nobody is logged in; the launch's exceptions pass to the caller.
bool StartProcessInUserSession(const std::string& commandLine);

}  // namespace AuxLaunch
