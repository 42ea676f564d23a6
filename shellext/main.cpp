// QCtx64: the file manager's scan entry. "--register" and "--unregister" write or remove its
// entries under the machine root (exit 0, or 1 on failure); "QCtx64 PATH..." hands the paths to
// the interface program for a custom scan, starting it first when it does not run.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shellext/ShellExt.h"
#include "platform/paths/paths.h"

using namespace KorvelAV::ShellExt;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: QCtx64 --register | --unregister | PATH...\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--register") == 0) {
        std::error_code ec;
        const std::filesystem::path self = Platform::Paths::ExecutablePath(ec);
        return DllRegisterServer(ec ? std::string(argv[0]) : self.string()) == S_OK ? 0 : 1;
    }
    if (std::strcmp(argv[1], "--unregister") == 0)
        return DllUnregisterServer() == S_OK ? 0 : 1;

    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
        paths.emplace_back(argv[i]);
    IUnknown* factoryUnknown = nullptr;
    if (FAILED(DllGetClassObject(CLSID_QContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factoryUnknown))))
        return 1;
    auto* factory = static_cast<CShellExtClassFactory*>(factoryUnknown);
    IUnknown* extUnknown = nullptr;
    const HRESULT created = factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&extUnknown));
    factory->Release();
    if (FAILED(created))
        return 1;
    auto* ext = static_cast<CShellExt*>(extUnknown);
    IDataObject* data = CreatePathDataObject(paths);
    HRESULT hr = data ? ext->Initialize(nullptr, data, nullptr) : E_OUTOFMEMORY;
    if (data)
        data->Release();
    if (SUCCEEDED(hr)) {
        HMENU menu = CreatePopupMenu();
        ext->QueryContextMenu(menu, 0, 1, 0x7FFF, 0);
        DestroyMenu(menu);
        CMINVOKECOMMANDINFO info;
        info.lpVerb = MakeVerbOffset(0);
        hr = ext->InvokeCommand(&info);
    }
    ext->Release();
    return SUCCEEDED(hr) ? 0 : 1;
}
