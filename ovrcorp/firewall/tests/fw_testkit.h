/*
 * Lets tests watch and alter the firewall code from outside. The log capture hangs its own
 * appender on the shared logger for as long as it lives, and its queries filter the stored
 * messages by level. The SQL helper hands its text to the shell through a temporary file beside
 * the database, and the record builders fill in usable defaults, with bad rule lists raising at
 * once.
 */
#pragma once

// Helpers of the firewall store, identity and rule-manager tests: the firewall log captured, the
// sqlite3 shell run on a store file, and records built in one line.

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovrcorp/firewall/RuleModel.h"

namespace fwtest {

// Keeps the messages of the "firewall" logger while it exists, with their level.
class LogCapture {
public:
    LogCapture() : appender_(new Appender)
    {
        // The logger takes a counted reference, which keeps the appender alive for the raw pointer
        // used by the other methods. The count sits in the appender itself, so the destructor can
        // wrap the same pointer again.
        logger_.addAppender(log4cplus::SharedAppenderPtr(appender_));
        logger_.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    }
    ~LogCapture() { logger_.removeAppender(log4cplus::SharedAppenderPtr(appender_)); }
    // The level is a minimum, as log4cplus levels rise with severity: asking for WARN also returns
    // errors, but not INFO.
    std::vector<std::string> Lines(int level = log4cplus::TRACE_LOG_LEVEL) const
    {
        std::lock_guard guard(appender_->lock);
        std::vector<std::string> out;
        for (const auto& [l, text] : appender_->lines)
            if (l >= level)
                out.push_back(text);
        return out;
    }
    bool Has(const std::string& text, int level = log4cplus::TRACE_LOG_LEVEL) const
    {
        for (const auto& line : Lines(level))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard guard(appender_->lock);
        appender_->lines.clear();
    }

private:
    struct Appender : log4cplus::Appender {
        // log4cplus needs this call in the most derived destructor, because it calls the virtual
        // close(), which is no longer reachable from the base destructor.
        ~Appender() override { destructorImpl(); }
        void close() override { }
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            // Readers take this same lock, so a test can search the lines while another thread
            // logs.
            std::lock_guard guard(lock);
            lines.emplace_back(event.getLogLevel(), event.getMessage());
        }
        mutable std::mutex lock;
        std::vector<std::pair<int, std::string>> lines;
    };
    log4cplus::Logger logger_ = log4cplus::Logger::getInstance("firewall");
    Appender* appender_;
};

// Output of the sqlite3 shell running the given SQL on the file; throws when the shell fails.
inline std::string Sql(const std::string& file, const std::string& sql)
{
    const std::string tmp = file + ".sql";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(sql.c_str(), f);
        std::fclose(f);
    }
    // The SQL comes from a redirected file, so its quotes never meet the command shell's quoting.
    // Error output is merged into the result and so ends up in the exception text.
    const std::string command = "sqlite3 -batch '" + file + "' < '" + tmp + "' 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run sqlite3");
    char buffer[4096];
    // Reads until the shell closes its output, before pclose waits for it to exit. Otherwise a
    // long result could leave the shell unable to finish writing.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    const int status = ::pclose(p);
    std::remove(tmp.c_str());
    if (status != 0)
        throw std::runtime_error("sqlite3 failed: " + out);
    return out;
}

// Empty port or address text sets no restriction. The id is not set here, since the store assigns
// it when the rule is added.
inline Firewall::Rule MakeRule(bool allow, const std::string& ports = "", const std::string& addresses = "",
    Firewall::Direction direction = Firewall::Direction::Both)
{
    Firewall::Rule r;
    r.enabled = true;
    r.allow = allow;
    r.protocol = Firewall::kProtocolBoth;
    r.direction = direction;
    if (!Firewall::ParsePortFilter(ports, r.ports) || !Firewall::ParseAddressFilter(addresses, r.addresses))
        throw std::invalid_argument("bad rule lists");
    return r;
}

inline Firewall::Application MakeApp(
    const std::string& path, Firewall::ApplicationMode mode, std::vector<Firewall::Rule> rules = {})
{
    Firewall::Application a;
    a.path = path;
    a.mode = mode;
    a.rules = std::move(rules);
    // "/usr/bin/tool" gives "tool". Without a slash, rfind returns npos, adding 1 wraps to 0, and
    // the whole path becomes the name.
    a.name = path.empty() ? "" : path.substr(path.rfind('/') + 1);
    return a;
}

// A TCP connection with 10.0.0.1 on the remote port.
inline Firewall::Connection Tcp(uint16_t port, Firewall::Direction direction = Firewall::Direction::Outgoing)
{
    Firewall::Connection c;
    c.direction = direction;
    c.protocol = Firewall::kProtocolTcp;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "10.0.0.1", &a.sin_addr);
    std::memcpy(c.remote.data(), &a, sizeof a);
    // An incoming connection gets the same address and port at its local end too, so Tcp(80,
    // Incoming) has port 80 on both sides.
    if (direction == Firewall::Direction::Incoming)
        std::memcpy(c.local.data(), &a, sizeof a);
    return c;
}

}  // namespace fwtest
