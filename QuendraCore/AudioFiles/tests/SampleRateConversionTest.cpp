#include "QuendraCore/AudioFiles/SampleRateConversion.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AudioFilesTest;

namespace {

// A stand-in for the DSP library's converter: holds each frame for
// target/source output frames (exact for integer ratios), enough to check
// the plumbing around it.
class HoldResampler : public Quendra::AudioFiles::IStreamResampler {
public:
    HoldResampler(double ratio, unsigned channels) : ratio_(ratio), channels_(channels) {}
    void Process(const double* in, std::size_t frames, std::vector<double>& out) override {
        for (std::size_t i = 0; i < frames; ++i) {
            position_ += ratio_;
            while (emitted_ < static_cast<std::int64_t>(position_)) {
                out.insert(out.end(), in + i * channels_, in + (i + 1) * channels_);
                ++emitted_;
            }
        }
    }
    void Flush(std::vector<double>&) override {}

private:
    double ratio_;
    unsigned channels_;
    double position_ = 0.0;
    std::int64_t emitted_ = 0;
};

class ConversionTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Quendra::AudioFiles::SetResamplerFactory([](double from, double to, unsigned channels) {
            return std::make_unique<HoldResampler>(to / from, channels);
        });
    }
    void TearDown() override {
        Quendra::AudioFiles::SetResamplerFactory(nullptr);
        TempDirTest::TearDown();
    }
};

struct Job : SamplingRateConverterBase {
    std::vector<float> progress;
    int inits = 0;
    int stopAfter = 1000;
    std::vector<std::string> openingErrors;
    std::vector<std::string> errors;
    void UpdateProgress(float f) override { progress.push_back(f); }
    void Init() override { ++inits; }
    int IsConverting() override { return static_cast<int>(progress.size()) <= stopAfter; }
    HWND GetHWND() override { return nullptr; }
    void ShowOpeningError(char* path) override { openingErrors.emplace_back(path); }
    void ReportError(QuendraException e) override { errors.push_back(e.GetMessage()); }
};

} // namespace

TEST_F(ConversionTest, ConvertsRateAndFormat) {
    const auto f = MakeFormat(2, 16, false, 22050);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 20000; ++i) {
        PutBytesLE(data, static_cast<std::int16_t>(i));
        PutBytesLE(data, static_cast<std::int16_t>(-i));
    }
    ASSERT_TRUE(WriteFile(PathOf("in.wav"), f, data));
    SamplingRateConverterNoUI converter;
    ASSERT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("out.wav").c_str(), 44100, -1), 1);
    CFileWave out(1, PathOf("out.wav"), 0);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_EQ(out.wf.nSamplesPerSec, 44100u);
    EXPECT_EQ(out.wf.wBitsPerSample, 16);
    ASSERT_EQ(out.GetLengthSamples(), 40000);
    const auto bytes = ReadAll(out);
    std::int16_t sample = 0;
    std::memcpy(&sample, &bytes[(2 * 12345 + 1) * 4], 2);
    EXPECT_EQ(sample, 12345); // frame 12345 held twice
    std::memcpy(&sample, &bytes[(2 * 12345 + 1) * 4 + 2], 2);
    EXPECT_EQ(sample, -12345);
    // To 32-bit float: the integers scaled exactly.
    ASSERT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("f.wav").c_str(), 44100, 32), 1);
    CFileWave floats(1, PathOf("f.wav"), 0);
    EXPECT_EQ(floats.wf.wFormatTag, kWaveFormatIeeeFloat);
    const auto fb = ReadAll(floats);
    float v = 0.0f;
    std::memcpy(&v, &fb[200 * 8], 4);
    EXPECT_FLOAT_EQ(v, 100.0f / 32768.0f);
}

TEST_F(ConversionTest, FailuresAndStops) {
    const auto f = MakeFormat(1, 24, false, 48000);
    ASSERT_TRUE(WriteFile(PathOf("in.wav"), f, RandomSamples(f, 50000)));
    SamplingRateConverterNoUI converter;
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("same.wav").c_str(), 48000, -1), 0);
    EXPECT_FALSE(fs::exists(PathOf("same.wav")));
    EXPECT_EQ(converter.Convert(PathOf("missing.wav").c_str(), PathOf("x.wav").c_str(), 44100, -1), 0);
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), (PathOf("no") + "/x.wav").c_str(), 96000, -1), -1);
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("x.wav").c_str(), 96000, 8), 0);

    Job job;
    std::strcpy(job.destination, PathOf("job.wav").c_str());
    job.targetRate = 96000;
    job.stopAfter = 3;
    EXPECT_EQ(job.conversion.DoConvert(PathOf("in.wav").c_str()), 0);
    EXPECT_EQ(job.inits, 1);
    EXPECT_EQ(job.progress.size(), 4u);
    EXPECT_EQ(job.conversion.DoConvert(PathOf("missing.wav").c_str()), -1);
    EXPECT_EQ(job.openingErrors.back(), PathOf("missing.wav"));
    job.targetRate = 48000;
    EXPECT_EQ(job.conversion.DoConvert(PathOf("in.wav").c_str()), 0);
    EXPECT_EQ(job.errors.back(), "No conversion needed");
    // Stretch mode resamples by the ratio and keeps the source's rate.
    Job stretch;
    std::strcpy(stretch.destination, PathOf("st.wav").c_str());
    stretch.stretch = true;
    stretch.stretchRatio = 2.0;
    ASSERT_EQ(stretch.conversion.DoConvert(PathOf("in.wav").c_str()), 1);
    EXPECT_EQ(stretch.targetRate, 96000);
    CFileWave out(1, PathOf("st.wav"), 0);
    EXPECT_EQ(out.wf.nSamplesPerSec, 48000u);
    EXPECT_EQ(out.GetLengthSamples(), 100000);
    EXPECT_EQ(stretch.progress.back(), 1.0f);
    // Without a converter plugged in, nothing is written.
    Quendra::AudioFiles::SetResamplerFactory(nullptr);
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("none.wav").c_str(), 44100, -1), 0);
    EXPECT_FALSE(fs::exists(PathOf("none.wav")));
}
