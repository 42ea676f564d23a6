// Rich labels: a read-only rich edit that takes the kit's mark-up as its window text, shows it
// as formatted runs with links, opens a link's web address or tells the parent a link's number
// (0x559; 0 for a link of streamed-in RTF), passes other clicks on to the parent, and never
// takes the keyboard or a caret.
// CVSRichLabel2 takes XHTML instead and shows it as RTF through XhtmlToRtf.
#pragma once

#include <string>
#include <vector>

#include "gui/controls/RichMarkup.h"
#include "gui/controls/VSScrollableControl.h"
#include "platform/ui/controls/richedit.h"
#include "platform/ui/mfc/afxctrl.h"

constexpr UINT WM_VS_RICHLINK = WM_USER + 345;  // wParam the link's number

class CVSRichLabel : public CVSScrollableControl<CRichEditCtrl> {
    DECLARE_DYNAMIC(CVSRichLabel)
public:
    CVSRichLabel();
    void SetSkinnedScrollBars(bool on) { skinnedScrollBars_ = on; }
    void RecalcLayout() { ++layouts_; }
    bool SkinnedScrollBars() const { return skinnedScrollBars_; }
    int LayoutCount() const { return layouts_; }

    BOOL SubclassSkinned(HWND hwnd) override;
    // The mark-up as the window text (WM_SETTEXT does the same).
    void SetRichText(const std::string& markup);

    const std::vector<MarkupLink>& Links() const { return links_; }
    bool HasLinks() const { return !links_.empty(); }
    // The link at a character position, or null.
    const MarkupLink* LinkAt(long position) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Plain text, runs and links into the control.
    void ApplyMarkup(const MarkupText& text);
    long CharFromClient(POINT client) const;
    // Whether the character at `position` belongs to a link of RTF streamed in (EM_STREAMIN).
    bool IsRtfLinkAt(long position);

    HCURSOR arrow_ = nullptr, hand_ = nullptr;
    bool overLink_ = false;
    long currentLink_ = -1;
    std::vector<MarkupLink> links_;
    std::vector<MarkupRun> runs_;

private:
    bool skinnedScrollBars_ = false;
    int layouts_ = 0;
};

class CVSRichLabel2 : public CVSRichLabel {
    DECLARE_DYNAMIC(CVSRichLabel2)
public:
    // The RTF the last WM_SETTEXT streamed in ("" when the text was no well-formed XHTML).
    const std::string& Rtf() const { return rtf_; }

protected:
    // WM_SETTEXT: the XHTML text as RTF under the calling thread's language, streamed in; a
    // text that does not convert empties the control. Answers 1.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::string rtf_;
};
