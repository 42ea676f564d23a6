// Communication statistics: on an event a program of the suite reports, the protection counters
// of the core service, the event and the machine identifier go to the statistics server
// ("/cstat/") as one form. Nothing is kept or repeated: a failure is the caller's false.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "ovraux/net/NetSettings.h"

namespace AuxNet {

inline constexpr const char* kCommStatPath = "/cstat/";

// The fields, by name in ascending order: "cured", "fmon", "noncured", "pcid", "reason",
// "scans". False (and the form left partly filled) when the core service cannot be asked.
bool BuildCommStatForm(std::int32_t event, std::map<std::string, std::string>& form);

// Asks the core service on a client of its own and posts the form; true only when the server
// took it (a 2xx answer).
bool SendCommStatistics(std::int32_t event, const std::function<NetSettings()>& netSettings = LoadNetSettings);

}  // namespace AuxNet
