#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

// The allocation guard sees operator new only; the resampling library
// allocates with malloc. Outside the sanitizer builds (whose runtimes own
// malloc) this binary routes the C allocator through a per-thread counter.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENDRA_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUENDRA_COUNTS_MALLOC 0
#endif
#endif
#ifndef QUENDRA_COUNTS_MALLOC
#define QUENDRA_COUNTS_MALLOC 1
#endif

#if QUENDRA_COUNTS_MALLOC
namespace {
thread_local bool tCountMalloc = false;
thread_local std::size_t tMallocCalls = 0;
void CountMalloc() {
    if (tCountMalloc) {
        ++tMallocCalls;
    }
}
} // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    CountMalloc();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    CountMalloc();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    CountMalloc();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) {
        CountMalloc();
    }
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    CountMalloc();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    CountMalloc();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
    CountMalloc();
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}
}
#endif

namespace {

// Counts the C allocator's calls on this thread while alive (0 when the
// build cannot count them).
class MallocCounter {
public:
#if QUENDRA_COUNTS_MALLOC
    MallocCounter() : before_(tMallocCalls) {
        tCountMalloc = true;
    }
    ~MallocCounter() {
        tCountMalloc = false;
    }
    std::size_t Calls() const {
        return tMallocCalls - before_;
    }

private:
    std::size_t before_;
#else
    std::size_t Calls() const {
        return 0;
    }
#endif
};

// Converts interleaved samples (any format via the tags) in blocks whose
// sizes come from nextBlock, then flushes; returns all output bytes. Each
// block gets room for its share of the output plus a margin; whatever does
// not fit comes with the next calls.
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
        const std::int64_t down = std::max(converter.down_factor, 1);
        const int capacity =
            static_cast<int>(static_cast<std::int64_t>(frames) * converter.up_factor / down) + 64;
        block.assign(static_cast<std::size_t>(capacity) * outStride, 0);
        int written;
        {
            Quendra::Testing::NoAllocationScope audioThread;
            written = converter.sfreq_conversion_core_block<InTag, OutTag>(
                frames,
                reinterpret_cast<const std::uint8_t*>(input.data() +
                                                      static_cast<std::size_t>(frame) * channels),
                capacity, block.data(), channels, inStride, outStride, dither);
        }
        EXPECT_LE(written, capacity);
        output.insert(output.end(), block.begin(), block.begin() + written * outStride);
        frame += frames;
    }
    const int capacity = 1000;
    block.assign(static_cast<std::size_t>(capacity) * outStride, 0);
    for (;;) {
        const int written = converter.Flush<OutTag>(capacity, block.data(), channels, outStride, dither);
        output.insert(output.end(), block.begin(), block.begin() + written * outStride);
        if (written < capacity) {
            break;
        }
    }
    return output;
}

// Double samples in, double samples out.
std::vector<double> ConvertDoubles(SamplingFrequencyConverter& converter, const std::vector<double>& input,
                                   int channels, const std::function<int()>& nextBlock) {
    const std::vector<std::uint8_t> bytes =
        Convert<tipo_doublebit, tipo_doublebit_outd>(converter, input, channels, 8, nextBlock);
    std::vector<double> values(bytes.size() / sizeof(double));
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    }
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

double Db(double ratio) {
    return 20.0 * std::log10(ratio + 1e-300);
}

// Least-squares fit of a tone of known frequency over y[begin, end):
// returns its amplitude and the RMS of what the tone leaves unexplained.
struct ToneFit {
    double amplitude;
    double residual;
};
ToneFit FitTone(const std::vector<double>& y, std::size_t begin, std::size_t end, double frequency,
                int rate) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t n = begin; n < end; ++n) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double energy = 0;
    for (std::size_t n = begin; n < end; ++n) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / rate;
        const double e = y[n] - a * std::sin(phase) - b * std::cos(phase);
        energy += e * e;
    }
    return {std::hypot(a, b), std::sqrt(energy / static_cast<double>(end - begin))};
}

const auto kOneBlock = [] { return 1 << 30; };

} // namespace

TEST(SamplingFrequencyConverter, SetUpUsesTheExactRatio) {
    struct Case {
        int from, to, up, down;
    };
    const Case cases[] = {{44100, 22050, 1, 2},     {44100, 48000, 160, 147}, {48000, 44100, 147, 160},
                          {44100, 16000, 160, 441}, {8000, 44100, 441, 80},   {32000, 44100, 441, 320}};
    for (const Case& c : cases) {
        SamplingFrequencyConverter converter;
        EXPECT_EQ(converter.InitConversion(c.from, c.to), 1);
        EXPECT_EQ(converter.up_factor, c.up) << c.from << " to " << c.to;
        EXPECT_EQ(converter.down_factor, c.down) << c.from << " to " << c.to;
    }
    SamplingFrequencyConverter same;
    same.InitConversion(44100, 22050);
    EXPECT_EQ(same.InitConversion(44100, 44100), 0);
    EXPECT_EQ(same.down_factor, 2);
    EXPECT_EQ(same.InitConversionByFactors(4, 2), 1);
    EXPECT_EQ(same.up_factor, 4);
    EXPECT_EQ(same.down_factor, 2);

    // Rates that cannot be converted leave a converter that writes nothing.
    const std::vector<double> tone = Sine(2000, 1, 440.0, 44100, 0.5);
    for (auto [from, to] :
         {std::pair{0, 44100}, std::pair{44100, -1}, std::pair{1, 44100}, std::pair{44100, 100}}) {
        SamplingFrequencyConverter broken;
        EXPECT_EQ(broken.InitConversion(from, to), 0);
        broken.Init(1);
        EXPECT_TRUE(ConvertDoubles(broken, tone, 1, kOneBlock).empty());
    }
    SamplingFrequencyConverter byFactors;
    EXPECT_EQ(byFactors.InitConversionByFactors(0, 3), 0);
    byFactors.Init(1);
    EXPECT_TRUE(ConvertDoubles(byFactors, tone, 1, kOneBlock).empty());
}

// N input frames give round(N x to / from) output frames once flushed, the
// output is aligned with the input, and a tone keeps its frequency.
TEST(SamplingFrequencyConverter, WholeInputGivesTheExactFrameCount) {
    struct Case {
        int from, to, frames;
    };
    const Case cases[] = {{48000, 44100, 480000}, {44100, 48000, 441000}, {96000, 44100, 12345},
                          {44100, 22050, 12346},  {8000, 44100, 999},     {44100, 48000, 1},
                          {1000, 256000, 3000},   {256000, 1000, 300000}, {44100, 44101, 100000}};
    for (const Case& c : cases) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(c.from, c.to);
        converter.Init(1);
        const std::vector<double> silence(static_cast<std::size_t>(c.frames), 0.0);
        const auto expected = std::llround(static_cast<double>(c.frames) * c.to / c.from);
        EXPECT_EQ(static_cast<long long>(ConvertDoubles(converter, silence, 1, [] { return 8192; }).size()),
                  expected)
            << c.from << " to " << c.to;
    }

    // An impulse at 1600 / 48000 s comes out at 1470 / 44100 s, symmetric.
    SamplingFrequencyConverter converter;
    converter.InitConversion(48000, 44100);
    converter.Init(1);
    std::vector<double> impulse(4800, 0.0);
    impulse[1600] = 1.0;
    const std::vector<double> y = ConvertDoubles(converter, impulse, 1, kOneBlock);
    ASSERT_EQ(y.size(), 4410u);
    const auto peak =
        std::max_element(y.begin(), y.end(), [](double a, double b) { return a < b; }) - y.begin();
    EXPECT_EQ(peak, 1470);
    EXPECT_NEAR(y[1469], y[1471], 1e-12);
}

TEST(SamplingFrequencyConverter, ToneKeepsItsFrequency) {
    for (auto [from, to] : {std::pair{48000, 44100}, std::pair{44100, 48000}}) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(from, to);
        converter.Init(1);
        const double frequency = 997.0;
        const std::vector<double> y =
            ConvertDoubles(converter, Sine(from * 10, 1, frequency, from, 0.5), 1, [] { return 8192; });
        // Upward zero crossings, interpolated, away from the ends.
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (std::size_t n = static_cast<std::size_t>(to) / 10; n + 1 < y.size() - to / 10; ++n) {
            if (y[n] < 0.0 && y[n + 1] >= 0.0) {
                const double at = static_cast<double>(n) + y[n] / (y[n] - y[n + 1]);
                if (first < 0.0) {
                    first = at;
                }
                last = at;
                ++crossings;
            }
        }
        ASSERT_GT(crossings, 100);
        const double measured = (crossings - 1) * to / (last - first);
        EXPECT_NEAR(measured, frequency, 0.01) << from << " to " << to;
    }
}

// Tones below both Nyquist frequencies up to 20 kHz keep their level within
// 0.01 dB and come out clean; tones above the output's Nyquist frequency
// leave nothing above -140 dB.
TEST(SamplingFrequencyConverter, PassBandIsFlatAndAliasesVanish) {
    struct Case {
        int from, to;
        double frequency;
        bool passes;
    };
    const Case cases[] = {{48000, 44100, 1000.0, true},   {48000, 44100, 20000.0, true},
                          {48000, 44100, 23000.0, false}, {48000, 44100, 23500.0, false},
                          {44100, 48000, 1000.0, true},   {44100, 48000, 20000.0, true},
                          {96000, 44100, 30000.0, false}, {44100, 22050, 9000.0, true},
                          {44100, 22050, 12000.0, false}, {8000, 44100, 3000.0, true}};
    const double amplitude = 0.5;
    for (const Case& c : cases) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(c.from, c.to);
        converter.Init(1);
        const std::vector<double> y = ConvertDoubles(
            converter, Sine(c.from, 1, c.frequency, c.from, amplitude), 1, [] { return 4096; });
        const std::size_t begin = y.size() / 4, end = y.size() * 3 / 4;
        if (c.passes) {
            const ToneFit fit = FitTone(y, begin, end, c.frequency, c.to);
            EXPECT_NEAR(Db(fit.amplitude / amplitude), 0.0, 0.01)
                << c.from << " to " << c.to << " " << c.frequency;
            EXPECT_LT(Db(fit.residual * std::numbers::sqrt2 / amplitude), -140.0)
                << c.from << " to " << c.to << " " << c.frequency;
        } else {
            double energy = 0.0;
            for (std::size_t n = begin; n < end; ++n) {
                energy += y[n] * y[n];
            }
            const double rms = std::sqrt(energy / static_cast<double>(end - begin));
            EXPECT_LT(Db(rms * std::numbers::sqrt2 / amplitude), -140.0)
                << c.from << " to " << c.to << " " << c.frequency;
        }
    }
}

// Splitting the stream into blocks never changes the output bytes, for any
// pair of formats and channel count, with or without dither.
TEST(SamplingFrequencyConverter, BlockSplittingNeverChangesTheOutput) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sizes(1, 9000);
    for (auto [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{96000, 44100}}) {
        const std::vector<double> stereo = Sine(20000, 2, 997.0, from, 0.7);
        std::vector<std::int16_t> pcm(stereo.size());
        for (std::size_t i = 0; i < stereo.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(stereo[i] * 32767);
        }
        std::vector<std::vector<std::uint8_t>> doubles, shorts, dithered;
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
            CDither<double> dither[2];
            for (int c = 0; c < 2; ++c) {
                dither[c].SetSeed(77 + c);
                dither[c].init(to, 1, 1, 1.0f, 16);
            }
            converter.InitConversion(from, to);
            converter.Init(2);
            dithered.push_back(
                Convert<tipo_doublebit, tipo_16bit_outd>(converter, stereo, 2, 2, next, dither));
        }
        const std::size_t expected = static_cast<std::size_t>(std::llround(20000.0 * to / from));
        EXPECT_EQ(doubles[0].size(), expected * 2 * 4);
        for (std::size_t i = 1; i < doubles.size(); ++i) {
            EXPECT_EQ(doubles[i], doubles[0]) << from << " split " << i;
            EXPECT_EQ(shorts[i], shorts[0]) << from << " split " << i;
            EXPECT_EQ(dithered[i], dithered[0]) << from << " split " << i;
        }
    }
}

// A call whose output is full takes its whole input all the same; what did
// not fit comes with the next calls (a call of 0 frames only delivers).
TEST(SamplingFrequencyConverter, FullOutputKeepsTheRestForLaterCalls) {
    const std::vector<double> stereo = Sine(30000, 2, 440.0, 48000, 0.5);
    SamplingFrequencyConverter reference;
    reference.InitConversion(48000, 44100);
    reference.Init(2);
    const std::vector<double> expected = ConvertDoubles(reference, stereo, 2, kOneBlock);

    SamplingFrequencyConverter converter;
    converter.InitConversion(48000, 44100);
    converter.Init(2);
    const int capacity = 100;
    std::vector<double> block(static_cast<std::size_t>(capacity) * 2);
    auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
    std::vector<double> output;
    int full = 0;
    for (int frame = 0; frame < 30000; frame += 5000) {
        const int written = converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
            5000, reinterpret_cast<const std::uint8_t*>(stereo.data() + frame * 2), capacity, bytes, 2, 16,
            16, nullptr);
        ASSERT_LE(written, capacity);
        full += written == capacity;
        output.insert(output.end(), block.begin(), block.begin() + written * 2);
    }
    EXPECT_GE(full, 5);
    for (int written = capacity; written == capacity;) {
        written = converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
            0, nullptr, capacity, bytes, 2, 16, 16, nullptr);
        output.insert(output.end(), block.begin(), block.begin() + written * 2);
    }
    for (int written = capacity; written == capacity;) {
        written = converter.Flush<tipo_doublebit_outd>(capacity, bytes, 2, 16, nullptr);
        output.insert(output.end(), block.begin(), block.begin() + written * 2);
    }
    EXPECT_EQ(output, expected);
    // The stream is over: later input is not taken.
    EXPECT_EQ(
        (converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
            100, reinterpret_cast<const std::uint8_t*>(stereo.data()), capacity, bytes, 2, 16, 16, nullptr)),
        0);
}

TEST(SamplingFrequencyConverter, DegenerateCallsWriteNothing) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(44100, 48000);
    std::vector<double> out(4);
    const double one = 1.0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(&one);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    // Before Init.
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 4, bytes, 1,
                                                                                          8, 8, nullptr)),
              0);
    EXPECT_EQ(converter.Flush<tipo_doublebit_outd>(4, bytes, 1, 8, nullptr), 0);
    converter.Init(1);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 4, bytes, 0,
                                                                                          8, 8, nullptr)),
              4);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(0, in, 4, bytes, 1,
                                                                                          8, 8, nullptr)),
              0);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, -5, bytes, 1,
                                                                                          8, 8, nullptr)),
              0);
    converter.Init(0);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 4, bytes, 1,
                                                                                          8, 8, nullptr)),
              0);
}

// Block calls allocate nothing from the first block after Init on, neither
// in the converter nor inside the resampling library.
TEST(SamplingFrequencyConverter, BlockCallsAllocateNothing) {
    for (auto [from, to] : {std::pair{48000, 44100}, std::pair{44100, 48000}, std::pair{96000, 44100},
                            std::pair{8000, 44100}, std::pair{44100, 8000}}) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(from, to);
        converter.Init(2);
        const std::vector<float> in(static_cast<std::size_t>(8192) * 2, 0.25f);
        std::vector<float> out(
            static_cast<std::size_t>(8192 * to / from + SamplingFrequencyConverter::kBurstRoom) * 2);
        std::size_t calls = 0;
        for (int block : {512, 512, 8192, 1, 4000, 8192, 8192, 8192, 8192, 8192, 8192}) {
            MallocCounter counter;
            Quendra::Testing::NoAllocationScope guard;
            converter.sfreq_conversion_core_block<tipo_floatbit, tipo_floatbit_outd>(
                block, reinterpret_cast<const std::uint8_t*>(in.data()), static_cast<int>(out.size() / 2),
                reinterpret_cast<std::uint8_t*>(out.data()), 2, 8, 8, nullptr);
            calls += counter.Calls();
        }
        EXPECT_EQ(calls, 0u) << from << " to " << to;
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

    // Through the converter: a tone 3.5 dB over full scale clips at both
    // ends of 16 bits; NaN input writes silence.
    SamplingFrequencyConverter converter;
    converter.InitConversion(44100, 48000);
    converter.Init(1);
    const std::vector<std::uint8_t> loud = Convert<tipo_doublebit, tipo_16bit_outd>(
        converter, Sine(4410, 1, 1000.0, 44100, 1.5), 1, 2, kOneBlock);
    std::vector<std::int16_t> samples(loud.size() / 2);
    std::memcpy(samples.data(), loud.data(), loud.size());
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
    converter.InitConversion(44100, 48000);
    converter.Init(1);
    const std::vector<double> nan(4410, std::numeric_limits<double>::quiet_NaN());
    const std::vector<std::uint8_t> silent =
        Convert<tipo_doublebit, tipo_24bit_outd>(converter, nan, 1, 3, kOneBlock);
    EXPECT_EQ(silent.size(), 4800u * 3);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), static_cast<std::ptrdiff_t>(silent.size()));
}

TEST(SamplingFrequencyConverter, DcKeepsItsLevel) {
    for (auto [from, to] : {std::pair{44100, 48000}, std::pair{48000, 96000}, std::pair{96000, 44100},
                            std::pair{8000, 44100}}) {
        SamplingFrequencyConverter converter;
        converter.InitConversion(from, to);
        converter.Init(1);
        const std::vector<double> dc(static_cast<std::size_t>(from), 0.5);
        const std::vector<double> out = ConvertDoubles(converter, dc, 1, kOneBlock);
        EXPECT_NEAR(out[out.size() / 2], 0.5, 1e-7) << from << " to " << to;
    }
}

TEST(SamplingFrequencyConverter, SetUpStartsAFreshStream) {
    const std::vector<double> tone = Sine(3000, 3, 440.0, 44100, 0.5);
    SamplingFrequencyConverter fresh, reused;
    fresh.InitConversion(44100, 48000);
    fresh.Init(3);
    reused.InitConversion(22050, 44100);
    reused.Init(3);
    ConvertDoubles(reused, tone, 3, kOneBlock);
    reused.InitConversion(44100, 48000);
    reused.Init(3);
    const std::vector<double> again = ConvertDoubles(reused, tone, 3, kOneBlock);
    EXPECT_EQ(again, ConvertDoubles(fresh, tone, 3, kOneBlock));
}

// Channels Init did not prepare are left as they are; the prepared ones
// convert as they would alone.
TEST(SamplingFrequencyConverter, ChannelsBeyondThePreparedOnesAreSkipped) {
    SamplingFrequencyConverter converter;
    converter.InitConversion(44100, 48000);
    converter.Init(1);
    const std::vector<double> stereo = Sine(1000, 2, 440.0, 44100, 0.5);
    std::vector<double> stereoOut(2 * 1200, 7.0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(stereoOut.data());
    int written = converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
        1000, reinterpret_cast<const std::uint8_t*>(stereo.data()), 1200, bytes, 2, 16, 16, nullptr);
    written += converter.Flush<tipo_doublebit_outd>(1200 - written, bytes + written * 16, 2, 16, nullptr);
    ASSERT_EQ(written, 1088);

    std::vector<double> left(1000);
    for (int n = 0; n < 1000; ++n) {
        left[static_cast<std::size_t>(n)] = stereo[static_cast<std::size_t>(n) * 2];
    }
    SamplingFrequencyConverter mono;
    mono.InitConversion(44100, 48000);
    mono.Init(1);
    const std::vector<double> alone = ConvertDoubles(mono, left, 1, kOneBlock);
    ASSERT_EQ(alone.size(), 1088u);
    for (int n = 0; n < written; ++n) {
        EXPECT_EQ(stereoOut[static_cast<std::size_t>(n) * 2], alone[static_cast<std::size_t>(n)]);
        EXPECT_EQ(stereoOut[static_cast<std::size_t>(n) * 2 + 1], 7.0);
    }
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
    dither[0].SetSeed(1234);
    dither[1].SetSeed(1235);
    for (int run = 0; run < 2; ++run) {
        dither[0].init(48000, 1, 1, 1.0f, 16);
        dither[1].init(48000, 1, 1, 1.0f, 16);
        SamplingFrequencyConverter converter;
        converter.InitConversion(44100, 48000);
        converter.Init(2);
        const int capacity = 5000;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity) * 4);
        int written = converter.sfreq_conversion_core_block<tipo_doublebit, tipo_16bit_outd>(
            4000, reinterpret_cast<const std::uint8_t*>(tone.data()), capacity, out.data(), 2, 16, 4, dither);
        written +=
            converter.Flush<tipo_16bit_outd>(capacity - written, out.data() + written * 4, 2, 4, dither);
        EXPECT_EQ(written, 4354);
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

// The oversampling path answers each block at once with its share, holds
// nothing back, and allocates nothing in any block.
TEST(SamplingFrequencyConverter, OversamplingByFactorsHasNoDelay) {
    SamplingFrequencyConverter converter;
    converter.InitConversionByFactors(2, 1);
    converter.Init(1);
    const std::vector<double> second(44100, 0.0);
    EXPECT_EQ(ConvertDoubles(converter, second, 1, [] { return 3; }).size(), 88200u);

    converter.InitConversionByFactors(1, 3);
    converter.Init(1);
    std::vector<double> out(4);
    const double one = 1.0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(&one);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    for (int frame : {1, 0, 0, 1, 0, 0}) {
        EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                      1, in, 4, bytes, 1, 8, 8, nullptr)),
                  frame);
    }
    EXPECT_EQ(converter.Flush<tipo_doublebit_outd>(4, bytes, 1, 8, nullptr), 0);
    // Output full: the call stops at the capacity.
    converter.InitConversionByFactors(4, 1);
    converter.Init(1);
    EXPECT_EQ((converter.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(1, in, 3, bytes, 1,
                                                                                          8, 8, nullptr)),
              3);

    // Up by f and down again, in blocks of 64 as an effect runs: every block
    // comes back whole, a 375 Hz tone keeps its level, and splitting the
    // blocks otherwise changes nothing.
    for (int factor : {2, 4, 16}) {
        SamplingFrequencyConverter up, down;
        up.InitConversionByFactors(factor, 1);
        up.Init(2);
        down.InitConversionByFactors(1, factor);
        down.Init(2);
        const std::vector<double> tone = Sine(12800, 2, 375.0, 48000, 0.5);
        std::vector<double> wide(static_cast<std::size_t>(64 * factor) * 2);
        std::vector<double> back(tone.size());
        for (std::size_t frame = 0; frame < 12800; frame += 64) {
            MallocCounter counter;
            Quendra::Testing::NoAllocationScope audioThread;
            ASSERT_EQ((up.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                          64, reinterpret_cast<const std::uint8_t*>(tone.data() + frame * 2), 64 * factor,
                          reinterpret_cast<std::uint8_t*>(wide.data()), 2, 16, 16, nullptr)),
                      64 * factor);
            ASSERT_EQ((down.sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                          64 * factor, reinterpret_cast<const std::uint8_t*>(wide.data()), 64,
                          reinterpret_cast<std::uint8_t*>(back.data() + frame * 2), 2, 16, 16, nullptr)),
                      64);
            EXPECT_EQ(counter.Calls(), 0u);
        }
        std::vector<double> left(12800);
        for (std::size_t n = 0; n < left.size(); ++n) {
            left[n] = back[n * 2];
        }
        EXPECT_NEAR(FitTone(left, 6400, 12800, 375.0, 48000).amplitude, 0.5, 0.5 * 0.01) << factor;

        SamplingFrequencyConverter whole;
        whole.InitConversionByFactors(factor, 1);
        whole.Init(2);
        SamplingFrequencyConverter split;
        split.InitConversionByFactors(factor, 1);
        split.Init(2);
        EXPECT_EQ(ConvertDoubles(whole, tone, 2, kOneBlock), ConvertDoubles(split, tone, 2, [] { return 5; }))
            << factor;
    }
}
