/* A stand-in engine module for the binding's error paths. The engine's own start returns the
 * first number in "fake.cfg" of the bases folder (default 1), scanner handles the second
 * (default 2); a third number makes the start wait that many milliseconds. Built in variants
 * that leave out one export. */
#include <stdio.h>
#include <time.h>

#include "engine/tamrel_abi.h"

#define EXPORT __attribute__((visibility("default")))

static int g_handleResult = 2;

EXPORT int32_t CoreInit(TamrelInitRequest* r)
{
    if (!r->basesFolder[0]) return g_handleResult;
    int engineResult = 1, handleResult = 2, delayMs = 0;
    char path[4096];
    snprintf(path, sizeof path, "%s/fake.cfg", r->basesFolder);
    FILE* f = fopen(path, "r");
    if (f) {
        if (fscanf(f, "%d %d %d", &engineResult, &handleResult, &delayMs) < 1) engineResult = 1;
        fclose(f);
    }
    if (delayMs > 0) {
        struct timespec ts = {delayMs / 1000, (delayMs % 1000) * 1000000L};
        nanosleep(&ts, NULL);
    }
    g_handleResult = handleResult;
    if (r->version) *r->version = (uint64_t)7 << 32;
    return engineResult;
}

#ifndef FAKE_NO_MERGE
EXPORT int32_t CoreInitMerge(TamrelInitRequest* r)
{
    if (r->version) *r->version = (uint64_t)8 << 32;
    return 0;
}
#endif
EXPORT int32_t CoreFree(int32_t h) { (void)h; return 0; }
EXPORT int32_t CoreOptions(void) { return 0; }
EXPORT int32_t CoreFScan(int32_t h, TamrelScanRequest* r) { (void)h; (void)r; return 0; }
EXPORT int32_t CoreMScan(int32_t h, TamrelScanRequest* r) { (void)h; (void)r; return 0; }
#ifndef FAKE_NO_RSCAN
EXPORT int32_t CoreRScan(void) { return 0; }
#endif
EXPORT int32_t CoreStopScan(int32_t h) { (void)h; return 0; }
