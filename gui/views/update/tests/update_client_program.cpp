// The update client as the interface program runs it, for end-to-end tests: the update manager and
// its client queue on the real core and auxiliary service proxies, the GUIRpc server on the user's
// socket, the user's update-data store. Each message to the main window is printed as
// "post <message> <wParam>" on stdout; "ready" once everything is up. SIGTERM or SIGINT stops it.
//
//   update_client_program run <core program folder>
//   update_client_program set <event name>      sets the user's named event and ends
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/views/update/UpdateManager.h"
#include "gui/views/update/UpdateServices.h"
#include "gui/views/update/tests/program_environment.h"
#include "platform/events/named_event.h"
#include "platform/paths/paths.h"

namespace {

using namespace KorvelAV;

class PrintingWindow : public Gui::MainWindowSink {
public:
    bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        std::lock_guard lock(mutex_);
        std::printf("post %u %ju\n", message, static_cast<std::uintmax_t>(wParam));
        std::fflush(stdout);
        return true;
    }

private:
    std::mutex mutex_;
};

int Run(const std::string& coreFolder)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    Shell::CAppSettings settings;
    Shell::CUpdateScheduleStore store(&settings);
    Update::CUpdateData data(store, coreFolder);
    PrintingWindow window;
    Gui::CRpcProxy core;
    Gui::CAuxServiceRpcProxy aux;
    updatetest::ProgramEnvironment environment(core);
    Update::CAppUpdateClientEnvironment::Hooks hooks;
    hooks.showTray = [](const std::string&) {};
    hooks.hideTray = [] {};
    hooks.dispatch = [](std::function<void()>) {};
    // The update server is on the loopback interface: no internet connection is needed.
    hooks.connectionTest = [] { return true; };
    Update::CAppUpdateClientEnvironment clientEnvironment(data, settings, hooks);
    Update::CBaseUpdate manager(store, data, environment, aux, &window, clientEnvironment, environment);
    // The auxiliary service reaches the user's socket when the proxy registers: it serves first.
    Gui::CGUIRpc gui(Gui::GuiRpcReceivers {&manager.Queue(), &manager.Queue(), nullptr});
    gui.Start(3);
    core.SetAutoConnect(true);
    aux.SetAutoConnect(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(core.IsConnected() && aux.IsConnected())) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(
                stderr, "the services did not answer: core %d, auxiliary %d\n", core.IsConnected(), aux.IsConnected());
            return 1;
        }
        core.TryConnect();
        aux.TryConnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    manager.Start();
    std::printf("ready\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    manager.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
        auto event = ::Platform::Events::NamedEvent::Open(argv[2], ::Platform::Events::Scope::User);
        return event && event->Set() ? 0 : 1;
    }
    if (argc != 3 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "usage: %s run <core program folder> | set <event name>\n", argv[0]);
        return 2;
    }
    // The log on stderr: stdout carries the posts.
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%D{%H:%M:%S.%q} %-5p %c: %m%n")));
    log4cplus::Logger::getRoot().addAppender(console);
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    try {
        return Run(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "update client failed: %s\n", e.what());
        return 1;
    }
}
