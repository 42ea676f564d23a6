// Two figures, each the best average of a few rounds, over the tools page of the sample skin:
// - a tab switch (utilities to online feedback and back, each painted) beside one repaint of the
//   whole page with its current sub-page (goal: at most 1.5x);
// - a refresh of the features sub-page over a core service in process beside the same seven
//   calls (four feature states, three options) made straight on the same connection (goal: at
//   most 1.1x).
// The program works under a temporary root and profile, removed at the end.
//   gui_settings_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/settings/ToolsPage.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace KorvelAV;

// The best per-call average of each of two works over the rounds, the two taking turns within
// each round so that a busy machine weighs on both alike.
std::pair<double, double> BestOfBoth(
    int rounds, int repeats, const std::function<void()>& first, const std::function<void()>& second)
{
    double best[2] = {1e300, 1e300};
    for (int r = 0; r < rounds; ++r)
        for (int which = 0; which < 2; ++which) {
            const auto& work = which == 0 ? first : second;
            const auto start = Clock::now();
            for (int i = 0; i < repeats; ++i)
                work();
            best[which] = std::min(
                best[which], std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
        }
    return {best[0], best[1]};
}

// A core service answering what the features sub-page reads.
class BenchCore : public ServiceRpcNull {
public:
    FeatureStatus GetFeatureStatus(const FeatureID id) override
    {
        return id == FEATURE_WEB_FILTER ? FEATURE_STATUS_OFF : FEATURE_STATUS_ON;
    }
    void GetOption(std::string& text, const OptionID id) override { text = id == MailCheckMode ? "2" : "1"; }
};

void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

int Run(int rounds, int repeats)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    CVSButton::SetHaloMode(0);
    Contract::RpcServer server("bench-settings-core",
        std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(
            std::make_shared<BenchCore>()));
    server.Start();
    Gui::CRpcProxy core("bench-settings-core");
    core.TryConnect();
    if (!core.IsConnected()) {
        std::printf("the core service in process did not answer\n");
        return 1;
    }

    CScheduledTaskList tasks;
    CPageMainAntiSpywareTools::Services services;
    services.core = &core;
    services.schedule.tasks = &tasks;
    services.schedule.mounts = [] { return std::vector<Platform::Devices::Mount>(); };
    services.tools.hasTaskManager = services.tools.hasAutorun = [] { return true; };
    services.tools.launchTaskManager = services.tools.launchAutorun = [] {};
    services.feedback.send = [](HWND, const std::string&) { return true; };
    CVSSkinDialogT<CVSDialog> host(271, nullptr);
    host.Create(271, nullptr);
    host.SetWindowPos(nullptr, 0, 0, 640, 420, SWP_NOZORDER);
    host.ShowWindow(SW_SHOW);
    CPageMainAntiSpywareTools page(std::move(services));
    if (!page.CreatePage(&host)) {
        std::printf("the tools page could not be created\n");
        return 1;
    }
    page.ShowPage();
    page.Select(1);
    Pump();

    bool utilities = true;
    const auto [tabSwitch, repaint] = BestOfBoth(
        rounds, repeats,
        [&] {
            utilities = !utilities;
            page.Select(utilities ? 1 : 2);
            page.UpdateWindow();
            Pump();
        },
        [&] {
            ::RedrawWindow(
                page.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Pump();
        });
    std::printf("tools page: tab switch %.1f us; one repaint of the page %.1f us; ratio %.2f (goal <= 1.5)\n",
        tabSwitch, repaint, tabSwitch / repaint);

    CFeaturesPage& features = page.Features();
    const auto [refresh, raw] = BestOfBoth(
        rounds, repeats * 5, [&] { features.Refresh(); },
        [&] {
            for (const FeatureID id : {FEATURE_FILE_MONITOR, FEATURE_MAIL_MONITOR, FEATURE_FIREWALL, FEATURE_WEB_FILTER})
                core.GetFeatureStatus(id);
            std::string text;
            for (const OptionID id : {MailCheckMode, MailMarkClean, DeviceProtectionMode})
                core.GetOption(text, id);
        });
    std::printf("features refresh %.1f us; the same seven calls raw %.1f us; ratio %.2f (goal <= 1.1)\n", refresh, raw,
        refresh / raw);

    page.DestroyWindow();
    host.DestroyWindow();
    core.Disconnect();
    server.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    char pattern[] = "/tmp/kgsb.XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::printf("no temporary folder\n");
        return 1;
    }
    const std::filesystem::path root = pattern;
    ::setenv("KORVELAV_ROOT", root.c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home/config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "home/state").c_str(), 1);
    const int result = Run(rounds, repeats);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
