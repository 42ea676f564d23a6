// The accordion of the protection status panel: collapsible bars, each a header (state icon,
// title, expand toggle) above a stack of alternative bodies of which one, the current one, shows
// while the bar is expanded. At most one bar is expanded; bars slide open and shut on animation
// threads that the list keeps and joins. A body is a skinned child dialog whose template id is
// its identity; the clicks of its links reach one callback of the owner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "gui/skin/SkinDialog.h"
#include "platform/ui/mfc/afxwin.h"

namespace KorvelAV::Status {

// Entries under keys 1, 2, ... in insertion order; the first entry inserted becomes current.
template <class Entry>
class KeyedStore {
public:
    unsigned Insert(Entry entry)
    {
        const unsigned key = ++last_;
        entries_.emplace(key, std::move(entry));
        if (current_ == 0)
            current_ = key;
        return key;
    }
    Entry* Find(unsigned key)
    {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }
    Entry* Current() { return Find(current_); }
    unsigned CurrentKey() const { return current_; }
    void SetCurrent(unsigned key) { current_ = key; }
    std::map<unsigned, Entry>& Entries() { return entries_; }

private:
    std::map<unsigned, Entry> entries_;
    unsigned current_ = 0;
    unsigned last_ = 0;
};

// One bar's geometry for an animation pass, in the owner's client coordinates.
struct BarFrame {
    int startX = 0, startY = 0;  // where the header was placed
    int headerX = 0, headerY = 0, headerWidth = 0, headerHeight = 0;
    bool expanded = false;
    bool hasBody = false;
    int fullWidth = 0, fullHeight = 0;  // of the current body
    int bodyX = 0, bodyY = 0, bodyWidth = 0, bodyHeight = 0;
    bool hideBody = false;  // set by a pass: a collapsing body reached nothing
};

// One animation pass over the bars in key order with `step` pixels (0: a tenth of each body's
// full height; negative for a collapsing bar). Moves each header down by the height change of
// the bars above it (never above its start), places the body under its header and grows or
// shrinks it within 0 and its full size. True when any header or body changed.
bool AnimationPass(std::vector<BarFrame>& bars, int step);

class CProtectionStatusBarHeader : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 9310;
    static constexpr int kToggle = 9311;
    static constexpr int kTitle = 9312;
    static constexpr UINT kIcons = 9321;  // four frames side by side

    CProtectionStatusBarHeader() : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr) { }

    boost::signals2::signal<void(unsigned bar)> expandRequested, collapseRequested;

    void SetId(unsigned bar) { bar_ = bar; }
    void SetTitle(const std::string& text);
    std::string Title();
    void SetIcon(int index) { icon_ = index; }
    int Icon() const { return icon_; }
    // The toggle is pressed.
    bool IsExpanded();
    void SetExpanded(bool expanded);
    // The frame a paint draws: index 4 or more draws frame 0.
    static int PaintedFrame(int index) { return index >= 0 && index < 4 ? index : 0; }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawOverSkin(CDC* dc) override;

private:
    unsigned bar_ = 0;
    int icon_ = 0;
    CBitmap icons_;
    bool iconsLoaded_ = false;
};

class CProtectionStatusBarBody : public CVSSkinDialogT<CVSDialog> {
public:
    explicit CProtectionStatusBarBody(UINT templateId) : CVSSkinDialogT<CVSDialog>(templateId, nullptr) { }

    boost::signals2::signal<void(unsigned bar, int control)> clicked;

    void SetId(unsigned bar) { bar_ = bar; }
    int FullWidth() const { return fullWidth_; }
    int FullHeight() const { return fullHeight_; }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    unsigned bar_ = 0;
    int fullWidth_ = 0, fullHeight_ = 0;
};

class CProtectionStatusBarList {
public:
    using Callback = std::function<void(unsigned bar, int control)>;
    static constexpr int kAutomaticStep = 0;
    static constexpr int kImmediateStep = 1000;

    CProtectionStatusBarList(CWnd* owner, Callback callback);
    // Stops the animations and joins their threads.
    ~CProtectionStatusBarList();
    CProtectionStatusBarList(const CProtectionStatusBarList&) = delete;
    CProtectionStatusBarList& operator=(const CProtectionStatusBarList&) = delete;

    unsigned AddBar(int x, int y, const std::string& title);
    unsigned AddBody(unsigned bar, int state, UINT templateId);
    void SelectBody(unsigned bar, unsigned body);
    void SetTitle(unsigned bar, const std::string& text);
    void SetState(unsigned bar, int state);
    void SetBodyText(unsigned bar, unsigned body, int control, const std::string& text);
    // At most 255 characters; empty for an unknown key or control.
    std::string GetBodyText(unsigned bar, unsigned body, int control);
    void CenterBodyText(unsigned bar, unsigned body, int control);
    void ShowBodyControl(unsigned bar, unsigned body, int control, bool show);
    CWnd* GetBodyWindow(unsigned bar, unsigned body);
    void Expand(unsigned bar) { Animate(0, bar, kAutomaticStep); }
    void Collapse(unsigned bar) { Animate(1, bar, kAutomaticStep); }
    void ExpandNow(unsigned bar) { Animate(0, bar, kImmediateStep); }

    // For the views and tests.
    CProtectionStatusBarHeader* Header(unsigned bar);
    unsigned CurrentBar();
    unsigned CurrentBody(unsigned bar);
    bool IsExpanded(unsigned bar);
    // Whether an animation thread is still running its passes.
    bool Animating();
    // Waits, dispatching the messages the animation sends to this thread, until every
    // animation thread has ended or `timeoutMs` passed; true when they ended.
    bool WaitForAnimations(int timeoutMs);
    // One animation pass over every bar under the pass lock, its window moves made; true when
    // something moved. The animation threads run it until nothing moves.
    bool RunPass(int step);
    // Passes run so far by this list's animations.
    int PassCount() const { return passes_.load(); }
    // Animation threads of every list that have not ended.
    static int RunningAnimations();

private:
    struct BodyEntry {
        int state = 0;
        std::shared_ptr<CProtectionStatusBarBody> body;
        int x = 0, y = 0;  // current place
        int width = 0, height = 0;  // current size
    };
    struct Bar {
        int x = 0, y = 0;
        int headerX = 0, headerY = 0;
        int headerWidth = 0, headerHeight = 0;  // measured once the header exists
        bool expanded = false;
        std::unique_ptr<CProtectionStatusBarHeader> header;
        KeyedStore<BodyEntry> bodies;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    Bar* FindBar(unsigned bar);
    BodyEntry* FindBody(unsigned bar, unsigned body);
    void Animate(int mode, unsigned bar, int step);
    void RunAnimation(int mode, unsigned bar, int step);
    void ExpandOnly(unsigned bar);
    void ReapWorkers();

    CWnd* const owner_;
    Callback callback_;
    std::atomic<int> mode_ {0};
    // Guards the stores; never held across a window call.
    std::mutex storeLock_;
    KeyedStore<std::unique_ptr<Bar>> bars_;
    // Serialises the animation passes.
    std::mutex passLock_;
    std::atomic<bool> stopping_ {false};
    std::atomic<int> passes_ {0};
    std::mutex workersLock_;
    std::vector<Worker> workers_;
};

}  // namespace KorvelAV::Status
