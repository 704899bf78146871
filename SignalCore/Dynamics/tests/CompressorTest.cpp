#include "SignalCore/Dynamics/Compressor.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

using Quendra::DSP::Compressor;
using namespace Quendra::DSP::CompressorPrivate;

namespace {

tWAVEFORMATEX Format(int rate, int channels, int bits = 64) {
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return format;
}

// A compressor of the given id with a preset applied and prepared for a format.
std::unique_ptr<Compressor> Make(int id, int preset, int rate = 48000, int channels = 2) {
    auto c = std::make_unique<Compressor>();
    c->SetEffectId(id);
    c->SetPreset(preset);
    tWAVEFORMATEX format = Format(rate, channels);
    c->CheckCookProperties(&format, true);
    return c;
}

void Process(Compressor& c, std::vector<double>& left, std::vector<double>& right, int rate = 48000) {
    double* channels[2] = {left.data(), right.data()};
    tWAVEFORMATEX format = Format(rate, 2);
    Quendra::DSP::ProcessFlags flags;
    c.ProcessNoninterleaved(channels, static_cast<int>(left.size()), &format, flags);
}

std::vector<double> Sine(int frames, double amplitude, int rate = 48000, double hz = 1000.0) {
    std::vector<double> out(frames);
    for (int i = 0; i < frames; ++i) {
        out[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    }
    return out;
}

double Peak(const std::vector<double>& v, std::size_t from) {
    double m = 0;
    for (std::size_t i = from; i < v.size(); ++i) {
        m = std::max(m, std::abs(v[i]));
    }
    return m;
}

} // namespace

TEST(Compressor, EffectIdsPickNamePresetsAndDefault) {
    struct Case {
        int id;
        const char* name;
        int presets;
        int defaultPreset;
    } cases[] = {{1002, "Compressor", 43, 1}, {1015, "Limiter", 5, 0}, {1016, "Noise Gate", 4, 0}};
    for (const Case& c : cases) {
        auto effect = Quendra::DSP::CreateBuiltinEffect(c.id);
        ASSERT_TRUE(effect) << c.id;
        EXPECT_EQ(effect->GetName(), c.name);
        EXPECT_EQ(effect->NumPresets(), c.presets);
        EXPECT_EQ(effect->GetDefaultPreset(), c.defaultPreset);
        EXPECT_EQ(effect->GetParamCount(), 34);
    }
    Compressor other;
    other.SetEffectId(1234);
    EXPECT_EQ(other.GetName(), "Compressor");
    EXPECT_EQ(other.NumPresets(), 0);
}

TEST(Compressor, PresetNamesAndMissingPresets) {
    Compressor limiter, gate;
    limiter.SetEffectId(1015);
    gate.SetEffectId(1016);
    EXPECT_EQ(limiter.GetPresetName(1), "Heavy Limiter");
    EXPECT_EQ(gate.GetPresetName(3), "Gate + Limiter");
    EXPECT_EQ(gate.GetPresetName(5), "error");
    gate.SetPreset(5);
    EXPECT_EQ(gate.uiState.map.ceiling[0], 1.0f) << "row 0, Default, was applied";
    EXPECT_FLOAT_EQ(gate.uiState.map.thresholdPoint[0].x, 0.1f);
    EXPECT_EQ(gate.currentPreset, 5);
}

TEST(Compressor, LinkSmoothingAndSwitchRows) {
    Compressor c;
    c.SetEffectId(1002);
    c.SetPreset(1);
    c.SetParam(10, 1.0f, false);
    c.SetParam(32, 1.0f, false);
    for (int row : {10, 11, 32, 33}) {
        EXPECT_EQ(c.GetParam(row), 2.0f) << row;
    }
    c.SetParam(10, 0.0f, false);
    EXPECT_EQ(c.GetParam(10), 2.0f);
    for (int row = 18; row <= 25; ++row) {
        c.SetParam(row, 0.3f, false);
        EXPECT_EQ(c.uiState.params.smoothingOrder, (row - 18) / 2 + 1) << row;
    }
    c.SetParam(15, 1.0f, false);
    EXPECT_EQ(c.GetParam(14), 1.0f);
    c.SetParam(29, 4.0f, false);
    EXPECT_EQ(c.GetParam(26), 1.0f);
}

TEST(Compressor, ValueTexts) {
    Compressor c;
    c.SetEffectId(1002);
    c.SetPreset(2); // Compression: threshold 0.1 (-20 dB)
    struct Case {
        int index;
        double value;
        const wchar_t* text;
    } cases[] = {
        {0, 0.5, L"500.00 ms"}, {2, 0.5, L"500.0 ms"}, {4, 0.0, L"-Inf. dB"}, {4, 0.8275862, L"0.0 dB"},
        {6, 0.0, L"-20.0 dB"},  {12, 0.7, L"On"},      {13, 0.2, L"Off"},     {20, 1.0, L" "},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.GetParameterFormattedText(k.index, k.value), k.text) << k.index;
    }
    c.SetParam(8, 1.0f, false); // knob 251: slope 1
    EXPECT_EQ(c.GetParameterFormattedText(8, 0.0), L"1.0:1 ");
    c.SetParam(8, 0.0f, false); // knob 0: flat above the threshold
    EXPECT_EQ(c.GetParameterFormattedText(8, 0.0), L"Inf.:1 ");
    EXPECT_FLOAT_EQ(c.uiState.map.ceiling[0], c.uiState.map.thresholdPoint[0].y);
    EXPECT_FLOAT_EQ(c.GetParamValueNormalizedFromText(0, "12.5"), (1250.0f - 1.0f) / 99999.0f);
    EXPECT_EQ(c.GetParamValueNormalizedFromText(0, "12.5x"), 0.0f);
}

TEST(Compressor, LatencyFollowsLookaheadAndTheLongerAttack) {
    auto c = Make(1002, 1, 44100);
    std::vector<double> l(64), r(64);
    Process(*c, l, r, 44100);
    c->SetParam(16, 1.0f, false);
    c->SetParam(0, static_cast<float>((1000 - 1) / 99999.0), false);
    c->SetParam(1, static_cast<float>((2000 - 1) / 99999.0), false);
    EXPECT_EQ(c->GetLatency(), 882);
    c->SetParam(16, 0.0f, false);
    EXPECT_EQ(c->GetLatency(), 0);
}

TEST(CompressorMap, OlderBlockIsConvertedAndRuntimeMapBuilt) {
    auto c = Make(1002, 2); // Compression: (0.1, 0.1) (1, 0.3), no marker
    const CompMapStereo& m = c->uiState.map;
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(m.maps[ch].size(), 1);
        EXPECT_FLOAT_EQ(m.maps[ch].at(0).key, 0.1f);
        EXPECT_FLOAT_EQ(m.maps[ch].at(0).value.relative, 0.1f);
        EXPECT_FLOAT_EQ(m.ceiling[ch], 0.3f);
        EXPECT_FLOAT_EQ(m.thresholdPoint[ch].x, 0.1f);
        const RuntimeMap& rm = c->Runtime(ch);
        ASSERT_EQ(rm.count, 3);
        EXPECT_DOUBLE_EQ(rm.points[1].x, 0.1f);
        EXPECT_DOUBLE_EQ(rm.points[2].y, 0.3f);
        EXPECT_DOUBLE_EQ(rm.points[0].slope, 1.0);
        EXPECT_NEAR(rm.points[1].slope, 0.2 / 0.9, 1e-6);
    }
    Compressor fresh;
    tWAVEFORMATEX format = Format(48000, 2);
    fresh.CheckCookProperties(&format, true);
    EXPECT_EQ(fresh.Runtime(0).count, 2);
    EXPECT_DOUBLE_EQ(fresh.Runtime(0).points[0].slope, 1.0);
}

TEST(CompressorMap, ThresholdMovesKeepTheRatio) {
    Compressor c;
    c.SetEffectId(1002);
    c.SetPreset(2);
    const std::wstring ratio = c.GetParameterFormattedText(8, 0);
    c.SetParam(6, 0.7594936f, false); // -20 dB
    c.SetParam(6, static_cast<float>((-300 + 800) / 790.0), false);
    EXPECT_NEAR(c.uiState.map.thresholdPoint[0].x, 0.0316, 0.0002);
    EXPECT_NEAR(c.uiState.map.thresholdPoint[0].y, 0.0316, 0.0002);
    EXPECT_EQ(c.GetParameterFormattedText(8, 0), ratio);
    c.SetParam(6, 1.0f, false); // -1 dB is the top
    EXPECT_NEAR(c.uiState.map.thresholdPoint[0].x, 0.8912509, 1e-6);
    // The left row leaves the right channel alone.
    EXPECT_FLOAT_EQ(c.uiState.map.thresholdPoint[1].x, 0.1f);
}

TEST(CompressorMap, PresetsWithTheirThresholdsAndCeilings) {
    Compressor gate;
    gate.SetEffectId(1016);
    gate.SetPreset(3); // Gate + Limiter, last point at 0.0989
    EXPECT_FLOAT_EQ(gate.uiState.map.ceiling[0], 0.0989f);
    const TRANSFORM_PROPS& handed = gate.Current();
    (void)handed;
    Compressor mid;
    mid.SetEffectId(1002);
    mid.SetPreset(42); // "Compress Mid-Levels "
    EXPECT_EQ(mid.GetPresetName(42), "Compress Mid-Levels ");
    EXPECT_FLOAT_EQ(mid.uiState.map.thresholdPoint[0].x, 0.01f);

    // Every level above 0.0989 comes out at 0.0989 once settled.
    auto g = Make(1016, 3);
    std::vector<double> l(48000, 0.5), r(48000, 0.5);
    Process(*g, l, r);
    EXPECT_NEAR(l.back() / g->OutGainLinear(0), 0.0989, 0.002);
    EXPECT_EQ(g->Current().params.numPointsL, 6);
    EXPECT_FLOAT_EQ(g->Current().mapL.points[5].x, 1.0f);
    EXPECT_FLOAT_EQ(g->Current().mapL.points[5].y, 0.0989f);
}

TEST(CompressorProcessing, StaticCurveAndEdgeLevels) {
    auto c = Make(1002, 2); // Compression, mk on, -1.5 dB
    const double og = c->OutGainLinear(0);
    EXPECT_NEAR(og, std::pow(10.0, -1.5 / 20.0) / 0.3, 1e-5) << "auto make-up divides by the map's top";
    // Silence: gain 1.
    std::vector<double> l(4800, 0.0), r(4800, 0.0);
    Process(*c, l, r);
    EXPECT_EQ(Peak(l, 0), 0.0);
    // A steady level of 0.55 settles on the map: (0.55 - 0.1) * 0.2/0.9 + 0.1 = 0.2.
    l.assign(48000, 0.55);
    r.assign(48000, 0.55);
    Process(*c, l, r);
    EXPECT_NEAR(l.back(), 0.2 * og, 1e-3);
    EXPECT_NEAR(r.back(), 0.2 * og, 1e-3);

    // Output gain at -96 dB silences.
    c->SetParam(4, 0.0f, false);
    c->SetParam(5, 0.0f, false);
    for (int i = 0; i < 20; ++i) {
        l.assign(4800, 0.55);
        r.assign(4800, 0.55);
        Process(*c, l, r);
    }
    EXPECT_EQ(l.back(), 0.0);
}

TEST(CompressorProcessing, LookaheadDelaysByTheLongerAttack) {
    auto c = Make(1002, 0); // Default: unity map
    c->SetParam(16, 1.0f, false);
    c->SetParam(0, static_cast<float>((1000 - 1) / 99999.0), false); // 10 ms
    c->SetParam(1, static_cast<float>((500 - 1) / 99999.0), false);
    std::vector<double> l(2048, 0.0), r(2048, 0.0);
    l[3] = 0.05;
    Process(*c, l, r);
    const int delay = c->GetLatency();
    EXPECT_EQ(delay, 480);
    EXPECT_EQ(c->Delay(0).delaySamples, 480);
    EXPECT_EQ(l[3], 0.0);
    EXPECT_NEAR(l[3 + delay], 0.05, 1e-9);
}

TEST(CompressorProcessing, LinkedByMaxReducesTheQuietChannelToo) {
    auto c = Make(1002, 2);
    c->SetParam(32, 1.0f, false); // link by max
    std::vector<double> l(48000, 0.8), r(48000, 0.05);
    Process(*c, l, r);
    const double og = c->OutGainLinear(1);
    EXPECT_LT(r.back(), 0.05 * og * 0.5) << "the right channel follows the left envelope";
    auto separate = Make(1002, 2);
    separate->SetParam(10, 0.0f, false);
    l.assign(48000, 0.8);
    r.assign(48000, 0.05);
    Process(*separate, l, r);
    EXPECT_NEAR(r.back(), 0.05 * og, 1e-4) << "below the threshold the map is unity";
}

TEST(CompressorProcessing, PeakHoldHoldsThenDrops) {
    Quendra::DSP::PeakHolder<double> holder;
    holder.holdSamples = 3;
    EXPECT_EQ(holder.Process(-1.0), 1.0);
    int held = 1;
    while (holder.Process(0.0) == 1.0) {
        ++held;
    }
    EXPECT_EQ(held, 8 * 3 + 1);
    Quendra::DSP::PeakHolder<double> plain;
    plain.holdSamples = 0;
    plain.Process(0.7);
    EXPECT_EQ(plain.Process(0.2), 0.2);
}

TEST(CompressorProcessing, MonoSidechainDrivesBothChannelsAndCanBeMonitored) {
    Quendra::Testing::FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(1002));
    host.OnEffectInstantiation(true);
    auto* c = static_cast<Compressor*>(host.Effect());
    c->SetParam(10, 0.0f, false); // per channel
    c->SetSidechainBusNumChannels(0, 1);
    host.InitProcessing(48000, 2, 4800, 64);
    auto& bus = host.SidechainBus(0);
    std::vector<double> l(4800), r(4800);
    for (int b = 0; b < 10; ++b) {
        std::fill(bus[0].begin(), bus[0].end(), 0.9);
        l.assign(4800, 0.05);
        r.assign(4800, 0.05);
        double* channels[2] = {l.data(), r.data()};
        host.ProcessBuffer(channels, 4800, {});
    }
    EXPECT_LT(l.back(), 0.05 * c->OutGainLinear(0) * 0.5);
    EXPECT_NEAR(l.back(), r.back(), 1e-12);
    c->SetParam(14, 1.0f, false);
    double* channels[2] = {l.data(), r.data()};
    host.ProcessBuffer(channels, 4800, {});
    EXPECT_EQ(l[100], 0.9);
    EXPECT_EQ(r[100], 0.9);
}

TEST(CompressorSmoothing, PresetChangeGlidesAndSettlesExactly) {
    auto c = Make(1002, 1, 44100);
    EXPECT_EQ(c->MapSmoother().pointCount[0], c->Runtime(0).count);
    c->SetPreset(2); // fewer points
    std::vector<double> l(128), r(128);
    double seconds = 0.0;
    bool started = false;
    for (int block = 0; block < 1000; ++block) {
        l.assign(128, 0.3);
        r.assign(128, 0.3);
        Process(*c, l, r, 44100);
        const auto& s = c->MapSmoother();
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 1; i < s.pointCount[ch]; ++i) {
                ASSERT_LT(s.currentMap[ch][i - 1].x, s.currentMap[ch][i].x) << block;
            }
        }
        started = started || c->LastMapSmoothing(0);
        if (started && !c->LastMapSmoothing(0) && !c->LastMapSmoothing(1)) {
            break;
        }
        seconds += 128.0 / 44100.0;
    }
    EXPECT_TRUE(started);
    EXPECT_LT(seconds, 1.5);
    const auto& s = c->MapSmoother();
    ASSERT_EQ(s.pointCount[0], c->Runtime(0).count);
    for (int i = 0; i < s.pointCount[0]; ++i) {
        EXPECT_EQ(s.currentMap[0][i].x, c->Runtime(0).points[i].x);
        EXPECT_EQ(s.currentMap[0][i].y, c->Runtime(0).points[i].y);
    }
}

TEST(CompressorSmoothing, MorePointsSplitTheFirstSegmentOnTheOldCurve) {
    Compressor c;
    Quendra::DSP::ParameterSmoother smoother;
    c.SetEffectId(1002);
    c.SetPreset(2); // 3 runtime points
    tWAVEFORMATEX format = Format(48000, 2);
    c.CheckCookProperties(&format, true);
    smoother.Initialize(c);
    c.SetPreset(1); // 8 runtime points
    c.CheckCookProperties(&format, false);
    const RuntimePoint before0 = smoother.currentMap[0][0];
    const RuntimePoint before1 = smoother.currentMap[0][1];
    EXPECT_TRUE(smoother.UpdateState(c, 0));
    const int extra = c.Runtime(0).count - 3;
    ASSERT_EQ(smoother.pointCount[0], c.Runtime(0).count);
    for (int k = 1; k <= extra; ++k) {
        const double x = before0.x + k * (before1.x - before0.x) / (extra + 1);
        EXPECT_NEAR(smoother.currentMap[0][k].x, x, 1e-12);
        EXPECT_NEAR(smoother.currentMap[0][k].y, x * (before1.y / before1.x), 1e-9);
    }
    EXPECT_EQ(smoother.currentMap[0][extra + 1].x, before1.x);
}

TEST(CompressorSmoothing, SmallGainChangesApplyAtOnce) {
    auto c = Make(1002, 0);
    std::vector<double> l(64, 0.01), r(64, 0.01);
    Process(*c, l, r);
    c->SetParam(4, static_cast<float>((1 + 960) / 1160.0), false); // +0.1 dB
    Process(*c, l, r);
    EXPECT_TRUE(c->LastGainSmoothing(0));
    EXPECT_FALSE(c->LastGainSmoothing(1)) << "the other channel stays on the direct loop";
}

TEST(CompressorState, RoundTripRestoresEverything) {
    Compressor a;
    a.SetEffectId(1015);
    a.SetPreset(4); // Lookahead Limiter (True Peak)
    a.SetParam(6, 0.5f, false);
    a.SetParam(9, 0.3f, false);
    a.SetParam(28, 1.0f, false);
    std::vector<char> chunk;
    a.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), Compressor::kChunkSize);
    Compressor b;
    b.SetEffectId(1002);
    b.SetSettingsChunk(chunk);
    EXPECT_EQ(b.GetName(), "Limiter");
    EXPECT_EQ(b.currentPreset, 4);
    EXPECT_EQ(b.thresholdSetting, a.thresholdSetting);
    EXPECT_EQ(b.uiState.params.truePeakFactor, 4);
    EXPECT_EQ(b.uiState.params.smoothingOrder, 4);
    EXPECT_EQ(b.uiState.params.envelopeType, 1);
    EXPECT_EQ(b.uiState.params.lookahead, 1);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_TRUE(b.uiState.map.maps[ch] == a.uiState.map.maps[ch]) << ch;
        EXPECT_EQ(b.uiState.map.thresholdPoint[ch].x, a.uiState.map.thresholdPoint[ch].x);
        EXPECT_EQ(b.uiState.map.ceiling[ch], a.uiState.map.ceiling[ch]);
    }
    for (int i = 0; i < 34; ++i) {
        EXPECT_FLOAT_EQ(b.GetParam(i), a.GetParam(i)) << i;
    }
    std::vector<char> again;
    b.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);
}

TEST(CompressorState, ShortBlocksAndDamagedData) {
    Compressor a;
    a.SetEffectId(1002);
    a.SetPreset(41); // lookahead on
    std::vector<char> full;
    a.GetSettingsChunk(full);

    Compressor b;
    b.SetEffectId(1015);
    b.SetPreset(0);
    std::vector<char> core(full.begin(), full.begin() + 16112);
    b.SetSettingsChunk(core);
    EXPECT_EQ(b.uiState.params.lookahead, 0) << "no extension: the current value stays";
    EXPECT_EQ(b.currentPreset, 41);
    EXPECT_EQ(b.GetName(), "Limiter");

    for (std::size_t size : {std::size_t{16120}, std::size_t{16099}, std::size_t{0}}) {
        std::vector<char> cut(full.begin(), full.begin() + static_cast<long>(size));
        EXPECT_THROW(b.SetSettingsChunk(cut), QuendraException) << size;
    }
    std::vector<char> noMarker = full;
    noMarker.resize(16128);
    noMarker[16112] ^= 1;
    EXPECT_THROW(b.SetSettingsChunk(noMarker), QuendraException);
    std::vector<char> badCount = full;
    const std::int32_t huge = 100000;
    std::memcpy(badCount.data() + 4 + 88, &huge, 4);
    const auto before = b.uiState.params.attack[0];
    EXPECT_THROW(b.SetSettingsChunk(badCount), QuendraException);
    EXPECT_EQ(b.uiState.params.attack[0], before) << "damaged data changes nothing";
}

TEST(CompressorState, OlderBlocksRecomputeTheirThresholds) {
    Compressor a;
    a.SetEffectId(1002);
    a.SetPreset(2);
    std::vector<char> chunk;
    a.GetSettingsChunk(chunk);
    // Clear both markers: the blocks are read as older maps.
    const float zero = 0.0f;
    std::memcpy(chunk.data() + 4 + 8092, &zero, 4);
    std::memcpy(chunk.data() + 4 + 16092, &zero, 4);
    Compressor b;
    b.SetSettingsChunk(chunk);
    EXPECT_FLOAT_EQ(b.uiState.map.thresholdPoint[0].x, 0.1f);
    EXPECT_FLOAT_EQ(b.uiState.map.ceiling[1], 0.3f);
}

TEST(CompressorState, LegacyRecordImport) {
    Compressor c;
    c.SetEffectId(1002);
    c.SetPreset(1);
    std::vector<char> record(10752, 0);
    TRANSFORM_PARAMETERS p;
    p.attack[0] = p.attack[1] = 200;
    p.release[0] = 20000;
    p.release[1] = 500;
    p.numPointsL = 2;
    p.numPointsR = 3;
    std::memcpy(record.data(), &p, 96);
    const MapPoint right[3] = {{0.2f, 0.2f}, {0.5f, 0.3f}, {1.0f, 0.4f}};
    const MapPoint left[2] = {{0.2f, 0.2f}, {0.9f, 0.5f}}; // ends below full scale: invalid
    std::memcpy(record.data() + 96, right, sizeof right);
    std::memcpy(record.data() + 5424, left, sizeof left);
    c.SetSettingsFromLegacyDirectX(record.data(), record.size());
    EXPECT_EQ(c.uiState.params.release[0], 100000);
    EXPECT_EQ(c.uiState.params.release[1], 5000);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_FLOAT_EQ(c.uiState.map.ceiling[ch], 0.4f) << ch;
        EXPECT_FLOAT_EQ(c.uiState.map.thresholdPoint[ch].x, 0.2f) << ch;
    }
    Compressor untouched;
    untouched.SetEffectId(1002);
    untouched.SetPreset(1);
    untouched.SetSettingsFromLegacyDirectX(record.data(), 100);
    EXPECT_EQ(untouched.uiState.params.attack[0], 200);
}

TEST(CompressorAutomation, ChangesTheAudioCopyAndReachesTheEditor) {
    auto c = Make(1002, 2);
    c->editorAttached = true;
    std::vector<double> l(64, 0.1), r(64, 0.1);
    Process(*c, l, r);
    const float before = c->uiState.map.thresholdPoint[0].x;
    c->SetParam(6, static_cast<float>((-300 + 800) / 790.0), true); // automation, audio thread
    EXPECT_NEAR(c->Current().mapL.thresholdX, 0.0316, 0.0002);
    EXPECT_EQ(c->uiState.map.thresholdPoint[0].x, before) << "the editor map follows only through the queue";
    EXPECT_TRUE(c->ApplyEnvelopeToUi());
    EXPECT_NEAR(c->uiState.map.thresholdPoint[0].x, 0.0316, 0.0002);
    EXPECT_FALSE(c->ApplyEnvelopeToUi());
}

TEST(CompressorAutomation, SnapshotAfterAutomationWithoutEditor) {
    auto c = Make(1002, 2);
    std::vector<double> l(64, 0.1), r(64, 0.1);
    Process(*c, l, r);
    c->SetParam(0, 0.25f, true);
    EXPECT_TRUE(c->uiStale.load());
    c->editorAttached = true;
    c->snapshotRequested = true;
    Process(*c, l, r);
    EXPECT_TRUE(c->ApplyEnvelopeToUi());
    EXPECT_EQ(c->uiState.params.attack[0], static_cast<std::int32_t>(0.25f * 99999.0f + 1.0f));
}

TEST(CompressorAudioThread, ProcessingNeitherAllocatesNorFrees) {
    struct Case {
        int id, preset, bits;
    } cases[] = {{1002, 1, 64}, {1002, 38, 32}, {1015, 4, 64}, {1015, 4, 32}, {1016, 2, 64}};
    for (const Case& k : cases) {
        Quendra::Testing::FakeBuiltinHost host;
        ASSERT_TRUE(host.InstantiateEffect(k.id));
        host.OnEffectInstantiation(false);
        host.Effect()->SetPreset(k.preset);
        host.Effect()->SetSidechainBusNumChannels(0, 2);
        host.InitProcessing(96000, 2, 1024, k.bits);
        std::vector<double> l64(1024), r64(1024);
        std::vector<float> l32(1024), r32(1024);
        host.Effect()->SetPreset(k.preset == 1 ? 2 : 1); // a hand-over with smoothing ahead
        Quendra::Testing::AutomationLane lane(6, {{0, 0.2}, {20000, 0.9}});
        std::vector<std::vector<Quendra::Testing::ParamTimedChange>> changes(20);
        for (int b = 0; b < 20; ++b) {
            lane.BuildBuffer(b * 1024LL, 1024, changes[b]);
        }
        Quendra::Testing::NoAllocationScope audio;
        for (int b = 0; b < 20; ++b) {
            for (int i = 0; i < 1024; ++i) {
                l64[i] = r64[i] = std::sin(i * 0.01) * 0.9;
                l32[i] = r32[i] = static_cast<float>(l64[i]);
            }
            if (k.bits == 64) {
                double* channels[2] = {l64.data(), r64.data()};
                host.ProcessBuffer(channels, 1024, changes[b]);
            } else {
                float* channels[2] = {l32.data(), r32.data()};
                host.ProcessBuffer(channels, 1024, changes[b]);
            }
        }
    }
}

TEST(CompressorProcessing, RmsEnvelopeSettlesAtTheSinesRms) {
    auto c = Make(1002, 2);
    c->SetParam(28, 1.0f, false); // RMS
    c->SetParam(10, 0.0f, false);
    for (int row = 0; row < 4; ++row) {
        c->SetParam(row, 0.05f, false); // equal attack and release: a symmetric mean
    }
    std::vector<double> l = Sine(96000, 0.5), r = Sine(96000, 0.5);
    Process(*c, l, r);
    const double level = 0.5 / std::sqrt(2.0);
    const double gain = ((level - 0.1) * (0.2 / 0.9) + 0.1) / level;
    EXPECT_NEAR(c->envelopeLevel[0], level * level, 0.01);
    EXPECT_NEAR(Peak(l, 48000), 0.5 * gain * c->OutGainLinear(0), 0.01);
}

TEST(CompressorModes, LimiterCatchesTransientsAndGateClosesOnQuietInput) {
    // Lookahead limiter: ceiling 0.251 made up to full scale; a sudden burst
    // leaves the delay already reduced.
    for (int preset : {2, 3, 4}) {
        auto limiter = Make(1015, preset);
        std::vector<double> l(48000, 0.0), r(48000, 0.0);
        for (int i = 24000; i < 48000; ++i) {
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
                0.9 * std::sin(2.0 * std::numbers::pi * 220.0 * i / 48000.0);
        }
        Process(*limiter, l, r);
        // The one-pole envelope of preset 2 reaches 90 % within the
        // lookahead; the four-stage cascades of 3 and 4 get all the way.
        EXPECT_LT(Peak(l, 0), preset == 2 ? 1.1 : 1.02) << preset;
        EXPECT_GT(Peak(l, 40000), 0.9) << preset;
    }
    // Noise gate: -50 dB hiss is pushed far down, a -6 dB signal passes.
    auto gate = Make(1016, 1);
    std::vector<double> quiet(48000, 0.00316), loud(48000, 0.5);
    std::vector<double> quietR = quiet, loudR = loud;
    Process(*gate, quiet, quietR);
    EXPECT_LT(quiet.back(), 0.00316 * 0.01);
    Process(*gate, loud, loudR);
    EXPECT_NEAR(loud.back(), 0.5, 0.01);
}

TEST(CompressorAutomation, TakesEffectAtTheNextBuffer) {
    auto c = Make(1002, 2);
    c->SetParam(12, 0.0f, false); // no make-up, so the output gain shows plainly
    std::vector<double> l(64, 0.01), r(64, 0.01);
    Process(*c, l, r);
    const double before = c->OutGainLinear(0);
    c->SetParam(4, static_cast<float>((-60 + 960) / 1160.0), true); // -6 dB, automation
    c->SetParam(6, static_cast<float>((-300 + 800) / 790.0), true);
    Process(*c, l, r);
    EXPECT_NEAR(c->Current().params.outGain[0], -60, 1);
    EXPECT_NEAR(c->OutGainLinear(0), std::pow(10.0, c->Current().params.outGain[0] / 200.0), 1e-9);
    EXPECT_NE(c->OutGainLinear(0), before);
    EXPECT_NEAR(c->Runtime(0).points[1].x, 0.0316, 0.0002) << "the moved threshold reaches the runtime map";
}
