/*
 * Checks that the option mirror follows a core's options through versioned deltas, and that single
 * options are read, set and reset through the proxy. A test loads the fake core with deltas and
 * option values, then calls Refresh, which asks for the changes since the stored version and
 * fetches each option reported as present. The results are checked as held contents, signalled
 * changes and calls made. Reading the calls also empties the record, so each check covers only
 * what happened since the last one.
 */
#include <gtest/gtest.h>

#include <string>

#include "FakeCore.h"
#include "common/testing/testkit.h"
#include "gui/shell/OptionMirror.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Shell;
using shelltest::Delta;
constexpr std::int64_t kSettings = KorvelAV::Gui::kSettingsCollectionId;

class OptionMirrorTest : public ::testing::Test {
protected:
    // "id=value" of every option the mirror holds.
    std::string Held() const
    {
        std::string out;
        for (const auto& [id, value] : mirror_.items)
            out += std::to_string(id) + "=" + *value + " ";
        return out;
    }
    std::string Asked() { return served_.core->Calls(); }

    korvelav::testing::TempRoot root_ {"kso"};
    shelltest::ServedCore served_ {"shell-options"};
    COptionMirror mirror_ {served_.proxy};
    int changes_ = 0;
    // Declared last so that it is destroyed first: the connection is cut while the mirror and the
    // counter it refers to still exist.
    boost::signals2::scoped_connection counted_ = mirror_.changed.connect([this] { ++changes_; });
};

TEST_F(OptionMirrorTest, SingleOptionsGoThroughTheProxyAndNothingHappensWithoutIt)
{
    auto& core = *served_.core;
    core.options = {{3, "1"}};
    core.refusedOptions = {9};
    EXPECT_EQ(GetOptionString(served_.proxy, ScanAllFlags), "1");
    EXPECT_TRUE(SetOptionString(served_.proxy, ScanAllFlags, "0"));
    EXPECT_FALSE(SetOptionString(served_.proxy, static_cast<OptionID>(9), "x")) << "a refused value";
    ResetOptionValue(served_.proxy, ScanAllFlags);
    // The refused SetOption is listed too, so the refusal comes from the core and not from a check
    // before the call.
    EXPECT_EQ(Asked(), "GetOption(3) SetOption(3,0) SetOption(9,x) ResetOption(3)");

    served_.proxy.Disconnect();
    EXPECT_EQ(GetOptionString(served_.proxy, ScanAllFlags), "");
    EXPECT_FALSE(SetOptionString(served_.proxy, ScanAllFlags, "1"));
    ResetOptionValue(served_.proxy, ScanAllFlags);
    EXPECT_EQ(Asked(), "") << "no call without a connection";
}

TEST_F(OptionMirrorTest, DeltasAddRemoveAndAddBackOptionsAndTheChangeIsSignalled)
{
    auto& core = *served_.core;
    const std::string d = "GetCollectionDelta(" + std::to_string(kSettings) + ",";
    struct Step {
        const char* what;
        std::deque<KorvelAV::CollectionDelta> deltas;
        std::map<std::int64_t, std::string> options;
        bool changed;
        std::string asked;
        std::string held;
    };
    // Each step asks from the version the step before it stored: 0, 4, 4, 5. In the second step
    // the core already has "2" for option 3, but version 4 is known, so "1" stays.
    const Step steps[] = {
        {"the first delta fetches every present option", {Delta(4, {{3, true}, {5, true}})}, {{3, "1"}, {5, "a"}}, true,
            d + "0) GetOption(3) GetOption(5)", "3=1 5=a "},
        {"the same version applies nothing", {Delta(4, {{3, true}})}, {{3, "2"}, {5, "a"}}, false, d + "4)",
            "3=1 5=a "},
        {"a removal deletes the option", {Delta(5, {{5, false}})}, {{3, "1"}}, true, d + "4)", "3=1 "},
        {"adding it back fetches its value again", {Delta(6, {{5, true}})}, {{3, "1"}, {5, "b"}}, true,
            d + "5) GetOption(5)", "3=1 5=b "},
    };
    for (const Step& step : steps) {
        core.deltas = step.deltas;
        core.options = step.options;
        const int before = changes_;
        EXPECT_EQ(mirror_.Refresh(), step.changed) << step.what;
        EXPECT_EQ(changes_ - before, step.changed ? 1 : 0) << step.what;
        EXPECT_EQ(Asked(), step.asked) << step.what;
        EXPECT_EQ(Held(), step.held) << step.what;
    }
    EXPECT_EQ(mirror_.Value(static_cast<OptionID>(5)), "b");
    EXPECT_EQ(mirror_.StoredSnapshot(), 6);
}

TEST_F(OptionMirrorTest, TheCoreDownIsOneChangeAndARestartWithALowerVersionIsReadAgainWhole)
{
    auto& core = *served_.core;
    core.deltas = {Delta(40, {{3, true}, {5, true}})};
    core.options = {{3, "1"}, {5, "a"}};
    ASSERT_TRUE(mirror_.Refresh());
    // Empties the record of calls, so that the check after the restart sees only the new ones.
    Asked();

    served_.Stop();
    served_.proxy.Disconnect();
    EXPECT_TRUE(mirror_.Refresh()) << "the first refresh after the loss reports it";
    EXPECT_FALSE(mirror_.Refresh()) << "the following ones do not";
    EXPECT_FALSE(mirror_.Refresh());
    EXPECT_EQ(Held(), "3=1 5=a ") << "the mirror keeps its last contents while the core is down";

    // The restarted core counts again from a lower version: its options replace the old ones at
    // once instead of being ignored until its version passes 40.
    core.deltas = {Delta(2, {{3, true}})};
    core.options = {{3, "7"}};
    served_.Start();
    ASSERT_TRUE(served_.proxy.IsConnected());
    EXPECT_TRUE(mirror_.Refresh());
    // Asking from 0 shows that the stored version 40 was dropped; a question from 40 would not fit
    // a core that is at 2.
    EXPECT_EQ(Asked(), "GetCollectionDelta(" + std::to_string(kSettings) + ",0) GetOption(3)");
    // Option 5 is gone although the delta does not report it as removed, so the contents were
    // replaced and not merged.
    EXPECT_EQ(Held(), "3=7 ");
    EXPECT_EQ(mirror_.StoredSnapshot(), 2);
}

}  // namespace
