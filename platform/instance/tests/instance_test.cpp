// Named mutexes across processes and the window mark: what reaches the marked window, what is
// refused, and stale objects that a killed process left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/instance/instance.h"
#include "platform/paths/paths.h"
#include "platform/shell/drop.h"
#include "platform/ui/ui.h"

namespace {

using korvelav::testing::Eventually;
using Platform::Instance::MarkedWindow;
using Platform::Instance::NamedMutex;
using Platform::Instance::WindowMark;

constexpr const char* kMark = "UlmaraHWND";

// A forked child that holds the mutex `name` until it is killed.
pid_t HoldInChild(const std::string& name)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto mutex = NamedMutex::Create(name, true);
        (void)!::write(fds[1], mutex ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    const bool held = ::read(fds[0], &c, 1) == 1 && c == '1';
    ::close(fds[0]);
    return held ? pid : -1;
}

TEST(NamedMutexTest, ExistenceOwnershipAndAKilledHolder)
{
    korvelav::testing::TempRoot root("kvi");
    const std::string name = "{7B8C5A8E-A633-4723-A77D-1DCD60870BC7}";
    EXPECT_FALSE(NamedMutex::Exists(name));
    bool existed = true;
    auto first = NamedMutex::Create(name, true, &existed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(first->Owned());
    struct stat st {};
    ASSERT_EQ(::stat(Platform::Instance::Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto second = NamedMutex::Create(name, true, &existed);
    ASSERT_TRUE(second);
    EXPECT_TRUE(existed) << "already exists, as CreateMutex reports it";
    EXPECT_FALSE(second->Owned()) << "the initial owner is ignored for an existing mutex";
    EXPECT_TRUE(first->Release());
    EXPECT_FALSE(first->Release()) << "released once";
    first.reset();
    EXPECT_TRUE(NamedMutex::Exists(name)) << "the second holder keeps it";
    second.reset();
    EXPECT_FALSE(NamedMutex::Exists(name));

    // A holder killed with SIGKILL leaves a file but no mutex.
    const pid_t holder = HoldInChild(name);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(NamedMutex::Exists(name));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(NamedMutex::Exists(name));
    auto fresh = NamedMutex::Create(name, true, &existed);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(fresh->Owned());

    for (const char* bad : {"", "a/b", "..", ".instance.lock"})
        EXPECT_FALSE(NamedMutex::Create(bad, true)) << bad;
}

LRESULT Plain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(hwnd, msg, wParam, lParam); }

class WindowMarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX wc;
            wc.lpfnWndProc = Plain;
            wc.lpszClassName = "MarkTestWindow";
            RegisterClassEx(&wc);
            registered = true;
        }
        hwnd_ = CreateWindowEx(0, "MarkTestWindow", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(hwnd_);
    }
    void TearDown() override
    {
        mark_.reset();
        DestroyWindow(hwnd_);
    }

    // The next posted message of `message` for the window, within a deadline.
    bool Receive(UINT message, MSG* out)
    {
        return Eventually([&] { return PeekMessage(out, hwnd_, message, message, PM_REMOVE) != FALSE; });
    }
    // Nothing else of the kind is waiting (every reply came after its post).
    bool NothingWaiting(UINT message)
    {
        MSG msg;
        return !PeekMessage(&msg, hwnd_, message, message, PM_REMOVE);
    }

    // A raw client that sends `bytes` and returns the answer byte (-1: the connection closed).
    static int RawRequest(const std::string& bytes) { return RawRequestAt(Platform::Instance::Folder() / kMark, bytes); }
    static int RawRequestAt(const std::filesystem::path& socketPath, const std::string& bytes)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -2;
        }
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        unsigned char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        ::close(fd);
        return n == 1 ? answer : -1;
    }
    static std::string Header(std::uint32_t kind, std::uint32_t message, std::uint32_t size, std::uint64_t wParam = 0)
    {
        std::string h(24, '\0');
        const std::uint32_t words[4] = {0x4B564D4B, kind, message, size};
        std::memcpy(h.data(), words, 16);
        std::memcpy(h.data() + 16, &wParam, 8);
        return h;
    }

    korvelav::testing::TempRoot root_ {"kvm"};
    HWND hwnd_ = nullptr;
    std::unique_ptr<WindowMark> mark_;
};

TEST_F(WindowMarkTest, RestoreAndABlockReachTheWindowAndNothingElseDoes)
{
    EXPECT_FALSE(MarkedWindow::Find(kMark)) << "no mark yet";
    mark_ = WindowMark::Create(hwnd_, kMark);
    ASSERT_TRUE(mark_);
    EXPECT_EQ(GetProp(hwnd_, kMark), hwnd_);
    struct stat st {};
    ASSERT_EQ(::stat((Platform::Instance::Folder() / kMark).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto window = MarkedWindow::Find(kMark);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->IsWindow());
    ASSERT_TRUE(window->PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0));
    MSG msg;
    ASSERT_TRUE(Receive(WM_SYSCOMMAND, &msg));
    EXPECT_EQ(msg.wParam, SC_RESTORE);

    const std::string path = "/home/u/scan me";
    HDROP block = Platform::Shell::MakeDropBlock({path}, POINT {0, 0}, false, 24);
    ASSERT_TRUE(window->PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0));
    ASSERT_TRUE(Receive(WM_DROPFILES, &msg));
    auto received = reinterpret_cast<HDROP>(msg.wParam);
    EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(received)), path.size() + 26);
    char buffer[64] = {};
    EXPECT_EQ(DragQueryFile(received, 0xFFFFFFFF, nullptr, 0), 1u);
    DragQueryFile(received, 0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), path);
    DragFinish(received);

    // Other messages are refused on both sides.
    EXPECT_FALSE(window->PostMessage(WM_CLOSE, 0, 0));
    EXPECT_FALSE(window->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0));
    struct Raw {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"another message", Header(2, WM_CLOSE, 0)},
        {"another system command", Header(2, WM_SYSCOMMAND, 0, SC_CLOSE)},
        {"a block past the limit", Header(2, WM_DROPFILES, Platform::Instance::kMaxDropBlock + 1)},
        {"a block shorter than it says", Header(2, WM_DROPFILES, 64) + std::string(30, 'x')},
        {"a block without its ending zero", Header(2, WM_DROPFILES, 28) + std::string("\x18\0\0\0", 4)
                + std::string(20, '\0') + "abcd"},
        {"a foreign header", std::string(24, 'z')},
    };
    for (const auto& r : refused) {
        const unsigned before = mark_->Refused();
        EXPECT_NE(RawRequest(r.bytes), 1) << r.what;
        EXPECT_TRUE(Eventually([&] { return mark_->Refused() > before; })) << r.what;
    }
    EXPECT_TRUE(NothingWaiting(WM_CLOSE));
    EXPECT_TRUE(NothingWaiting(WM_SYSCOMMAND));
    EXPECT_TRUE(NothingWaiting(WM_DROPFILES));

    // The socket goes with the property.
    RemoveProp(hwnd_, kMark);
    EXPECT_TRUE(Eventually([] { return !MarkedWindow::Find(kMark); }));
}

TEST_F(WindowMarkTest, AStaleSocketIsNoWindowAndIsReplaced)
{
    // A socket file whose listener is gone, as a killed instance leaves it.
    const auto socketPath = Platform::Instance::Folder() / kMark;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(MarkedWindow::Find(kMark));

    mark_ = WindowMark::Create(hwnd_, kMark);
    ASSERT_TRUE(mark_);
    EXPECT_TRUE(MarkedWindow::Find(kMark));
    EXPECT_FALSE(WindowMark::Create(hwnd_, kMark)) << "one live mark of a name";
    mark_.reset();
    EXPECT_EQ(GetProp(hwnd_, kMark), nullptr);
    EXPECT_FALSE(MarkedWindow::Find(kMark));
}

TEST_F(WindowMarkTest, APeerOfAnotherUidIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    mark_ = WindowMark::Create(hwnd_, kMark);
    ASSERT_TRUE(mark_);
    // Let the other user reach the socket, so only the credential check stands in its way.
    const auto folder = Platform::Instance::Folder();
    for (auto p = folder; p != root_.path().parent_path(); p = p.parent_path())
        ASSERT_EQ(::chmod(p.c_str(), 0711), 0) << p;
    ASSERT_EQ(::chmod((folder / kMark).c_str(), 0666), 0);
    const std::string restore = Header(2, WM_SYSCOMMAND, 0, SC_RESTORE);
    const auto socketPath = folder / kMark;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int answer = RawRequestAt(socketPath, restore);
        ::_exit(answer == -1 ? 0 : 10 + answer);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the foreign client got no answer";
    EXPECT_TRUE(Eventually([&] { return mark_->Refused() == 1; }));
    EXPECT_TRUE(NothingWaiting(WM_SYSCOMMAND));
}

}  // namespace
