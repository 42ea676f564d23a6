#include "gui/controls/PictureEx.h"

#include <algorithm>
#include <cstring>

#include "gui/controls/GifSplit.h"
#include "platform/ui/message_pump.h"

namespace Controls {

namespace {

constexpr char kClass[] = "avGif";

IPicture* PictureFrom(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return nullptr;
    std::memcpy(::GlobalLock(block), data, size);
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        ::GlobalFree(block);
        return nullptr;
    }
    IPicture* picture = nullptr;
    if (FAILED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture))))
        picture = nullptr;
    stream->Release();
    return picture;
}

void Render(IPicture* picture, HDC dc, int x, int y, int w, int h)
{
    OLE_XSIZE_HIMETRIC hmW = 0;
    OLE_YSIZE_HIMETRIC hmH = 0;
    picture->get_Width(&hmW);
    picture->get_Height(&hmH);
    picture->Render(dc, x, y, w, h, 0, hmH, hmW, -hmH, nullptr);
}

}  // namespace

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx() { UnLoad(); }

std::int64_t CPictureEx::FrameWaitMs(int delay)
{
    const auto unsignedDelay = static_cast<std::uint32_t>(delay);
    if (unsignedDelay <= 4)
        return 100;
    if (delay < 0)
        return 0;  // no graphic control extension: the next frame follows at once
    return static_cast<std::int64_t>(delay) * 10;
}

HWND CPictureEx::CreatePictureWindow(int x, int y, int width, int height, UINT id, HWND parent, HINSTANCE instance)
{
    WNDCLASSEX wc;
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = &CPictureEx::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    ::RegisterClassEx(&wc);
    return ::CreateWindowEx(0, kClass, "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

BOOL CPictureEx::LoadFromResource(LPCSTR name, LPCSTR type)
{
    HINSTANCE instance = hwnd_ ? reinterpret_cast<HINSTANCE>(::GetWindowLongPtr(hwnd_, GWLP_HINSTANCE)) : nullptr;
    HRSRC res = ::FindResource(instance, name, type);
    if (!res)
        return FALSE;
    HGLOBAL loaded = ::LoadResource(instance, res);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(instance, res);
    if (!bytes || size == 0)
        return FALSE;
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return FALSE;
    std::memcpy(::GlobalLock(block), bytes, size);
    ::GlobalUnlock(block);
    const BOOL ok = Load(block, size);
    ::GlobalFree(block);
    return ok;
}

BOOL CPictureEx::LoadSingle(const std::uint8_t* data, std::size_t size)
{
    single_ = PictureFrom(data, size);
    return single_ != nullptr;
}

BOOL CPictureEx::Load(HGLOBAL block, DWORD size)
{
    UnLoad();
    const auto* data = static_cast<const std::uint8_t*>(::GlobalLock(block));
    if (!data)
        return FALSE;
    GifInfo info;
    const bool gif = ReadGifInfo(data, size, &info);
    if (!info.isGif) {
        const BOOL ok = LoadSingle(data, size);
        ::GlobalUnlock(block);
        if (!ok)
            return FALSE;
        OLE_XSIZE_HIMETRIC hmW = 0;
        OLE_YSIZE_HIMETRIC hmH = 0;
        single_->get_Width(&hmW);
        single_->get_Height(&hmH);
        HDC dc = ::GetDC(hwnd_);
        width_ = ::MulDiv(hmW, ::GetDeviceCaps(dc, LOGPIXELSX), 2540);
        height_ = ::MulDiv(hmH, ::GetDeviceCaps(dc, LOGPIXELSY), 2540);
        ::ReleaseDC(hwnd_, dc);
        return PrepareDC(width_, height_);
    }
    isGif_ = true;
    if (!gif) {
        ::GlobalUnlock(block);
        return FALSE;
    }
    if (info.hasBackground)
        background_ = RGB(info.background[0], info.background[1], info.background[2]);
    width_ = info.width;
    height_ = info.height;
    const int count = CountGifFrames(data, size);
    if (count == 0) {
        ::GlobalUnlock(block);
        return FALSE;
    }
    if (count == 1) {
        const BOOL ok = LoadSingle(data, size);
        ::GlobalUnlock(block);
        return ok && PrepareDC(width_, height_);
    }
    for (GifFrame& f : SplitGifFrames(data, size)) {
        IPicture* picture = PictureFrom(f.data.data(), f.data.size());
        if (!picture)
            continue;  // a frame that does not load is dropped
        frames_.push_back(FrameInfo {picture, f.width, f.height, f.left, f.top, f.delay, f.disposal});
    }
    ::GlobalUnlock(block);
    if (frames_.empty())
        return FALSE;
    return PrepareDC(width_, height_);
}

BOOL CPictureEx::PrepareDC(int width, int height)
{
    if (hwnd_)
        ::SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    HDC dc = ::GetDC(hwnd_);
    if (!dc)
        return FALSE;
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    memDc_ = ::CreateCompatibleDC(dc);
    bitmap_ = ::CreateCompatibleBitmap(dc, width, height);
    ::ReleaseDC(hwnd_, dc);
    if (!memDc_ || !bitmap_)
        return FALSE;
    oldBitmap_ = ::SelectObject(memDc_, bitmap_);
    HBRUSH brush = ::CreateSolidBrush(background_);
    RECT all {0, 0, width, height};
    ::FillRect(memDc_, &all, brush);
    ::DeleteObject(brush);
    prepared_ = true;
    return TRUE;
}

void CPictureEx::UnLoad()
{
    Stop();
    if (single_) {
        single_->Release();
        single_ = nullptr;
    }
    for (FrameInfo& f : frames_)
        if (f.picture)
            f.picture->Release();
    frames_.clear();
    {
        std::lock_guard<std::mutex> lock(bitmapMutex_);
        if (memDc_) {
            ::SelectObject(memDc_, oldBitmap_);
            ::DeleteDC(memDc_);
        }
        if (bitmap_)
            ::DeleteObject(bitmap_);
        memDc_ = nullptr;
        bitmap_ = nullptr;
        oldBitmap_ = nullptr;
        prepared_ = false;
    }
    width_ = height_ = 0;
    isGif_ = false;
    current_ = 0;
    background_ = ::GetSysColor(COLOR_BTNFACE);
}

BOOL CPictureEx::Draw()
{
    if (!prepared_)
        return FALSE;
    if (frames_.size() >= 2) {
        if (running_ || thread_.joinable())
            return FALSE;
        exit_ = false;
        running_ = true;
        shown_ = 0;
        thread_ = std::thread([this] { Run(); });
        return TRUE;
    }
    if (single_) {
        std::lock_guard<std::mutex> lock(bitmapMutex_);
        Render(single_, memDc_, 0, 0, width_, height_);
    }
    if (hwnd_)
        ::InvalidateRect(hwnd_, nullptr, FALSE);
    return TRUE;
}

void CPictureEx::Stop()
{
    exit_ = true;
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        paused_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The worker may be rendering or waiting; keep this thread's messages flowing until it ends.
        while (running_) {
            {
                std::unique_lock<std::mutex> lock(waitMutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !running_; });
            }
            PumpWaitingMessages();
        }
        thread_.join();
    }
    exit_ = false;
}

void CPictureEx::TogglePause()
{
    if (exit_ || !running_)
        return;
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        paused_ = !paused_;
    }
    wake_.notify_all();
}

bool CPictureEx::WaitUntil(std::uint64_t due)
{
    std::unique_lock<std::mutex> lock(waitMutex_);
    const std::uint64_t limit = static_cast<std::uint64_t>(::GetTickCount()) + 10000;
    for (;;) {
        if (exit_)
            return false;
        const std::uint64_t now = ::GetTickCount();
        if (!paused_ && (now >= due || now >= limit))
            return true;
        // The layer's clock may be virtual (moved by hand, without waking this wait): look
        // again at least every 20 ms of real time.
        const std::uint64_t left = paused_ ? 20 : std::min<std::uint64_t>(due - now, 20);
        wake_.wait_for(lock, std::chrono::milliseconds(left));
    }
}

void CPictureEx::Run()
{
    current_ = 0;
    while (!exit_) {
        const FrameInfo& f = frames_[current_];
        HBITMAP aside = nullptr;
        {
            std::lock_guard<std::mutex> lock(bitmapMutex_);
            if (f.disposal == 3) {
                HDC copy = ::CreateCompatibleDC(memDc_);
                aside = ::CreateCompatibleBitmap(memDc_, f.width, f.height);
                HGDIOBJ old = ::SelectObject(copy, aside);
                ::BitBlt(copy, 0, 0, f.width, f.height, memDc_, f.left, f.top, SRCCOPY);
                ::SelectObject(copy, old);
                ::DeleteDC(copy);
            }
            if (f.picture)
                Render(f.picture, memDc_, f.left, f.top, f.width, f.height);
        }
        const std::uint64_t due = static_cast<std::uint64_t>(::GetTickCount()) + FrameWaitMs(f.delay);
        ++shown_;
        if (hwnd_)
            ::InvalidateRect(hwnd_, nullptr, FALSE);
        const bool go = !exit_ && WaitUntil(due);
        {
            std::lock_guard<std::mutex> lock(bitmapMutex_);
            if (go && f.disposal == 2) {
                HBRUSH brush = ::CreateSolidBrush(background_);
                RECT r {f.left, f.top, f.left + f.width, f.top + f.height};
                ::FillRect(memDc_, &r, brush);
                ::DeleteObject(brush);
            } else if (go && f.disposal == 3 && aside) {
                HDC copy = ::CreateCompatibleDC(memDc_);
                HGDIOBJ old = ::SelectObject(copy, aside);
                ::BitBlt(memDc_, f.left, f.top, f.width, f.height, copy, 0, 0, SRCCOPY);
                ::SelectObject(copy, old);
                ::DeleteDC(copy);
            }
            if (aside)
                ::DeleteObject(aside);
            if (!go)
                break;
            if (current_ + 1 >= frames_.size()) {
                current_ = 0;
                HBRUSH brush = ::CreateSolidBrush(background_);
                RECT all {0, 0, width_, height_};
                ::FillRect(memDc_, &all, brush);
                ::DeleteObject(brush);
            } else {
                ++current_;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        running_ = false;
    }
    wake_.notify_all();
}

COLORREF CPictureEx::OffscreenPixel(int x, int y)
{
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    return memDc_ ? ::GetPixel(memDc_, x, y) : CLR_INVALID;
}

void CPictureEx::Paint(HDC dc)
{
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    if (memDc_)
        ::BitBlt(dc, 0, 0, width_, height_, memDc_, 0, 0, SRCCOPY);
}

LRESULT CPictureEx::WindowProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    auto* self = reinterpret_cast<CPictureEx*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        self = static_cast<CPictureEx*>(cs->lpCreateParams);
        ::SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->hwnd_ = hwnd;
        return 0;
    }
    case WM_DESTROY:
        if (self) {
            self->Stop();
            self->hwnd_ = nullptr;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        if (self)
            self->Paint(dc);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        // The whole window is client area, so that clicks reach it and WM_SETCURSOR follows.
        return HTCLIENT;
    case WM_SETCURSOR:
        if (HIWORD(lParam) == WM_LBUTTONDOWN)
            if (HWND parent = ::GetParent(hwnd))
                ::SendMessage(parent, WM_PICTURE_CLICKED, 0, 0);
        return 0;
    default:
        return 0;
    }
}

}  // namespace Controls
