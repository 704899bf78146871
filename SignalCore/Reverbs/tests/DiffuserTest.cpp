#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"
#include "SignalCore/Reverbs/FDNReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

using Quendra::DSP::FDNReverb;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

// Gain of a biquad at a frequency.
double Magnitude(const NetworkFilter& f, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / f.sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const std::complex<double> num =
        static_cast<double>(f.a0) + static_cast<double>(f.a1) * z1 + static_cast<double>(f.a2) * z2;
    const std::complex<double> den = 1.0 + static_cast<double>(f.b1) * z1 + static_cast<double>(f.b2) * z2;
    return std::abs(num / den);
}

// Reverberation time from a straight line fitted to the energy of 50 ms
// windows in decibels, from 5 dB under the loudest window down 240 dB. A
// network of two combs decays in steps, which the fit averages.
template <typename T>
double Rt60(const std::vector<T>& response, int rate) {
    const std::size_t width = static_cast<std::size_t>(rate / 20);
    std::vector<double> levels;
    for (std::size_t i = 0; i + width <= response.size(); i += width) {
        double energy = 1e-300;
        for (std::size_t k = i; k < i + width; ++k) {
            energy += static_cast<double>(response[k]) * static_cast<double>(response[k]);
        }
        levels.push_back(10.0 * std::log10(energy));
    }
    const std::size_t loudest =
        static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (std::size_t i = loudest; i < levels.size(); ++i) {
        if (levels[i] > levels[loudest] - 5.0 || levels[i] < levels[loudest] - 245.0) {
            continue;
        }
        const double t = static_cast<double>(i) / 20.0;
        n += 1;
        st += t;
        sl += levels[i];
        stt += t * t;
        stl += t * levels[i];
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st);
    return -60.0 / slope;
}

} // namespace

TEST(NetworkFilters, DesignsAgainstTheirClosedForms) {
    LowPassFilter butterworth;
    butterworth.frequency = 1000.0f;
    butterworth.updateGains();
    EXPECT_NEAR(butterworth.a0, 0.004604, 2e-6);
    EXPECT_NEAR(Magnitude(butterworth, 1000.0), std::sqrt(0.5), 1e-3);

    LowPassFilter resonant;
    resonant.type = 5;
    resonant.frequency = 2000.0f;
    resonant.updateGains();
    EXPECT_FLOAT_EQ(resonant.a0, 1.0f + resonant.b1 + resonant.b2);

    LowPassFilter matched;
    matched.type = 6;
    matched.q = 0.5f;
    matched.frequency = 3000.0f;
    matched.updateGains();
    const float theta = static_cast<float>(2.0 * std::numbers::pi * 3000.0 / 44100.0);
    EXPECT_FLOAT_EQ(matched.b1, -2.0f * std::exp(-theta));

    // The shelf-derived first-order designs: unity in the pass band, and
    // the gain warps the cutoff (beta 2.665 at -6 dB).
    for (float gain : {-6.0f, 0.0f}) {
        LowPassFilter low;
        low.type = 2;
        low.gainDb = gain;
        low.frequency = 2000.0f;
        low.updateGains();
        EXPECT_NEAR(Magnitude(low, 0.0), 1.0, 1e-6);
        EXPECT_NEAR(Magnitude(low, 22050.0), 0.0, 1e-6);
        const float beta = 4.0f / (1.0f + std::pow(10.0f, gain / 20.0f));
        const float d = beta * std::tan(static_cast<float>(std::numbers::pi * 2000.0 / 44100.0));
        EXPECT_FLOAT_EQ(low.b1, -(1.0f - d) / (1.0f + d));
        HighPassFilter high;
        high.type = 2;
        high.gainDb = gain;
        high.frequency = 500.0f;
        high.updateGains();
        EXPECT_NEAR(Magnitude(high, 22050.0), 1.0, 1e-6);
        EXPECT_NEAR(Magnitude(high, 0.0), 0.0, 1e-6);
    }
    EXPECT_NEAR(4.0 / (1.0 + std::pow(10.0, -0.3)), 2.665, 1e-3);

    // Unknown designs change nothing; the state carries over.
    LowPassFilter keep;
    keep.Step(1.0f);
    const float a0 = keep.a0;
    keep.type = 7;
    keep.frequency = 100.0f;
    keep.updateGains();
    EXPECT_EQ(keep.a0, a0);
    keep.type = 2;
    keep.updateGains();
    EXPECT_EQ(keep.x1, 1.0f);
    HighPassFilter unknown;
    unknown.type = 4;
    const float b1 = unknown.b1;
    unknown.frequency = 50.0f;
    unknown.updateGains();
    EXPECT_EQ(unknown.b1, b1);
}

TEST(NetworkFilters, CutoffsAboveHalfTheRateStayStable) {
    for (int type = 0; type <= 6; ++type) {
        LowPassFilter low;
        low.type = type;
        low.sampleRate = 32000;
        low.frequency = 20000.0f;
        low.updateGains();
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            y = low.Step(1.0f);
        }
        EXPECT_TRUE(std::isfinite(y)) << type;
        EXPECT_LT(std::fabs(y), 4.0f) << type;
    }
}

TEST(Diffusion, LengthsPolaritiesAndTheHadamardMix) {
    NetworkRandom random;
    float values[2];
    ASSERT_TRUE(SpreadLengths(100.0f, 2, DelayDistribution::RandomSlots, random, values));
    EXPECT_GE(values[0], 0.1f);
    EXPECT_LE(values[0], 50.05f);
    EXPECT_GE(values[1], 50.05f);
    EXPECT_LE(values[1], 100.0f);
    ASSERT_TRUE(SpreadLengths(100.0f, 2, DelayDistribution::Exponential, random, values));
    EXPECT_NEAR(values[0], 110.91f, 0.01f);
    EXPECT_NEAR(values[1], 344.45f, 0.01f);
    EXPECT_FALSE(SpreadLengths(100.0f, 2, static_cast<DelayDistribution>(3), random, values));

    MultiChannelDiffuser<double> stage(2);
    stage.constructBlocks(random);
    for (auto& line : stage.bank->lines) {
        line->init(100.0f, 48000);
    }
    stage.bank->setDelayLinesLength(0.15f, 0.1f, DelayDistribution::Equal, random);
    EXPECT_FLOAT_EQ(stage.bank->lines[0]->delayTime, 0.2f) << "too short for two lines";
    stage.bank->setDelayLinesLength(1.0f, 0.1f, DelayDistribution::Equal, random);
    stage.bank->setDelayLinesLength(7.0f, 0.1f, static_cast<DelayDistribution>(3), random);
    EXPECT_FLOAT_EQ(stage.bank->lines[1]->delayTime, 1.0f);

    // One sample in each channel comes out 48 samples later, signed, summed
    // and differenced, scaled by the square root of one half.
    std::vector<double> a(100, 0.0), b(100, 0.0);
    a[0] = 1.0;
    b[0] = 0.5;
    std::vector<double*> buffers = {a.data(), b.data()};
    stage.processAudio(buffers, 100);
    const double sa = stage.polarity.signs[0], sb = stage.polarity.signs[1];
    EXPECT_NEAR(a[48], (sa * 1.0 + sb * 0.5) * std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(b[48], (sa * 1.0 - sb * 0.5) * std::sqrt(0.5), 1e-12);
    EXPECT_EQ(a[47], 0.0);

    NetworkRandom one, two;
    FlipPolarity<float> p, q;
    p.setNumberOfChannels(8, one);
    q.setNumberOfChannels(8, two);
    EXPECT_EQ(p.signs, q.signs) << "the same seed gives the same signs";
}

TEST(FeedbackNetwork, RoomSizeSetsEveryLength) {
    struct Case {
        float size;
        float modulated, plain3, plain0, finalStage, feedbackLow, feedbackHigh, scale, depth, rate;
    } cases[] = {{0.0f, 30.0f, 15.0f, 1.875f, 1.875f, 15.0f, 50.0f, 0.1f, 0.0f, 0.4f},
                 {1.0f, 1015.0f, 507.5f, 63.4375f, 63.4375f, 507.5f, 2000.0f, 2.0f, 4.0f, 0.0f}};
    for (const Case& c : cases) {
        FDN<double> network;
        network.initialize(20.0f, 2000.0f, 48000, 2000.0f);
        network.setRoomSize(c.size, DiffuserDelayLogic::Halving, DelayDistribution::Equal,
                            DelayDistribution::RandomSlots);
        EXPECT_FLOAT_EQ(network.modulatedDiffuser->delays[0]->centerDelayTime, c.modulated);
        EXPECT_FLOAT_EQ(network.diffusers[3]->bank->lines[0]->delayTime, c.plain3);
        EXPECT_FLOAT_EQ(network.diffusers[0]->bank->lines[1]->delayTime, c.plain0);
        EXPECT_FLOAT_EQ(network.finalDiffuser->bank->lines[0]->delayTime, c.finalStage);
        for (auto& d : network.feedback->delays) {
            EXPECT_GE(d->centerDelayTime, c.feedbackLow);
            EXPECT_LE(d->centerDelayTime, c.feedbackHigh);
            EXPECT_FLOAT_EQ(d->depth, c.depth);
            EXPECT_FLOAT_EQ(d->lfo.frequency, c.rate);
        }
        EXPECT_FLOAT_EQ(network.decayScale, c.scale);
    }

    // Equal feedback lengths stay through a size change; the decay scale moves.
    FDN<float> network;
    network.initialize(20.0f, 2000.0f, 44100, 2000.0f);
    network.setRoomSize(0.5f, DiffuserDelayLogic::Halving, DelayDistribution::RandomSlots,
                        DelayDistribution::RandomSlots);
    const float before = network.feedback->delays[1]->centerDelayTime;
    network.setRoomSize(0.9f, DiffuserDelayLogic::Halving, DelayDistribution::RandomSlots,
                        DelayDistribution::Equal);
    EXPECT_EQ(network.feedback->delays[1]->centerDelayTime, before);
    EXPECT_FLOAT_EQ(network.decayScale, 0.1f + 1.9f * 0.9f);

    // Two networks of a pair: the same polarities, other lengths.
    FDN<float> first(0), second(FDN<float>::kRoomSizeDraws);
    EXPECT_EQ(first.diffusers[2]->polarity.signs, second.diffusers[2]->polarity.signs);
    for (FDN<float>* n : {&first, &second}) {
        n->initialize(20.0f, 2000.0f, 44100, 2000.0f);
        n->setRoomSize(0.5f, n->delayLogic, n->diffuserDistribution, n->feedbackDistribution);
    }
    EXPECT_NE(first.feedback->delays[0]->centerDelayTime, second.feedback->delays[0]->centerDelayTime);
}

TEST(FeedbackNetwork, DecayTimeAndFiniteResponses) {
    // Each feedback path falls by 60 dB in decay time x decay scale.
    for (int rate : {44100, 96000}) {
        FDN<double> network;
        network.initialize(20.0f, 2000.0f, rate, 2000.0f);
        network.setSampleRate(rate); // the long delays start sized for 44.1 kHz
        network.Reserve(4096);
        network.mergerMode = 1;
        network.setRoomSize(0.2f, network.delayLogic, network.diffuserDistribution,
                            network.feedbackDistribution);
        network.setDecayTime(1.5f);
        network.setDampingFrequency(0.45f * static_cast<float>(rate));
        const double expected = 1.5 * (0.1 + 1.9 * 0.2);
        std::vector<double> response(static_cast<std::size_t>(expected * 5.0 * rate), 0.0);
        response[0] = 1.0;
        network.processAudio(response.data(), static_cast<int>(response.size()), 1.0f, 0.0f);
        EXPECT_NEAR(Rt60(response, rate), expected, expected * 0.15) << rate;
    }
    // Without a decay nothing recirculates: the response ends.
    FDN<float> dry;
    dry.initialize(20.0f, 2000.0f, 48000, 2000.0f);
    dry.setRoomSize(0.1f, dry.delayLogic, dry.diffuserDistribution, dry.feedbackDistribution);
    std::vector<float> response(48000, 0.0f);
    response[0] = 1.0f;
    dry.processAudio(response.data(), 48000, 1.0f, 0.0f);
    double late = 0.0, total = 0.0;
    for (std::size_t i = 0; i < response.size(); ++i) {
        total += response[i] * response[i];
        late += i > 30000 ? response[i] * response[i] : 0.0;
    }
    EXPECT_GT(total, 0.01);
    EXPECT_LT(late, total * 1e-6);

    // Wet 0 and dry 1 give the input back exactly; no frames change nothing.
    std::vector<float> input = Quendra::Testing::Noise<float>(3000, 5);
    std::vector<float> copy = input;
    dry.processAudio(copy.data(), 3000, 0.0f, 1.0f);
    EXPECT_EQ(copy, input);
    const float phase = dry.feedback->delays[0]->lfo.phase;
    dry.processAudio(copy.data(), 0, 1.0f, 0.0f);
    EXPECT_EQ(dry.feedback->delays[0]->lfo.phase, phase);
}

TEST(DiffuserEffect, DefaultsTextsAndEntry) {
    FDNReverb reverb;
    const float expected[9] = {0.4f, 0.2f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.8636364f, 0.8181818f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(reverb.GetParam(i), expected[i]) << i;
    }
    std::vector<char> chunk;
    reverb.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 36u);
    float dryStored;
    std::memcpy(&dryStored, chunk.data() + 28, 4);
    EXPECT_EQ(dryStored, 0.8181818f);
    struct Text {
        int index;
        double v;
        const wchar_t* text;
    } texts[] = {{0, 0.4, L"4.00 "},      {1, 0.2, L"6.00 s"},  {5, 1.0, L"19999.99 Hz"},
                 {5, 0.0, L"100.00 Hz"},  {7, 0.0, L"-Inf "},   {7, 0.9090909, L"0 dB "},
                 {6, 0.5, L"3520.00 Hz"}, {4, 0.4, L"2.00 Hz"}, {9, 0.5, L" "}};
    for (const Text& t : texts) {
        EXPECT_EQ(reverb.GetParameterFormattedText(t.index, t.v), t.text) << t.index;
    }
    EXPECT_FLOAT_EQ(reverb.GetParamValueNormalizedFromText(1, "15"), 0.5f);
    EXPECT_FLOAT_EQ(reverb.GetParamValueNormalizedFromText(6, "7000"), 1.0f);
    EXPECT_NEAR(reverb.GetParamValueNormalizedFromText(5, "20000"), 1.0f, 1e-6);
    EXPECT_NEAR(reverb.GetParamValueNormalizedFromText(7, "0"), 0.90909f, 1e-5);
    EXPECT_EQ(reverb.GetParamValueNormalizedFromText(7, "loud"), -1.0f);
    EXPECT_EQ(reverb.GetPresetName(5), "");
    EXPECT_EQ(reverb.GetPresetName(4), "Ambience Modulated");
    PluginParameterInfo info;
    reverb.GetParamSectionInfo(6, info);
    EXPECT_EQ(info.section, 1);
    EXPECT_EQ(reverb.GetParamName(3, false), L"Mod Depth");
}

TEST(DiffuserEffect, ChunksPresetsAndRedrawnSizes) {
    FDNReverb reverb;
    reverb.SetPreset(4);
    std::vector<char> chunk;
    reverb.GetSettingsChunk(chunk);
    FDNReverb copy;
    std::vector<char> longer = chunk;
    longer.resize(40, 9);
    copy.SetSettingsChunk(longer);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);
    EXPECT_EQ(copy.GetParam(FDNReverb::ModRate), 0.4f);
    EXPECT_EQ(copy.GetParam(FDNReverb::ModDepth), 0.5f);
    std::vector<char> shorter(chunk.begin(), chunk.begin() + 35);
    copy.ClearNeedsCook();
    copy.SetSettingsChunk(shorter);
    EXPECT_FALSE(copy.NeedsCook());
    // A broken value in a chunk is ignored.
    const float nan = std::nanf("");
    std::memcpy(chunk.data(), &nan, 4);
    copy.SetSettingsChunk(chunk);
    EXPECT_EQ(copy.GetParam(FDNReverb::Size), 0.6f);

    // Setting the same size again draws new lengths.
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.wBitsPerSample = 32;
    auto length = [&] { return reverb.FloatNetwork(0).feedback->delays[0]->centerDelayTime; };
    reverb.SetParam(0, 0.6f, true);
    reverb.CheckCookProperties(&format, false);
    const float first = length();
    reverb.SetParam(0, 0.6f, true);
    reverb.CheckCookProperties(&format, false);
    EXPECT_NE(length(), first);
    EXPECT_EQ(reverb.FloatNetwork(0).feedback->delays[0]->centerDelayTime,
              reverb.DoubleNetwork(0).feedback->delays[0]->centerDelayTime)
        << "both widths of a channel draw alike";
    EXPECT_NE(reverb.FloatNetwork(0).feedback->delays[0]->centerDelayTime,
              reverb.FloatNetwork(1).feedback->delays[0]->centerDelayTime)
        << "the channels differ";
}

TEST(DiffuserEffect, BlockSizesRatesAndPrecisionsAgree) {
    Quendra::Testing::ExpectBlockSizesAndPrecisionsAgree(1018, 1, 6000, 1e-4);
}

TEST(DiffuserEffect, ChangesNeverAllocateAndExtraChannelsPassThrough) {
    ClassicRig rig(1018, 96000, 3, 32, 512, 2);
    std::vector<std::vector<float>> buffers(3, std::vector<float>(512, 0.1f));
    rig.Run(buffers, 0, 512);
    NoAllocationScope audio;
    for (int i = 0; i < 9; ++i) {
        rig.Set(i, 0.9f);
    }
    rig.Run(buffers, 0, 512);
    rig.host.Effect()->SetPreset(3);
    rig.Run(buffers, 0, 512);
    EXPECT_EQ(buffers[2][9], 0.1f);
    for (float v : buffers[0]) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Reverbs, EditsFromAnotherThreadWhileProcessing) {
    for (int id : {1000, 1018}) {
        for (int bits : {32, 64}) {
            SCOPED_TRACE(id);
            Quendra::Testing::ExpectEditsWhileProcessing(id, bits);
        }
    }
}
