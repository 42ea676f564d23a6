/*
 * Checks the generated Thrift records as plain values: what a new one contains and whether copies
 * are independent. Both tests reduce a record to text, its printed fields plus the names of its
 * set flags, so a mismatch shows the field at fault. The first test builds each record on memory
 * filled with a pattern, and the second alters copies and looks at the source again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>

#include <thrift/TToString.h>

#include "gui/connections/tests/RecordFields.h"

namespace {

using namespace KorvelAV;
using Testing::FlagsSet;

// Builds a record in memory filled with a byte pattern first, so a field the constructor leaves
// without a value shows the pattern instead of passing as a lucky zero.
template <class Record>
std::pair<std::string, std::string> BuiltOnDirtyMemory()
{
    // Raw storage with the record's size and alignment, so the test decides which bytes lie there
    // before the constructor runs.
    alignas(Record) unsigned char memory[sizeof(Record)];
    // The pattern is not zero in any byte. A 32-bit signed field left unset would print as
    // -1515870811, which cannot be taken for the expected 0.
    std::memset(memory, 0xA5, sizeof memory);
    Record* record = new (memory) Record();
    std::pair<std::string, std::string> seen {apache::thrift::to_string(*record), FlagsSet(*record)};
    // Adds the flags of a nested record where the type has one: threat in ThreatNotification,
    // statistics in TaskInfo. For other types the branch is dropped at compile time, so one
    // template serves them all.
    if constexpr (requires { record->threat; })
        seen.second += FlagsSet(record->threat);
    if constexpr (requires { record->statistics; })
        seen.second += FlagsSet(record->statistics);
    // Placement new has no matching delete, so the destructor is called by hand to release the
    // record's strings and maps. The text in seen is a copy and outlives it.
    record->~Record();
    return seen;
}

TEST(RecordValues, EveryRecordStartsWithItsFixedValuesAndNoFlagSet)
{
    struct Case {
        const char* record;
        // A std::function gives the builders of different record types one common type, so that
        // they fit in one table.
        std::function<std::pair<std::string, std::string>()> build;
        std::string printed;
    };
    const Case cases[] = {
        {"ThreatEntry", BuiltOnDirtyMemory<ThreatEntry>,
            "ThreatEntry(id=0, path=, name=, type=0, isSuspected=0, isContainer=0, actionMask=0, "
            "status=ACTION_STATUS_NONE, isHidden=0)"},
        {"ThreatNotification", BuiltOnDirtyMemory<ThreatNotification>,
            "ThreatNotification(id=0, threat=ThreatEntry(id=0, path=, name=, type=0, isSuspected=0, isContainer=0, "
            "actionMask=0, status=ACTION_STATUS_NONE, isHidden=0))"},
        {"MailNotification", BuiltOnDirtyMemory<MailNotification>,
            "MailNotification(isValid=0, isIncoming=0, subject=, from_=, to=, threatName=, fileName=)"},
        {"DevChangeInfo", BuiltOnDirtyMemory<DevChangeInfo>,
            "DevChangeInfo(deviceId=0, deviceName=, deviceLabel=, size=0, available=0, statusMode=0, alertStr=)"},
        {"CollectionDelta", BuiltOnDirtyMemory<CollectionDelta>, "CollectionDelta(snapshot=0, changeList={})"},
        {"QuarantineEntry", BuiltOnDirtyMemory<QuarantineEntry>,
            "QuarantineEntry(id=0, path=, originalPath=, name=, type=0, isSuspected=0, actionMask=0, status=0)"},
        {"SenderInfo", BuiltOnDirtyMemory<SenderInfo>,
            "SenderInfo(state=0, result=0, progress=0, bytesSent=0, bytesTotal=0)"},
        {"TaskInfo", BuiltOnDirtyMemory<TaskInfo>,
            "TaskInfo(state=0, result=TASK_RESULT_NONE, nowProcessing=, progress=0, timeElapsed=0, timeLeft=0, "
            "startTime=0, statistics=TaskStatistics(filesScanned=0, filesFound=0, procScanned=0, procFound=0, "
            "itemsSkipped=0), taskType=0)"},
        {"TaskStatistics", BuiltOnDirtyMemory<TaskStatistics>,
            "TaskStatistics(filesScanned=0, filesFound=0, procScanned=0, procFound=0, itemsSkipped=0)"},
        {"HistoryStatistics", BuiltOnDirtyMemory<HistoryStatistics>,
            "HistoryStatistics(totalQuarantined=0, totalDeleted=0, totalDisinfected=0)"},
    };
    for (const auto& c : cases) {
        const auto [printed, flags] = c.build();
        EXPECT_EQ(printed, c.printed) << c.record;
        // An empty text means no flag is set, neither in the record nor in its nested one.
        EXPECT_EQ(flags, "") << c.record;
    }
}

// What a record shows of itself: its values and its set flags.
template <class Record>
std::string Seen(const Record& record)
{
    return apache::thrift::to_string(record) + " / " + FlagsSet(record);
}

// A copy, made by construction and by assignment, equals its source flags included; changing
// the copy's nested parts leaves the source as it was.
template <class Record, class Change>
void ExpectOwnCopies(const Record& source, Change change)
{
    const std::string before = Seen(source);
    Record constructed(source);
    Record assigned;
    // Assigning to a record that already exists runs the assignment operator. Written as an
    // initialisation, this line would test the copy constructor a second time.
    assigned = source;
    for (Record* copy : {&constructed, &assigned}) {
        EXPECT_TRUE(Testing::SameRecord(*copy, source)) << before;
        EXPECT_EQ(Seen(*copy), before);
        change(*copy);
        // Makes sure the change is visible in the text. If it were not, the next check would pass
        // even for a copy that shared its parts with the source.
        EXPECT_NE(Seen(*copy), before);
        EXPECT_EQ(Seen(source), before);
    }
}

TEST(RecordValues, ACopyOwnsItsNestedRecordAndMapAndCarriesTheFlags)
{
    TaskInfo task;
    task.progress = 40;
    task.statistics.filesScanned = 3;
    task.statistics.__isset.filesScanned = true;
    task.__isset.statistics = true;
    // The change touches both a nested value, 3 to 9, and a nested flag.
    ExpectOwnCopies(task, [](TaskInfo& copy) {
        copy.statistics.filesScanned = 9;
        copy.statistics.__isset.filesFound = true;
    });

    CollectionDelta delta;
    delta.snapshot = 7;
    delta.changeList = {{1, true}, {2, false}};
    delta.__isset.changeList = true;
    // One key goes and another comes, so the copy holds 2 and 3 while the source must still hold 1
    // and 2.
    ExpectOwnCopies(delta, [](CollectionDelta& copy) {
        copy.changeList.erase(1);
        copy.changeList[3] = true;
    });

    ThreatNotification notification;
    notification.id = 5;
    notification.threat.path = "/home/u/a.exe";
    notification.threat.__isset.path = true;
    // Appending changes the string in place, so a text buffer shared with the source would show up
    // there.
    ExpectOwnCopies(notification, [](ThreatNotification& copy) {
        copy.threat.path += "x";
        copy.threat.__isset.isHidden = true;
    });
}

}  // namespace
