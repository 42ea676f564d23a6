#include "tools/setup/ovrdrv/DrvManager.h"

#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace Ovrdrv {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("ovrdrv"); }

}  // namespace

std::vector<Job> ParseCommandLine(const std::string& text)
{
    std::vector<Job> jobs;
    std::string::size_type pos = text.find_first_not_of(' ');
    if (pos == std::string::npos)
        return jobs;
    static const char* const kOptions[] = {"-i", "-u", "-c", "-ni", "-nu", "-nc"};
    std::string current;
    while (true) {
        const auto blank = text.find(' ', pos);
        const std::string token = text.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
        int code = -1;
        for (int i = 0; i < 6; ++i) {
            if (token == kOptions[i])
                code = i;
        }
        if (code < 0)
            current = token;
        else
            jobs.push_back({current, code});
        if (blank == std::string::npos)
            break;
        pos = blank + 1;
    }
    return jobs;
}

std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

bool IsValidDriverName(const std::string& name)
{
    if (name.empty() || name.size() > 31)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

DrvManager::DrvManager(std::vector<Job> jobs, DriverImage image, DrvRegister reg)
    : jobs_(std::move(jobs)), image_(std::move(image)), register_(std::move(reg))
{
    LOG4CPLUS_INFO(Log(), "ovrdrv started");
}

int DrvManager::Run()
{
    static const char* const kVerbs[] = {"install", "uninstall", "check"};
    int failed = 0;
    for (const Job& job : jobs_) {
        const int op = job.code % 3;
        LOG4CPLUS_INFO(Log(), "Trying to " << kVerbs[op] << " '" << job.name << "' driver...");
        if (!IsValidDriverName(job.name)) {
            LOG4CPLUS_INFO(Log(), "Invalid driver name '" << job.name << "': 1 to 31 of A-Z, a-z, 0-9 and _");
            ++failed;
            continue;
        }
        bool ok = false;
        if (op == 0)
            ok = Install(job.name, job.code / 3);
        else if (op == 1)
            ok = Uninstall(job.name);
        else
            ok = Check(job.name);
        failed += ok ? 0 : 1;
    }
    return failed;
}

bool DrvManager::ServiceCheck(const std::string& name)
{
    LOG4CPLUS_INFO(Log(), "Checking driver registered " << name << "...");
    const bool registered = register_.IsRegistered(name);
    LOG4CPLUS_INFO(
        Log(), "Tryig to check driver " << name << " state: " << (registered ? "registered" : "not registered"));
    return registered;
}

bool DrvManager::Install(const std::string& name, int kind)
{
    LOG4CPLUS_INFO(Log(), "Begin instalation procedure " << name);
    bool ok = DriverImage::Test(name) || image_.Copy(name);
    if (ok && !ServiceCheck(name))
        ok = register_.Register(name, kind);
    LOG4CPLUS_INFO(Log(), "End instalation procedure. " << (ok ? "processed" : "failed"));
    return ok;
}

bool DrvManager::Uninstall(const std::string& name)
{
    LOG4CPLUS_INFO(Log(), "Begin uninstall procedure " << name);
    bool ok = true;
    if (ServiceCheck(name))
        ok = register_.Unregister(name);
    if (ok && DriverImage::Test(name))
        ok = DriverImage::Delete(name);
    LOG4CPLUS_INFO(Log(), "End uninstall procedure " << (ok ? "processed" : "failed"));
    return ok;
}

bool DrvManager::Check(const std::string& name)
{
    const bool ok = ServiceCheck(name) && DriverImage::Test(name);
    if (!ok)
        LOG4CPLUS_INFO(Log(), "End checking registered procedure. One or More services are not registered.");
    return ok;
}

}  // namespace Ovrdrv
