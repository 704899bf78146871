#include "QuendraCore/TimeBase/LoopController.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TimeBase/Zoom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Quendra::LoopController;

struct LoopFixture : ::testing::Test {
    void SetUp() override {
        LoopController& loop = LoopController::Instance();
        loop.loopPlay = false;
        loop.loopSpan = TimeUnitSpan(1000, 2000);
        LoopController::Engine engine;
        engine.isPlaying = [this] { return playing; };
        engine.processingPosition = [this] { return position; };
        engine.repositionWithResync = [this](TimeUnit at) { repositions.push_back(at); };
        engine.getOrigin = [this] { return origin; };
        engine.setOrigin = [this](TimeUnit at) { origin = at; };
        engine.loopMarkers = [this] { return markers; };
        engine.setLoopMarkers = [this](const TimeUnitSpan& span) { markers = span; };
        loop.SetEngine(engine);
    }
    void TearDown() override {
        LoopController::Instance().SetEngine({});
        LoopController::Instance().loopPlay = false;
    }

    bool playing = true;
    TimeUnit position = 1500;
    TimeUnit origin = 0;
    TimeUnitSpan markers;
    std::vector<TimeUnit> repositions;
};

TEST_F(LoopFixture, LoopPlaySwitchRepositionsWhilePlaying) {
    LoopController& loop = LoopController::Instance();
    EXPECT_EQ(reinterpret_cast<const bool*>(&loop), &loop.loopPlay); // the switch is the first field
    loop.SetLoopPlay(true);
    loop.SetLoopPlay(true); // no change, no reposition
    position = 2500;
    loop.SetLoopPlay(false);
    loop.SetLoopPlay(true); // beyond the loop end: back to its start
    EXPECT_EQ(repositions, (std::vector<TimeUnit>{1500, 2500, 1000}));
    playing = false;
    loop.SetLoopPlay(false);
    EXPECT_EQ(repositions.size(), 3u);
}

TEST_F(LoopFixture, OriginAndMarkers) {
    LoopController& loop = LoopController::Instance();
    origin = 5000;
    loop.CheckStartPlaybackInRange(); // not looping
    EXPECT_EQ(origin, 5000);
    loop.loopPlay = true;
    loop.CheckStartPlaybackInRange();
    EXPECT_EQ(origin, 1000);
    loop.loopSpan = TimeUnitSpan(10, 12); // 2 frames: too short
    origin = 5000;
    loop.CheckStartPlaybackInRange();
    EXPECT_EQ(origin, 5000);

    markers = TimeUnitSpan(9000, 3000);
    loop.OnMarkersPositionChanged(false);
    EXPECT_EQ(loop.loopSpan, TimeUnitSpan(3000, 9000));
    EXPECT_TRUE(repositions.empty());
    TimeUnitSpan selection(700, 100, true);
    loop.AdjustLoopSpanFromSelection(selection);
    EXPECT_EQ(loop.loopSpan, TimeUnitSpan(100, 700));
    EXPECT_EQ(markers, TimeUnitSpan(100, 700));
}

class FakeHost : public ZoomHost {
public:
    TimeUnit GetTotalLength() override { return length; }
    RECT SelectionPanelGetRect() override { return RECT{0, 0, 1006, 504}; }
    int GetTotalHeight() override { return static_cast<int>(height); }
    // The content height follows the vertical zoom.
    float GetTotalHeightFloat() override { return height * (zoom ? zoom->state.zoomY : 1.0f); }
    int GetTotalHeightFixed() override { return static_cast<int>(height); }
    TimeUnitSpan GetSelection() override { return selection; }
    void UpdateHScroll() override { ++hscroll; }
    void UpdateVScroll() override {}
    void ZoomYChanged() override { ++zoomYChanged; }
    void redraw() override {}
    void DisableAutoScrollForSometime() override {}
    bool AllowPositiveXOffset() override { return false; }

    const ZoomController* zoom = nullptr;
    TimeUnit length = 1000000;
    float height = 1000.0f;
    TimeUnitSpan selection;
    int hscroll = 0;
    int zoomYChanged = 0;
};

struct CountingObserver : ZoomObserver {
    void OnZoomChanged() override { ++calls; }
    int calls = 0;
};

TEST(ZoomState, MapsPixelsAndTimes) {
    ZoomState z;
    z.SetScale(100.0, true);
    z.offsetLeft = -20.0;
    z.leftMargin = 10;
    EXPECT_EQ(z.XFromTime(5000), 40);    // 10 + 50 - 20
    EXPECT_EQ(z.XFromSamples(5049), 40); // 50.49 rounds down
    EXPECT_EQ(z.XFromTime(5050), 41);    // half up
    EXPECT_EQ(z.TimeFromX(40), 5000);
    EXPECT_DOUBLE_EQ(z.TimeFromXF(40.5), 5050.0);
    EXPECT_DOUBLE_EQ(z.XExtentFromTimeF(250), 2.5);
    z.SetScale(1e9, true);
    EXPECT_EQ(z.scale, ZoomState::kMaxLimitedScale);
    z.SetScale(1e9, false);
    EXPECT_EQ(z.scale, 1e9);
    z.SetScale(0.0, false);
    EXPECT_EQ(z.scale, ZoomState::kMinScale);

    Quendra::TimeConversion::GetTempoMap().SetDefaults();
    ZoomState ticks;
    ticks.timeUnit.SetMode(TimeUnitMulti::Ticks);
    ticks.SetScale(96.0, false);           // 96 ticks per pixel
    EXPECT_EQ(ticks.XFromTime(22050), 10); // one quarter = 960 ticks at 44.1 kHz
    EXPECT_EQ(ticks.TimeFromX(10), 22050);
    EXPECT_EQ(ticks.MTimeFromX(10).GetValue(), 960);
}

TEST(ZoomController, ZoomKeepsItsAnchor) {
    FakeHost host;
    ZoomController zoom;
    zoom.host = &host;
    zoom.SetZoomX(10.0f, ZoomController::Left, 0); // 100 samples per pixel
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 100.0);
    zoom.SetOffsetLeft(-300.0, true);
    const TimeUnit anchor = 60000; // at x 300
    zoom.DoZoomX(true, ZoomController::GivenTime, 2.0f, anchor);
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 50.0);
    EXPECT_EQ(zoom.state.XFromTime(anchor), 300);
    const TimeUnit middle = zoom.state.TimeFromX(503);
    zoom.DoZoomX(false, ZoomController::Middle, 0.0f, 0); // default step
    EXPECT_NEAR(zoom.GetScale(), 65.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(zoom.state.TimeFromX(503)), static_cast<double>(middle), 65.0);
    zoom.SetZoomX(1e-3f, ZoomController::Left, 0); // out to the left edge: offset stays at 0 or below
    EXPECT_LE(zoom.GetOffsetLeft(), 0.0);
    zoom.SetOffsetLeft(50.0, false);
    EXPECT_EQ(zoom.GetOffsetLeft(), 0.0);
}

TEST(ZoomController, VerticalLimitsAndFitAll) {
    FakeHost host;
    ZoomController zoom;
    zoom.host = &host;
    host.zoom = &zoom;
    zoom.state.zoomY = 1.0f;
    zoom.DoZoomY(false, 0.0f, -1); // not out from exactly 1
    EXPECT_EQ(zoom.state.zoomY, 1.0f);
    for (int i = 0; i < 40; ++i) {
        zoom.DoZoomY(true, 0.0f, -1);
    }
    EXPECT_EQ(zoom.state.zoomY, ZoomController::kMaxZoomY);
    zoom.SetZoomY(1e-9f, ZoomController::Left, 0);
    EXPECT_EQ(zoom.state.zoomY, ZoomController::kMinZoomY);
    zoom.SetBlockVerticalZoom(true);
    zoom.SetZoomY(2.0f, ZoomController::Left, 0);
    EXPECT_EQ(zoom.state.zoomY, ZoomController::kMinZoomY);
    zoom.SetBlockVerticalZoom(false);

    zoom.state.zoomY = 1.0f;
    zoom.SetOffsetLeft(-40.0, false);
    EXPECT_FALSE(zoom.AutoZoomAll()); // not engaged
    zoom.EngageAutoZoomAll();
    EXPECT_TRUE(zoom.AutoZoomAll());
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 1000.0); // 1,000,000 over 1000 pixels
    EXPECT_FLOAT_EQ(zoom.state.zoomY, 0.5f);   // 500 of 1000 pixels
    EXPECT_EQ(zoom.GetOffsetLeft(), 0.0);
    EXPECT_FALSE(zoom.AutoZoomAll());
    {
        ZoomController::BypassAutozoom bypass(zoom);
        EXPECT_FALSE(zoom.autoZoomAll);
    }
    EXPECT_TRUE(zoom.autoZoomAll);

    host.selection = TimeUnitSpan(2000, 52300);
    zoom.ZoomSelection();
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 50.0);
    EXPECT_EQ(zoom.state.XFromTime(2000), 0);
}

TEST(ZoomController, LastZoomPinchAndObservers) {
    FakeHost host;
    ZoomController zoom;
    zoom.host = &host;
    CountingObserver observer;
    zoom.AttachObserver(&observer);
    zoom.SetZoomX(10.0f, ZoomController::Left, 0);
    zoom.ZoomLast(false);
    zoom.SetZoomX(20.0f, ZoomController::Left, 0);
    zoom.ZoomLast(true);
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 100.0);
    zoom.ZoomLast(true); // swapped back
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 50.0);
    EXPECT_EQ(observer.calls, 4);
    zoom.DetachObserver(&observer);

    int pinchEnds = 0;
    zoom.OnPinchEnd.Add([&pinchEnds] { ++pinchEnds; });
    zoom.SetOffsetLeft(-100.0, false);
    const TimeUnit under = zoom.state.TimeFromX(300);
    zoom.DoZoomDoubleTouch(POINT{250, 10}, POINT{350, 10}, true, true);
    zoom.DoZoomDoubleTouch(POINT{200, 10}, POINT{400, 10}, false, true); // twice the distance
    EXPECT_DOUBLE_EQ(zoom.GetScale(), 25.0);
    EXPECT_EQ(zoom.state.TimeFromX(300), under);
    EXPECT_TRUE(zoom.pinching);
    zoom.topClamp = [](double& top) { top = std::max(top, -10.0); };
    zoom.state.offsetTop = -50.0;
    zoom.DoZoomDoubleTouch(POINT{}, POINT{}, false, false);
    EXPECT_FALSE(zoom.pinching);
    EXPECT_EQ(zoom.state.offsetTop, -10.0);
    EXPECT_EQ(pinchEnds, 1);
}

TEST(ZoomController, SavedFormRoundTripsAndRefusesDamage) {
    ZoomController zoom;
    zoom.state.SetScale(123.5, false);
    zoom.state.offsetLeft = -7.0;
    zoom.state.zoomY = 2.0f;
    zoom.state.leftMargin = 30;
    zoom.EngageAutoZoomAll();
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    zoom.Serialize(file);
    EXPECT_EQ(file.GetLength(), 4 + 8 * 3 + 4 * 2 + 4 * 2 + 8 + 4);
    std::vector<std::uint8_t> bytes(file.GetData(), file.GetData() + file.GetLength());
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    ZoomController read;
    read.DeSerialize(in);
    EXPECT_EQ(read.state.scale, 123.5);
    EXPECT_EQ(read.state.offsetLeft, -7.0);
    EXPECT_EQ(read.state.leftMargin, 30);
    EXPECT_TRUE(read.autoZoomAll);

    std::vector<std::uint8_t> damaged = bytes;
    std::fill(damaged.begin() + 4, damaged.begin() + 12, std::uint8_t{0xFF}); // scale is NaN
    BrixFiles::CMemoryFile bad;
    bad.Assign(damaged.data(), static_cast<std::int64_t>(damaged.size()));
    ZoomController untouched;
    EXPECT_THROW(untouched.DeSerialize(bad), QuendraException);
    EXPECT_EQ(untouched.state.scale, 1.0);
    BrixFiles::CMemoryFile shortFile;
    shortFile.Assign(bytes.data(), 10);
    EXPECT_THROW(untouched.DeSerialize(shortFile), QuendraException);
}

} // namespace
