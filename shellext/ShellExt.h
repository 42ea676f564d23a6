// The file manager's scan entry: the class factory and the context-menu object as plain objects
// with the shell's context-menu methods and results. Initialize takes the selection from a data
// object's dropped-file block, QueryContextMenu inserts the one entry into a layer menu,
// GetCommandString gives its help text, and InvokeCommand hands the paths to the interface
// program (started first when it does not run) as one WM_DROPFILES block.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/drop.h"
#include "platform/ui/menu.h"
#include "platform/ui/picture.h"

namespace KorvelAV::ShellExt {

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

constexpr UINT CMF_DEFAULTONLY = 0x1;
constexpr UINT CMF_VERBSONLY = 0x2;
constexpr UINT GCS_VERBA = 0x0;
constexpr UINT GCS_HELPTEXTA = 0x1;
constexpr UINT GCS_UNICODE = 0x4;
constexpr UINT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;
// The entry's bitmap in the program's own resources.
constexpr UINT kMenuBitmap = 129;
constexpr std::size_t kMaxPathChars = 260;

extern const IID CLSID_QContextMenu;  // {C14F7681-33D8-11D3-A09B-00500402F30B}
extern const IID IID_IClassFactory;
extern const IID IID_IShellExtInit;
extern const IID IID_IContextMenu;
constexpr char kRegisteredName[] = "QContextMenu";

struct FORMATETC {
    UINT cfFormat = 0;
    void* ptd = nullptr;
    DWORD dwAspect = 0;
    LONG lindex = -1;
    DWORD tymed = 0;
};
struct STGMEDIUM {
    DWORD tymed = 0;
    HGLOBAL hGlobal = nullptr;
    IUnknown* pUnkForRelease = nullptr;
};
void ReleaseStgMedium(STGMEDIUM* medium);

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
};

// A data object over a list of paths, as a file manager gives one for its selection.
IDataObject* CreatePathDataObject(const std::vector<std::string>& paths);

struct CMINVOKECOMMANDINFO {
    DWORD cbSize = sizeof(CMINVOKECOMMANDINFO);
    DWORD fMask = 0;
    HWND hwnd = nullptr;
    LPCSTR lpVerb = nullptr;  // a command offset (below 0x10000) or a verb text
    LPCSTR lpParameters = nullptr;
    LPCSTR lpDirectory = nullptr;
    int nShow = 1;
};

constexpr LPCSTR MakeVerbOffset(UINT offset) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(offset)); }

// The menu text for a "Language" value (null: missing).
std::string MenuTextFor(const char* language);
// The menu text for the machine's "Language" value of "Software\Ulmara Devive".
std::string MenuText();

// How InvokeCommand reaches the interface program; tests replace the waits and the start.
struct Launcher {
    std::function<bool()> programRuns;  // the instance mutex is held
    std::function<std::string()> programPath;  // "ulmara" in the core service's program folder
    std::function<bool(const std::string& path)> start;  // by argument vector, not waited for
    std::function<void(unsigned ms)> sleep;
    unsigned tries = 10;
    unsigned waitMs = 500;
};
Launcher DefaultLauncher();

class CShellExt : public IUnknown {
public:
    CShellExt();
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IShellExtInit
    HRESULT Initialize(const void* folder, IDataObject* data, void* key);
    // IContextMenu
    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags);
    HRESULT GetCommandString(UINT_PTR command, UINT flags, UINT* reserved, LPSTR buffer, UINT size);
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info);

    const std::vector<std::string>& Paths() const { return paths_; }
    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

protected:
    ~CShellExt() override;

private:
    std::atomic<ULONG> refs_ {1};
    IDataObject* data_ = nullptr;
    std::vector<std::string> paths_;
    Launcher launcher_;
};

class CShellExtClassFactory : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
    HRESULT LockServer(BOOL) { return S_OK; }

private:
    std::atomic<ULONG> refs_ {1};
};

HRESULT DllGetClassObject(REFIID clsid, REFIID iid, void** out);
HRESULT DllCanUnloadNow();

// The two entries under the machine root: "usr/share/applications/QContextMenu.desktop" and
// "usr/share/kio/servicemenus/QContextMenu.desktop", each written to a temporary file and renamed.
// `program` is the file the entries run.
HRESULT DllRegisterServer(const std::string& program);
// Removes both entries; a missing one is skipped.
HRESULT DllUnregisterServer();
std::string DesktopEntry(const std::string& program, const std::string& text);
std::string ServiceMenuEntry(const std::string& program, const std::string& text);

}  // namespace KorvelAV::ShellExt
