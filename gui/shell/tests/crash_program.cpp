// A stand-in interface program for the crash report tests: it sets up crash reports as start-up
// does, starts the report sender, and then writes through a null pointer.
#include <sys/resource.h>

#include "gui/shell/CrashReports.h"

int main()
{
    rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    KorvelAV::Shell::CrashReports reports;
    KorvelAV::Shell::StartReportSender();
    volatile int* volatile target = nullptr;
    *target = 1;
    return 0;
}
