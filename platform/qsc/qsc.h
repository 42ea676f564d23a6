// Driver-interface library of the on-access checks.
//
// A "driver" connection delivers file-check requests: every open (kind 1) and
// every execution (kind 2) of a regular file on the watched mounts, by any
// process other than ours and any thread that was not registered. Requests
// are read by the library's own reader thread and handed to the caller's
// workers through an in-process completion port, one request per posted
// message buffer. Every request is answered exactly once: by the worker's
// reply, or by the library itself (registered threads, our own process,
// files held blocked, and every request still pending when the connection
// closes).
//
// Two backends stand behind the same functions: fanotify permission events
// (the default; needs CAP_SYS_ADMIN) and a simulated driver fed by
// qsc_sim.h, for tests without privileges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opaque handles: 0 is null, -1 is invalid. Handles are never reused, so a
// call on a closed handle fails cleanly instead of touching freed state.
using QSC_HANDLE = std::intptr_t;
using QSC_PORT = std::intptr_t;
inline constexpr QSC_HANDLE QSC_INVALID_HANDLE = -1;

// The first bytes of every message buffer; the completion port hands back a
// pointer to it.
struct QSC_OVERLAPPED {
    std::uint8_t opaque[20];
};

// Layout of one request (a message buffer of QSC_MESSAGE_SIZE bytes).
inline constexpr std::size_t QSC_MESSAGE_SIZE = 65600;
inline constexpr std::size_t QSC_MSG_OVERLAPPED = 0;  // 20 bytes
inline constexpr std::size_t QSC_MSG_REQUEST_ID = 24;  // uint64, the library's
inline constexpr std::size_t QSC_MSG_KIND = 36;  // uint8
inline constexpr std::size_t QSC_MSG_PID = 40;  // int32, opener's process
inline constexpr std::size_t QSC_MSG_TID = 44;  // int32, opener's thread
inline constexpr std::size_t QSC_MSG_PATH = 64;  // NUL-terminated bytes
inline constexpr std::size_t QSC_MSG_PATH_MAX = QSC_MESSAGE_SIZE - QSC_MSG_PATH;

inline constexpr std::uint8_t QSC_KIND_OPEN = 1;
inline constexpr std::uint8_t QSC_KIND_EXEC = 2;

// Verdicts of QscLib_FileReplyMessage.
inline constexpr std::int32_t QSC_VERDICT_DENY = 0;  // infected: held blocked
inline constexpr std::int32_t QSC_VERDICT_CLEAN = 1;  // allowed; remembered as clean
inline constexpr std::int32_t QSC_VERDICT_DENY_ONCE = 2;  // denied, not held (scan failed)

// Statuses are 0 or positive on success, a negative errno value on failure.
std::int32_t QscLib_DriverOpen(QSC_HANDLE* driver, std::uint32_t flags);
std::int32_t QscLib_DriverClose(QSC_HANDLE driver);
// Starts delivering requests (marks the mounts, starts the reader thread).
std::int32_t QscLib_ScannerAttach(QSC_HANDLE driver);
// Posts a read of the next request into a message buffer of
// QSC_MESSAGE_SIZE bytes; it completes on the port bound to the driver.
std::int32_t QscLib_FileGetMessageAsync(QSC_HANDLE driver, void* message);
// The message buffer of a completed read, or nullptr when the completion
// carries none.
void* QscLib_FileMessageFromOverlapped(QSC_OVERLAPPED* overlapped);
std::int32_t QscLib_FileReplyMessage(QSC_HANDLE driver, void* message, std::int32_t verdict);
// Thread id 0 means the calling thread. Ids are kernel thread ids.
std::int32_t QscLib_ThreadReg(QSC_HANDLE driver, std::int32_t tid);
std::int32_t QscLib_ThreadUnReg(QSC_HANDLE driver, std::int32_t tid);
// Extension-filter request: bytes 0-3 zero, 4-7 mode (int32), 8-9 separator,
// 10-11 list length L (uint16), then L bytes of list and a zero byte.
// Only mode 0 (check every file) is supported.
std::int32_t QscLib_ExtFilterSet(QSC_HANDLE driver, const void* request, std::uint32_t size);
// Release request: bytes 0-3 zero, then the path, NUL-terminated. The file
// (or every file held beneath a folder) is no longer denied at once; its
// next open is checked again. The flag says whether the file was removed (1)
// or stays in place (0).
std::int32_t QscLib_BlockedFileRelease(QSC_HANDLE driver, const void* request, std::uint32_t size, std::uint8_t flag);
// Local form of a volume name. Paths of this library are already local, so
// only names taught to the simulated driver resolve; 0 on success.
std::int32_t QscLib_GetDosName(const char* volume, char* buffer, std::uint32_t size);
// Forgets every file remembered as clean (call when the bases change).
std::int32_t QscLib_ScanCacheFlush(QSC_HANDLE driver);

// In-process completion port bound to a driver. Wait blocks until a read
// completes (true) or the port is closed (false).
QSC_PORT QscPort_Create(QSC_HANDLE driver, std::uintptr_t key, std::uint32_t concurrency);
bool QscPort_Wait(QSC_PORT port, QSC_OVERLAPPED** overlapped);
std::int32_t QscPort_Close(QSC_PORT port);

// Process-wide configuration, read by QscLib_DriverOpen.
// Mount points to watch; empty (the default) means the fixed mounts.
void QscLib_SetMountPoints(const std::vector<std::string>& mountPoints);
// Local, non-removable block-device mounts of /proc/self/mountinfo.
std::vector<std::string> QscLib_FixedMounts();
// Every check request is answered within this time: one still waiting for
// or in a worker when it passes is allowed by the library, and the worker's
// later reply only counts for the files held blocked. 0 (the default): no limit.
void QscLib_SetAnswerTimeLimit(std::uint32_t milliseconds);
// Regular files larger than this are allowed at once, unscanned. 0 (the
// default): every size is checked.
void QscLib_SetScanSizeLimit(std::uint64_t bytes);
// Whether the active backend can deliver permission events; *why tells
// what failed when it cannot.
bool QscLib_PermissionEventsAvailable(std::string* why);
