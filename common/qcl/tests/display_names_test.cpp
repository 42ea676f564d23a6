#include "common/qcl/DisplayNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

namespace {

using NameOf = const char* (*)(std::int32_t);

// Checks every listed value and "Unknown" for every other value in [-2, 300]
// and at the int32 limits.
void ExpectTable(NameOf nameOf, const std::map<std::int32_t, std::string>& named)
{
    for (std::int32_t v = -2; v <= 300; ++v) {
        auto it = named.find(v);
        EXPECT_EQ(nameOf(v), it == named.end() ? std::string("Unknown") : it->second) << "value " << v;
    }
    EXPECT_STREQ(nameOf(INT32_MIN), "Unknown");
    EXPECT_STREQ(nameOf(INT32_MAX), "Unknown");
}

}  // namespace

TEST(QclDisplayNames, Actions)
{
    ExpectTable(QCL::ActionName, {{0, "Ignore"}, {1, "Disinfect"}, {2, "Delete"}, {4, "Quarantine"}});
}

TEST(QclDisplayNames, ActionStatuses)
{
    ExpectTable(QCL::ActionStatusName,
        {{0, "No action"}, {1, "Ignored"}, {3, "Disinfected"}, {4, "Disinfect failed"}, {7, "Deleted"},
            {8, "Delete failed"}, {11, "Quarantined"}, {12, "Quarantine failed"}, {17, "Restored"},
            {18, "Restore failed"}, {25, "Hidden"}});
}

TEST(QclDisplayNames, TaskResultsAndScanKinds)
{
    ExpectTable(QCL::TaskResultName, {{1, "Finished"}, {2, "Aborted"}, {3, "Failed"}});
    ExpectTable(QCL::ScanKindName, {{1, "Quick scan"}, {2, "Full scan"}, {3, "Custom scan"}});
}
