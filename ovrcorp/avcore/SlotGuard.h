#pragma once

#include <memory>
#include <mutex>

namespace AvCore {

// Lets a slot that runs on another thread (the merge thread) reach its owner only while the owner
// lives: Release, called first thing in the owner's destructor, waits for a call in progress and
// turns later calls into no-ops.
template <class T>
class SlotGuard {
public:
    explicit SlotGuard(T* owner) : state_(std::make_shared<State>(owner)) { }
    ~SlotGuard() { Release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

    void Release()
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        state_->owner = nullptr;
    }

    // A callable for a signal: f(owner, args...) while the owner lives.
    template <class F>
    auto Bind(F f)
    {
        return [state = state_, f](auto&&... args) {
            std::lock_guard<std::recursive_mutex> lock(state->mutex);
            if (state->owner)
                f(*state->owner, args...);
        };
    }

    // As Bind, for a signal whose slots answer: f(owner, args...) while the owner lives, else
    // fallback.
    template <class R, class F>
    auto BindOr(R fallback, F f)
    {
        return [state = state_, fallback, f](auto&&... args) -> R {
            std::lock_guard<std::recursive_mutex> lock(state->mutex);
            return state->owner ? f(*state->owner, args...) : fallback;
        };
    }

private:
    struct State {
        explicit State(T* o) : owner(o) { }
        std::recursive_mutex mutex;
        T* owner;
    };
    std::shared_ptr<State> state_;
};

}  // namespace AvCore
