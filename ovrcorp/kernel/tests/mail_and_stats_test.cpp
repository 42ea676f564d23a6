/*
 * Tests the mail notices, the mail footers and the statistics sender on their own, without a
 * kernel. The mail monitor gets no engine; threats are reported to it by direct calls and its
 * notices are taken out one at a time. The sender's worker thread delivers names through a fake
 * service that the test switches on and off, so the state they share is atomic or under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ovrcorp/kernel/AvStatSender.h"
#include "ovrcorp/kernel/EmailMonitor.h"
#include "ovrcorp/settings/Settings.h"
#include "common/testing/testkit.h"

namespace {

// The storage pointer is null, so no database lies behind these settings and each test starts with
// fresh ones.
std::shared_ptr<CSettings> MemorySettings()
{
    return std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
}

TEST(EmailMonitor, QueuesNotificationsInArrivalOrder)
{
    CEmailMonitor monitor(nullptr, MemorySettings());
    Mailmon::MailMessage in {true, "hello", "a@x", "b@y"};
    Mailmon::MailMessage out {false, "re", "b@y", "a@x"};
    AvCore::Threat t;
    t.name = "EICAR";
    t.path = "att.com";
    // Called directly in place of a scan, first for the incoming and then for the outgoing
    // message.
    monitor.ThreatFound(in, t);
    monitor.ThreatFound(out, t);

    MailNotice n;
    monitor.GetMailNotification(n);
    EXPECT_TRUE(n.isValid);
    EXPECT_TRUE(n.isIncoming);
    EXPECT_EQ(n.subject, "hello");
    EXPECT_EQ(n.from, "a@x");
    EXPECT_EQ(n.threatName, "EICAR");
    EXPECT_EQ(n.fileName, "att.com");
    monitor.GetMailNotification(n);
    EXPECT_TRUE(n.isValid);
    EXPECT_FALSE(n.isIncoming);
    // Both notices were taken, so the queue is empty. The same object is passed again, and its
    // isValid must be reset from true to false.
    monitor.GetMailNotification(n);
    EXPECT_FALSE(n.isValid);
}

TEST(EmailMonitor, FollowsItsOptionsWithoutARestart)
{
    auto settings = MemorySettings();
    CEmailMonitor monitor(nullptr, settings);
    // Set after the monitor was built, so a value copied in the constructor would fail the checks.
    settings->SetOption(4, "1");
    EXPECT_EQ(monitor.GetMode(), 1);
    settings->SetOption(5, "1");
    EXPECT_TRUE(monitor.GetMarkClean());
}

TEST(MailFooters, NameTheProgramAndBasesVersions)
{
    const MailFooters f = FormatMailFooters("1.1.0", "12345");
    EXPECT_EQ(f.clean,
        "\r\n" + std::string(46, '-')
            + "\r\nThe message was checked by Ulmara Devive 1.1.0, bases 12345 - No viruses detected\r\n");
    EXPECT_NE(f.infected.find("bases 12345 - Some viruses detected and removed:\r\n"), std::string::npos);
    // A version of 600 characters would make the footer longer than its limit; the text is cut to
    // 511 characters.
    EXPECT_EQ(FormatMailFooters(std::string(600, 'v'), "1").clean.size(), 511u);
}

// A link to a fake auxiliary service that can be down.
struct FakeAux {
    // Guards the received names, which the sender's worker appends and the test reads.
    std::mutex m;
    std::vector<std::string> received;
    std::atomic<bool> up {false};
    std::atomic<int> attempts {0};

    // The connector and its links keep a bare pointer to this object, so the tests declare the
    // fake before the sender and it is destroyed after it.
    CAvStatSender::Connector Connector()
    {
        return [this]() -> std::unique_ptr<IAuxStatLink> {
            // Counted before the check, so failed attempts are included; the retry test depends on
            // that.
            ++attempts;
            if (!up)
                throw std::runtime_error("auxiliary service not running");
            struct Link : IAuxStatLink {
                FakeAux* aux;
                void AddVirusStat(const std::string& name) override
                {
                    // A link made while the service was up fails too once it goes down, like a
                    // broken pipe.
                    if (!aux->up)
                        throw std::runtime_error("pipe broken");
                    std::lock_guard g(aux->m);
                    aux->received.push_back(name);
                }
            };
            auto link = std::make_unique<Link>();
            link->aux = this;
            return link;
        };
    }
};

TEST(AvStatSender, NamesWaitWhileTheServiceIsDownAndArriveInOrder)
{
    FakeAux aux;
    // A first pause of 5 ms and a cap of 40 ms. Retrying every 5 ms would give about 60 attempts
    // in 300 ms, every 40 ms about 7, so the limit of 20 tells a growing pause from a fixed short
    // one.
    CAvStatSender sender(aux.Connector(), {std::chrono::milliseconds(5), std::chrono::milliseconds(40)});
    sender.Enqueue("A");
    sender.Enqueue("B");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Failed attempts must not lose a name: both are still queued.
    EXPECT_EQ(sender.Pending(), 2u);
    // With a growing pause capped at 40 ms the worker tries a few times in 300 ms, not hundreds.
    EXPECT_GE(aux.attempts.load(), 2);
    EXPECT_LE(aux.attempts.load(), 20);

    aux.up = true;
    // Queued behind the two waiting names, so it also shows that older names go out first.
    sender.Enqueue("C");
    korvelav::testing::Eventually([&] { return !(sender.Pending() > 0); });
    std::lock_guard g(aux.m);
    EXPECT_EQ(aux.received, (std::vector<std::string> {"A", "B", "C"}));
}

TEST(AvStatSender, StopsPromptlyWhileTheServiceIsUnreachable)
{
    FakeAux aux;
    // The default timing is used here, so the stop is measured with the sender's ordinary pauses.
    auto sender = std::make_unique<CAvStatSender>(aux.Connector(), CAvStatSender::Timing {});
    sender->Enqueue("A");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    // The destructor has to end the worker even though "A" can never be delivered; waiting for an
    // empty queue would hang here.
    sender.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
