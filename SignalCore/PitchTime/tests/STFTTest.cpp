#include "SignalCore/PitchTime/STFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

TEST(STFT, FrameCountsFollowFrameAndHop) {
    STFT stft(22050, 1024, 128);
    const std::pair<int, int> cases[] = {{1024, 1}, {1151, 1}, {1152, 2}, {1000, 1}, {896, 0}, {10, 0}};
    for (auto [count, frames] : cases) {
        std::vector<float> signal(static_cast<std::size_t>(count), 0.25f);
        stft.Compute(signal.data(), count);
        EXPECT_EQ(stft.result.numFrames, frames) << count;
        EXPECT_EQ(stft.result.re.size(), static_cast<std::size_t>(frames) * 513) << count;
        EXPECT_EQ(stft.result.times.size(), static_cast<std::size_t>(frames));
        EXPECT_EQ(stft.result.frequencies.size(), 513u);
    }
    EXPECT_FLOAT_EQ(stft.result.frequencies.back(), 11025.0f);
    EXPECT_FLOAT_EQ(stft.result.frequencies[1], 22050.0f / 1024.0f);
}

TEST(STFT, ConstantSignalPacksDcAndNyquistInBinZero) {
    STFT stft(16000, 256, 64);
    std::vector<float> ones(512, 1.0f);
    stft.Compute(ones.data(), 512);
    ASSERT_GE(stft.result.numFrames, 2);
    double sum = 0.0, alternating = 0.0;
    for (int i = 0; i < 256; ++i) {
        sum += stft.window[i];
        alternating += (i % 2 ? -1.0 : 1.0) * stft.window[i];
    }
    EXPECT_NEAR(stft.result.re[0], sum, 1e-3);
    EXPECT_NEAR(stft.result.im[0], alternating, 1e-4);
    EXPECT_EQ(stft.result.re[128], 0.0f);
    EXPECT_EQ(stft.result.im[128], 0.0f);
    EXPECT_FLOAT_EQ(stft.result.times[1], 64.0f / 16000.0f);
    EXPECT_FLOAT_EQ(stft.window[0], 0.08f);
}

// A windowed sine's transform matches the direct sum, and its peak is at
// its frequency's bin, at every sample rate.
TEST(STFT, BinsAreTheUnscaledTransformOfTheWindowedFrame) {
    for (int rate : {44100, 48000, 96000}) {
        const int n = 1024;
        STFT stft(rate, n, 128);
        const int bin = 37;
        const double frequency = static_cast<double>(bin) * rate / n;
        std::vector<float> signal(2000);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            signal[i] = static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * frequency * i / rate + 0.3));
        }
        stft.Compute(signal.data(), static_cast<int>(signal.size()));
        const int frame = 3;
        for (int k : {1, 36, 37, 38, 300}) {
            std::complex<double> expected = 0.0;
            for (int j = 0; j < n; ++j) {
                const double x = static_cast<double>(signal[frame * 128 + j]) * stft.window[j];
                expected += x * std::polar(1.0, -2 * std::numbers::pi * k * j / n);
            }
            const std::size_t at = static_cast<std::size_t>(frame) * stft.numBins + k;
            EXPECT_NEAR(stft.result.re[at], expected.real(), 2e-3) << rate << " bin " << k;
            EXPECT_NEAR(stft.result.im[at], expected.imag(), 2e-3) << rate << " bin " << k;
        }
        const std::size_t peak = static_cast<std::size_t>(frame) * stft.numBins + bin;
        EXPECT_NEAR(std::hypot(stft.result.re[peak], stft.result.im[peak]), 0.25 * 0.54 * n, 1.0);
    }
}

TEST(STFT, ReconfiguresAndFrees) {
    STFT stft(16000, 2000, 500); // not a power of two: 1024 points are transformed
    std::vector<float> signal(2000, 1.0f);
    stft.Compute(signal.data(), 2000);
    EXPECT_EQ(stft.log2Size, 10);
    EXPECT_EQ(stft.numBins, 1001);
    for (int k = 512; k < 1001; ++k) {
        EXPECT_EQ(stft.result.re[k], 0.0f) << k;
    }
    stft.Init(8000, 64, 16);
    stft.Compute(signal.data(), 64);
    EXPECT_EQ(stft.result.numFrames, 1);
    EXPECT_EQ(stft.result.numBins, 33);
    stft.Free();
    stft.Free();
}
