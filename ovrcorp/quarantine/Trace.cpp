/*
 * Prints each trace message as one line on standard output; one process-wide lock covers the write
 * and the flush, so lines of concurrent threads do not mix.
 */
#include "ovrcorp/quarantine/Trace.h"

#include <cstdio>
#include <mutex>

namespace Quarantine::Trace {

namespace {

std::mutex gLock;

void Line(const char* prefix, const std::string& text)
{
    std::string line = prefix + text + "\n";
    std::lock_guard<std::mutex> hold(gLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void Debug(const std::string& text) { Line("[DEBUG] ", text); }
void Warn(const std::string& text) { Line("[WARN] ", text); }

}  // namespace Quarantine::Trace
