#pragma once

// Loopback fixtures for tests of the auxiliary service's network side: the python servers of
// http_fixture.py run as child processes, and a test CA made with openssl at test time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace aux_test {

// Runs argv to its end; its exit status (-1 when it could not run).
inline int RunProgram(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One http_fixture.py process; the port it serves on, once it has said so.
class PyFixture {
public:
    explicit PyFixture(std::vector<std::string> arguments) : PyFixture(AUX_HTTP_FIXTURE, std::move(arguments)) { }
    // Another fixture script of the same kind: it prints "port N" once it serves.
    PyFixture(const std::string& script, std::vector<std::string> arguments)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> words {"/usr/bin/python3", "-B", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p {fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            line += c;
        }
        ::close(fds[0]);
        if (line.rfind("port ", 0) != 0)
            throw std::runtime_error("fixture did not start: " + line);
        port_ = std::stoi(line.substr(5));
    }
    ~PyFixture() { Stop(); }
    PyFixture(const PyFixture&) = delete;
    PyFixture& operator=(const PyFixture&) = delete;

    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The record file of a fixture, one JSON text per request.
inline std::vector<std::string> RecordLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A CA and a server certificate for 127.0.0.1 that it signed, and a self-signed one it did not.
struct TestCa {
    std::filesystem::path caCert, serverCert, serverKey, rogueCert, rogueKey;

    explicit TestCa(const std::filesystem::path& folder)
        : caCert(folder / "ca.pem"), serverCert(folder / "server.pem"), serverKey(folder / "server.key"),
          rogueCert(folder / "rogue.pem"), rogueKey(folder / "rogue.key")
    {
        const std::string o = "/usr/bin/openssl";
        const auto caKey = (folder / "ca.key").string();
        const auto csr = (folder / "server.csr").string();
        const auto ext = (folder / "san.ext").string();
        std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n";
        const bool ok = RunProgram({o, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                            caCert.string(), "-days", "2", "-subj", "/CN=Test CA"})
                == 0
            && RunProgram({o, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", serverKey.string(), "-out", csr,
                   "-subj", "/CN=127.0.0.1"})
                == 0
            && RunProgram({o, "x509", "-req", "-in", csr, "-CA", caCert.string(), "-CAkey", caKey, "-CAcreateserial",
                   "-out", serverCert.string(), "-days", "2", "-extfile", ext})
                == 0
            && RunProgram({o, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", rogueKey.string(), "-out",
                   rogueCert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"})
                == 0;
        if (!ok)
            throw std::runtime_error("openssl could not make the test certificates");
    }
};

}  // namespace aux_test
