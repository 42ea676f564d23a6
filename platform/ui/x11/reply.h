// A reply or event that xcb allocated, freed when it goes out of scope.
#pragma once

#include <cstdlib>

namespace ui::x11 {

template <typename T>
struct Reply {
    explicit Reply(T* reply) : p(reply) { }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T* p;
};

}  // namespace ui::x11
