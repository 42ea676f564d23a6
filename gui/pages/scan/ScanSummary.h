// The resizable popup that reports a finished scan or an action run on threats: the report as
// XHTML made into RTF in a rich label, links that open it as a text or RTF file or copy it, and
// on closing the question whether to restart when an action needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/CollectionMirror.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

namespace KorvelAV::Gui {

// One row of the status table: the text and the COLORREF value of a threat's result.
struct SummaryStatus {
    std::int32_t status;
    UINT text;
    std::uint32_t colour;
};
// The status table searched in order; null for a status it does not hold.
const SummaryStatus* FindSummaryStatus(std::int32_t status);

// `text` with &, <, > and " as XML entities, so that no name changes the mark-up around it.
std::string EscapeMarkup(const std::string& text);
// The pattern with its printf conversions (%s, %d, %i, %u, %x, %X with l, ll or I64) replaced in
// order by `values`, and %% by %; a conversion without a value, or of another kind, stays as it
// stands, so a text can never make the formatting read past its values.
std::string FormatText(const std::string& pattern, const std::vector<std::string>& values);
// A time span in seconds by the pattern's %D (days), %H, %M, %S (two digits) and %%.
std::string FormatTimeSpan(const std::string& pattern, std::int64_t seconds);

// The proxy the summary asks for a restart through (the program's auxiliary-service proxy);
// null: none.
void SetSummaryAuxProxy(CAuxServiceRpcProxy* proxy);
CAuxServiceRpcProxy* SummaryAuxProxy();

}  // namespace KorvelAV::Gui

class CScanSummary : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 2008;
    static constexpr UINT kReport = 1902, kClose = 1903, kCloseToo = 1906, kOpenText = 1981, kOpenRtf = 1907,
                          kCopy = 1982, kLayoutControl = 2949;
    static constexpr UINT kNoProgramString = 286, kRestartString = 328;
    enum Kind { kQuick = 0, kFull = 1, kCustom = 2, kActions = 3 };

    // Opens a file: answers above 32 when a program took it, SE_ERR_NOASSOC when none is
    // associated; the default is ShellExecute "open".
    using Launcher = std::function<INT_PTR(HWND owner, const std::string& path)>;
    // Shows a question or a message; the default is the skinned message box.
    using Asker = std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;

    CScanSummary(std::shared_ptr<KorvelAV::Gui::CThreatsCache> cache, const KorvelAV::TaskInfo& info, int scanKind,
        int mode, CWnd* parent);
    ~CScanSummary() override;

    // The report's mark-up for these values.
    static std::string BuildReport(
        const KorvelAV::Gui::CThreatsCache* cache, const KorvelAV::TaskInfo& info, int scanKind, int mode);

    BOOL OnInitDialog() override;

    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    void SetAsker(Asker asker) { asker_ = std::move(asker); }
    const std::string& Report() const { return report_; }
    // The file last written for opening ("" when none was).
    const std::string& LastFile() const { return lastFile_; }

    // The link actions.
    bool OpenAsText() { return OpenAs(false); }
    bool OpenAsRtf() { return OpenAs(true); }
    void CopyReport();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnAfterPaint(CDC* dc) override;

private:
    bool OpenAs(bool rtf);
    // A new file "QA_XXXXXX.<extension>" in the user's own temporary folder, opened for writing
    // only when this call made it; -1 and no path on failure.
    int MakeReportFile(const char* extension, std::string* path) const;
    void Layout(int width, int height);
    void AskRestart();
    int Ask(const std::string& text, UINT type);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    std::shared_ptr<KorvelAV::Gui::CThreatsCache> cache_;
    KorvelAV::TaskInfo info_;
    int scanKind_;
    int mode_;
    std::string report_;
    std::string lastFile_;
    Launcher launcher_;
    Asker asker_;
    bool asked_ = false;
    // Client rectangles at the first layout and the client size then.
    struct Placed {
        UINT id;
        RECT rect;
    };
    std::vector<Placed> placed_;
    SIZE firstClient_ {0, 0};
};
