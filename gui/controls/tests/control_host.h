// A skinned dialog stand-in for the kit's control tests.
#pragma once

#include <array>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinChild.h"
#include "platform/ui/menu.h"
#include "platform/ui/mfc/afxwin.h"

namespace kittest {

constexpr COLORREF kDialogBack = RGB(10, 120, 200);

// A skinned dialog stand-in: it paints its background into controls' memory bitmaps, records
// the WM_COMMAND codes of its buttons and ends any menu loop as soon as it goes idle.
class DialogHost : public CWnd {
public:
    std::vector<WORD> codes;  // WM_COMMAND codes from control 7
    std::vector<std::array<LPARAM, 3>> messages;  // (message, wParam, lParam) of the kit's private ones
    int menus = 0;
    bool composes = true;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_VS_ISSKINNED:
            return composes ? 1 : 0;
        case WM_VS_DRAWPARENTBKG: {
            RECT r = *reinterpret_cast<RECT*>(lParam);
            ::OffsetRect(&r, -r.left, -r.top);
            FillSolidRectDC(reinterpret_cast<HDC>(wParam), r, kDialogBack);
            return 1;
        }
        case WM_USER + 140:
        case WM_USER + 1000:
        case WM_USER + 1100:
        case WM_USER + 11:
        case 0xC02:
            messages.push_back({static_cast<LPARAM>(message), static_cast<LPARAM>(wParam), lParam});
            return 0;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            // The tab control's hot-tab report and its double click carry the tab after the header.
            if (hdr && (hdr->code == 0xFFFFFDBD || hdr->code == static_cast<UINT>(-3)))
                messages.push_back({static_cast<LPARAM>(message), static_cast<LPARAM>(hdr->code),
                    *reinterpret_cast<const int*>(hdr + 1)});
            return CWnd::WindowProc(message, wParam, lParam);
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == 7)
                codes.push_back(HIWORD(wParam));
            // On to the class library, which hands control notifications back to the control.
            return CWnd::WindowProc(message, wParam, lParam);
        case WM_ENTERIDLE:
            if (wParam == MSGF_MENU) {
                ++menus;
                ::EndMenu();
            }
            return 0;
        case WM_ERASEBKGND: {
            RECT r;
            ::GetClientRect(m_hWnd, &r);
            FillSolidRectDC(reinterpret_cast<HDC>(wParam), r, kDialogBack);
            return 1;
        }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

}  // namespace kittest
