// A scripted environment for the system status items: fake connections, features, options and
// threat counts, a virtual clock, and worker waits whose durations the test sets.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/pages/status/SystemStatusModel.h"

namespace statustest {

using namespace KorvelAV::Status;

// Tests set the public fields before or between calls; the overrides answer from them and append
// each request to a vector that the test compares afterwards. A few calls feed later ones: a start
// can raise its connection, and a repair can let the next core start succeed. The fake fires no
// signal itself, so after changing a field the test must fire the matching signal for items that
// keep their state to notice.
class FakeEnvironment : public IStatusEnvironment {
public:
    bool CoreConnected() override { return core; }
    bool AuxConnected() override { return aux; }
    // A feature the map does not list is inserted as 0, no answer, which an item does not count as
    // off (2).
    int GetFeatureStatus(unsigned feature) override { return features[feature]; }
    // Only recorded: the status in `features` stays as it was, so a feature at 2 still reads off
    // after being enabled.
    void EnableFeature(unsigned feature, bool enable) override { enabled.push_back({feature, enable}); }
    std::string GetOptionText(unsigned option) override { return options[option]; }
    void SetOptionText(unsigned option, const std::string& text) override
    {
        options[option] = text;
        written.push_back({option, text});
    }
    int ActiveThreatCount() override { return threats; }
    void PostPage(int page) override { pages.push_back(page); }
    void NotifyServiceConnection(int service, bool disconnected) override
    {
        notices.push_back({service, disconnected});
    }
    bool StartCoreService() override
    {
        ++coreStarts;
        core = core || coreComesUp;
        return core;
    }
    bool StartAuxService() override
    {
        ++auxStarts;
        aux = aux || auxComesUp;
        return aux;
    }
    bool RepairCoreService() override
    {
        ++repairs;
        // The repair does not raise the connection; with `repairFixes` set it lets the next
        // StartCoreService succeed.
        coreComesUp = coreComesUp || repairFixes;
        return true;
    }
    int RepairOutcome() override { return repairOutcome; }
    bool IsInternetConnected() override { return online; }
    // A worker takes the next scripted duration (0 when none is left); the clock advances by
    // that duration or the limit, whichever is less.
    bool RunAndWait(std::function<void()> work, std::uint32_t limitMs) override
    {
        limits.push_back(limitMs);
        std::uint32_t duration = 0;
        if (!durations.empty()) {
            duration = durations.front();
            durations.pop_front();
        }
        // A duration equal to the limit is in time: with a limit of 30000, 30000 runs the work,
        // while 30001 skips it, adds 30000 to the clock and returns false.
        const bool inTime = duration <= limitMs;
        clockMs += inTime ? duration : limitMs;
        if (inTime)
            work();
        return inTime;
    }
    int MessageBox(const std::string& text, unsigned type) override
    {
        boxes.push_back({text, type});
        return answer;
    }
    std::int64_t Now() override { return now; }
    bool LoadString(unsigned id, std::string& text) override
    {
        if (missing.count(id))
            return false;
        if (strings)
            return strings(id, text);
        // Only 7103 carries a %d to be filled; another id such as 7111 gives "S7111".
        text = id == 7103 ? "Active threats: %d" : "S" + std::to_string(id);
        return true;
    }

    bool core = true, aux = true, online = false;
    bool coreComesUp = false, auxComesUp = false, repairFixes = false;
    int repairOutcome = 0;
    int answer = 7;  // IDNO
    int threats = 0;
    int coreStarts = 0, auxStarts = 0, repairs = 0;
    // Separate from `clockMs`: a worker wait does not move this time.
    std::int64_t now = 1'800'000'000;
    std::uint64_t clockMs = 0;
    std::map<unsigned, int> features {{1, 1}, {2, 1}, {4, 1}, {5, 1}};
    std::map<unsigned, std::string> options;
    std::vector<std::pair<unsigned, bool>> enabled;
    std::vector<std::pair<unsigned, std::string>> written;
    std::vector<int> pages;
    std::vector<std::pair<int, bool>> notices;
    std::vector<std::pair<std::string, unsigned>> boxes;
    std::deque<std::uint32_t> durations;
    std::vector<std::uint32_t> limits;
    std::set<unsigned> missing;
    // Texts from elsewhere (the skin) instead of the made-up ones.
    std::function<bool(unsigned, std::string&)> strings;
};

}  // namespace statustest
