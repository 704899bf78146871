#include "SignalCore/Reverbs/Reverb.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using Quendra::DSP::Reverb;
using Quendra::Testing::FakeBuiltinHost;
using Quendra::Testing::NoAllocationScope;
using Props = Reverb::_transform_props;

namespace {

const std::vector<Quendra::Testing::ParamTimedChange> kNoChanges;

tWAVEFORMATEX Format(int rate, int channels, int bits) {
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return format;
}

Props Uniform(int preDelay, int earlyMix, int length, int wet, int dry, int damping, int earlySize,
              int roomSize) {
    return Props{{preDelay, preDelay}, {earlyMix, earlyMix},   {length, length},     {wet, wet}, {dry, dry},
                 {damping, damping},   {earlySize, earlySize}, {roomSize, roomSize}, {0, 0}};
}

// A reverb in a fake host with settings given slot by slot.
struct Rig {
    FakeBuiltinHost host;
    int rate, channels, bits, maxFrames;

    Rig(int rate_, int channelCount, int bits_, int maxFrames_ = 4096)
        : rate(rate_), channels(channelCount), bits(bits_), maxFrames(maxFrames_) {
        EXPECT_TRUE(host.InstantiateEffect(1000));
        host.OnEffectInstantiation(true);
        Prepare();
    }
    // The engine's preparation: every glide snaps to its target.
    void Prepare() { host.InitProcessing(rate, channels, maxFrames, bits); }
    Reverb& effect() { return *static_cast<Reverb*>(host.Effect()); }
    void Slot(int slot, float v) { host.SetParameter(Reverb::HostIndexOfSlot(slot), v); }
    // Both channels of a pair.
    void Pair(int slot, float v) {
        Slot(slot, v);
        Slot(slot + 1, v);
    }
    template <typename T>
    void Run(std::vector<std::vector<T>>& buffers, int offset, int frames) {
        T* pointers[8] = {};
        for (std::size_t i = 0; i < buffers.size() && i < 8; ++i) {
            pointers[i] = buffers[i].data() + offset;
        }
        host.ProcessBuffer(pointers, frames, kNoChanges);
    }
};

// Settings for listening to one part of the network: early reflections only
// (mix 1) or the tail only (mix 0), wet at 0 dB, dry silent, no damping.
void Isolate(Rig& rig, float earlyMix, float lengthNormalised) {
    rig.Pair(0, 0.0f);              // pre-delay 0
    rig.Pair(2, earlyMix);          // early mix
    rig.Pair(4, lengthNormalised);  // length
    rig.Pair(6, 0.0f);              // damping 0: the combs' loop low-pass is off
    rig.Pair(8, 990.0f / 4990.0f);  // early size 1.0
    rig.Pair(10, 999.0f / 3999.0f); // room size 1.0
    rig.Pair(12, 450.0f / 550.0f);  // wet 0 dB
    rig.Pair(14, 0.0f);             // dry silent
    rig.Pair(18, 1.0f);             // brightness 1: early part unfiltered
    rig.Prepare();
}

template <typename T>
std::vector<T> ImpulseResponse(Rig& rig, int frames, int block = 512) {
    std::vector<std::vector<T>> buffers(static_cast<std::size_t>(rig.channels),
                                        std::vector<T>(static_cast<std::size_t>(frames), T(0)));
    buffers[0][0] = T(1);
    for (int position = 0; position < frames; position += block) {
        rig.Run(buffers, position, std::min(block, frames - position));
    }
    return buffers[0];
}

// Reverberation time from Schroeder's backward integration, fitted between
// -5 and -35 dB and extrapolated to 60 dB.
template <typename T>
double Rt60(const std::vector<T>& response, int rate) {
    std::vector<double> edc(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;) {
        edc[i] = edc[i + 1] + static_cast<double>(response[i]) * static_cast<double>(response[i]);
    }
    const double total = edc[0];
    long first = -1, last = -1;
    for (std::size_t i = 0; i < response.size(); ++i) {
        const double db = 10.0 * std::log10(edc[i] / total);
        if (first < 0 && db <= -5.0) {
            first = static_cast<long>(i);
        }
        if (last < 0 && db <= -35.0) {
            last = static_cast<long>(i);
        }
    }
    if (first < 0 || last < 0) {
        return -1.0;
    }
    return 2.0 * static_cast<double>(last - first) / rate;
}

} // namespace

TEST(ReverbSetup, CombAndTapDelaysFollowTheRoom) {
    struct Case {
        int rate;
        int roomSize;
        int combs[6];
    } cases[] = {{48000, 1000, {2404, 2695, 2943, 3293, 3491, 3779}},
                 {44100, 762, {1684, 1889, 2065, 2319, 2453, 2657}},
                 {48000, 1, {6, 11, 17, 35, 37, 41}}};
    for (const Case& c : cases) {
        Reverb reverb;
        tWAVEFORMATEX format = Format(c.rate, 2, 32);
        const Props props = Uniform(0, 1000, 2000, -60, -60, 500, 1000, c.roomSize);
        reverb.InitState(&props, &format, true, &reverb.FloatState());
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(reverb.FloatState().channels[ch].combLengths[i], c.combs[i])
                    << c.rate << " comb " << i;
                EXPECT_EQ(reverb.FloatState().channels[ch].combDelays[i].value, c.combs[i]);
            }
        }
    }

    Reverb reverb;
    tWAVEFORMATEX format = Format(48000, 2, 64);
    const Props props = Uniform(0, 1000, 2000, -60, -60, 500, 1000, 1000);
    reverb.InitState(&props, &format, true, &reverb.DoubleState());
    const int taps[19] = {1,    206,  1032, 1080, 1286, 1296, 1430, 2198, 2328, 2746,
                          2818, 2856, 2938, 3394, 3398, 3485, 3557, 3614, 3826};
    const auto& left = reverb.DoubleState().channels[0];
    for (int k = 0; k < 19; ++k) {
        EXPECT_EQ(left.tapDelays[k].value, taps[k]) << k;
    }
    EXPECT_EQ(left.longestTap, 3826);
    EXPECT_EQ(left.tailOffset.value, 47.0);
    EXPECT_EQ(left.allpassDelay, 288);
    EXPECT_EQ(reverb.DelayLengths()[0], 3826);
    EXPECT_EQ(reverb.DelayLengths()[6], 3779);
    EXPECT_EQ(reverb.DelayLengths()[8], 47);

    Reverb mono;
    tWAVEFORMATEX cd = Format(44100, 1, 64);
    mono.InitState(&props, &cd, true, &mono.DoubleState());
    EXPECT_EQ(mono.DoubleState().channels[0].allpassDelay, 264);
    EXPECT_TRUE(mono.DoubleState().channels[0].HasLines());
    EXPECT_FALSE(mono.DoubleState().channels[1].HasLines()) << "mono prepares the left channel only";
    EXPECT_EQ(mono.DoubleState().channels[1].allpassDelay, 264) << "but computes both";
}

TEST(ReverbSetup, LevelsDampingAndTheLightSetup) {
    Reverb reverb;
    tWAVEFORMATEX format = Format(96000, 2, 64);
    Props props = Uniform(0, 500, 3000, -449, -450, 2500, 1000, 1000);
    reverb.InitState(&props, &format, true, &reverb.DoubleState());
    const auto& c = reverb.DoubleState().channels[0];
    EXPECT_NEAR(c.wetLevel.value, std::pow(10.0, -449.0 / 200.0), 1e-12);
    EXPECT_NEAR(c.wetLevel.value, 0.00569, 1e-5);
    EXPECT_EQ(c.dryLevel.value, 0.0);
    EXPECT_DOUBLE_EQ(c.earlyLevel.value, 0.25);
    EXPECT_DOUBLE_EQ(c.tailLevel.value, 0.75);
    const double g = 1.0 - 0.366 / 3.0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(c.combDamping[i].value, 0.999);
        EXPECT_NEAR(c.combFeedback[i].value, g * 0.001, 1e-15);
    }

    // Only the wet level changes: no new delays, only a new target.
    const auto* line = c.combLines[0];
    const std::vector<double>* ring = &line->buffer;
    props.wetLevel[0] = -100;
    reverb.InitState(&props, &format, false, &reverb.DoubleState());
    EXPECT_EQ(c.combLines[0], line);
    EXPECT_EQ(&c.combLines[0]->buffer, ring);
    EXPECT_NEAR(c.wetLevel.target, 0.316227766, 1e-6);
    EXPECT_NEAR(c.wetLevel.value, 0.00569, 1e-5) << "the level glides in";
}

TEST(ReverbParameters, HostIndicesTextsAndEntry) {
    Rig rig(48000, 2, 64);
    Reverb& r = rig.effect();
    rig.host.SetParameter(0, 1.0f);
    EXPECT_EQ(r.Tone(0).brightness, 1.0);
    rig.host.SetParameter(18, 0.5f);
    EXPECT_EQ(r.Settings().preDelay[0], 1000);
    EXPECT_EQ(r.GetParameterFormattedText(18, 0.5), L"100.0 ms");
    EXPECT_EQ(r.GetParamName(18, false), L"Pre-delay R");
    EXPECT_EQ(r.GetParamName(19, false), L"Pre-delay L");
    rig.host.SetParameter(19, 2.0f);
    EXPECT_EQ(r.Settings().preDelay[1], 2000) << "values are clamped";

    const int wet = Reverb::HostIndexOfSlot(12);
    struct Text {
        int slot;
        double v;
        const wchar_t* text;
    } texts[] = {{12, 0.0, L"-Inf. dB"}, {12, 1.0, L"10.0 dB"}, {12, 0.7, L"-6.5 dB"},
                 {4, 0.5, L"5000 ms"},   {2, 0.5, L"50 %"},     {16, 0.5, L"2525 Hz"},
                 {8, 0.5, L"5 "},        {18, 0.25, L"25 %"},   {6, 1.0, L"100 %"}};
    for (const Text& t : texts) {
        EXPECT_EQ(r.GetParameterFormattedText(Reverb::HostIndexOfSlot(t.slot), t.v), t.text) << t.slot;
    }
    rig.host.SetParameter(wet, 0.7f);
    EXPECT_EQ(r.Settings().wetLevel[0], -65);
    EXPECT_FLOAT_EQ(r.GetParamValueNormalizedFromText(wet, "-6.5"), 385.0f / 550.0f);
    EXPECT_FLOAT_EQ(r.GetParamValueNormalizedFromText(Reverb::HostIndexOfSlot(4), "150"), 0.015f);
    EXPECT_EQ(r.GetParamValueNormalizedFromText(Reverb::HostIndexOfSlot(4), "long"), -1.0f);

    r.SetPreset(18);
    EXPECT_EQ(r.GetParam(Reverb::HostIndexOfSlot(18)), 1.0f);
    EXPECT_EQ(r.GetPresetName(19), "Drum Verb");
    EXPECT_NEAR(r.GetParam(Reverb::HostIndexOfSlot(10)), 761.0f / 3999.0f, 1e-7);

    PluginParameterInfo info;
    info.section = 7;
    r.GetParamSectionInfo(Reverb::HostIndexOfSlot(16), info);
    EXPECT_EQ(info.section, 7);
    EXPECT_EQ(info.secondFlag, 1);
    r.GetParamSectionInfo(Reverb::HostIndexOfSlot(13), info);
    EXPECT_EQ(info.section, 1);
    r.GetParamSectionInfo(Reverb::HostIndexOfSlot(10), info);
    EXPECT_EQ(info.section, 0);

    GenericUIData data;
    r.InitializeXyEditingData(data);
    ASSERT_EQ(data.xyPages.size(), 2u);
    EXPECT_EQ(data.xyPages[0][0].x, 18);
    EXPECT_EQ(data.xyPages[0][0].y, 14);
    ASSERT_EQ(data.groups.size(), 7u);
    EXPECT_EQ(data.groups[6].name, "Dark Places");
    EXPECT_EQ(data.groups[2].presets[0].name, "The Church Of Reverb");
    EXPECT_EQ(r.GetVUProcessor(5), r.GetVUProcessor(1));
    EXPECT_NE(r.GetVUProcessor(0), r.GetVUProcessor(1));
}

TEST(ReverbChunk, RoundTripAndEveryOlderLayout) {
    Rig rig(48000, 2, 32);
    Reverb& r = rig.effect();
    r.SetPreset(11);
    rig.host.SetParameter(1, 0.3f);
    std::vector<char> chunk;
    r.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 116u);
    Reverb copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);
    EXPECT_EQ(copy.Settings(), r.Settings());

    // The same record without its tone block: both brightness values 1.
    copy.SetPreset(0);
    std::vector<char> fixed(chunk.begin(), chunk.begin() + 76);
    copy.SetSettingsChunk(fixed);
    EXPECT_EQ(copy.Tone(0).brightness, 1.0);
    EXPECT_EQ(copy.Tone(1).brightness, 1.0);
    EXPECT_EQ(copy.Tone(1).cutoff, 300.0);
    EXPECT_EQ(copy.Settings().damping[0], 622);

    // The old 148-byte layout: a value in the low half of each 8-byte slot.
    std::vector<char> old(148, 0);
    old[0] = 9;
    for (int i = 0; i < 18; ++i) {
        const std::int32_t value = Uniform(10, 20, 30, 40, 50, 60, 70, 80).Field(i);
        std::memcpy(old.data() + 4 + 8 * i, &value, 4);
        old[8 + 8 * i] = 0x55;
    }
    copy.SetPreset(6);
    copy.SetSettingsChunk(old);
    EXPECT_EQ(copy.Settings(), Uniform(10, 20, 30, 40, 50, 60, 70, 80));
    EXPECT_EQ(copy.GetEffectWord(), 9);
    EXPECT_EQ(copy.Tone(0).brightness, 1.0) << "the old layout keeps the tone";

    // Tone blocks: more pairs than channels, one pair, version 0.
    auto toneBlock = [&](std::int32_t version, std::int32_t count, int pairs) {
        std::vector<char> c(chunk.begin(), chunk.begin() + 76);
        auto put = [&c](const void* p, std::size_t n) {
            c.insert(c.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
        };
        put(&version, 4);
        put(&count, 4);
        for (int i = 0; i < pairs; ++i) {
            const double pair[2] = {1000.0 + i, 0.1 * (i + 1)};
            put(pair, 16);
        }
        return c;
    };
    std::vector<char> five = toneBlock(1, 5, 5);
    copy.SetSettingsChunk(five);
    EXPECT_EQ(copy.Tone(0).cutoff, 1000.0);
    EXPECT_EQ(copy.Tone(1).cutoff, 1001.0);
    copy.SetPreset(0);
    std::vector<char> one = toneBlock(1, 1, 1);
    copy.SetSettingsChunk(one);
    EXPECT_EQ(copy.Tone(0).cutoff, 1000.0);
    EXPECT_EQ(copy.Tone(1).brightness, 0.4);
    std::vector<char> none = toneBlock(0, 2, 0);
    copy.SetPreset(1);
    copy.SetSettingsChunk(none);
    EXPECT_EQ(copy.Tone(1).cutoff, 310.0);

    // Damaged: a block that ends inside its pairs keeps the pairs read.
    copy.SetPreset(1);
    std::vector<char> cut = toneBlock(1, 2, 1);
    copy.ClearNeedsCook();
    EXPECT_THROW(copy.SetSettingsChunk(cut), QuendraException);
    EXPECT_EQ(copy.Tone(0).cutoff, 1000.0);
    EXPECT_FALSE(copy.NeedsCook());
}

TEST(ReverbChunk, ShortOrHostileChunksNeverHurt) {
    Reverb r;
    r.SetPreset(9);
    const Props before = r.Settings();
    for (std::size_t size : {0u, 3u, 40u, 75u}) {
        std::vector<char> chunk(size, 'x');
        EXPECT_THROW(r.SetSettingsChunk(chunk), QuendraException) << size;
        EXPECT_EQ(r.Settings(), before);
    }
    // Sizes no parameter can set would make the lines enormous; they are
    // kept to the parameters' ranges, and a broken tone to sane values.
    std::vector<char> chunk;
    r.GetSettingsChunk(chunk);
    const std::int32_t huge = 2000000000;
    std::memcpy(chunk.data() + 4 + 4 * 14, &huge, 4); // room size L
    std::memcpy(chunk.data() + 4 + 4 * 12, &huge, 4); // early size L
    const double nan = std::nan("");
    std::memcpy(chunk.data() + 84, &nan, 8);
    r.SetSettingsChunk(chunk);
    EXPECT_EQ(r.Settings().roomSize[0], 4000);
    EXPECT_EQ(r.Settings().earlySize[0], 5000);
    EXPECT_EQ(r.Tone(0).cutoff, 300.0);
}

TEST(ReverbSound, EarlyTapsArriveAtTheirTimes) {
    for (int bits : {32, 64}) {
        Rig rig(48000, 2, bits);
        Isolate(rig, 1.0f, 0.2f);
        const int taps[19] = {1,    206,  1032, 1080, 1286, 1296, 1430, 2198, 2328, 2746,
                              2818, 2856, 2938, 3394, 3398, 3485, 3557, 3614, 3826};
        const double gains[19] = {0.85,  0.841, 0.504, 0.491, 0.379, 0.38,  0.346, 0.289, 0.272, 0.192,
                                  0.193, 0.217, 0.181, 0.18,  0.181, 0.176, 0.142, 0.167, 0.134};
        std::vector<double> response;
        if (bits == 64) {
            response = ImpulseResponse<double>(rig, 4000);
        } else {
            const std::vector<float> f = ImpulseResponse<float>(rig, 4000);
            response.assign(f.begin(), f.end());
        }
        // The taps sound one sample after their delays, each a copy of the
        // 15 Hz high-passed impulse.
        Quendra::DSP::ReverbPrivate::FilterSection<double> hp;
        hp.SetCutoff(15.0 / 48000.0);
        std::vector<double> h(4000);
        for (std::size_t i = 0; i < h.size(); ++i) {
            h[i] = hp.HighPass(i == 0 ? 1.0 : 0.0);
        }
        std::vector<double> expected(4000, 0.0);
        for (int k = 0; k < 19; ++k) {
            for (std::size_t i = static_cast<std::size_t>(taps[k]) + 1; i < expected.size(); ++i) {
                expected[i] += gains[k] * h[i - static_cast<std::size_t>(taps[k]) - 1];
            }
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(response[i], expected[i], bits == 64 ? 1e-12 : 1e-5) << bits << " sample " << i;
        }
    }
}

TEST(ReverbSound, DecayTimeFollowsTheLength) {
    // Without damping each comb loses the factor G = 1 - 0.366 s / length
    // per pass; the tail's RT60 lies between the shortest and the longest
    // comb's 3 D / (fs * -log10 G).
    for (int rate : {44100, 96000}) {
        for (float length : {0.1f, 0.25f}) {
            Rig rig(rate, 2, 32);
            Isolate(rig, 0.0f, length);
            const double g = 1.0 - 0.366 / (length * 10.0);
            const int frames = static_cast<int>(1.3 * 3.0 * 0.08 / -std::log10(g) * rate);
            const std::vector<float> response = ImpulseResponse<float>(rig, frames);
            const auto& left = rig.effect().FloatState().channels[0];
            const double shortest = 3.0 * left.combLengths[0] / (rate * -std::log10(g));
            const double longest = 3.0 * left.combLengths[5] / (rate * -std::log10(g));
            const double rt60 = Rt60(response, rate);
            EXPECT_GT(rt60, shortest * 0.95) << rate << " " << length;
            EXPECT_LT(rt60, longest * 1.05) << rate << " " << length;
        }
    }
}

TEST(ReverbSound, EchoDensityGrowsThroughTheAllpass) {
    // Normalised echo density (the share of samples beyond one standard
    // deviation in 20 ms windows, over that of Gaussian noise): the tail
    // starts as sparse comb arrivals and fills in through the all-pass.
    Rig rig(48000, 1, 64);
    Isolate(rig, 0.0f, 0.3f);
    rig.Pair(18, 1.0f);
    const std::vector<double> response = ImpulseResponse<double>(rig, 48000);
    auto density = [&](int from) {
        const int width = 960;
        double sum = 0.0, squares = 0.0;
        for (int i = from; i < from + width; ++i) {
            sum += response[static_cast<std::size_t>(i)];
            squares += response[static_cast<std::size_t>(i)] * response[static_cast<std::size_t>(i)];
        }
        const double mean = sum / width;
        const double deviation = std::sqrt(squares / width - mean * mean);
        int beyond = 0;
        for (int i = from; i < from + width; ++i) {
            beyond += std::fabs(response[static_cast<std::size_t>(i)] - mean) > deviation ? 1 : 0;
        }
        return beyond / static_cast<double>(width) / std::erfc(1.0 / std::sqrt(2.0));
    };
    const double start = density(4000);
    EXPECT_GT(density(10000), start);
    EXPECT_GT(density(20000), start);
    EXPECT_GT(density(20000), 0.35);
    EXPECT_LT(density(20000), 1.2);
}

TEST(ReverbProcessing, BlockSizesRatesAndPrecisionsAgree) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (int rate : {44100, 48000, 96000}) {
        const int total = 9000;
        std::vector<double> input(total);
        for (double& v : input) {
            v = noise(random);
        }
        std::vector<double> reference;
        for (int block : {0, 1, 7, 512, 4096}) {
            Rig rig(rate, 2, 64);
            rig.effect().SetPreset(0);
            rig.Prepare();
            std::vector<std::vector<double>> buffers = {input, input};
            int position = 0;
            while (position < total) {
                const int frames = block == 0 ? std::uniform_int_distribution<int>(1, 700)(random) : block;
                const int n = std::min(frames, total - position);
                NoAllocationScope audio;
                rig.Run(buffers, position, n);
                position += n;
            }
            for (double v : buffers[0]) {
                ASSERT_TRUE(std::isfinite(v));
            }
            if (reference.empty()) {
                reference = buffers[0];
            } else {
                EXPECT_EQ(buffers[0], reference) << rate << " block " << block;
            }
        }
        // Single precision follows double precision closely.
        Rig single(rate, 2, 32);
        single.effect().SetPreset(0);
        single.Prepare();
        std::vector<std::vector<float>> floats(2, std::vector<float>(input.begin(), input.end()));
        for (int position = 0; position < total; position += 512) {
            single.Run(floats, position, std::min(512, total - position));
        }
        double worst = 0.0;
        for (int i = 0; i < total; ++i) {
            worst = std::max(worst, std::fabs(floats[0][static_cast<std::size_t>(i)] -
                                              reference[static_cast<std::size_t>(i)]));
        }
        EXPECT_LT(worst, 1e-4) << rate;
    }
}

TEST(ReverbProcessing, ChangesGlideWithoutAllocating) {
    for (int bits : {32, 64}) {
        Rig rig(96000, 2, bits, 512);
        std::vector<std::vector<double>> d(2, std::vector<double>(512, 0.1));
        std::vector<std::vector<float>> f(2, std::vector<float>(512, 0.1f));
        auto run = [&] {
            if (bits == 64) {
                rig.Run(d, 0, 512);
            } else {
                rig.Run(f, 0, 512);
            }
        };
        run();
        std::vector<char> chunk;
        rig.effect().GetSettingsChunk(chunk);
        // The largest rooms, early patterns and pre-delays fit the lines
        // prepared for this rate.
        NoAllocationScope audio;
        for (int slot : {0, 1, 8, 9, 10, 11, 16}) {
            rig.Slot(slot, 1.0f);
        }
        run();
        rig.effect().SetPreset(15);
        run();
        rig.effect().SetSettingsChunk(chunk);
        run();
        const auto& left = rig.effect().FloatState().channels[0];
        const auto& leftD = rig.effect().DoubleState().channels[0];
        const auto type = bits == 64 ? leftD.combLines[0]->readIdxType : left.combLines[0]->readIdxType;
        EXPECT_EQ(type, Quendra::DSP::DelayLinePrivate::ReadIdxType::Float) << "delays still gliding";
    }
}

TEST(ReverbProcessing, DelaysArriveAndReturnToIntegerReading) {
    Rig rig(48000, 1, 64, 4096);
    std::vector<std::vector<double>> buffer(1, std::vector<double>(4096, 0.0));
    rig.Pair(10, 0.4f);
    const auto& c = rig.effect().DoubleState().channels[0];
    buffer[0].assign(4096, 0.01);
    rig.Run(buffer, 0, 4096);
    EXPECT_EQ(c.combLines[0]->readIdxType, Quendra::DSP::DelayLinePrivate::ReadIdxType::Float);
    for (int i = 0; i < 100; ++i) {
        buffer[0].assign(4096, 0.01);
        rig.Run(buffer, 0, 4096);
    }
    EXPECT_EQ(c.combLines[0]->readIdxType, Quendra::DSP::DelayLinePrivate::ReadIdxType::Int);
    EXPECT_EQ(c.combDelays[5].value, c.combDelays[5].target);
}

TEST(ReverbProcessing, DryOnlyIsTheHighPassedInput) {
    Rig rig(48000, 2, 64, 256);
    rig.Pair(12, 0.0f); // wet silent
    rig.Pair(14, 450.0f / 550.0f);
    rig.Prepare();
    std::vector<std::vector<double>> buffers(2, std::vector<double>(256, 0.0));
    for (int i = 0; i < 256; ++i) {
        buffers[0][static_cast<std::size_t>(i)] = std::sin(i * 0.3);
    }
    const std::vector<double> input = buffers[0];
    rig.Run(buffers, 0, 256);
    Quendra::DSP::ReverbPrivate::FilterSection<double> hp;
    hp.SetCutoff(15.0 / 48000.0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_DOUBLE_EQ(buffers[0][static_cast<std::size_t>(i)],
                         hp.HighPass(input[static_cast<std::size_t>(i)]));
    }
}

TEST(ReverbProcessing, SilenceStopsTheWorkAfterTheTail) {
    Rig rig(48000, 3, 32, 512);
    rig.effect().SetPreset(13); // a short room
    rig.Prepare();
    std::vector<std::vector<float>> buffers(3, std::vector<float>(512, 0.0f));
    buffers[0][0] = 1.0f;
    buffers[2][5] = 0.75f;
    rig.Run(buffers, 0, 512);
    EXPECT_EQ(buffers[2][5], 0.75f) << "a third channel passes through";
    EXPECT_EQ(buffers[2][6], 0.0f);
    long long total = 0;
    for (int length : rig.effect().DelayLengths()) {
        total += length;
    }
    int blocks = 0;
    bool untouched = false;
    while (!untouched && blocks < 2000) {
        for (auto& b : buffers) {
            b.assign(512, 1e-7f);
        }
        rig.Run(buffers, 0, 512);
        ++blocks;
        untouched = buffers[0][100] == 1e-7f && buffers[1][300] == 1e-7f;
        for (float v : buffers[0]) {
            ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << "subnormal output";
        }
    }
    EXPECT_TRUE(untouched);
    EXPECT_GE(rig.effect().SilenceCounter(), total);
    // Sound wakes it up again.
    buffers[0].assign(512, 0.0f);
    buffers[0][0] = 0.5f;
    rig.Run(buffers, 0, 512);
    EXPECT_EQ(rig.effect().SilenceCounter(), 0);
    EXPECT_NE(buffers[0][1], 0.0f);
}

TEST(ReverbProcessing, InterleavedEntryMatchesTheChannelEntry) {
    Rig a(44100, 2, 64, 512);
    Rig b(44100, 2, 64, 512);
    std::vector<std::vector<double>> planar(2, std::vector<double>(512));
    std::vector<double> interleaved(1024);
    for (int i = 0; i < 512; ++i) {
        planar[0][static_cast<std::size_t>(i)] = std::sin(i * 0.01);
        planar[1][static_cast<std::size_t>(i)] = std::cos(i * 0.02);
        interleaved[2 * static_cast<std::size_t>(i)] = planar[0][static_cast<std::size_t>(i)];
        interleaved[2 * static_cast<std::size_t>(i) + 1] = planar[1][static_cast<std::size_t>(i)];
    }
    a.Run(planar, 0, 512);
    tWAVEFORMATEX format = Format(44100, 2, 64);
    Quendra::DSP::ProcessFlags flags;
    b.effect().ProcessLegacy(interleaved.data(), 512, &format, flags);
    for (std::size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(interleaved[2 * i], planar[0][i]);
        EXPECT_EQ(interleaved[2 * i + 1], planar[1][i]);
    }
}
