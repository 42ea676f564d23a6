#include "platform/ui/resources.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/internal.h"

namespace ui {

namespace detail {
// Generated from the layer's resource script (platform/ui/layer.json).
void RegisterLayerScript();
}  // namespace detail

namespace {

// Numbers and names share one map. A named key has id 0, so names sort before the nonzero numbers
// and by their text among themselves.
struct Key {
    UINT_PTR id;
    std::string name;  // upper case; empty when the key is a number
    bool operator<(const Key& o) const { return id != o.id ? id < o.id : name < o.name; }
};

// The bytes are not owned: `data` must stay valid for as long as the resource can be found.
struct Resource {
    WORD language;
    const unsigned char* data;
    std::size_t size;
};

struct Module {
    std::string name;  // lower case
    std::string path;
    std::map<Key, std::map<Key, std::vector<Resource>>> resources;  // type → name → languages
    std::map<std::string, FARPROC> exports;
};

struct Modules {
    std::mutex mutex;
    Module program;
    Module layer;
    std::map<const void*, std::size_t> blocks;  // GlobalAlloc blocks by address
};

// Created on first use, so static initialisers in other source files can register before main. It
// is never deleted, which keeps the handles and tables usable during shutdown.
Modules& M()
{
    static auto* m = new Modules;
    return *m;
}

std::string Upper(const char* s)
{
    std::string out = s;
    // Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters
    // stay as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Lower(const char* s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Key KeyOf(LPCSTR s)
{
    // A numeric id travels as the pointer value itself, so this test must come before the string
    // is read.
    if (IS_INTRESOURCE(s))
        return Key {reinterpret_cast<UINT_PTR>(s), ""};
    // "#123" names the number 123, as the resource functions accept.
    if (s[0] == '#') {
        char* end = nullptr;
        const unsigned long v = std::strtoul(s + 1, &end, 10);
        // The whole rest must be a number that fits 16 bits. "#12A" and "#70000" fail that and are
        // looked up as names, with the # kept.
        if (end && *end == '\0' && v < 0x10000)
            return Key {v, ""};
    }
    return Key {0, Upper(s)};
}

// The names the layer's module answers to: the system libraries whose entries the program looks up.
bool IsLayerLibrary(const std::string& name)
{
    // Expects a lower-case name and compares all of it, so a name with a directory in front does
    // not match.
    static const char* names[] = {"user32.dll", "gdi32.dll", "uxtheme.dll", "msimg32.dll", "comctl32.dll",
        "kernel32.dll", "shell32.dll", "shlwapi.dll", "user32", "uxtheme", "msimg32"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

Module* ModuleOf(HMODULE handle)
{
    Modules& m = M();
    // Handles are only compared, never followed, so an unknown value yields null. A null handle
    // means the program.
    if (handle == nullptr || handle == reinterpret_cast<HMODULE>(&m.program))
        return &m.program;
    if (handle == reinterpret_cast<HMODULE>(&m.layer))
        return &m.layer;
    return nullptr;
}

// The address of this record is the HRSRC given to callers. Each one is allocated separately, so
// it stays put when the list grows.
struct FoundResource {
    const Resource* resource;
};

// The caller must hold the mutex of M(). Records are never removed.
std::vector<std::unique_ptr<FoundResource>>& Found()
{
    static auto* v = new std::vector<std::unique_ptr<FoundResource>>;
    return *v;
}

BOOL WINAPI_SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    using namespace detail;
    {
        // The lock covers just the window's fields and is released at the end of the inner block,
        // before the backend is notified.
        Lock lock(D().mutex);
        Window* w = Find(hwnd);
        if (!w || !(w->exStyle & WS_EX_LAYERED))
            return FALSE;
        // A value whose flag is not set keeps its earlier setting, while the stored flags are
        // replaced as a whole.
        if (flags & 0x2)  // LWA_ALPHA
            w->layeredAlpha = alpha;
        if (flags & 0x1)  // LWA_COLORKEY
            w->layeredKey = key & 0xFFFFFF;
        w->layeredFlags = flags & 0x3;
    }
    NotifyBackend(hwnd, kChangeLayered);
    return TRUE;
}

DWORD themeProperties = 3;
void WINAPI_SetThemeAppProperties(DWORD flags) { themeProperties = flags; }

}  // namespace

bool RegisterResources(const ResourceEntry* entries, std::size_t count)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    for (std::size_t i = 0; i < count; ++i) {
        const ResourceEntry& e = entries[i];
        // A text name takes precedence over the numeric id. Names are stored in upper case, as
        // KeyOf makes them for the lookup, so case does not matter.
        const Key type = e.typeName ? Key {0, Upper(e.typeName)} : Key {e.typeId, ""};
        const Key name = e.name ? Key {0, Upper(e.name)} : Key {e.nameId, ""};
        // Entries with the same type and name collect in one list, from which FindResourceEx picks
        // by language. Only the pointer to the bytes is stored.
        m.program.resources[type][name].push_back(Resource {e.language, e.data, e.size});
    }
    return true;
}

bool RegisterLayerResources(const ResourceEntry* entries, std::size_t count)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    for (std::size_t i = 0; i < count; ++i) {
        const ResourceEntry& e = entries[i];
        const Key type = e.typeName ? Key {0, Upper(e.typeName)} : Key {e.typeId, ""};
        const Key name = e.name ? Key {0, Upper(e.name)} : Key {e.nameId, ""};
        // Same key rules as for the program, but these entries are found only through the layer's
        // handle.
        m.layer.resources[type][name].push_back(Resource {e.language, e.data, e.size});
    }
    return true;
}

void ExportProc(const char* name, FARPROC proc)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    // Registering a name again replaces the earlier entry.
    m.layer.exports[name] = proc;
}

void WithdrawProc(const char* name)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    // This stops later lookups only; a pointer that GetProcAddress has already returned stays with
    // its caller.
    m.layer.exports.erase(name);
}

std::size_t KnownBlockSize(const void* data)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    // Only the exact start address matches. Allocated blocks are tried first through the map, then
    // the program's resources one by one.
    auto it = m.blocks.find(data);
    if (it != m.blocks.end())
        return it->second;
    for (auto& [type, names] : m.program.resources)
        for (auto& [name, list] : names)
            for (const Resource& r : list)
                if (r.data == data)
                    return r.size;
    // 0 stands for an unknown address, but an allocated block of zero bytes reports 0 as well.
    return 0;
}

void SetScreenSize(int width, int height)
{
    using namespace detail;
    Lock lock(D().mutex);
    D().screenWidth = width;
    D().screenHeight = height;
    // The desktop window has to follow the new size. Its client area equals its whole rectangle,
    // and the work area is set separately by SetWorkArea.
    if (Window* desk = Find(D().desktop)) {
        desk->rect = RECT {0, 0, width, height};
        desk->client = desk->rect;
    }
}

void SetWorkArea(const RECT& area)
{
    using namespace detail;
    Lock lock(D().mutex);
    D().workArea = area;
}

namespace {
// The constant exists for its initialiser, which fills the export table during static
// initialisation. The cast drops the signatures, so a caller must cast each pointer back to the
// right type before calling it.
const bool kLayerExports = [] {
    ExportProc("SetLayeredWindowAttributes", reinterpret_cast<FARPROC>(&WINAPI_SetLayeredWindowAttributes));
    ExportProc("SetThemeAppProperties", reinterpret_cast<FARPROC>(&WINAPI_SetThemeAppProperties));
    ExportProc("TransparentBlt", reinterpret_cast<FARPROC>(&::TransparentBlt));
    ExportProc("AlphaBlend", reinterpret_cast<FARPROC>(&::AlphaBlend));
    ExportProc("TrackMouseEvent", reinterpret_cast<FARPROC>(&::TrackMouseEvent));
    ExportProc("GetVersionExA", reinterpret_cast<FARPROC>(&::GetVersionEx));
    return true;
}();
}  // namespace

}  // namespace ui

namespace ui {

namespace {

// Holds a plain pointer without owning it: the object must outlive its use here, and replacing it
// deletes nothing.
std::atomic<ResourceRedirect*> g_redirect {nullptr};

// String-table blocks built from the redirect: block number to the record's units, kept for the
// life of the process because their addresses serve as resource data.
struct RedirectBlocks {
    // Guards both maps. Each Resource points into the vector stored under the same block number,
    // so those vectors must not change once they are published.
    std::mutex mutex;
    std::map<UINT, std::vector<WORD>> units;
    std::map<UINT, Resource> resources;
};

RedirectBlocks& Blocks()
{
    static auto* b = new RedirectBlocks;
    return *b;
}

// The block of sixteen strings from the redirect, or null when all of them are empty.
const Resource* RedirectBlock(ResourceRedirect* redirect, UINT block)
{
    RedirectBlocks& b = Blocks();
    {
        std::lock_guard lock(b.mutex);
        // A block is built once and then answered from here, whichever redirect is passed in
        // later.
        if (auto it = b.resources.find(block); it != b.resources.end())
            return &it->second;
    }
    // Block numbers start at 1; 0 would make the unsigned id calculation below wrap around.
    if (block == 0)
        return nullptr;
    std::vector<WORD> units;
    units.reserve(16);
    // Block 3, for example, covers ids 32 to 47. The redirect is queried without the lock held.
    for (UINT id = (block - 1) * 16; id < (block - 1) * 16 + 16; ++id) {
        std::string text;
        std::u16string wide;
        if (redirect->String(id, &text))
            wide = Utf8ToUtf16(text);
        // The length must fit the WORD written in front of the text, so longer strings are cut at
        // 65535 units.
        const std::size_t length = std::min<std::size_t>(wide.size(), 0xFFFF);
        // A missing string still gets a length word of 0, since entries are found by counting from
        // the start of the block.
        units.push_back(static_cast<WORD>(length));
        units.insert(units.end(), wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(length));
    }
    // Sixteen units are just the length words, so no string had text. With a single two-letter
    // string there would be 18 units, or 36 bytes.
    if (units.size() <= 16)
        return nullptr;
    std::lock_guard lock(b.mutex);
    // Two threads may have built the same block meanwhile. emplace keeps the first, and both
    // callers get the address of that stored one.
    auto [it, inserted] = b.units.emplace(block, std::move(units));
    auto& stored = it->second;
    auto [r, added] = b.resources.emplace(
        block, Resource {0, reinterpret_cast<const unsigned char*>(stored.data()), stored.size() * sizeof(WORD)});
    return &r->second;
}

// Returns the existing record where there is one, so the same resource has the same handle on each
// lookup. The caller holds the mutex of M().
HRSRC FoundHandle(const Resource* chosen)
{
    for (auto& f : Found())
        if (f->resource == chosen)
            return reinterpret_cast<HRSRC>(f.get());
    Found().push_back(std::make_unique<FoundResource>(FoundResource {chosen}));
    return reinterpret_cast<HRSRC>(Found().back().get());
}

}  // namespace

void SetResourceRedirect(ResourceRedirect* redirect) { g_redirect.store(redirect); }
ResourceRedirect* GetResourceRedirect() { return g_redirect.load(); }

bool IsProgramModule(HMODULE module) { return module == nullptr || module == reinterpret_cast<HMODULE>(&M().program); }

}  // namespace ui

using namespace ui;

HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language)
{
    Modules& m = M();
    ResourceRedirect* redirect = GetResourceRedirect();
    if (redirect && IsProgramModule(module) && type == RT_STRING && name && IS_INTRESOURCE(name)) {
        // This runs before the module mutex is taken, because it calls into the redirect and uses
        // a mutex of its own. A null result falls through to the registered tables.
        const Resource* block = RedirectBlock(redirect, static_cast<UINT>(reinterpret_cast<UINT_PTR>(name)));
        if (block) {
            std::lock_guard lock(m.mutex);
            return FoundHandle(block);
        }
    }
    std::lock_guard lock(m.mutex);
    Module* mod = ModuleOf(module);
    if (!mod || !type || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto t = mod->resources.find(KeyOf(type));
    if (t == mod->resources.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto n = t->second.find(KeyOf(name));
    if (n == t->second.end() || n->second.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The first entry is the fallback when no language matches. Among several entries with the
    // requested language the last one wins.
    const Resource* chosen = &n->second.front();
    for (const Resource& r : n->second)
        if (r.language == language)
            chosen = &r;
    // Resource handles stay valid for the life of the process, as module resources do.
    for (auto& f : Found())
        if (f->resource == chosen)
            return reinterpret_cast<HRSRC>(f.get());
    Found().push_back(std::make_unique<FoundResource>(FoundResource {chosen}));
    return reinterpret_cast<HRSRC>(Found().back().get());
}

// Note the swapped order of type and name. Language 0 picks an entry registered with 0, or else
// the first one.
HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) { return FindResourceEx(module, type, name, 0); }

namespace {
const FoundResource* Checked(HRSRC resource)
{
    // The handle is compared with the known records and not followed, so a foreign value gives
    // null. The caller holds the mutex.
    for (auto& f : Found())
        if (reinterpret_cast<HRSRC>(f.get()) == resource)
            return f.get();
    return nullptr;
}
}  // namespace

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    std::lock_guard lock(M().mutex);
    const FoundResource* f = Checked(resource);
    if (!f) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The registered bytes are returned directly, not a copy, so callers must treat them as
    // read-only. The cast only fits the handle type.
    return const_cast<unsigned char*>(f->resource->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    std::lock_guard lock(M().mutex);
    const FoundResource* f = Checked(resource);
    return f ? static_cast<DWORD>(f->resource->size) : 0;
}

// There is nothing to release, and FALSE is the success value of this call on Windows.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied first, so the buffer holds a valid string on each failure path below.
    buffer[0] = '\0';
    if (ResourceRedirect* redirect = GetResourceRedirect(); redirect && IsProgramModule(instance)) {
        std::string text;
        if (redirect->String(id, &text)) {
            // One byte is kept back for the terminator. If the cut falls inside a character, the
            // loop steps back to its first byte: "é" with size 2 starts at n = 1, sees a
            // continuation byte there and ends at 0.
            std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
            while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
            return static_cast<int>(n);
        }
    }
    // Strings come in blocks of sixteen: block (id / 16) + 1, entry id % 16, each a WORD length
    // and that many UTF-16 units.
    HRSRC res = FindResource(instance, MAKEINTRESOURCE((id >> 4) + 1), RT_STRING);
    if (!res)
        return 0;
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(instance, res)));
    const std::size_t total = SizeofResource(instance, res);
    std::size_t off = 0;
    // Entries vary in length, so the earlier ones are walked over. Id 37 lies in block 3 at index
    // 5, so five entries are skipped, each 2 bytes plus 2 per unit. Running past the end of the
    // data returns 0.
    for (UINT i = 0; i < (id & 15); ++i) {
        if (off + 2 > total)
            return 0;
        WORD len;
        // Copied bytewise because resource data need not be aligned for a WORD.
        std::memcpy(&len, data + off, 2);
        off += 2 + 2u * len;
    }
    if (off + 2 > total)
        return 0;
    WORD len;
    std::memcpy(&len, data + off, 2);
    off += 2;
    // A length of 0 marks an id without a string. The second test rejects text that would reach
    // beyond the resource.
    if (len == 0 || off + 2u * len > total)
        return 0;
    std::u16string text(len, u'\0');
    std::memcpy(text.data(), data + off, 2u * len);
    const std::string utf8 = Utf16ToUtf8(text.data(), text.size());
    std::size_t n = std::min(utf8.size(), static_cast<std::size_t>(size - 1));
    // Cut at a character boundary, never inside a UTF-8 sequence.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, utf8.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    std::string path;
    {
        Modules& m = M();
        std::lock_guard lock(m.mutex);
        Module* mod = ModuleOf(module);
        if (!mod) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (mod == &m.program) {
            char exe[4096];
            // readlink adds no terminator, so the path is built from the returned length. If it
            // fails, the path stays empty and the function returns 0.
            const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
        } else {
            path = mod->path;
        }
    }
    // A path that is too long is cut and still terminated. For 10 characters and a size of 8, 7
    // are copied, 7 is returned and the last error is set.
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    if (n < path.size())
        SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return static_cast<DWORD>(n);
}

HMODULE GetModuleHandle(LPCSTR name)
{
    Modules& m = M();
    if (!name)
        return reinterpret_cast<HMODULE>(&m.program);
    if (IsLayerLibrary(Lower(name))) {
        static std::once_flag script;
        // Runs once, at the first lookup of a layer library, and before the lock below, because
        // RegisterLayerResources and ExportProc take the same mutex.
        std::call_once(script, detail::RegisterLayerScript);
        std::lock_guard lock(m.mutex);
        if (m.layer.name.empty()) {
            m.layer.name = "user32.dll";
            m.layer.path = "/usr/lib/korvelav/user32.dll";
        }
        // All the accepted library names share this one handle.
        return reinterpret_cast<HMODULE>(&m.layer);
    }
    SetLastError(126);  // ERROR_MOD_NOT_FOUND
    return nullptr;
}

// A null name gives null here, whereas GetModuleHandle answers it with the program.
HMODULE LoadLibrary(LPCSTR name) { return name ? GetModuleHandle(name) : nullptr; }

// No module is unloaded and no use count is kept; the result only tells whether the handle is
// known.
BOOL FreeLibrary(HMODULE module) { return ModuleOf(module) ? TRUE : FALSE; }

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    Modules& m = M();
    std::lock_guard lock(m.mutex);
    Module* mod = ModuleOf(module);
    // Ordinals are refused, and this has to happen before the map lookup, which would read the
    // number as a string address.
    if (!mod || !name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto it = m.layer.exports.find(name);
    // Only the layer exports functions, so a known name still fails with the program's handle.
    // Names are matched with their case.
    if (mod != &m.layer || it == m.layer.exports.end()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

int GetSystemMetrics(int index)
{
    // Windows 7 (NT 6.1) defaults at 96 dpi with the classic non-client metrics.
    int width, height;
    {
        // Both sizes are read under one lock, so they belong together even if SetScreenSize runs
        // at the same time.
        detail::Lock lock(detail::D().mutex);
        width = detail::D().screenWidth;
        height = detail::D().screenHeight;
    }
    switch (index) {
    case SM_CXSCREEN:
    // With a single monitor reported, the virtual screen is the same as the screen.
    case SM_CXVIRTUALSCREEN:
        return width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return height;
    case SM_CXFULLSCREEN:
        return width;
    case SM_CYFULLSCREEN:
        // The full-screen client height leaves out one caption, the 22 of SM_CYCAPTION, so the two
        // must change together. A height of 1080 gives 1058.
        return height - 22;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 22;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return 20;
    case SM_CXMIN:
        return 132;
    case SM_CYMIN:
        return 38;
    case SM_CXSIZE:
        return 36;
    case SM_CYSIZE:
        return 22;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 8;
    case SM_CXMINTRACK:
        return 132;
    case SM_CYMINTRACK:
        return 38;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYSMCAPTION:
        return 18;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
        return 19;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 13;
    case SM_CMONITORS:
        return 1;
    default:
        // An index not listed gives 0, with no error set.
        return 0;
    }
}

BOOL GetVersionEx(OSVERSIONINFOEX* info)
{
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEX) && info->dwOSVersionInfoSize != 148)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    *info = OSVERSIONINFOEX {};
    info->dwOSVersionInfoSize = size;
    // Version 6.1 has to agree with the Windows 7 metrics that GetSystemMetrics reports.
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    std::strcpy(info->szCSDVersion, "Service Pack 1");
    info->wServicePackMajor = 1;
    info->wProductType = 1;  // VER_NT_WORKSTATION
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes)
{
    if (bytes > (std::size_t {1} << 31)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A request for zero bytes still allocates one, so it gets an address of its own, while its
    // size is recorded as 0. Flags other than GMEM_ZEROINIT have no effect.
    void* p = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(M().mutex);
    M().blocks[p] = bytes;
    return p;
}

LPVOID GlobalLock(HGLOBAL block)
{
    std::lock_guard lock(M().mutex);
    // The handle is the address itself, so locking only checks that the block is live. No lock
    // count is kept, and resource data is not accepted here.
    return M().blocks.count(block) ? block : nullptr;
}

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

std::size_t GlobalSize(HGLOBAL block)
{
    std::lock_guard lock(M().mutex);
    auto it = M().blocks.find(block);
    // 0 means either an unknown block or one allocated with zero bytes.
    return it == M().blocks.end() ? 0 : it->second;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    std::lock_guard lock(M().mutex);
    // Only a recorded address reaches free, so a pointer from elsewhere comes back unchanged. A
    // null handle returns null, which reads as success.
    if (!M().blocks.erase(block))
        return block;  // not a block: returned as the failure value
    std::free(block);
    return nullptr;
}
