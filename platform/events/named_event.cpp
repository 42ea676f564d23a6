#include "platform/events/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/paths/paths.h"

namespace Platform::Events {
namespace {

// The file holds two bytes: the kind ('M' or 'A') and the state ('1' set, '0' not).
constexpr off_t kKindOffset = 0;
constexpr off_t kStateOffset = 1;

bool ValidName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos && name != "." && name != ".." && name[0] != '.';
}

std::filesystem::path Folder(Scope scope)
{
    return (scope == Scope::User ? Paths::UserRuntimeFolder() : Paths::RuntimeFolder()) / "events";
}

mode_t FileMode(Scope scope) { return scope == Scope::User ? 0600 : 0640; }

// Makes the folder of the scope: a user's folder is private to the user, never a link or
// another user's.
bool PrepareFolder(Scope scope)
{
    if (scope == Scope::User) {
        // The user's runtime folder above is logind's to make on the real root.
        if (Paths::Root() == "/" && !std::filesystem::is_directory(Paths::UserRuntimeFolder().parent_path()))
            return false;
        return Paths::MakePrivateFolder(Folder(scope));
    }
    try {
        Paths::CreateFolders(Folder(scope), 0750);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The folder's guard, held exclusively while an event is created or opened.
class Guard {
public:
    explicit Guard(Scope scope)
    {
        if (!PrepareFolder(scope))
            return;
        fd_ = ::open((Folder(scope) / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, FileMode(scope));
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Guard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when some process holds the file (a shared lock other than ours stands).
bool Held(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

char ReadByte(int fd, off_t offset)
{
    char c = 0;
    return ::pread(fd, &c, 1, offset) == 1 ? c : 0;
}

bool WriteByte(int fd, off_t offset, char c) { return ::pwrite(fd, &c, 1, offset) == 1; }

}  // namespace

std::string NamedEvent::PathOf(const std::string& name, Scope scope) { return (Folder(scope) / name).string(); }

std::unique_ptr<NamedEvent> NamedEvent::Create(
    const std::string& name, ResetKind kind, bool initiallySet, bool* alreadyExisted, Scope scope)
{
    if (alreadyExisted)
        *alreadyExisted = false;
    if (!ValidName(name))
        return nullptr;
    Guard guard(scope);
    if (!guard.Ok())
        return nullptr;
    const int fd
        = ::open(PathOf(name, scope).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, FileMode(scope));
    if (fd < 0)
        return nullptr;
    std::unique_ptr<NamedEvent> event(new NamedEvent(fd, scope));
    const bool held = Held(fd);
    if (held) {
        if (alreadyExisted)
            *alreadyExisted = true;
    } else if (!WriteByte(fd, kKindOffset, kind == ResetKind::Auto ? 'A' : 'M')
        || !WriteByte(fd, kStateOffset, initiallySet ? '1' : '0')) {
        return nullptr;
    }
    if (::flock(fd, LOCK_SH) != 0)
        return nullptr;
    return event;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, Scope scope)
{
    if (!ValidName(name))
        return nullptr;
    Guard guard(scope);
    if (!guard.Ok())
        return nullptr;
    const int fd = ::open(PathOf(name, scope).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<NamedEvent> event(new NamedEvent(fd, scope));
    if (!Held(fd) || ::flock(fd, LOCK_SH) != 0)
        return nullptr;
    return event;
}

bool NamedEvent::Exists(const std::string& name, Scope scope) { return Open(name, scope) != nullptr; }

NamedEvent::~NamedEvent() { ::close(fd_); }

bool NamedEvent::Set() { return WriteByte(fd_, kStateOffset, '1'); }
bool NamedEvent::Reset() { return WriteByte(fd_, kStateOffset, '0'); }
bool NamedEvent::IsSet() const { return ReadByte(fd_, kStateOffset) == '1'; }

bool NamedEvent::TakeIfSet()
{
    if (ReadByte(fd_, kKindOffset) != 'A')
        return IsSet();
    // Only one waiter takes an auto-reset event: the change is made under the guard.
    Guard guard(scope_);
    if (!guard.Ok() || !IsSet())
        return false;
    return Reset();
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout)
{
    // The watch is in place before the first look, so a Set after it wakes the poll.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (watch >= 0)
        ::inotify_add_watch(watch, self, IN_MODIFY | IN_ATTRIB);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool set = false;
    for (;;) {
        if ((set = TakeIfSet()))
            break;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Without a watch the state is looked at every 50 ms.
        pollfd p {watch, POLLIN, 0};
        const int slice
            = watch >= 0 ? static_cast<int>(left.count()) : static_cast<int>(std::min<long>(left.count(), 50));
        if (::poll(&p, watch >= 0 ? 1 : 0, slice) > 0) {
            char buffer[512];
            while (::read(watch, buffer, sizeof buffer) > 0) { }
        }
    }
    if (watch >= 0)
        ::close(watch);
    return set;
}

}  // namespace Platform::Events
