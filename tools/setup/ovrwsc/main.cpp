// ovrwsc: registers the suite as an anti-virus product in the management store, or with "-u"
// anywhere on the command line withdraws it. Exit code 1 when a registration fails.
#include <string>

#include "tools/setup/ovrwsc/Wsc.h"

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(i > 1 ? " " : "") + argv[i];
    if (Ovrwsc::WantsUnregister(commandLine)) {
        Ovrwsc::Unregister();  // nothing to withdraw is no failure
        return 0;
    }
    return Ovrwsc::Register() == Platform::Wmi::kOk ? 0 : 1;
}
