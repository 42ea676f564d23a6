#include "gui/connections/CollectionMirror.h"

namespace KorvelAV::Gui {

std::int32_t FirstAllowedAction(std::int32_t actionMask)
{
    for (const Action action : {Action::ACTION_DISINFECT, Action::ACTION_QUARANTINE, Action::ACTION_DELETE})
        if (actionMask & action)
            return action;
    return 0;
}

bool MirrorItems<RThreatEntry>::Accept(CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id) const
{
    if (collectionId != kActiveThreatsCollectionId || showHidden)
        return true;
    // An entry that cannot be read is kept: its Fill decides.
    ThreatEntry entry;
    proxy.GetThreatEntry(entry, collectionId, id);
    return !entry.isHidden;
}

bool MirrorItems<RThreatEntry>::Fill(
    RThreatEntry& item, CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id, bool isNew) const
{
    ThreatEntry& threat = item.threat;
    if (collectionId != kQuarantineCollectionId) {
        if (!Answered(proxy, [&](ServiceRpcClient& c) { c.GetThreatEntry(threat, collectionId, id); }))
            return false;
    } else {
        QuarantineEntry entry;
        if (!Answered(proxy, [&](ServiceRpcClient& c) { c.GetQuarantineEntry(entry, id); }))
            return false;
        threat.id = id;
        threat.actionMask = entry.actionMask;
        threat.isSuspected = entry.isSuspected;
        threat.isContainer = false;
        threat.name = entry.name;
        threat.path = entry.path;
        threat.status = static_cast<ActionStatus>(0);
        threat.type = entry.type;
    }
    item.iconKind = threat.isSuspected ? 1 : threat.isContainer ? 3 : 5;
    // A choice made in a view survives later reads of the entry.
    if (isNew) {
        item.chosenAction = FirstAllowedAction(threat.actionMask);
        item.actionState = 0;
    }
    return true;
}

bool MirrorItems<std::int32_t>::Fill(std::int32_t& item, CRpcProxy& proxy, std::int64_t, std::int64_t id, bool) const
{
    const auto feature = static_cast<FeatureID>(static_cast<std::int32_t>(id));
    return Answered(proxy, [&](ServiceRpcClient& c) { item = c.GetFeatureStatus(feature); });
}

bool MirrorItems<std::string>::Fill(std::string& item, CRpcProxy& proxy, std::int64_t, std::int64_t id, bool) const
{
    const auto option = static_cast<OptionID>(static_cast<std::int32_t>(id));
    return Answered(proxy, [&](ServiceRpcClient& c) { c.GetOption(item, option); });
}

void ServiceCollectionMirrors::Update(CRpcProxy& proxy)
{
    if (threats.Update(proxy))
        ThreatsChanged();
    if (quarantine.Update(proxy))
        QuarantineChanged();
    if (features.Update(proxy))
        FeaturesChanged();
}

}  // namespace KorvelAV::Gui
