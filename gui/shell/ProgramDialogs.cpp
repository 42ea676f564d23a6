#include "gui/shell/ProgramDialogs.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/pages/alerts/ServiceWindows.h"
#include "gui/pages/base/AutoRestartDlg.h"
#include "gui/pages/base/DlgMainClose.h"
#include "gui/shell/AppSettings.h"

namespace KorvelAV::Shell {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

}  // namespace

void AddProgramDialogs(MainWindowDialogs& dialogs, CAppSettings& settings, std::function<std::uint32_t()> coreState)
{
    dialogs.mainClose = [&settings](CWnd* parent) {
        CDlgMainClose notice(settings, parent);
        notice.DoModal();
    };
    dialogs.autoRestart = [](CWnd* parent) {
        CAutoRestartDlg question(parent);
        AutoRestartAnswer answer;
        const INT_PTR result = question.DoModal();
        if (result == -1) {
            // A skin without the question must not keep the user from leaving.
            LOG4CPLUS_WARN(Log(), "The auto-restart question could not be shown; the program exits");
            return answer;
        }
        answer.result = static_cast<int>(result);
        answer.restartLater = answer.result == IDOK && question.RestartWanted();
        answer.delay = answer.restartLater ? question.RestartDelay() : 0;
        return answer;
    };
    dialogs.coreRepair = [coreState = std::move(coreState)](CWnd* parent) {
        auto* main = dynamic_cast<CVeridanDlg*>(parent);
        CDlgCoreRepair window([&coreState] { return coreState ? static_cast<int>(coreState()) : 0; }, parent,
            [main](HWND hwnd) {
                if (main)
                    main->PublishCoreRepairWindow(hwnd);
            });
        window.DoModal();
    };
}

}  // namespace KorvelAV::Shell
