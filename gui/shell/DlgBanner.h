// The banner window: one page of the auxiliary service's banner record shown in a small top-most
// window once it has loaded, with the time it was shown and whether the user followed a link
// reported back by ReplyBanner. A link to the banner's own address stays in the window; a link to
// another web address opens in the user's browser and closes the banner as clicked; a link of any
// other scheme is cancelled and opens nothing. A page that cannot be shown leaves the window
// hidden and is reported as not clicked.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "platform/ui/web/WebBrowser2.h"

// The banner window's handle while it exists (null otherwise).
std::atomic<HWND>& BannerWindowHandle();

class CDlgBanner : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 7193;
    static constexpr UINT kLabel = 7194;
    static constexpr UINT kCloseCross = 1917;
    static constexpr UINT kCloseButton = 7195;
    static constexpr UINT kBrowserId = 5000;
    // The largest page side taken from a record.
    static constexpr int kMaxPageSide = 4096;

    explicit CDlgBanner(KorvelAV::AuxServiceRpcIf& aux, CWnd* parent = nullptr);
    ~CDlgBanner() override;

    BOOL OnInitDialog() override;
    void OnCancel() override { CloseBanner(false); }
    void OnOK() override { }

    // Shows a banner unless one is being displayed or loaded.
    void ShowBanner(const KorvelAV::BannerInfo& info);
    // True from the page's arrival until the banner closes.
    bool Displayed() const { return start_ > 0; }
    bool Loading() const { return loading_; }
    const KorvelAV::BannerInfo& Current() const { return banner_; }
    CWebBrowser2& Browser() { return browser_; }
    // The "Internet Explorer_Server" window found after the last page load.
    HWND DocumentWindow() const { return document_; }

    // True when `requested` is the banner address `file`: both canonicalised with the unsafe
    // characters escaped, lower-cased and compared with a trailing slash ignored.
    static bool SameAddress(const std::string& requested, const std::string& file);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnDocumentComplete(const std::string& url);
    void OnBeforeNavigate2(const std::string& url, bool& cancel);
    void OnNavigateError(const std::string& url, const std::string& reason);
    void CloseBanner(bool clicked);
    void Reply(bool clicked);

    KorvelAV::AuxServiceRpcIf& aux_;
    KorvelAV::BannerInfo banner_;
    CWebBrowser2 browser_;
    std::int64_t start_ = -1;
    bool loading_ = false;
    HWND document_ = nullptr;
};
