#include "QuendraCore/AudioFiles/SampleRateConversion.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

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
    // A factory that makes no converter: the job is told, nothing is written.
    Quendra::AudioFiles::SetResamplerFactory([](double, double, unsigned) { return nullptr; });
    job.targetRate = 96000;
    EXPECT_EQ(job.conversion.DoConvert(PathOf("in.wav").c_str()), 0);
    EXPECT_EQ(job.errors.back(), "No sample-rate converter");
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("none.wav").c_str(), 44100, -1), 0);
    EXPECT_FALSE(fs::exists(PathOf("none.wav")));
    // Null puts the DSP library's converter back.
    Quendra::AudioFiles::SetResamplerFactory(nullptr);
    EXPECT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("dsp.wav").c_str(), 44100, -1), 1);
    // A ratio beyond the converter's range is refused, not written empty.
    job.targetRate = 100;
    EXPECT_EQ(job.conversion.DoConvert(PathOf("in.wav").c_str()), 0);
    EXPECT_EQ(job.errors.back(), "No sample-rate converter");
    EXPECT_FALSE(fs::exists(PathOf("job.wav")));
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes a 48 kHz file of double samples, one sine per channel.
void WriteTones(const std::string& path, const std::vector<double>& frequencies, double amplitude,
                int frames) {
    const auto channels = static_cast<unsigned>(frequencies.size());
    std::vector<std::uint8_t> data;
    for (int i = 0; i < frames; ++i) {
        for (double f : frequencies) {
            PutBytesLE(data, amplitude * std::sin(2 * kPi * f * i / 48000.0));
        }
    }
    ASSERT_TRUE(WriteFile(path, MakeFormat(channels, 64, true, 48000), data));
}

// One channel of a converted file as doubles (16-bit, 24-bit or 64-bit).
std::vector<double> ReadChannel(const std::string& path, unsigned channel, unsigned* rate = nullptr) {
    CFileWave in(1, path, 0);
    EXPECT_TRUE(in.IsOpen());
    if (rate) {
        *rate = in.wf.nSamplesPerSec;
    }
    const auto bytes = ReadAll(in);
    const unsigned width = in.wf.wBitsPerSample / 8;
    const unsigned frame = in.wf.nBlockAlign;
    std::vector<double> out;
    for (std::size_t at = channel * width; at + width <= bytes.size(); at += frame) {
        if (width == 8) {
            double v;
            std::memcpy(&v, &bytes[at], 8);
            out.push_back(v);
        } else if (width == 2) {
            std::int16_t v;
            std::memcpy(&v, &bytes[at], 2);
            out.push_back(v / 32768.0);
        } else {
            const std::int32_t v =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) << 8 |
                                          static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                                          static_cast<std::uint32_t>(bytes[at + 2]) << 24) >>
                8;
            out.push_back(v / 8388608.0);
        }
    }
    return out;
}

// The frequency of a steady sine from its rising zero crossings (with
// linear interpolation), at the given rate, over [from, to).
double ToneFrequency(const std::vector<double>& x, double rate, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

double PeakOf(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

using DspConversionTest = TempDirTest;

} // namespace

// With nothing plugged in, a real conversion: a second at 48 kHz becomes a
// second at 44.1 kHz, and each channel's tone keeps its pitch and level.
TEST_F(DspConversionTest, ConvertsFortyEightToFortyFourPointOneKilohertz) {
    WriteTones(PathOf("in.wav"), {1000.0, 3000.0}, 0.5, 48000);
    SamplingRateConverterNoUI converter;
    ASSERT_EQ(converter.Convert(PathOf("in.wav").c_str(), PathOf("out.wav").c_str(), 44100, 64), 1);
    unsigned rate = 0;
    const std::vector<double> left = ReadChannel(PathOf("out.wav"), 0, &rate);
    const std::vector<double> right = ReadChannel(PathOf("out.wav"), 1);
    EXPECT_EQ(rate, 44100u);
    // The exact ratio, the converter's tail included.
    EXPECT_EQ(left.size(), 44100u);
    ASSERT_EQ(right.size(), left.size());
    const std::size_t from = 2000, to = left.size() - 100; // past the filter's start
    EXPECT_NEAR(ToneFrequency(left, 44100, from, to), 1000.0, 0.5);
    EXPECT_NEAR(ToneFrequency(right, 44100, from, to), 3000.0, 1.5);
    EXPECT_NEAR(PeakOf(left, from, to), 0.5, 0.01);
    EXPECT_NEAR(PeakOf(right, from, to), 0.5, 0.01);
}

namespace {

// What 16-bit quantisation added to a quiet conversion, in steps of the
// output: the converted samples minus the same conversion kept in doubles.
struct QuantisationError {
    std::vector<double> steps;
    double MeanSquare() const {
        double sum = 0;
        for (double e : steps) {
            sum += e * e;
        }
        return sum / static_cast<double>(steps.size());
    }
    // The power of the error's first difference over that of its two-point
    // sum: 1 for white noise, large when the noise sits high.
    double HighToLow() const {
        double high = 0, low = 0;
        for (std::size_t i = 1; i < steps.size(); ++i) {
            high += (steps[i] - steps[i - 1]) * (steps[i] - steps[i - 1]);
            low += (steps[i] + steps[i - 1]) * (steps[i] + steps[i - 1]);
        }
        return high / low;
    }
};

} // namespace

TEST_F(DspConversionTest, SixteenBitOutputIsDitheredAndShapedAsTheJobAsks) {
    // A tone 40 steps of 16 bits high.
    WriteTones(PathOf("in.wav"), {440.0}, 40.0 / 32768.0, 48000);
    SamplingRateConverterNoUI reference;
    ASSERT_EQ(reference.Convert(PathOf("in.wav").c_str(), PathOf("ref.wav").c_str(), 44100, 64), 1);
    const std::vector<double> exact = ReadChannel(PathOf("ref.wav"), 0);

    struct Case {
        const char* name;
        sfreq_dither_settings dither;
        double meanSquare; // in steps squared
        double tolerance;
    };
    // Samples are stored truncated toward zero (a third of a step squared);
    // the triangular dither adds two thirds of its depth squared.
    const Case cases[] = {
        {"plain", {0, 1.0f, 0}, 1.0 / 3, 0.05},
        {"dither", {1, 1.0f, 0}, 1.0, 0.08},
        {"half-depth dither", {1, 0.5f, 0}, 0.5, 0.05},
        {"shaped dither", {1, 1.0f, 1}, 0.0, 0.0},
    };
    std::map<std::string, QuantisationError> errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        std::strcpy(job.destination, PathOf(std::string(c.name) + ".wav").c_str());
        job.targetRate = 44100;
        job.targetBits = 16;
        job._sfreq_dither_info = c.dither;
        ASSERT_EQ(job.conversion.DoConvert(PathOf("in.wav").c_str()), 1);
        const std::vector<double> quantised = ReadChannel(job.destination, 0);
        ASSERT_EQ(quantised.size(), exact.size());
        QuantisationError& e = errors[c.name];
        for (std::size_t i = 0; i < exact.size(); ++i) {
            e.steps.push_back((quantised[i] - exact[i]) * 32768.0);
        }
        if (c.meanSquare > 0) {
            EXPECT_NEAR(e.MeanSquare(), c.meanSquare, c.tolerance);
        }
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        changed += errors["plain"].steps[i] != errors["dither"].steps[i];
    }
    EXPECT_GT(changed, exact.size() / 2) << "dither changes most samples of plain quantisation";
    EXPECT_GT(errors["shaped dither"].HighToLow(), 10 * errors["dither"].HighToLow())
        << "noise shaping moves the noise up";
    EXPECT_GT(errors["shaped dither"].HighToLow(), 5.0);
}
