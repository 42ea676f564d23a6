/*
 * Builds whole kernels over a temporary machine root and checks how their parts act together:
 * scans, pending deletes, bases packages, application verdicts, mail and firewall start, and
 * remembered clean verdicts. Whatever a kernel should load at its start, such as settings,
 * packages or stores, is written below the root before the kernel is constructed, and the test
 * then asks the kernel's members. The root is chosen by an environment variable, so it holds for
 * the whole process and is set and cleared around each test. A second fixture runs the file
 * monitor over a simulated driver and injects file opens to see who answers them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/firewall/FwStorage.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/webfilter/tests/PackageFixture.h"
#include "platform/paths/paths.h"
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"

namespace {

// A kernel over a temporary machine root with bases that know EICAR; on-access checks off, so
// the kernel never watches this machine's files.
class KernelTest : public ::testing::Test {
protected:
    // The variable comes first, because the folder and database paths used afterwards are to lie
    // below the temporary root.
    void SetUp() override
    {
        setenv("KORVELAV_ROOT", root_.path().c_str(), 1);
        testkit::MakeBasesFolder(root_ / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        // Tests put files into the data folder while no kernel exists yet, so the folder is made
        // here.
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        // The settings object is a temporary: it is gone before a test builds its kernel, which
        // then finds the stored value.
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    }
    // Runs after the test body, so a kernel local to a test is already destroyed. Without it the
    // next user of the paths in this process would still be pointed at this root.
    void TearDown() override { unsetenv("KORVELAV_ROOT"); }

    KernelEnvironment Environment()
    {
        // The connector throws at each attempt, so a threat name queued for the auxiliary service
        // never leaves the queue and a test can count it.
        KernelEnvironment env;
        env.auxConnector = []() -> std::unique_ptr<IAuxStatLink> { throw std::runtime_error("no auxiliary service"); };
        return env;
    }

    // A member of the base fixture, so it outlives kernels held by a test body or by a derived
    // fixture.
    testkit::TempDir root_;
};

TEST_F(KernelTest, ScanFindsThreatsAndTheirNamesReachEveryListener)
{
    // No scan target has to exist yet: the files are written below, before the scan starts.
    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    testkit::WriteFile(root_ / "scan/eicar.com", testkit::Eicar());
    testkit::WriteFile(root_ / "scan/clean.txt", "clean");

    auto wrapper = kernel->taskFactory->CreateCustomScanner({root_ / "scan"}, 0);
    // The id is what the threat collection is asked by further down, so the task is registered
    // before it starts.
    const int64_t id = kernel->taskManager->AddTask(wrapper);
    wrapper->Start();
    // The scan runs in the background; the wrapper letting go of its task marks the end, and the
    // counts are read only then.
    korvelav::testing::Eventually([&] { return !(wrapper->GetTask()); });

    EXPECT_EQ(wrapper->GetThreatsCount(), 1);
    CollectionChanges delta;
    // One infected and one clean file give exactly one change in this task's collection.
    ASSERT_TRUE(kernel->collections->GetCollectionDelta(delta, id, 0));
    EXPECT_EQ(delta.changeList.size(), 1u);
    // The name may reach the sender's queue after the scan has ended, hence a second wait.
    korvelav::testing::Eventually([&] { return !(kernel->statSender->Pending() == 0); });
    EXPECT_EQ(kernel->statSender->Pending(), 1u) << "the name waits for the auxiliary service";
    EXPECT_EQ(kernel->statistics->GetItem(STAT_TASKS_CREATED), 1);
}

// What the last run could not delete goes when the kernel starts, if it is still the same file.
TEST_F(KernelTest, StartDeletesTheFilesRecordedInTheLastRun)
{
    testkit::WriteFile(root_ / "docs/busy.com", testkit::Eicar());
    testkit::WriteFile(root_ / "docs/replaced.com", testkit::Eicar());
    {
        // The inner scope closes this store before the kernel opens the same database.
        CPendingDeletes last(KernelPaths::Machine().pendingDeletesDb);
        // The identities are taken while both paths still hold the test virus; the swap below
        // happens afterwards.
        for (const char* name : {"docs/busy.com", "docs/replaced.com"})
            ASSERT_TRUE(last.Add(*CPendingDeletes::IdentityOf(root_ / name)));
    }
    testkit::WriteFile(root_ / "docs/new.com", "a file of the user");
    // Renaming puts a different file under the recorded path. Writing into the old file would have
    // kept its identity, and the case would not be tested.
    std::filesystem::rename(root_ / "docs/new.com", root_ / "docs/replaced.com");

    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    EXPECT_FALSE(std::filesystem::exists(root_ / "docs/busy.com"));
    EXPECT_EQ(testkit::ReadFile(root_ / "docs/replaced.com"), "a file of the user");
    ASSERT_TRUE(kernel->pendingDeletes);
    // Both records are gone: one because its file was deleted, the other although its file was
    // kept, as it no longer matches.
    EXPECT_TRUE(kernel->pendingDeletes->Items().empty());
}

// The test keeps its own reference to the wrapper, so the task can still be asked for its state
// after the kernel is destroyed. The tree holds 2000 files of 4096 bytes, 100 in each of 20
// folders.
TEST_F(KernelTest, TearDownWhileAScanRunsStopsTheScanFirst)
{
    // Enough files that the scan is still running when the kernel goes.
    for (int i = 0; i < 2000; ++i)
        testkit::WriteFile(
            root_ / ("tree/d" + std::to_string(i % 20) + "/f" + std::to_string(i)), std::string(4096, 'x'));
    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    auto wrapper = kernel->taskFactory->CreateCustomScanner({root_ / "tree"}, 0);
    kernel->taskManager->AddTask(wrapper);
    wrapper->Start();
    kernel.reset();

    TaskReport info;
    wrapper->GetTaskInfo(info);
    EXPECT_EQ(info.state, 0);
    // A result of 0 would mean the scan finished by itself, and then the teardown would have had
    // nothing to stop.
    EXPECT_NE(info.result, 0) << "the task had ended before the kernel was gone";
}

// The bases' packages reach the process analyser and the application classifier.
TEST_F(KernelTest, BasesPackagesFeedTheProcessAnalyserAndTheClassifier)
{
    const std::filesystem::path config = root_ / "opt/korvelav/packages.conf";
    const std::filesystem::path bases = root_ / "opt/korvelav/Bases/base-1";
    // Pack takes this configuration as an argument, so it is written before the first package.
    packagetest::WriteFile(config, packagetest::ConfigText());
    // The entry for "miner" gives no threat name of its own, so defThreatName is what Check is
    // expected to report.
    packagetest::Pack(config, bases / "pa001.dat",
        "<ProcessAnalyser version=\"1\"><EnemyApplications defThreatName=\"Enemy.Test\">"
        "<EnemyApp path=\"miner\"/></EnemyApplications></ProcessAnalyser>");
    // Rule paths are written as seen from the machine root: "/apps/known" has to match the file
    // below the temporary root.
    packagetest::Pack(config, bases / "fr001.dat",
        "<FirewallRules version=\"1\"><Rule appPath=\"/apps/known\" auto=\"7\"/></FirewallRules>");
    testkit::WriteFile(root_ / "apps/known", "a known program");
    testkit::WriteFile(root_ / "apps/miner", "an enemy program");
    testkit::WriteFile(root_ / "apps/other", "another program");

    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    std::string threat;
    // False means refused, and the threat name is filled in. The classifier has no rule for this
    // program, so the 1 from CheckApplication below comes from the analyser's refusal.
    EXPECT_FALSE(kernel->processAnalyser->Check(1, root_ / "apps/miner", &threat));
    EXPECT_EQ(threat, "Enemy.Test");
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/miner"), 1);
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/known"), 7);
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/other"), 0);

    // A bases folder others can write to is not read: the list in force stays.
    packagetest::Pack(config, bases / "fr001.dat",
        "<FirewallRules version=\"1\"><Rule appPath=\"/apps/other\" auto=\"9\"/></FirewallRules>");
    // The new package is already in place, so only the folder's mode keeps it from being read.
    // "other" stays at 0 and "known" at 7.
    ASSERT_EQ(chmod(bases.c_str(), 0777), 0);
    kernel->OnBasesChanged(kernel->coreLoader->GetBasesVersion());
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/other"), 0);
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/known"), 7);
    // With write access for others removed, the same package is read on the next notice, with no
    // need to pack it again.
    ASSERT_EQ(chmod(bases.c_str(), 0755), 0);
    kernel->OnBasesChanged(kernel->coreLoader->GetBasesVersion());
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/other"), 9);
    EXPECT_EQ(kernel->CheckApplication(1, root_ / "apps/known"), 0) << "the new list replaces the old";
}

// The firewall's application check asks the engine first, then the process analyser, then the
// stored verdicts; the first that has an answer decides.
TEST_F(KernelTest, ApplicationCheckTakesTheEngineThenTheAnalyserThenTheStoredVerdict)
{
    const std::filesystem::path config = root_ / "opt/korvelav/packages.conf";
    const std::filesystem::path bases = root_ / "opt/korvelav/Bases/base-1";
    packagetest::WriteFile(config, packagetest::ConfigText());
    packagetest::Pack(config, bases / "pa001.dat",
        "<ProcessAnalyser version=\"1\"><EnemyApplications defThreatName=\"Enemy.Test\">"
        "<EnemyApp path=\"miner\"/></EnemyApplications></ProcessAnalyser>");
    // "infected" and "miner" get a stored verdict of 7 on purpose: if the order of the checks were
    // wrong, they would return 7 instead of 1.
    packagetest::Pack(config, bases / "fr001.dat",
        "<FirewallRules version=\"1\"><Rule appPath=\"/apps/infected\" auto=\"7\"/>"
        "<Rule appPath=\"/apps/miner\" auto=\"7\"/><Rule appPath=\"/apps/known\" auto=\"7\"/>"
        "</FirewallRules>");
    // One row for each outcome. The content decides the engine's answer, the path those of the
    // analyser and the stored rules.
    const struct {
        const char* name;
        std::string content;
        int32_t verdict;
    } cases[] = {
        {"apps/infected", testkit::Eicar(), 1},  // the engine's hit wins over a stored verdict
        {"apps/miner", "an enemy program", 1},  // the analyser's refusal as well
        {"apps/known", "a known program", 7},  // else the stored verdict
        {"apps/other", "another program", 0},  // else nothing is known
    };
    for (const auto& c : cases)
        testkit::WriteFile(root_ / c.name, c.content);
    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    for (const auto& c : cases)
        EXPECT_EQ(kernel->CheckApplication(1, root_ / c.name), c.verdict) << c.name;
}

// Option 6 decides whether the mail check starts with the kernel.
TEST_F(KernelTest, MailCheckStartsWithTheKernelOnlyWhenItsOptionIsOn)
{
    // Each round destroys its kernel at the end of the loop body, so the next option value is
    // written while no kernel is running.
    for (const bool on : {false, true}) {
        CSettings(CSettings::DefaultDatabasePath()).SetOption(Settings::MailMonitorEnabled, on ? "1" : "0");
        auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
        // The check starts on a thread of its own.
        if (on)
            EXPECT_TRUE(korvelav::testing::Eventually([&] { return kernel->mailMonitor->IsRunning(); }));
        else
            EXPECT_FALSE(kernel->mailMonitor->IsRunning());
    }
}

}  // namespace

// The monitor over the simulated driver, which remembers clean files as the kernel would.
class KernelVerdictCacheTest : public KernelTest {
protected:
    void SetUp() override
    {
        // The base fixture prepares the root first. The simulation is then reset and enabled
        // before the kernel exists, so the monitor meets the simulated driver from its start.
        KernelTest::SetUp();
        QscSim::Reset();
        QscSim::Enable(true);
        QscSim::EmulateCleanCache(true);
        kernel_ = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
        // The base fixture turned the on-access checks off, so the monitor is started by hand.
        kernel_->fileMonitor->Start();
        // The start is not finished when Start returns; an open injected earlier might find no
        // monitor to answer it.
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return kernel_->fileMonitor->IsStarted(); }));
    }
    // Reverse order of the setup: the kernel goes while the simulation is still on, so its monitor
    // shuts down against the simulated driver and not the real one.
    void TearDown() override
    {
        kernel_.reset();
        QscSim::Enable(false);
        QscSim::Reset();
        KernelTest::TearDown();
    }
    // The verdict of one open, and whether the library answered it from its clean cache.
    std::pair<QscSim::Verdict, bool> Open(const std::string& path)
    {
        // The ticket ties the verdict, and the question of who gave it, to this one open.
        const uint64_t ticket = QscSim::Inject(QSC_KIND_OPEN, path);
        const QscSim::Verdict verdict = QscSim::WaitVerdict(ticket, std::chrono::seconds(10));
        return {verdict, QscSim::AnsweredByLibrary(ticket)};
    }

    std::unique_ptr<CKernel> kernel_;
};

TEST_F(KernelVerdictCacheTest, ASkippedThreatIsCheckedAgainOnceItsSkipItemGoes)
{
    const auto eicar = root_ / "watched/eicar.com";
    testkit::WriteFile(eicar, testkit::Eicar());
    // The id is kept because the item is removed by it later.
    const int32_t item = kernel_->skipList->Add(eicar, false, false);
    ASSERT_EQ(Open(eicar).first, QscSim::Verdict::Allowed) << "a skipped file must be let through";
    // The second open must come from the cache. Otherwise the last check would pass without
    // showing that removing the item clears a remembered verdict.
    ASSERT_EQ(Open(eicar), std::make_pair(QscSim::Verdict::Allowed, true)) << "the clean cache is not emulated";

    // Nothing about the file changes here. Only dropping the remembered verdict can turn the next
    // open from Allowed into Denied.
    kernel_->skipList->Remove(item);
    EXPECT_EQ(Open(eicar).first, QscSim::Verdict::Denied) << "the skipped verdict survived its skip item";
}

TEST_F(KernelVerdictCacheTest, RememberedCleanFilesAreCheckedAgainAfterEveryChangeOfWhatIsFound)
{
    const auto clean = root_ / "watched/clean.txt";
    testkit::WriteFile(clean, "clean");
    const struct {
        const char* what;
        std::function<void(CKernel&)> change;
    } cases[] = {
        {"skip names", [](CKernel& k) { k.skipList->SetSkipItemsNames({"Test-File"}); }},
        {"option 3",
            [](CKernel& k) {
                // The inverse of the current value is written, so the option really changes
                // whatever its default is.
                k.settings->SetBool(Settings::ScanAllFlags, !k.settings->GetBool(Settings::ScanAllFlags));
            }},
        {"option 9",
            [](CKernel& k) { k.settings->SetBool(Settings::DeepScan, !k.settings->GetBool(Settings::DeepScan)); }},
        {"monitor switched on", [](CKernel& k) { k.settings->SetBool(Settings::FileMonitorEnabled, true); }},
    };
    // The rows share one kernel and their changes add up, so each round first fills the cache
    // anew.
    for (const auto& c : cases) {
        // This open only makes the verdict remembered; the next one proves that it was.
        Open(clean);
        ASSERT_TRUE(Open(clean).second) << c.what << ": the clean verdict was not remembered";
        c.change(*kernel_);
        // The file is still clean, so the verdict stays Allowed; false shows that it was checked
        // again and not answered from the cache.
        EXPECT_EQ(Open(clean), std::make_pair(QscSim::Verdict::Allowed, false))
            << c.what << ": the remembered verdict survived";
    }
}

namespace {

// The firewall starts with the system rules file of the data folder, the group states saved in its
// store, and the switch of the settings.
TEST_F(KernelTest, FirewallHoldsTheSystemRulesFileWithSavedGroupStates)
{
    const std::filesystem::path config = root_ / "opt/korvelav/packages.conf";
    const std::filesystem::path data = Platform::Paths::ProductDataFolder();
    packagetest::WriteFile(config, packagetest::ConfigText());
    // Rule 3 belongs to group 2, and the file has both switched on. Group 4 is on but does not
    // allow.
    packagetest::Pack(config, data / "FwSysRules.dat",
        "<firewall version=\"1\"><applications>"
        "<application id=\"5\" path=\"/usr/bin/app\" mode=\"2\">"
        "<rule id=\"3\" protocol=\"tcp\" direction=\"out\" enabled=\"1\" allow=\"1\" groupId=\"2\"/>"
        "</application></applications>"
        "<groups><group id=\"2\" enabled=\"1\" allow=\"1\"/><group id=\"4\" enabled=\"1\" allow=\"0\"/></groups>"
        "</firewall>");
    {
        // Saves group 2 as disabled but allowing, against the file's enabled="1". The scope closes
        // the store before the kernel is built.
        Firewall::CFwStorage store((data / "FirewallDB.db").string());
        ASSERT_TRUE(store.SetSysGroupState(2, false, true));
    }
    CSettings(CSettings::DefaultDatabasePath()).SetOption(18, "1");

    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    auto& firewall = *kernel->firewall;
    EXPECT_TRUE(firewall.IsFirewallEnabled());
    std::vector<int32_t> ids;
    firewall.GetApplicationList(ids, Firewall::RuleGroup::System);
    EXPECT_EQ(ids, std::vector<int32_t> {5});
    Firewall::Application app;
    ASSERT_TRUE(firewall.GetApplication(app, Firewall::RuleGroup::System, 5, true));
    EXPECT_EQ(app.path, "/usr/bin/app");
    ASSERT_EQ(app.rules.size(), 1u);
    // The file has enabled="1" for this rule, so false can only come from the saved state of group
    // 2.
    EXPECT_FALSE(app.rules[0].enabled) << "the rule follows its group's saved state";
    std::vector<Firewall::SysGroup> groups;
    firewall.GetSysGroups(groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, 2);
    EXPECT_FALSE(groups[0].enabled);
    EXPECT_TRUE(groups[0].allow);
    // Group 4 has no saved state, so the values of the file stand.
    EXPECT_EQ(groups[1].id, 4);
    EXPECT_TRUE(groups[1].enabled);
    EXPECT_FALSE(groups[1].allow);
    EXPECT_EQ(firewall.GetFirewallMode(), Firewall::FirewallMode::Automatic);
    // Changed while the kernel runs: the mode has to follow without a new kernel.
    kernel->settings->SetOption(19, "1");
    EXPECT_EQ(firewall.GetFirewallMode(), Firewall::FirewallMode::Interactive);
}

}  // namespace
