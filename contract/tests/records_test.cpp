// Wire form of the shared records: every record against fixed bytes, and the
// reading rules (unknown, mistyped and repeated fields, containers, text).
#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

#include "contract/gen-cpp/KorvelAV_constants.h"
#include "contract/gen-cpp/KorvelAV_types.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "contract/tests/WireBytes.h"

namespace KorvelAV::Contract::Testing {
namespace {

using apache::thrift::protocol::TProtocolException;

// Checks the generated records against messages composed field by field with the Wire helper.
// AllRecords builds a table in which Case hides each record's type behind two functions, and one
// test walks that table in both directions, writing and reading. The other tests feed hand-made
// messages to Parse, which yields a new record, or to ParseInto, which fills an existing one, to
// pin down how the reader treats input a normal writer would not send. One test ties Wire itself
// to literal bytes, because the remaining expectations rest on it.
struct RecordCase {
    std::string name;
    std::function<std::string()> write;
    Wire expected;
    // Is handed the fixed bytes and not the output of `write`, so reading is checked on its own
    // even when writing is broken.
    std::function<bool(const std::string&)> readsBackEqual;
};

// Both lambdas hold their own copy of `value`, so they stay valid after the caller's record is
// gone. Equality is the record's own operator==, applied to a freshly parsed object.
template <class Record>
RecordCase Case(std::string name, Record value, Wire expected)
{
    return {std::move(name), [value] { return Serialize(value); }, std::move(expected),
        [value](const std::string& bytes) { return Parse<Record>(bytes) == value; }};
}

// The length has to be given: the first byte is zero, and a plain C string would end there. The
// last byte is zero as well, so a cut at either end is noticed.
const std::string kIcon("\x00\x01\x80\xff\x7f\x00", 6);

// Must be kept in step with SampleThreatWire. The pair is used twice, as a record of its own and
// nested in ThreatNotification.
ThreatEntry SampleThreat()
{
    ThreatEntry t;
    t.id = 11;
    t.path = "/home/анна/Загрузки/setup.exe";
    t.name = "EICAR-Test-File";
    t.type = 3;
    t.isSuspected = true;
    t.isContainer = false;
    // The three flags combine to 7, which the wire side spells as a number.
    t.actionMask = ACTION_DISINFECT | ACTION_DELETE | ACTION_QUARANTINE;
    t.status = ACTION_STATUS_QUARANTINED;
    t.isHidden = true;
    return t;
}

// Numbers stand here instead of the enum names, so a renumbered constant fails the comparison
// instead of changing both sides at once. The closing stop belongs to the record and is needed
// when it is nested too.
Wire SampleThreatWire()
{
    return Wire()
        .i64Field(1, 11)
        .strField(2, "/home/анна/Загрузки/setup.exe")
        .strField(3, "EICAR-Test-File")
        .i32Field(4, 3)
        .boolField(5, true)
        .boolField(6, false)
        .i32Field(7, 7)
        .i32Field(8, 11)
        .boolField(9, true)
        .stop();
}

// Every field has a different value, so two fields written in each other's place cannot go
// unnoticed.
TaskStatistics SampleStatistics()
{
    TaskStatistics s;
    s.filesScanned = 100000;
    s.filesFound = 2;
    s.procScanned = 31;
    s.procFound = 1;
    s.itemsSkipped = 4;
    return s;
}

Wire SampleStatisticsWire()
{
    return Wire().i64Field(1, 100000).i64Field(2, 2).i64Field(3, 31).i64Field(4, 1).i64Field(5, 4).stop();
}

// The two flags differ on purpose of the check: with equal values, a swap of `isEnabled` and
// `allow` would leave the bytes the same.
FwRule SampleRule()
{
    FwRule r;
    r.id = 4;
    r.direction = 3;
    r.protocol = 1;
    r.addresses = "10.0.0.0/8";
    r.ports = "80,443";
    r.isEnabled = true;
    r.allow = false;
    return r;
}

Wire SampleRuleWire()
{
    return Wire()
        .i32Field(1, 4)
        .i32Field(2, 3)
        .i32Field(3, 1)
        .strField(4, "10.0.0.0/8")
        .strField(5, "80,443")
        .boolField(6, true)
        .boolField(7, false)
        .stop();
}

// The table is filled by hand, so a record that is not added here is not covered by the round-trip
// test. Case copies its record, so the locals may go out of scope.
std::vector<RecordCase> AllRecords()
{
    std::vector<RecordCase> cases;

    OperationFailed failed;
    failed.code = 2;
    failed.description = "Task not found";
    cases.push_back(Case("OperationFailed", failed, Wire().i32Field(1, 2).strField(2, "Task not found").stop()));

    DomainEntry domain;
    domain.id = 7;
    domain.domain = "bücher.example";
    domain.isBlocked = true;
    cases.push_back(
        Case("DomainEntry", domain, Wire().i64Field(1, 7).strField(2, "bücher.example").boolField(3, true).stop()));

    cases.push_back(Case("ThreatEntry", SampleThreat(), SampleThreatWire()));
    // A default record still writes every field.
    cases.push_back(Case("ThreatEntry default", ThreatEntry(),
        Wire()
            .i64Field(1, 0)
            .strField(2, "")
            .strField(3, "")
            .i32Field(4, 0)
            .boolField(5, false)
            .boolField(6, false)
            .i32Field(7, 0)
            .i32Field(8, 0)
            .boolField(9, false)
            .stop()));

    // Field 3 is not set here, yet it is expected as an empty string between the path and the
    // name. The two action flags combine to 10.
    QuarantineEntry quarantined;
    quarantined.id = 12;
    quarantined.path = "/srv/données/a.doc";
    quarantined.name = "Macro.Z";
    quarantined.type = 5;
    quarantined.actionMask = ACTION_DELETE | ACTION_RESTORE;
    cases.push_back(Case("QuarantineEntry", quarantined,
        Wire()
            .i64Field(1, 12)
            .strField(2, "/srv/données/a.doc")
            .strField(3, "")
            .strField(4, "Macro.Z")
            .i32Field(5, 5)
            .boolField(6, false)
            .i32Field(7, 10)
            .i32Field(8, 0)
            .stop()));

    ProcessedThreatEntry processed;
    processed.actionStatus = ACTION_STATUS_DELETED;
    cases.push_back(Case("ProcessedThreatEntry", processed, Wire().i32Field(1, 7).stop()));

    cases.push_back(Case("TaskStatistics", SampleStatistics(), SampleStatisticsWire()));

    // The nested statistics end with their own stop byte, after which field 9 of the outer record
    // follows. A writer that left out the inner stop would make field 9 look like part of the
    // statistics.
    TaskInfo task;
    task.state = 1;
    task.result = TASK_RESULT_NONE;
    task.nowProcessing = "/srv/daten/größe.bin";
    task.progress = 42;
    task.timeElapsed = 60;
    task.timeLeft = 142;
    task.startTime = 1767139200;
    task.statistics = SampleStatistics();
    task.taskType = 2;
    cases.push_back(Case("TaskInfo", task,
        Wire()
            .i32Field(1, 1)
            .i32Field(2, 0)
            .strField(3, "/srv/daten/größe.bin")
            .i32Field(4, 42)
            .i64Field(5, 60)
            .i64Field(6, 142)
            .i64Field(7, 1767139200)
            .structField(8, SampleStatisticsWire())
            .i32Field(9, 2)
            .stop()));

    CollectionDelta delta;
    delta.snapshot = 9;
    // Inserted as 5, -3, 2 but expected as -3, 2, 5: the map sorts its keys as signed numbers,
    // which makes the bytes independent of the order of insertion.
    delta.changeList = {{5, true}, {-3, false}, {2, true}};
    cases.push_back(Case("CollectionDelta keys ascending", delta,
        Wire()
            .i64Field(1, 9)
            .mapField(2, I64, BOOL, 3, Wire().i64(-3).boolean(false).i64(2).boolean(true).i64(5).boolean(true))
            .stop()));

    ThreatNotification notification;
    // A negative id has to fill all eight bytes of the i64 with its sign.
    notification.id = -1;
    notification.threat = SampleThreat();
    cases.push_back(
        Case("ThreatNotification", notification, Wire().i64Field(1, -1).structField(2, SampleThreatWire()).stop()));

    MailNotification mail;
    mail.isValid = true;
    mail.isIncoming = true;
    mail.subject = "Rechnung März";
    // The member's trailing underscore has no effect on the wire, where a field is known by its
    // number and type only.
    mail.from_ = "buchhaltung@firma.example";
    mail.to = "ich@example.org";
    mail.threatName = "Worm.Y";
    mail.fileName = "rechnung.pdf.exe";
    cases.push_back(Case("MailNotification", mail,
        Wire()
            .boolField(1, true)
            .boolField(2, true)
            .strField(3, "Rechnung März")
            .strField(4, "buchhaltung@firma.example")
            .strField(5, "ich@example.org")
            .strField(6, "Worm.Y")
            .strField(7, "rechnung.pdf.exe")
            .stop()));

    HistoryStatistics history;
    history.totalQuarantined = 3;
    history.totalDeleted = 2;
    history.totalDisinfected = 1;
    cases.push_back(Case("HistoryStatistics", history, Wire().i32Field(1, 3).i32Field(2, 2).i32Field(3, 1).stop()));

    SkipItem skip;
    skip.id = -5;
    skip.filename_path = "/home/u/Projekte";
    skip.dos_name = "/home/u/Projekte";
    skip.isrecursive = true;
    skip.isfolder = true;
    cases.push_back(Case("SkipItem", skip,
        Wire()
            .i32Field(1, -5)
            .strField(2, "/home/u/Projekte")
            .strField(3, "/home/u/Projekte")
            .boolField(4, true)
            .boolField(5, true)
            .stop()));

    DevChangeInfo device;
    // Four different bytes, so a wrong byte order would show.
    device.deviceId = 0x1234ABCD;
    device.deviceName = "/media/usb0";
    device.deviceLabel = "STICK";
    device.size = 1024;
    device.available = 512;
    device.statusMode = 2;
    device.alertStr = "open=setup.exe";
    cases.push_back(Case("DevChangeInfo has no field 6", device,
        Wire()
            .i32Field(1, 0x1234ABCD)
            .strField(2, "/media/usb0")
            .strField(3, "STICK")
            .i32Field(4, 1024)
            .i32Field(5, 512)
            .i32Field(7, 2)
            .strField(8, "open=setup.exe")
            .stop()));

    SenderInfo sender;
    sender.state = 1;
    sender.result = 3;
    sender.bytesSent = 100;
    // Larger than 2^32, so a size squeezed into 32 bits would come out as 705032704. Field 3 is
    // left unset and still travels as 0.
    sender.bytesTotal = 5000000000;
    cases.push_back(Case("SenderInfo", sender,
        Wire().i32Field(1, 1).i32Field(2, 3).i32Field(3, 0).i64Field(4, 100).i64Field(5, 5000000000).stop()));

    cases.push_back(Case("FwRule", SampleRule(), SampleRuleWire()));

    // The icon is the one binary field among text fields; its zero bytes must neither end it nor
    // shift the name behind it.
    FwApplication application;
    application.id = 2;
    application.path = "/usr/bin/curl";
    application.mode = FW_APP_BY_RULES;
    application.icon = kIcon;
    application.friendlyName = "cURL";
    cases.push_back(Case("FwApplication icon bytes unchanged", application,
        Wire()
            .i32Field(1, 2)
            .strField(2, "/usr/bin/curl")
            .i32Field(3, 3)
            .strField(4, kIcon)
            .strField(5, "cURL")
            .stop()));

    cases.push_back(Case("FwSysGroup default writes all fields", FwSysGroup(),
        Wire().i32Field(1, 0).boolField(2, false).boolField(3, false).stop()));

    FwNotification question;
    question.id = 17;
    question.direction = 2;
    question.protocol = 1;
    question.address = "192.0.2.7";
    question.port = 8443;
    question.processId = 4242;
    question.processPath = "/opt/app/bin/app";
    question.isExeSigned = true;
    question.appDisplayName = "App";
    question.appIcon = kIcon;
    question.appSignedBy = "Example Signer";
    question.appId = -1;
    cases.push_back(Case("FwNotification", question,
        Wire()
            .i32Field(1, 17)
            .i32Field(2, 2)
            .i32Field(3, 1)
            .strField(4, "192.0.2.7")
            .i32Field(5, 8443)
            .i32Field(6, 4242)
            .strField(7, "/opt/app/bin/app")
            .boolField(8, true)
            .strField(9, "App")
            .strField(10, kIcon)
            .strField(11, "Example Signer")
            .i32Field(12, -1)
            .stop()));

    FwResponse response;
    response.mode = FW_APP_ALLOW_ALL;
    // Each list element is a complete record with its own stop byte; the outer stop comes after
    // the list.
    response.customRules = {SampleRule()};
    cases.push_back(
        Case("FwResponse", response, Wire().i32Field(1, 1).listField(2, STRUCT, 1, SampleRuleWire()).stop()));
    // An empty list still writes its header, with the element type and a count of 0.
    cases.push_back(
        Case("FwResponse without rules", FwResponse(), Wire().i32Field(1, 0).listField(2, STRUCT, 0, Wire()).stop()));

    WfRule web;
    web.id = 3;
    web.category = WF_CATEGORY_CONTENT_RESTRICTED;
    web.domain = "example.org";
    cases.push_back(Case("WfRule", web, Wire().i32Field(1, 3).i32Field(2, 2).strField(3, "example.org").stop()));

    UpdaterHistoryEntry update;
    update.startTime = 1767139200;
    // The end is 60 seconds after the start, so exchanging the two times would change the bytes.
    update.endTime = 1767139260;
    update.abbr = "KAV";
    update.oldVersion = "1.0.3";
    update.newVersion = "1.0.4";
    update.succeeded = true;
    cases.push_back(Case("UpdaterHistoryEntry", update,
        Wire()
            .i64Field(1, 1767139200)
            .i64Field(2, 1767139260)
            .strField(3, "KAV")
            .strField(4, "1.0.3")
            .strField(5, "1.0.4")
            .boolField(6, true)
            .stop()));

    BannerInfo banner;
    banner.packageId = "pkg-1";
    banner.file = "/var/lib/korvelav/Banners/a.png";
    banner.url = "https://banner.example/a";
    banner.xsize = 468;
    banner.ysize = 60;
    banner.fileId = "f1";
    cases.push_back(Case("BannerInfo", banner,
        Wire()
            .strField(1, "pkg-1")
            .strField(2, "/var/lib/korvelav/Banners/a.png")
            .strField(3, "https://banner.example/a")
            .i32Field(4, 468)
            .i32Field(5, 60)
            .strField(6, "f1")
            .stop()));
    return cases;
}

TEST(ContractRecords, EveryRecordWritesItsFixedBytesAndReadsThemBack)
{
    // Uses EXPECT throughout, so one wrong record does not hide the ones after it, and the trace
    // names the record at fault.
    for (const RecordCase& c : AllRecords()) {
        SCOPED_TRACE(c.name);
        // Compared as hex, since raw bytes with zeros and control characters would be unreadable
        // in a failure message.
        EXPECT_EQ(Hex(c.write()), Hex(c.expected.bytes));
        EXPECT_TRUE(c.readsBackEqual(c.expected.bytes));
    }
}

TEST(ContractRecords, WireHelperMatchesLiteralBytes)
{
    // Anchors the helper: OperationFailed {code 2, description "ok"}.
    const std::string literal("\x08\x00\x01\x00\x00\x00\x02\x0b\x00\x02\x00\x00\x00\x02ok\x00", 17);
    // The i32 field takes 7 bytes (type, two-byte id, four-byte value), the string 9 (type, id,
    // four-byte length, two letters) and the stop 1, which makes the 17 of the literal.
    EXPECT_EQ(Hex(Wire().i32Field(1, 2).strField(2, "ok").stop().bytes), Hex(literal));
}

// The unknown fields stand between known ones, so a skip that takes one byte too many or too few
// derails the fields behind it. `id` arrives as 1 and then 2, and 2 remains.
TEST(ContractRecords, ReadSkipsUnknownAndMistypedFieldsAndKeepsTheLastOfARepeatedOne)
{
    const Wire bytes = Wire()
                           .structField(40, Wire().listField(1, STRING, 2, Wire().str("a").str("b")).stop())
                           .i64Field(1, 1)
                           .mapField(41, I32, STRING, 1, Wire().i32(5).str("x"))
                           .i64Field(4, 99)  // `type` is an i32: skipped
                           .strField(3, "first")
                           .i64Field(1, 2)
                           .strField(3, "second")
                           .listField(42, I64, 1, Wire().i64(7))
                           .boolField(9, true)
                           .stop();
    ThreatEntry t = Parse<ThreatEntry>(bytes.bytes);
    EXPECT_EQ(t.id, 2);
    EXPECT_EQ(t.name, "second");
    EXPECT_EQ(t.type, 0);
    // A field of the wrong type counts as not received: the value stays at its default and the
    // flag stays unset.
    EXPECT_FALSE(t.__isset.type);
    EXPECT_TRUE(t.isHidden);
    EXPECT_TRUE(t.__isset.isHidden);
    EXPECT_FALSE(t.__isset.path);
}

// Field 8 should be a record but arrives as an i64. The reader has to skip by the type on the
// wire, eight bytes, or field 9 would not be found.
TEST(ContractRecords, NestedRecordOfTheWrongTypeIsSkippedAndLaterFieldsRead)
{
    TaskInfo info = Parse<TaskInfo>(Wire().i32Field(1, 2).i64Field(8, 5).i32Field(9, 3).stop().bytes);
    EXPECT_FALSE(info.__isset.statistics);
    EXPECT_EQ(info.statistics.filesScanned, 0);
    EXPECT_EQ(info.state, 2);
    EXPECT_EQ(info.taskType, 3);
}

TEST(ContractRecords, ReadKeepsTheFieldsThatDoNotArrive)
{
    HistoryStatistics history;
    history.totalQuarantined = 8;
    history.totalDeleted = 9;
    // Reads into a record that already holds values, without resetting it: 8 stays because field 1
    // is not in the message, while 9 is overwritten by 1.
    ParseInto(history, Wire().i32Field(2, 1).stop().bytes);
    EXPECT_EQ(history.totalQuarantined, 8);
    EXPECT_EQ(history.totalDeleted, 1);
    // The flag says whether a field arrived, not whether it holds a value: plain assignment does
    // not set it, so it is false beside the 8.
    EXPECT_FALSE(history.__isset.totalQuarantined);
    EXPECT_TRUE(history.__isset.totalDeleted);
}

TEST(ContractRecords, CollectionDeltaKeepsTheLastValueOfARepeatedKeyWhateverTheHeaderTypes)
{
    CollectionDelta delta;
    delta.changeList = {{100, true}};  // replaced whole by the map that arrives
    // The header announces strings, but the entries are i64 and bool, and they are read by the
    // types the record declares. Of the three entries two remain, because key 5 arrives first with
    // true and then with false.
    ParseInto(delta,
        Wire()
            .i64Field(1, 4)
            .mapField(2, STRING, STRING, 3, Wire().i64(5).boolean(true).i64(5).boolean(false).i64(-1).boolean(true))
            .stop()
            .bytes);
    EXPECT_EQ(delta.snapshot, 4);
    EXPECT_EQ(delta.changeList, (std::map<int64_t, bool> {{-1, true}, {5, false}}));
}

// Fields 7 and 8 follow the skipped one, so their values show that exactly the right number of
// bytes was passed over, be it a number, a text or an empty record made of a lone stop byte.
TEST(ContractRecords, DevChangeInfoSkipsAFieldSixOfAnyType)
{
    for (const Wire& six : {Wire().i32Field(6, 77), Wire().strField(6, "six"), Wire().structField(6, Wire().stop())}) {
        DevChangeInfo device
            = Parse<DevChangeInfo>(Wire().i32Field(1, 9).raw(six).i32Field(7, 1).strField(8, "alert").stop().bytes);
        EXPECT_EQ(device.deviceId, 9);
        EXPECT_EQ(device.statusMode, 1);
        EXPECT_EQ(device.alertStr, "alert");
    }
}

TEST(ContractRecords, TextTravelsAsItsBytesCutAtTheFirstZeroByte)
{
    struct TextCase {
        std::string name;
        // What the record holds before writing, and also what is sent in the reading half of the
        // test.
        std::string memory;
        // What must go out, and what must be left after reading. For the zero-byte case that is
        // "ab" out of the five bytes ab, zero, cd.
        std::string wire;
    } cases[] = {
        {"non-ASCII UTF-8", "Grüße, 世界 ✓", "Grüße, 世界 ✓"},
        {"bytes that are not UTF-8", "bad\xff\xfe name", "bad\xff\xfe name"},
        {"zero byte", std::string("ab\0cd", 5), "ab"},
        {"empty", "", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        DomainEntry entry;
        entry.domain = c.memory;
        // The cut has to come before the length is written: the length prefix must be 2 for "ab",
        // not 5.
        EXPECT_EQ(
            Hex(Serialize(entry)), Hex(Wire().i64Field(1, 0).strField(2, c.wire).boolField(3, false).stop().bytes));
        // Sends the uncut text, so the reader must do its own cutting and cannot rely on the
        // writer at the other end.
        DomainEntry back = Parse<DomainEntry>(Wire().strField(2, c.memory).stop().bytes);
        EXPECT_EQ(back.domain, c.wire);
        // An empty text that arrived is still marked as received, which sets it apart from a field
        // that was not sent.
        EXPECT_TRUE(back.__isset.domain);
    }
    // Binary fields are not text: a zero byte stays.
    EXPECT_EQ(Parse<FwApplication>(Wire().strField(4, kIcon).stop().bytes).icon, kIcon);
}

TEST(ContractRecords, HostileLengthHeadersAreRefusedBeforeAnyAllocation)
{
    struct HostileCase {
        std::string name;
        // These messages stop right after the false length, with neither the promised data nor a
        // stop byte, so the reader can only go by the header. As an int32, 0x80000000 is negative,
        // hence the different error; 0x7fffffff is the largest positive count and has to be
        // stopped by the size limit.
        Wire args;
        TProtocolException::TProtocolExceptionType expected;
    } cases[] = {
        {"list of 2^31-1 strings", Wire().listField(1, STRING, 0x7fffffff, Wire()), TProtocolException::SIZE_LIMIT},
        {"list of 2^31 strings", Wire().listField(1, STRING, static_cast<int32_t>(0x80000000u), Wire()),
            TProtocolException::NEGATIVE_SIZE},
        {"string of 2^31-1 bytes", Wire().listField(1, STRING, 1, Wire().i32(0x7fffffff)),
            TProtocolException::SIZE_LIMIT},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = mallinfo2().uordblks;
        ServiceRpc_SetSkipItemsNames_args args;
        try {
            ParseInto(args, c.args.bytes);
            ADD_FAILURE() << "the header was accepted";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(e.getType(), c.expected) << e.what();
        }
        const size_t after = mallinfo2().uordblks;
        EXPECT_LT(after, before + (1u << 20)) << "memory grew by " << (after - before) << " bytes";
    }
}

// The ids are compared with literals, so regenerated constants with other values are caught here.
// Each has bit 62 set and a small number in its low bits, which needs a full i64 and stays
// positive.
TEST(ContractRecords, CollectionIdsAreTheContractConstants)
{
    const KorvelAVConstants& c = g_KorvelAV_constants;
    EXPECT_EQ(c.ACTIVE_THREATS_COLLECTION_ID, 0x4000000000000001);
    EXPECT_EQ(c.QUARANTINE_COLLECTION_ID, 0x4000000000000002);
    EXPECT_EQ(c.SETTINGS_COLLECTION_ID, 0x4000000000000004);
    EXPECT_EQ(c.FEATURES_COLLECTION_ID, 0x4000000000000005);
    EXPECT_EQ(c.TASKS_COLLECTION_ID, 0x4000000000000006);
    EXPECT_EQ(c.THREATS_HISTORY_COLLECTION_ID, 0x4000000000000007);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
