// Private: the backend-independent driver state shared by qsc.cpp and the
// two backends.
#pragma once

#include "platform/qsc/qsc.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qsc {

// One file-check request while it is in the library's hands.
struct Request {
    std::uint64_t id = 0;
    std::uint8_t kind = 0;
    std::string path;
    std::int32_t pid = 0;
    std::int32_t tid = 0;
    bool ownProcess = false;
    // Identity of the file (fanotify); the simulated driver compares paths.
    bool hasIdentity = false;
    dev_t dev = 0;
    ino_t ino = 0;
    // Backend data: fanotify event descriptor and the file's state when the
    // request was read; the simulator's ticket.
    int fd = -1;
    struct timespec mtime { };
    struct timespec ctime { };
    off_t size = 0;
    std::uint64_t ticket = 0;
    // Clean-cache generation when the request was read.
    std::uint64_t generation = 0;
    // When the library answers it at the latest, and whether it has done so.
    std::chrono::steady_clock::time_point due {};
    bool answered = false;
};

class Port;
class Driver;

class Backend {
public:
    virtual ~Backend() = default;
    // Starts delivering requests to driver.Submit.
    virtual std::int32_t Attach(Driver& driver) = 0;
    // Answers the opener; called exactly once per request.
    virtual void Respond(Request& request, bool allow, bool byLibrary) = 0;
    // The request was found clean: the backend may stop asking about the file.
    virtual void RememberClean(Request& request) = 0;
    // Whether the backend itself already knows the file is clean.
    virtual bool KnownClean(const Request&) { return false; }
    virtual std::int32_t FlushClean() = 0;
    // Stops the reader; afterwards no request reaches Submit.
    virtual void Shutdown() = 0;
};

class Port {
public:
    explicit Port(std::intptr_t id) : id_(id) { }
    void Post(QSC_OVERLAPPED* overlapped);
    bool Wait(QSC_OVERLAPPED** overlapped);
    void Close();
    std::intptr_t Id() const { return id_; }

private:
    const std::intptr_t id_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<QSC_OVERLAPPED*> completed_;
    bool closed_ = false;
};

struct DriverLimits {
    std::chrono::milliseconds answerWithin {0};  // 0: none
    std::uint64_t maxScanBytes = 0;  // 0: none
};

class Driver {
public:
    Driver(QSC_HANDLE id, std::unique_ptr<Backend> backend, DriverLimits limits = {});
    ~Driver();

    QSC_HANDLE Id() const { return id_; }
    Backend& Back() { return *backend_; }

    // Called by the backend for every request it read.
    void Submit(Request request);

    std::int32_t Attach();
    std::int32_t PostRead(void* message);
    std::int32_t Reply(void* message, std::int32_t verdict);
    std::int32_t RegisterThread(std::int32_t tid, bool add);
    std::int32_t Release(const std::string& path);
    void BindPort(const std::shared_ptr<Port>& port);
    void UnbindPort(const Port& port);
    // Stops the backend and answers every request still held.
    void Close();

    bool IsBlocked(const Request& request) const;

private:
    void Deliver(void* message, Request request);  // under mutex_
    // Answers every request whose time has passed; runs until the driver closes.
    void AnswerLate();

    struct Blocked {
        std::string path;
        bool hasIdentity;
        dev_t dev;
        ino_t ino;
    };

    const QSC_HANDLE id_;
    std::unique_ptr<Backend> backend_;
    const DriverLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable lateChanged_;
    std::thread lateAnswerer_;
    bool attached_ = false;
    bool closed_ = false;
    std::uint64_t nextId_ = 0;
    std::shared_ptr<Port> port_;
    std::deque<void*> reads_;
    std::deque<Request> backlog_;
    std::unordered_map<std::uint64_t, Request> outstanding_;
    std::unordered_set<std::int32_t> registered_;
    std::vector<Blocked> blocked_;
};

// Backends.
std::unique_ptr<Backend> MakeFanotifyBackend(const std::vector<std::string>& mounts, std::int32_t* status);
std::unique_ptr<Backend> MakeSimBackend();
bool FanotifyAvailable(std::string* why);

// Simulator hooks used by qsc.cpp.
std::int32_t SimFault(int call);  // 0, or the failure status to return
bool SimDosName(const std::string& volume, std::string* local);
void SimNoteRelease(std::uint8_t flag);

}  // namespace qsc
