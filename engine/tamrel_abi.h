#pragma once

// Records and entry points shared by the scanning-engine module ("Tamrel.DLL") and its binding.
// Both sides include this one header; the layout is fixed by the static_asserts below.
// Strings are NUL-terminated UTF-8; pointer words are native pointers.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Handles returned by CoreInit are valid from 1 to TAMREL_MAX_HANDLE.
#define TAMREL_MAX_HANDLE 256

// Start flag: load only the main bases now, the extra bases when CoreInitMerge is called.
#define TAMREL_FLAG_DEFERRED_MERGE 4

// Scan modes (word 1 of a file scan request).
#define TAMREL_MODE_SCAN 0
#define TAMREL_MODE_DISINFECT 1
#define TAMREL_MODE_DELETE 2

// Verdicts returned by CoreFScan / CoreMScan and passed to the object callback.
#define TAMREL_VERDICT_CLEAN 0
#define TAMREL_VERDICT_SUSPECTED 1
#define TAMREL_VERDICT_DETECTED 2

// Engine-mask bit that enables the suspected class.
#define TAMREL_MASK_SUSPECTED 0x00010000u

#define TAMREL_THREAT_NAME_SIZE 64
#define TAMREL_OPTIONS_WORDS 18

// Called on the scanning thread, before the scan returns, for every object inside the scanned
// target (zip entries); the verdict's low byte is read. Always answered with 0.
typedef int32_t (*TamrelObjectCallback)(
    int32_t handle, const char* objectName, int32_t verdict, const char* threatName);
typedef int32_t (*TamrelQueryCallback)(int32_t a, int32_t b);

typedef struct TamrelInitRequest {
    const char* basesFolder;  // word 0: bases folder; "" when a scanner handle is opened
    const char* basesFolder2;  // word 1: the same pointer again
    int32_t startFlags;  // word 2: 0 or TAMREL_FLAG_DEFERRED_MERGE
    TamrelObjectCallback objectCallback;  // word 3: null for the engine's own start
    TamrelQueryCallback queryCallback;  // word 4: null for the engine's own start
    intptr_t reserved;  // word 5: 0
    uint64_t* version;  // word 6: receives the engine version
} TamrelInitRequest;

typedef struct TamrelResult {
    int32_t word0;
    int32_t word1;
    int32_t canDisinfect;  // word 2: 1 when the threat can be disinfected
    int32_t actionDone;  // word 3: the mode carried out (equals the requested mode on success)
    int32_t word4;
} TamrelResult;

typedef struct TamrelOptions {
    int32_t words[TAMREL_OPTIONS_WORDS];
} TamrelOptions;

typedef struct TamrelScanRequest {
    const void* target;  // word 0: path (file scan) or buffer (memory scan)
    uint64_t modeOrLength;  // word 1: mode (file scan) or buffer length in bytes (memory scan)
    uint32_t engineMask;  // word 2
    const TamrelOptions* options;  // word 3
    char* threatName;  // word 4: TAMREL_THREAT_NAME_SIZE bytes, NUL-terminated on return
    TamrelResult* result;  // word 5: zeroed by the caller before every call
} TamrelScanRequest;

typedef int32_t (*TamrelCoreInitFn)(TamrelInitRequest* request);
typedef int32_t (*TamrelCoreInitMergeFn)(TamrelInitRequest* request);
typedef int32_t (*TamrelCoreFreeFn)(int32_t handle);
typedef int32_t (*TamrelCoreOptionsFn)(void);
typedef int32_t (*TamrelCoreFScanFn)(int32_t handle, TamrelScanRequest* request);
typedef int32_t (*TamrelCoreMScanFn)(int32_t handle, TamrelScanRequest* request);
typedef int32_t (*TamrelCoreRScanFn)(void);
typedef int32_t (*TamrelCoreStopScanFn)(int32_t handle);
// Optional: scans the open regular file fd (read from offset 0, its own offset left alone) in
// mode TAMREL_MODE_SCAN only; request->target is the object's name, which the object callback
// carries for entries inside it. Modules without it are driven through CoreFScan.
typedef int32_t (*TamrelCoreDScanFn)(int32_t handle, TamrelScanRequest* request, int32_t fd);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(void*) == 8, "the engine records are laid out for x86-64");
static_assert(offsetof(TamrelInitRequest, basesFolder) == 0);
static_assert(offsetof(TamrelInitRequest, basesFolder2) == 8);
static_assert(offsetof(TamrelInitRequest, startFlags) == 16);
static_assert(offsetof(TamrelInitRequest, objectCallback) == 24);
static_assert(offsetof(TamrelInitRequest, queryCallback) == 32);
static_assert(offsetof(TamrelInitRequest, reserved) == 40);
static_assert(offsetof(TamrelInitRequest, version) == 48);
static_assert(sizeof(TamrelInitRequest) == 56);
static_assert(sizeof(TamrelResult) == 20);
static_assert(sizeof(TamrelOptions) == 72);
static_assert(offsetof(TamrelScanRequest, target) == 0);
static_assert(offsetof(TamrelScanRequest, modeOrLength) == 8);
static_assert(offsetof(TamrelScanRequest, engineMask) == 16);
static_assert(offsetof(TamrelScanRequest, options) == 24);
static_assert(offsetof(TamrelScanRequest, threatName) == 32);
static_assert(offsetof(TamrelScanRequest, result) == 40);
static_assert(sizeof(TamrelScanRequest) == 48);
#endif
