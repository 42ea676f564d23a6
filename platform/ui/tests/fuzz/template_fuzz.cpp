// libFuzzer target: the dialog template reader on arbitrary bytes, and a dialog made from every
// template it accepts, so that creation never trusts a field the reader passed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {
INT_PTR Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }
}  // namespace

// Controls measure their text as they are made: fonts come from the one folder the tests use,
// so the run does not depend on the machine's font configuration.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ui::DialogTemplate t;
    std::string error;
    if (!ui::ParseDialogTemplate(data, size, &t, &error))
        return 0;
    // The indirect call reads from a block whose size the layer knows.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (!block)
        return 0;
    std::memcpy(GlobalLock(block), data, size);
    if (HWND dlg = CreateDialogIndirectParam(nullptr, static_cast<const DLGTEMPLATE*>(block), nullptr, &Quiet, 0))
        DestroyWindow(dlg);
    GlobalFree(block);
    return 0;
}
