// The update manager's reach into the program for the end-to-end programs: the core service's
// options and bases version through the core proxy, the machine's update server, the user's
// temporary folder. Scheduled updates are off, so that only the events start runs.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "gui/connections/RpcProxy.h"
#include "gui/views/update/UpdateManager.h"
#include "gui/views/update/UpdateServices.h"
#include "platform/paths/paths.h"

namespace updatetest {

using namespace KorvelAV;

// One object serves as both the manager's environment and its alert sink, so Run passes it to the
// manager twice. It holds the core proxy by reference, so the proxy must outlive it.
class ProgramEnvironment : public Update::UpdateManagerEnvironment, public Update::UpdateAlerts {
public:
    explicit ProgramEnvironment(Gui::CRpcProxy& core) : core_(core) { }

    bool VirusbaseUpdatesEnabled() override { return false; }
    bool ProgramUpdatesEnabled() override { return false; }
    std::int64_t SecondsSinceActivity() override { return 1000; }
    // Text that std::stol cannot convert, or a value out of range for long, throws and gives the
    // fallback, as empty text does without a throw. Conversion stops at the first character that
    // is no digit: "12abc" reads as 12.
    std::int32_t GetOptionNumber(int id, std::int32_t fallback) override
    {
        const std::string text = Option(id);
        try {
            return text.empty() ? fallback : static_cast<std::int32_t>(std::stol(text));
        } catch (const std::exception&) {
            return fallback;
        }
    }
    // The flag goes through the number: "0" is false and "5" is true, while a word such as "true"
    // does not convert and gives the fallback.
    bool GetOptionBool(int id, bool fallback) override { return GetOptionNumber(id, fallback ? 1 : 0) != 0; }
    std::string GetOptionString(int id, const std::string& fallback) override
    {
        const std::string text = Option(id);
        return text.empty() ? fallback : text;
    }
    std::string BasesVersion() override
    {
        // An exception from the core goes no further than this method, and the caller then gets
        // the text as the failed call left it.
        std::string text;
        try {
            core_.QueryInformation(text, static_cast<InformationID>(3));
        } catch (const std::exception&) { }
        return text;
    }
    std::string UpdateServer() override { return Update::ReadUpdateServer(); }
    std::string TargetDir() override { return ::Platform::Paths::UserTempFolder().string(); }
    std::string Text(unsigned id) override { return id == 13668 ? "ZURIZAPP" : "Update " + std::to_string(id); }

    bool IsFullScreenAppActive() override { return false; }
    bool UpdateNotificationsEnabled() override { return false; }
    void ShowUpdateInfoAlert(const Update::IM_TASK2&, const std::string&) override { }
    void ShowUpdateCompleteAlert(const Update::IM_TASK2&) override { }

private:
    // A failed call is not reported, so with the text still empty the getters above treat it like
    // an unset option.
    std::string Option(int id)
    {
        std::string text;
        try {
            core_.GetOption(text, static_cast<OptionID>(id));
        } catch (const std::exception&) { }
        return text;
    }
    Gui::CRpcProxy& core_;
};

}  // namespace updatetest
