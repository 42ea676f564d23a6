/*
 * Tests the decoding of device events, the volume serials and checksums, and DevNotifyWrapper as a
 * whole over temporary folders that play the volumes. An arrival event names a device as
 * major:minor; the wrapper finds its folder through the mounts callback and describes it through
 * the information and space callbacks. Arrive sends the event and waits for the check, Fetch takes
 * the finished record, and SetAutorunDeviceStatus then answers it by its id. The checks run beside
 * the test thread, so the fixture's callbacks read the mounts and volumes under lock_.
 */
#include "ovrcorp/Autorun/DevNotifyWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "ovrcorp/Autorun/DeviceEvent.h"
#include "ovrcorp/Autorun/tests/FakeRegistry.h"
#include "ovrcorp/Autorun/tests/TestScanner.h"

namespace fs = std::filesystem;
using namespace Autorun;

namespace {

TEST(DeviceEvent, VolumeInterfaceNameRoundTripsAndBadDataIsRefused)
{
    auto event = MakeVolumeInterfaceEvent("8:17");
    EXPECT_EQ(DeviceInterfaceName(event.data(), event.size()), "8:17");

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    // Each of these copies spoils one byte of a good event. Byte 4 belongs to the device type and
    // byte 0 to the size, where 0xFF claims more bytes than the short event has.
    auto wrongType = event;
    wrongType[4] = 2;
    auto oversized = event;
    oversized[0] = 0xFF;
    auto unterminated = event;
    unterminated.back() = 'x';
    const Case cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(event.begin(), event.begin() + 28)},
        {"not an interface", wrongType},
        {"size beyond the data", oversized},
        {"no terminator", unterminated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceInterfaceName(c.data.data(), c.data.size()), std::nullopt) << c.name;
    // A null pointer has to be refused even with a plausible length, before the header is read.
    EXPECT_EQ(DeviceInterfaceName(nullptr, 100), std::nullopt);
}

// Bit by bit, as a check on the table-driven checksum.
uint32_t ReferenceChecksum(uint64_t total, uint64_t available)
{
    uint32_t crc = 0;
    for (int word = 0; word < 2; ++word) {
        uint64_t v = word == 0 ? total : available;
        for (int i = 0; i < 8; ++i) {
            // The bytes go in lowest first, the total before the available size, each at the top
            // of the register. The register starts at 0 and is not inverted at the end, so two
            // zero sizes give 0, as the test below expects of SizeChecksum(0, 0).
            crc ^= uint32_t(uint8_t(v >> (8 * i))) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

TEST(Volumes, SerialsAndChecksums)
{
    // The serial is the last eight hex digits with the dashes left out: 1234567890ABCDEF gives
    // 90ABCDEF, and the long UUID gives 2233AABB. An empty text gives 0, which the wrapper treats
    // as no serial.
    EXPECT_EQ(SerialFromUuid("ABCD-1234"), 0xABCD1234u);
    EXPECT_EQ(SerialFromUuid("1234567890ABCDEF"), 0x90ABCDEFu);
    EXPECT_EQ(SerialFromUuid("2c5e8d3a-0f1b-4c2d-9e8f-00112233aabb"), 0x2233AABBu);
    EXPECT_EQ(SerialFromUuid(""), 0u);
    EXPECT_EQ(SizeChecksum(0, 0), 0u);
    for (auto [t, a] : {std::pair<uint64_t, uint64_t> {1, 0}, {0x12345678'9ABCDEF0, 42}, {~0ull, ~0ull}})
        EXPECT_EQ(SizeChecksum(t, a), ReferenceChecksum(t, a));
}

// What the callbacks report about one volume. An empty optional makes the matching callback return
// false, as for a volume whose label or size can't be read. The minor number also names the
// folder, so it must be unique within a test.
struct FakeVolume {
    unsigned minor;
    std::optional<VolumeInformation> information;
    std::optional<VolumeSpace> space;
};

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kdn.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base_ = templ;
        // FakeRegistry refuses a write into a missing key, so the keys have to exist before a
        // wrapper applies its policy.
        for (const auto& policy : AutorunPolicy::kValues)
            registry_->keys.insert(policy.key);
    }
    void TearDown() override
    {
        // The wrapper goes first, because its callbacks point into this fixture and its checks may
        // still read the folder removed next.
        wrapper_.reset();
        fs::remove_all(base_);
    }

    // A volume mounted at base/volN with device number 8:N.
    std::string AddVolume(FakeVolume volume, const std::optional<std::string>& autorun = std::nullopt)
    {
        std::string folder = (base_ / ("vol" + std::to_string(volume.minor))).string();
        fs::create_directories(folder);
        if (autorun)
            std::ofstream(folder + "/Autorun.inf") << *autorun;
        std::lock_guard guard(lock_);
        Platform::Devices::Mount mount;
        mount.major = 8;
        mount.minor = volume.minor;
        mount.root = "/";
        mount.mountPoint = folder;
        mount.kind = Platform::Devices::MountKind::Removable;
        mounts_.push_back(mount);
        // The map key ends in a slash although the mount point doesn't. It must match the path the
        // wrapper hands to the callbacks, since at() throws for an unknown one.
        volumes_[folder + "/"] = volume;
        return folder + "/";
    }
    void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

    // The callbacks read the fixture when they are called, so volumes added after Make are seen
    // too. On a second Make the new wrapper is built before the old one is destroyed, and for that
    // moment both use the same registry_.
    void Make(int32_t mode = 1)
    {
        mode_ = mode;
        VolumeSystem system;
        system.mounts = [this] {
            std::lock_guard guard(lock_);
            return mounts_;
        };
        system.information = [this](const std::string& path, VolumeInformation& info) {
            std::lock_guard guard(lock_);
            auto& v = volumes_.at(path);
            if (v.information)
                info = *v.information;
            return v.information.has_value();
        };
        system.space = [this](const std::string& path, VolumeSpace& space) {
            std::lock_guard guard(lock_);
            auto& v = volumes_.at(path);
            if (v.space)
                space = *v.space;
            return v.space.has_value();
        };
        // The connection is handed back to the wrapper, which has to be able to end it before it
        // is destroyed.
        AutorunModeSetting setting {
            [this] { return mode_; }, [this](std::function<void(int32_t)> f) { return modeChanged_.connect(f); }};
        wrapper_ = std::make_unique<DevNotifyWrapper>(
            [this] { return scanner_; }, setting, std::make_shared<AutorunPolicy>(registry_), system);
    }
    void Arrive(unsigned minor)
    {
        auto event = MakeVolumeInterfaceEvent("8:" + std::to_string(minor));
        // The control call returns while the check may still be running. Without the wait below, a
        // Fetch right after it could find no record yet.
        EXPECT_FALSE(wrapper_->OnServiceControl(kControlDeviceEvent, kDeviceArrival, event.data(), event.size()));
        wrapper_->WaitForChecks();
    }
    std::optional<DeviceChange> Fetch()
    {
        DeviceChange change;
        // GetDeviceListChanged leaves its argument alone when nothing is pending, so an unchanged
        // id means no record. Zero would not do as the marker, because a volume with neither
        // serial nor size has the id 0.
        change.deviceId = -12345;
        wrapper_->GetDeviceListChanged(change);
        if (change.deviceId == -12345)
            return std::nullopt;
        return change;
    }
    std::optional<RegistryValue> Policy(int row)
    {
        RegistryValue v;
        if (!registry_->ReadValue(AutorunPolicy::kValues[row].key, AutorunPolicy::kValues[row].name, v))
            return std::nullopt;
        return v;
    }

    fs::path base_;
    std::mutex lock_;
    std::vector<Platform::Devices::Mount> mounts_;
    std::map<std::string, FakeVolume> volumes_;
    // Read through the setting's getter. Emitting modeChanged_ passes its own value and leaves
    // this one as it was.
    int32_t mode_ = 1;
    boost::signals2::signal<void(int32_t)> modeChanged_;
    std::shared_ptr<AutorunTest::FakeRegistry> registry_ = std::make_shared<AutorunTest::FakeRegistry>();
    std::shared_ptr<AutorunTest::MarkerScanner> scanner_ = std::make_shared<AutorunTest::MarkerScanner>();
    std::unique_ptr<DevNotifyWrapper> wrapper_;
};

TEST_F(Wrapper, ArrivalQueuesOneRecordDescribingTheVolume)
{
    struct Case {
        const char* name;
        std::optional<std::string> autorun;
        std::vector<std::pair<std::string, std::string>> files;
        int32_t status;
        std::string alert;  // "<root>" stands for the drive path
    };
    // Status 0 means no Autorun.inf, 1 one without a detection and 2 an infected program. The
    // alert is the threat's name for status 2; for status 1 it is the path of an existing program
    // named by open, while one named by shellexecute leaves it empty.
    const Case cases[] = {
        {"no autorun file", std::nullopt, {}, 0, ""},
        {"header only", "[autorun]", {}, 1, ""},
        {"no command", "[autorun]\r\nicon=a.ico", {}, 1, ""},
        {"clean program", "[autorun]\r\nopen=setup.exe", {{"setup.exe", "ok"}}, 1, "<root>setup.exe"},
        {"clean program without open", "[autorun]\r\nshellexecute=setup.exe", {{"setup.exe", "ok"}}, 1, ""},
        {"infected program", "[autorun]\r\nopen=setup.exe", {{"setup.exe", "BAD"}}, 2, "Test.Marker"},
    };
    Make();
    unsigned minor = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The serial lies above the int32_t range, so the id is negative: 0xABCD0001 becomes
        // -1412628479. The 123 extra bytes show that sizes are cut down to whole MiB, here 5000.
        std::string root = AddVolume({minor, VolumeInformation {0xABCD0000u + minor, "STICK"},
                                         VolumeSpace {(uint64_t(5000) << 20) + 123, uint64_t(1234) << 20}},
            c.autorun);
        for (const auto& [name, content] : c.files)
            Write(root + name, content);
        Arrive(minor);
        auto change = Fetch();
        ASSERT_TRUE(change);
        EXPECT_EQ(change->deviceId, int32_t(0xABCD0000u + minor));
        EXPECT_EQ(change->deviceName, root);
        EXPECT_EQ(change->deviceLabel, "STICK");
        EXPECT_EQ(change->size, 5000);
        EXPECT_EQ(change->available, 1234);
        EXPECT_EQ(change->statusMode, c.status);
        std::string alert = c.alert;
        // The drive path is known only once AddVolume has run, so the table holds a placeholder,
        // and substr(6) drops its six characters.
        if (alert.starts_with("<root>"))
            alert = root + alert.substr(6);
        EXPECT_EQ(change->alertStr, alert);
        EXPECT_FALSE(Fetch()) << "one record per arrival";
        // A new minor number gives the next case its own folder and id, so no files or records
        // carry over.
        ++minor;
    }
}

TEST_F(Wrapper, PendingRecordsAreDeduplicatedAndHandedOutOldestFirst)
{
    Make();
    AddVolume({1, VolumeInformation {111, ""}, VolumeSpace {1 << 20, 0}});
    AddVolume({2, VolumeInformation {222, ""}, std::nullopt});
    // Serial 0: the id is the checksum of the sizes, so these two look alike.
    AddVolume({3, VolumeInformation {0, "A"}, VolumeSpace {uint64_t(7) << 30, uint64_t(3) << 30}});
    AddVolume({4, std::nullopt, VolumeSpace {uint64_t(7) << 30, uint64_t(3) << 30}});
    AddVolume({5, std::nullopt, std::nullopt});

    // Five arrivals leave three records. The second arrival of volume 1 repeats the pending id
    // 111, and volume 4 has the same sizes as volume 3 and so the same checksum as its id.
    Arrive(1);
    Arrive(1);
    Arrive(2);
    Arrive(3);
    Arrive(4);
    // Declarators in one declaration are evaluated from left to right, so first receives the
    // oldest record.
    auto first = Fetch(), second = Fetch(), third = Fetch();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->deviceId, 111);
    EXPECT_EQ(second->deviceId, 222);
    EXPECT_EQ(second->size, 0) << "size unknown";
    EXPECT_EQ(third->deviceId, int32_t(SizeChecksum(uint64_t(7) << 30, uint64_t(3) << 30)));
    EXPECT_EQ(third->deviceLabel, "A");
    EXPECT_FALSE(Fetch()) << "the second volume with the same checksum was dropped";

    Arrive(5);
    auto unknown = Fetch();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->deviceId, 0) << "no serial and no size";
    EXPECT_EQ(unknown->deviceName, (base_ / "vol5").string() + "/");
}

TEST_F(Wrapper, ArrivalsAreIgnoredUnlessTheyNameAMountedVolumeAndProtectionIsOn)
{
    AddVolume({1, VolumeInformation {111, ""}, std::nullopt});
    // These modes, 0 among them, queue nothing for a mounted volume. Modes 1 and 2 are the ones
    // under which the tests expect records.
    for (int32_t mode : {0, 9, 3, -1}) {
        Make(mode);
        Arrive(1);
        EXPECT_FALSE(Fetch()) << "mode " << mode;
    }
    Make(2);
    Arrive(7);  // no such device mounted
    // The same device is sent once as a removal and once under another control code. Neither may
    // yield a record, and the real arrival at the end shows that the volume itself was not the
    // reason.
    auto other = MakeVolumeInterfaceEvent("8:1");
    wrapper_->OnServiceControl(kControlDeviceEvent, kDeviceRemoveComplete, other.data(), other.size());
    wrapper_->OnServiceControl(1, kDeviceArrival, other.data(), other.size());
    wrapper_->WaitForChecks();
    EXPECT_FALSE(Fetch());
    Arrive(1);
    EXPECT_TRUE(Fetch());
}

TEST_F(Wrapper, AnswersScanOrCleanAFetchedVolumeOnce)
{
    Make();
    std::string root = AddVolume({1, VolumeInformation {111, ""}, std::nullopt}, "[autorun]\r\nopen=setup.exe");
    Write(root + "setup.exe", "BAD");
    Write(root + "other.exe", "BAD");
    std::vector<std::string> scans;
    // The handler's return value comes back as the result of SetAutorunDeviceStatus, so 77 shows
    // that the scan was requested through this signal.
    wrapper_->ScanRequested.connect([&](const std::string& r) {
        scans.push_back(r);
        return int64_t(77);
    });

    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DEV_RULE_SCAN), 0) << "not fetched yet";
    Arrive(1);
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DEV_RULE_SCAN), 77);
    EXPECT_EQ(scans, std::vector<std::string> {root});
    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DEV_RULE_SCAN), 0) << "answered once";

    // The volume can be reported again because duplicates are dropped only against records still
    // waiting to be fetched.
    Arrive(1);
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DeviceRule(0)), 0);
    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DEV_RULE_TREAT_AUTORUN), 0) << "rule 0 forgot the record";
    EXPECT_TRUE(fs::exists(root + "Autorun.inf"));

    Arrive(1);
    ASSERT_TRUE(Fetch());
    // Cleaning is finished when the call returns, so the files can be checked at once. It asks for
    // no scan, which is why scans still holds one entry at the end.
    EXPECT_EQ(wrapper_->SetAutorunDeviceStatus(111, DEV_RULE_TREAT_AUTORUN), 0);
    EXPECT_FALSE(fs::exists(root + "Autorun.inf"));
    EXPECT_FALSE(fs::exists(root + "setup.exe"));
    EXPECT_TRUE(fs::exists(root + "other.exe")) << "only programs named by Autorun.inf are cleaned";
    EXPECT_EQ(scans.size(), 1u);
}

TEST_F(Wrapper, ModeSwitchesThePolicyAndFollowsTheSetting)
{
    RegistryValue before;
    before.type = ValueType::Dword;
    before.dword = 0x91;
    registry_->WriteValue(AutorunPolicy::kValues[0].key, AutorunPolicy::kValues[0].name, before);

    // The wrapper has to save 0x91 before it writes 0xFF, or the switch to mode 9 below would have
    // nothing to bring back.
    Make(0);
    EXPECT_EQ(wrapper_->GetAutorunMode(), 0);
    ASSERT_TRUE(Policy(0));
    EXPECT_EQ(Policy(0)->dword, 0xFFu) << "protection applied at construction";

    // Protection is applied a second time here. The backup must still hold 0x91 afterwards, not
    // the 0xFF now in the registry.
    modeChanged_(2);
    EXPECT_EQ(wrapper_->GetAutorunMode(), 2);
    EXPECT_EQ(Policy(0)->dword, 0xFFu);
    modeChanged_(9);
    EXPECT_EQ(wrapper_->GetAutorunMode(), 9);
    EXPECT_EQ(Policy(0)->dword, 0x91u) << "the first backup came back";
    EXPECT_FALSE(Policy(1));
    modeChanged_(5);
    EXPECT_EQ(wrapper_->GetAutorunMode(), 5);
    EXPECT_EQ(Policy(0)->dword, 0x91u) << "other values are only stored";

    // The wrapper must leave the signal when it ends, otherwise the next emission would call into
    // a destroyed object.
    wrapper_.reset();
    modeChanged_(1);  // no longer connected
    EXPECT_EQ(Policy(0)->dword, 0x91u);
}

TEST_F(Wrapper, RegistersForDeviceEventsOnTheFirstPollAndRetriesAFailure)
{
    Make();
    int calls = 0;
    wrapper_->SetRecipient([&]() -> std::shared_ptr<void> {
        // The first call returns null, which counts as a failure, and the second succeeds. Three
        // polls therefore make two calls, and SetRecipient alone makes none.
        ++calls;
        return calls == 1 ? nullptr : std::make_shared<int>(1);
    });
    EXPECT_EQ(calls, 0);
    Fetch();
    Fetch();
    Fetch();
    EXPECT_EQ(calls, 2) << "a failed registration is retried, a good one kept";
}

// A scanner that holds the first scan until released.
struct GateScanner : AvCore::IScanner {
    std::promise<void> entered, release;
    // Must stay below release, because members are initialized in the order of their declaration
    // and this one takes its future from it.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> done {false};
    bool ScanFile(const std::string&, AvCore::Threat*) override
    {
        // A promise can be set only once, so each GateScanner serves a single scan; a second one
        // would throw here.
        entered.set_value();
        released.wait();
        // Set only after the gate has opened, so finding it true after the wrapper's end proves
        // that the end waited for the scan.
        done = true;
        return true;
    }
};

// The wrapper's end waits for a volume check in progress: no check thread outlives it.
TEST_F(Wrapper, WrapperEndWaitsForTheVolumeCheckInProgress)
{
    auto gate = std::make_shared<GateScanner>();
    std::weak_ptr<GateScanner> weak = gate;
    scanner_.reset();
    VolumeSystem system;
    std::string root = AddVolume({1, VolumeInformation {1, ""}, std::nullopt}, "open=a.exe");
    Write(root + "a.exe", "x");
    system.mounts = [this] { return mounts_; };
    auto wrapper = std::make_unique<DevNotifyWrapper>(
        [gate] { return gate; }, AutorunModeSetting {[] { return 1; }, nullptr}, nullptr, system);
    auto event = MakeVolumeInterfaceEvent("8:1");
    wrapper->OnServiceControl(kControlDeviceEvent, kDeviceArrival, event.data(), event.size());
    // Makes sure the check is inside ScanFile before the wrapper is released. The test depends on
    // a.exe being scanned; otherwise this wait would never return.
    gate->entered.get_future().wait();
    // The check is held at its scan; it goes on while the wrapper is being released.
    std::thread releaser([g = gate] { g->release.set_value(); });
    // The gate may open before or after this call begins. In both orders the check must have ended
    // by the time it returns.
    wrapper.reset();
    EXPECT_TRUE(gate->done.load()) << "the release returned before the check ended";
    releaser.join();
    // The wrapper's callback and the releaser thread have given up their references by now, so
    // this is the last one unless a check still holds the scanner.
    gate.reset();
    EXPECT_TRUE(weak.expired()) << "the check released what it shared";
}

}  // namespace
