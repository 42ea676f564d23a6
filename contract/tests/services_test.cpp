// AuxServiceRpc, FireWallRpc and GUIRpc through a real pipe: every method's
// arguments and result, failures, replies without a result, one-way calls.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contract/gen-cpp/AuxServiceRpc.h"
#include "contract/gen-cpp/FireWallRpc.h"
#include "contract/gen-cpp/GUIRpc.h"
#include "contract/tests/CallTable.h"
#include "contract/tests/MockAuxServiceRpc.h"
#include "contract/tests/MockFireWallRpc.h"
#include "contract/tests/MockGUIRpc.h"

namespace KorvelAV::Contract::Testing {
namespace {

using testing::_;

const std::string kText = "Grüße ✓";
// The length is passed because the data starts with a zero byte. Built from the literal alone, the
// string would end at that byte and be empty. With 6 it keeps the zeros at both ends and the bytes
// above 0x7f, so a transfer that stops at a zero or re-encodes text changes the value and fails
// the comparison.
const std::string kIcon("\x00\x01\x80\xff\x7f\x00", 6);

// ---------------------------------------------------------------------------
// AuxServiceRpc

using AuxRow = MethodCase<MockAuxServiceRpc, AuxServiceRpcClient>;

// Builds one row per AuxServiceRpc method, in IDL order, which ServiceTables checks. The three
// flags say whether the method declares OperationFailed, whether it has a result, and whether it
// is one-way. The first lambda sets the expectation on the server's mock, the second makes the
// matching client call. The arguments are written out in both, so a change to one side must be
// repeated on the other.
std::vector<AuxRow> AuxMethods()
{
    // These values are locals, while the rows live on after the function returns. The lambdas that
    // need them therefore capture by value; a reference capture would dangle by the time a test
    // runs the row.
    SenderInfo sender;
    sender.state = 1;
    sender.bytesSent = 100;
    // More than 32 bits can hold: a transfer that kept just the low 32 bits would deliver
    // 705032704, and the comparison in the GetSenderInfo row would fail.
    sender.bytesTotal = 5000000000;
    UpdaterHistoryEntry history;
    history.startTime = 1767139200;
    // Sixty seconds after startTime, so the two times differ and a swap of the fields would show
    // up in the comparison.
    history.endTime = 1767139260;
    history.abbr = "KAV";
    history.oldVersion = "1.0.3";
    history.newVersion = "1.0.4";
    history.succeeded = true;
    CustomerSupportInfo info;
    info.FirstName = "Jürgen";
    info.LastName = "Ø";
    info.Email = "j@example.org";
    info.Description = "Es geht nicht";
    // The cast turns the bit pattern into the negative int32_t -559038737. A product id with its
    // top bit set has to come through the signed wire type with the same bits.
    info.ProductId = static_cast<int32_t>(0xDEADBEEF);
    info.license = -1;

    // Makes the row for a method that declares OperationFailed but returns nothing. The flags are
    // fixed to true, false, false, so a void method without the declared exception, such as
    // DownloadFile, has to spell out its row. The wrapper lambda accepts the check flag that the
    // row type asks for and drops it, as there is no value to compare.
    auto voidRow = [](std::string name, auto expect, auto call) {
        return AuxRow {std::move(name), true, false, false, expect, [call](AuxServiceRpcClient& c, bool) { call(c); }};
    };
    // The list mixes braced rows with voidRow results, and their sequence is significant: moving
    // an entry breaks the comparison with the IDL in ServiceTables. The vector copies its elements
    // out of the initializer list, so whatever a row's lambdas capture must be copyable.
    return {
        {"RegisterConnection", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // Act receives the outcome of the run together with the normal action, so this one
                // expectation serves both the success and the failure tests. WillOnce also means
                // exactly one call: a request that never arrives, or arrives twice, fails the
                // test. The pipe name is plain string data here and is not opened by this row.
                EXPECT_CALL(m,
                    RegisterConnection(RPC_SERVER_GUI, "\\\\.\\pipe\\KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5"))
                    .WillOnce(Act(o, Returns(true)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                // The call is made whatever the flag says, and just the comparison depends on it.
                // Runs in which the call is meant to throw, or in which no usable result comes
                // back, can then use the same lambda as the round trip.
                bool r = c.RegisterConnection(
                    RPC_SERVER_GUI, "\\\\.\\pipe\\KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5");
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"StartAvKernelService", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, StartAvKernelService()).WillOnce(Act(o, Returns(true)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                // A true answer is used because false is what an unset bool would normally show. A
                // result lost on the way cannot pass for the expected one.
                bool r = c.StartAvKernelService();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        voidRow(
            "StopAvKernelService",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, StopAvKernelService()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.StopAvKernelService(); }),
        {"StartAvFirewallService", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, StartAvFirewallService()).WillOnce(Act(o, Returns(true)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                bool r = c.StartAvFirewallService();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        voidRow(
            "StopAvFirewallService",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, StopAvFirewallService()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.StopAvFirewallService(); }),
        voidRow(
            "StartUpdate",
            [](MockAuxServiceRpc& m, Outcome o) {
                // The two flags have different values, so a client or processor that swapped them
                // would not match the expectation. The string carries a non-ASCII letter to show
                // that arguments keep their encoding.
                EXPECT_CALL(m, StartUpdate("-update Ü", true, false)).WillOnce(Act(o, Nothing));
            },
            [](AuxServiceRpcClient& c) { c.StartUpdate("-update Ü", true, false); }),
        voidRow(
            "StopUpdate",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, StopUpdate()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.StopUpdate(); }),
        voidRow(
            "ContinueUpdate",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, ContinueUpdate()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.ContinueUpdate(); }),
        {"GetLastUpdateSize", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // The type is named explicitly so that the action holds exactly the method's
                // result type and does not depend on what the literal deduces to.
                EXPECT_CALL(m, GetLastUpdateSize()).WillOnce(Act(o, Returns<int32_t>(123456)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.GetLastUpdateSize();
                if (check) {
                    EXPECT_EQ(r, 123456);
                }
            }},
        voidRow(
            "QueryUpdateStatus",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, QueryUpdateStatus()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.QueryUpdateStatus(); }),
        {"IsUpdateRunning", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, IsUpdateRunning()).WillOnce(Act(o, Returns(true))); },
            [](AuxServiceRpcClient& c, bool check) {
                bool r = c.IsUpdateRunning();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"RebootSystem", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, RebootSystem()).WillOnce(Act(o, Returns(true))); },
            [](AuxServiceRpcClient& c, bool check) {
                bool r = c.RebootSystem();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"ShutdowsSystem", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, ShutdowsSystem()).WillOnce(Act(o, Returns(true))); },
            [](AuxServiceRpcClient& c, bool check) {
                // The name must stay letter for letter as the IDL has it. Thrift puts the method
                // name into the message and the processor dispatches on it, and ServiceTables
                // compares the row's name with the IDL as well.
                bool r = c.ShutdowsSystem();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        voidRow(
            "AutoRunEnable",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, AutoRunEnable(true)).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.AutoRunEnable(true); }),
        {"StartRepair", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, StartRepair(0)).WillOnce(Act(o, Returns(true))); },
            [](AuxServiceRpcClient& c, bool check) {
                // Zero goes out as a real argument. The expectation asks for 0 explicitly, but it
                // cannot tell a transmitted zero from a parameter left at zero; the rows with
                // nonzero numbers cover that.
                bool r = c.StartRepair(0);
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        voidRow(
            "ExecuteDelayed",
            [](MockAuxServiceRpc& m, Outcome o) {
                // A string and a number travel together here; the space and the slash in the
                // command must reach the handler as part of one argument.
                EXPECT_CALL(m, ExecuteDelayed("ulmara /min", 3600)).WillOnce(Act(o, Nothing));
            },
            [](AuxServiceRpcClient& c) { c.ExecuteDelayed("ulmara /min", 3600); }),
        voidRow(
            "AddVirusStat",
            [](MockAuxServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, AddVirusStat("EICAR-Test-File")).WillOnce(Act(o, Nothing));
            },
            [](AuxServiceRpcClient& c) { c.AddVirusStat("EICAR-Test-File"); }),
        voidRow(
            "DestroySender",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, DestroySender(4)).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.DestroySender(4); }),
        {"StartSendingFile", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // The path holds a non-ASCII letter, and the handler must see the same bytes that
                // the client passed in.
                EXPECT_CALL(m, StartSendingFile("/tmp/verdächtig.bin")).WillOnce(Act(o, Returns<int32_t>(5)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.StartSendingFile("/tmp/verdächtig.bin");
                if (check) {
                    EXPECT_EQ(r, 5);
                }
            }},
        {"StartSendingFalse", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // A negative result is ordinary data for the transport: -1 must come back as a
                // value, not as an exception. The two strings differ, so exchanging path and name
                // would break the match.
                EXPECT_CALL(m, StartSendingFalse("/tmp/a.exe", "Trojan.X")).WillOnce(Act(o, Returns<int32_t>(-1)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.StartSendingFalse("/tmp/a.exe", "Trojan.X");
                if (check) {
                    EXPECT_EQ(r, -1);
                }
            }},
        voidRow(
            "StopSending",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, StopSending(5)).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.StopSending(5); }),
        {"GetSenderInfo", true, true, false,
            [sender](MockAuxServiceRpc& m, Outcome o) {
                // Thrift hands struct results back through a reference placed before the real
                // arguments. The wildcard stands for that output parameter, whose content on entry
                // is not part of the request; just the 5 is checked. Fills supplies the struct
                // that the reply will carry.
                EXPECT_CALL(m, GetSenderInfo(_, 5)).WillOnce(Act(o, Fills(sender)));
            },
            [sender](AuxServiceRpcClient& c, bool check) {
                // The struct starts out default-constructed, so the values compared below can only
                // have come from the reply. The equality covers the whole struct, not single
                // fields.
                SenderInfo r;
                c.GetSenderInfo(r, 5);
                if (check) {
                    EXPECT_EQ(r, sender);
                }
            }},
        {"GetUpdaterHistoryEntry", true, true, false,
            [history](MockAuxServiceRpc& m, Outcome o) {
                // The index 0 is matched exactly, while the output parameter before it is again
                // left open.
                EXPECT_CALL(m, GetUpdaterHistoryEntry(_, 0)).WillOnce(Act(o, Fills(history)));
            },
            [history](AuxServiceRpcClient& c, bool check) {
                UpdaterHistoryEntry r;
                c.GetUpdaterHistoryEntry(r, 0);
                if (check) {
                    EXPECT_EQ(r, history);
                }
            }},
        {"GetUpdaterHistorySize", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, GetUpdaterHistorySize()).WillOnce(Act(o, Returns<int32_t>(3)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.GetUpdaterHistorySize();
                if (check) {
                    EXPECT_EQ(r, 3);
                }
            }},
        {"SendCustomerInfo", true, true, false,
            [info](MockAuxServiceRpc& m, Outcome o) {
                // Here a struct travels as an argument, the opposite direction to GetSenderInfo.
                // The mock compares the decoded struct with the captured copy, so the negative
                // ProductId, the license of -1 and the non-ASCII names must all survive the way to
                // the server.
                EXPECT_CALL(m, SendCustomerInfo(info)).WillOnce(Act(o, Returns(true)));
            },
            [info](AuxServiceRpcClient& c, bool check) {
                bool r = c.SendCustomerInfo(info);
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"CheckInternetConnection", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                EXPECT_CALL(m, CheckInternetConnection()).WillOnce(Act(o, Returns<int32_t>(1)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.CheckInternetConnection();
                if (check) {
                    EXPECT_EQ(r, 1);
                }
            }},
        voidRow(
            "GetNextBanner",
            [](MockAuxServiceRpc& m, Outcome o) { EXPECT_CALL(m, GetNextBanner()).WillOnce(Act(o, Nothing)); },
            [](AuxServiceRpcClient& c) { c.GetNextBanner(); }),
        {"GetLastUpdateTime", true, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // The number also fits into an int, so without the explicit type the literal would
                // be deduced as int and not as the 64-bit type of the result.
                EXPECT_CALL(m, GetLastUpdateTime()).WillOnce(Act(o, Returns<int64_t>(1767139200)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int64_t r = c.GetLastUpdateTime();
                if (check) {
                    EXPECT_EQ(r, 1767139200);
                }
            }},
        voidRow(
            "ReplyBanner",
            [](MockAuxServiceRpc& m, Outcome o) {
                // Neighbouring parameters of the same type get different values, the two strings
                // as well as the two flags. Any exchange between them therefore fails the match.
                EXPECT_CALL(m, ReplyBanner("pkg-1", "f1", true, false, 30)).WillOnce(Act(o, Nothing));
            },
            [](AuxServiceRpcClient& c) { c.ReplyBanner("pkg-1", "f1", true, false, 30); }),
        {"DownloadFile", false, false, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // With all three flags false, this method is two-way but has neither a result nor
                // a declared exception. The client still waits for an empty reply, and
                // OperationFailed from the handler can reach it just as a general exception reply.
                EXPECT_CALL(m, DownloadFile("https://update.example/x.zip", "/tmp/x.zip")).WillOnce(Act(o, Nothing));
            },
            [](AuxServiceRpcClient& c, bool) { c.DownloadFile("https://update.example/x.zip", "/tmp/x.zip"); }},
        {"GetDownloadedSize", false, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // This method has a result but no declared exception. A reply without the result
                // is an error for the client, while a failing handler gives the general exception
                // reply, as with DownloadFile.
                EXPECT_CALL(m, GetDownloadedSize()).WillOnce(Act(o, Returns<int32_t>(-1)));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.GetDownloadedSize();
                if (check) {
                    EXPECT_EQ(r, -1);
                }
            }},
        {"GetPCID", false, true, false,
            [](MockAuxServiceRpc& m, Outcome o) {
                // The cast gives -88285456. Client and server both work with the signed value, so
                // the test compares signed numbers and still proves that the top bit is kept.
                EXPECT_CALL(m, GetPCID()).WillOnce(Act(o, Returns<int32_t>(static_cast<int32_t>(0xFABCDEF0))));
            },
            [](AuxServiceRpcClient& c, bool check) {
                int32_t r = c.GetPCID();
                if (check) {
                    EXPECT_EQ(r, static_cast<int32_t>(0xFABCDEF0));
                }
            }},
    };
}

// ---------------------------------------------------------------------------
// FireWallRpc

using FwRow = MethodCase<MockFireWallRpc, FireWallRpcClient>;

// Makes a rule in which everything but the id is fixed. Rule(1) and Rule(2) are therefore equal
// except for their ids, and a comparison fails as soon as the wrong one of them is delivered. As
// each call builds an equal value, the lambdas can call it on both sides without capturing
// anything.
FwRule Rule(int32_t id)
{
    FwRule r;
    r.id = id;
    r.direction = 3;
    r.protocol = 1;
    r.addresses = "10.0.0.0/8";
    r.ports = "80,443";
    r.isEnabled = true;
    return r;
}

// Builds the FireWallRpc rows in IDL order, in the same form as the AuxServiceRpc table. Each
// method here declares OperationFailed, so the first flag is true in each row. The mock keeps no
// state between rows: ids such as 12 and 40 recur, but no row relies on an earlier one having
// created them.
std::vector<FwRow> FirewallMethods()
{
    FwApplication application;
    application.id = 12;
    application.path = "/usr/bin/curl";
    application.mode = FW_APP_BY_RULES;
    // Binary data inside a struct; the same bytes are also sent as a plain string result by the
    // ReadAppIcon row.
    application.icon = kIcon;
    application.friendlyName = "cURL";
    FwNotification question;
    // The ReplyNotification row answers with this same number, but as a literal, so a new value
    // here does not carry over to that row.
    question.id = 17;
    question.direction = 2;
    question.protocol = 1;
    question.address = "192.0.2.7";
    question.port = 8443;
    question.processId = 4242;
    question.processPath = "/opt/app/bin/app";
    question.appIcon = kIcon;
    // A negative id must come back unchanged and not be taken for a missing field.
    question.appId = -1;
    FwResponse response;
    response.mode = FW_APP_ALLOW_OUTGOING;
    // A list of structs nested in a struct, so the reply to a notification also exercises nested
    // reading and writing.
    response.customRules = {Rule(1)};
    FwSysGroup dns;
    dns.id = 3;
    dns.isEnabled = true;
    dns.allow = true;
    WfRule web;
    web.id = 2;
    web.category = WF_CATEGORY_BLOCKED;
    web.domain = "bücher.example";
    // Two rules that differ just in their ids. Vector equality depends on order, so
    // ModifyApplication must deliver both and keep their sequence.
    const std::vector<FwRule> rules = {Rule(1), Rule(2)};

    // Does the same job as the helper in AuxMethods. It has to be repeated because the row type
    // and the client type in the wrapper lambda are different.
    auto voidRow = [](std::string name, auto expect, auto call) {
        return FwRow {std::move(name), true, false, false, expect, [call](FireWallRpcClient& c, bool) { call(c); }};
    };
    return {
        voidRow(
            "EnableFirewall",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, EnableFirewall(true)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.EnableFirewall(true); }),
        {"IsFirewallEnabled", true, true, false,
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, IsFirewallEnabled()).WillOnce(Act(o, Returns(true))); },
            [](FireWallRpcClient& c, bool check) {
                bool r = c.IsFirewallEnabled();
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        voidRow(
            "SetFirewallMode",
            [](MockFireWallRpc& m, Outcome o) {
                EXPECT_CALL(m, SetFirewallMode(FW_MODE_INTERACTIVE)).WillOnce(Act(o, Nothing));
            },
            [](FireWallRpcClient& c) { c.SetFirewallMode(FW_MODE_INTERACTIVE); }),
        {"GetFirewallMode", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The value is cast from a number, so the row asks that the number itself comes
                // back, whether or not FwMode has a name for it. A reader that replaced values it
                // does not know would fail here.
                EXPECT_CALL(m, GetFirewallMode()).WillOnce(Act(o, Returns(static_cast<FwMode>(7))));
            },
            [](FireWallRpcClient& c, bool check) {
                FwMode r = c.GetFirewallMode();
                if (check) {
                    EXPECT_EQ(r, static_cast<FwMode>(7));
                }
            }},
        {"AddApplication", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The vector type is spelled out because a bare braced list gives the matcher
                // nothing to build a vector from. The client call in this row can use the short
                // form, since its parameter type is known.
                EXPECT_CALL(m, AddApplication("/usr/bin/curl", FW_APP_BY_RULES, std::vector<FwRule> {Rule(1)}))
                    .WillOnce(Act(o, Returns<int32_t>(12)));
            },
            [](FireWallRpcClient& c, bool check) {
                int32_t r = c.AddApplication("/usr/bin/curl", FW_APP_BY_RULES, {Rule(1)});
                if (check) {
                    EXPECT_EQ(r, 12);
                }
            }},
        voidRow(
            "RemoveApplication",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, RemoveApplication(12)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.RemoveApplication(12); }),
        voidRow(
            "ModifyApplication",
            [rules](MockFireWallRpc& m, Outcome o) {
                // The client sends a whole rule list, and the expectation compares it element by
                // element with its own captured copy.
                EXPECT_CALL(m, ModifyApplication(12, FW_APP_ALLOW_OUTGOING, rules)).WillOnce(Act(o, Nothing));
            },
            [rules](FireWallRpcClient& c) { c.ModifyApplication(12, FW_APP_ALLOW_OUTGOING, rules); }),
        voidRow(
            "SetApplicationMode",
            [](MockFireWallRpc& m, Outcome o) {
                EXPECT_CALL(m, SetApplicationMode(12, FW_APP_BLOCK_ALL)).WillOnce(Act(o, Nothing));
            },
            [](FireWallRpcClient& c) { c.SetApplicationMode(12, FW_APP_BLOCK_ALL); }),
        {"AddRule", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The rule goes out with id 0, and the answer is a different number, 40. The id
                // reaches the caller through the result, not through a change to the rule that was
                // passed in.
                EXPECT_CALL(m, AddRule(12, Rule(0))).WillOnce(Act(o, Returns<int32_t>(40)));
            },
            [](FireWallRpcClient& c, bool check) {
                int32_t r = c.AddRule(12, Rule(0));
                if (check) {
                    EXPECT_EQ(r, 40);
                }
            }},
        voidRow(
            "RemoveRule",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, RemoveRule(12, 40)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.RemoveRule(12, 40); }),
        voidRow(
            "UpdateRule",
            [](MockFireWallRpc& m, Outcome o) {
                // The id 40 appears twice, as an argument and inside the rule. Both must arrive,
                // since the mock matches the argument and the complete rule separately.
                EXPECT_CALL(m, UpdateRule(12, 40, Rule(40))).WillOnce(Act(o, Nothing));
            },
            [](FireWallRpcClient& c) { c.UpdateRule(12, 40, Rule(40)); }),
        voidRow(
            "EnableRule",
            [](MockFireWallRpc& m, Outcome o) {
                // Three numeric arguments sit side by side here: the group, then 3, then 40.
                // Because 3 and 40 differ, reading them in the wrong order fails the match.
                EXPECT_CALL(m, EnableRule(FW_GROUP_SYSTEM, 3, 40, true)).WillOnce(Act(o, Nothing));
            },
            [](FireWallRpcClient& c) { c.EnableRule(FW_GROUP_SYSTEM, 3, 40, true); }),
        {"GetApplicationList", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The output list is the wildcard, followed by the two real arguments. The three
                // ids in the reply are not consecutive, so the list has to be transmitted and
                // cannot be recreated from its length.
                EXPECT_CALL(m, GetApplicationList(_, FW_GROUP_USER, true))
                    .WillOnce(Act(o, Fills(std::vector<int32_t> {1, 2, 12})));
            },
            [](FireWallRpcClient& c, bool check) {
                std::vector<int32_t> r;
                c.GetApplicationList(r, FW_GROUP_USER, true);
                if (check) {
                    // The outer parentheses are required: the preprocessor does not treat braces
                    // as grouping, so without them the commas in the list would split the macro's
                    // arguments.
                    EXPECT_EQ(r, (std::vector<int32_t> {1, 2, 12}));
                }
            }},
        {"GetApplication", true, true, false,
            [application](MockFireWallRpc& m, Outcome o) {
                EXPECT_CALL(m, GetApplication(_, FW_GROUP_USER, 12)).WillOnce(Act(o, Fills(application)));
            },
            [application](FireWallRpcClient& c, bool check) {
                FwApplication r;
                c.GetApplication(r, FW_GROUP_USER, 12);
                if (check) {
                    EXPECT_EQ(r, application);
                }
            }},
        {"GetRulesCount", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                EXPECT_CALL(m, GetRulesCount(FW_GROUP_USER, 12)).WillOnce(Act(o, Returns<int32_t>(2)));
            },
            [](FireWallRpcClient& c, bool check) {
                int32_t r = c.GetRulesCount(FW_GROUP_USER, 12);
                if (check) {
                    EXPECT_EQ(r, 2);
                }
            }},
        {"GetRuleByPos", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // Position 1 is answered with the rule whose id is 2. As position and id differ, a
                // mix-up of the two does not go unnoticed.
                EXPECT_CALL(m, GetRuleByPos(_, FW_GROUP_USER, 12, 1)).WillOnce(Act(o, Fills(Rule(2))));
            },
            [](FireWallRpcClient& c, bool check) {
                FwRule r;
                c.GetRuleByPos(r, FW_GROUP_USER, 12, 1);
                if (check) {
                    EXPECT_EQ(r, Rule(2));
                }
            }},
        {"GetQueuedNotification", true, true, false,
            [question](MockFireWallRpc& m, Outcome o) {
                // The method has no real arguments; the wildcard is just the output parameter for
                // the notification.
                EXPECT_CALL(m, GetQueuedNotification(_)).WillOnce(Act(o, Fills(question)));
            },
            [question](FireWallRpcClient& c, bool check) {
                FwNotification r;
                c.GetQueuedNotification(r);
                if (check) {
                    EXPECT_EQ(r, question);
                }
            }},
        {"ReplyNotification", true, true, false,
            [response](MockFireWallRpc& m, Outcome o) {
                // Combines a plain id with a struct that itself holds a list of rules; the match
                // needs the mode and the nested rule to be equal as well.
                EXPECT_CALL(m, ReplyNotification(17, response)).WillOnce(Act(o, Returns(true)));
            },
            [response](FireWallRpcClient& c, bool check) {
                bool r = c.ReplyNotification(17, response);
                if (check) {
                    EXPECT_TRUE(r);
                }
            }},
        {"ReadAppDescription", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The template argument is explicit because the literal would otherwise be deduced
                // as a character array or pointer and not as the std::string that the output
                // parameter needs.
                EXPECT_CALL(m, ReadAppDescription(_, "/usr/bin/curl"))
                    .WillOnce(Act(o, Fills<std::string>("Werkzeug für URLs")));
            },
            [](FireWallRpcClient& c, bool check) {
                std::string r;
                c.ReadAppDescription(r, "/usr/bin/curl");
                if (check) {
                    EXPECT_EQ(r, "Werkzeug für URLs");
                }
            }},
        {"ReadAppIcon", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The icon comes back as the whole result, with zero bytes at its start and end.
                // The comparison covers the length too, so a result cut at a zero byte fails.
                EXPECT_CALL(m, ReadAppIcon(_, "/usr/bin/curl")).WillOnce(Act(o, Fills(kIcon)));
            },
            [](FireWallRpcClient& c, bool check) {
                std::string r;
                c.ReadAppIcon(r, "/usr/bin/curl");
                if (check) {
                    EXPECT_EQ(r, kIcon);
                }
            }},
        {"GetSysGroups", true, true, false,
            [dns](MockFireWallRpc& m, Outcome o) {
                // The second group is default-constructed. It must still arrive as an element of
                // its own, which shows that a struct with nothing set does not shift or shorten
                // the list.
                EXPECT_CALL(m, GetSysGroups(_)).WillOnce(Act(o, Fills(std::vector<FwSysGroup> {dns, FwSysGroup()})));
            },
            [dns](FireWallRpcClient& c, bool check) {
                std::vector<FwSysGroup> r;
                c.GetSysGroups(r);
                if (check) {
                    EXPECT_EQ(r, (std::vector<FwSysGroup> {dns, FwSysGroup()}));
                }
            }},
        voidRow(
            "EnableSysGroup",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, EnableSysGroup(3, false)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.EnableSysGroup(3, false); }),
        voidRow(
            "SetSysGroupMode",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, SetSysGroupMode(3, true)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.SetSysGroupMode(3, true); }),
        {"WfGetRulesCount", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                EXPECT_CALL(m, WfGetRulesCount()).WillOnce(Act(o, Returns<int32_t>(9)));
            },
            [](FireWallRpcClient& c, bool check) {
                int32_t r = c.WfGetRulesCount();
                if (check) {
                    EXPECT_EQ(r, 9);
                }
            }},
        {"WfGetRule", true, true, false,
            [web](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, WfGetRule(_, 2)).WillOnce(Act(o, Fills(web))); },
            [web](FireWallRpcClient& c, bool check) {
                WfRule r;
                c.WfGetRule(r, 2);
                if (check) {
                    EXPECT_EQ(r, web);
                }
            }},
        {"WfAddRule", true, true, false,
            [](MockFireWallRpc& m, Outcome o) {
                // The domain is sent with its non-ASCII letter as it stands; the expectation would
                // not match if either side turned it into an ASCII form.
                EXPECT_CALL(m, WfAddRule(WF_CATEGORY_BLOCKED, "bücher.example")).WillOnce(Act(o, Returns<int32_t>(10)));
            },
            [](FireWallRpcClient& c, bool check) {
                int32_t r = c.WfAddRule(WF_CATEGORY_BLOCKED, "bücher.example");
                if (check) {
                    EXPECT_EQ(r, 10);
                }
            }},
        voidRow(
            "WfDeleteRule",
            [](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, WfDeleteRule(10)).WillOnce(Act(o, Nothing)); },
            [](FireWallRpcClient& c) { c.WfDeleteRule(10); }),
        voidRow(
            "WfModifyRule",
            [web](MockFireWallRpc& m, Outcome o) { EXPECT_CALL(m, WfModifyRule(web)).WillOnce(Act(o, Nothing)); },
            [web](FireWallRpcClient& c) { c.WfModifyRule(web); }),
    };
}

// ---------------------------------------------------------------------------
// GUIRpc: nothing returns and nothing declares `e`; three methods are one-way.

using GuiRow = MethodCase<MockGUIRpc, GUIRpcClient>;

// Makes a GUIRpc row. Result and declared exception are fixed to false, so one-way is the single
// flag a caller chooses; it must agree with the IDL, because it decides whether an answer is
// awaited. The call is wrapped to drop the check flag, which has no meaning without a result.
template <class Expect, class Call>
GuiRow GuiCase(std::string name, bool oneway, Expect expect, Call call)
{
    return GuiRow {std::move(name), false, false, oneway, expect, [call](GUIRpcClient& c, bool) { call(c); }};
}

// Builds the GUIRpc rows in IDL order. OnDownloadProgress, OnBanner and OnNewAvUpdateTime are the
// one-way ones. For those the client returns once the request is sent, possibly before the handler
// has run, so the tests have to pair this table with GuiSync.
std::vector<GuiRow> GuiMethods()
{
    // Used by the one-way OnBanner row. No reply exists that could show an error to the client, so
    // the mock's comparison on the server side is the one place where a damaged field is noticed.
    BannerInfo banner;
    banner.packageId = "pkg-1";
    banner.file = "/var/lib/korvelav/Banners/a.png";
    banner.url = "https://banner.example/a";
    banner.xsize = 468;
    banner.ysize = 60;
    banner.fileId = "f1";
    // The cast yields -2147024891. OnFinishUpdate and OnExecuteError send it to show that a code
    // with its top bit set keeps its bits in a signed parameter.
    const int32_t topBit = static_cast<int32_t>(0x80070005);
    return {
        GuiCase(
            "OnStartUpdate", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnStartUpdate()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnStartUpdate(); }),
        GuiCase(
            "OnUpdateSize", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnUpdateSize(123456)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnUpdateSize(123456); }),
        GuiCase(
            "OnStartDownload", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnStartDownload()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnStartDownload(); }),
        GuiCase(
            "OnDownloadProgress", true,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnDownloadProgress(55)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnDownloadProgress(55); }),
        GuiCase(
            "OnFinishDownload", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnFinishDownload()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnFinishDownload(); }),
        GuiCase(
            "OnFinishUpdate", false,
            [topBit](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnFinishUpdate(topBit)).WillOnce(Act(o, Nothing)); },
            [topBit](GUIRpcClient& c) { c.OnFinishUpdate(topBit); }),
        GuiCase(
            "OnFailed", false, [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnFailed(-2)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnFailed(-2); }),
        GuiCase(
            "OnUpToDate", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnUpToDate()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnUpToDate(); }),
        GuiCase(
            "OnVersion", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnVersion("13.2 — März")).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnVersion("13.2 — März"); }),
        GuiCase(
            "OnRepairProcess", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnRepairProcess(40)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnRepairProcess(40); }),
        GuiCase(
            "OnStartScript", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnStartScript()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnStartScript(); }),
        GuiCase(
            "OnScriptProgress", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnScriptProgress(70)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnScriptProgress(70); }),
        GuiCase(
            "OnFinishScript", false,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnFinishScript()).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnFinishScript(); }),
        GuiCase(
            "OnExecuteError", false,
            [topBit](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnExecuteError(topBit)).WillOnce(Act(o, Nothing)); },
            [topBit](GUIRpcClient& c) { c.OnExecuteError(topBit); }),
        GuiCase(
            "OnBanner", true,
            [banner](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnBanner(banner)).WillOnce(Act(o, Nothing)); },
            [banner](GUIRpcClient& c) { c.OnBanner(banner); }),
        GuiCase(
            "OnNewAvUpdateTime", true,
            [](MockGUIRpc& m, Outcome o) { EXPECT_CALL(m, OnNewAvUpdateTime(1767139200)).WillOnce(Act(o, Nothing)); },
            [](GUIRpcClient& c) { c.OnNewAvUpdateTime(1767139200); }),
    };
}

// ---------------------------------------------------------------------------

constexpr const char kAuxPipe[] = "\\\\.\\pipe\\KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F";
// Each backslash is doubled for the compiler, so the name begins with two backslashes, a dot and
// one more backslash. Each of the three services has a pipe name of its own.
constexpr const char kFwPipe[] = "\\\\.\\pipe\\KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";
// The same text is sent as an argument in the RegisterConnection row. The two are separate
// literals, and that row would still pass if just this one changed.
constexpr const char kGuiPipe[] = "\\\\.\\pipe\\KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5";

using AuxPipe = ServiceOverPipe<MockAuxServiceRpc, AuxServiceRpcIf, AuxServiceRpcProcessor, AuxServiceRpcClient>;
using FwPipe = ServiceOverPipe<MockFireWallRpc, FireWallRpcIf, FireWallRpcProcessor, FireWallRpcClient>;
using GuiPipe = ServiceOverPipe<MockGUIRpc, GUIRpcIf, GUIRpcProcessor, GUIRpcClient>;

// A two-way call after one-way ones: the server handles a connection's
// messages in order, and a stray answer to a one-way call would be read here.
void GuiSync(MockGUIRpc& m, GUIRpcClient& c)
{
    // Has to be set before the call below, or the mock would treat that call as uninteresting or
    // unexpected. Google Mock tries newer expectations first, so on a mock that already carries
    // the OnUpToDate row's expectation, this one takes the synchronising call.
    EXPECT_CALL(m, OnUpToDate());
    // OnUpToDate is two-way, so this blocks until the server has answered. Swapping in one of the
    // three one-way methods would let the function return at once and remove the guarantee that
    // earlier messages were handled.
    c.OnUpToDate();
}

TEST(ServiceTables, CoverEveryServiceInItsOrder)
{
    // The names are compared as sequences, so a missing, extra, renamed or moved row fails. When
    // the IDL gains a method, this test fails until the table has a row for it.
    EXPECT_EQ(Names(AuxMethods()), IdlMethods("AuxServiceRpc"));
    // The fixed count is a second check that does not depend on the IDL reader: if table and
    // reader both came out short in the same way, the name comparison would still pass. Adding a
    // method means updating this number too.
    EXPECT_EQ(AuxMethods().size(), 32u);
    EXPECT_EQ(Names(FirewallMethods()), IdlMethods("FireWallRpc"));
    EXPECT_EQ(FirewallMethods().size(), 28u);
    EXPECT_EQ(Names(GuiMethods()), IdlMethods("GUIRpc"));
    EXPECT_EQ(GuiMethods().size(), 16u);
}

// The pipe object is a temporary that exists for this one statement, so each test in this group
// sets up its own and shares no connection state with the others.
TEST(AuxServiceRpcOverPipe, EveryMethodRoundTrips) { AuxPipe(kAuxPipe).RoundTrips(AuxMethods()); }
TEST(AuxServiceRpcOverPipe, OperationFailedWhereDeclaredElseAnExceptionReply)
{
    // The first flag of each row decides what is expected. For 29 of the 32 methods the caller
    // gets OperationFailed itself; DownloadFile, GetDownloadedSize and GetPCID do not declare it
    // and end in an application exception.
    AuxPipe(kAuxPipe).Failures(AuxMethods(), Outcome::OperationFailed);
}
TEST(AuxServiceRpcOverPipe, OtherHandlerExceptionsBecomeUnknownApplicationExceptions)
{
    // An exception that no method declares cannot be written into a result struct. The Thrift
    // processor answers with a TApplicationException instead, so here the declared flag makes no
    // difference.
    AuxPipe(kAuxPipe).Failures(AuxMethods(), Outcome::OtherException);
}
TEST(AuxServiceRpcOverPipe, AReplyWithoutResultIsMissingResultForMethodsWithOne)
{
    // The second flag of each row matters here. The 18 methods with a result must report it as
    // missing, while the 14 void ones accept the empty reply as a normal end of the call.
    AuxPipe(kAuxPipe).MissingResults(AuxMethods());
}

TEST(FireWallRpcOverPipe, EveryMethodRoundTrips) { FwPipe(kFwPipe).RoundTrips(FirewallMethods()); }
TEST(FireWallRpcOverPipe, OperationFailedReachesTheCaller)
{
    // No exception rows are needed here, as each FireWallRpc method declares OperationFailed; the
    // caller gets that type throughout the table.
    FwPipe(kFwPipe).Failures(FirewallMethods(), Outcome::OperationFailed);
}
TEST(FireWallRpcOverPipe, OtherHandlerExceptionsBecomeUnknownApplicationExceptions)
{
    FwPipe(kFwPipe).Failures(FirewallMethods(), Outcome::OtherException);
}
TEST(FireWallRpcOverPipe, AReplyWithoutResultIsMissingResultForMethodsWithOne)
{
    // Of the 28 methods, 16 have a result and must complain about the empty reply; the other 12
    // finish normally.
    FwPipe(kFwPipe).MissingResults(FirewallMethods());
}

TEST(GUIRpcOverPipe, EveryMethodRoundTripsAndOneWayCallsGetNoAnswer)
{
    // GuiSync is passed in because a returning one-way call proves nothing about the server. The
    // two-way call that follows shows that the message was handled and that no answer to it was
    // left in the connection.
    GuiPipe(kGuiPipe, GuiSync).RoundTrips(GuiMethods());
}
TEST(GUIRpcOverPipe, HandlerFailuresBecomeExceptionRepliesExceptForOneWayCalls)
{
    // GUIRpc declares no exception, so both kinds of handler failure should look the same to the
    // caller, and one test covers them. The first temporary is destroyed at the end of its
    // statement, before the second one takes the same pipe name.
    GuiPipe(kGuiPipe, GuiSync).Failures(GuiMethods(), Outcome::OperationFailed);
    GuiPipe(kGuiPipe, GuiSync).Failures(GuiMethods(), Outcome::OtherException);
}
// No method here has a result that could be missing, so an empty reply is a complete answer and
// none of the two-way calls may throw.
TEST(GUIRpcOverPipe, AnEmptyReplyCompletesEveryTwoWayCall) { GuiPipe(kGuiPipe, GuiSync).MissingResults(GuiMethods()); }

// The null services answer without a connection: nothing changes, nothing throws.
TEST(NullServices, AnswerEmptyValuesAndLeaveOutParametersUntouched)
{
    // The object is called directly, with no pipe, processor or client in between.
    AuxServiceRpcNull aux;
    EXPECT_FALSE(aux.RegisterConnection(RPC_SERVER_GUI, "x"));
    EXPECT_FALSE(aux.StartAvKernelService());
    EXPECT_EQ(aux.GetLastUpdateSize(), 0);
    EXPECT_EQ(aux.StartSendingFile("f"), 0);
    EXPECT_EQ(aux.GetLastUpdateTime(), 0);
    EXPECT_EQ(aux.GetPCID(), 0);
    // A void method gives no value to compare, so the absence of an exception is the one thing
    // that can be checked.
    EXPECT_NO_THROW(aux.StopUpdate());
    SenderInfo sender;
    // A nonzero value is set first because a default-constructed struct could not show the
    // difference between being left alone and being reset. If the call assigned a fresh
    // SenderInfo, the 77 would be lost.
    sender.bytesSent = 77;
    aux.GetSenderInfo(sender, 1);
    EXPECT_EQ(sender.bytesSent, 77);
    UpdaterHistoryEntry entry;
    entry.abbr = "kept";
    aux.GetUpdaterHistoryEntry(entry, 0);
    EXPECT_EQ(entry.abbr, "kept");

    FireWallRpcNull firewall;
    EXPECT_FALSE(firewall.IsFirewallEnabled());
    // Compared with the number 0 and not with a named mode, so the check does not depend on which
    // enumerator, if any, has that value.
    EXPECT_EQ(firewall.GetFirewallMode(), static_cast<FwMode>(0));
    // The empty braces pass an empty rule list. The answer 0 is the same zero that the other
    // numeric methods give, not an id made for the application.
    EXPECT_EQ(firewall.AddApplication("p", FW_APP_ALLOW_ALL, {}), 0);
    EXPECT_FALSE(firewall.ReplyNotification(1, FwResponse()));
    FwApplication application;
    application.path = "/kept";
    // Two fields are filled, so a call that cleared just the icon and kept the path would also be
    // caught.
    application.icon = kIcon;
    firewall.GetApplication(application, FW_GROUP_USER, 1);
    EXPECT_EQ(application.path, "/kept");
    EXPECT_EQ(application.icon, kIcon);
    // Methods that return a list often clear it first. Starting with two elements makes such a
    // clear visible: the list would come back empty instead of as 4 and 5.
    std::vector<int32_t> ids = {4, 5};
    firewall.GetApplicationList(ids, FW_GROUP_USER, false);
    EXPECT_EQ(ids, (std::vector<int32_t> {4, 5}));
    std::string text = "kept";
    firewall.ReadAppIcon(text, "p");
    EXPECT_EQ(text, "kept");
    FwNotification question;
    // The id is set explicitly, so the check below compares with a value known from this test and
    // not with whatever the struct's default may be.
    question.id = -1;
    firewall.GetQueuedNotification(question);
    EXPECT_EQ(question.id, -1);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
