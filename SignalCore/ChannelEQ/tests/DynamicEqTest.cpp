#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/ChannelEQ/DynEq.h"
#include "SignalCore/ChannelEQ/MultiBandDynEq.h"
#include "SignalCore/ChannelEQ/tests/EqTestSupport.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Quendra::DSP;
using namespace Quendra::DSP::MultiBandDynEq;
using namespace EqTest;
using Quendra::PluginAutomation::ParamTimedChange;
using Quendra::Testing::FakeBuiltinHost;
using Quendra::Testing::NoAllocationScope;

namespace {

// The application's preset store, as the dynamic EQ sees it through the
// loader hook; installed before any dynamic EQ exists in this program.
EqPresetList gUserPresets;
const bool gLoaderInstalled = [] {
    EqPluginLoadTrackEqPresets() = [](bool user) {
        if (user) {
            return gUserPresets;
        }
        EqPresetList builtIn;
        builtin_effects_data bright;
        bright.SetNumBands(1, false);
        bright.bands[0] = EqPositionDefault(2);
        bright.bands[0].eqBoost = 40;
        builtIn.push_back({bright, "Bright"});
        builtin_effects_data air = bright;
        air.bands[0].eqFreq = 12000;
        builtIn.push_back({air, "Air"});
        return builtIn;
    };
    return true;
}();

using Effect = Quendra::DSP::MultiBandDynEq::MultiBandDynEq;

std::unique_ptr<Effect> NewEq() {
    return std::unique_ptr<Effect>(CreateMultiBandDynEq());
}

int Index(int band, int key) {
    return band * kParamsPerBand + key;
}

// Runs one block of `frames` through the effect directly.
template <typename T>
void RunBlock(Effect& eq, std::vector<std::vector<T>>& channels, int offset, int frames, int rate,
              bool playing = false) {
    T* pointers[2] = {channels[0].data() + offset,
                      channels.size() > 1 ? channels[1].data() + offset : nullptr};
    tWAVEFORMATEX format;
    format.nChannels = static_cast<std::uint16_t>(channels.size());
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.wBitsPerSample = sizeof(T) == 8 ? 64 : 32;
    ProcessFlags flags;
    flags.isPlaying = playing;
    eq.ProcessNoninterleaved(reinterpret_cast<double**>(pointers), frames, &format, flags);
}

} // namespace

TEST(DynamicEqParameters, MappingsNamesAndTexts) {
    auto eq = NewEq();
    EXPECT_EQ(eq->GetName(), "Dynamic EQ");
    EXPECT_EQ(eq->GetParamCountReal(), 442);
    eq->SetParam(Index(1, Frequency), 0.5f, true);
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(1, Frequency)), 3017.5f);
    eq->SetParam(Index(1, Quality), 0.5f, true);
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(1, Quality)), 25.075f);
    eq->SetParam(Index(1, Threshold), 0.5f, true);
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(1, Threshold)), -36.0f);
    EXPECT_NEAR(eq->GetParam(Index(1, Frequency)), 0.5f, 1e-4);
    EXPECT_NEAR(eq->GetParam(Index(1, Quality)), 0.5f, 1e-6);
    EXPECT_EQ(eq->GetParamName(3, false), L"");
    EXPECT_EQ(eq->GetParamName(6, false), L"");
    EXPECT_EQ(eq->GetParamName(440, false), L"");
    EXPECT_EQ(eq->GetParamName(36, false), L"Threshold (band 2)");
    EXPECT_EQ(eq->GetParameterFormattedText(Index(0, Bypass), 0.5), L"On");
    EXPECT_EQ(eq->GetParameterFormattedText(Index(0, Bypass), 0.49), L"Off");
    EXPECT_EQ(eq->GetParameterFormattedText(Index(0, Frequency), std::cbrt((1000.0 - 20.0) / 23980.0)),
              L"1000.00 Hz");
    EXPECT_EQ(eq->GetParameterFormattedText(Index(0, Quality), 0.0), L"0.10 ");
    EXPECT_FLOAT_EQ(eq->GetParamValueNormalizedFromText(Index(0, Gain), "6 dB"), 0.6f);
    EXPECT_EQ(eq->GetParamValueNormalizedFromText(Index(0, Gain), "loud"), -1.0f);
    EXPECT_EQ(eq->GetParamValueNormalizedFromText(Index(0, Gain), "1e9"), 1.0f);
    // Initial values: the preset "Default" in bands 0 to 2, band 3 bypassed.
    auto fresh = NewEq();
    EXPECT_FLOAT_EQ(fresh->GetParamPlain(Index(0, Quality)), 1.4211776f);
    EXPECT_FLOAT_EQ(fresh->GetParamPlain(Index(1, Quality)), 3.7063901f);
    EXPECT_EQ(fresh->GetParamPlain(Index(2, Type)), 3.0f);
    EXPECT_EQ(fresh->GetParamPlain(Index(3, Bypass)), 1.0f);
    EXPECT_EQ(fresh->GetNumActiveBands(), 3);
    EXPECT_EQ(fresh->GetDisplayedBand(), 1);
}

TEST(DynamicEqState, RoundTripsByteForByte) {
    auto eq = NewEq();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (int i = 0; i < 442; ++i) {
        eq->SetParam(i, any(random), true);
    }
    std::vector<char> chunk;
    eq->GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 1780u);
    EXPECT_EQ(eq->GetSettingsChunkSize(), 1768);
    auto other = NewEq();
    other->SetSettingsChunk(chunk);
    std::vector<char> again;
    other->GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);
    // Through the host, from the factory by id, as well.
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(1012));
    std::vector<char> data(4);
    const std::uint32_t n = static_cast<std::uint32_t>(chunk.size());
    std::memcpy(data.data(), &n, 4);
    data.insert(data.end(), chunk.begin(), chunk.end());
    ASSERT_TRUE(host.SetDataChunk(data));
    EXPECT_EQ(host.GetDataChunk(), data);
}

TEST(DynamicEqState, OlderFormsAndDamagedChunks) {
    auto eq = NewEq();
    // The bare 442 floats of the older form.
    std::vector<float> bare(442, 0.0f);
    bare[0] = 440.0f;
    bare[440] = 7.0f;
    std::vector<char> old(1768);
    std::memcpy(old.data(), bare.data(), 1768);
    eq->SetSettingsChunk(old);
    EXPECT_EQ(eq->GetParamPlain(0), 440.0f);
    EXPECT_EQ(eq->GetNumActiveBands(), 7);

    auto chunkOf = [](std::int32_t version, std::int32_t count, int values) {
        std::vector<char> c(12 + 4 * static_cast<std::size_t>(values));
        const float marker = -1.0f;
        std::memcpy(c.data(), &marker, 4);
        std::memcpy(c.data() + 4, &version, 4);
        std::memcpy(c.data() + 8, &count, 4);
        for (int i = 0; i < values; ++i) {
            const float v = 100.0f + i;
            std::memcpy(c.data() + 12 + 4 * i, &v, 4);
        }
        return c;
    };
    auto fresh = NewEq();
    std::vector<char> many = chunkOf(1, 500, 500);
    fresh->SetSettingsChunk(many);
    EXPECT_EQ(fresh->GetParamPlain(441), 541.0f);
    auto few = NewEq();
    std::vector<char> ten = chunkOf(1, 10, 440);
    few->SetSettingsChunk(ten);
    EXPECT_EQ(few->GetParamPlain(9), 109.0f);
    EXPECT_EQ(few->GetParamPlain(10), NewEq()->GetParamPlain(10));
    std::vector<char> newer = chunkOf(2, 442, 442);
    few->SetSettingsChunk(newer);
    EXPECT_EQ(few->GetParamPlain(9), 109.0f);
    EXPECT_TRUE(few->BandChanged(19));

    // Damaged chunks: a clear error, and the settings stay as they were.
    auto kept = NewEq();
    std::vector<char> before;
    kept->GetSettingsChunk(before);
    std::vector<char> truncated = chunkOf(1, 600, 439);
    try {
        kept->SetSettingsChunk(truncated);
        ADD_FAILURE() << "a truncated chunk was accepted";
    } catch (const QuendraException& e) {
        EXPECT_STREQ(e.what(), "Error reading data");
    }
    std::vector<char> shortChunk(100, 0);
    EXPECT_THROW(kept->SetSettingsChunk(shortChunk), QuendraException);
    std::vector<char> after;
    kept->GetSettingsChunk(after);
    EXPECT_EQ(after, before);
}

TEST(DynamicEqPresets, BuiltInPresetsShareTheChannelEqStore) {
    auto eq = NewEq();
    ASSERT_EQ(eq->NumPresets(), 3);
    EXPECT_EQ(eq->GetPresetName(0), "Default");
    EXPECT_EQ(eq->GetPresetName(1), "Air");
    EXPECT_EQ(eq->GetPresetName(2), "Bright");
    std::vector<char> initial;
    eq->GetSettingsChunk(initial);
    eq->SetPreset(2);
    EXPECT_EQ(eq->GetParamPlain(Index(0, Gain)), 4.0f);
    EXPECT_EQ(eq->GetNumActiveBands(), 1);
    EXPECT_EQ(eq->GetDisplayedBand(), 0);
    EXPECT_EQ(eq->GetParamPlain(Index(1, Type)), 2.0f); // bypassed bands keep their type
    eq->SetPreset(0);
    std::vector<char> reset;
    eq->GetSettingsChunk(reset);
    // Bands 0 to 2 and the counts return; the bypassed bands now hold the
    // channel EQ's defaults, so compare the first three bands only.
    EXPECT_TRUE(std::equal(initial.begin(), initial.begin() + 12 + 4 * 66, reset.begin()));
    EXPECT_EQ(eq->GetNumActiveBands(), 3);
    EXPECT_EQ(eq->GetDisplayedBand(), 1);
    eq->SetPreset(99); // out of range: nothing
    EXPECT_EQ(eq->GetNumActiveBands(), 3);
}

TEST(DynamicEqPresets, ConversionsAndUserPresets) {
    auto eq = NewEq();
    eq->SetParamFromUI(0, DynamicOn, 0.5f);
    eq->SetParamFromUI(0, Gain, -2.55f);
    eq->SetParamFromUI(1, Type, 5.0f);
    eq->SetParamFromUI(1, Quality, 1.4211776f);
    auto preset = eq->ConvertToChannelEqPreset();
    EXPECT_EQ(preset.numBands, 3);
    EXPECT_EQ(preset.bands[0].eqDynamicOn, 0);
    EXPECT_EQ(preset.bands[0].eqBoost, -25);
    EXPECT_EQ(preset.bands[1].eqType, WidePeak);
    EXPECT_EQ(preset.bands[1].eqQ, 116);
    EXPECT_EQ(preset.bandsSecond[1].eqType, WidePeak);
    EXPECT_EQ(preset.bands[5].bypass, 1);

    // Saving through the hooks: the store keeps two presets of one name.
    const auto token = GetEqPluginSavePreset().Add([](TrackEQPresets::_eq_data_preset& p, std::string name) {
        builtin_effects_data record;
        record.SetNumBands(p.numBands, false);
        std::copy(std::begin(p.bands), std::end(p.bands), std::begin(record.bands));
        gUserPresets.push_back({record, name});
    });
    int index = -1;
    EXPECT_TRUE(eq->OverrideSavePreset("Mine", index));
    EXPECT_TRUE(eq->OverrideSavePreset("Mine", index));
    EXPECT_EQ(index, eq->NumPresets());
    EXPECT_EQ(eq->OverrideGetNumPresetsDynamic(), 2);
    EXPECT_EQ(eq->OverrideGetPresetDynamicName(1), "Mine");
    EXPECT_EQ(eq->OverrideGetPresetDynamicName(2), "");
    auto other = NewEq();
    other->OverrideGetNumPresetsDynamic();
    int applied = -1;
    EXPECT_FALSE(other->OverrideSetDynamicPreset("Missing", applied));
    EXPECT_TRUE(other->OverrideSetDynamicPreset("Mine", applied));
    EXPECT_EQ(other->GetParamPlain(Index(1, Type)), 5.0f);
    GetEqPluginSavePreset().Remove(token);
    gUserPresets.clear();
}

TEST(DynamicEqPresets, LegacySettingsOfTheOldPlugin) {
    auto eq = NewEq();
    std::vector<std::int32_t> five(46, 0);
    five[0] = 10;   // frequency of the first band
    five[2] = 266;  // bandwidth of two octaves
    five[4] = -60;  // -6 dB
    five[6] = Peak; // type
    five[32] = 1;   // enabled
    five[37] = 5000;
    five[43] = LowShelf;
    five[41] = 30;
    five[39] = 133;
    five[45] = 1;
    const auto* bytes = reinterpret_cast<const char*>(five.data());
    SetMultiBandDynEqFromLegacyDirectX(eq.get(), true, bytes, 183); // too short: nothing
    EXPECT_EQ(eq->GetNumActiveBands(), 3);
    SetMultiBandDynEqFromLegacyDirectX(eq.get(), true, bytes, 184);
    EXPECT_EQ(eq->GetNumActiveBands(), 20);
    EXPECT_EQ(eq->GetDisplayedBand(), 0);
    EXPECT_EQ(eq->GetParamPlain(Index(0, Frequency)), 20.0f);
    EXPECT_EQ(eq->GetParamPlain(Index(0, Gain)), -6.0f);
    EXPECT_EQ(eq->GetParamPlain(Index(0, Bypass)), 0.0f);
    // Two octaves of bandwidth: Q = 2 / sinh(ln 2) = 2.667, Q code 161.
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(0, Quality)), 99.9f * (0.16f * 0.16f) + 0.1f);
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(eq->GetParamPlain(Index(b, Bypass)), 1.0f);
        EXPECT_EQ(eq->GetParamPlain(Index(b, Frequency)), 2500.0f);
    }
    EXPECT_EQ(eq->GetParamPlain(Index(19, Frequency)), 5000.0f);
    EXPECT_EQ(eq->GetParamPlain(Index(19, Type)), 1.0f);
    // A peak with no bandwidth and other hostile values stay defined.
    std::vector<std::int32_t> twenty(181, 0);
    twenty[160] = 1;
    twenty[120] = Peak;
    SetMultiBandDynEqFromLegacyDirectX(eq.get(), false, reinterpret_cast<const char*>(twenty.data()), 724);
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(0, Quality)), 100.0f);
    // Not a dynamic EQ: ignored.
    SetMultiBandDynEqFromLegacyDirectX(nullptr, false, reinterpret_cast<const char*>(twenty.data()), 724);
}

// ---------------------------------------------------------- processing ----

namespace {

// The dynamic EQ's bands in series, rebuilt from band filters directly.
template <typename T>
struct ReferenceChain {
    std::vector<std::unique_ptr<DynEqBase<T>>> bands;
    void Add(int shape, int order, double f, double q, double db, bool dynamic = false) {
        bands.emplace_back(CreateBandFilter<T>(shape, order));
        bands.back()->setCutoffFreq(static_cast<T>(static_cast<float>(f)));
        bands.back()->setQuality(static_cast<T>(static_cast<float>(q)));
        bands.back()->setGain(static_cast<T>(db));
        bands.back()->setDynamicOn(dynamic ? T(1) : T(0));
        bands.back()->setEnvelopeGain(T(-6));
        bands.back()->setThreshold(T(-30));
        bands.back()->setAttack(T(5));
        bands.back()->setRelease(T(5));
    }
    void Process(std::vector<T>& x) {
        for (auto& band : bands) {
            band->process(x.data(), x.data(), static_cast<int>(x.size()), 0);
        }
    }
};

template <typename T>
void CheckAgainstReference(int rate, std::mt19937& random) {
    auto eq = NewEq();
    eq->SetNumActiveBands(4);
    const struct {
        int type, order;
        float hz, q, gain;
        bool dynamic;
    } bands[4] = {{0, 1, 80.0f, 0.7f, 0.0f, false},
                  {2, 0, 1000.0f, 2.0f, 6.0f, true},
                  {5, 1, 3000.0f, 1.0f, -4.0f, false},
                  {3, 0, 8000.0f, 0.8f, 3.0f, false}};
    ReferenceChain<T> left, right;
    for (int b = 0; b < 4; ++b) {
        eq->SetEqTypeFromUI(b, bands[b].type);
        eq->SetEqOrderFromUI(b, bands[b].order);
        eq->SetFrequencyFromUI(b, bands[b].hz);
        eq->SetQualityFromUI(b, bands[b].q);
        eq->SetGainFromUI(b, bands[b].gain);
        eq->SetBypassFromUI(b, false);
        eq->SetDynamicFromUI(b, bands[b].dynamic);
        eq->SetDynamicGainFromUI(b, -6.0f);
        eq->SetThresholdFromUI(b, -30.0f);
        for (auto* chain : {&left, &right}) {
            chain->Add(bands[b].type, bands[b].order, bands[b].hz / static_cast<float>(rate), bands[b].q,
                       bands[b].gain, bands[b].dynamic);
        }
    }
    const int total = 12000;
    std::vector<std::vector<T>> io(2, std::vector<T>(total));
    std::normal_distribution<double> noise(0.0, 0.3);
    for (auto& channel : io) {
        for (T& v : channel) {
            v = static_cast<T>(noise(random));
        }
    }
    std::vector<T> l = io[0], r = io[1];
    int position = 0;
    while (position < total) {
        const int frames = std::min(total - position, std::uniform_int_distribution<int>(1, 700)(random));
        NoAllocationScope audio;
        RunBlock<T>(*eq, io, position, frames, rate);
        position += frames;
    }
    left.Process(l);
    right.Process(r);
    EXPECT_EQ(io[0], l) << rate;
    EXPECT_EQ(io[1], r) << rate;
}

} // namespace

TEST(DynamicEqProcessing, BandsRunInSeriesInBothPrecisions) {
    std::mt19937 random(11);
    for (int rate : {44100, 48000, 96000}) {
        CheckAgainstReference<double>(rate, random);
        CheckAgainstReference<float>(rate, random);
    }
}

TEST(DynamicEqProcessing, DetectionDrivesTheBandGain) {
    auto eq = NewEq();
    eq->SetNumActiveBands(2);
    eq->SetEqTypeFromUI(1, 2);
    eq->SetFrequencyFromUI(1, 1000.0f);
    eq->SetDynamicFromUI(1, true);
    eq->SetDynamicGainFromUI(1, -6.0f);
    eq->SetThresholdFromUI(1, -40.0f);
    eq->SetAttackFromUI(1, 1.0f);
    eq->SetBypassFromUI(0, true);
    std::vector<std::vector<double>> io(1, Sine<double>(1000.0 / 48000.0, 0.9, 48000));
    RunBlock<double>(*eq, io, 0, 48000, 48000);
    EXPECT_NEAR(eq->GetSpectrumForDynGain(0)->dynamicGains[1], 2.0f, 0.01f);
    EXPECT_EQ(eq->GetSpectrumForDynGain(0)->dynamicGains[0], 1.0f); // bypassed band
    // Quiet signal: the band releases back towards its static gain.
    std::vector<std::vector<double>> quiet(1, std::vector<double>(48000, 0.0));
    RunBlock<double>(*eq, quiet, 0, 48000, 48000);
    EXPECT_NEAR(eq->GetSpectrumForDynGain(0)->dynamicGains[1], 1.0f, 0.01f);
}

TEST(DynamicEqProcessing, SwitchingPrecisionKeepsTheSettings) {
    auto eq = NewEq();
    eq->SetNumActiveBands(1);
    eq->SetEqTypeFromUI(0, 2);
    eq->SetFrequencyFromUI(0, 3000.0f);
    eq->SetGainFromUI(0, -9.0f);
    std::vector<std::vector<double>> wide(1, Sine<double>(0.05, 0.5, 256));
    RunBlock<double>(*eq, wide, 0, 256, 48000);
    std::vector<std::vector<float>> narrow(1, Sine<float>(0.05, 0.5, 256));
    std::vector<float> expected = narrow[0];
    RunBlock<float>(*eq, narrow, 0, 256, 48000);
    ReferenceChain<float> reference;
    reference.Add(2, 0, 3000.0 / 48000.0, eq->GetParamPlain(Index(0, Quality)), -9.0);
    reference.Process(expected);
    EXPECT_EQ(narrow[0], expected);
}

TEST(DynamicEqProcessing, FrequencyIsLimitedBelowNyquist) {
    auto eq = NewEq();
    eq->SetNumActiveBands(1);
    eq->SetEqTypeFromUI(0, 2);
    eq->SetFrequencyFromUI(0, 24000.0f);
    eq->SetGainFromUI(0, 6.0f);
    ReferenceChain<double> reference;
    reference.Add(2, 0, 0.4999, eq->GetParamPlain(Index(0, Quality)), 6.0);
    std::vector<std::vector<double>> io(1, Sine<double>(0.3, 0.5, 2048));
    std::vector<double> expected = io[0];
    RunBlock<double>(*eq, io, 0, 2048, 44100);
    reference.Process(expected);
    EXPECT_EQ(io[0], expected);
}

TEST(DynamicEqProcessing, AutomationRampsBothChannelsAlike) {
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(1012));
    auto* eq = static_cast<Effect*>(host.Effect());
    eq->SetNumActiveBands(1);
    eq->SetEqTypeFromUI(0, 2);
    eq->SetFrequencyFromUI(0, 2000.0f);
    host.InitProcessing(48000, 2, 512, 64);
    std::vector<double> left = Sine<double>(2000.0 / 48000.0, 0.5, 512), right = left;
    double* channels[2] = {left.data(), right.data()};
    const float zeroDb = eq->GetParamValueNormalizedFromText(Index(0, Gain), "0");
    const float sixDb = eq->GetParamValueNormalizedFromText(Index(0, Gain), "6");
    std::vector<ParamTimedChange> changes = {{Index(0, Gain), zeroDb, 0, 0},
                                             {Index(0, Gain), sixDb, 100, 100}};
    host.SetPlaying(true);
    std::vector<double> silence(512, 0.0);
    double* quiet[2] = {silence.data(), silence.data()};
    host.ProcessBuffer(quiet, 512, {}); // the effect learns that the transport plays
    {
        NoAllocationScope audio;
        host.ProcessBuffer(channels, 512, changes);
    }
    EXPECT_EQ(left, right);
    EXPECT_FLOAT_EQ(eq->GetParamPlain(Index(0, Gain)), 6.0f); // the ramp's end value stays
    // The gain moved inside the block: the last samples are louder than the first.
    double early = 0.0, late = 0.0;
    for (int n = 20; n < 60; ++n) {
        early = std::max(early, std::abs(left[n]));
    }
    for (int n = 400; n < 512; ++n) {
        late = std::max(late, std::abs(left[n]));
    }
    EXPECT_GT(late, 1.25 * early);
}

TEST(DynamicEqProcessing, SidechainPresenceAndMonitor) {
    auto eq = NewEq();
    int notifications = 0;
    eq->sidechainStateChanged.AddFromMainThread([&notifications] { ++notifications; });
    eq->SetSidechainBusNumChannels(0, 1);
    std::vector<double> side = Sine<double>(0.01, 0.25, 256);
    double* sidechain[1] = {side.data()};
    std::vector<std::vector<double>> io(2, std::vector<double>(256, 0.5));
    eq->SetSidechainBuffer(0, sidechain);
    RunBlock<double>(*eq, io, 0, 256, 48000);
    EXPECT_TRUE(eq->IsSidechainActive());
    EXPECT_EQ(notifications, 1);
    EXPECT_NE(eq->GetSpectrum(0), eq->GetSpectrumForDynGain(0)); // sidechain analyser first
    EXPECT_EQ(eq->GetSpectrumColor(1), 0x745E27);
    EXPECT_EQ(eq->GetSpectrumAlpha(0), 100);
    EXPECT_EQ(eq->GetSpectrumForDynGain(0), eq->GetSpectrum(1));
    // Monitor on: a mono sidechain on a stereo track fills both outputs.
    eq->monitorSidechain = true;
    eq->SetSidechainBuffer(0, sidechain);
    RunBlock<double>(*eq, io, 0, 256, 48000);
    EXPECT_EQ(io[0], side);
    EXPECT_EQ(io[1], side);
    EXPECT_EQ(notifications, 2);
    // A block without sidechain: inactive, monitor off, one notification.
    RunBlock<double>(*eq, io, 0, 256, 48000);
    EXPECT_FALSE(eq->IsSidechainActive());
    EXPECT_FALSE(eq->monitorSidechain);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(eq->GetSpectrumColor(0), 0xFFB600);
    EXPECT_EQ(eq->GetSpectrumAlpha(0), 255);
}

TEST(DynamicEqProcessing, EditorRebuildsOnStateAndLayoutChanges) {
    auto eq = NewEq();
    tWAVEFORMATEX stereo;
    stereo.nChannels = 2;
    stereo.nSamplesPerSec = 48000;
    eq->CheckCookProperties(&stereo, true);
    eq->ExchangeUpdateUiFromScratch(false);
    tWAVEFORMATEX faster = stereo;
    faster.nSamplesPerSec = 96000;
    std::vector<std::vector<double>> io(2, std::vector<double>(16, 0.0));
    RunBlock<double>(*eq, io, 0, 16, 48000); // pushes and clears the flags
    eq->CheckCookProperties(&faster, true);
    EXPECT_FALSE(eq->WantsUpdateUiFromScratch());
    EXPECT_TRUE(eq->BandChanged(2));
    EXPECT_FALSE(eq->BandChanged(3));
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(eq->GetSpectrum(channel)->GetSamplingFrequency(), 96000) << channel;
    }
    tWAVEFORMATEX mono = faster;
    mono.nChannels = 1;
    eq->CheckCookProperties(&mono, true);
    EXPECT_TRUE(eq->ExchangeUpdateUiFromScratch(false));
    std::vector<char> chunk;
    eq->GetSettingsChunk(chunk);
    eq->SetSettingsChunk(chunk);
    eq->CheckCookProperties(&mono, true);
    EXPECT_TRUE(eq->ExchangeUpdateUiFromScratch(false));
    eq->CheckCookProperties(&mono, true);
    EXPECT_FALSE(eq->WantsUpdateUiFromScratch());
}

// -------------------------------------------------------------- editor ----

TEST(DynamicEqEditor, KeyedSettersAndBandDeletion) {
    auto eq = NewEq();
    std::vector<std::vector<double>> io(1, std::vector<double>(8, 0.0));
    RunBlock<double>(*eq, io, 0, 8, 48000);
    ASSERT_FALSE(eq->ParamsChanged());
    eq->SetParamFromUI(3, Threshold, -30.0f);
    EXPECT_EQ(eq->GetParamPlain(80), -30.0f);
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(eq->BandChanged(b), b == 3) << b;
    }
    RunBlock<double>(*eq, io, 0, 8, 48000);
    eq->SetParamFromUI(0, static_cast<MultiBandDynEqParamKeys>(440), 5.0f);
    EXPECT_EQ(eq->GetNumActiveBands(), 5);
    EXPECT_TRUE(eq->ParamsChanged());
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(eq->BandChanged(b), b == 3) << b; // band 3 waits until it becomes active
    }
    eq->SetGainFromUIRescaled(0, -35);
    EXPECT_FLOAT_EQ(eq->GetParamFromUI(0, Gain), -3.5f);
    eq->SetQualityFromUIRescaled(0, 116);
    EXPECT_FLOAT_EQ(eq->GetParamFromUI(0, Quality), 1.4211776f);
    eq->SetFocusFromUI(4);
    EXPECT_EQ(eq->GetDisplayedBand(), 4);

    auto three = NewEq();
    const float band2Frequency = three->GetParamFromUI(2, Frequency);
    three->Deleteband(1);
    EXPECT_EQ(three->GetParamFromUI(1, Frequency), band2Frequency);
    EXPECT_EQ(three->GetNumActiveBands(), 2);
    for (int b = 1; b < 20; ++b) {
        EXPECT_TRUE(three->BandChanged(b));
    }
    EXPECT_EQ(three->GetParamFromUI(19, Frequency), 1000.0f);
    EXPECT_EQ(three->GetParamFromUI(19, Bypass), 1.0f);
    EXPECT_FLOAT_EQ(three->GetParamFromUI(19, Quality), 0.75f);

    const float scale = GetUIScaleFactor();
    SetUIScaleFactor(1.5f);
    int width = -4, height = 50;
    eq->CheckEditorSizeConstraints(nullptr, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 150);
    SetUIScaleFactor(scale);
}
