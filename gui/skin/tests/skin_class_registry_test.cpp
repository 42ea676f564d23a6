/*
 * Checks that a class name in an element leads to a created and configured control object. SetUp
 * registers the probe class, the tests pass attribute sets to CreateFromNode or AttachNode, and
 * the probe's tag shows which configure function ran. Two counters and a pointer record whether
 * the creator, the configure function or the thread hook was reached. Registrations and the hook
 * outlive a single call, so each test starts by registering again and ends by clearing the hook.
 */
#include "gui/skin/SkinClassRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int g_created = 0;
int g_configured = 0;
CWnd* g_hookObject = nullptr;

class Probe : public CWnd {
public:
    int tag = 0;
};

std::unique_ptr<CWnd> MakeProbe()
{
    ++g_created;
    return std::make_unique<Probe>();
}

// An element without a caption leaves the tag as it was. The caption arrives as text, so the cast
// through _variant_t turns "3" into 3.
HRESULT ConfigureProbe(CWnd* object, CWnd*, const SkinAttributes& element)
{
    ++g_configured;
    _variant_t caption;
    if (element.Get("caption", &caption) == S_OK)
        static_cast<Probe*>(object)->tag = static_cast<int>(caption);
    return S_OK;
}

HRESULT ConfigureOther(CWnd* object, CWnd*, const SkinAttributes&)
{
    static_cast<Probe*>(object)->tag = -1;
    return S_OK;
}

std::unique_ptr<CWnd> HookFor7(UINT, CWnd*, UINT controlId)
{
    if (controlId != 7)
        return nullptr;
    auto object = std::make_unique<Probe>();
    // The address is taken before the return hands ownership over; it serves for an identity
    // check.
    g_hookObject = object.get();
    return object;
}

SkinAttributes Element(std::initializer_list<std::pair<const char*, const char*>> values)
{
    SkinAttributes a;
    for (const auto& [name, value] : values)
        a.Set(name, _variant_t(value));
    return a;
}

class SkinClassRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_created = g_configured = 0;
        g_hookObject = nullptr;
        RegisterControlClass("TestProbe", MakeProbe, ConfigureProbe, nullptr, 0);
    }
    void TearDown() override { SetThreadCreateHook(nullptr); }
};

TEST_F(SkinClassRegistryTest, CreatesConfiguredObjectsOfRegisteredClassesOnly)
{
    EXPECT_EQ(CreateFromNode(1, nullptr, Element({{"class", "NoSuchClass"}})), nullptr);
    EXPECT_EQ(CreateFromNode(1, nullptr, Element({{"caption", "3"}})), nullptr) << "no class";
    EXPECT_EQ(CreateFromNode(1, nullptr, Element({{"class", "testprobe"}})), nullptr) << "names are case-sensitive";
    // None of the three refused elements got as far as the creator.
    EXPECT_EQ(g_created, 0);
    auto object = CreateFromNode(1, nullptr, Element({{"class", "TestProbe"}, {"caption", "3"}}));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Probe*>(object.get())->tag, 3);
    EXPECT_EQ(g_configured, 1);
}

TEST_F(SkinClassRegistryTest, TheThreadHookComesFirstAndFallsBackToTheCreator)
{
    EXPECT_EQ(SetThreadCreateHook(HookFor7), nullptr);
    auto hooked = CreateFromNode(1, nullptr, Element({{"class", "TestProbe"}, {"id", "7"}, {"caption", "5"}}));
    EXPECT_EQ(hooked.get(), g_hookObject);
    EXPECT_EQ(g_created, 0);
    EXPECT_EQ(static_cast<Probe*>(hooked.get())->tag, 5) << "the hook's object is configured too";
    auto fallback = CreateFromNode(1, nullptr, Element({{"class", "TestProbe"}, {"id", "8"}}));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(g_created, 1);

    // The hook is the calling thread's own.
    std::thread other([] { EXPECT_EQ(SetThreadCreateHook(nullptr), nullptr); });
    other.join();
    // Setting a hook returns the previous one, so this both proves that the other thread's call
    // left this thread's hook alone and clears it.
    EXPECT_EQ(SetThreadCreateHook(nullptr), HookFor7);
}

TEST_F(SkinClassRegistryTest, ASecondRegistrationReplacesTheFirst)
{
    RegisterControlClass("TestProbe", MakeProbe, ConfigureOther, nullptr, 0);
    auto object = CreateFromNode(1, nullptr, Element({{"class", "TestProbe"}, {"caption", "3"}}));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Probe*>(object.get())->tag, -1);
    Probe unregistered;
    unregistered.tag = 9;
    // An unknown class name leaves the object untouched: ConfigureProbe would have set 1 and
    // ConfigureOther -1.
    AttachNode("Unknown", &unregistered, nullptr, Element({{"caption", "1"}}));
    EXPECT_EQ(unregistered.tag, 9);
}

TEST_F(SkinClassRegistryTest, TheDescriptionReachesTheWindowsUserData)
{
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "SkinRegistryTestWindow";
    RegisterClassEx(&wc);
    Probe probe;
    probe.Attach(CreateWindowEx(0, "SkinRegistryTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(probe.m_hWnd, nullptr);
    SkinAttributes element = Element({{"class", "TestProbe"}, {"description", "the scan button"}});
    AttachNode("TestProbe", &probe, nullptr, element);
    const VARIANT* description = nullptr;
    ASSERT_EQ(element.GetDescription(&description), S_OK);
    // The window holds the address of the description itself, so element has to stay alive while
    // that pointer is in use.
    EXPECT_EQ(GetWindowLongPtr(probe.m_hWnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(description));
    ::DestroyWindow(probe.Detach());
}

}  // namespace
