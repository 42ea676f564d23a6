/*
 * Writes a text report and a dump when a fatal signal arrives or std::terminate runs, starts a
 * configured program, and then ends the process by the signal. InstallCrashHandler does the work
 * that needs the heap beforehand and leaves paths, argument vector and alternate stack in static
 * storage. After a crash ReportOnce lets one thread through, which hands the job over a pipe to
 * the thread of a CrashReportThread if there is one, or else does it in place. The static buffers
 * need no lock because a process writes one report at most.
 */
#include "common/crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/proc/processes.h"

extern char** environ;

namespace QCL {
namespace {

constexpr size_t kPathBuffer = 2048;
constexpr size_t kReportBuffer = 32000;
constexpr size_t kDumpBuffer = 16384;
constexpr size_t kMaxProgramWords = 32;
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Everything the handler touches after a crash is static and prepared at
// installation.
char g_logPath[kPathBuffer];
char g_dumpPath[kPathBuffer];
char g_exePath[kPathBuffer];
char g_programWords[kPathBuffer];
// Points into g_programWords. The extra slot holds the closing null, and a null first entry means
// that no program is to be started.
char* g_programArgv[kMaxProgramWords + 1];
char g_report[kReportBuffer];
char g_dumpText[kDumpBuffer];
char g_module[kPathBuffer];
// The one line buffer of ForEachMapsLine, so walks of the map must follow each other and not nest.
char g_line[1024];

char g_dumpName[kPathBuffer];  // the dump's bare file name
bool g_reportDumpName = false;

// The crash thread's pipes (-1 while none runs), and what the handler hands it.
std::atomic<int> g_wakeFd {-1};
int g_wakeReadFd = -1;
int g_doneReadFd = -1;
int g_doneWriteFd = -1;
std::atomic<long> g_crashThreadTid {0};
int g_crashSignal = 0;
siginfo_t g_crashInfo;
bool g_haveCrashInfo = false;
ucontext_t g_crashContext;
bool g_haveCrashContext = false;
void* g_frames[64];
int g_frameCount = 0;
long g_faultTid = 0;

std::atomic<int> g_reported {0};  // 0 until the first report begins
std::atomic<int> g_done {0};  // 1 once the report is written
std::atomic<long> g_reporterTid {0};

bool g_installed = false;
// Entry i belongs to kFatalSignals[i]; RemoveCrashHandler relies on that pairing.
struct sigaction g_previousActions[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
stack_t g_previousStack {};
void* g_altStack = nullptr;

// ---- async-signal-safe text building ----

class Writer {
public:
    // The buffer is borrowed and must hold at least one byte. Text beyond capacity - 1 bytes is
    // dropped silently, so an overlong report is cut but stays null-terminated.
    Writer(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { }

    Writer& Str(const char* s)
    {
        while (*s && size_ + 1 < capacity_)
            buffer_[size_++] = *s++;
        buffer_[size_] = '\0';
        return *this;
    }
    // Collects digits from the lowest up, pads with zeros and lets Reverse put them in order: 7
    // with minDigits 2 is stored as '7', '0' and comes out as "07". The do loop makes 0 print one
    // digit. A 64-bit value needs 20 digits at most; minDigits must stay below 24, the size of
    // both scratch arrays.
    Writer& UDec(uint64_t v, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < minDigits)
            digits[n++] = '0';
        return Reverse(digits, n);
    }
    Writer& Dec(int64_t v)
    {
        if (v < 0) {
            Str("-");
            // Negating v directly would overflow for the smallest int64_t. For -5 this takes -(-4)
            // = 4 and adds 1 after the conversion to unsigned.
            return UDec(static_cast<uint64_t>(-(v + 1)) + 1);
        }
        return UDec(static_cast<uint64_t>(v));
    }
    // minDigits only pads; a wider value is printed in full. It may be at most 20, the size of the
    // digit array.
    Writer& Hex(uint64_t v, int minDigits)
    {
        static const char* kDigits = "0123456789ABCDEF";
        char digits[20];
        int n = 0;
        do {
            digits[n++] = kDigits[v & 15];
            v >>= 4;
        } while (v);
        while (n < minDigits)
            digits[n++] = '0';
        return Reverse(digits, n);
    }

    const char* data() const { return buffer_; }
    size_t size() const { return size_; }

private:
    Writer& Reverse(const char* digits, int n)
    {
        char text[24];
        for (int i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        text[n] = '\0';
        return Str(text);
    }

    char* buffer_;
    size_t capacity_;
    size_t size_ = 0;
};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped and
        // retries when a signal interrupts it.
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long CurrentTid() { return syscall(SYS_gettid); }

// UTC broken down from seconds since the epoch (no gmtime: it is not
// async-signal-safe).
struct UtcTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Counts days from 1 March of year 0, so that a leap day falls at the end of its year, and splits
// them into 400-year eras of 146097 days. For 0 seconds, days becomes 719468: era 4, doe 135080,
// yoe 369, doy 306 and mp 10, which gives 1 January 1970.
UtcTime ToUtc(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 are moved to the day before: -1 gives
    // day -1 and rest 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(days - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    UtcTime t {};
    t.day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // calendar year; hence the 1 added to the year below.
    t.month = mp < 10 ? mp + 3 : mp - 9;
    t.year = static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest % 3600 / 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// Moves p past the digits it reads and stops at the first other character. Only lower-case letters
// count, which is how the kernel prints map addresses. Without a digit it returns 0 and p stays
// put.
uint64_t ParseHex(const char*& p)
{
    uint64_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else
            break;
    }
    return v;
}

// Calls onLine for each line of /proc/self/maps (lines longer than the line
// buffer are cut).
template <typename F>
void ForEachMapsLine(F&& onLine)
{
    // Lines are pieced together in g_line across read chunks. The callback returns false to stop
    // the walk and must not keep the pointer, since the next line overwrites the buffer.
    int fd = platform::proc::OpenOwnMaps();
    if (fd < 0)
        return;
    char chunk[4096];
    size_t length = 0;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                g_line[length] = '\0';
                if (!onLine(g_line)) {
                    close(fd);
                    return;
                }
                length = 0;
            } else if (length + 1 < sizeof g_line) {
                g_line[length++] = chunk[i];
            }
        }
    }
    close(fd);
}

// The file of the mapping that holds the address; empty when none does.
void FindModule(uint64_t address, char* out, size_t capacity)
{
    // Set first, so the result stays empty when no mapping matches, when the mapping has no name,
    // or when the name does not fit.
    out[0] = '\0';
    ForEachMapsLine([&](const char* line) {
        const char* p = line;
        uint64_t start = ParseHex(p);
        if (*p != '-')
            return true;
        ++p;
        uint64_t end = ParseHex(p);
        // The end address is exclusive: a mapping 1000-2000 holds 1fff but not 2000.
        if (address < start || address >= end)
            return true;
        // Skip perms, offset, dev and inode; the rest is the path.
        for (int field = 0; field < 4; ++field) {
            while (*p == ' ')
                ++p;
            while (*p && *p != ' ')
                ++p;
        }
        while (*p == ' ')
            ++p;
        size_t n = strlen(p);
        if (n < capacity)
            memcpy(out, p, n + 1);
        // Mappings do not overlap, so the walk ends at the first match.
        return false;
    });
}

uint64_t InstructionPointer(const void* context, const siginfo_t* info)
{
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
        return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        return uc->uc_mcontext.pc;
#else
        (void)uc;
#endif
    }
    // Without a usable context the signal's address stands in for the instruction pointer.
    return info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
}

// SIGABRT is left out because it carries no faulting address.
bool IsFaultSignal(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

void WriteRegisters(Writer& w, const void* context)
{
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"RIP", REG_RIP},
        {"RSP", REG_RSP},
        {"RBP", REG_RBP},
        {"RAX", REG_RAX},
        {"RBX", REG_RBX},
        {"RCX", REG_RCX},
        {"RDX", REG_RDX},
        {"RSI", REG_RSI},
        {"RDI", REG_RDI},
        {"R8", REG_R8},
        {"R9", REG_R9},
        {"R10", REG_R10},
        {"R11", REG_R11},
        {"R12", REG_R12},
        {"R13", REG_R13},
        {"R14", REG_R14},
        {"R15", REG_R15},
        {"EFL", REG_EFL},
        {"ERR", REG_ERR},
        {"TRAPNO", REG_TRAPNO},
    };
    w.Str("Registers\n");
    for (const auto& r : kRegisters) {
        w.Str(r.name).Str("\t0x").Hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]), 16).Str("\n");
    }
#elif defined(__aarch64__)
    w.Str("Registers\n");
    for (int i = 0; i < 31; ++i)
        w.Str("X").UDec(static_cast<uint64_t>(i)).Str("\t0x").Hex(uc->uc_mcontext.regs[i], 16).Str("\n");
    w.Str("SP\t0x").Hex(uc->uc_mcontext.sp, 16).Str("\nPC\t0x").Hex(uc->uc_mcontext.pc, 16).Str("\n");
#else
    (void)uc;
#endif
}

// Our own dump: signal, registers, backtrace and the memory map as text.
bool WriteDump(int sig, const siginfo_t* info, const void* context)
{
    // An empty path means dumps are off: none was set, no free name was found, or it did not fit
    // the buffer.
    if (!g_dumpPath[0])
        return false;
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
    int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    Writer w(g_dumpText, sizeof g_dumpText);
    w.Str("KORVELAV CRASH DUMP 1\n");
    w.Str("Pid\t").Dec(getpid()).Str("\nTid\t").Dec(g_faultTid).Str("\nReporterTid\t").Dec(CurrentTid()).Str("\n");
    w.Str("Signal\t").Dec(sig).Str("\n");
    if (info) {
        w.Str("SignalCode\t").Dec(info->si_code).Str("\n");
        w.Str("FaultAddress\t0x").Hex(reinterpret_cast<uint64_t>(info->si_addr), 16).Str("\n");
    }
    WriteRegisters(w, context);
    w.Str("Backtrace\n");
    // The frames were taken by ReportOnce on the crashed thread. A backtrace made here could show
    // the reporting thread instead.
    for (int i = 0; i < g_frameCount; ++i)
        w.Str("0x").Hex(reinterpret_cast<uint64_t>(g_frames[i]), 16).Str("\n");
    w.Str("Maps\n");
    // The text built so far goes out before the walk, which writes each map line straight to the
    // file. The map's length is thus not bound by kDumpBuffer.
    bool ok = WriteAll(fd, w.data(), w.size());
    ForEachMapsLine([&](const char* line) {
        // Once a write fails, ok stays false and the walk stops, so WriteCrashReport leaves out
        // the line naming the dump.
        ok = ok && WriteAll(fd, line, strlen(line)) && WriteAll(fd, "\n", 1);
        return ok;
    });
    if (close(fd) != 0)
        ok = false;
    return ok;
}

void AppendToCrashLog(const char* text, size_t size)
{
    if (!g_logPath[0] || size == 0)
        return;
    struct stat st { };
    // A log whose owner write bit was removed gets it back, as the open below would otherwise fail
    // for an ordinary user. The other mode bits are kept.
    if (stat(g_logPath, &st) == 0 && !(st.st_mode & S_IWUSR))
        chmod(g_logPath, (st.st_mode & 07777) | S_IWUSR);
    int fd = open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteAll(fd, text, size);
    close(fd);
}

void WriteCrashReport(int sig, const siginfo_t* info, const void* context)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The terminate path passes signal 0 and no info. Address and code are then 0, and the module
    // remains the executable.
    const bool haveSignal = sig != 0 && info != nullptr;
    const uint64_t address = haveSignal ? InstructionPointer(context, info) : 0;
    const int code = haveSignal ? info->si_code : 0;
    // Fault signals from the processor carry the faulting address.
    const bool haveParam = haveSignal && IsFaultSignal(sig) && info->si_code > 0;

    // The executable is named unless the address lies in a mapping that has a name.
    const char* module = g_exePath;
    if (address) {
        FindModule(address, g_module, sizeof g_module);
        if (g_module[0])
            module = g_module;
    }

    Writer w(g_report, sizeof g_report);
    w.Str("*** BEGIN EXCEPTION REPORT ***\r\nEXE\t").Str(g_exePath);
    w.Str("\r\nModule\t").Str(module);
    w.Str("\r\nAddress\t0x").Hex(address, 16);
    w.Str("\r\nCode\t0x").Hex(static_cast<uint32_t>(sig), 8).Str(" (").Dec(sig).Str(")\r\n");
    // The cast keeps a negative code to eight digits: -6, as sent by tgkill, prints as 0XFFFFFFFA
    // (-6).
    w.Str("Flags\t0X").Hex(static_cast<uint32_t>(code), 8).Str(" (").Dec(code).Str(")\r\n");
    w.Str("Params\t").Dec(haveParam ? 1 : 0).Str("\r\n");
    // A positive si_code marks a signal raised by the kernel for a fault. A SIGSEGV sent with kill
    // has code 0 and therefore gets "Params 0" and no address.
    if (haveParam) {
        const uint64_t faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
        w.Str("Param1\t0x").Hex(faultAddress, 8).Str(" (").UDec(faultAddress).Str(")\r\n");
    }
    // The dump is finished before its line is added, so the report names a dump only if it was
    // written whole. It is built in g_dumpText, which leaves the half-built report in g_report
    // untouched.
    if (WriteDump(sig, haveSignal ? info : nullptr, haveSignal ? context : nullptr))
        w.Str("Minidump created [").Str(g_reportDumpName ? g_dumpName : g_dumpPath).Str("]\r\n");
    UtcTime t = ToUtc(now.tv_sec);
    w.Str("Time\t").UDec(t.hour, 2).Str(":").UDec(t.minute, 2).Str(":").UDec(t.second, 2).Str(" ");
    w.Str("").UDec(t.day, 2).Str("/").UDec(t.month, 2).Str("/").Dec(t.year);
    w.Str("\r\n*** END ***\r\n\r\n");
    AppendToCrashLog(w.data(), w.size());
}

// Starts the program given at installation. A raw clone, not fork: fork runs
// the at-fork handlers, which take locks the crashed thread may hold.
void StartProgram()
{
    if (!g_programArgv[0])
        return;
    long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        // The signal mask outlives execve. In the in-place path it still blocks the fatal signals
        // being handled, and the new program would start with them blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : kFatalSignals)
            signal(sig, SIG_DFL);
        // Closes the inherited descriptors from 3 up, so the program does not hold the crashed
        // process's files and sockets; standard input, output and error stay.
        syscall(SYS_close_range, 3, ~0U, 0);
        execve(g_programArgv[0], g_programArgv, environ);
        // Reached only if execve fails. _exit leaves out the exit handlers and stdio flushing of
        // the copied process.
        _exit(127);
    }
}

// Ends the process by the signal's default action, so the exit status shows
// the crash.
[[noreturn]] void Die(int sig)
{
    // The default action must be in place before the signal is sent again, or the handler would be
    // entered once more.
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    // The signal is blocked while its own handler runs, so it has to be unblocked for the tgkill
    // below to take effect.
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    syscall(SYS_tgkill, getpid(), CurrentTid(), sig);
    // A fallback if the signal did not end the process, using the shell's convention: 139 for
    // SIGSEGV, which is 11.
    _exit(128 + sig);
}

// The first crash writes the report; any later one, on any thread, writes
// nothing and waits (at most ten seconds) for the first report to finish.
void ReportOnce(int sig, const siginfo_t* info, const void* context)
{
    int expected = 0;
    // The exchange succeeds for a single thread, and g_reported is not set back, so later crashes
    // take the waiting path below.
    if (g_reported.compare_exchange_strong(expected, 1)) {
        g_faultTid = CurrentTid();
        // Has to run here, on the crashed thread, since its stack is the one wanted.
        g_frameCount = backtrace(g_frames, 64);
        const int wake = g_wakeFd.load();
        if (wake >= 0) {
            // The crash thread writes the report; a fault on it while it does ends the process.
            g_reporterTid = g_crashThreadTid.load();
            // Signal, info and context are copied to statics before the byte is written. The crash
            // thread reads them only after receiving that byte, so it sees them complete.
            g_crashSignal = sig;
            g_haveCrashInfo = info != nullptr;
            if (info)
                memcpy(&g_crashInfo, info, sizeof g_crashInfo);
            g_haveCrashContext = context != nullptr;
            if (context)
                memcpy(&g_crashContext, context, sizeof g_crashContext);
            const char go = 'c';
            // If the byte cannot be handed over, control falls through and this thread writes the
            // report itself.
            if (write(wake, &go, 1) == 1) {
                pollfd done {g_doneReadFd, POLLIN, 0};
                // Up to 30 polls of one second each. A timeout or an interrupted poll counts as
                // one round, so a stuck crash thread cannot hold the process for good.
                for (int waited = 0; waited < 30 && poll(&done, 1, 1000) <= 0; ++waited) { }
                g_done = 1;
                return;
            }
        }
        // Set before the work starts, so that a fault during it is recognised below as the
        // reporter's own and is not waited for.
        g_reporterTid = CurrentTid();
        WriteCrashReport(sig, info, context);
        StartProgram();
        g_done = 1;
        return;
    }
    if (g_reporterTid == CurrentTid())
        return;  // a fault while reporting
    for (int i = 0; i < 1000 && !g_done; ++i) {
        timespec pause {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    ReportOnce(sig, info, context);
    Die(sig);
}

[[noreturn]] void OnTerminate()
{
    // Signal 0 marks a report without a signal; the process still ends by SIGABRT, as it would
    // after a plain terminate.
    ReportOnce(0, nullptr, nullptr);
    Die(SIGABRT);
}

// The buffer must have kPathBuffer bytes. Text that is too long or holds a null becomes an empty
// string, not a cut path that could name another file.
void CopyIfFits(char* buffer, const std::string& text)
{
    if (text.size() < kPathBuffer && text.find('\0') == std::string::npos) {
        memcpy(buffer, text.c_str(), text.size() + 1);
    } else {
        buffer[0] = '\0';
    }
}

// Blanks split words except inside double quotes, and the quotes themselves are dropped. The have
// flag keeps empty quoted words: a "b c" "" gives a, b c and an empty word. There are no escapes,
// and an unclosed quote runs to the end.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (have)
                words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    if (have)
        words.push_back(word);
    return words;
}

// Splits the command line into the static argv; a bare program name is
// looked up on PATH now, since that cannot be done after a crash.
void PrepareProgram(const std::string& commandLine)
{
    // Cleared first, so each early return below leaves no program to start.
    g_programArgv[0] = nullptr;
    std::vector<std::string> words = SplitWords(commandLine);
    if (words.empty() || words.size() > kMaxProgramWords)
        return;
    if (words[0].find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::string found;
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        // Tries the PATH entries in order. For "/usr/bin:/bin" the first has start 0 and end 8,
        // the next starts at 9. Empty entries are skipped, so the current directory is not
        // searched through them.
        while (found.empty() && start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + words[0];
            if (end > start && access(candidate.c_str(), X_OK) == 0)
                found = candidate;
            start = end + 1;
        }
        if (found.empty())
            return;
        words[0] = found;
    }
    size_t total = 0;
    // Each word is counted with its closing null, because the words are laid end to end in
    // g_programWords.
    for (const auto& w : words)
        total += w.size() + 1;
    if (total > kPathBuffer)
        return;
    char* p = g_programWords;
    for (size_t i = 0; i < words.size(); ++i) {
        memcpy(p, words[i].c_str(), words[i].size() + 1);
        g_programArgv[i] = p;
        p += words[i].size() + 1;
    }
    g_programArgv[words.size()] = nullptr;
}

// An argument vector as it stands; only an absolute program is taken.
void PrepareProgramArguments(const std::vector<std::string>& arguments)
{
    g_programArgv[0] = nullptr;
    if (arguments.empty() || arguments.size() > kMaxProgramWords || arguments[0].empty() || arguments[0][0] != '/')
        return;
    size_t total = 0;
    for (const auto& a : arguments) {
        // An embedded null would end the argument early, so the whole vector is turned down.
        if (a.find('\0') != std::string::npos)
            return;
        total += a.size() + 1;
    }
    if (total > kPathBuffer)
        return;
    char* p = g_programWords;
    for (size_t i = 0; i < arguments.size(); ++i) {
        memcpy(p, arguments[i].c_str(), arguments[i].size() + 1);
        g_programArgv[i] = p;
        p += arguments[i].size() + 1;
    }
    g_programArgv[arguments.size()] = nullptr;
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name; WriteDump
// could not open it.
bool Exists(const std::filesystem::path& path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

namespace {

std::string FirstFreeDump(const std::filesystem::path& dumps, const std::string& prefix)
{
    // Each n stands for a pair of numbers, and both names must be free: n = 1 checks 1.dmp and
    // 2.~dmp, n = 2 checks 3.dmp and 4.~dmp. The name is only chosen here; the file is created at
    // the crash.
    const std::string base = prefix + "_" + kCrashDumpVersion + "_";
    for (unsigned long n = 1; n < 1000000; ++n) {
        std::filesystem::path dump = dumps / (base + std::to_string(2 * n - 1) + ".dmp");
        std::filesystem::path spare = dumps / (base + std::to_string(2 * n) + ".~dmp");
        if (!Exists(dump) && !Exists(spare))
            return dump.string();
    }
    return {};
}

}  // namespace

CrashReportSettings::CrashReportSettings(const std::string& prefix)
{
    namespace fs = std::filesystem;
    try {
        fs::path logs = Platform::Paths::LogFolder();
        // Set before the folder is made, so the path is kept even if that fails.
        crashLogPath = (logs / "crash.log").string();
        // The mode the log set-up gives this folder; crash.log itself is 0600.
        Platform::Paths::CreateFolders(logs, 0750, 0755);
    } catch (const std::exception&) {
        // The report is then dropped if the folder is missing at crash time.
    }
    try {
        fs::path dumps = Platform::Paths::ProductDataFolder() / "CrashDumps";
        // Has its own try, so a dump name is still chosen when the folder cannot be created or
        // adjusted.
        try {
            Platform::Paths::CreateFolders(dumps, 0700, 0755);
        } catch (const std::exception&) { }
        dumpPath = FirstFreeDump(dumps, prefix);
    } catch (const std::exception&) { }
}

CrashReportSettings::CrashReportSettings(
    const std::string& prefix, const std::string& logFolder, const std::string& dumpFolder)
{
    // An empty folder name leaves the matching path unset. The folders are not created here.
    if (!logFolder.empty())
        crashLogPath = (std::filesystem::path(logFolder) / "crash.log").string();
    if (!dumpFolder.empty())
        dumpPath = FirstFreeDump(dumpFolder, prefix);
}

void InstallCrashHandler(const CrashReportSettings& settings)
{
    CopyIfFits(g_logPath, settings.crashLogPath);
    CopyIfFits(g_dumpPath, settings.dumpPath);
    CopyIfFits(g_dumpName, std::filesystem::path(settings.dumpPath).filename().string());
    g_reportDumpName = settings.reportDumpFileName;
    if (!settings.programArguments.empty())
        PrepareProgramArguments(settings.programArguments);
    else
        PrepareProgram(settings.programCommandLine);
    std::error_code exeError;
    CopyIfFits(g_exePath, Platform::Paths::ExecutablePath(exeError).string());
    // backtrace loads its unwinder on first use; do that now, not in the handler.
    void* frame[1];
    backtrace(frame, 1);
    // A repeated call refreshes paths and program but stops here. Hooking again would save this
    // handler as the previous one, and RemoveCrashHandler would then put it back.
    if (g_installed)
        return;

    if (!g_altStack) {
        void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        g_altStack = stack == MAP_FAILED ? nullptr : stack;
    }
    if (g_altStack) {
        stack_t ss {};
        ss.ss_sp = g_altStack;
        ss.ss_size = kAltStackSize;
        // An alternate stack lets the handler run after a stack overflow. It belongs to the
        // calling thread alone; SA_ONSTACK has no effect on threads without one.
        sigaltstack(&ss, &g_previousStack);
    }
    struct sigaction action { };
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks the other fatal signals on the same thread while one is handled.
    for (int sig : kFatalSignals)
        sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &action, &g_previousActions[i]);
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_installed = true;
}

// Must run on the thread that installed the handler, because the alternate stack is a per-thread
// setting. The old signal actions come back before the stack is unmapped, so the handler can no
// longer be started on it.
void RemoveCrashHandler()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    std::set_terminate(g_previousTerminate);
    if (g_altStack) {
        stack_t restore = g_previousStack;
        // Of the saved flags only SS_DISABLE is passed back; a thread that had no alternate stack
        // before ends up without one again.
        restore.ss_flags = (restore.ss_flags & SS_DISABLE) ? SS_DISABLE : 0;
        sigaltstack(&restore, nullptr);
        munmap(g_altStack, kAltStackSize);
        g_altStack = nullptr;
    }
    g_previousTerminate = nullptr;
    g_installed = false;
}

// One object at a time, as its descriptors are kept in globals. If a pipe cannot be made, no
// thread starts and g_wakeFd stays -1, so ReportOnce writes reports in place.
CrashReportThread::CrashReportThread()
{
    int wake[2], done[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        return;
    if (pipe2(done, O_CLOEXEC) != 0) {
        close(wake[0]);
        close(wake[1]);
        return;
    }
    // Set before the thread starts, because it reads from g_wakeReadFd at once.
    g_wakeReadFd = wake[0];
    g_doneReadFd = done[0];
    g_doneWriteFd = done[1];
    thread_ = std::thread([] {
        g_crashThreadTid = CurrentTid();
        for (;;) {
            char what = 0;
            const ssize_t n = read(g_wakeReadFd, &what, 1);
            if (n < 0 && errno == EINTR)
                continue;
            // Anything but 'c' ends the thread without a report, including the 's' that the
            // destructor sends.
            if (n != 1 || what != 'c')
                return;
            WriteCrashReport(g_crashSignal, g_haveCrashInfo ? &g_crashInfo : nullptr,
                g_haveCrashContext ? &g_crashContext : nullptr);
            // The program is started before the done byte goes out: that byte lets the crashed
            // thread end the process, and this thread with it.
            StartProgram();
            (void)!write(g_doneWriteFd, "d", 1);
            return;
        }
    });
    // Published last, so a handler that sees a valid descriptor also finds the done pipe ready.
    g_wakeFd = wake[1];
}

CrashReportThread::~CrashReportThread()
{
    // Taking the descriptor away first sends later crashes down the in-place path. A value of -1
    // means the constructor started no thread, so there is nothing to join.
    const int wake = g_wakeFd.exchange(-1);
    if (wake < 0)
        return;
    (void)!write(wake, "s", 1);
    // The thread still uses the pipes until it ends, so they are closed after the join.
    thread_.join();
    close(wake);
    close(g_wakeReadFd);
    close(g_doneReadFd);
    close(g_doneWriteFd);
    g_wakeReadFd = g_doneReadFd = g_doneWriteFd = -1;
    g_crashThreadTid = 0;
}

}  // namespace QCL
