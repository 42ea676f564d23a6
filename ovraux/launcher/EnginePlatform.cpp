#include "ovraux/launcher/EnginePlatform.h"

#include "ovraux/launcher/UserSession.h"

namespace AuxLaunch {

int IsWow64() { return 0; }

bool StartProcessInUserSession(const std::string& commandLine)
{
    const std::optional<UserSession> session = FindUserSession(std::nullopt);
    if (!session)
        return false;
    LaunchAsUser(*session, commandLine);
    return true;
}

}  // namespace AuxLaunch
