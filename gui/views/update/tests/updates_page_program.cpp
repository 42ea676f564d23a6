// The updates page as the interface program runs it, for end-to-end tests: the main window over a
// skin, headless on the windowing layer's virtual clock, showing page 15; the update manager and
// its client queue on the application's core and auxiliary proxies, posting to the main window;
// the GUIRpc server on the user's socket. "ready" on stdout once everything is up; then one
// command a line on stdin:
//   state          prints "state link255=E link256=E panel=P position=N last=T bases=V link=L"
//                  (E 1 enabled, 0 not; P hidden, progress or message; L 1 when the message holds
//                  a link; T and V the texts of labels 272 and 301)
//   click ID       clicks the page's control ID as the mouse does
//   clicklink      clicks the link in the panel's message
//   advance MS     moves the virtual clock
// Between commands the program handles its window messages. SIGTERM, SIGINT or the end of stdin
// stop it.
//
//   updates_page_program SKIN CORE_PROGRAM_FOLDER
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/skin/SkinStore.h"
#include "gui/views/update/PageMainUpdates.h"
#include "gui/views/update/UpdateManager.h"
#include "gui/views/update/UpdateServices.h"
#include "gui/views/update/tests/program_environment.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;
using Update::CPageMainUpdates;
using Update::CUpdaterDlg;

// Posts to the main window once it exists.
class WindowPoster : public Gui::MainWindowSink {
public:
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        HWND window = window_.load();
        return window && ::PostMessage(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    }
    void Set(HWND window) { window_ = window; }

private:
    std::atomic<HWND> window_ {nullptr};
};

std::string TextOf(HWND item)
{
    char text[512] = {};
    if (item)
        ::GetWindowText(item, text, sizeof text);
    return text;
}

class PageDriver {
public:
    PageDriver(ui::testing::Driver& driver, CPageMainUpdates& page) : driver_(driver), page_(page) { }

    std::string State() const
    {
        CUpdaterDlg& panel = page_.Panel();
        const char* mode = "hidden";
        if (::IsWindowVisible(panel.m_hWnd))
            mode = ::IsWindowVisible(Panel(CUpdaterDlg::kMessage)) ? "message" : "progress";
        std::ostringstream out;
        out << "state link255=" << Enabled(CPageMainUpdates::kUpdateBases)
            << " link256=" << Enabled(CPageMainUpdates::kUpdateApplication) << " panel=" << mode
            << " position=" << panel.Position() << " last=" << Quoted(TextOf(Item(CPageMainUpdates::kLastBases)))
            << " bases=" << Quoted(TextOf(Item(CPageMainUpdates::kBasesVersion)))
            << " link=" << (panel.MessageRtf().find("HYPERLINK") != std::string::npos);
        return out.str();
    }
    bool Click(UINT id)
    {
        HWND item = Item(id);
        if (!item)
            return false;
        RECT r;
        ::GetWindowRect(item, &r);
        driver_.Click(POINT {r.left + 6, (r.top + r.bottom) / 2});
        return true;
    }
    bool ClickLink()
    {
        HWND label = Panel(CUpdaterDlg::kMessage);
        const std::size_t at = TextOf(label).find("proxy");
        if (at == std::string::npos)
            return false;
        POINTL p {};
        ::SendMessage(label, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), static_cast<LPARAM>(at + 1));
        POINT screen {static_cast<LONG>(p.x + 2), static_cast<LONG>(p.y + 5)};
        ::ClientToScreen(label, &screen);
        driver_.Click(screen);
        return true;
    }

private:
    HWND Item(UINT id) const { return ::GetDlgItem(page_.m_hWnd, static_cast<int>(id)); }
    HWND Panel(UINT id) const { return ::GetDlgItem(page_.Panel().m_hWnd, static_cast<int>(id)); }
    int Enabled(UINT id) const { return ::IsWindowEnabled(Item(id)) ? 1 : 0; }
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    ui::testing::Driver& driver_;
    CPageMainUpdates& page_;
};

// One command; false for an unknown one.
bool Handle(const std::string& line, ui::testing::Driver& driver, PageDriver& page)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    bool ok = false;
    if (command == "state") {
        driver.Pump();
        std::printf("%s\n", page.State().c_str());
        ok = true;
    } else if (command == "click") {
        unsigned id = 0;
        ok = (in >> id) && page.Click(id);
        std::printf("%s\n", ok ? "done" : "no such control");
    } else if (command == "clicklink") {
        ok = page.ClickLink();
        std::printf("%s\n", ok ? "done" : "no link");
    } else if (command == "advance") {
        std::uint64_t ms = 0;
        ok = static_cast<bool>(in >> ms);
        if (ok)
            driver.Advance(ms);
        std::printf("%s\n", ok ? "done" : "bad time");
    } else {
        std::printf("unknown command\n");
    }
    std::fflush(stdout);
    driver.Pump();
    return ok;
}

// Whether one of the blocked stop signals is waiting.
bool StopAsked()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT);
}

int Run(const std::string& skin, const std::string& coreFolder)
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
    Shell::CAppSettings settings;
    Shell::CUpdateScheduleStore store(&settings);
    Shell::SetUpdateScheduleStore(&store);
    Update::CUpdateData data(store, coreFolder);
    WindowPoster window;
    Gui::CRpcProxy& core = app.GetRpcProxy();
    Gui::CAuxServiceRpcProxy& aux = app.GetAuxRpcProxy();
    updatetest::ProgramEnvironment environment(core);
    Update::CAppUpdateClientEnvironment::Hooks hooks;
    hooks.showTray = [](const std::string&) {};
    hooks.hideTray = [] {};
    hooks.dispatch = [](std::function<void()>) {};
    // The update server is on the loopback interface: no internet connection is needed.
    hooks.connectionTest = [] { return true; };
    Update::CAppUpdateClientEnvironment clientEnvironment(data, settings, hooks);
    {
        Update::CBaseUpdate manager(store, data, environment, aux, &window, clientEnvironment, environment);
        Gui::CGUIRpc gui(Gui::GuiRpcReceivers {&manager.Queue(), &manager.Queue(), &window});
        gui.Start(3);
        core.SetAutoConnect(true);
        aux.SetAutoConnect(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(core.IsConnected() && aux.IsConnected())) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the services did not answer: core %d, auxiliary %d\n", core.IsConnected(),
                    aux.IsConnected());
                return 1;
            }
            core.TryConnect();
            aux.TryConnect();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Shell::MainWindowParts parts;
        parts.serviceState = [](const std::string&) { return 4u; };
        parts.programPath = coreFolder + "/ulmara";
        parts.updateClient = &manager;
        Shell::CVeridanDlg dialog(app, std::move(parts));
        if (!dialog.Create(Shell::kMainDialogTemplate, nullptr)) {
            std::fprintf(stderr, "the main window was not created\n");
            return 1;
        }
        auto* page = dynamic_cast<CPageMainUpdates*>(dialog.Page(Shell::PageId::Updates));
        if (!page) {
            std::fprintf(stderr, "the main window has no updates page\n");
            dialog.DestroyWindow();
            return 1;
        }
        window.Set(dialog.m_hWnd);
        dialog.SelectPage(15);
        driver.Pump();
        manager.Start();
        PageDriver pageDriver(driver, *page);
        std::printf("ready\n");
        std::fflush(stdout);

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
                    Handle(pending.substr(0, end), driver, pageDriver);
                    pending.erase(0, end + 1);
                }
            }
            driver.Pump();
        }
        window.Set(nullptr);
        manager.Stop();
        dialog.DestroyWindow();
        driver.Pump();
    }
    Shell::SetUpdateScheduleStore(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SKIN CORE_PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%D{%H:%M:%S.%q} %-5p %c: %m%n")));
    log4cplus::Logger::getRoot().addAppender(console);
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "updates page program failed: %s\n", e.what());
        return 1;
    }
}
