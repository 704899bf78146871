#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using Quendra::DSP::SampleAccurateAutomation;
using Quendra::PluginAutomation::ParamTimedChange;

TEST(SampleAccurateAutomation, DropsChangesOutsideTheParametersOrRange) {
    SampleAccurateAutomation automation(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    automation.FillQueue({{3, 0.5, 0, 0},
                          {1, 1.5, 1, 0},
                          {0, 0.0, 2, 0},
                          {-1, 0.5, 3, 0},
                          {2, 1.0, 4, 0},
                          {1, nan, 5, 0},
                          {1, -0.01, 6, 0}});
    ASSERT_EQ(automation.GetQueue().size(), 2u);
    EXPECT_EQ(automation.GetQueue()[0].sampleOffset, 2);
    EXPECT_EQ(automation.GetQueue()[1].sampleOffset, 4);
    EXPECT_EQ(automation.GetAutomatedParams(), (std::vector<int>{0, 2}));
    EXPECT_EQ(automation.GetLastPoints()[1].paramIndex, -1);
    EXPECT_DOUBLE_EQ(automation.GetLastPoints()[1].value, -1.0);
}

TEST(SampleAccurateAutomation, MovesOnAStraightLineBetweenChanges) {
    SampleAccurateAutomation automation(2);
    std::array<float, 2> values{0.2f, 0.9f};
    automation.FillQueue({{0, 0.2, 0, 0}, {0, 0.6, 8, 8}});
    automation.SeedLastPoints(values);
    for (int n = 0; n <= 8; ++n) {
        EXPECT_TRUE(automation.UpdatePluginParametersFromQueue(n, values));
        EXPECT_NEAR(values[0], 0.2f + 0.05f * n, 1e-6f) << n;
        // A parameter without queued changes is never written.
        EXPECT_FLOAT_EQ(values[1], 0.9f);
    }
    EXPECT_EQ(automation.GetLastPoints()[0].sampleOffset, 8);
    EXPECT_DOUBLE_EQ(automation.GetLastPoints()[0].value, 0.6);
    EXPECT_FALSE(automation.UpdatePluginParametersFromQueue(9, values));
}

TEST(SampleAccurateAutomation, RampsFromTheSeedTowardTheFirstChange) {
    SampleAccurateAutomation automation(1);
    std::array<float, 1> values{0.5f};
    automation.FillQueue({{0, 1.0, 10, 10}});
    automation.SeedLastPoints(values);
    automation.UpdatePluginParametersFromQueue(0, values);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    automation.UpdatePluginParametersFromQueue(4, values);
    EXPECT_FLOAT_EQ(values[0], 0.7f);
    automation.UpdatePluginParametersFromQueue(10, values);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
}

TEST(SampleAccurateAutomation, AnEqualValueDoesNotMoveTheLastPoint) {
    SampleAccurateAutomation automation(1);
    std::array<float, 1> values{0.5f};
    automation.FillQueue({{0, 0.5, 6, 6}});
    automation.SeedLastPoints(values);
    automation.UpdatePluginParametersFromQueue(6, values);
    EXPECT_EQ(automation.GetLastPoints()[0].sampleOffset, 0);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
}

TEST(SampleAccurateAutomation, TheEarlierChangeDecidesAPositionBothCover) {
    SampleAccurateAutomation automation(1);
    std::array<float, 1> values{0.0f};
    automation.FillQueue({{0, 1.0, 10, 10}, {0, 0.5, 10, 0}});
    automation.SeedLastPoints(values);
    automation.UpdatePluginParametersFromQueue(5, values);
    EXPECT_FLOAT_EQ(values[0], 0.5f); // halfway to 1.0, not to 0.5
}
