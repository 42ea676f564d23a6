// CWebBrowser2: the web browser control's wrapper window over the layer's page view. The control
// window holds a child of class "Shell Embedding", which holds "Shell DocObject View", which
// holds "Internet Explorer_Server", the window the page is drawn in. Pages are HTML and CSS laid
// out by litehtml and drawn through the layer's DC, fonts and picture loader; scripts, forms
// and frames are not run. Navigate2 fetches on a worker thread of the control (joined when the
// control goes), then the page's PNG and GIF images of the same scheme, host and port, each
// within the fetcher's limits. Every event comes on the thread that owns the control window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/mfc/afxwin.h"

constexpr const char* kWebBrowserClass = "KorvelWebBrowser";
constexpr const char* kShellEmbeddingClass = "Shell Embedding";
constexpr const char* kDocObjectViewClass = "Shell DocObject View";
constexpr const char* kDocumentServerClass = "Internet Explorer_Server";

constexpr int DISPID_BEFORENAVIGATE2 = 250;
constexpr int DISPID_DOCUMENTCOMPLETE = 259;
constexpr int DISPID_NAVIGATEERROR = 271;

namespace ui::web {
class PageView;
}

class CWebBrowser2 : public CWnd {
public:
    CWebBrowser2();
    ~CWebBrowser2() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Starts loading `url` (flags and the rest as the control takes them; only the address is
    // used). An address that is not accepted, a page that cannot be fetched, is over its size or
    // time, or is not a UTF-8 HTML text ends in the error event instead of DocumentComplete.
    void Navigate2(const std::string& url, DWORD flags = 0);
    void put_Resizable(bool on) { resizable_ = on; }
    void put_Silent(bool on) { silent_ = on; }
    bool get_Resizable() const { return resizable_; }
    bool get_Silent() const { return silent_; }
    // The document body's "scroll" attribute ("no": no scrolling of the page).
    void SetBodyScroll(const std::string& value);
    std::string BodyScroll() const;
    // The address of the page shown (or being loaded).
    const std::string& LocationURL() const { return location_; }
    // The page's laid-out size; 0 before a page is shown.
    SIZE DocumentSize() const;
    bool Busy() const;

    // Event sink: the control calls these on its window's thread.
    std::function<void(const std::string& url)> onDocumentComplete;
    std::function<void(const std::string& url, bool& cancel)> onBeforeNavigate2;
    std::function<void(const std::string& url, const std::string& reason)> onNavigateError;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class ui::web::PageView;
    std::unique_ptr<ui::web::PageView> view_;
    std::string location_;
    bool resizable_ = true;
    bool silent_ = false;
};
