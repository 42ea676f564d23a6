// Collects what one logger writes while the object lives, so a test can check that a line was
// logged. Including this header also gives the root logger a silent appender, so log4cplus does
// not complain about loggers without one.
#pragma once

#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <log4cplus/spi/loggingevent.h>

namespace korvelav::testing {

class LogCapture {
public:
    explicit LogCapture(const char* loggerName) : LogCapture(log4cplus::Logger::getInstance(loggerName)) { }
    // The root logger: LogCapture(log4cplus::Logger::getRoot()).
    explicit LogCapture(log4cplus::Logger logger) : logger_(std::move(logger))
    {
        appender_ = log4cplus::SharedAppenderPtr(new Appender(*this));
        logger_.addAppender(appender_);
        logger_.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    }
    ~LogCapture() { logger_.removeAppender(appender_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int Count(const std::string& text)
    {
        int n = 0;
        for (const auto& line : Lines())
            n += line == text;
        return n;
    }
    bool Contains(const std::string& part)
    {
        for (const auto& line : Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    class Appender : public log4cplus::Appender {
    public:
        explicit Appender(LogCapture& owner) : owner_(owner) { }
        ~Appender() override { destructorImpl(); }
        void close() override { }

    protected:
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.lines_.push_back(event.getMessage());
        }

    private:
        LogCapture& owner_;
    };

    log4cplus::Logger logger_;
    log4cplus::SharedAppenderPtr appender_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline const bool kQuietRootLogger = [] {
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    return true;
}();

}  // namespace korvelav::testing
