// The question the scheduler's timer asks about a task whose time passed unnoticed: run it now,
// not now (possibly with a reminder after a delay), or drop its schedule.
#pragma once

#include <string>

constexpr int kMissedRunNow = 6;
constexpr int kMissedNotNow = 7;
constexpr int kMissedDrop = 2;

class MissedTaskPrompt {
public:
    virtual ~MissedTaskPrompt() = default;
    // Shows `text` modally and returns its end code (6, 7 or 2; anything else leaves the task
    // as it is). After 7, `remind` tells whether the user asked to be reminded and
    // `delaySeconds` after how long.
    virtual int Ask(const std::string& text, bool& remind, int& delaySeconds) = 0;
};
