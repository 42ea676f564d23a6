// The file sends of the auxiliary service. CSenderManager numbers the sends (1, 2, ...; a number
// is never given twice while the service runs) and keeps one CSenderController per send; a
// controller runs its ISender once, on a thread of its own, and keeps its progress and outcome
// in atomics that the request threads read.
//
// Outcome (SendProgress.result): 0 none yet, 1 sent, 2 stopped (a stop was asked for and the send
// ended well), 3 failed (also when the sender raised). SendProgress.state is 1 while the send runs;
// result is stored before running is cleared, so running 0 with a result not 0 means "over".
#pragma once

#include <atomic>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Where a send is: state 1 while it runs, its outcome, its percent and its bytes.
struct SendProgress {
    int32_t state = 0;
    int32_t result = 0;
    int32_t progress = 0;
    int64_t bytesSent = 0;
    int64_t bytesTotal = 0;
};

class ISenderController {
public:
    virtual ~ISenderController() = default;
    virtual bool IsStopRequested() = 0;
    virtual void SetProgress(std::int32_t sent, std::int32_t total) = 0;
    // Set once the controller is going away (its send destroyed, the service stopping): a
    // transfer that a stop does not end, such as the smart sender's question, ends then. Null
    // when nothing abandons the send.
    virtual const std::atomic<bool>* Abandoned() const { return nullptr; }
};

class ISender {
public:
    virtual ~ISender() = default;
    // Performs the whole send, reporting to the controller; true when it ended well.
    virtual bool Send(ISenderController& controller) = 0;
};

// The transfer-progress hook of an upload: false (abandon the transfer) once a stop was asked
// for, else the upload figures go to the controller, cut to 32 bits. No controller: true.
bool UploadProgressCallback(ISenderController* controller, std::int64_t uploadTotal, std::int64_t uploadNow);

class CSenderController : public ISenderController {
public:
    explicit CSenderController(std::shared_ptr<ISender> sender);
    // Asks the send to stop and waits for its thread.
    ~CSenderController() override;
    CSenderController(const CSenderController&) = delete;
    CSenderController& operator=(const CSenderController&) = delete;

    // Starts the send on its thread and returns once the thread has begun. A controller runs
    // once: false when it has started before, or when no thread could be made.
    bool Start();
    // Ends a send that has not started as failed, without running it.
    void Refuse();
    // Started and not yet ended.
    bool Running() const { return started_.load() == 1 && result_.load() == 0; }
    // Asks for a stop; it takes effect at the sender's next progress report. Does not wait.
    void Stop();
    // state, result, bytesSent and bytesTotal; progress stays as the caller made it.
    void GetInfo(SendProgress& info) const;

    bool IsStopRequested() override;
    void SetProgress(std::int32_t sent, std::int32_t total) override;

    const std::atomic<bool>* Abandoned() const override { return &abandoned_; }

    std::shared_ptr<ISender> GetSender() const { return sender_; }

private:
    void Run();

    std::atomic<std::int32_t> result_ {0};
    std::atomic<std::int32_t> sent_ {0};
    std::atomic<std::int32_t> total_ {0};
    std::atomic<std::int32_t> stopRequested_ {0};
    std::atomic<std::int32_t> started_ {0};
    std::atomic<std::int32_t> running_ {0};
    std::atomic<bool> abandoned_ {false};
    std::shared_ptr<ISender> sender_;
    std::mutex lock_;
    std::thread thread_;
};

class CSenderManager {
public:
    static constexpr std::size_t kDefaultRunningLimit = 4;

    CSenderManager() = default;
    CSenderManager(const CSenderManager&) = delete;
    CSenderManager& operator=(const CSenderManager&) = delete;

    // Gives the send its number; it does not start here. owner: the uid the send is made for.
    std::int32_t AddSender(std::shared_ptr<ISender> sender, uid_t owner = 0);
    // False for a number not in the map, else the controller's Start. A send of an owner other
    // than root that already has the limit of sends running is refused: it ends as failed (3).
    bool StartSending(std::int32_t id);
    // Sends running at once per owner other than root.
    void SetRunningLimit(std::size_t limit);
    bool StopSending(std::int32_t id);
    // False (record untouched) for a number not in the map.
    bool GetSenderInfo(std::int32_t id, SendProgress& info) const;
    // Forgets the number. The controller goes (and waits for its send) outside the manager's
    // lock, so a send that takes long to end holds up no other call.
    void DestroySender(std::int32_t id);
    std::shared_ptr<ISender> GetSender(std::int32_t id) const;

private:
    struct Entry {
        std::shared_ptr<CSenderController> controller;
        uid_t owner = 0;
    };
    std::shared_ptr<CSenderController> Find(std::int32_t id) const;

    mutable std::mutex lock_;
    std::int32_t nextId_ = 1;
    std::size_t runningLimit_ = kDefaultRunningLimit;
    std::map<std::int32_t, Entry> controllers_;
    // Serialises starts, so two of one owner cannot both pass the count.
    std::mutex startLock_;
};
