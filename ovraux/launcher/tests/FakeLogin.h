#pragma once

// A stand-in for a user's login at the machine in tests: a process with the configured user
// shell's name (a copy of sleep under a name of the test's own), running as a given user with a
// given environment. Needs root and a temporary machine root (the shell name is a machine value).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/registry/registry.h"

namespace aux_test {

class FakeLogin {
public:
    FakeLogin(const std::filesystem::path& folder, uid_t uid, std::vector<std::string> environment)
        : name_("kvsh" + std::to_string(::getpid()))
    {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        const fs::path program = folder / name_;
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms(0755));
        using Platform::Registry::Hive;
        using Platform::Registry::RegistryKey;
        RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive");
        RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "UserShell", name_);

        const std::string id = std::to_string(uid);
        std::vector<std::string> words {
            "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", program.string(), "600"};
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Ready once the process carries the shell's name.
        korvelav::testing::Eventually([&] {
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string text;
            std::getline(comm, text);
            return text == name_;
        });
    }
    ~FakeLogin()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FakeLogin(const FakeLogin&) = delete;
    FakeLogin& operator=(const FakeLogin&) = delete;

    pid_t pid() const { return pid_; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

// The recorder's file as (key, value) lines in order.
inline std::vector<std::pair<std::string, std::string>> ReadRecord(const std::filesystem::path& file)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        lines.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
}

inline std::vector<std::string> RecordValues(
    const std::vector<std::pair<std::string, std::string>>& record, const std::string& key)
{
    std::vector<std::string> values;
    for (const auto& [k, v] : record)
        if (k == key)
            values.push_back(v);
    return values;
}

}  // namespace aux_test
