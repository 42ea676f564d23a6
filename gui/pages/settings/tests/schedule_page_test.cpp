// The schedule sub-page from the sample skin over the program's stored task list and settings
// under a temporary root, on a virtual wall clock: the default task of a first start, the full
// scan's targets from an injected mount table, the two modes and the scheduler switch.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/settings/SchedulePage.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "scoped_profile.h"
#include "platform/systime/systime.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using Page = CSchedulePage;
using Platform::Devices::BlockDeviceInfo;

// Runs CSchedulePage as a child of a host window and checks the controls, the stored tasks and the
// scheduler's owner window after simulated clicks. SetUp() fixes time zone, clock and skin, then
// creates the host and the CAppData that owns task list and settings; Open() hands these to a new
// page. Stored() reads the tasks back through a list of its own, so the checks see what was
// written and not what the page has in memory. Replacing data_ and calling Open() again plays a
// new start of the program on the same profile.
std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// A mount table with the root, a USB stick, an optical disc, an NFS share, a bind mount of the
// root and pseudo file systems.
std::vector<Platform::Devices::Mount> Mounts()
{
    // The lines have the layout of Linux mountinfo: the third field is the device's major:minor
    // pair, the fifth the mount point, and the file system type follows the lone dash.
    const std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                              "24 22 0:22 / /run rw,nosuid shared:13 - tmpfs tmpfs rw\n"
                              "30 22 8:17 / /media/ann/STICK rw,nosuid shared:40 - vfat /dev/sdb1 rw\n"
                              "31 22 11:0 / /media/ann/DISC ro,nosuid shared:41 - iso9660 /dev/sr0 ro\n"
                              "32 22 0:50 / /mnt/share rw,relatime shared:42 - nfs4 server:/export rw\n"
                              "33 22 8:1 / /srv/again rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    // The callback takes the place of a device lookup, so the result rests on the numbers in the
    // table and not on the machine's disks.
    return Platform::Devices::ParseMountInfo(table, [](unsigned major, unsigned, const std::string&) {
        BlockDeviceInfo info;
        // 8:1, 8:17 and 11:0 count as block devices; proc, tmpfs and the NFS share have major 0
        // and don't.
        info.isBlockDevice = major == 8 || major == 11;
        info.removable = major == 11;
        info.usb = major == 8 && false;
        return info;
    });
}

class SchedulePageTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ::setenv("LC_ALL", "C.UTF-8", 1);
        // The third field is the day of the week, so this is Friday, 1 January 2027, 10:20. The
        // time zone is set to UTC above because the conversion below goes through local time.
        SYSTEMTIME now {2027, 1, 5, 1, 10, 20, 0, 0};
        // The clock in use until now is kept, so that TearDown() can put it back for later tests.
        previousClock_ = Platform::SysTime::SetWallClock(clock_);
        clock_->Set(Platform::SysTime::LocalSystemTimeToTime(now), 0);
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        ASSERT_TRUE(host_.Create(271, nullptr));
        host_.SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOZORDER);
        host_.ShowWindow(SW_SHOW);
        // Made only after the virtual clock is in place; the profile folders were already switched
        // when the fixture was constructed.
        data_ = std::make_unique<Shell::CAppData>();
    }
    void TearDown() override
    {
        // page_ is null when a test never got as far as Open(), and has no window when creating it
        // failed.
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        // The page holds plain pointers into data_ and has the host as its parent, so it goes
        // first, then the data, then the host window.
        page_.reset();
        data_.reset();
        host_.DestroyWindow();
        Platform::SysTime::SetWallClock(previousClock_);
        SkinDialogTest::TearDown();
    }
    // To open a second page, a test first destroys the old window and replaces data_, because the
    // services below are taken from the data_ of that moment.
    Page& Open()
    {
        Page::Services services;
        services.tasks = &data_->TaskList();
        services.settings = &data_->Settings();
        // Passed as a function, so the page gets the host's handle at the time it asks.
        services.schedulerWindow = [this] { return host_.m_hWnd; };
        services.mounts = [] { return Mounts(); };
        page_ = std::make_unique<Page>(std::move(services), &host_);
        EXPECT_TRUE(page_->Create(Page::kTemplate, &host_));
        page_->ShowWindow(SW_SHOW);
        driver.Pump();
        return *page_;
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page_->m_hWnd, static_cast<int>(id)); }
    // IsWindowVisible also needs the parents to be visible, which is why SetUp() shows the host
    // and Open() the page.
    bool Visible(UINT id) const { return ::IsWindowVisible(Item(id)); }
    std::string Text(UINT id) const
    {
        char text[512] = {};
        ::GetWindowText(Item(id), text, sizeof text);
        return text;
    }
    void Link(UINT id)
    {
        page_->SendMessage(WM_USER + 140, id, 0);
        driver.Pump();
    }
    void ToggleScheduler(bool on)
    {
        ::SendMessage(Item(Page::kEnabled), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        // Setting the mark alone doesn't tell the page anything; this notice, with the new state
        // in lParam, does.
        page_->SendMessage(WM_VS_CONTROLNOTIFY, Page::kEnabled, on ? 1 : 0);
        driver.Pump();
    }
    // The task list as the registry holds it now.
    static std::vector<std::unique_ptr<SCHED_TASK>> Stored()
    {
        // A newly made list reads the stored tasks, independent of the one in data_.
        CScheduledTaskList stored;
        std::vector<std::unique_ptr<SCHED_TASK>> out;
        // The lock covers both the count and the access by index. The tasks are copied, so the
        // result stays valid after the list is gone.
        stored.Lock();
        for (int n = 0; n < stored.GetCount(); ++n)
            out.push_back(std::make_unique<SCHED_TASK>(*stored.GetAt(n)));
        stored.Unlock();
        return out;
    }

    korvelav::testing::TempRoot root_ {"ksp"};
    // Must follow root_, whose path it uses; it is also destroyed first, so the environment is
    // restored while the folder still exists.
    settingstest::ScopedProfile profile_ {root_.path()};
    std::shared_ptr<Platform::SysTime::VirtualWallClock> clock_ = std::make_shared<Platform::SysTime::VirtualWallClock>();
    std::shared_ptr<Platform::SysTime::WallClock> previousClock_;
    std::unique_ptr<Shell::CAppData> data_;
    CVSSkinDialogT<CVSDialog> host_ {271, nullptr};
    std::unique_ptr<Page> page_;
};

TEST_F(SchedulePageTest, AFirstStartStoresAndShowsADefaultQuickScan)
{
    Open();
    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    const SCHED_TASK& task = *stored[0];
    EXPECT_EQ(task.name, S(Page::kQuickScanName));
    EXPECT_EQ(task.scanType, 0u);
    EXPECT_TRUE(task.targets.empty());
    EXPECT_EQ(task.schedule.dwKind, SCHED_DAILY);
    EXPECT_EQ(task.schedule.stTime.wHour, 11) << "an hour from now";
    SYSTEMTIME next {2027, 1, 5, 1, 11, 20, 0, 0};
    // The start of 10:20 plus one hour gives 11:20 on the same day.
    EXPECT_EQ(task.nextRun, Platform::SysTime::LocalSystemTimeToTime(next));

    EXPECT_FALSE(page_->EditMode());
    EXPECT_FALSE(Visible(Page::kScanKind));
    EXPECT_FALSE(Visible(Page::kSave));
    EXPECT_FALSE(::IsWindowVisible(page_->Editor().m_hWnd));
    EXPECT_TRUE(::IsWindowEnabled(Item(Page::kChange)));
    // rfind with position 0 matches only at the start, so the summary has to begin with the task's
    // name.
    EXPECT_EQ(Text(Page::kSummary).rfind(S(Page::kQuickScanName) + ": ", 0), 0u) << Text(Page::kSummary);
    EXPECT_NE(Text(Page::kSummary).find("Every 1 days"), std::string::npos) << Text(Page::kSummary);

    SCOPED_TRACE("a second start keeps the stored task");
    page_->DestroyWindow();
    data_ = std::make_unique<Shell::CAppData>();
    Open();
    // The new start finds one task in the registry and must not add a second default.
    EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(SchedulePageTest, AFullScanCoversTheLocalVolumesOnly)
{
    // Four of the seven mounts remain. The bind mount at /srv/again stays in although it shares
    // device 8:1 with the root.
    EXPECT_EQ(FullScanTargets(Mounts()),
        (std::vector<std::string> {"/", "/media/ann/STICK", "/media/ann/DISC", "/srv/again"}));

    Open();
    Link(Page::kChange);
    EXPECT_TRUE(page_->EditMode());
    EXPECT_TRUE(Visible(Page::kScanKind));
    EXPECT_TRUE(::IsWindowVisible(page_->Editor().m_hWnd));
    // The change link is disabled during editing, and saving leaves edit mode again.
    EXPECT_FALSE(::IsWindowEnabled(Item(Page::kChange)));
    EXPECT_EQ(::SendMessage(Item(Page::kScanKind), CB_GETCURSEL, 0, 0), 0) << "the task's kind";

    ::SendMessage(Item(Page::kScanKind), CB_SETCURSEL, 1, 0);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(Page::kSave, BN_CLICKED), reinterpret_cast<LPARAM>(Item(Page::kSave)));
    driver.Pump();
    EXPECT_FALSE(page_->EditMode());
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->name, S(Page::kFullScanName));
    EXPECT_EQ(stored[0]->scanType, 1u);
    std::vector<std::string> paths;
    for (const auto& target : stored[0]->targets)
        paths.push_back(target.path);
    EXPECT_EQ(paths, FullScanTargets(Mounts())) << "no NFS share, no pseudo file system";
    EXPECT_EQ(Text(Page::kSummary).rfind(S(Page::kFullScanName), 0), 0u);

    SCOPED_TRACE("the now link takes the present time and a quick scan");
    Link(Page::kChange);
    EXPECT_EQ(::SendMessage(Item(Page::kScanKind), CB_GETCURSEL, 0, 0), 1);
    // Three hours in milliseconds move the clock from 10:20 to 13:20, hence the hour 13 checked at
    // the end.
    clock_->Advance(3 * 3600 * 1000);
    Link(Page::kNow);
    EXPECT_EQ(::SendMessage(Item(Page::kScanKind), CB_GETCURSEL, 0, 0), 0);
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(Page::kSave, BN_CLICKED), reinterpret_cast<LPARAM>(Item(Page::kSave)));
    stored = Stored();
    EXPECT_EQ(stored[0]->scanType, 0u);
    // Going back to a quick scan also has to drop the four paths stored by the full scan.
    EXPECT_TRUE(stored[0]->targets.empty());
    EXPECT_EQ(stored[0]->schedule.stTime.wHour, 13);
}

TEST_F(SchedulePageTest, SwitchingTheSchedulerOffStopsItsTimerAndKeepsTheTask)
{
    Open();
    EXPECT_EQ(data_->TaskList().OwnerWindow(), host_.m_hWnd) << "on by default";
    EXPECT_EQ(::SendMessage(Item(Page::kEnabled), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Text(Page::kEnabled), S(Page::kOnText));

    ToggleScheduler(false);
    // Without an owner window the list has nothing to run its timer on.
    EXPECT_EQ(data_->TaskList().OwnerWindow(), nullptr);
    EXPECT_EQ(Text(Page::kEnabled), S(Page::kOffText));
    // A separate settings object reads the stored value, so this doesn't depend on the one the
    // page uses.
    EXPECT_FALSE(Shell::CAppSettings().GetSchedulerEnabled()) << "written at once";
    EXPECT_EQ(Stored().size(), 1u) << "the task stays";

    SCOPED_TRACE("a new start follows the stored setting");
    page_->DestroyWindow();
    data_ = std::make_unique<Shell::CAppData>();
    Open();
    EXPECT_EQ(::SendMessage(Item(Page::kEnabled), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The page must not claim the host window when the stored setting is off.
    EXPECT_EQ(data_->TaskList().OwnerWindow(), nullptr);
    ToggleScheduler(true);
    EXPECT_EQ(data_->TaskList().OwnerWindow(), host_.m_hWnd);
    EXPECT_TRUE(Shell::CAppSettings().GetSchedulerEnabled());
}

}  // namespace
