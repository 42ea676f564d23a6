#include "platform/fd/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndHandsOverOnMoveAndRelease)
{
    int raw = -1;
    {
        Platform::UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(a);
        raw = a.Get();
        Platform::UniqueFd b(std::move(a));
        EXPECT_FALSE(a) << "a moved-from descriptor holds nothing";
        EXPECT_EQ(b.Get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw)) << "the last owner closes it";

    Platform::UniqueFd c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = c.Release();
    EXPECT_FALSE(c);
    EXPECT_TRUE(IsOpen(released)) << "a released descriptor stays open";
    c.Reset(released);
    Platform::UniqueFd d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int other = d.Get();
    c = std::move(d);
    EXPECT_FALSE(IsOpen(released)) << "assignment closes what was held";
    EXPECT_EQ(c.Get(), other);
    c.Reset();
    EXPECT_FALSE(IsOpen(other));
}

}  // namespace
