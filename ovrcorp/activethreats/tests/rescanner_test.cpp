/*
 * Drives CActiveThreatsRescanner through whole passes without real time or a real engine.
 * FakeEngine is both the scanner factory and the scanner, and records what it was asked to scan; a
 * ManualWaiter replaces the delays, so a pass starts only when a test advances it. Each test fills
 * the manager, sets up the engine, calls Start and then RunPasses, and compares what is left in
 * the manager.
 */
#include "ovrcorp/activethreats/ActiveThreatsRescanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "common/qcl/ManualWaiter.h"
#include "ovrcorp/activethreats/tests/ActiveThreatsFixture.h"

namespace {

// Paths listed as infected yield a threat; everything else, missing files included, is clean.
class FakeEngine : public AvCore::IScanner {
public:
    AvCore::ScannerFactory Scanners()
    {
        return [this](uint32_t) -> std::shared_ptr<AvCore::IScanner> {
            std::lock_guard l(lock);
            ++scannersMade;
            if (!giveScanner)
                return nullptr;
            // The empty deleter leaves ownership with the fixture: dropping this pointer after a
            // pass does not destroy the engine that the test still reads.
            return std::shared_ptr<AvCore::IScanner>(this, [](AvCore::IScanner*) {});
        };
    }
    bool ScanFile(const std::string& path, AvCore::Threat*) override
    {
        std::lock_guard l(lock);
        scanned.push_back(path);
        if (path == throwOn)
            throw std::runtime_error("engine failure");
        return infected.count(path) == 0;
    }

    // Guards the fields inside the two methods. The tests touch them without it, so they do that
    // only before Start, after the rescanner is gone, or after RunPasses has seen the worker
    // waiting again.
    std::mutex lock;
    int scannersMade = 0;
    bool giveScanner = true;
    std::set<std::string> infected;
    std::string throwOn;
    std::vector<std::string> scanned;
};

class RescannerTest : public ActiveThreatsFixture {
protected:
    void SetUp() override
    {
        ActiveThreatsFixture::SetUp();
        manager = std::make_shared<CActiveThreatsManager>(Db(), [](const std::string&) { return false; });
    }

    // Lets the worker run `passes` passes on the virtual clock (first delay and period 1000).
    void RunPasses(int passes)
    {
        for (int i = 0; i < passes; ++i) {
            ASSERT_TRUE(waiter->AwaitWaits(static_cast<size_t>(waitsSeen + 1)));
            ++waitsSeen;
            waiter->Advance(1000);
        }
        // The wait after the pass proves that the pass has ended. It is not added to waitsSeen,
        // because the next call begins with it: two calls of RunPasses(1) await waits 1 and 2,
        // then 2 and 3.
        ASSERT_TRUE(waiter->AwaitWaits(static_cast<size_t>(waitsSeen + 1))) << "the pass did not end";
    }

    std::unique_ptr<CActiveThreatsRescanner> Start()
    {
        return std::make_unique<CActiveThreatsRescanner>(manager, engine->Scanners(), 1000, 1000, waiter);
    }

    std::vector<int32_t> Ids()
    {
        std::vector<CActiveThreatsManager::Entry> entries;
        manager->GetEntries(entries);
        std::vector<int32_t> ids;
        for (const auto& e : entries)
            ids.push_back(e.id);
        return ids;
    }

    std::shared_ptr<CActiveThreatsManager> manager;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<QCL::Thread::ManualWaiter> waiter = std::make_shared<QCL::Thread::ManualWaiter>();
    int waitsSeen = 0;
};

TEST_F(RescannerTest, RemovesCleanAndGoneEntriesAndKeepsInfected)
{
    const auto infected = FileThreat("infected.exe");
    const auto cleaned = FileThreat("cleaned.exe");
    const auto gone = FileThreat("gone.exe");
    const int32_t keep = manager->Add(infected);
    manager->Add(cleaned);
    const int32_t hidden = manager->Add(gone);
    manager->Hide(hidden);
    std::filesystem::remove(gone.path);
    engine->infected = {infected.path};

    auto rescanner = Start();
    RunPasses(1);
    EXPECT_EQ(Ids(), std::vector<int32_t> {keep});
    // Three scans show that the hidden entry and the one whose file is gone are handed to the
    // engine too.
    EXPECT_EQ(engine->scanned.size(), 3u);
    EXPECT_EQ(waiter->Requests().front(), 1000) << "the first delay was not used";
}

TEST_F(RescannerTest, NoScannerLeavesTheListAlone)
{
    manager->Add(FileThreat("a.exe"));
    engine->giveScanner = false;
    auto rescanner = Start();
    RunPasses(2);
    // One request a pass: a null scanner ends the pass but not the worker, which asks again a
    // period later.
    EXPECT_EQ(engine->scannersMade, 2);
    EXPECT_EQ(Ids().size(), 1u);
    EXPECT_TRUE(engine->scanned.empty());
}

TEST_F(RescannerTest, EngineFailureEndsOnlyThatPass)
{
    const auto bad = FileThreat("a-bad.exe");
    const auto later = FileThreat("b-later.exe");
    manager->Add(bad);
    manager->Add(later);
    engine->throwOn = bad.path;
    auto rescanner = Start();
    RunPasses(1);
    EXPECT_EQ(Ids().size(), 2u) << "entries after the failing one were handled";
    engine->throwOn.clear();
    RunPasses(1);
    EXPECT_TRUE(Ids().empty());
}

TEST_F(RescannerTest, EmptyListAndStopBeforeTheFirstPass)
{
    {
        auto rescanner = Start();
        ASSERT_TRUE(waiter->AwaitWaits(1));
    }  // stopped during the first delay
    EXPECT_EQ(engine->scannersMade, 0);

    // waitsSeen must match the waiter in use, and a new waiter has seen no waits.
    waitsSeen = 0;
    waiter = std::make_shared<QCL::Thread::ManualWaiter>();
    auto rescanner = Start();
    RunPasses(1);
    EXPECT_EQ(engine->scannersMade, 1);
    EXPECT_TRUE(engine->scanned.empty());
}

}  // namespace
