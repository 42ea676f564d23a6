// The driver tool's manager: the job list from the command line and the install, uninstall and
// check procedures, each logged step by step on the "ovrdrv" logger.
#pragma once

#include <string>
#include <vector>

#include "tools/setup/ovrdrv/DriverImage.h"
#include "tools/setup/ovrdrv/DrvRegister.h"

namespace Ovrdrv {

struct Job {
    std::string name;
    int code = 0;  // 0 install, 1 uninstall, 2 check (kind 0); 3, 4, 5 the same for kind 1
    bool operator==(const Job& other) const { return name == other.name && code == other.code; }
};

// Splits the text at every single blank (leading blanks skipped; two blanks give an empty token)
// and reads the options "-i", "-u", "-c", "-ni", "-nu", "-nc"; every other token is the current
// driver name, and each option makes a job of the current name.
std::vector<Job> ParseCommandLine(const std::string& text);

// The arguments after the program name joined by single blanks, the text ParseCommandLine reads.
std::string JoinArguments(int argc, char** argv);

// A driver name is 1 to 31 characters of [A-Za-z0-9_]; only such a name reaches a path or a key.
bool IsValidDriverName(const std::string& name);

class DrvManager {
public:
    DrvManager(std::vector<Job> jobs, DriverImage image, DrvRegister reg);

    // Runs every job in order; the number of jobs that failed.
    int Run();

    bool Install(const std::string& name, int kind);
    bool Uninstall(const std::string& name);
    bool Check(const std::string& name);

private:
    bool ServiceCheck(const std::string& name);

    std::vector<Job> jobs_;
    DriverImage image_;
    DrvRegister register_;
};

}  // namespace Ovrdrv
