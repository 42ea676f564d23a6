// ovrdrv: installs, removes and checks the suite's kernel facilities as set-up jobs given on the
// command line; every step goes to "ovrdrv.log". Exit code 1 when any job failed.
#include <exception>
#include <iostream>

#include "common/qcl/LogSetup.h"
#include "platform/paths/paths.h"
#include "tools/setup/ovrdrv/DrvManager.h"

int main(int argc, char** argv)
{
    try {
        QCL::Log::SetupLogging({{{"ovrdrv", "ovrdrv.log"}}, {}});
    } catch (const std::exception& e) {
        std::cerr << "ovrdrv: cannot set up the log: " << e.what() << std::endl;
        return 1;
    }
    Ovrdrv::DrvManager manager(Ovrdrv::ParseCommandLine(Ovrdrv::JoinArguments(argc, argv)),
        Ovrdrv::DriverImage(Platform::Paths::ExecutableFolder()), Ovrdrv::DrvRegister(Ovrdrv::SystemDriverStarter()));
    return manager.Run() == 0 ? 0 : 1;
}
