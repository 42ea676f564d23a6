#pragma once

// Conversions between the firewall's and the web filter's own records and the contract's records
// the interface program sees. Every refusal raises the contract's OperationFailed with code 2 and
// one of the texts "Invalid direction", "Invalid address list", "Invalid port list", "Invalid
// application mode", "Invalid rule group" and "Invalid WebFilter rule category"; the output is
// then partly filled and must be discarded. The internal side only ever holds valid values, so in
// normal work only values coming from the pipe are refused.

#include <cstdint>

#include "contract/gen-cpp/KorvelAV_types.h"
#include "ovrcorp/firewall/FwCore.h"
#include "ovrcorp/firewall/RuleModel.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace Firewall {

// Enumeration maps, both ways.
RuleGroup FromFwGroup(int32_t group);
KorvelAV::FwGroup ToFwGroup(RuleGroup group);
// The contract counts application modes from 1: FwApplicationMode 1..4 is ApplicationMode 0..3.
ApplicationMode FromFwApplicationMode(int32_t mode);
KorvelAV::FwApplicationMode ToFwApplicationMode(ApplicationMode mode);
Direction FromFwDirection(int32_t direction);
int32_t ToFwDirection(Direction direction);
WebFilter::Category FromWfCategory(int32_t category);
KorvelAV::WfCategory ToWfCategory(WebFilter::Category category);

// out starts as the default rule; its group id is left as it is. Only the TCP and UDP bits of
// the protocol are carried; empty address or port texts mean any address or port. The steps run
// in field order, so a bad direction is reported before a bad address list.
void FromFwRule(const KorvelAV::FwRule& in, Rule& out);
void ToFwRule(const Rule& in, KorvelAV::FwRule& out);
// The rules of the application are not carried.
void ToFwApplication(const Application& in, KorvelAV::FwApplication& out);
// The id is the question's number (below 2^31), which the reply names; appId is the user-list application
// of the program, -1 for none.
void ToFwNotification(const PendingNotification& in, KorvelAV::FwNotification& out);
void ToWfRule(const WebFilter::WfRule& in, KorvelAV::WfRule& out);
// The contract's web rule as the web filter takes it, the category checked.
WebFilter::WfRule FromWfRule(const KorvelAV::WfRule& in);

}  // namespace Firewall
