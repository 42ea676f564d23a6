#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <rapidxml/rapidxml.hpp>

#include "ovraux/net/Zipper.h"
#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/ScriptEngines.h"

namespace UpdateEngine {
namespace {

namespace fs = std::filesystem;
using Node = rapidxml::xml_node<char>;

// What a failed step stops with; the text is logged.
struct StepFailed {
    std::string message;
};

const char* Attribute(const Node* node, const char* name)
{
    const auto* attribute = node->first_attribute(name);
    return attribute ? attribute->value() : nullptr;
}

std::string AttributeText(const Node* node, const char* name)
{
    const char* value = Attribute(node, name);
    return value ? value : "";
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

// The removal of a file keeps it here until the run has ended well.
std::string RemovalBackup(const std::string& path) { return path + ".zbk"; }

struct FileEntry {
    std::string source, extracted, destination;
    bool remove = false;
};

// What one replacement did, so a later failure can undo it.
struct Done {
    enum Kind { Placed, Staged, Removed } kind;
    std::string destination;
};

bool WaitForEnd(CUpdaterEngine& owner, int pidfd)
{
    for (;;) {
        pollfd entry {pidfd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(kVerbPollMs));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        // A stop of the service must never hang here.
        if (owner.IsCancelled())
            return false;
    }
}

}  // namespace

struct XmlScriptEngine::Parsed {
    std::vector<char> text;
    rapidxml::xml_document<char> document;
    Node* update = nullptr;
    Node* general = nullptr;
    Node* files = nullptr;
    Node* runs = nullptr;
    Node* restarts = nullptr;
};

std::string CheckedProductPath(const CUETool& tool, const std::string& written)
{
    std::string expanded = written;
    tool.ExpandVariables(expanded);
    if (expanded.empty() || expanded.front() != '/' || expanded.find('%') != std::string::npos)
        return std::string();
    const fs::path path(expanded);
    for (const auto& part : path)
        if (part == "..")
            return std::string();
    const std::string normal = path.lexically_normal().string();
    for (const auto& [name, value] : tool.Variables()) {
        const bool product = ::strncasecmp(name.c_str(), "KORVEL_", 7) == 0 || ::strcasecmp(name.c_str(), "app") == 0;
        if (!product || value.empty() || value.front() != '/')
            continue;
        std::string root = fs::path(value).lexically_normal().string();
        if (root.back() != '/')
            root += '/';
        if (root != "/" && normal.compare(0, root.size(), root) == 0 && normal.size() > root.size())
            return normal;
    }
    return std::string();
}

XmlScriptEngine::XmlScriptEngine() = default;

XmlScriptEngine::~XmlScriptEngine() { Cleanup(); }

void XmlScriptEngine::Cleanup()
{
    if (!folder_.empty() && !archive_.empty()) {
        ::unlink((folder_ + archive_).c_str());
        ::unlink((folder_ + "update.xml").c_str());
    }
    folder_.clear();
    archive_.clear();
}

bool XmlScriptEngine::Load(CUpdaterEngine& owner, const std::string& path)
{
    if (path.find("update.xml") == std::string::npos)
        return false;
    auto parsed = std::make_unique<Parsed>();
    try {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxScriptBytes)
            throw StepFailed {"Unable to load XML-script file!"};
        in.seekg(0);
        parsed->text.resize(static_cast<std::size_t>(size) + 1, '\0');
        if (!in.read(parsed->text.data(), size))
            throw StepFailed {"Unable to load XML-script file!"};
        parsed->document.parse<0>(parsed->text.data());
        const std::pair<const char*, const char*> sections[] = {{"general", "No 'general' section in XML-script!"},
            {"files", "No 'files' section in XML-script!"}, {"registry", "No 'registry' section in XML-script!"},
            {"runs", "No 'run' section in XML-script!"}, {"restarts", "No 'restart' section in XML-script!"}};
        parsed->update = parsed->document.first_node("update");
        if (!parsed->update)
            throw StepFailed {"No 'update' section in XML-script!"};
        Node* found[5] = {};
        for (int i = 0; i < 5; ++i)
            if (!(found[i] = parsed->update->first_node(sections[i].first)))
                throw StepFailed {sections[i].second};
        parsed->general = found[0];
        parsed->files = found[1];
        parsed->runs = found[3];
        parsed->restarts = found[4];
    } catch (const StepFailed& e) {
        owner.OnLog(std::string("Update failed! ") + e.message);
        return false;
    } catch (const rapidxml::parse_error& e) {
        owner.OnLog(std::string("Update failed! ") + e.what());
        return false;
    }
    parsed_ = std::move(parsed);
    if (CSystemVariables* variables = owner.SystemVariables())
        variables->SetVariables(owner.Tool());
    return true;
}

bool XmlScriptEngine::Run(CUpdaterEngine& owner)
{
    if (!parsed_)
        return false;
    try {
        return RunSteps(owner);
    } catch (const StepFailed& e) {
        if (!e.message.empty())
            owner.OnLog(e.message);
        return false;
    }
}

bool XmlScriptEngine::RunSteps(CUpdaterEngine& owner)
{
    CUETool& tool = owner.Tool();
    // General step.
    if (!Attribute(parsed_->general, "version"))
        throw StepFailed {"ERROR obtaining update version!"};
    Cleanup();
    archive_ = AttributeText(parsed_->general, "archive");
    const std::string reboot = AttributeText(parsed_->general, "need_reboot");
    rebootPending_ = reboot == "true" || reboot == "1";
    folder_ = owner.WorkingDirectory();
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';

    AuxZip::CUnzipper unzipper;
    if (!archive_.empty() && (archive_.find('/') != std::string::npos || !unzipper.Open((folder_ + archive_).c_str())))
        throw StepFailed {"ERROR opening update archive! '" + folder_ + archive_ + "'"};

    // The file list, every path checked before anything is touched.
    std::vector<FileEntry> queue;
    bool listFailed = false;
    for (Node* file = parsed_->files->first_node("file"); file && !listFailed; file = file->next_sibling("file")) {
        FileEntry entry;
        entry.source = AttributeText(file, "source");
        const std::string written = AttributeText(file, "destination");
        entry.remove = Attribute(file, "remove") != nullptr;
        owner.OnLog("Expanding system variable in path: '" + written + "'");
        entry.destination = CheckedProductPath(tool, written);
        if (entry.destination.empty()) {
            owner.OnLog("Bad system variable in path! '" + written + "'");
            listFailed = true;
            break;
        }
        if (!entry.remove && (archive_.empty() || !unzipper.LocateFile(entry.source.c_str()))) {
            owner.OnLog("File '" + entry.source + "' is missing in update archive!");
            listFailed = true;
            break;
        }
        entry.extracted = folder_ + entry.source;
        owner.OnLog("File '" + entry.source + "' added to update queue...");
        queue.push_back(std::move(entry));
    }
    if (listFailed) {
        owner.OnLog("No files to update!..");
        throw StepFailed {"ERROR obtaining update file list!"};
    }
    if (!archive_.empty() && queue.empty()) {
        owner.OnLog("Update archive specified but no files listed for update!..");
        throw StepFailed {"ERROR obtaining update file list!"};
    }

    struct Run {
        std::string path, params;
        bool asUser;
    };
    std::vector<Run> runs;
    for (Node* run = parsed_->runs->first_node("run"); run; run = run->next_sibling("run")) {
        const std::string path = CheckedProductPath(tool, AttributeText(run, "path"));
        if (path.empty()) {
            owner.OnLog("Bad system variable in path! '" + AttributeText(run, "path") + "'");
            throw StepFailed {""};
        }
        runs.push_back({path, AttributeText(run, "params"), Attribute(run, "run_as_user") != nullptr});
    }
    struct Restart {
        std::string path, unload, load;
    };
    std::vector<Restart> restarts;
    for (Node* restart = parsed_->restarts->first_node("restart"); restart;
         restart = restart->next_sibling("restart")) {
        const std::string path = CheckedProductPath(tool, AttributeText(restart, "path"));
        if (path.empty())
            throw StepFailed {"ERROR reading 'restarts' section of XML-script!"};
        restarts.push_back({path, AttributeText(restart, "unload_params"), AttributeText(restart, "load_params")});
    }

    // Every file is extracted before the first one is replaced.
    for (const FileEntry& entry : queue) {
        if (entry.remove)
            continue;
        if (!unzipper.LocateFile(entry.source.c_str()) || !unzipper.ExtractCurrentFile(folder_.c_str()))
            throw StepFailed {
                "Unable to extract file from archive '" + entry.source + "'!\nERROR performing file update operation!"};
    }

    // Replacements; one that fails puts back every file already replaced.
    std::vector<Done> done;
    const auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            switch (it->kind) {
            case Done::Placed:
                ::unlink(it->destination.c_str());
                break;
            case Done::Staged:
                ::unlink((it->destination + kStagedSuffix).c_str());
                UnscheduleRename(it->destination);
                break;
            case Done::Removed:
                ::rename(RemovalBackup(it->destination).c_str(), it->destination.c_str());
                break;
            }
        }
    };
    bool staged = false;
    for (const FileEntry& entry : queue) {
        if (entry.remove) {
            owner.OnLog("File '" + entry.source + "' scheduled for deletion...");
            if (Exists(entry.destination)
                && ::rename(entry.destination.c_str(), RemovalBackup(entry.destination).c_str()) == 0)
                done.push_back({Done::Removed, entry.destination});
            continue;
        }
        owner.OnLog("Updating file '" + entry.destination + "'...");
        bool ok = false;
        if (Exists(entry.destination)) {
            ok = StageReplacement(entry.extracted, entry.destination);
            if (ok) {
                done.push_back({Done::Staged, entry.destination});
                staged = true;
            } else {
                owner.OnLog("Unable to schedule on-reboot file '" + entry.destination + "' update!!!");
            }
        } else {
            const std::string parent = fs::path(entry.destination).parent_path().string();
            if (!AuxZip::CreateFolderChain(parent)) {
                owner.OnLog("Unable to create folder for file '" + entry.destination + "'!");
            } else if (::rename(entry.extracted.c_str(), entry.destination.c_str()) == 0) {
                done.push_back({Done::Placed, entry.destination});
                ok = true;
            } else {
                owner.OnLog("Unable to update file '" + entry.destination + "': " + std::strerror(errno));
            }
        }
        if (!ok) {
            undo();
            throw StepFailed {
                "Unable to update file '" + entry.source + "'!!!\nERROR performing file update operation!"};
        }
        owner.OnLog("File '" + entry.source + "' updated successfully..");
    }
    if (staged)
        rebootPending_ = true;
    for (const Done& step : done)
        if (step.kind == Done::Removed)
            ::unlink(RemovalBackup(step.destination).c_str());

    // The "registry" section asks for nothing.

    IProgramLauncher* launcher = ProgramLauncher();
    for (const Run& run : runs) {
        bool started = false;
        if (run.asUser)
            started = launcher
                && launcher->LaunchInUserSession(run.params.empty() ? run.path : run.path + " " + run.params);
        else
            started = ShellOpen(run.path, run.params, false);
        if (!started)
            throw StepFailed {"Unable to run '" + run.path + "' with params '" + run.params + "'!"};
    }
    for (const Restart& restart : restarts) {
        if (!restart.unload.empty()) {
            std::vector<std::string> argv {restart.path};
            for (std::string& word : SplitParameters(restart.unload))
                argv.push_back(std::move(word));
            int pidfd = -1;
            if (!launcher || launcher->Start(argv, std::string(), &pidfd) != 0)
                throw StepFailed {
                    "Unable to restart process '" + restart.path + "' with params '" + restart.unload + "'"};
            if (pidfd >= 0) {
                const bool ended = WaitForEnd(owner, pidfd);
                ::close(pidfd);
                if (!ended)
                    Raise(kCodeStopped);
            }
        }
        std::vector<std::string> argv {restart.path};
        for (std::string& word : SplitParameters(restart.load))
            argv.push_back(std::move(word));
        if (!launcher || launcher->Start(argv, std::string(), nullptr) != 0)
            throw StepFailed {"Unable to start process '" + restart.path + "' with params '" + restart.load + "'"};
    }

    if (rebootPending_) {
        owner.RequestReboot();
        owner.SetRebootNeeded();
    }
    finished_ = true;
    return true;
}

void XmlScriptEngine::StoreNewVersion(CUpdaterEngine& owner)
{
    const std::string version = owner.OfferedVersion();
    if (!rebootPending_) {
        owner.Options().StoreOption("ProductVersion", version);
        return;
    }
    const std::string storage = owner.Tool().GetOptionStorage("ProductVersion");
    if (storage.empty())
        return;
    if (storage.front() != '@' || !StageText(version + "\n", storage.substr(1)))
        owner.OnLog("Unable to write new app version '" + version + "' on system-reboot-request!!!");
}

}  // namespace UpdateEngine
