// Compares a picture a test took with a committed reference PNG. Each channel may be off by 16
// (rounding of blended glyph edges) and 0.5% of the pixels by any amount. With
// KORVELAV_UPDATE_REFERENCE=1 the picture is written as the new reference instead. A picture that
// does not match is kept in the test's temporary folder and named in the failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/screen.h"

namespace ui::testing {

enum class Channels { Colour, ColourAndAlpha };

inline ::testing::AssertionResult MatchesReference(
    const ui::Image& shot, const std::string& reference, Channels channels = Channels::ColourAndAlpha)
{
    constexpr int kChannelTolerance = 16;
    constexpr double kOutlierShare = 0.005;
    const char* update = std::getenv("KORVELAV_UPDATE_REFERENCE");
    if (update && std::strcmp(update, "1") == 0) {
        if (!ui::SavePng(shot, reference))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess();
    }
    ui::Image expected;
    std::string error;
    if (!ui::LoadPng(reference, &expected, &error))
        return ::testing::AssertionFailure() << error;
    if (shot.width != expected.width || shot.height != expected.height)
        return ::testing::AssertionFailure() << reference << ": " << shot.width << "x" << shot.height << ", reference "
                                             << expected.width << "x" << expected.height;
    const int lastShift = channels == Channels::ColourAndAlpha ? 24 : 16;
    std::size_t outliers = 0;
    for (std::size_t i = 0; i < shot.pixels.size(); ++i)
        for (int shift = 0; shift <= lastShift; shift += 8) {
            const int a = static_cast<int>((shot.pixels[i] >> shift) & 0xFF);
            const int b = static_cast<int>((expected.pixels[i] >> shift) & 0xFF);
            if (std::abs(a - b) > kChannelTolerance) {
                ++outliers;
                break;
            }
        }
    if (static_cast<double>(outliers) / static_cast<double>(shot.pixels.size()) <= kOutlierShare)
        return ::testing::AssertionSuccess();
    const std::size_t slash = reference.find_last_of('/');
    std::string name = reference.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        name.resize(name.size() - 4);
    const std::string actual = ::testing::TempDir() + name + "_actual.png";
    ui::SavePng(shot, actual);
    return ::testing::AssertionFailure() << reference << ": " << outliers << " pixels differ; the picture taken is in "
                                         << actual;
}

}  // namespace ui::testing
