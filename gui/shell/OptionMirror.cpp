#include "gui/shell/OptionMirror.h"

namespace KorvelAV::Shell {

std::string GetOptionString(Gui::CRpcProxy& core, OptionID id)
{
    std::string text;
    if (!core.IsConnected() || !Gui::Answered(core, [&](ServiceRpcClient& c) { c.GetOption(text, id); }))
        return std::string();
    return text;
}

bool SetOptionString(Gui::CRpcProxy& core, OptionID id, const std::string& value)
{
    return core.IsConnected() && Gui::Answered(core, [&](ServiceRpcClient& c) { c.SetOption(id, value); });
}

void ResetOptionValue(Gui::CRpcProxy& core, OptionID id)
{
    if (core.IsConnected())
        core.ResetOption(id);
}

COptionMirror::COptionMirror(Gui::CRpcProxy& core) : CCollectionMirror(Gui::kSettingsCollectionId), core_(core) { }

bool COptionMirror::Refresh()
{
    if (!Update(core_))
        return false;
    changed();
    return true;
}

std::string COptionMirror::Value(OptionID id) const
{
    const auto found = items.find(static_cast<std::int64_t>(id));
    return found == items.end() || !found->second ? std::string() : *found->second;
}

}  // namespace KorvelAV::Shell
