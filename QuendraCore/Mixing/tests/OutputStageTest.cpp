#include "QuendraCore/Mixing/OutputStage.h"

#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using Quendra::Mixing::SoftClipping;

namespace {

std::vector<std::uint8_t> Counting(int count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

} // namespace

TEST(PackFormat, RepacksFourByteContainersIntoThreeByteSamples) {
    struct Case {
        int code;
        int length;
        std::vector<std::uint8_t> expected;
        int expectedLength;
    };
    const std::vector<Case> cases = {
        {66, 10, {0, 1, 2, 4, 5, 6}, 6},
        {67, 10, {1, 2, 3, 5, 6, 7}, 6},
        {66, 12, {0, 1, 2, 4, 5, 6, 8, 9, 10}, 9},
        {67, 3, {}, 0},
        {16, 10, {}, 10},
        {24, 10, {}, 10},
        {32, 10, {}, 10},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> source = Counting(16);
        std::vector<std::uint8_t> destination(16, 0xEE);
        int length = c.length;
        pack_format(c.code, source.data(), destination.data(), &length);
        EXPECT_EQ(length, c.expectedLength) << c.code;
        std::vector<std::uint8_t> expected = c.expected;
        expected.resize(16, 0xEE);
        EXPECT_EQ(destination, expected) << c.code << " " << c.length;
    }
}

// Frames of a device block with more channels than taken (stride in samples)
// come out packed and contiguous; the block then points at the packed copy.
TEST(PackFormat, StridedBlocksKeepTheTakenChannelsOfEveryFrame) {
    struct Case {
        int code;
        int channels;
        int stride;
        int length;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {16, 2, 3, 8, {0, 1, 2, 3, 6, 7, 8, 9}},
        {24, 1, 2, 9, {0, 1, 2, 6, 7, 8, 12, 13, 14}},
        {66, 2, 4, 16, {0, 1, 2, 4, 5, 6, 16, 17, 18, 20, 21, 22}},
        {67, 2, 4, 16, {1, 2, 3, 5, 6, 7, 17, 18, 19, 21, 22, 23}},
        {67, 1, 3, 8, {1, 2, 3, 13, 14, 15}},
        // A contiguous block is read frame after frame.
        {66, 2, 0, 16, {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> source = Counting(64);
        std::vector<std::uint8_t> destination(64, 0xEE);
        RecordedBuffer block;
        block.primaryData = source.data();
        block.channels = c.channels;
        block.stride = c.stride;
        block.length = c.length;
        pack_format_with_stride(c.code, block, destination.data());
        EXPECT_EQ(block.length, static_cast<int>(c.expected.size())) << c.code;
        EXPECT_EQ(block.primaryData, destination.data());
        EXPECT_EQ(block.stride, 0);
        destination.resize(c.expected.size());
        EXPECT_EQ(destination, c.expected) << c.code << " stride " << c.stride;
    }

    std::vector<std::uint8_t> source = Counting(16);
    std::vector<std::uint8_t> destination(16, 0xEE);
    RecordedBuffer block;
    block.primaryData = source.data();
    block.channels = 2;
    block.stride = 4;
    block.length = 16;
    pack_format_with_stride(32, block, destination.data());
    EXPECT_EQ(block.primaryData, source.data());
    EXPECT_EQ(block.length, 16);
    EXPECT_EQ(block.stride, 4);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(16, 0xEE));
}

TEST(SoftClipping, InitSetsReleaseAndHoldFromTheRate) {
    SoftClipping<float> clipper;
    clipper.gain = 0.25f;
    clipper.Init(48000, 100.0f, 2);
    EXPECT_EQ(clipper.channelCount, 2);
    EXPECT_EQ(clipper.peaks.size(), 2u);
    EXPECT_EQ(clipper.gain, 1.0f);
    EXPECT_EQ(clipper.holdCounter, 0);
    EXPECT_EQ(clipper.holdLength, 24000);
    EXPECT_NEAR(clipper.a, 1.0 - std::pow(10.0, -1.0 / 4801.0), 1e-9);
    EXPECT_FLOAT_EQ(clipper.oneMinusA, 1.0f - clipper.a);
    clipper.Init(44100, 50.0f, 1);
    EXPECT_EQ(clipper.holdLength, 22050);
    EXPECT_NEAR(clipper.a, 1.0 - std::pow(10.0, -1.0 / 2206.0), 1e-9);
}

// Below the level the block passes bit for bit. A peak over the level pulls
// both channels down at once by the same gain, the gain holds for half a
// second and then recovers by the release coefficient each frame.
template <typename T>
void CheckHoldAndRelease() {
    const int rate = 8000;
    const int frames = rate;
    SoftClipping<T> clipper;
    clipper.Init(rate, 10.0f, 2);
    std::vector<T> left(static_cast<std::size_t>(frames), T(0.4));
    std::vector<T> right(static_cast<std::size_t>(frames), T(-0.3));
    left[100] = T(1.0);
    right[100] = T(0.2);
    const std::vector<T> inputLeft = left;
    T* buffers[2] = {left.data(), right.data()};
    const T level = T(0.5);
    {
        Quendra::Testing::NoAllocationScope audio;
        clipper.Process(buffers, 64, 2, level);
        clipper.Process(buffers + 0, 0, 2, level);
    }
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(left[static_cast<std::size_t>(i)], T(0.4));
    }
    EXPECT_FLOAT_EQ(clipper.GetPeak(0), 0.4f);
    EXPECT_FLOAT_EQ(clipper.GetPeak(1), 0.3f);
    T* rest[2] = {left.data() + 64, right.data() + 64};
    {
        Quendra::Testing::NoAllocationScope audio;
        clipper.Process(rest, frames - 64, 2, level);
    }
    EXPECT_FLOAT_EQ(clipper.GetPeak(0), 1.0f);
    EXPECT_LE(left[100], T(0.5));
    EXPECT_NEAR(left[100], 0.5, 1e-6);
    EXPECT_NEAR(right[100], 0.1, 1e-6);
    for (int i = 101; i <= 100 + rate / 2; ++i) {
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], 0.2, 1e-6) << i;
    }
    const double a = clipper.a;
    for (const int k : {1, 2, 10, 100, 1000}) {
        const auto i = static_cast<std::size_t>(100 + rate / 2 + k);
        const double gain = 1.0 - 0.5 * std::pow(1.0 - a, k);
        EXPECT_NEAR(left[i] / inputLeft[i], gain, 1e-4) << k;
        EXPECT_NEAR(right[i], -0.3 * gain, 1e-4) << k;
    }
    EXPECT_NEAR(left.back(), 0.4, 1e-6);
}

TEST(SoftClipping, HoldsThenReleasesLinkedChannels) {
    CheckHoldAndRelease<float>();
    CheckHoldAndRelease<double>();
}

// Whatever comes in, nothing leaves above the level; a level of 0 means
// full scale.
TEST(SoftClipping, OutputNeverExceedsTheLevel) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (const double level : {0.25, 1.0, 0.0}) {
        const double ceiling = level > 0 ? level : 1.0;
        SoftClipping<float> single;
        SoftClipping<double> wide;
        single.Init(48000, 5.0f, 2);
        wide.Init(48000, 5.0f, 2);
        for (int block = 0; block < 50; ++block) {
            std::vector<float> f[2];
            std::vector<double> d[2];
            const double scale = block % 10 < 5 ? 0.1 : 1.0;
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 256; ++i) {
                    const double v = noise(random) * scale;
                    f[c].push_back(static_cast<float>(v));
                    d[c].push_back(v);
                }
            }
            float* fp[2] = {f[0].data(), f[1].data()};
            double* dp[2] = {d[0].data(), d[1].data()};
            single.Process(fp, 256, 2, static_cast<float>(level));
            wide.Process(dp, 256, 2, level);
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 256; ++i) {
                    ASSERT_LE(std::fabs(f[c][static_cast<std::size_t>(i)]), static_cast<float>(ceiling));
                    ASSERT_LE(std::fabs(d[c][static_cast<std::size_t>(i)]), ceiling);
                }
            }
        }
    }
}
