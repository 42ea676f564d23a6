#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "ovraux/updater/BasesFolders.h"
#include "platform/proc/processes.h"
#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/ScriptEngines.h"
#include "platform/events/named_event.h"
#include "platform/registry/registry.h"

namespace UpdateEngine {
namespace {

namespace fs = std::filesystem;
using Platform::Events::NamedEvent;

bool EqualNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

std::string Words(const ScriptEngine::Line& line)
{
    std::string text;
    for (const std::string& word : line)
        text += word + " ";
    return text;
}

// A name relative to the working folder.
std::string InWorkingFolder(const CUpdaterEngine& owner, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    std::string folder = owner.WorkingDirectory();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name;
}

// The file a copy line writes: the named file, or the source's name in the named folder (a
// destination that does not name the file is a folder: the name is appended as it is).
std::string CopyDestination(const CUpdaterEngine& owner, const ScriptEngine::Line& line)
{
    const std::string source = InWorkingFolder(owner, line[1]);
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string destination = line[2];
    if (destination.find(name) == std::string::npos)
        destination += name;
    return destination;
}

// Whether `path` lies below `folder`, both without links.
bool Below(const fs::path& path, const fs::path& folder)
{
    const std::string inner = path.string(), outer = folder.string();
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0
                                 && (outer.back() == '/' || inner[outer.size()] == '/'));
}

// The path of an existing folder with every link resolved, as the kernel names the folder it
// opened (three calls instead of a look at each component); fs::canonical where /proc is not
// there to ask.
std::optional<fs::path> RealFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        const std::string link = platform::proc::DescriptorPath(fd);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        ::close(fd);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof target && target[0] == '/')
            return fs::path(std::string(target, static_cast<std::size_t>(n)));
    }
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec)
        return std::nullopt;
    return real;
}

}  // namespace

// The path a script line may write or remove: inside the product's folders (CheckedProductPath),
// not a link itself, and the folders that already stand on its way resolve inside the same
// folders, so no link leads the write out of them. Empty otherwise. The product folders' own
// resolved paths are looked up once a run (roots_, while Run runs).
std::string ScriptEngine::ContainedPath(const CUETool& tool, const std::string& written)
{
    const std::string checked = CheckedProductPath(tool, written);
    if (checked.empty())
        return std::string();
    struct stat st { };
    if (::lstat(checked.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return std::string();
    std::error_code ec;
    fs::path standing = fs::path(checked).parent_path();
    while (!standing.empty() && standing != standing.root_path() && !fs::exists(standing, ec))
        standing = standing.parent_path();
    const std::optional<fs::path> real = RealFolder(standing);
    if (!real)
        return std::string();
    for (const auto& [name, value] : tool.Variables()) {
        const bool product = ::strncasecmp(name.c_str(), "KORVEL_", 7) == 0 || ::strcasecmp(name.c_str(), "app") == 0;
        if (!product || value.empty() || value.front() != '/')
            continue;
        std::optional<fs::path> root;
        if (roots_) {
            const auto known = roots_->find(value);
            root = known != roots_->end() ? known->second : roots_->emplace(value, RealFolder(value)).first->second;
        } else {
            root = RealFolder(value);
        }
        if (root && *root != root->root_path() && Below(*real, *root)
            && Below(checked, fs::path(value).lexically_normal()))
            return checked;
    }
    return std::string();
}

namespace {

// Waits for the program up to kVerbPollMs at a time, looking at the cancel event in between;
// the number of turns is counted. True when the program ended.
bool WaitForProgram(CUpdaterEngine& owner, int pidfd, unsigned& turns)
{
    if (owner.IsCancelled())
        return false;
    for (;;) {
        pollfd entry {pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kVerbPollMs));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        ++turns;
        if (owner.IsCancelled())
            return false;
    }
}

}  // namespace

bool ScriptEngine::Load(CUpdaterEngine& owner, const std::string& path)
{
    if (CSystemVariables* variables = owner.SystemVariables())
        variables->SetVariables(owner.Tool());
    return owner.Tool().ReadScriptFile(path);
}

bool ScriptEngine::CheckPaths(CUpdaterEngine& owner)
{
    bool inside = true;
    const std::string working = owner.WorkingDirectory();
    for (const Line& line : owner.Tool().ScriptLines()) {
        if (line.empty())
            continue;
        std::string target;
        if (EqualNoCase(line.front(), "copy") && line.size() >= 3 && line.size() <= 5 && !line[1].empty()) {
            target = CopyDestination(owner, line);
            if (!ContainedPath(owner.Tool(), target).empty())
                continue;
        } else if (EqualNoCase(line.front(), "delete") && line.size() == 2) {
            target = InWorkingFolder(owner, line[1]);
            const fs::path normal = fs::path(target).lexically_normal();
            if (!working.empty() && line[1].find("..") == std::string::npos && line[1].front() != '/')
                continue;
            if (!ContainedPath(owner.Tool(), normal.string()).empty())
                continue;
        } else {
            continue;
        }
        owner.OnLog("Script error: the path lies outside the product's folders: " + target + ", line: " + Words(line));
        inside = false;
    }
    return inside;
}

bool ScriptEngine::Run(CUpdaterEngine& owner)
{
    // The product folders are the updater's own: their resolved paths hold for the run.
    roots_.emplace();
    struct Forget {
        std::optional<std::map<std::string, std::optional<fs::path>>>& roots;
        ~Forget() { roots.reset(); }
    } forget {roots_};
    // Every path a line writes or removes is checked before any line runs: a script that names
    // one outside the product's folders does nothing at all.
    if (!CheckPaths(owner)) {
        owner.OnLog("Script failed: it names paths outside the product's folders.");
        return false;
    }
    bool failedLine = false;
    // Each percent is told once: a script of thousands of lines makes a hundred calls.
    int toldPercent = -1;
    try {
        for (std::size_t i = 0; i < owner.Tool().ScriptLines().size(); ++i) {
            const std::size_t count = owner.Tool().ScriptLines().size();
            const int percent = static_cast<int>(static_cast<double>(i) / static_cast<double>(count) * 100.0);
            CScriptNotifications* notify = owner.Script();
            if (notify && percent != toldPercent) {
                notify->OnScriptProgress(percent);
                toldPercent = percent;
            }
            const Line line = owner.Tool().ScriptLines()[i];
            bool ok = false;
            bool counts = false;  // whether a failure of the line fails the script
            if (!line.empty()) {
                const std::string& verb = line.front();
                if (EqualNoCase(verb, "copy")) {
                    ok = Copy(owner, line);
                    counts = true;
                } else if (EqualNoCase(verb, "exec")) {
                    ok = Exec(owner, line);
                    counts = true;
                } else if (EqualNoCase(verb, "delete")) {
                    ok = Delete(owner, line);
                } else if (EqualNoCase(verb, "setevent")) {
                    ok = SetEvent(owner, line);
                } else if (EqualNoCase(verb, "waitforevent")) {
                    WaitForEvent(owner, line);
                    ok = true;
                } else {
                    owner.OnLog("Script warning: unknown verb, line: " + Words(line));
                    ok = true;
                }
            }
            if (owner.IsCancelled())
                Raise(kCodeStopped);
            if (!ok && counts)
                failedLine = true;
            if (!ok && owner.BreakScriptIfFail()) {
                owner.OnLog("Script failed. Terminating script execution.");
                return false;
            }
        }
    } catch (UpdaterReturnCodes) {
        throw;
    } catch (...) {
        Raise(kCodeOtherError);
    }
    if (failedLine)
        owner.OnLog("Script failed: a copy or exec line did not succeed.");
    return !failedLine;
}

void ScriptEngine::StoreNewVersion(CUpdaterEngine& owner)
{
    owner.Options().StoreOption("ProductVersion", owner.OfferedVersion());
}

bool ScriptEngine::Copy(CUpdaterEngine& owner, const Line& line)
{
    if (line.size() < 3 || line.size() > 5) {
        owner.OnLog("Script error: invalid number of arguments, line: " + Words(line));
        return false;
    }
    const std::string source = InWorkingFolder(owner, line[1]);
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (line[1].empty() || name.empty()) {
        owner.OnLog("Script error: invalid argument, line: " + Words(line));
        return false;
    }
    // Looked at again as it is written: a link made since the check leads nowhere.
    const std::string destination = ContainedPath(owner.Tool(), CopyDestination(owner, line));
    if (destination.empty()) {
        owner.OnLog("Script error: the path lies outside the product's folders, line: " + Words(line));
        return false;
    }
    if (!fs::is_regular_file(source)) {
        owner.OnLog("Script error: file is missing : " + source + ", line: " + Words(line));
        return false;
    }
    {
        std::error_code ec;
        fs::create_directories(fs::path(destination).parent_path(), ec);
        if (ContainedPath(owner.Tool(), destination).empty()) {
            owner.OnLog("Script error: the path lies outside the product's folders, line: " + Words(line));
            return false;
        }
    }
    int mode = 1;
    if (line.size() > 3) {
        if (EqualNoCase(line[3], "rebootalways")) {
            mode = 2;
            owner.SetDelayedExecution();
        } else if (EqualNoCase(line[3], "rebootnone")) {
            mode = 0;
        }
    }
    owner.SetRebootMode(mode);

    // A program that runs cannot be written: its new content waits beside it for the next start.
    const int probe = ::open(destination.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const int probeError = probe < 0 ? errno : 0;
    if (probe >= 0)
        ::close(probe);
    owner.OnLog("Copy file " + source + " to " + destination);
    if (probeError == ETXTBSY) {
        owner.RequestReboot();
        if (!StageReplacement(source, destination)) {
            owner.OnLog("Script error: file in use could not be staged : " + destination + ", line: " + Words(line));
            return false;
        }
        owner.OnLog("File " + destination + " is in use: it is replaced at the next start.");
        return true;
    }
    try {
        std::error_code ec;
        const auto permissions = fs::status(source, ec).permissions();
        // The delivery folder of new bases is synced once, by the switch that takes it; any
        // other destination is on the disk before its rename.
        const std::string delivery = owner.Tool().GetVariable("app");
        const bool delivered = !delivery.empty() && destination.compare(0, delivery.size(), delivery) == 0;
        // A downloaded file bound for the delivery folder on the same file system becomes a
        // second name of the same file, never written again: the working folder goes at the
        // end of the run.
        const std::string working = owner.WorkingDirectory();
        const std::string temporary = destination + ".part";
        bool linked = false;
        if (delivered && !working.empty() && source.compare(0, working.size(), working) == 0) {
            // A new name appears whole or not at all; one that exists is replaced by a rename.
            linked = ::link(source.c_str(), destination.c_str()) == 0;
            if (!linked && errno == EEXIST) {
                ::unlink(temporary.c_str());
                linked = ::link(source.c_str(), temporary.c_str()) == 0
                    && ::rename(temporary.c_str(), destination.c_str()) == 0;
                if (!linked)
                    ::unlink(temporary.c_str());
            }
        }
        if (!linked)
            BasesFolders::CopyFileReplacing(
                source, destination, ec ? 0644u : static_cast<unsigned>(permissions) & 0777u, !delivered);
    } catch (const std::exception& e) {
        owner.OnLog(std::string("Script error: ") + e.what() + ", line: " + Words(line));
        return false;
    }
    return true;
}

bool ScriptEngine::Exec(CUpdaterEngine& owner, const Line& line)
{
    if (line.size() < 2) {
        owner.OnLog("Script error: argument expected, line: " + Words(line));
        return false;
    }
    std::vector<std::string> argv {InWorkingFolder(owner, line[1])};
    bool wait = false;
    for (std::size_t i = 2; i < line.size(); ++i) {
        if (EqualNoCase(line[i], "wait"))
            wait = true;
        else
            argv.push_back(line[i]);
    }
    std::string commandLine = "\"" + argv.front() + "\" ";
    for (std::size_t i = 1; i < argv.size(); ++i)
        commandLine += argv[i] + " ";

    if (owner.DelayedExecution()) {
        using Platform::Registry::Hive;
        using Platform::Registry::RegistryKey;
        if (!RegistryKey::CreateKey(Hive::CurrentUser, kRunOnceKey)) {
            owner.OnLog(
                "Script error: coldn't open 'runonce' registry key during delayed execute, line: " + Words(line));
            return false;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        ::localtime_r(&now, &local);
        unsigned seed = static_cast<unsigned>(local.tm_sec + local.tm_min + local.tm_mday + local.tm_wday);
        std::ostringstream name;
        name << std::hex << ::rand_r(&seed);
        if (!RegistryKey::WriteString(Hive::CurrentUser, kRunOnceKey, name.str(), commandLine)) {
            owner.OnLog("Script error: coldn't write value to 'runonce' registry key during delayed execute, line: "
                + Words(line));
            return false;
        }
        return true;
    }

    IProgramLauncher* launcher = ProgramLauncher();
    int pidfd = -1;
    const int error = launcher ? launcher->Start(argv, owner.WorkingDirectory(), wait ? &pidfd : nullptr) : ENOSYS;
    if (error != 0) {
        if (CScriptNotifications* notify = owner.Script())
            notify->OnExecuteError(error);
        owner.OnLog(
            "Script error: coldn't execute file, line :" + Words(line) + " , error code = " + std::to_string(error));
        return false;
    }
    if (!wait)
        return true;
    unsigned turns = 0;
    const bool ended = pidfd < 0 || WaitForProgram(owner, pidfd, turns);
    if (pidfd >= 0)
        ::close(pidfd);
    if (!ended) {
        owner.OnLog("Warning: canceled by user after " + std::to_string(turns / 2)
            + " seconds waiting for application: " + commandLine);
        return false;
    }
    return true;
}

bool ScriptEngine::Delete(CUpdaterEngine& owner, const Line& line)
{
    if (line.size() != 2) {
        owner.OnLog("Script error: argument missed, line : " + Words(line));
        return false;
    }
    if (::unlink(InWorkingFolder(owner, line[1]).c_str()) != 0)
        owner.OnLog("Script warning: file not deleted : " + line[1] + ", error: " + std::to_string(errno));
    return true;
}

bool ScriptEngine::SetEvent(CUpdaterEngine& owner, const Line& line)
{
    if (line.size() < 2 || line.size() > 3) {
        owner.OnLog("Script error: wrong argument list, line : " + Words(line));
        return false;
    }
    unsigned attempts = 0;
    std::unique_ptr<NamedEvent> event;
    while (!(event = NamedEvent::Open(line[1]))) {
        if (owner.WaitForCancel(kVerbPollMs)) {
            owner.OnLog("Warning: canceled by user after " + std::to_string(attempts / 2)
                + " seconds of opening event: " + line[1]);
            return false;
        }
        ++attempts;
    }
    const bool reset = line.size() == 3 && EqualNoCase(line[2], "reset");
    if (!(reset ? event->Reset() : event->Set()))
        owner.OnLog(
            "Warning: event set/reset failed, line: " + Words(line) + " , error code: " + std::to_string(errno));
    return true;
}

bool ScriptEngine::WaitForEvent(CUpdaterEngine& owner, const Line& line)
{
    if (line.size() != 2) {
        owner.OnLog("Script error: argument missed, line : " + Words(line));
        return false;
    }
    unsigned turns = 0;
    std::unique_ptr<NamedEvent> event;
    while (!(event = NamedEvent::Open(line[1]))) {
        if (owner.WaitForCancel(kVerbPollMs)) {
            owner.OnLog("Warning: canceled by user after " + std::to_string(turns / 2)
                + " seconds of opening event: " + line[1]);
            return false;
        }
        ++turns;
    }
    turns = 0;
    while (!owner.IsCancelled()) {
        if (event->Wait(std::chrono::milliseconds(kVerbPollMs)))
            return true;
        ++turns;
    }
    owner.OnLog(
        "Warning: canceled by user after " + std::to_string(turns / 2) + " seconds waiting for event: " + line[1]);
    return false;
}

std::unique_ptr<IScriptEngine> CreateScriptEngine(int kind)
{
    if (kind == 2)
        return std::make_unique<XmlScriptEngine>();
    return std::make_unique<ScriptEngine>();
}

}  // namespace UpdateEngine
