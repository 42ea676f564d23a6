/*
 * Maps numeric codes to fixed English texts, with one switch for each kind of code. The functions
 * share nothing but the fallback text and keep no state.
 */
#include "common/qcl/DisplayNames.h"

namespace QCL {
namespace {

constexpr const char* kUnknown = "Unknown";

}  // namespace

const char* ActionName(std::int32_t action)
{
    // The codes have gaps: 3 has no name and gives "Unknown", as a negative value does.
    switch (action) {
    case 0:
        return "Ignore";
    case 1:
        return "Disinfect";
    case 2:
        return "Delete";
    case 4:
        return "Quarantine";
    default:
        return kUnknown;
    }
}

const char* ActionStatusName(std::int32_t status)
{
    // Statuses are numbered apart from actions: Delete is action 2, but a completed deletion is
    // status 7.
    switch (status) {
    case 0:
        return "No action";
    case 1:
        return "Ignored";
    case 3:
        return "Disinfected";
    case 4:
        return "Disinfect failed";
    case 7:
        return "Deleted";
    case 8:
        return "Delete failed";
    case 11:
        return "Quarantined";
    case 12:
        return "Quarantine failed";
    case 17:
        return "Restored";
    case 18:
        return "Restore failed";
    case 25:
        return "Hidden";
    default:
        return kUnknown;
    }
}

const char* TaskResultName(std::int32_t result)
{
    // Names start at 1 here and in ScanKindName, so a zero gives "Unknown".
    switch (result) {
    case 1:
        return "Finished";
    case 2:
        return "Aborted";
    case 3:
        return "Failed";
    default:
        return kUnknown;
    }
}

const char* ScanKindName(std::int32_t scanKind)
{
    switch (scanKind) {
    case 1:
        return "Quick scan";
    case 2:
        return "Full scan";
    case 3:
        return "Custom scan";
    default:
        return kUnknown;
    }
}

}  // namespace QCL
