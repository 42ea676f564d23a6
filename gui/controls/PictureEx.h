// The animated picture control: a small child window that shows a still picture, or an animated
// GIF split into its frames once at load time and played by a worker thread into an off-screen
// bitmap with the frames' delays and disposal methods. The worker waits on the layer's clock;
// pausing is a flag it waits on, Stop wakes any wait and joins it, and the off-screen bitmap is
// shared with painting under a mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/picture.h"
#include "platform/ui/ui.h"

namespace Controls {

constexpr UINT WM_PICTURE_CLICKED = WM_USER + 0x44F;

class CPictureEx {
public:
    struct FrameInfo {
        IPicture* picture = nullptr;
        int width = 0, height = 0, left = 0, top = 0;
        int delay = -1;
        int disposal = 0;
    };

    CPictureEx();
    virtual ~CPictureEx();
    CPictureEx(const CPictureEx&) = delete;
    CPictureEx& operator=(const CPictureEx&) = delete;

    HWND CreatePictureWindow(int x, int y, int width, int height, UINT id, HWND parent, HINSTANCE instance);
    BOOL LoadFromResource(LPCSTR name, LPCSTR type);
    BOOL Load(HGLOBAL block, DWORD size);
    void UnLoad();
    BOOL Draw();
    void Stop();
    void TogglePause();

    // The wait after a frame of `delay` hundredths: 0 to 4 give 100 ms, -1 none.
    static std::int64_t FrameWaitMs(int delay);

    HWND Window() const { return hwnd_; }
    SIZE PictureSize() const { return SIZE {width_, height_}; }
    std::size_t FrameCount() const { return frames_.size(); }
    const FrameInfo& Frame(std::size_t i) const { return frames_[i]; }
    bool IsPaused() const { return paused_; }
    bool Animating() const { return running_; }
    // Frames shown since the animation started (the worker's progress).
    std::uint64_t FramesShown() const { return shown_; }
    std::size_t CurrentFrame() const { return current_; }
    COLORREF Background() const { return background_; }
    COLORREF OffscreenPixel(int x, int y);

private:
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL PrepareDC(int width, int height);
    BOOL LoadSingle(const std::uint8_t* data, std::size_t size);
    void Run();
    void Paint(HDC dc);
    // Waits until the layer's clock reaches `due`, Stop wakes it or the pause ends; false on exit.
    bool WaitUntil(std::uint64_t due);

    HWND hwnd_ = nullptr;
    std::atomic<bool> paused_ {false};
    int width_ = 0, height_ = 0;
    COLORREF background_ = 0xFFFFFF;
    bool isGif_ = false;
    std::atomic<bool> exit_ {false};
    bool prepared_ = false;
    std::mutex bitmapMutex_;
    HDC memDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_ {false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
    IPicture* single_ = nullptr;
    std::vector<FrameInfo> frames_;
    std::atomic<std::size_t> current_ {0};
    std::atomic<std::uint64_t> shown_ {0};
};

}  // namespace Controls
