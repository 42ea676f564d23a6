// The scan entry's objects: the menu text by language, the menu it fills, its help texts and
// verbs, the selection it reads, the hand-over to a marked window, and its file manager entries
// checked by desktop-file-validate and gio under a temporary root.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/testing/testkit.h"
#include "gui/shell/SingleInstance.h"
#include "platform/instance/instance.h"
#include "platform/registry/registry.h"
#include "platform/ui/driver.h"
#include "shellext/ShellExt.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvelAV::ShellExt;
using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr char kRu[] = "Сканировать с помощью Ulmara Devive";
constexpr char kUa[] = "Сканувати за допомогою Ulmara Devive";
constexpr char kEn[] = "Scan by Ulmara Devive";

// Owns the single reference a new CShellExt starts with. The destructor of CShellExt is protected,
// so the object cannot live on the stack or be deleted directly, and Release is the way to end it.
// A copy of Ext would release the same reference twice.
struct Ext {
    Ext() : p(new CShellExt) { }
    ~Ext() { p->Release(); }
    CShellExt* p;
};

// Returns the exit code, a colon and the output with stderr merged in, so "0:" means the command
// succeeded without printing a word. When popen fails, the status of -1 comes out as "255:".
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* f = ::popen((command + " 2>&1").c_str(), "r");
    char buf[512];
    while (f && std::fgets(buf, sizeof buf, f))
        out += buf;
    const int status = f ? ::pclose(f) : -1;
    return std::to_string(WEXITSTATUS(status)) + ":" + out;
}

TEST(ScanEntryText, ChosenByTheMachineLanguage)
{
    struct Case {
        const char* language;
        const char* text;
    };
    // Letter case does not matter for "ru", and an unknown, empty or missing value falls back to
    // English.
    const Case cases[] = {{"ru", kRu}, {"RU", kRu}, {"ua", kUa}, {"en", kEn}, {"fr", kEn}, {"", kEn}, {nullptr, kEn},
        // Only the first four bytes are looked at.
        {"enxru", kEn}};
    for (const Case& c : cases)
        EXPECT_EQ(MenuTextFor(c.language), c.text) << (c.language ? c.language : "(missing)");

    // The temporary root gives the test its own machine registry, so the first MenuText finds no
    // "Language" value whatever the host has set.
    korvelav::testing::TempRoot root {"kse"};
    EXPECT_EQ(MenuText(), kEn);
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "Language", "ua"))
        << Platform::Registry::LastError();
    // The same process sees the value just written, so the text must not be kept from the first
    // call.
    EXPECT_EQ(MenuText(), kUa);
}

TEST(ScanEntryMenu, AddsItsOneItemOnlyToAFullMenu)
{
    korvelav::testing::TempRoot root {"kse"};
    Ext ext;
    HMENU menu = CreatePopupMenu();
    // Id 7 lies outside the range 100 to 200 offered below, so this item cannot be mistaken for
    // the scan entry.
    InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 7, "Open");
    struct Case {
        HMENU menu;
        UINT flags;
    };
    // A refused call returns 0, meaning no ids used, and leaves "Open" alone in the menu. The null
    // case has no menu to fill, so there the count only shows that the real one was not touched.
    for (const Case& c : {Case {menu, CMF_DEFAULTONLY}, Case {menu, CMF_VERBSONLY}, Case {nullptr, 0u}}) {
        EXPECT_EQ(ext.p->QueryContextMenu(c.menu, 0, 100, 200, c.flags), 0) << c.flags;
        EXPECT_EQ(GetMenuItemCount(menu), 1);
    }
    // The result is the number of ids used. The entry goes in at position 0 and pushes "Open" down
    // to position 1.
    EXPECT_EQ(ext.p->QueryContextMenu(menu, 0, 100, 200, 0), 1);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    char text[128] = {};
    GetMenuString(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, kEn);
    // The id is the first one offered plus the entry's offset: 100 + 0. InvokeCommand later gets
    // that offset, not the id.
    EXPECT_EQ(GetMenuItemID(menu, 0), 100u);
    DestroyMenu(menu);
}

TEST(ScanEntryMenu, HelpTextsAreCutToTheBufferAndVerbsGetNothing)
{
    korvelav::testing::TempRoot root {"kse"};
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "Language", "ru"));
    Ext ext;
    char ansi[8];
    // The filler leaves no zero byte in the buffer, so the string comparison also proves that the
    // terminator is written.
    std::memset(ansi, 'x', sizeof ansi);
    EXPECT_EQ(ext.p->GetCommandString(0, GCS_HELPTEXTA, nullptr, ansi, sizeof ansi), S_OK);
    // Three two-byte letters fit in seven bytes; the fourth would be cut in half.
    EXPECT_STREQ(ansi, "Ска");
    // For the Unicode form the size counts characters, not bytes: six hold five letters and the
    // terminator.
    char16_t wide[6];
    EXPECT_EQ(ext.p->GetCommandString(0, GCS_HELPTEXTA | GCS_UNICODE, nullptr, reinterpret_cast<LPSTR>(wide), 6), S_OK);
    EXPECT_EQ(std::u16string(wide), u"Скани");
    char verb[32] = "untouched";
    // A verb query succeeds yet must leave the caller's buffer as it was.
    EXPECT_EQ(ext.p->GetCommandString(0, GCS_VERBA, nullptr, verb, sizeof verb), S_OK);
    EXPECT_STREQ(verb, "untouched");

    CMINVOKECOMMANDINFO info;
    info.lpVerb = "open";
    EXPECT_EQ(ext.p->InvokeCommand(&info), E_FAIL);
    // The menu has one entry, at offset 0, so offset 1 is already out of range. The text verb
    // above is refused as well.
    info.lpVerb = MakeVerbOffset(1);
    EXPECT_EQ(ext.p->InvokeCommand(&info), E_FAIL);
}

TEST(ScanEntryObjects, FactoryInterfacesAndTheSelection)
{
    IUnknown* unknown = nullptr;
    // The context-menu interface id merely stands for a class id that the module does not serve.
    EXPECT_EQ(DllGetClassObject(IID_IContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&unknown)),
        CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(DllGetClassObject(CLSID_QContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&unknown)), S_OK);
    auto* factory = static_cast<CShellExtClassFactory*>(unknown);
    // Any non-null outer object asks for aggregation, so the factory itself will do.
    IUnknown* outer = factory;
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IContextMenu, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPicture, &out), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, &out), S_OK);
    // The created object must outlive the factory that made it.
    factory->Release();
    auto* ext = static_cast<CShellExt*>(out);
    EXPECT_EQ(ext->Initialize(nullptr, nullptr, nullptr), E_FAIL);
    // At 305 characters this path exceeds kMaxPathChars, so a reader with a fixed buffer of that
    // size would cut it.
    const std::string longName = "/tmp/" + std::string(300, 'n');
    // The lone byte E9 is not valid UTF-8, and "/a" comes last, so any text conversion or sorting
    // would show.
    const std::vector<std::string> paths {"/home/u/b", "/home/u/caf\xE9", longName, "/a"};
    IDataObject* data = CreatePathDataObject(paths);
    EXPECT_EQ(ext->Initialize(nullptr, data, nullptr), S_OK);
    // The caller's reference goes before Paths is read, so the selection must not depend on the
    // caller keeping the data object.
    data->Release();
    EXPECT_EQ(ext->Paths(), paths) << "in order, as bytes, and whole";
    ext->Release();
}

// The paths reach a window of this user that carries the mark, in order, in one block.
TEST(ScanEntryHandOver, OneBlockToTheMarkedWindowOrStartsTheProgramFirst)
{
    korvelav::testing::TempRoot root {"kse"};
    ui::testing::Driver driver;
    // The window procedure is a lambda without captures, as a plain function pointer requires, so
    // it can reach only static data. Being static, the list survives a repeated run and is cleared
    // first.
    static std::vector<std::vector<std::string>> received;
    received.clear();
    WNDCLASSEX wc;
    wc.lpszClassName = "ScanEntryTarget";
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_DROPFILES) {
            std::vector<std::string> paths;
            // The paths are copied out before DragFinish, which frees the block.
            Platform::Shell::ReadDropBlock(reinterpret_cast<HDROP>(wParam), &paths);
            DragFinish(reinterpret_cast<HDROP>(wParam));
            received.push_back(paths);
            return 0;
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    };
    RegisterClassEx(&wc);
    HWND target = CreateWindowEx(0, "ScanEntryTarget", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(target, nullptr);

    Ext ext;
    IDataObject* data = CreatePathDataObject({"/x/a", "/x/b", "/x/c"});
    ASSERT_EQ(ext.p->Initialize(nullptr, data, nullptr), S_OK);
    data->Release();
    std::vector<std::string> started;
    unsigned sleeps = 0;
    // Declared outside the sleep callback because the mark has to outlast the call that creates
    // it.
    std::unique_ptr<Platform::Instance::WindowMark> mark;
    Launcher launcher;
    launcher.programRuns = [] { return false; };
    launcher.programPath = [] { return std::string("/opt/korvelav/ulmara"); };
    launcher.start = [&](const std::string& path) {
        started.push_back(path);
        return true;
    };
    // The program's window carries its mark from the third look on.
    launcher.sleep = [&](unsigned ms) {
        EXPECT_EQ(ms, 500u);
        // The order is look, sleep, look, sleep, look: the mark set in the second sleep is found
        // by the third look, well within the default ten tries.
        if (++sleeps == 2)
            mark = Platform::Instance::WindowMark::Create(target, KorvelAV::Shell::kMainWindowMark);
    };
    ext.p->SetLauncher(launcher);
    CMINVOKECOMMANDINFO info;
    info.lpVerb = MakeVerbOffset(0);
    EXPECT_EQ(ext.p->InvokeCommand(&info), S_OK);
    EXPECT_EQ(started, std::vector<std::string> {"/opt/korvelav/ulmara"});
    EXPECT_EQ(sleeps, 2u);
    // The block arrives as a window message, so the list stays empty until the driver pumps the
    // queue.
    ASSERT_TRUE(Eventually([&] {
        driver.Pump();
        return !received.empty();
    }));
    EXPECT_EQ(received[0], (std::vector<std::string> {"/x/a", "/x/b", "/x/c"}));

    // No program folder: nothing is started and nothing waited for.
    started.clear();
    sleeps = 0;
    launcher.programPath = [] { return std::string(); };
    // SetLauncher takes its argument by value, so the changed programPath has no effect until the
    // launcher is set again. The window still carries its mark here, and only the start and the
    // waits are checked.
    ext.p->SetLauncher(launcher);
    EXPECT_EQ(ext.p->InvokeCommand(&info), S_OK);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(sleeps, 0u);
    // The mark goes before the window it was created for.
    mark.reset();
    DestroyWindow(target);
}

TEST(ScanEntryRegistration, BothEntriesAreWrittenValidAndRemovedTwice)
{
    korvelav::testing::TempRoot root {"kse"};
    const fs::path desktop = root.path() / "usr/share/applications/QContextMenu.desktop";
    const fs::path service = root.path() / "usr/share/kio/servicemenus/QContextMenu.desktop";
    // The entries name a program that exists, as the desktop's index takes only those.
    const fs::path program = root.path() / "opt dir" / "QCtx64";
    // The space in "opt dir" makes the quotes around the program in the Exec line necessary.
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/true", program);
    // The second round must replace the files of the first without failing.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(DllRegisterServer(program), S_OK);
    ASSERT_TRUE(fs::exists(desktop));
    ASSERT_TRUE(fs::exists(service));
    std::ifstream in(desktop);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exec=\"" + program.string() + "\" %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("inode/directory;inode/mount-point;"), std::string::npos);
    EXPECT_EQ(Shell("desktop-file-validate '" + desktop.string() + "'"), "0:");
    EXPECT_EQ(Shell("desktop-file-validate '" + service.string() + "'"), "0:");
    // Both data paths point below the temporary root, so entries installed on the host or by the
    // user cannot satisfy the search.
    const std::string gio = Shell("env XDG_DATA_DIRS='" + (root.path() / "usr/share").string()
        + "' XDG_DATA_HOME='" + (root.path() / "home").string() + "' gio mime inode/directory");
    EXPECT_NE(gio.find("QContextMenu.desktop"), std::string::npos) << gio;
    // The second round finds neither entry and must still report success.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(service));
}

}  // namespace
