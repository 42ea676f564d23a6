// The notice of an infected attachment in a message the mail monitor saw going in or out; it
// closes after ten seconds or on a click.
#pragma once

#include <atomic>
#include <string>

#include "gui/connections/RpcProxy.h"  // the core connection whose records it shows
#include "gui/pages/alerts/ThreatAlerts.h"

// The window that was in the foreground when the last mail notice's DoModal began.
std::atomic<HWND>& MailNoticeSavedForeground();

// The text that fits `width` pixels in `font`: itself when it fits, else cut at its end (trailing
// white space first) until it fits with "..." after it. Leading and trailing white space is
// trimmed first.
std::string FitLabelText(HDC dc, HFONT font, int width, const std::string& text);

class CDlgNotifyInfectedMail : public CVSSkinDialogT<CVSDialog>, public CClosableAlert {
public:
    static constexpr UINT kTemplate = 2716;
    static constexpr UINT kTimer = 11;
    static constexpr UINT kShowMs = 10000;
    static constexpr UINT kParty = 3692;
    static constexpr UINT kSubject = 3693;
    static constexpr UINT kAttachment = 210;
    static constexpr UINT kThreat = 3691;
    static constexpr UINT kDirection = 2606;

    CDlgNotifyInfectedMail(const KorvelAV::MailNotification& mail, CWnd* parent = nullptr);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    bool Outgoing() const { return outgoing_; }
    // Each of the four lines has a tip with its whole text, however far the label cut it.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;
    // The whole line of a label (empty for another control).
    const std::string& LineOf(UINT id) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    bool outgoing_;
    std::string party_, subject_, attachment_, threat_;
    std::string tipText_;
};
