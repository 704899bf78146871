#include "QuendraCore/AudioFiles/TransientDetector.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace AudioFilesTest;

namespace {

class TransientsTest : public TempDirTest {
protected:
    // Quiet noise with decaying tone bursts at known frames.
    std::string MakeHits(const std::vector<std::int64_t>& hits, std::int64_t frames) {
        const auto f = MakeFormat(2, 16, false, 44100);
        std::vector<std::uint8_t> data;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(-0.002, 0.002);
        for (std::int64_t i = 0; i < frames; ++i) {
            double v = noise(rng);
            for (const auto hit : hits) {
                if (i >= hit && i < hit + 8000) {
                    const double t = static_cast<double>(i - hit);
                    v += 0.8 * std::exp(-t / 1500.0) * std::sin(t * 0.3 + (hit % 5));
                }
            }
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            PutBytesLE(data, s);
            PutBytesLE(data, s);
        }
        const auto path = PathOf("hits.wav");
        EXPECT_TRUE(WriteFile(path, f, data));
        return path;
    }
};

struct Progress : ITransientsProgessState {
    std::vector<float> values;
    TransientDetector<float>* abortOn = nullptr;
    void OnTransfer(float fraction) override {
        values.push_back(fraction);
        if (abortOn) {
            abortOn->abortDetection();
        }
    }
};

} // namespace

TEST_F(TransientsTest, BothKindsFindTheHits) {
    const std::vector<std::int64_t> hits = {10000, 30000, 52000, 80000};
    const auto path = MakeHits(hits, 100000);
    for (auto kind : {TransientDetectorTypes::Time, TransientDetectorTypes::Freq}) {
        for (auto type : {TransientDetectorTypes::Static, TransientDetectorTypes::Local,
                          TransientDetectorTypes::Adaptive}) {
            SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(type));
            std::unique_ptr<TransientDetector<float>> detector(TransientDetectorFactory<float>::create(kind));
            ASSERT_TRUE(detector);
            detector->setMaxValueType(type);
            Progress progress;
            detector->progressListener = &progress;
            std::vector<long long> found;
            ASSERT_TRUE(detector->doDetection(path, found));
            ASSERT_EQ(found.size(), hits.size());
            for (std::size_t i = 0; i < hits.size(); ++i) {
                EXPECT_NEAR(static_cast<double>(found[i]), static_cast<double>(hits[i]), 600.0);
            }
            ASSERT_FALSE(progress.values.empty());
            EXPECT_EQ(progress.values.front(), 0.0f);
            EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
        }
    }
}

TEST_F(TransientsTest, OffsetAbortAndSettings) {
    const auto path = MakeHits({20000}, 60000);
    std::unique_ptr<TransientDetector<float>> detector(
        TransientDetectorFactory<float>::create(TransientDetectorTypes::Time));
    detector->setOffset(-100);
    std::vector<long long> found;
    ASSERT_TRUE(detector->doDetection(path, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(static_cast<double>(found[0]), 19900.0, 50.0);

    Progress progress;
    progress.abortOn = detector.get();
    detector->progressListener = &progress;
    found.clear();
    EXPECT_FALSE(detector->doDetection(path, found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(progress.values.back(), 1.0f);
    EXPECT_FALSE(detector->doDetection(PathOf("missing.wav"), found));

    detector->setSensibility(3.0f);
    EXPECT_EQ(detector->getCurrentSensibility(), 1.0f);
    detector->setPreset(TransientDetectorTypes::CleanRecording);
    EXPECT_EQ(detector->getCurrentPresetType(), TransientDetectorTypes::CleanRecording);
    EXPECT_EQ(detector->getPresetNames().size(), 4u);
    EXPECT_EQ(detector->getPresetNames()[0], "Noisy recording");
    EXPECT_TRUE(detector->getPresetMaxValueList().empty());
    std::unique_ptr<TransientDetector<double>> freq(
        TransientDetectorFactory<double>::create(TransientDetectorTypes::Freq));
    EXPECT_EQ(freq->getPresetMaxValueList(), (std::vector<std::string>{"Static", "Local", "Adaptive"}));
    EXPECT_EQ(TransientDetectorFactory<float>::create(static_cast<TransientDetectorTypes::Detection>(5)),
              nullptr);
    EXPECT_EQ(TransientDetectorTypes::GetPresetLabel(TransientDetectorTypes::Time,
                                                     TransientDetectorTypes::Preset(1)),
              "Percussive");
    EXPECT_EQ(TransientDetectorTypes::GetPresetLabel(TransientDetectorTypes::Freq,
                                                     TransientDetectorTypes::Preset(1)),
              "NA");
    EXPECT_EQ(TransientDetectorTypes::GetPresetLabel(TransientDetectorTypes::Time,
                                                     TransientDetectorTypes::Preset(4)),
              "");
}
