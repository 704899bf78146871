#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Converts interleaved doubles (or any format via the tags) in blocks whose
// sizes come from nextBlock, returning all output bytes.
template <typename InTag, typename OutTag, typename In>
std::vector<std::uint8_t> Convert(SamplingFrequencyConverter& converter, const std::vector<In>& input,
                                  int channels, int outBytes, const std::function<int()>& nextBlock,
                                  CDither<double>* dither = nullptr) {
    const int inStride = static_cast<int>(sizeof(In)) * channels;
    const int outStride = outBytes * channels;
    const int totalFrames = static_cast<int>(input.size()) / channels;
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> block;
    int frame = 0;
    while (frame < totalFrames) {
        const int frames = std::min(nextBlock(), totalFrames - frame);
        const int capacity = frames * converter.up_factor / converter.down_factor + converter.up_factor + 16;
        block.assign(static_cast<std::size_t>(capacity) * outStride, 0);
        int written;
        {
            Quendra::Testing::NoAllocationScope audioThread;
            written = converter.sfreq_conversion_core_block<InTag, OutTag>(
                frames, reinterpret_cast<const std::uint8_t*>(input.data() + frame * channels), capacity,
                block.data(), channels, inStride, outStride, dither);
        }
        output.insert(output.end(), block.begin(), block.begin() + written * outStride);
        frame += frames;
    }
    return output;
}

// Double samples in, double samples out.
std::vector<std::uint8_t> ConvertDoubles(SamplingFrequencyConverter& converter,
                                         const std::vector<double>& input, int channels,
                                         const std::function<int()>& nextBlock) {
    return Convert<tipo_doublebit, tipo_doublebit_outd>(converter, input, channels, 8, nextBlock);
}

std::vector<double> AsDoubles(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

std::vector<double> Sine(int frames, int channels, double frequency, int rate, double amplitude) {
    std::vector<double> signal(static_cast<std::size_t>(frames) * channels);
    for (int n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            signal[static_cast<std::size_t>(n) * channels + c] =
                amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate + c);
        }
    }
    return signal;
}

// RMS of a tone's amplitude estimated over the settled middle of a signal.
double ToneAmplitude(const std::vector<double>& y, double frequency, int rate) {
    std::complex<double> sum = 0.0;
    const std::size_t begin = y.size() / 4, end = y.size() * 3 / 4;
    for (std::size_t n = begin; n < end; ++n) {
        sum += y[n] * std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(end - begin);
}

const auto kOneBlock = [] { return 1 << 30; };

} // namespace

TEST(SamplingFrequencyConverter, ChoosesTheFirstCloseRatio) {
    struct Case {
        int from, to, up, down;
    };
    const Case cases[] = {{44100, 22050, 1, 2},  {44100, 48000, 37, 34}, {48000, 44100, 34, 37},
                          {44100, 16000, 4, 11}, {8000, 44100, 11, 2},   {32000, 44100, 40, 29}};
    for (const Case& c : cases) {
        SamplingFrequencyConverter converter;
        EXPECT_EQ(converter.InitConversion(c.from, c.to), 1);
        EXPECT_EQ(converter.up_factor, c.up) << c.from << " to " << c.to;
        EXPECT_EQ(converter.down_factor, c.down) << c.from << " to " << c.to;
    }
    SamplingFrequencyConverter same;
    same.InitConversion(44100, 22050);
    same.Init(2);
    EXPECT_EQ(same.ring_length, 20);
    EXPECT_EQ(same.InitConversion(44100, 44100), 0);
    EXPECT_EQ(same.down_factor, 2);
}

TEST(SamplingFrequencyConverter, OutputCountsFollowTheFactors) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(44100, 48000);
    converter.Init(1);
    const std::vector<double> second(44100, 0.0);
    EXPECT_EQ(ConvertDoubles(converter, second, 1, kOneBlock).size(), 47992u * 8);

    converter.InitConversionByFactors(2, 1);
    converter.Init(1);
    EXPECT_EQ(ConvertDoubles(converter, second, 1, [] { return 3; }).size(), 88200u * 8);

    converter.InitConversionByFactors(1, 3);
    converter.Init(1);
    std::vector<double> out(4);
    const double one = 1.0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(&one);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    const int expected[] = {1, 0, 0, 1, 0, 0};
    for (int frame : expected) {
        EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                      1, in, 4, bytes, 1, 8, 8, nullptr)),
                  frame);
    }
    // Degenerate calls.
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 4, bytes, 0,
                                                                                          8, 8, nullptr)),
              4);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(0, in, 4, bytes, 1,
                                                                                          8, 8, nullptr)),
              0);
    // Output full: the call stops at the capacity.
    converter.InitConversionByFactors(4, 1);
    converter.Init(1);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 3, bytes, 1,
                                                                                          8, 8, nullptr)),
              3);
}

// Splitting the stream into blocks never changes the output, for any pair
// of formats and channel count.
TEST(SamplingFrequencyConverter, BlockSplittingNeverChangesTheOutput) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sizes(1, 9000);
    for (auto [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{96000, 44100}}) {
        const std::vector<double> stereo = Sine(20000, 2, 997.0, from, 0.7);
        std::vector<std::int16_t> pcm(stereo.size());
        for (std::size_t i = 0; i < stereo.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(stereo[i] * 32767);
        }
        std::vector<std::vector<std::uint8_t>> doubles, shorts;
        for (std::function<int()> next :
             std::vector<std::function<int()>>{kOneBlock, [] { return 1; }, [] { return 7; },
                                               [] { return 8192; }, [&] { return sizes(random); }}) {
            SamplingFrequencyConverter converter;
            converter.InitConversion(from, to);
            converter.Init(2);
            doubles.push_back(Convert<tipo_doublebit, tipo_floatbit_outd>(converter, stereo, 2, 4, next));
            converter.InitConversion(from, to);
            converter.Init(2);
            shorts.push_back(Convert<tipo_16bit, tipo_24bit_outd>(converter, pcm, 2, 3, next));
        }
        for (std::size_t i = 1; i < doubles.size(); ++i) {
            EXPECT_EQ(doubles[i], doubles[0]) << from << " split " << i;
            EXPECT_EQ(shorts[i], shorts[0]) << from << " split " << i;
        }
    }
}

TEST(SamplingFrequencyConverter, SampleFormatsClipAndTruncate) {
    using namespace SfreqFormats;
    std::uint8_t bytes[3];
    const std::pair<double, std::int16_t> sixteen[] = {{1.0, 32767},      {-1.0, -32768}, {0.99999, 32767},
                                                       {-0.5 / 32768, 0}, {2.5, 32767},   {0.5, 16384}};
    for (auto [u, expected] : sixteen) {
        OutputFormat<tipo_16bit_outd>::Write(bytes, u);
        EXPECT_EQ(static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8)), expected) << u;
        EXPECT_NEAR(InputFormat<tipo_16bit>::Read(bytes), expected / 32768.0, 0.0) << u;
    }
    OutputFormat<tipo_24bit_outd>::Write(bytes, 1.0);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7F);
    OutputFormat<tipo_24bit_outd>::Write(bytes, -1.0);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x80);
    EXPECT_DOUBLE_EQ(InputFormat<tipo_24bit>::Read(bytes), -1.0);
    OutputFormat<tipo_24bit_outd>::Write(bytes, std::nan(""));
    EXPECT_EQ(bytes[2], 0x00);
}

// Unit gain at DC and a flat pass band, at every rate pair.
TEST(SamplingFrequencyConverter, DcAndPassBandKeepTheirLevel) {
    for (auto [from, to] : {std::pair{44100, 48000}, std::pair{48000, 96000}, std::pair{96000, 44100},
                            std::pair{8000, 44100}}) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(from, to);
        converter.Init(1);
        const std::vector<double> dc(static_cast<std::size_t>(from), 0.5);
        const std::vector<double> out = AsDoubles(ConvertDoubles(converter, dc, 1, kOneBlock));
        EXPECT_NEAR(out.back(), 0.5, 0.005) << from << " to " << to;

        const int effectiveRate = from * converter.up_factor / converter.down_factor;
        converter.InitConversion(from, to);
        converter.Init(1);
        const std::vector<double> tone = Sine(from, 1, 1000.0, from, 0.5);
        const std::vector<double> y = AsDoubles(ConvertDoubles(converter, tone, 1, kOneBlock));
        EXPECT_NEAR(ToneAmplitude(y, 1000.0, effectiveRate), 0.5, 0.5 * 0.01) << from << " to " << to;
    }
}

// A tone above the lower Nyquist frequency is attenuated by the
// tenth-order low-pass (its corner at 91 % of the lower Nyquist frequency).
TEST(SamplingFrequencyConverter, ImagesAndAliasesAreAttenuated) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(96000, 44100);
    converter.Init(1);
    const std::vector<double> tone = Sine(96000, 1, 30000.0, 96000, 0.5);
    const std::vector<double> y = AsDoubles(ConvertDoubles(converter, tone, 1, kOneBlock));
    const int effectiveRate = 96000 * converter.up_factor / converter.down_factor;
    // 30 kHz, 1.5 times the corner, folds to effectiveRate - 30000 and is
    // down by about 35 dB (a tenth-order slope).
    EXPECT_LT(ToneAmplitude(y, effectiveRate - 30000.0, effectiveRate), 0.5 * 0.025);
}

TEST(SamplingFrequencyConverter, SetUpClearsTheHistories) {
    const std::vector<double> tone = Sine(3000, 3, 440.0, 44100, 0.5);
    SamplingFrequencyConverter fresh, reused;
    fresh.InitConversion(44100, 48000);
    fresh.Init(3);
    reused.InitConversion(22050, 44100);
    reused.Init(3);
    ConvertDoubles(reused, tone, 3, kOneBlock);
    reused.InitConversion(44100, 48000);
    reused.Init(3);
    const std::vector<std::uint8_t> again = ConvertDoubles(reused, tone, 3, kOneBlock);
    EXPECT_EQ(again, ConvertDoubles(fresh, tone, 3, kOneBlock));
}

TEST(SamplingFrequencyConverter, ChannelsBeyondThePreparedRingsAreSkipped) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(44100, 48000);
    converter.Init(1);
    const std::vector<double> stereo = Sine(100, 2, 440.0, 44100, 0.5);
    const std::vector<std::uint8_t> out = ConvertDoubles(converter, stereo, 2, kOneBlock);
    EXPECT_FALSE(out.empty());
}

TEST(SamplingFrequencyConverter, DitherIsRepeatableWithTheSameSeed) {
    CDither<double> dither[2];
    EXPECT_FALSE(dither[0].init(44100, 0, 0, 1.0f, 16));
    EXPECT_FALSE(dither[0].enabled);
    EXPECT_TRUE(dither[0].init(48000, 1, 1, 1.0f, 16));
    EXPECT_TRUE(dither[1].init(48000, 1, 1, 1.0f, 16));
    EXPECT_TRUE(dither[0].shaping);
    EXPECT_EQ(dither[0].order, 12);
    EXPECT_EQ(dither[0].quantisationScale, 32768);
    CDither<double> low;
    low.init(22050, 1, 1, 1.0f, 24);
    EXPECT_FALSE(low.shaping);
    EXPECT_EQ(low.quantisationScale, 8388608);
    CDither<double> floats;
    floats.init(48000, 1, 0, 1.0f, 32);
    EXPECT_FALSE(floats.enabled);

    const std::vector<double> tone = Sine(4000, 2, 440.0, 44100, 0.25);
    std::vector<std::vector<std::uint8_t>> runs;
    for (int run = 0; run < 2; ++run) {
        dither[0].init(48000, 1, 1, 1.0f, 16);
        dither[1].init(48000, 1, 1, 1.0f, 16);
        std::srand(1234);
        SamplingFrequencyConverter converter;
        converter.InitConversion(44100, 48000);
        converter.Init(2);
        // The dither draws from rand(), which may take a lock: not an audio-thread path.
        const int capacity = 5000;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) * 4);
        const int written = converter.sfreq_conversion_core_block<tipo_doublebit, tipo_16bit_outd>(
            4000, reinterpret_cast<const std::uint8_t*>(tone.data()), capacity, out.data(), 2, 16, 4, dither);
        out.resize(static_cast<std::size_t>(written) * 4);
        runs.push_back(out);
    }
    EXPECT_EQ(runs[0], runs[1]);
    SamplingFrequencyConverter plain;
    plain.InitConversion(44100, 48000);
    plain.Init(2);
    const std::vector<std::uint8_t> undithered =
        Convert<tipo_doublebit, tipo_16bit_outd>(plain, tone, 2, 2, kOneBlock);
    EXPECT_NE(undithered, runs[0]);
}
