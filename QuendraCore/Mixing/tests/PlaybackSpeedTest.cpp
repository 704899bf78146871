#include "QuendraCore/Mixing/PlaybackSpeed.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <gtest/gtest.h>

namespace {
using namespace Quendra::engine;

class BypassProperties : public EnginePropertiesAbstract {
public:
    bool BypassGlobalSpeedAndTranspose() override { return bypass; }
    bool bypass = false;
};

class PlaybackSpeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = GetEngineProperties();
        InitEngineProperties(&properties_);
        PlaybackSpeedController::Instance().Reset();
        token_ = controller().OnSpeedChanged.Add([this] { ++notified_; });
    }
    void TearDown() override {
        controller().OnSpeedChanged.Remove(token_);
        properties_.bypass = false;
        controller().Reset();
        InitEngineProperties(previous_);
    }
    static PlaybackSpeedController& controller() { return PlaybackSpeedController::Instance(); }

    BypassProperties properties_;
    EnginePropertiesAbstract* previous_ = nullptr;
    std::uint64_t token_ = 0;
    int notified_ = 0;
};

} // namespace

TEST_F(PlaybackSpeedTest, ChangesOfTheRecordInForceNotifyOnce) {
    EXPECT_EQ(controller().GetPlaybackDirection(), 0);
    EXPECT_EQ(controller().GetPlaybackSpeed(), 1.0f);

    struct Case {
        const char* what;
        std::int32_t direction;
        float speed;
        float pitch;
        bool notifies;
    };
    const Case cases[] = {
        {"same settings", 0, 1.0f, 0.0f, false}, {"faster", 0, 1.5f, 0.0f, true},
        {"backwards", 1, 1.5f, 0.0f, true},      {"same again", 1, 1.5f, 0.0f, false},
        {"transposed", 1, 1.5f, 2.0f, true},
    };
    for (const Case& c : cases) {
        StreamingSpeedAndDirection record = controller().GetInForce();
        record.direction = c.direction;
        record.speed = c.speed;
        record.pitch = c.pitch;
        record.CookSpeedAndTranspose();
        const int before = notified_;
        controller().SetDirection(record);
        EXPECT_EQ(notified_ - before, c.notifies ? 1 : 0) << c.what;
        EXPECT_EQ(controller().GetPlaybackDirection(), c.direction) << c.what;
        EXPECT_EQ(controller().GetPlaybackSpeed(), record.GetCookedSpeed()) << c.what;
    }
    EXPECT_NEAR(controller().GetPlaybackSpeed(), 1.5f, 1e-6);
    EXPECT_EQ(controller().GetCurrent().direction, 1);
    EXPECT_EQ(controller().GetBypass().direction, 0);

    const int before = notified_;
    controller().Reset();
    EXPECT_EQ(notified_ - before, 1);
    EXPECT_EQ(controller().GetPlaybackDirection(), 0);
    EXPECT_EQ(controller().GetPlaybackSpeed(), 1.0f);
    EXPECT_EQ(controller().GetCurrent().pitch, 0.0f);
}

// While varispeed and transpose are bypassed, playback runs from the bypass
// record at normal speed, edits go to it, and the current record waits
// untouched for the bypass to end.
TEST_F(PlaybackSpeedTest, BypassRecordAppliesWhileBypassed) {
    StreamingSpeedAndDirection varispeed = controller().GetInForce();
    varispeed.speed = 0.5f;
    varispeed.CookSpeedAndTranspose();
    controller().SetDirection(varispeed);
    EXPECT_NEAR(controller().GetPlaybackSpeed(), 0.5f, 1e-6);

    properties_.bypass = true;
    EXPECT_TRUE(PlaybackSpeedController::BypassSpeedAndTranspose());
    EXPECT_EQ(controller().GetPlaybackSpeed(), 1.0f);
    StreamingSpeedAndDirection reverse = controller().GetInForce();
    EXPECT_EQ(reverse.speed, 1.0f);
    reverse.direction = 1;
    controller().SetDirection(reverse);
    EXPECT_EQ(controller().GetPlaybackDirection(), 1);
    EXPECT_EQ(controller().GetPlaybackSpeed(), 1.0f);
    EXPECT_EQ(controller().GetCurrent().direction, 0);

    properties_.bypass = false;
    EXPECT_EQ(controller().GetPlaybackDirection(), 0);
    EXPECT_NEAR(controller().GetPlaybackSpeed(), 0.5f, 1e-6);
}
