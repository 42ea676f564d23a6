#include "gui/skin/SkinResourceRedirect.h"

#include "gui/skin/SkinScheme.h"
#include "platform/ui/resources.h"

namespace {

class SkinRedirect : public ui::ResourceRedirect {
public:
    bool String(UINT id, std::string* utf8) override { return CSkinScheme::Instance().LoadCStringA(id, *utf8) >= 0; }
    HBITMAP Bitmap(LPCSTR name) override { return CSkinScheme::Instance().LoadBitmap(name); }
    HICON Icon(LPCSTR name, int cx, int cy, UINT flags) override
    {
        return CSkinScheme::Instance().LoadIcon(name, cx, cy, flags);
    }
    HCURSOR Cursor(LPCSTR name, int cx, int cy, UINT flags) override
    {
        return CSkinScheme::Instance().LoadCursor(name, cx, cy, flags);
    }
};

SkinRedirect& TheRedirect()
{
    static SkinRedirect redirect;
    return redirect;
}

}  // namespace

void InstallResourceHooks() { ui::SetResourceRedirect(&TheRedirect()); }

void RemoveResourceHooks()
{
    if (ui::GetResourceRedirect() == &TheRedirect())
        ui::SetResourceRedirect(nullptr);
}

bool ResourceHooksInstalled() { return ui::GetResourceRedirect() == &TheRedirect(); }
