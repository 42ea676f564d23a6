// One figure, the best average of a few rounds: the threat question from the sample skin made,
// placed beside the notification area, painted and ended (modally, a posted link click ending
// its loop), beside a plain skinned dialog of the same template made, painted and destroyed
// (goal: at most 1.5x).
//   gui_alerts_bench [ROUNDS] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "gui/controls/ControlSkinning.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double Best(int rounds, int repeats, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats);
    }
    return best;
}

// The question, painted once shown and ended by its no-action link.
class TimedQuestion : public CDlgAlertInfected {
public:
    using CDlgAlertInfected::CDlgAlertInfected;
    BOOL OnInitDialog() override
    {
        const BOOL r = CDlgAlertInfected::OnInitDialog();
        PostMessage(WM_APP + 1);
        return r;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 1) {
            UpdateWindow();
            SendMessage(WM_COMMAND, MAKEWPARAM(kNoAction, BN_CLICKED), 0);
            return 0;
        }
        return CDlgAlertInfected::WindowProc(message, wParam, lParam);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 50;
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(KORVELAV_SAMPLE_SKIN) != S_OK) {
        std::printf("the sample skin %s could not be loaded\n", KORVELAV_SAMPLE_SKIN);
        return 1;
    }
    KorvelAV::ThreatEntry threat;
    threat.path = "/home/user/Downloads/setup-archive/eicar.com";
    threat.name = "EICAR-Test-File";
    threat.actionMask = 7;
    INT_PTR answer = -1;
    const double question = Best(rounds, repeats, [&] {
        TimedQuestion q(threat);
        answer = q.DoModal();
    });
    if (answer != 0) {
        std::printf("the question did not end by its link (%ld)\n", static_cast<long>(answer));
        return 1;
    }
    const double plain = Best(rounds, repeats, [&] {
        CVSSkinDialogT<CVSDialog> d(CDlgAlertInfected::kTemplate, nullptr);
        d.Create(CDlgAlertInfected::kTemplate);
        d.ShowWindow(SW_SHOW);
        d.UpdateWindow();
        d.DestroyWindow();
    });
    std::printf("threat question shown and ended: %.1f us; plain skinned dialog of template %u made and destroyed: "
                "%.1f us; ratio %.2f (goal 1.5)\n",
        question, CDlgAlertInfected::kTemplate, plain, question / plain);
    return 0;
}
