// The machine's bounds on what callers can make a service hold or write: DWORD
// values of HKLM "Software\Ulmara Devive", each with its default. A value that
// is missing or of another type gives the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QCL::Limits {

struct Limit {
    const char* name;
    std::uint32_t defaultValue;
};

// Connections one uid may hold on a service pipe.
inline constexpr Limit kMaxConnectionsPerUser {"MaxConnectionsPerUser", 8};
// Seconds within which a begun message must have arrived whole.
inline constexpr Limit kFrameTimeSeconds {"FrameTimeSeconds", 10};
// Bytes of a caller's text kept in a log line or a reply.
inline constexpr Limit kCallerTextBytes {"CallerTextBytes", 4096};
// Size at which a log file rolls, and the files kept (the current one included).
inline constexpr Limit kLogFileBytes {"LogFileBytes", 10u << 20};
inline constexpr Limit kLogFileCount {"LogFileCount", 5};
// Files larger than this many MiB are let through on access unscanned.
inline constexpr Limit kOnAccessMaxFileMiB {"OnAccessMaxFileMiB", 1024};
// Milliseconds within which every on-access check is answered.
inline constexpr Limit kOnAccessAnswerMs {"OnAccessAnswerMs", 5000};
// Seconds a firewall question waits for an answer before its connection is blocked.
inline constexpr Limit kFwQuestionSeconds {"FwQuestionSeconds", 120};
// Every request of an update: seconds it may take in all, and the mean bytes a second it must
// keep once the grace seconds from its start have passed.
inline constexpr Limit kUpdateRequestSeconds {"UpdateRequestSeconds", 3600};
inline constexpr Limit kUpdateMinBytesPerSecond {"UpdateMinBytesPerSecond", 1024};
inline constexpr Limit kUpdateRateGraceSeconds {"UpdateRateGraceSeconds", 30};
// Commands one uid may hold pending through ExecuteDelayed, and their bytes in all.
inline constexpr Limit kDelayedCommandsPerUser {"DelayedCommandsPerUser", 16};
inline constexpr Limit kDelayedBytesPerUser {"DelayedBytesPerUser", 64u << 10};
// Engine handles that scan a task's files at once, and the files scanned at once by all tasks
// together; 0 (the default) is the number of online cores. At most 16 either way.
inline constexpr Limit kScanThreads {"ScanThreads", 0};
inline constexpr std::uint32_t kMaxScanThreads = 16;

std::uint32_t Read(const Limit& limit);

// `text` when it fits in `limit` bytes, else its first bytes (never half a
// UTF-8 character) followed by "... [N bytes in all]".
std::string CutText(std::string_view text, std::size_t limit);

// CutText with the machine's caller-text limit.
std::string CutCallerText(std::string_view text);

}  // namespace QCL::Limits
