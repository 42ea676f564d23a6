/*
 * Adds a scan item to a file manager's context menu and hands the selected paths to the main
 * program. DllGetClassObject makes a factory, whose CreateInstance makes the CShellExt object.
 * Initialize must run before InvokeCommand: it copies the selected paths, and InvokeCommand posts
 * them as a drop block to the program's window, starting the program first if it is not running.
 * The COM objects count their references and delete themselves at zero. DllRegisterServer serves
 * Linux desktops by another route, writing desktop entries that run the program with the paths as
 * arguments.
 */
#include "shellext/ShellExt.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

#include "gui/shell/ServiceControl.h"
#include "gui/shell/SingleInstance.h"
#include "platform/instance/instance.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

extern char** environ;

namespace KorvelAV::ShellExt {

const IID CLSID_QContextMenu = {0xC14F7681, 0x33D8, 0x11D3, {0xA0, 0x9B, 0x00, 0x50, 0x04, 0x02, 0xF3, 0x0B}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

namespace fs = std::filesystem;

// IUnknown's id, kept here: two layers define the shared symbol, and only one may be linked in.
const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr char kCoreService[] = "UlmaraAVCoreSvc";
constexpr char kProgramName[] = "ulmara";
constexpr std::size_t kMaxPath = 4096;

// Offers a fixed list of paths as a file drop. The count starts at one, so the creator holds a
// reference, and the private destructor leaves Release as the way to end the object.
class PathDataObject : public IDataObject {
public:
    explicit PathDataObject(std::vector<std::string> paths) : paths_(std::move(paths)) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == kIidUnknown))
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    // Builds a new drop block on each call. With pUnkForRelease null the caller owns the block and
    // frees it through ReleaseStgMedium.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium)
            return E_INVALIDARG;
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
            return static_cast<HRESULT>(0x80040064);  // DV_E_FORMATETC
        HDROP block = Platform::Shell::MakeDropBlock(paths_, POINT {0, 0}, false, Shell::kDropBlockFirstPath);
        if (!block)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }

private:
    ~PathDataObject() override = default;
    std::atomic<ULONG> refs_ {1};
    std::vector<std::string> paths_;
};

// The text written to `path` through a temporary file in the same folder, then renamed over it.
bool WriteAtomically(const fs::path& path, const std::string& text)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The fsync comes before the rename so that a crash does
    // not leave the final name on a file whose data never reached the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is closed even when the write
    // has failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

// Lets the desktop's application index see the entry's types again: update-desktop-database
// (desktop-file-utils) over the folder, by argument vector, when it is installed.
void UpdateDesktopIndex()
{
    const char* tool = "/usr/bin/update-desktop-database";
    if (::access(tool, X_OK) != 0)
        return;
    const std::string folder = (Platform::Paths::Root() / "usr/share/applications").string();
    const char* argv[] = {tool, "-q", folder.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        // The wait reaps the child. Its exit status is ignored, so a failed refresh does not fail
        // the registration.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

fs::path DesktopEntryPath() { return Platform::Paths::Root() / "usr/share/applications/QContextMenu.desktop"; }
fs::path ServiceMenuPath() { return Platform::Paths::Root() / "usr/share/kio/servicemenus/QContextMenu.desktop"; }

// A program path as an Exec argument: quoted, with the characters the quoting reserves escaped,
// and "%" doubled so that it is not read as a field code.
std::string ExecArgument(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A value of a desktop entry keeps to one line.
std::string OneLine(std::string s)
{
    // A line break in the text would end the value, and the rest would be read as another line of
    // the entry.
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return s;
}

}  // namespace

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
        return;
    // When pUnkForRelease is set, freeing the storage is left to that object; otherwise a global
    // block is freed here. The fields are cleared afterwards, so a second call does nothing.
    if (medium->pUnkForRelease)
        medium->pUnkForRelease->Release();
    else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal)
        GlobalFree(medium->hGlobal);
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
    medium->tymed = 0;
}

IDataObject* CreatePathDataObject(const std::vector<std::string>& paths)
{
    return new (std::nothrow) PathDataObject(paths);
}

std::string MenuTextFor(const char* language)
{
    // Only the first four characters count, in lower case: "Russian" becomes "russ", which
    // contains "ru". Null, empty and unmatched values give the English text.
    std::string value = language ? std::string(language).substr(0, 4) : std::string();
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value.find("ru") != std::string::npos)
        return "Сканировать с помощью Ulmara Devive";
    if (value.find("ua") != std::string::npos)
        return "Сканувати за допомогою Ulmara Devive";
    return "Scan by Ulmara Devive";
}

std::string MenuText()
{
    std::string language;
    if (!Platform::Registry::RegistryKey::ReadString(
            Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "Language", language))
        return MenuTextFor(nullptr);
    return MenuTextFor(language.c_str());
}

Launcher DefaultLauncher()
{
    Launcher l;
    l.programRuns = [] { return Platform::Instance::NamedMutex::Exists(Shell::kInstanceMutexName); };
    // The program is expected in the folder of the core service's binary: a service at
    // /opt/av/core gives /opt/av/ulmara. An empty service path gives an empty result, and
    // InvokeCommand then starts nothing.
    l.programPath = []() -> std::string {
        const std::string core = Shell::GetServiceBinaryPath(kCoreService);
        if (core.empty())
            return {};
        return (fs::path(core).parent_path() / kProgramName).string();
    };
    l.start = [](const std::string& path) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Group 0 makes the child the leader of a new process group, so signals sent to the host's
        // group, such as Ctrl+C in a terminal, do not reach it.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const char* argv[] = {path.c_str(), nullptr};
        pid_t pid = 0;
        const int r = posix_spawn(&pid, path.c_str(), nullptr, &attr, const_cast<char**>(argv), environ);
        posix_spawnattr_destroy(&attr);
        return r == 0;
    };
    l.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return l;
}

CShellExt::CShellExt() : launcher_(DefaultLauncher()) { }

CShellExt::~CShellExt()
{
    if (data_)
        data_->Release();
}

HRESULT CShellExt::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == kIidUnknown || iid == IID_IShellExtInit || iid == IID_IContextMenu))
        return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
}

ULONG CShellExt::AddRef() { return ++refs_; }

ULONG CShellExt::Release()
{
    const ULONG n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

// Copies the selected paths into paths_, where InvokeCommand finds them later. The data object
// itself is held until the next call or the destructor.
HRESULT CShellExt::Initialize(const void*, IDataObject* data, void*)
{
    if (data_) {
        data_->Release();
        data_ = nullptr;
    }
    if (!data)
        return E_FAIL;
    data_ = data;
    data_->AddRef();
    paths_.clear();
    FORMATETC format {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    if (FAILED(data_->GetData(&format, &medium)))
        return E_FAIL;
    HDROP drop = static_cast<HDROP>(medium.hGlobal);
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Whole names as bytes (a Linux path is longer than the Windows limit of 260).
        const UINT length = DragQueryFile(drop, i, nullptr, 0);
        // An empty name or one over 4096 bytes is skipped alone; the rest of the selection is
        // still taken.
        if (length == 0 || length > kMaxPath)
            continue;
        // The length leaves out the terminating null, which needs room too: "/tmp/a" has 6 bytes,
        // is read into 7 and is cut back to 6.
        std::string path(length + 1, '\0');
        DragQueryFile(drop, i, path.data(), length + 1);
        path.resize(length);
        paths_.push_back(std::move(path));
    }
    ReleaseStgMedium(&medium);
    return S_OK;
}

// Adds one item under the id first and returns 1, the number of ids used. The host later names
// that item by its offset from first, 0, which is the value InvokeCommand accepts. A return of 0
// means that nothing was added.
HRESULT CShellExt::QueryContextMenu(HMENU menu, UINT index, UINT first, UINT, UINT flags)
{
    if ((flags & CMF_DEFAULTONLY) || (flags & CMF_VERBSONLY) || !menu)
        return 0;
    const std::string text = MenuText();
    InsertMenu(menu, index, MF_BYPOSITION | MF_STRING, first, text.c_str());
    if (HBITMAP bitmap = LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(kMenuBitmap)))
        SetMenuItemBitmaps(menu, index, MF_BYPOSITION, bitmap, bitmap);
    return 1;
}

HRESULT CShellExt::GetCommandString(UINT_PTR, UINT flags, UINT*, LPSTR buffer, UINT size)
{
    // The Unicode help request is the ANSI bit plus GCS_UNICODE, so this test lets both through.
    // Other requests return S_OK with the buffer untouched.
    if (!(flags & GCS_HELPTEXTA) || !buffer || size == 0)
        return S_OK;
    const std::string text = MenuText();
    if (flags & GCS_UNICODE) {
        std::u16string wide;
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            char32_t cp = c;
            int n = 0;
            // The lead byte tells how many continuation bytes follow, each adding six bits. For D0
            // A1, n is 1 and 0x10 * 64 + 0x21 gives U+0421.
            if (c >= 0xF0) {
                cp = c & 0x07;
                n = 3;
            } else if (c >= 0xE0) {
                cp = c & 0x0F;
                n = 2;
            } else if (c >= 0xC0) {
                cp = c & 0x1F;
                n = 1;
            }
            for (int k = 1; k <= n && i + k < text.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += n + 1;
            // Code points past 0xFFFF take a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
            // gives D83D and DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                wide += static_cast<char16_t>(0xD800 + (cp >> 10));
                wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                wide += static_cast<char16_t>(cp);
            }
        }
        // size counts 16-bit units here, with one kept for the terminator, so the byte counts
        // below are multiplied by the unit size.
        const std::size_t n = std::min<std::size_t>(wide.size(), size - 1);
        std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
        std::memset(buffer + n * sizeof(char16_t), 0, sizeof(char16_t));
        return S_OK;
    }
    // Cut at a character boundary so that the text stays UTF-8.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    // With size 4 and two-byte letters, n starts at 3, inside the second letter, and steps back to
    // 2. A text that fits whole is not cut.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return S_OK;
}

HRESULT CShellExt::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    // lpVerb holds either an item offset or a pointer to a verb string; only offset 0, the single
    // item added by QueryContextMenu, is accepted.
    if (!info || reinterpret_cast<std::uintptr_t>(info->lpVerb) != 0)
        return E_FAIL;
    // From here on failures return S_OK, so the host is not told when the paths were not handed
    // over.
    if (!launcher_.programRuns()) {
        const std::string path = launcher_.programPath();
        if (path.empty() || !launcher_.start(path))
            return S_OK;
    }
    std::unique_ptr<Platform::Instance::MarkedWindow> window;
    // A program that was just started may have no window yet, so the search is repeated up to
    // tries times with a pause of waitMs after each miss.
    for (unsigned i = 0; i < launcher_.tries; ++i) {
        window = Platform::Instance::MarkedWindow::Find(Shell::kMainWindowMark);
        if (window)
            break;
        launcher_.sleep(launcher_.waitMs);
    }
    if (!window)
        return S_OK;
    HDROP block = Platform::Shell::MakeDropBlock(paths_, POINT {0, 0}, false, Shell::kDropBlockFirstPath);
    if (!block)
        return S_OK;
    // Once posted, the block is the receiving window's to free; it is freed here only if posting
    // fails.
    if (!window->PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0))
        DragFinish(block);
    return S_OK;
}

HRESULT CShellExtClassFactory::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(iid == kIidUnknown || iid == IID_IClassFactory))
        return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
}

ULONG CShellExtClassFactory::AddRef() { return ++refs_; }

ULONG CShellExtClassFactory::Release()
{
    const ULONG n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CShellExtClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* ext = new (std::nothrow) CShellExt;
    if (!ext)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and Release gives up the one from creation, so
    // an unsupported iid deletes the object. This relies on refs_ starting at one.
    const HRESULT hr = ext->QueryInterface(iid, out);
    ext->Release();
    return hr;
}

HRESULT DllGetClassObject(REFIID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(clsid == CLSID_QContextMenu))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CShellExtClassFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    // The same exchange of references as in CreateInstance: the caller ends up with the only one.
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

HRESULT DllCanUnloadNow() { return S_OK; }

// The %F stands outside the quotes because the desktop entry rules allow no field code inside a
// quoted argument. It is replaced by the selected paths, each as its own argument.
std::string DesktopEntry(const std::string& program, const std::string& text)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + OneLine(text)
        + "\n"
          "Exec="
        + ExecArgument(program)
        + " %F\n"
          "Terminal=false\n"
          "MimeType=application/octet-stream;inode/directory;inode/mount-point;\n"
          "Categories=Utility;\n";
}

// The name in Actions has to match the Desktop Action group below, or the action is not found.
// NoDisplay keeps this entry out of the application menus.
std::string ServiceMenuEntry(const std::string& program, const std::string& text)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + OneLine(text)
        + "\n"
          "NoDisplay=true\n"
          "Exec="
        + ExecArgument(program)
        + " %F\n"
          "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
          "MimeType=application/octet-stream;inode/directory;inode/mount-point;\n"
          "Actions=QContextMenuScan;\n"
          "\n"
           "[Desktop Action QContextMenuScan]\n"
           "Name="
        + OneLine(text)
        + "\n"
          "Exec="
        + ExecArgument(program) + " %F\n";
}

// The menu text is fixed at registration, so a later change of language shows in these files only
// after registering again. If the second file fails, the first stays in place and the index is not
// refreshed.
HRESULT DllRegisterServer(const std::string& program)
{
    const std::string text = MenuText();
    if (!WriteAtomically(DesktopEntryPath(), DesktopEntry(program, text)))
        return SELFREG_E_CLASS;
    if (!WriteAtomically(ServiceMenuPath(), ServiceMenuEntry(program, text)))
        return SELFREG_E_CLASS;
    UpdateDesktopIndex();
    return S_OK;
}

HRESULT DllUnregisterServer()
{
    // A file that is already gone counts as removed, so a repeated call succeeds. Any other error
    // returns at once, before the remaining file and the index are handled.
    for (const fs::path& p : {DesktopEntryPath(), ServiceMenuPath()})
        if (::unlink(p.c_str()) != 0 && errno != ENOENT)
            return SELFREG_E_CLASS;
    UpdateDesktopIndex();
    return S_OK;
}

}  // namespace KorvelAV::ShellExt
