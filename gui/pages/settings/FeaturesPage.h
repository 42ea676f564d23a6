// The protection features sub-page of the tools page: switches the core service's file monitor,
// mail monitor, firewall and web filter, and sets the mail monitor's mode and the device
// protection mode. It shows what the service reports: each change goes to the service and the
// page then reads the state back.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "gui/connections/RpcProxy.h"
#include "gui/skin/SkinDialog.h"

class CFeaturesPage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 32506;
    static constexpr UINT kFileMonitor = 272, kMailMonitor = 273, kFirewall = 278, kWebFilter = 1992;
    static constexpr UINT kMailMode1 = 1985, kMailMode2 = 1986, kMailMode3 = 1987, kMarkClean = 1990;
    static constexpr UINT kDeviceMode = 1994, kDeviceModeLabel = 1993;
    static constexpr UINT kOnText = 1714, kOffText = 1715;

    // `featuresChanged` is the application's feature signal, connected for the page's life;
    // `optionsChanged` the option mirror's, connected once the window exists. Either may be null.
    CFeaturesPage(KorvelAV::Gui::CRpcProxy& core, boost::signals2::signal<void()>* featuresChanged,
        boost::signals2::signal<void()>* optionsChanged, CWnd* parent);
    ~CFeaturesPage() override;

    BOOL OnInitDialog() override;
    // Reads every feature and option from the service into the controls; callable from any
    // thread (posted to the page's thread off it).
    void Refresh();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSkinControlNotify(UINT id, LPARAM value) override;

private:
    static constexpr UINT kRefreshMessage = WM_USER + 1740;
    void RefreshNow();
    void SetFeatureLook(UINT id, bool on);
    bool Checked(UINT id) const;
    void SetChecked(UINT id, bool on);
    void Enable(UINT id, bool on);
    HWND Item(UINT id) const { return ::GetDlgItem(m_hWnd, static_cast<int>(id)); }

    KorvelAV::Gui::CRpcProxy& core_;
    boost::signals2::signal<void()>* optionsChanged_;
    boost::signals2::scoped_connection features_;
    boost::signals2::scoped_connection options_;
    DWORD uiThread_ = 0;
};
