// A web filter over a store in a temporary root, a capture of its log, and the sqlite3 shell to
// look into or seed the store from outside.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "ovrcorp/webfilter/WebFilterImpl.h"

namespace webfiltertest {

namespace fs = std::filesystem;

// Runs statements through the sqlite3 shell; its output, rows as "a|b|c" lines.
inline std::string Sql(const fs::path& db, const std::string& statements)
{
    const std::string command = "sqlite3 '" + db.string() + "' \"" + statements + "\" 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class WebFilterTest : public ::testing::Test {
protected:
    fs::path DbPath() const { return root_.path() / "WebFilter.db"; }
    // A filter over the store as it is now (a previous one is released first).
    WebFilter::CWebFilterImpl& Open()
    {
        filter_.reset();
        filter_ = std::make_unique<WebFilter::CWebFilterImpl>(DbPath().string());
        return *filter_;
    }

    korvelav::testing::TempRoot root_;
    korvelav::testing::LogCapture log_ {"webfilter"};
    std::unique_ptr<WebFilter::CWebFilterImpl> filter_;
};

}  // namespace webfiltertest
