// Named events shared between processes: a file per event in run/korvelav/events/ (machine
// scope, folder 0750, files 0640) or in the user's <root>/run/user/<uid>/korvelav/events/ (user
// scope, folder 0700 and the user's own, files 0600).
//
// A process holds an event while it keeps a shared flock on the event's file; the event exists
// while it has a holder, so an event whose last holder ended (even by SIGKILL) is gone. The file
// holds the event's kind and state; creating an event nobody holds starts it afresh. Creation and
// opening are serialised by an exclusive flock on the folder's ".lock" file.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace Platform::Events {

enum class ResetKind { Manual, Auto };
enum class Scope { Machine, User };

class NamedEvent {
public:
    // Creates the event or, when another holder keeps it, opens it (its kind and state are kept
    // and `alreadyExisted` is set). Null when the name is not a plain file name or the folder or
    // file cannot be used.
    static std::unique_ptr<NamedEvent> Create(const std::string& name, ResetKind kind, bool initiallySet,
        bool* alreadyExisted = nullptr, Scope scope = Scope::Machine);
    // Opens an event that some holder keeps; null when none does.
    static std::unique_ptr<NamedEvent> Open(const std::string& name, Scope scope = Scope::Machine);
    // Whether any process holds the event.
    static bool Exists(const std::string& name, Scope scope = Scope::Machine);
    // The event's file, for a valid name.
    static std::string PathOf(const std::string& name, Scope scope = Scope::Machine);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool Set();
    bool Reset();
    bool IsSet() const;
    // Waits until the event is set, at most `timeout`; an auto-reset event is reset by the
    // waiter that saw it set. True when it was set.
    bool Wait(std::chrono::milliseconds timeout);

private:
    NamedEvent(int fd, Scope scope) : fd_(fd), scope_(scope) { }
    bool TakeIfSet();

    int fd_;
    Scope scope_;
};

}  // namespace Platform::Events
