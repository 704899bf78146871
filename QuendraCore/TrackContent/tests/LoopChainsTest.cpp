#include "QuendraCore/TrackContent/LoopChains.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"
#include "QuendraCore/TimeBase/Zoom.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

using trackcontent::MakePart;

namespace {

class LoopChains : public AudioFilesTest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        path_ = PathOf("loop.wav");
        ASSERT_TRUE(AudioFilesTest::WriteFile(path_, AudioFilesTest::MakeFormat(1, 16, false, 44100),
                                              std::vector<std::uint8_t>(2000, 0)));
        container_.AddItem(MakePart(0, 1000, 0, 1.0f, path_));
    }

    std::vector<TimeUnit> Lengths() const {
        std::vector<TimeUnit> lengths;
        for (const TrackItem* item : container_.Items()) {
            lengths.push_back(item->GetLength());
        }
        return lengths;
    }

    std::string path_;
    TrackItemComposite container_;
};

} // namespace

TEST_F(LoopChains, DraggingAPartOutRepeatsItInOneGroup) {
    TrackItemMultipleWrapper wrapper;
    wrapper.SetPart(&container_, 0);
    wrapper.SetLength(2500, true);
    EXPECT_EQ(Lengths(), (std::vector<TimeUnit>{1000, 1000, 500}));
    const int group = container_.GetItem(0)->GetGroupId();
    EXPECT_NE(group, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(container_.GetItem(i)->GetOffset(), 1000 * i);
        EXPECT_EQ(container_.GetItem(i)->GetGroupId(), group);
    }
    wrapper.SetPart(&container_, 2);
    EXPECT_EQ(wrapper.OrderInLoop(), 2);
    EXPECT_EQ(wrapper.GetCurrentLoopInfo().count, 3);

    wrapper.SetPart(&container_, 0);
    wrapper.SetLength(1500, true);
    EXPECT_EQ(Lengths(), (std::vector<TimeUnit>{1000, 500}));
}

TEST_F(LoopChains, AFollowingPartLimitsTheChain) {
    container_.AddItem(MakePart(1700, 100));
    TrackItemMultipleWrapper wrapper;
    wrapper.SetPart(&container_, 0);
    wrapper.SetLength(3000, true);
    ASSERT_EQ(container_.GetItemCount(), 3);
    EXPECT_EQ(container_.GetItem(1)->GetLength(), 700);
    EXPECT_EQ(container_.GetItem(2)->GetOffset(), 1700);
}

TEST_F(LoopChains, SnappingPicksWholeLoopsNearTheDraggedLength) {
    ZoomState zoom;
    zoom.SetScale(100.0, false); // 100 samples per pixel: 400 samples are 4 pixels
    TrackItemMultipleWrapperSnapper snapper(&zoom);
    snapper.SetPart(&container_, 0);
    TimeUnit length = 2400;
    snapper.SnapToEvenLoop(length);
    EXPECT_EQ(length, 2000);
    TimeUnit near = 2800; // the last copy is longer than half a loop: three loops
    snapper.SnapToEvenLoop(near);
    EXPECT_EQ(near, 3000);
    TimeUnit far = 2500; // 5 pixels from two loops
    snapper.SnapToEvenLoop(far);
    EXPECT_EQ(far, 2500);
    const auto info = snapper.GetLoopInfo(2500);
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.last, 500);
}
