// The interface program: the X11 desktop when $DISPLAY is set, headless otherwise; then the
// application object's start-up, its loop and its exit.
#include <cstdio>
#include <string>
#include <vector>

#include "gui/shell/KorvelAntivirus.h"
#include "platform/ui/logout.h"
#include "platform/ui/x11/session.h"

int main(int argc, char** argv)
{
    ui::BlockLogOutSignals();
    std::string error;
    const bool desktop = ui::x11::StartDesktopSession(&error);
    if (!desktop && !error.empty()) {
        std::fprintf(stderr, "ulmara: %s\n", error.c_str());
        return 1;
    }
    int code = 0;
    {
        KorvelAV::Shell::AppOptions options;
        options.args.assign(argv, argv + argc);
        KorvelAV::Shell::CVeridanApp app(std::move(options));
        code = AfxWinMain();
    }
    if (desktop)
        ui::x11::StopDesktopSession();
    return code;
}
