// Local copies of the core service's collections (active threats, quarantine, the threats of a
// task, features, settings), each brought up to date with one delta request per Update.
//
// A mirror keeps its items as shared pointers keyed by entry id, and `order` lists the ids in the
// order they first arrived; views read both directly, on the thread that updates the mirror.
// Update is all or nothing: the entries of a delta are read first and applied only when the
// connection they were read on is still the one held, so an update that loses its connection
// keeps nothing of the delta and no snapshot. An entry the service refuses between the delta and
// its read adds no item and leaves an existing one as it was. After a new connection, or a
// snapshot below the stored one (a service that restarted counts again from 0), the mirror drops
// its items and reads the collection again from 0 in the same update.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "gui/connections/RpcProxy.h"

namespace KorvelAV::Gui {

// The contract's well-known collection ids as constants, usable while static objects are built
// (the generated constants object may not exist yet then); a test holds them to the contract.
inline constexpr std::int64_t kActiveThreatsCollectionId = 0x4000000000000001;
inline constexpr std::int64_t kQuarantineCollectionId = 0x4000000000000002;
inline constexpr std::int64_t kSettingsCollectionId = 0x4000000000000004;
inline constexpr std::int64_t kFeaturesCollectionId = 0x4000000000000005;

// One threat row of a view.
struct RThreatEntry {
    ThreatEntry threat;
    std::int32_t iconKind = 0;  // row image: 1 suspected, 3 container, 5 any other
    std::int32_t chosenAction = 0;  // the Action a view applies to the threat
    std::int32_t actionState = 0;
};

// The first of disinfect, quarantine and delete that `actionMask` allows; 0 for none.
std::int32_t FirstAllowedAction(std::int32_t actionMask);

// Runs one client call through the proxy's guard; true when the service answered it.
template <class Operation>
bool Answered(CRpcProxy& proxy, Operation&& operation)
{
    return proxy.Invoke(
        [&](ServiceRpcClient& client) {
            operation(client);
            return true;
        },
        false);
}

// Which entries of a collection a mirror keeps (Accept) and how it reads one into its item
// (Fill, false when the service gave no answer), for each item kind.
template <class T>
struct MirrorItems;

// Threat rows: the active threats, the quarantine (read as quarantine entries), a task's threats.
template <>
struct MirrorItems<RThreatEntry> {
    bool showHidden = true;  // whether active threats marked hidden stay
    bool Accept(CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id) const;
    bool Fill(RThreatEntry& item, CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id, bool isNew) const;
};

// Feature statuses, keyed by FeatureID.
template <>
struct MirrorItems<std::int32_t> {
    bool Accept(CRpcProxy&, std::int64_t, std::int64_t) const { return true; }
    bool Fill(std::int32_t& item, CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id, bool isNew) const;
};

// Option texts, keyed by OptionID.
template <>
struct MirrorItems<std::string> {
    bool Accept(CRpcProxy&, std::int64_t, std::int64_t) const { return true; }
    bool Fill(std::string& item, CRpcProxy& proxy, std::int64_t collectionId, std::int64_t id, bool isNew) const;
};

template <class T>
class CCollectionMirror {
public:
    using Item = std::shared_ptr<T>;

    explicit CCollectionMirror(std::int64_t collectionId, MirrorItems<T> kind = {})
        : collectionId_(collectionId), kind_(std::move(kind))
    { }

    // Brings the mirror up to date; true when its views must be redrawn (entries changed, or
    // the connection was first seen lost or back).
    bool Update(CRpcProxy& proxy);

    std::int64_t CollectionId() const { return collectionId_; }
    std::int64_t StoredSnapshot() const { return storedSnapshot_; }
    // Whether the proxy held a connection when the mirror last reported it.
    bool Connected() const { return connected_; }
    // How many times Update reported a change, and the first position in `order` whose item or
    // place the last such Update changed (the old count when it only added items at the end),
    // so that a view in step with the one before can redraw only the rows from there on.
    std::uint64_t Changes() const { return changes_; }
    std::size_t FirstChangedRow() const { return firstChanged_; }

    bool Accept(CRpcProxy& proxy, std::int64_t id) const { return kind_.Accept(proxy, collectionId_, id); }
    bool Fill(T& item, CRpcProxy& proxy, std::int64_t id, bool isNew) const
    {
        return kind_.Fill(item, proxy, collectionId_, id, isNew);
    }
    // Reads one entry now and adds or updates its item; nothing changes when it is not answered.
    void Refresh(CRpcProxy& proxy, std::int64_t id)
    {
        Staged staged = Stage(proxy, id, false);
        if (staged.item) {
            Apply(staged);
            Changed(0);
        }
    }
    // Drops the item of `id`; the number of items dropped (0 or 1).
    std::size_t Remove(std::int64_t id)
    {
        std::erase(order, id);
        const std::size_t n = items.erase(id);
        if (n)
            Changed(0);
        return n;
    }

    std::map<std::int64_t, Item> items;
    std::vector<std::int64_t> order;  // ids of `items`, in the order they were first added

private:
    struct Staged {
        std::int64_t id = 0;
        Item item;  // empty when the entry was not answered
        bool isNew = false;
    };

    bool ReadDelta(CRpcProxy& proxy, CollectionDelta& delta, std::int64_t from) const
    {
        return Answered(proxy, [&](ServiceRpcClient& c) { c.GetCollectionDelta(delta, collectionId_, from); });
    }

    // An item read for `id` without touching the mirror: a copy of the held one, or a new one
    // when there is none or `fresh` says the held items are being replaced.
    Staged Stage(CRpcProxy& proxy, std::int64_t id, bool fresh) const
    {
        const auto held = fresh ? items.end() : items.find(id);
        Staged staged {id, nullptr, held == items.end()};
        Item item = staged.isNew ? std::make_shared<T>() : std::make_shared<T>(*held->second);
        if (Fill(*item, proxy, id, staged.isNew))
            staged.item = std::move(item);
        return staged;
    }

    void Apply(Staged& staged)
    {
        if (staged.isNew) {
            items.emplace_hint(items.end(), staged.id, std::move(staged.item));
            order.push_back(staged.id);
        } else {
            // The item keeps its identity, so a view holding it sees the new values.
            *items[staged.id] = *staged.item;
        }
    }

    bool SetConnected(bool now)
    {
        if (std::exchange(connected_, now) == now)
            return false;
        return Changed(0);
    }
    bool Changed(std::size_t firstRow)
    {
        ++changes_;
        firstChanged_ = firstRow;
        return true;
    }

    std::int64_t storedSnapshot_ = 0;
    const std::int64_t collectionId_;
    bool connected_ = false;
    std::uint64_t changes_ = 0;
    std::size_t firstChanged_ = 0;
    std::uint64_t appliedSerial_ = 0;  // the proxy's connection of the last applied delta
    MirrorItems<T> kind_;
};

template <class T>
bool CCollectionMirror<T>::Update(CRpcProxy& proxy)
{
    if (!proxy.IsConnected())
        return SetConnected(false);
    const std::uint64_t serial = proxy.ConnectionSerial();

    // On a new connection the service may have restarted and count again from 0.
    bool resync = appliedSerial_ != 0 && appliedSerial_ != serial;
    CollectionDelta delta;
    bool answered = ReadDelta(proxy, delta, resync ? 0 : storedSnapshot_);
    if (answered && !resync && delta.snapshot < storedSnapshot_) {
        resync = true;
        delta = CollectionDelta();
        answered = ReadDelta(proxy, delta, 0);
    }

    const bool apply = answered && (resync || delta.snapshot > storedSnapshot_);
    std::vector<Staged> refreshed;
    std::vector<std::int64_t> removed;  // ascending, as the change list is
    if (apply) {
        for (const auto& [id, present] : delta.changeList) {
            if (present && Accept(proxy, id)) {
                Staged staged = Stage(proxy, id, resync);
                if (staged.item)
                    refreshed.push_back(std::move(staged));
            } else if (!resync) {
                removed.push_back(id);
            }
        }
    }

    // Entries read on a connection that is gone may belong to another run of the service.
    if (!proxy.IsConnected() || proxy.ConnectionSerial() != serial)
        return SetConnected(proxy.IsConnected());

    if (resync && !apply) {
        // The collection is refused on the new connection (a task of an earlier run): it is gone.
        items.clear();
        order.clear();
        storedSnapshot_ = 0;
        appliedSerial_ = serial;
        connected_ = true;
        return Changed(0);
    }
    if (!apply)
        return SetConnected(true);

    // Rows before the first one touched keep their items and places.
    std::size_t firstRow = resync || !removed.empty() ? 0 : order.size();
    for (const Staged& staged : refreshed)
        if (!staged.isNew && firstRow > 0)
            firstRow = std::min(firstRow,
                static_cast<std::size_t>(std::find(order.begin(), order.end(), staged.id) - order.begin()));
    if (resync) {
        items.clear();
        order.clear();
    }
    if (!removed.empty()) {
        // One pass over `order` for the whole delta, however many ids it removes; a removal of
        // most items walks the map once instead of looking each id up.
        if (removed.size() * 8 < items.size()) {
            for (const std::int64_t id : removed)
                items.erase(id);
        } else {
            auto at = items.begin();
            for (const std::int64_t id : removed) {
                while (at != items.end() && at->first < id)
                    ++at;
                if (at != items.end() && at->first == id)
                    at = items.erase(at);
            }
        }
        std::erase_if(order, [&](std::int64_t id) { return std::binary_search(removed.begin(), removed.end(), id); });
    }
    for (Staged& staged : refreshed)
        Apply(staged);
    storedSnapshot_ = delta.snapshot;
    appliedSerial_ = serial;
    connected_ = true;
    return Changed(firstRow);
}

// A threat collection: active threats, quarantine, or the threats of one task.
class CThreatCollectionMirror : public CCollectionMirror<RThreatEntry> {
public:
    CThreatCollectionMirror(std::int64_t collectionId, bool showHidden)
        : CCollectionMirror(collectionId, MirrorItems<RThreatEntry> {showHidden}), showHidden_(showHidden)
    { }
    bool ShowHidden() const { return showHidden_; }

    // The number of rows a view shows, and the row at `n` in display order: null when `n` is out
    // of range or its id has no item.
    int GetCount() const { return static_cast<int>(order.size()); }
    std::shared_ptr<RThreatEntry> GetAt(int n) const
    {
        if (n < 0 || n >= GetCount())
            return nullptr;
        const auto found = items.find(order[static_cast<std::size_t>(n)]);
        return found == items.end() ? nullptr : found->second;
    }

private:
    bool showHidden_;
};

// The views' name for a threat collection.
using CThreatsCache = CThreatCollectionMirror;

// The mirrors the main window keeps, with one change signal each.
class ServiceCollectionMirrors {
public:
    boost::signals2::signal<void()> ThreatsChanged;
    boost::signals2::signal<void()> QuarantineChanged;
    boost::signals2::signal<void()> FeaturesChanged;

    // Updates each mirror in turn and fires the signal of each one that changed.
    void Update(CRpcProxy& proxy);

    CThreatCollectionMirror threats {kActiveThreatsCollectionId, false};
    CThreatCollectionMirror quarantine {kQuarantineCollectionId, true};
    CCollectionMirror<std::int32_t> features {kFeaturesCollectionId};
};

}  // namespace KorvelAV::Gui
