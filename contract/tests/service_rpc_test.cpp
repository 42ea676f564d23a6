// Every ServiceRpc method through a real pipe between a client and a server
// thread: arguments and results, failures, and replies without a result.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/TProcessor.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/KorvelAV_constants.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "contract/tests/CallTable.h"
#include "contract/tests/MockServiceRpc.h"
#include "contract/tests/TestRoot.h"

namespace KorvelAV::Contract::Testing {
namespace {

using testing::_;
using testing::ElementsAre;

// In the literal each backslash is doubled, so the string really starts with \\.\pipe\, the
// Windows form of a pipe name, although geteuid and getpid below tie this test to a POSIX system.
// The fixture hands the name over unchanged.
constexpr const char kCorePipe[] = "\\\\.\\pipe\\KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";

using Row = MethodCase<MockServiceRpc, ServiceRpcClient>;

// Non-ASCII on purpose: the seven characters take eleven bytes in UTF-8 (ü and ß two each, ✓
// three), so a length counted in characters or a lossy conversion would break the comparison. It
// lives at namespace scope, which is why the lambdas below use it without capturing it.
const std::string kText = "Grüße ✓";

// The three counters differ from each other and from zero, so a lost or swapped field makes the
// comparison of the enclosing TaskInfo fail.
TaskStatistics SampleStatistics()
{
    TaskStatistics s;
    s.filesScanned = 10;
    s.filesFound = 1;
    s.itemsSkipped = 2;
    return s;
}

// Called on both sides of GetTaskInfo: once to fill the handler's reply and once to build the
// value the client compares with. It must therefore return equal values on each call; a clock
// reading or random number in here would break the row.
TaskInfo SampleTask()
{
    TaskInfo t;
    t.state = 2;
    t.result = TASK_RESULT_ABORTED;
    t.nowProcessing = "/srv/daten/größe.bin";
    t.progress = 42;
    t.timeElapsed = 60;
    t.timeLeft = 142;
    t.startTime = 1767139200;
    // Puts a struct inside a struct, so the row also covers nested reading and writing.
    t.statistics = SampleStatistics();
    t.taskType = 3;
    return t;
}

// Serves two rows: GetThreatEntry returns it directly, and GetThreatNotification returns it nested
// inside a notification. Like SampleTask, it is rebuilt for comparison and has to stay
// deterministic.
ThreatEntry SampleThreat()
{
    ThreatEntry t;
    t.id = 11;
    t.path = "/home/анна/setup.exe";
    t.name = "EICAR-Test-File";
    t.type = 3;
    t.isSuspected = true;
    // Two actions are ORed into one mask. The result of the OR is an integer, not an Action, so
    // this field carries a combination, whereas the Action arguments in the table carry one enum
    // value each.
    t.actionMask = ACTION_DISINFECT | ACTION_QUARANTINE;
    t.status = ACTION_STATUS_HIDDEN;
    t.isHidden = true;
    return t;
}

// Builds the table that the tests below share, afresh on each call. A row pairs a lambda that sets
// the expectation on the mock with one that makes the matching client call, and both must name the
// same arguments. Sample values are captured by value because the rows outlive this function's
// locals; capturing by reference would leave them dangling. Row order matters, as the table test
// compares it with the service definition.
std::vector<Row> AllMethods()
{
    // Lambdas that capture k by value copy the constants object itself, not this reference, so
    // they do not depend on the local name after the return.
    const KorvelAVConstants& k = g_KorvelAV_constants;
    CollectionDelta delta;
    // One above the 40 that the GetCollectionDelta row passes in, so a reply that merely echoed
    // the argument would not match.
    delta.snapshot = 41;
    // Mixes a negative id with positive ones and both flag values, so sign handling and the flag
    // are each exercised.
    delta.changeList = {{-3, false}, {2, true}, {5, true}};
    QuarantineEntry quarantined;
    quarantined.id = 8;
    quarantined.path = "/srv/données/a.doc";
    quarantined.name = "Macro.Z";
    quarantined.actionMask = ACTION_DELETE | ACTION_RESTORE;
    DomainEntry domain;
    domain.id = 9;
    domain.domain = "bücher.example";
    domain.isBlocked = true;
    ThreatNotification notification;
    notification.id = 3;
    // The notification has its own id, 3, while the threat inside it has 11, so mixing up the
    // outer and inner id shows in the comparison.
    notification.threat = SampleThreat();
    MailNotification mail;
    mail.isValid = true;
    mail.subject = "Rechnung März";
    mail.from_ = "buchhaltung@firma.example";
    mail.to = "ich@example.org";
    mail.threatName = "Worm.Y";
    mail.fileName = "rechnung.pdf.exe";
    HistoryStatistics history;
    history.totalQuarantined = 3;
    history.totalDeleted = 2;
    history.totalDisinfected = 1;
    SkipItem skip;
    // Negative ids have to survive the trip; RemoveSkipItem further down passes the same -5 in the
    // other direction, as an argument.
    skip.id = -5;
    skip.filename_path = "/home/u/Projekte";
    skip.dos_name = "/home/u/Projekte";
    skip.isrecursive = true;
    skip.isfolder = true;
    DevChangeInfo device;
    // The top bit is clear, so the value, 305441741 in decimal, is positive even in a signed
    // 32-bit integer. The SetAutorunDeviceStatus row sends the same number as an argument.
    device.deviceId = 0x1234ABCD;
    device.deviceName = "/media/usb0";
    device.deviceLabel = "STICK";
    device.size = 1024;
    device.available = 512;
    device.statusMode = 2;
    device.alertStr = "open=setup.exe";
    // Deliberately unsorted: if the list were sorted on the way, 3, 7, 12 would arrive and
    // ElementsAre(7, 3, 12) would fail.
    const std::vector<int64_t> running = {7, 3, 12};
    const std::vector<std::string> paths = {"/home/ü", "/srv"};
    const std::vector<std::string> applications = {"Ältere Suite 2.0", "Other"};
    // The two names differ only in case, so folding case or dropping supposed duplicates would
    // make the mock's argument match fail.
    const std::vector<std::string> names = {"adware", "Adware"};
    // The keys repeat the ids of the delta above. The middle action is cast from the plain number
    // 3: Thrift sends enums as integers, so the handler has to receive that same number back as an
    // Action.
    const std::map<int64_t, Action> targets
        = {{-3, ACTION_QUARANTINE}, {2, static_cast<Action>(3)}, {5, ACTION_DELETE}};
    const std::map<int64_t, Action> restore = {{9, ACTION_RESTORE}};

    // Each row holds the method name, three flags, the expectation and the call. The second flag
    // is true exactly where the call yields a value, whether returned or filled in; the third is
    // false throughout. The first is false for IncrementStatItem, GetStatValue, SetStatValue and
    // SetAutorunDeviceStatus. A new row must go at its method's place in the service definition,
    // and the count in the table test must change with it.
    return {
        {"QueryInformation", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // Thrift's C++ handlers deliver strings, structs and containers through a
                // reference as first parameter, hence the _ there and Fills instead of Returns.
                // The other argument is matched exactly. Passing the outcome o to Act lets one
                // expectation serve successful and failing runs, and WillOnce makes a missing or
                // repeated handler call fail the test.
                EXPECT_CALL(m, QueryInformation(_, INFO_BASES_VERSION)).WillOnce(Act(o, Fills<std::string>("13.2.7")));
            },
            [](ServiceRpcClient& c, bool check) {
                std::string r;
                c.QueryInformation(r, INFO_BASES_VERSION);
                // The call is made either way; only the comparison depends on check, because a run
                // that ends in a failure has no result to compare.
                if (check) {
                    EXPECT_EQ(r, "13.2.7");
                }
            }},
        {"SetOption", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, SetOption(ProxyHost, kText)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.SetOption(ProxyHost, kText); }},
        {"GetOption", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetOption(_, FirewallMode)).WillOnce(Act(o, Fills<std::string>(kText)));
            },
            [](ServiceRpcClient& c, bool check) {
                std::string r;
                c.GetOption(r, FirewallMode);
                if (check) {
                    EXPECT_EQ(r, kText);
                }
            }},
        {"ValidateOption", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // Scalars, unlike strings and structs, come back as the return value, so there is
                // no leading _ here. True is the telling result, since a reply lost and read as a
                // zero value would give false.
                EXPECT_CALL(m, ValidateOption(ProxyPort, "65535")).WillOnce(Act(o, Returns(true)));
            },
            [](ServiceRpcClient& c, bool check) {
                bool r = c.ValidateOption(ProxyPort, "65535");
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"ResetOption", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, ResetOption(ProxyEnabled)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.ResetOption(ProxyEnabled); }},
        {"StartTask", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, StartTask(41)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.StartTask(41); }},
        {"StopTask", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, StopTask(42)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.StopTask(42); }},
        {"PauseTask", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, PauseTask(43)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.PauseTask(43); }},
        {"ResumeTask", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, ResumeTask(-1)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.ResumeTask(-1); }},
        {"GetTaskInfo", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetTaskInfo(_, 45)).WillOnce(Act(o, Fills(SampleTask())));
            },
            [](ServiceRpcClient& c, bool check) {
                TaskInfo r;
                c.GetTaskInfo(r, 45);
                if (check) {
                    EXPECT_EQ(r, SampleTask());
                }
            }},
        {"GetRunningTasks", true, true, false,
            [running](
                MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, GetRunningTasks(_)).WillOnce(Act(o, Fills(running))); },
            [](ServiceRpcClient& c, bool check) {
                std::vector<int64_t> r;
                c.GetRunningTasks(r);
                if (check) {
                    EXPECT_THAT(r, ElementsAre(7, 3, 12));
                }
            }},
        {"GetTaskThreatsCount", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // Larger than 32 bits can hold: cut down to 32 bits, 5000000000 would arrive as
                // 5000000000 - 4294967296 = 705032704. The explicit int64_t fixes the type of the
                // returned value whatever type the literal has.
                EXPECT_CALL(m, GetTaskThreatsCount(46)).WillOnce(Act(o, Returns<int64_t>(5000000000)));
            },
            [](ServiceRpcClient& c, bool check) {
                int64_t r = c.GetTaskThreatsCount(46);
                if (check) {
                    EXPECT_EQ(r, 5000000000);
                }
            }},
        {"CreateQuickScanner", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // The Create methods return different numbers (101, 102, 103, -1, 105), so a reply
                // that came from the wrong one would be noticed.
                EXPECT_CALL(m, CreateQuickScanner()).WillOnce(Act(o, Returns<int64_t>(101)));
            },
            [](ServiceRpcClient& c, bool check) {
                int64_t r = c.CreateQuickScanner();
                if (check) {
                    EXPECT_EQ(r, 101);
                }
            }},
        {"CreateFullScanner", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, CreateFullScanner()).WillOnce(Act(o, Returns<int64_t>(102)));
            },
            [](ServiceRpcClient& c, bool check) {
                int64_t r = c.CreateFullScanner();
                if (check) {
                    EXPECT_EQ(r, 102);
                }
            }},
        {"CreateCustomScanner", true, true, false,
            [paths](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, CreateCustomScanner(paths)).WillOnce(Act(o, Returns<int64_t>(103)));
            },
            [paths](ServiceRpcClient& c, bool check) {
                int64_t r = c.CreateCustomScanner(paths);
                if (check) {
                    EXPECT_EQ(r, 103);
                }
            }},
        {"CreateActionPerformer", true, true, false,
            [targets, k](MockServiceRpc& m, Outcome o) {
                // The map is compared as a whole, keys and actions alike, so one changed or
                // missing entry leaves the expectation unmatched. The -1 result checks that a
                // negative id returns with its sign.
                EXPECT_CALL(m, CreateActionPerformer(targets, k.ACTIVE_THREATS_COLLECTION_ID))
                    .WillOnce(Act(o, Returns<int64_t>(-1)));
            },
            [targets, k](ServiceRpcClient& c, bool check) {
                int64_t r = c.CreateActionPerformer(targets, k.ACTIVE_THREATS_COLLECTION_ID);
                if (check) {
                    EXPECT_EQ(r, -1);
                }
            }},
        {"CreateQuarantinePerformer", true, true, false,
            [restore](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, CreateQuarantinePerformer(restore)).WillOnce(Act(o, Returns<int64_t>(105)));
            },
            [restore](ServiceRpcClient& c, bool check) {
                int64_t r = c.CreateQuarantinePerformer(restore);
                if (check) {
                    EXPECT_EQ(r, 105);
                }
            }},
        {"GetCollectionDelta", true, true, false,
            [delta, k](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetCollectionDelta(_, k.QUARANTINE_COLLECTION_ID, 40)).WillOnce(Act(o, Fills(delta)));
            },
            [delta, k](ServiceRpcClient& c, bool check) {
                CollectionDelta r;
                c.GetCollectionDelta(r, k.QUARANTINE_COLLECTION_ID, 40);
                if (check) {
                    EXPECT_EQ(r, delta);
                }
            }},
        {"GetQuarantineEntry", true, true, false,
            [quarantined](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetQuarantineEntry(_, 8)).WillOnce(Act(o, Fills(quarantined)));
            },
            [quarantined](ServiceRpcClient& c, bool check) {
                QuarantineEntry r;
                c.GetQuarantineEntry(r, 8);
                if (check) {
                    EXPECT_EQ(r, quarantined);
                }
            }},
        {"GetDomainEntry", true, true, false,
            [domain](
                MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, GetDomainEntry(_, 9)).WillOnce(Act(o, Fills(domain))); },
            [domain](ServiceRpcClient& c, bool check) {
                DomainEntry r;
                c.GetDomainEntry(r, 9);
                if (check) {
                    EXPECT_EQ(r, domain);
                }
            }},
        {"GetThreatEntry", true, true, false,
            [k](MockServiceRpc& m, Outcome o) {
                // The request asks for 10 while the sample entry has id 11. The row checks
                // transport only, so the two need not agree, and the difference shows that the id
                // in the reply comes from the handler.
                EXPECT_CALL(m, GetThreatEntry(_, k.ACTIVE_THREATS_COLLECTION_ID, 10))
                    .WillOnce(Act(o, Fills(SampleThreat())));
            },
            [k](ServiceRpcClient& c, bool check) {
                ThreatEntry r;
                c.GetThreatEntry(r, k.ACTIVE_THREATS_COLLECTION_ID, 10);
                if (check) {
                    EXPECT_EQ(r, SampleThreat());
                }
            }},
        {"BlockDomain", true, false, false,
            [](MockServiceRpc& m, Outcome o) {
                // Methods without a result are checked through the mock alone: their client
                // lambdas ignore check, and it is the exact argument match here that proves what
                // arrived.
                EXPECT_CALL(m, BlockDomain("bücher.example", true)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.BlockDomain("bücher.example", true); }},
        {"SetDefaultAction", true, false, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, SetDefaultAction(1, ACTION_DELETE)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.SetDefaultAction(1, ACTION_DELETE); }},
        {"GetDefaultAction", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetDefaultAction(1)).WillOnce(Act(o, Returns(ACTION_DELETE)));
            },
            [](ServiceRpcClient& c, bool check) {
                Action r = c.GetDefaultAction(1);
                if (check) {
                    EXPECT_EQ(r, ACTION_DELETE);
                }
            }},
        {"GetThreatNotification", true, true, false,
            [notification](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetThreatNotification(_)).WillOnce(Act(o, Fills(notification)));
            },
            [notification](ServiceRpcClient& c, bool check) {
                ThreatNotification r;
                c.GetThreatNotification(r);
                if (check) {
                    EXPECT_EQ(r, notification);
                }
            }},
        {"ReplyThreatNotification", true, false, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, ReplyThreatNotification(3, ACTION_QUARANTINE)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.ReplyThreatNotification(3, ACTION_QUARANTINE); }},
        {"GetMailNotification", true, true, false,
            [mail](
                MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, GetMailNotification(_)).WillOnce(Act(o, Fills(mail))); },
            [mail](ServiceRpcClient& c, bool check) {
                MailNotification r;
                c.GetMailNotification(r);
                if (check) {
                    EXPECT_EQ(r, mail);
                }
            }},
        {"GetIncompatibleApplications", true, true, false,
            [applications](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetIncompatibleApplications(_)).WillOnce(Act(o, Fills(applications)));
            },
            [applications](ServiceRpcClient& c, bool check) {
                std::vector<std::string> r;
                c.GetIncompatibleApplications(r);
                if (check) {
                    EXPECT_EQ(r, applications);
                }
            }},
        {"EnableFeature", true, false, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, EnableFeature(FEATURE_FIREWALL, true)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.EnableFeature(FEATURE_FIREWALL, true); }},
        {"GetFeatureStatus", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetFeatureStatus(FEATURE_WEB_FILTER)).WillOnce(Act(o, Returns(FEATURE_STATUS_OFF)));
            },
            [](ServiceRpcClient& c, bool check) {
                FeatureStatus r = c.GetFeatureStatus(FEATURE_WEB_FILTER);
                if (check) {
                    EXPECT_EQ(r, FEATURE_STATUS_OFF);
                }
            }},
        {"GetHistoryStatistics", true, true, false,
            [history](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetHistoryStatistics(_)).WillOnce(Act(o, Fills(history)));
            },
            [history](ServiceRpcClient& c, bool check) {
                HistoryStatistics r;
                c.GetHistoryStatistics(r);
                if (check) {
                    EXPECT_EQ(r, history);
                }
            }},
        {"UpdateCore", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // All three strings differ, so passing the two versions in the wrong order would
                // not match.
                EXPECT_CALL(m, UpdateCore("/tmp/d.diff", "13.1", "13.2")).WillOnce(Act(o, Returns(true)));
            },
            [](ServiceRpcClient& c, bool check) {
                bool r = c.UpdateCore("/tmp/d.diff", "13.1", "13.2");
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"ReloadCore", true, true, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, ReloadCore()).WillOnce(Act(o, Returns(true))); },
            [](ServiceRpcClient& c, bool check) {
                bool r = c.ReloadCore();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"GetQuarantineProgress", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetQuarantineProgress()).WillOnce(Act(o, Returns<int32_t>(-1)));
            },
            [](ServiceRpcClient& c, bool check) {
                int32_t r = c.GetQuarantineProgress();
                if (check) {
                    EXPECT_EQ(r, -1);
                }
            }},
        {"GetSkipList", true, true, false,
            [skip](MockServiceRpc& m, Outcome o) {
                // The second item is default-constructed: an element whose fields were never set
                // must still arrive as an element, keeping the list at two entries.
                EXPECT_CALL(m, GetSkipList(_)).WillOnce(Act(o, Fills(std::vector<SkipItem> {skip, SkipItem()})));
            },
            [skip](ServiceRpcClient& c, bool check) {
                std::vector<SkipItem> r;
                c.GetSkipList(r);
                if (check) {
                    // The extra parentheses are needed because the preprocessor does not treat
                    // braces as grouping; without them the comma inside the list would split the
                    // macro's arguments.
                    EXPECT_EQ(r, (std::vector<SkipItem> {skip, SkipItem()}));
                }
            }},
        {"AddSkipItem", true, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // The two flags have opposite values, so swapping them on either side is caught.
                EXPECT_CALL(m, AddSkipItem("/home/u/Projekte", true, false)).WillOnce(Act(o, Returns<int64_t>(-1)));
            },
            [](ServiceRpcClient& c, bool check) {
                int64_t r = c.AddSkipItem("/home/u/Projekte", true, false);
                if (check) {
                    EXPECT_EQ(r, -1);
                }
            }},
        {"RemoveSkipItem", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, RemoveSkipItem(-5)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.RemoveSkipItem(-5); }},
        {"SetSkipItemsNames", true, false, false,
            [names](
                MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, SetSkipItemsNames(names)).WillOnce(Act(o, Nothing)); },
            [names](ServiceRpcClient& c, bool) { c.SetSkipItemsNames(names); }},
        {"IncrementStatItem", false, false, false,
            [](MockServiceRpc& m, Outcome o) {
                // Cast from a plain number, as in the action map: the integer has to reach the
                // handler unchanged, and the client lambda below must use the same 17.
                EXPECT_CALL(m, IncrementStatItem(static_cast<StatItems>(17))).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.IncrementStatItem(static_cast<StatItems>(17)); }},
        {"GetStatValue", false, true, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetStatValue(STAT_TASKS_CREATED)).WillOnce(Act(o, Returns<int32_t>(12)));
            },
            [](ServiceRpcClient& c, bool check) {
                int32_t r = c.GetStatValue(STAT_TASKS_CREATED);
                if (check) {
                    EXPECT_EQ(r, 12);
                }
            }},
        {"SetStatValue", false, false, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, SetStatValue(STAT_ONACCESS_THREATS, -7)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.SetStatValue(STAT_ONACCESS_THREATS, -7); }},
        {"FilemonAddSkipThread", true, false, false,
            [](MockServiceRpc& m, Outcome o) { EXPECT_CALL(m, FilemonAddSkipThread(1234)).WillOnce(Act(o, Nothing)); },
            [](ServiceRpcClient& c, bool) { c.FilemonAddSkipThread(1234); }},
        {"FilemonRemoveSkipThread", true, false, false,
            [](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, FilemonRemoveSkipThread(1234)).WillOnce(Act(o, Nothing));
            },
            [](ServiceRpcClient& c, bool) { c.FilemonRemoveSkipThread(1234); }},
        {"GetDeviceListChanged", true, true, false,
            [device](MockServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetDeviceListChanged(_)).WillOnce(Act(o, Fills(device)));
            },
            [device](ServiceRpcClient& c, bool check) {
                DevChangeInfo r;
                c.GetDeviceListChanged(r);
                if (check) {
                    EXPECT_EQ(r, device);
                }
            }},
        {"SetAutorunDeviceStatus", false, true, false,
            [](MockServiceRpc& m, Outcome o) {
                // Combines a device id, a rule cast from the number 9 and a returned 77, all
                // different, so neither argument can be mistaken for the result.
                EXPECT_CALL(m, SetAutorunDeviceStatus(0x1234ABCD, static_cast<DevChangeRule>(9)))
                    .WillOnce(Act(o, Returns<int64_t>(77)));
            },
            [](ServiceRpcClient& c, bool check) {
                int64_t r = c.SetAutorunDeviceStatus(0x1234ABCD, static_cast<DevChangeRule>(9));
                if (check) {
                    EXPECT_EQ(r, 77);
                }
            }},
    };
}

// Guards the other tests against gaps: they only exercise the rows they are given, so a service
// method without a row would otherwise go untested unnoticed.
TEST(ServiceRpcTable, CoversTheWholeServiceInItsOrder)
{
    EXPECT_EQ(AllMethods().size(), 45u);
    // Compares names in sequence, so a missing, renamed or misplaced row fails even when the count
    // above is right.
    EXPECT_EQ(Names(AllMethods()), IdlMethods("ServiceRpc"));
}

using ServiceRpcPipe = ServiceOverPipe<MockServiceRpc, ServiceRpcIf, ServiceRpcProcessor, ServiceRpcClient>;

// GoogleTest constructs a new fixture object for each TEST_F, so no test inherits the pipe object,
// the mock or the expectations of another.
class ServiceRpcOverPipe : public testing::Test {
protected:
    ServiceRpcPipe pipe_ {kCorePipe};
};

TEST_F(ServiceRpcOverPipe, EveryMethodRoundTripsItsArgumentsAndResult) { pipe_.RoundTrips(AllMethods()); }

TEST_F(ServiceRpcOverPipe, OperationFailedReachesTheCallerOrBecomesAnExceptionReply)
{
    // Without `e` the failure travels as an EXCEPTION message.
    pipe_.Failures(AllMethods(), Outcome::OperationFailed);
}

// Thrift's generated processor code catches a std::exception that a handler throws and answers
// with a TApplicationException, so the client gets an error reply instead of waiting for a result.
TEST_F(ServiceRpcOverPipe, AnyOtherHandlerExceptionBecomesAnUnknownApplicationException)
{
    pipe_.Failures(AllMethods(), Outcome::OtherException);
}

// Generated Thrift clients throw a TApplicationException of type MISSING_RESULT when a reply
// carries neither a result nor a declared exception. A void method has nothing to miss, so such a
// reply is a normal return there, which is why the table has to tell the two kinds apart.
TEST_F(ServiceRpcOverPipe, AReplyWithoutResultIsMissingResultForMethodsWithOne) { pipe_.MissingResults(AllMethods()); }

TEST_F(ServiceRpcOverPipe, HandlerSeesThePeerCredentialsOfTheConnection)
{
    pipe_.ServeMock();
    // An optional keeps "the handler saw no peer" apart from real credentials that happen to be
    // zero, such as the uid of root.
    std::optional<PeerCredentials> seen;
    // Runs on the server thread and writes to a local of the test thread through the reference
    // capture. This works because the client call below waits for the reply, which is sent only
    // after the handler has returned.
    EXPECT_CALL(*pipe_.handler, GetStatValue(_)).WillOnce([&](StatItems) {
        // The struct is copied out, not the pointer, so the values remain usable after the call
        // has ended.
        if (const PeerCredentials* peer = CurrentPeer())
            seen = *peer;
        return 1;
    });
    pipe_.client->GetStatValue(STAT_THREATS_NEUTRALISED);
    // An ASSERT instead of an EXPECT, because the lines below dereference the optional, which is
    // undefined behaviour when it is empty.
    ASSERT_TRUE(seen.has_value());
    // Client and server are threads of one process, so the peer is this process itself. The
    // comparison uses the effective ids, which can differ from the real ones in a set-uid program.
    EXPECT_EQ(seen->uid, ::geteuid());
    EXPECT_EQ(seen->gid, ::getegid());
    EXPECT_EQ(seen->pid, ::getpid());
    // Asked from the test thread, which is not handling a call, there is no current peer, even
    // though the handler has just seen one.
    EXPECT_EQ(CurrentPeer(), nullptr);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
