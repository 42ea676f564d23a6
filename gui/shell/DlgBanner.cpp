#include "gui/shell/DlgBanner.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/shell/execute.h"
#include "platform/systime/systime.h"
#include "platform/ui/web/web.h"

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("common"); }

bool Canonical(const std::string& url, std::string& out)
{
    std::vector<char> buffer(ui::web::kMaxAddressLength);
    DWORD size = static_cast<DWORD>(buffer.size());
    if (UrlCanonicalize(url.c_str(), buffer.data(), &size, URL_ESCAPE_UNSAFE) != S_OK)
        return false;
    out.assign(buffer.data(), size);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return true;
}

}  // namespace

std::atomic<HWND>& BannerWindowHandle()
{
    static std::atomic<HWND> handle {nullptr};
    return handle;
}

CDlgBanner::CDlgBanner(KorvelAV::AuxServiceRpcIf& aux, CWnd* parent)
    : CVSCommonPopupDlgResizingTest(kTemplate, FALSE, parent), aux_(aux)
{
    browser_.onDocumentComplete = [this](const std::string& url) { OnDocumentComplete(url); };
    browser_.onBeforeNavigate2 = [this](const std::string& url, bool& cancel) { OnBeforeNavigate2(url, cancel); };
    browser_.onNavigateError = [this](const std::string& url, const std::string& reason) {
        OnNavigateError(url, reason);
    };
}

CDlgBanner::~CDlgBanner()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDlgBanner::OnInitDialog()
{
    BannerWindowHandle() = m_hWnd;
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    ModifyStyle(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    ModifyStyleEx(0, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    browser_.Create(WS_CHILD | WS_VISIBLE, RECT {10, 10, 100, 100}, this, kBrowserId);
    return TRUE;
}

bool CDlgBanner::SameAddress(const std::string& requested, const std::string& file)
{
    std::string a, b;
    if (!Canonical(requested, a) || !Canonical(file, b))
        return false;
    return UrlCompare(a.c_str(), b.c_str(), TRUE) == 0;
}

void CDlgBanner::ShowBanner(const KorvelAV::BannerInfo& info)
{
    // One banner at a time: a record that comes while one is shown or loading is dropped.
    if (start_ > 0 || loading_ || !m_hWnd)
        return;
    banner_ = info;
    if (info.xsize <= 0 || info.ysize <= 0 || info.xsize > kMaxPageSide || info.ysize > kMaxPageSide) {
        LOG4CPLUS_WARN(Log(), "Banner " << info.packageId << " refused: page size " << info.xsize << "x" << info.ysize);
        Reply(false);
        return;
    }
    loading_ = true;
    browser_.Navigate2(banner_.file, 1024);
    browser_.put_Resizable(false);
    browser_.put_Silent(true);
}

void CDlgBanner::OnNavigateError(const std::string& url, const std::string& reason)
{
    if (!loading_)
        return;
    loading_ = false;
    LOG4CPLUS_WARN(Log(), "Banner page " << url.substr(0, 200) << " not shown: " << reason);
    Reply(false);
}

void CDlgBanner::OnDocumentComplete(const std::string&)
{
    loading_ = false;
    HWND embedding = ::FindWindowEx(browser_.m_hWnd, nullptr, kShellEmbeddingClass, nullptr);
    HWND view = embedding ? ::FindWindowEx(embedding, nullptr, kDocObjectViewClass, nullptr) : nullptr;
    document_ = view ? ::FindWindowEx(view, nullptr, kDocumentServerClass, nullptr) : nullptr;
    // A link inside the banner loads its own page again: the time shown runs from the first.
    const bool first = start_ <= 0;
    if (first)
        start_ = Platform::SysTime::Time64();
    const int w = banner_.xsize, h = banner_.ysize;
    SetWindowPos(nullptr, 0, 0, w + 16, h + 87, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    browser_.MoveWindow(8, 33, w, h - 1);
    auto place = [this](UINT id, int x, int y) {
        if (HWND c = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
            ::SetWindowPos(c, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(kCloseCross, w - 20, 10);
    place(kCloseButton, w - 110, h + 37);
    place(kLabel, 15, h + 39);
    CenterWindow(CWnd::FromHandle(GetDesktopWindow()));
    browser_.SetBodyScroll("no");
    ShowSkinnedWindow(SW_SHOW);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CDlgBanner::OnBeforeNavigate2(const std::string& url, bool& cancel)
{
    if (SameAddress(url, banner_.file))
        return;
    cancel = true;
    // Only a web address leaves the banner; any other scheme opens nothing and the banner stays.
    if (!IsOpenableWebAddress(url)) {
        LOG4CPLUS_WARN(Log(), "Banner link refused: " << url.substr(0, 200));
        return;
    }
    ShellExecute(m_hWnd, "open", url.c_str(), nullptr, nullptr, SW_SHOW);
    CloseBanner(true);
}

void CDlgBanner::CloseBanner(bool clicked)
{
    ShowSkinnedWindow(SW_HIDE);
    if (start_ > 0)
        Reply(clicked);
    start_ = -1;
}

void CDlgBanner::Reply(bool clicked)
{
    const std::int64_t period = start_ > 0 ? Platform::SysTime::Time64() - start_ : 0;
    try {
        aux_.ReplyBanner(banner_.packageId, banner_.fileId, false, clicked, static_cast<std::int32_t>(period));
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "Banner reply failed: " << e.what());
    }
}

LRESULT CDlgBanner::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        CloseBanner(false);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCloseCross || LOWORD(wParam) == kCloseButton) {
            CloseBanner(false);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (start_ > 0)
            Reply(false);
        start_ = -1;
        if (BannerWindowHandle() == m_hWnd)
            BannerWindowHandle() = nullptr;
        break;
    default:
        break;
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}
