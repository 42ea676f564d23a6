// The core service's options, one at a time and as a local mirror. Every call goes through the
// core proxy and does nothing while it is not connected.
#pragma once

#include <string>

#include <boost/signals2/signal.hpp>

#include "gui/connections/CollectionMirror.h"

namespace KorvelAV::Shell {

// The option's text while connected, else empty.
std::string GetOptionString(Gui::CRpcProxy& core, OptionID id);
// True when the service took the value; false without a connection or when it refused it.
bool SetOptionString(Gui::CRpcProxy& core, OptionID id, const std::string& value);
void ResetOptionValue(Gui::CRpcProxy& core, OptionID id);

// Every option of the core service by id, brought up to date with one delta per Refresh. A
// restarted service (a new connection, or a version below the held one) is read again whole,
// so no option keeps the value of an earlier run.
class COptionMirror : public Gui::CCollectionMirror<std::string> {
public:
    explicit COptionMirror(Gui::CRpcProxy& core);

    // One refresh step; raises `changed` and returns true when the options changed, or the
    // connection was first seen lost or back.
    bool Refresh();
    // The held text of an option; empty when the mirror holds none.
    std::string Value(OptionID id) const;

    boost::signals2::signal<void()> changed;

private:
    Gui::CRpcProxy& core_;
};

}  // namespace KorvelAV::Shell
