/* A stand-in engine module for the binding's error paths. The engine's own start returns the
 * first number in "fake.cfg" of the bases folder (default 1), scanner handles the second
 * (default 2); a third number makes the start wait that many milliseconds, a fourth the merge, a fifth every scanner handle.
 * Built in variants
 * that leave out one export. */
#include <stdio.h>
#include <time.h>

#include "engine/tamrel_abi.h"

#define EXPORT __attribute__((visibility("default")))

static int g_handleResult = 2;
static int g_handleDelay = 0;

static void Sleep(int ms)
{
    if (ms <= 0)
        return;
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

static void ReadConfig(const char* folder, int* values, int count)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/fake.cfg", folder);
    FILE* f = fopen(path, "r");
    if (!f)
        return;
    for (int i = 0; i < count; ++i)
        if (fscanf(f, "%d", &values[i]) != 1)
            break;
    fclose(f);
}

EXPORT int32_t CoreInit(TamrelInitRequest* r)
{
    if (!r->basesFolder[0]) {
        Sleep(g_handleDelay);
        return g_handleResult;
    }
    int cfg[5] = {1, 2, 0, 0, 0};
    ReadConfig(r->basesFolder, cfg, 5);
    Sleep(cfg[2]);
    g_handleResult = cfg[1];
    g_handleDelay = cfg[4];
    if (r->version)
        *r->version = (uint64_t)7 << 32;
    return cfg[0];
}

#ifndef FAKE_NO_MERGE
EXPORT int32_t CoreInitMerge(TamrelInitRequest* r)
{
    int cfg[4] = {1, 2, 0, 0};
    ReadConfig(r->basesFolder, cfg, 4);
    Sleep(cfg[3]);
    if (r->version)
        *r->version = (uint64_t)8 << 32;
    return 0;
}
#endif
EXPORT int32_t CoreFree(int32_t h)
{
    (void)h;
    return 0;
}
EXPORT int32_t CoreOptions(void) { return 0; }
EXPORT int32_t CoreFScan(int32_t h, TamrelScanRequest* r)
{
    (void)h;
    (void)r;
    return 0;
}
EXPORT int32_t CoreMScan(int32_t h, TamrelScanRequest* r)
{
    (void)h;
    (void)r;
    return 0;
}
#ifndef FAKE_NO_RSCAN
EXPORT int32_t CoreRScan(void) { return 0; }
#endif
EXPORT int32_t CoreStopScan(int32_t h)
{
    (void)h;
    return 0;
}
