/*
 * Finds bases folders under one root, orders them newest first by the version packed from
 * "avbd.ver", and runs the engine on the first that works. Load serves both the constructor and
 * Reload: it stages "avbd.cur", starts or moves the engine, publishes the new version and folder
 * under mutex_, then emits BasesLoaded. The engine object is created once, during construction,
 * and later reloads move that same object. Signals are emitted with mutex_ free, so a slot can
 * call the getters.
 */
#include "ovrcorp/avcore/CoreLoader.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/avcore/TFoundFlag.h"
#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// Number after "base-" as a C run-time atoi reads it: leading blanks, a sign, then digits.
long LeadingNumber(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // Stops before v * 10 + 9 could overflow; the caller only tests for at least 1, so a
        // cut-off value is enough.
        if (v > (LONG_MAX - 9) / 10)
            break;
        v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

// Takes "base-" in any letter case followed by a number of at least 1: "Base-12old" reads as 12
// and passes, while "base-", "base-0" and "base--3" do not. The number does not rank the folders;
// "avbd.ver" does.
bool IsCandidateName(const std::string& name)
{
    if (name.size() < 5)
        return false;
    std::string prefix = name.substr(0, 5);
    for (char& c : prefix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefix == "base-" && LeadingNumber(name.substr(5)) >= 1;
}

// First line of "avbd.ver"; raises when the file cannot be opened or read.
std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    std::string line;
    if (!std::getline(in, line))
        throw std::runtime_error("cannot read " + file.string());
    // With CRLF line ends the '\r' would otherwise stay in the last field and fail the digit
    // check.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Gives each folder one spelling without a trailing slash, because CleanUp compares paths as
// strings.
std::string Normal(const fs::path& p)
{
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

}  // namespace

std::string DefaultBasesRoot() { return Platform::Paths::BasesFolder().string(); }

std::optional<uint64_t> ParseBasesVersion(const std::string& line)
{
    uint64_t fields[4];
    std::size_t count = 0, i = 0;
    for (;;) {
        std::size_t j = i;
        while (j < line.size() && line[j] != '.' && line[j] != ',')
            ++j;
        const std::string f = line.substr(i, j - i);
        if (count == 4 || f.empty() || f.size() > 9)
            return std::nullopt;
        uint64_t v = 0;
        for (char c : f) {
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        fields[count++] = v;
        if (j == line.size())
            break;
        i = j + 1;
    }
    if (count != 4 || fields[0] > 255 || fields[1] > 255 || fields[2] > 0xFFFFFF || fields[3] > 0xFFFFFF)
        return std::nullopt;
    return fields[0] << 56 | fields[1] << 48 | fields[2] << 24 | fields[3];
}

CCoreLoader::CCoreLoader(const std::string& basesRoot, bool fullStartSetting) : basesRoot_(Normal(basesRoot))
{
    // The stored flag is used up here: it is deleted and fullStart_ carries it on to Load,
    // whatever the setting says.
    if (AvCore::TFoundStore().Read() == AvCore::ITFoundStore::State::One) {
        AvCore::TFoundStore().Delete();
        fullStart_ = true;
    } else {
        fullStart_ = fullStartSetting;
    }
    Candidates candidates;
    CollectCandidates(candidates);
    for (const auto& [version, folder] : candidates)
        if (Load(folder)) {
            CleanUp(candidates);
            return;
        }
    throw std::runtime_error("No core can be loaded");
}

CCoreLoader::~CCoreLoader()
{
    // disconnect() does not wait for a slot already running, and CoreChanged arrives on the merge
    // thread, so the guard wrapped around that slot is released first.
    guard_.Release();
    coreConnection_.disconnect();
    core_.reset();
}

// Needs no lock: core_ is set during construction and stays the same until the destructor. Callers
// share ownership and may outlive the loader.
std::shared_ptr<AvCore::CAvCore> CCoreLoader::GetCore() const { return core_; }

std::string CCoreLoader::GetBasesVersion() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return versionText_;
}

std::string CCoreLoader::GetBasesFolder() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folderInUse_;
}

bool CCoreLoader::Reload()
{
    std::lock_guard<std::mutex> serial(reloadMutex_);
    Candidates candidates;
    CollectCandidates(candidates);
    // Reaching the version already in use also ends the loop with true, so true does not mean that
    // the engine moved.
    for (const auto& [version, folder] : candidates)
        if (Load(folder))
            return true;
    return false;
}

bool CCoreLoader::StartMerge()
{
    if (core_)
        core_->StartMerge();
    return false;
}

void CCoreLoader::AddCandidate(Candidates& out, const std::string& folder) const
{
    try {
        const fs::path dir(folder);
        std::error_code ec;
        if (!fs::exists(dir / "Tamrel.DLL", ec) || !fs::exists(dir / "avbd.ver", ec))
            return;
        const auto version = ParseBasesVersion(ReadFirstLine(dir / "avbd.ver"));
        if (!version)
            return;
        // Folders with equal versions share one entry and the last one added wins, which favours
        // the root over its subfolders.
        out[*version] = folder;
    } catch (const std::exception&) {
        // an unreadable candidate is no candidate
    }
}

void CCoreLoader::CollectCandidates(Candidates& out) const
{
    out.clear();
    try {
        for (const fs::directory_entry& e : fs::directory_iterator(basesRoot_)) {
            std::error_code ec;
            if (e.is_directory(ec) && IsCandidateName(e.path().filename().string()))
                AddCandidate(out, Normal(e.path()));
        }
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "CCoreLoader: listing " << basesRoot_ << ": " << e.what());
    }
    AddCandidate(out, basesRoot_);
}

bool CCoreLoader::Load(const std::string& folder)
{
    std::string tmp;
    try {
        const std::string line = ReadFirstLine(fs::path(folder) / "avbd.ver");
        const auto version = ParseBasesVersion(line);
        if (!version)
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (*version == version_ && version_ != 0)
                return true;
        }

        // "avbd.cur" is written beside the folder (or inside it when the folder is the "Bases"
        // root). It is prepared first and put in place only once the engine runs on the folder,
        // so a failed load leaves the old one as it was.
        const fs::path dir(folder);
        // Both "/x/Bases" and "/x/Bases/base-3" lead to "/x/Bases/avbd.cur".
        const fs::path curDir = dir.filename() == "Bases" ? dir : dir.parent_path();
        const fs::path cur = curDir / "avbd.cur";
        tmp = (curDir / "avbd.cur.tmp").string();
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << folder;
            out.flush();
            if (!out)
                throw std::runtime_error("cannot write " + tmp);
        }

        if (!core_) {
            // The constructor has deleted the flag it found, so fullStart_ stands for that one;
            // the new read catches a flag set since then.
            const bool fullStart = AvCore::TFoundStore().Read() == AvCore::ITFoundStore::State::One || fullStart_;
            auto core = std::make_shared<AvCore::CAvCore>(folder, 0, fullStart);
            coreConnection_ = core->CoreChanged.connect(
                guard_.Bind([](CCoreLoader& self, unsigned long v) { self.OnCoreChanged(v); }));
            core_ = core;
        } else if (!core_->Reload(folder)) {
            throw std::runtime_error("the engine could not move to " + folder);
        }

        // The temporary file lies in the same folder, so the rename replaces "avbd.cur" in one
        // step and a reader never sees it half written.
        fs::rename(tmp, cur);
        tmp.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            versionText_ = line;
            folderInUse_ = folder;
            version_ = *version;
        }
        // During Reload this runs with reloadMutex_ held, so a slot must not call Reload.
        BasesLoaded(line);
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "CCoreLoader::Load " << folder << ": " << e.what());
        if (!tmp.empty())
            std::remove(tmp.c_str());
        return false;
    }
}

// Keeps the two newest candidates, the folder in use and "avbd.cur". If versions 5 and 4 fail and
// 3 loads, all three folders stay. It runs after a successful Load in the constructor, because it
// relies on GetBasesFolder.
void CCoreLoader::CleanUp(const Candidates& candidates)
{
    try {
        std::set<std::string> keep;
        int n = 0;
        for (const auto& [version, folder] : candidates) {
            if (n++ >= 2)
                break;
            if (version != 0)
                keep.insert(Normal(folder));
        }
        keep.insert(GetBasesFolder());
        keep.insert(Normal(fs::path(basesRoot_) / "avbd.cur"));
        // When the root itself is kept, its loose files are part of those bases and must stay;
        // subfolders not in keep are removed either way.
        const bool rootKept = keep.count(basesRoot_) != 0;

        for (const fs::directory_entry& e : fs::directory_iterator(basesRoot_)) {
            // Caught per entry, so one that cannot be removed does not end the clean-up.
            try {
                const std::string path = Normal(e.path());
                // Links are never followed: a link is removed like a file, not what it points to.
                const fs::file_status st = e.symlink_status();
                if (fs::is_directory(st)) {
                    if (!keep.count(path))
                        fs::remove_all(e.path());
                } else if (!rootKept && !keep.count(path)) {
                    fs::remove(e.path());
                }
            } catch (const std::exception&) {
                // skip this entry
            }
        }
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "CCoreLoader: clean-up of " << basesRoot_ << ": " << e.what());
    }
}

void CCoreLoader::OnCoreChanged(unsigned long engineVersion)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text = versionText_;
    }
    CoreChanged(text, engineVersion);
}
