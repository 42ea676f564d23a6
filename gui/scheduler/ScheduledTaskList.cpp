/*
 * Keeps the user's scheduled scans in memory, stores them as one binary registry value and runs a
 * window timer while some of them can fall due. Load passes the stored bytes through Parse into
 * tasks_; Add and SaveAndRebuild go the other way through SerialiseInto, then rebuild the due
 * queue. That queue holds positions in tasks_, not pointers, so a change to the task order needs a
 * rebuild. RebuildDueQueue and MoveToBack arm or kill the timer, which needs an owner window. The
 * lock is recursive because the locking methods call one another.
 */
#include "gui/scheduler/ScheduledTaskList.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/registry/registry.h"

static_assert(
    std::endian::native == std::endian::little, "the stored form is the memory layout of a little-endian machine");

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// Fills a buffer sized beforehand, front to back.
class Writer {
public:
    // Nothing here checks the end of the buffer, so the caller must have counted every byte
    // beforehand, as SerialiseInto does.
    explicit Writer(std::uint8_t* out) : at_(out) { }
    void U32(std::uint32_t v) { Bytes(&v, 4); }
    void I64(std::int64_t v) { Bytes(&v, 8); }
    void Bytes(const void* p, std::size_t n)
    {
        std::memcpy(at_, p, n);
        at_ += n;
    }
    // Text in a field of `field` bytes, cut so its closing zero fits and no UTF-8 sequence is
    // split; the rest of the field zero.
    void Field(const std::string& text, std::size_t field)
    {
        std::size_t n = std::min(text.size(), field - 1);
        // text[n] is the first byte left out. If it continues a character, n steps back to that
        // character's lead byte and the whole character is dropped: with an 80-byte field and a
        // two-byte character at bytes 78 and 79, n goes from 79 to 78.
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(at_, text.data(), n);
        std::memset(at_ + n, 0, field - n);
        at_ += field;
    }

private:
    std::uint8_t* at_;
};

// Reads front to back over a buffer it only refers to, so the vector must outlive it. A read that
// does not fit returns false and leaves the position where it was.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& data) : data_(data) { }
    std::size_t Offset() const { return at_; }
    std::size_t Left() const { return data_.size() - at_; }
    bool U32(std::uint32_t& v) { return Bytes(&v, 4); }
    bool I64(std::int64_t& v) { return Bytes(&v, 8); }
    bool Bytes(void* p, std::size_t n)
    {
        if (Left() < n)
            return false;
        std::memcpy(p, data_.data() + at_, n);
        at_ += n;
        return true;
    }
    // Text up to its zero, or the whole field when it has none.
    bool Field(std::string& text, std::size_t field)
    {
        if (Left() < field)
            return false;
        const char* begin = reinterpret_cast<const char*>(data_.data() + at_);
        text.assign(begin, strnlen(begin, field));
        at_ += field;
        return true;
    }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t at_ = 0;
};

// One task record of 200 bytes; its target count comes out in `targets`.
bool ReadTask(Reader& in, SCHED_TASK& task, std::uint32_t& targets)
{
    std::uint32_t ignored = 0;
    // The && chain reads in stored order and stops at the first field that does not fit. With the
    // 80-byte schedule the sizes add up to the record: 4 + 4 + 4 + 4 + 80 + 8 + 8 + 80 + 4 + 4 =
    // 200.
    return in.U32(targets) && in.U32(ignored) && in.U32(task.flag) && in.U32(task.reserved1)
        && in.Bytes(&task.schedule, sizeof task.schedule) && in.I64(task.lowerBound) && in.I64(task.nextRun)
        && in.Field(task.name, kSchedNameField) && in.U32(task.scanType) && in.U32(task.reserved2);
}

}  // namespace

// Fills the list but not the due queue; without an owner window there is no timer to run yet, and
// SetOwnerWindow builds the queue.
CScheduledTaskList::CScheduledTaskList(ScanRunningSeam* scans) : scans_(scans)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Load();
}

CScheduledTaskList::~CScheduledTaskList()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Must come before owner_ is cleared, since KillOwnerTimer finds the timer through it.
    KillOwnerTimer();
    owner_ = nullptr;
    while (!tasks_.empty())
        tasks_.pop_back();
}

// Only stores the procedure; a timer already running gets it the next time ArmTimer runs.
void CScheduledTaskList::SetTimerProc(TIMERPROC proc)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    timerProc_ = proc;
}

void CScheduledTaskList::SetScanState(ScanRunningSeam* scans)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    scans_ = scans;
}

std::vector<std::uint8_t> CScheduledTaskList::Serialise(const std::vector<std::unique_ptr<SCHED_TASK>>& tasks)
{
    std::vector<std::uint8_t> out;
    SerialiseInto(tasks, out);
    return out;
}

void CScheduledTaskList::SerialiseInto(
    const std::vector<std::unique_ptr<SCHED_TASK>>& tasks, std::vector<std::uint8_t>& out)
{
    // Starts with the count and the marker, 4 bytes each. Two tasks, one of them with a single
    // target, take 8 + 2 * 200 + 268 = 676 bytes.
    std::size_t size = 8;
    for (const auto& t : tasks)
        size += kSchedTaskSize + t->targets.size() * kSchedTargetSize;
    out.resize(size);  // every byte is written below
    Writer w(out.data());
    w.U32(static_cast<std::uint32_t>(tasks.size()));
    w.U32(kSchedTasksMarker);
    for (const auto& t : tasks) {
        w.U32(static_cast<std::uint32_t>(t->targets.size()));
        w.U32(0);  // where the record's target array lay in memory: never written out
        w.U32(t->flag);
        w.U32(t->reserved1);
        w.Bytes(&t->schedule, sizeof t->schedule);
        w.I64(t->lowerBound);
        w.I64(t->nextRun);
        w.Field(t->name, kSchedNameField);
        w.U32(t->scanType);
        w.U32(t->reserved2);
        for (const SCHED_TARGET& target : t->targets) {
            w.U32(target.reserved);
            w.Field(target.path, kSchedPathField);
        }
    }
}

bool CScheduledTaskList::Parse(const std::vector<std::uint8_t>& data, std::vector<std::unique_ptr<SCHED_TASK>>& tasks)
{
    tasks.clear();
    Reader in(data);
    std::uint32_t count = 0, marker = 0;
    // A count of zero is refused too, so a saved empty list comes back as false from Parse, and
    // Load then leaves the list empty all the same.
    if (!in.U32(count) || count == 0 || !in.U32(marker) || marker != kSchedTasksMarker)
        return false;
    // Bounds the count by the data's size before any record is made: 450 bytes allow a count of at
    // most 2. The header is not subtracted here; ReadTask catches a last record that falls short.
    if (count > data.size() / kSchedTaskSize)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto task = std::make_unique<SCHED_TASK>();
        std::uint32_t targets = 0;
        // The target count is compared with the bytes left before resize, so a damaged count
        // cannot ask for a huge allocation. With 600 bytes left, at most 2 targets pass.
        if (!ReadTask(in, *task, targets) || targets > in.Left() / kSchedTargetSize) {
            tasks.clear();
            return false;
        }
        task->targets.resize(targets);
        for (SCHED_TARGET& target : task->targets)
            if (!in.U32(target.reserved) || !in.Field(target.path, kSchedPathField)) {
                tasks.clear();
                return false;
            }
        tasks.push_back(std::move(task));
    }
    return true;
}

void CScheduledTaskList::Load()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tasks_.clear();
    std::vector<std::uint8_t> data;
    if (!RegistryKey::ReadBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, data) || data.empty())
        return;
    // Parsed into a separate list, so tasks_ receives either a complete list or nothing.
    std::vector<std::unique_ptr<SCHED_TASK>> loaded;
    if (Parse(data, loaded))
        tasks_ = std::move(loaded);
}

void CScheduledTaskList::Save()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The buffer is kept between saves: a large list is not laid out in fresh memory each time.
    SerialiseInto(tasks_, stored_);
    const std::vector<std::uint8_t>& data = stored_;
    // The key is made only when a write finds it missing; a failed write leaves the list in
    // memory as it is.
    if (!RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, data)
        && Platform::Registry::LastError() == ENOENT && RegistryKey::CreateKey(Hive::CurrentUser, kSchedTasksKey))
        RegistryKey::WriteBinary(Hive::CurrentUser, kSchedTasksKey, kSchedTasksValue, data);
}

// A task without a next run has nextRun 0, which is not later than a lowerBound of 0, so it stays
// out of the queue even when its kind can fall due.
bool CScheduledTaskList::IsActive(const SCHED_TASK& task)
{
    return (task.schedule.dwKind & SCHED_DUE_KINDS) != 0 && task.nextRun > task.lowerBound;
}

// Builds the queue afresh from the records, which also undoes any order MoveToBack made. Equal
// next runs keep list order, because the pairs then compare by index.
void CScheduledTaskList::RebuildDueQueue()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    due_.clear();
    try {
        // Sorted as (next run, index) pairs side by side, not through the records.
        std::vector<std::pair<std::int64_t, int>> keys;
        keys.reserve(tasks_.size());
        for (std::size_t i = 0; i < tasks_.size(); ++i)
            if (IsActive(*tasks_[i]))
                keys.emplace_back(tasks_[i]->nextRun, static_cast<int>(i));
        std::sort(keys.begin(), keys.end());
        due_.reserve(keys.size());
        for (const auto& key : keys)
            due_.push_back(key.second);
    } catch (const std::bad_alloc&) {
        // Out of memory, a partly built queue is dropped and the timer stops below.
        due_.clear();
    }
    if (!due_.empty())
        ArmTimer();
    else
        KillOwnerTimer();
}

// Appending leaves the earlier indexes valid. The lock is held across the save and the rebuild, so
// the returned index still belongs to this task.
int CScheduledTaskList::Add(std::unique_ptr<SCHED_TASK> task)
{
    if (!task)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tasks_.push_back(std::move(task));
    Save();
    RebuildDueQueue();
    return static_cast<int>(tasks_.size()) - 1;
}

SCHED_TASK* CScheduledTaskList::GetAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= tasks_.size())
        return nullptr;
    // The records are held by pointer, so this address survives growth of the vector by Add; Load
    // replaces the records and ends its life.
    return tasks_[static_cast<std::size_t>(index)].get();
}

void CScheduledTaskList::SaveAndRebuild()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Save();
    RebuildDueQueue();
}

void CScheduledTaskList::SetOwnerWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The old window's timer has to go while owner_ still names that window.
    if (owner_ && owner_ != window)
        KillOwnerTimer();
    owner_ = window;
    RebuildDueQueue();
}

void CScheduledTaskList::StopTimer()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    KillOwnerTimer();
    // With the owner forgotten, later rebuilds fill the queue but start no timer until
    // SetOwnerWindow is called again.
    owner_ = nullptr;
}

bool CScheduledTaskList::MoveToBack(const SCHED_TASK* task)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (std::size_t i = 0; task && i < tasks_.size(); ++i) {
        if (tasks_[i].get() != task)
            continue;
        // The queue holds list positions, so the record's index is looked for: with a queue of 2,
        // 0, 1, moving task 0 gives 2, 1, 0. The record's next run is not changed.
        auto it = std::find(due_.begin(), due_.end(), static_cast<int>(i));
        if (it == due_.end())
            continue;
        due_.erase(it);
        due_.push_back(static_cast<int>(i));
        ArmTimer();
        return true;
    }
    if (!due_.empty())
        ArmTimer();
    else
        KillOwnerTimer();
    return false;
}

bool CScheduledTaskList::CanRunNow() const
{
    // Only the pointer is copied under the lock, so the object must stay alive through the call
    // below.
    ScanRunningSeam* scans = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        scans = scans_;
    }
    // Asked outside the lock: the answer may come from the core service.
    return !scans || !scans->IsCurrentRunning();
}

void CScheduledTaskList::ArmTimer()
{
    // Without an owner window no timer runs: a timer on no window would be the thread's own.
    if (owner_)
        ::SetTimer(owner_, kSchedulerTimerId, kSchedulerTimerPeriodMs, timerProc_);
}

void CScheduledTaskList::KillOwnerTimer()
{
    if (owner_)
        ::KillTimer(owner_, kSchedulerTimerId);
}
