// The home view and the protection status panel as the interface program runs them, for the
// end-to-end test (tests/e2e/test_gui_status.py): the main window over a skin, headless, with its
// own pages on the application's core and auxiliary proxies and the GUIRpc server on the user's
// socket; the windowing layer's clock follows the real one so that the window's pulse follows the
// connections. "ready" on stdout once the window is up; then one command a line on stdin:
//   state          prints "state current=I active=N ok=V danger=V components=T threats=T
//                  count=C core=A aux=A mail=A threat=A" (I the current item's id, 0 for none; V 1
//                  when the panel shows; T the template of the bar's current body, 0 for none;
//                  C the active threats the items count; A 1 when that item is active)
//   bar ID         runs the components bar's control ID as its click does
// SIGTERM, SIGINT or the end of stdin stop it.
//
//   status_program SKIN PROGRAM_FOLDER
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>

#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include "gui/connections/GuiRpc.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/pages/status/ProtectionStatus.h"
#include "gui/pages/status/StatusPanels.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;
using Shell::PageId;

bool Shown(Shell::IMainPage* page) { return page && ::IsWindowVisible(page->PageWindow()); }

// The template of a bar's current body among `templates`; 0 when none of them is current.
unsigned CurrentTemplate(Status::CProtectionStatus& panel, unsigned bar, std::initializer_list<UINT> templates)
{
    const unsigned body = panel.Bars().CurrentBody(bar);
    for (const UINT id : templates)
        if (panel.BodyKey(bar, id) == body)
            return id;
    return 0;
}

int Active(Status::CSSThreatManager& list, unsigned id)
{
    Status::ISystemStatusThreat* item = list.FindById(id);
    return item && item->IsActive() ? 1 : 0;
}

std::string State(Shell::CVeridanDlg& dialog, Status::CProtectionStatus& panel, Status::IStatusEnvironment& env)
{
    Status::CSSThreatManager& list = dialog.SystemStatus();
    Status::ISystemStatusThreat* current = list.GetCurrentThreat();
    std::ostringstream out;
    out << "state current=" << (current ? current->GetId() : 0) << " active=" << list.GetActiveCount()
        << " ok=" << Shown(dialog.Page(PageId::SystemStatusOk))
        << " danger=" << Shown(dialog.Page(PageId::SystemStatusDanger))
        << " components=" << CurrentTemplate(panel, panel.ComponentsBar(), {9370, 9371, 9372, 9373})
        << " threats=" << CurrentTemplate(panel, panel.ThreatsBar(), {9380, 9381, 9382})
        << " count=" << env.ActiveThreatCount() << " core=" << Active(list, Status::kCoreServiceItem)
        << " aux=" << Active(list, Status::kAuxServiceItem) << " mail=" << Active(list, Status::kMailMonitorItem)
        << " threat=" << Active(list, Status::kActiveThreatItem);
    return out.str();
}

bool StopAsked()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT);
}

int Run(const std::string& skin, const std::string& programFolder)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    RegisterControlKit();
    if (LoadSkin(skin.c_str()) != S_OK) {
        std::fprintf(stderr, "the skin %s did not load\n", skin.c_str());
        return 1;
    }
    ui::testing::Driver driver;
    Shell::AppOptions options;
    options.args = {"ulmara"};
    Shell::CVeridanApp app(std::move(options));
    // The auxiliary service takes the connection only once it reaches the user's GUIRpc server.
    Gui::CGUIRpc gui(Gui::GuiRpcReceivers {});
    gui.Start(2);
    Shell::MainWindowParts parts;
    // The services run as programs here, not under the service manager.
    parts.serviceState = [](const std::string&) { return 4u; };
    parts.programPath = programFolder + "/ulmara";
    Shell::CVeridanDlg dialog(app, std::move(parts));
    if (!dialog.Create(Shell::kMainDialogTemplate, nullptr)) {
        std::fprintf(stderr, "the main window was not created\n");
        return 1;
    }
    auto* panel = dynamic_cast<Status::CProtectionStatus*>(dialog.Page(PageId::ProtectionStatus));
    if (!panel) {
        std::fprintf(stderr, "the main window has no protection status panel\n");
        dialog.DestroyWindow();
        return 1;
    }
    Status::IStatusEnvironment& env = dialog.StatusEnvironment();
    driver.Pump();
    std::printf("ready\n");
    std::fflush(stdout);

    auto last = std::chrono::steady_clock::now();
    std::string pending;
    while (!StopAsked()) {
        pollfd input {STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 20) > 0) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::istringstream line(pending.substr(0, end));
                pending.erase(0, end + 1);
                std::string command;
                line >> command;
                driver.Pump();
                if (command == "state") {
                    std::printf("%s\n", State(dialog, *panel, env).c_str());
                } else if (command == "bar") {
                    int control = 0;
                    if (line >> control) {
                        panel->OnBarCommand(panel->ComponentsBar(), control);
                        std::printf("done\n");
                    } else {
                        std::printf("bad control\n");
                    }
                } else {
                    std::printf("unknown command\n");
                }
                std::fflush(stdout);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        if (ms > 0) {
            driver.Advance(static_cast<std::uint64_t>(ms));
            last += std::chrono::milliseconds(ms);
        }
        driver.Pump();
    }
    dialog.DestroyWindow();
    driver.Pump();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SKIN PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%D{%H:%M:%S.%q} %-5p %c: %m%n")));
    log4cplus::Logger::getRoot().addAppender(console);
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::INFO_LOG_LEVEL);
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "status program failed: %s\n", e.what());
        return 1;
    }
}
