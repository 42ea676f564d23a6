// Helpers for the standard controls' tests: a host window that records the notifications its
// controls send and lets a test answer owner-draw and colour messages, and input helpers.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/tests/gdi_testkit.h"

namespace uitest {

struct Note {
    UINT message = 0;  // WM_COMMAND, WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM, WM_COMPAREITEM
    int id = 0;
    UINT code = 0;  // the notification code, or the item state / item id
    bool operator==(const Note& o) const { return message == o.message && id == o.id && code == o.code; }
};
inline std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << std::hex << n.message << std::dec << "," << n.id << "," << n.code << "}";
}

class Host {
public:
    Host(int width = 400, int height = 300)
    {
        static const char* cls = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = "ControlHost";
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            RegisterClassEx(&wc);
            return "ControlHost";
        }();
        hwnd_ = CreateWindowEx(
            0, cls, "host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetActiveWindow(hwnd_);
    }
    ~Host()
    {
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HWND Hwnd() const { return hwnd_; }
    HWND Add(const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy, int id, DWORD ex = 0)
    {
        return CreateWindowEx(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, hwnd_,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
    // Notifications only (WM_COMMAND codes by control id), taken and cleared.
    std::vector<Note> Take(UINT only = 0)
    {
        std::vector<Note> out;
        for (const Note& n : notes_)
            if (!only || n.message == only)
                out.push_back(n);
        notes_.clear();
        return out;
    }
    // The notification codes of one control, taken; the others' notes stay.
    std::vector<UINT> Codes(int id)
    {
        std::vector<UINT> out;
        std::vector<Note> rest;
        for (const Note& n : notes_)
            if (n.message == WM_COMMAND && n.id == id)
                out.push_back(n.code);
            else
                rest.push_back(n);
        notes_.swap(rest);
        return out;
    }

    // Answers a message before the default: return true with *result set to take it.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> handler;
    // Item heights WM_MEASUREITEM answers, by item id (others keep the control's default).
    std::function<UINT(UINT)> measure;

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Host*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProc(hwnd, msg, wParam, lParam);
        LRESULT r = 0;
        if (self->handler && self->handler(msg, wParam, lParam, &r))
            return r;
        switch (msg) {
        case WM_COMMAND:
            self->notes_.push_back(Note {msg, LOWORD(wParam), HIWORD(wParam)});
            return 0;
        case WM_DRAWITEM: {
            const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            self->notes_.push_back(Note {msg, static_cast<int>(d->CtlID), d->itemState});
            return TRUE;
        }
        case WM_MEASUREITEM: {
            auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            self->notes_.push_back(Note {msg, static_cast<int>(m->CtlID), m->itemID});
            if (self->measure)
                m->itemHeight = self->measure(m->itemID);
            return TRUE;
        }
        case WM_DELETEITEM: {
            const auto* d = reinterpret_cast<const DELETEITEMSTRUCT*>(lParam);
            self->notes_.push_back(Note {msg, static_cast<int>(d->CtlID), static_cast<UINT>(d->itemData)});
            return TRUE;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
    }

    HWND hwnd_ = nullptr;
    std::vector<Note> notes_;
};

// The centre of a control's client rectangle, or a client point of it, on the screen.
inline POINT ScreenPoint(HWND hwnd, int x = -1, int y = -1)
{
    RECT r;
    GetClientRect(hwnd, &r);
    POINT p {x < 0 ? r.right / 2 : x, y < 0 ? r.bottom / 2 : y};
    ClientToScreen(hwnd, &p);
    return p;
}

// Types ASCII letters, digits and spaces as key presses.
inline void Type(ui::testing::Driver& driver, const std::string& text)
{
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            driver.Key(static_cast<UINT>(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'Z') {
            driver.KeyDown(VK_SHIFT);
            driver.Key(static_cast<UINT>(c));
            driver.KeyUp(VK_SHIFT);
        } else
            driver.Key(static_cast<UINT>(c == ' ' ? VK_SPACE : c));
    }
}

inline void WithKey(ui::testing::Driver& driver, UINT modifier, UINT vk)
{
    driver.KeyDown(modifier);
    driver.Key(vk);
    driver.KeyUp(modifier);
}

inline std::string TextOf(HWND hwnd)
{
    char buffer[1024];
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

// A control's client area drawn by WM_PRINTCLIENT into a 32-bit memory bitmap.
inline std::unique_ptr<Canvas> Print(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    auto canvas = std::make_unique<Canvas>(std::max<int>(1, r.right), std::max<int>(1, r.bottom));
    SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas->dc), PRF_CLIENT);
    return canvas;
}

// Fonts from the DejaVu folder only and a fresh virtual clock, for every control test.
class ControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::UseFontDirectories({kDejaVuDir}); }
    ui::testing::Driver driver_;
};

}  // namespace uitest
