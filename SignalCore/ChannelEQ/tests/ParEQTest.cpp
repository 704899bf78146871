#include "SignalCore/ChannelEQ/ParEQ.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/ChannelEQ/DynEq.h"
#include "SignalCore/ChannelEQ/tests/EqTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace EqTest;
using Quendra::Testing::NoAllocationScope;

namespace {

// A band that records the settings it is given, in call order.
template <typename T>
class RecordingBand final : public DynEqBase<T> {
public:
    void process(T*, T*, int, int) override {}
    void processSmoothed(T*, T*, int, int) override {}
    void processInterleavedSingle(T*, T*, int, int, int count, int) override { processed += count; }
    void setCutoffFreq(T v) override {
        lastCutoff = v;
        ++cutoffCalls;
        if (recordCalls) {
            calls.push_back({"cutoff", v});
        }
    }
    void setQuality(T v) override {
        if (recordCalls) {
            calls.push_back({"quality", v});
        }
    }
    void setGain(T v) override { calls.push_back({"gain", v}); }
    void setDynamicOn(T v) override { calls.push_back({"dynamicOn", v}); }
    void setEnvelopeGain(T v) override { calls.push_back({"envelopeGain", v}); }
    void setMode(DynamicModes) override { calls.push_back({"mode", 0}); }
    void setThreshold(T v) override { calls.push_back({"threshold", v}); }
    void setAttack(T v) override { calls.push_back({"attack", v}); }
    void setRelease(T v) override { calls.push_back({"release", v}); }
    void setSmoothAmount(T) override { calls.push_back({"smooth", 0}); }
    float getInstantDynamicGain() override { return instant; }
    void SetAutomationArray(filterParams<T>*) override {}
    void markForAutomation(bool) override {}
    bool hasToBeProcessed() override { return true; }
    void resetMemoryStates() override { ++resets; }
    void SetSideChainBuffer(T**, int) override {}

    std::vector<std::pair<std::string, T>> calls;
    bool recordCalls = true;
    T lastCutoff = T(0);
    int cutoffCalls = 0;
    int processed = 0;
    int resets = 0;
    float instant = 0.0f;
};

builtin_effects_data OneBand(int type, int hz, int boostTenths, int order = 0) {
    builtin_effects_data d;
    d.SetNumBands(1, false);
    d.bands[0].eqType = type;
    d.bands[0].eqFreq = hz;
    d.bands[0].eqBoost = boostTenths;
    d.bands[0].eqOrder = order;
    return d;
}

template <typename T>
std::vector<T> Ramp(int length) {
    std::vector<T> x(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        x[n] = static_cast<T>(0.25 + 0.001 * n);
    }
    return x;
}

} // namespace

TEST(ChannelEqCook, BandWordsBecomeFilterSettingsExactly) {
    ParEQ eq;
    eq.Resize(1);
    builtin_effects_data d;
    d.SetNumBands(3, false);
    d.bands[0] = _eq_data{Peak, 30000, -45, 116, 0, 3, -17.5f, -30, 12.5f, 80.0f, 0};
    d.bands[1] = _eq_data{FixedSlopeLowShelf, 23000, 125, 191, 1, 0, -3.0f, 65, 0.5f, 7.0f, 0};
    d.bands[2] = _eq_data{12, 440, 7, 2, 0, 0, -20.0f, -30, 5.0f, 5.0f, 1};
    auto* peak = new RecordingBand<float>;
    auto* shelf = new RecordingBand<float>;
    auto* other = new RecordingBand<float>;
    eq.GetChannel(0)->filtersFloat[0][2][0].store(peak);
    eq.GetChannel(0)->filtersFloat[1][1][1].store(shelf);
    eq.GetChannel(0)->filtersFloat[2][2][0].store(other);
    eq.Cook(true, false, &d, &d, 48000, false, 1);
    std::vector<float> x(64, 0.5f);
    eq.ProcessSingle(x.data(), 64, 1, false, 0);

    using Calls = std::vector<std::pair<std::string, float>>;
    EXPECT_EQ(peak->calls, (Calls{{"cutoff", 0.49f},
                                  {"quality", 0.1f + 99.9f * (0.115f * 0.115f)},
                                  {"gain", -4.5f},
                                  {"dynamicOn", 1.0f},
                                  {"envelopeGain", -3.0f},
                                  {"threshold", -17.5f},
                                  {"attack", 12.5f},
                                  {"release", 80.0f}}));
    EXPECT_EQ(shelf->calls[0].second, 23000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(shelf->calls[0].second, 0.47916666f);
    EXPECT_FLOAT_EQ(shelf->calls[1].second, 3.7063901f);
    EXPECT_EQ(shelf->calls[2].second, 12.5f);
    EXPECT_EQ(shelf->calls[3].second, 0.0f);
    EXPECT_EQ(shelf->calls[4].second, 6.5f);
    EXPECT_FLOAT_EQ(peak->calls[1].second, 1.4211776f);
    // A type outside the table uses the peak filters; the bypassed band is
    // configured but not processed.
    EXPECT_EQ(other->calls.size(), 8u);
    EXPECT_EQ(peak->processed, 64); // frames
    EXPECT_EQ(other->processed, 0);
    EXPECT_EQ(eq.GetNumActiveBands(), 3);
}

TEST(ChannelEqCook, TypeCodesSelectTheirShapes) {
    ParEQ eq;
    builtin_effects_data d;
    d.SetNumBands(8, false);
    const int types[8] = {HighPass, FixedSlopeHighShelf, Peak,     FixedSlopeLowShelf,
                          LowPass,  HighShelf,           LowShelf, 9};
    const int shapes[8] = {0, 3, 2, 1, 4, 3, 1, 2};
    for (int b = 0; b < 8; ++b) {
        d.bands[b].eqType = types[b];
        d.bands[b].eqOrder = b % 2;
    }
    eq.Cook(true, false, &d, &d, 44100, true, 1);
    for (int b = 0; b < 8; ++b) {
        for (int s = 0; s < kEqShapes; ++s) {
            for (int o = 0; o < kEqOrders; ++o) {
                const bool expected = s == shapes[b] && o == b % 2;
                EXPECT_EQ(eq.GetChannel(0)->filtersDouble[b][s][o].load() != nullptr, expected)
                    << b << s << o;
                EXPECT_EQ(eq.GetChannel(0)->filtersFloat[b][s][o].load(), nullptr);
            }
        }
    }
}

TEST(ChannelEqProcess, BeforeTheFirstCookNothingIsTouched) {
    ParEQ eq;
    std::vector<double> x = Ramp<double>(128);
    const auto before = x;
    eq.ProcessSingle(x.data(), 128, 1, true, 0);
    eq.Process(x.data(), 64, 2, true);
    EXPECT_EQ(x, before);
    EXPECT_EQ(eq.GetSpectrum(0), nullptr);
}

TEST(ChannelEqProcess, PolarityBypassAndSpectrumFeeding) {
    builtin_effects_data left = OneBand(Peak, 1000, 60), right;
    left.SetPhaseShift(1, false);
    right.SetPhaseShift(1, false);
    for (int mode = 0; mode < 3; ++mode) {
        // 0: no bands; 1: global bypass; 2: channel bypass bit in band 0.
        ParEQ eq;
        builtin_effects_data settings = left;
        if (mode == 0) {
            settings.SetNumBands(0, false);
        }
        if (mode == 2) {
            settings.SetBypassChannel(true);
        }
        eq.Cook(true, mode == 1, &settings, &right, 48000, false, 3);
        for (int ch = 0; ch < 3; ++ch) {
            eq.GetSpectrum(ch)->SetActive(true);
        }
        std::vector<float> x = Ramp<float>(3 * 100);
        x[3] = 0.0f;
        const auto before = x;
        eq.Process(x.data(), 100, 3, true);
        for (int n = 0; n < 300; ++n) {
            const float expected = n % 3 == 2 ? before[n] : -before[n];
            ASSERT_EQ(x[n], expected) << mode << " " << n;
        }
        EXPECT_TRUE(std::signbit(x[3])); // 0 becomes -0
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(eq.GetSpectrum(ch)->SamplesReceived(), 100);
        }
    }
}

TEST(ChannelEqProcess, StrideAndChannelSelectTheSamples) {
    ParEQ eq;
    builtin_effects_data d = OneBand(Peak, 2000, 90);
    eq.Cook(true, false, &d, &d, 48000, true, 2);
    std::vector<double> x = Sine<double>(2000.0 / 48000.0, 0.5, 512);
    const auto before = x;
    eq.ProcessSingle(x.data(), 256, 2, false, 1);
    int changed = 0;
    for (int n = 0; n < 512; ++n) {
        if (n % 2 == 0) {
            ASSERT_EQ(x[n], before[n]);
        } else {
            changed += x[n] != before[n];
        }
    }
    EXPECT_GT(changed, 200);
    // With stride 1 the whole buffer is channel 1's.
    std::vector<double> y = before;
    eq.ProcessSingle(y.data(), 512, 1, false, 1);
    EXPECT_NE(y[0 + 10], before[10]);
    EXPECT_EQ(eq.GetSpectrum(5), eq.GetSpectrum(1));
    EXPECT_EQ(eq.GetSpectrum(-2), eq.GetSpectrum(0));
}

TEST(ChannelEqProcess, ChannelRecordsOnlyGrow) {
    ParEQ eq;
    builtin_effects_data d = OneBand(Peak, 1000, 30);
    eq.Cook(true, false, &d, &d, 48000, false, 40);
    EXPECT_EQ(eq.GetNumChannels(), 32);
    ParEQ stereo;
    stereo.Cook(true, false, &d, &d, 48000, false, 2);
    d.bands[0].eqType = LowPass;
    stereo.Cook(true, false, &d, &d, 48000, false, 1);
    EXPECT_EQ(stereo.GetNumChannels(), 2);
    EXPECT_NE(stereo.GetChannel(1)->filtersFloat[0][4][0].load(), nullptr);
}

TEST(ChannelEqProcess, MissingFiltersStopBandProcessing) {
    // Cooked for 64-bit, processed in 32-bit: no float filter exists.
    ParEQ eq;
    builtin_effects_data d = OneBand(Peak, 1000, 60);
    d.SetPhaseShift(1, false);
    eq.Cook(true, false, &d, &d, 48000, true, 1);
    std::vector<float> x = Ramp<float>(64);
    const auto before = x;
    eq.ProcessSingle(x.data(), 64, 1, false, 0);
    EXPECT_EQ(eq.GetNumActiveBands(), 0);
    EXPECT_EQ(eq.GetNumCookedChannels(), 0); // kept from before the cook
    // An order word of 2 creates nothing: the band's slot stays empty.
    ParEQ odd;
    d.bands[0].eqOrder = 2;
    odd.Cook(true, false, &d, &d, 48000, false, 1);
    odd.ProcessSingle(x.data(), 64, 1, false, 0);
    EXPECT_EQ(odd.GetNumActiveBands(), 0);
    EXPECT_EQ(odd.GetNumCookedChannels(), 0);
}

TEST(ChannelEqProcess, BypassedBandKeepsItsLastDynamicGain) {
    ParEQ eq;
    eq.Resize(1);
    auto* band = new RecordingBand<double>;
    band->instant = 1.75f;
    eq.GetChannel(0)->filtersDouble[0][2][0].store(band);
    builtin_effects_data d = OneBand(Peak, 1000, 0);
    eq.Cook(true, false, &d, &d, 48000, true, 1);
    std::vector<double> x(32, 0.1);
    eq.ProcessSingle(x.data(), 32, 1, false, 0);
    EXPECT_EQ(eq.GetSpectrum(0)->dynamicGains[0], 1.75f);
    band->instant = 0.5f;
    d.SetBypass(0, true, false);
    eq.Cook(true, false, &d, &d, 48000, true, 1);
    eq.ProcessSingle(x.data(), 32, 1, false, 0);
    EXPECT_EQ(eq.GetSpectrum(0)->dynamicGains[0], 1.75f);
}

TEST(ChannelEqProcess, KeepStatesDecidesWhetherFiltersRestart) {
    ParEQ eq;
    eq.Resize(1);
    auto* band = new RecordingBand<float>;
    eq.GetChannel(0)->filtersFloat[0][2][0].store(band);
    builtin_effects_data d = OneBand(Peak, 1000, 20);
    std::vector<float> x(16, 0.1f);
    eq.Cook(true, false, &d, &d, 48000, false, 1);
    eq.ProcessSingle(x.data(), 16, 1, false, 0);
    EXPECT_EQ(band->resets, 0);
    eq.Cook(false, false, &d, &d, 48000, false, 1);
    eq.ProcessSingle(x.data(), 16, 1, false, 0);
    EXPECT_EQ(band->resets, 1);
    // The reset follows the new parameters.
    EXPECT_EQ(band->calls.size(), 16u);
    eq.ResetProcessing();
    eq.ProcessSingle(x.data(), 16, 1, false, 0);
    EXPECT_EQ(band->resets, 2);
}

TEST(ChannelEqProcess, ResultsDoNotDependOnBlockSizes) {
    std::mt19937 random(7);
    for (int rate : {44100, 48000, 96000}) {
        builtin_effects_data d;
        d.SetNumBands(6, false);
        const int types[6] = {HighPass, LowShelf, Peak, WidePeak, HighShelf, LowPass};
        for (int b = 0; b < 6; ++b) {
            d.bands[b].eqType = types[b];
            d.bands[b].eqFreq = 60 + 3000 * b;
            d.bands[b].eqBoost = (b % 2 ? 1 : -1) * 15 * (b + 1);
            d.bands[b].eqOrder = b % 2;
            d.bands[b].eqDynamicOn = b == 2;
            d.bands[b].eqDynamicThreshold = -30.0f;
        }
        ParEQ whole, pieces;
        whole.Cook(true, false, &d, &d, rate, true, 2);
        pieces.Cook(true, false, &d, &d, rate, true, 2);
        std::vector<double> x(2 * 20000);
        std::normal_distribution<double> noise(0.0, 0.2);
        for (double& v : x) {
            v = noise(random);
        }
        std::vector<double> y = x;
        whole.Process(x.data(), 20000, 2, false);
        int position = 0;
        while (position < 20000) {
            const int frames =
                std::min(20000 - position, std::uniform_int_distribution<int>(1, 1024)(random));
            NoAllocationScope audio;
            pieces.Process(y.data() + 2 * position, frames, 2, false);
            position += frames;
        }
        EXPECT_EQ(x, y) << rate;
    }
}

TEST(ChannelEqRealTime, RecooksOnTheAudioThreadWithoutAllocating) {
    ParEQ eq;
    builtin_effects_data d;
    d.SetNumBands(20, false);
    for (int b = 0; b < 20; ++b) {
        d.bands[b].eqType = b % 8;
        d.bands[b].eqFreq = 40 + 900 * b;
        d.bands[b].eqBoost = 10 * (b % 5) - 20;
        d.bands[b].eqDynamicOn = b % 3 == 0;
    }
    eq.Cook(true, false, &d, &d, 48000, false, 2);
    eq.GetSpectrum(0)->SetActive(true);
    std::vector<float> x(2 * 256, 0.3f);
    for (int round = 0; round < 20; ++round) {
        // Change shapes, orders and values: the main thread prepares the
        // filters, the audio thread applies the settings.
        for (int b = 0; b < 20; ++b) {
            d.bands[b].eqOrder = (b + round) % 2;
            d.bands[b].eqType = (b + round) % 8;
            d.bands[b].eqBoost += 3;
        }
        eq.Cook(round % 2 == 0, false, &d, &d, 48000, false, 2);
        NoAllocationScope audio;
        eq.Process(x.data(), 256, 2, true);
        eq.ProcessSingle(x.data(), 256, 2, true, 1);
    }
    EXPECT_EQ(eq.GetNumActiveBands(), 20);
}

TEST(ChannelEqRealTime, ConcurrentCooksAreAppliedWhole) {
    // Each cook carries bands whose frequencies all equal one value; every
    // applied cook must show one value across all bands.
    ParEQ eq;
    eq.Resize(1);
    std::vector<RecordingBand<float>*> bands;
    for (int b = 0; b < 20; ++b) {
        bands.push_back(new RecordingBand<float>);
        bands.back()->recordCalls = false;
        eq.GetChannel(0)->filtersFloat[b][2][0].store(bands.back());
    }
    std::atomic<bool> done{false};
    std::thread cooker([&] {
        builtin_effects_data d;
        d.SetNumBands(20, false);
        for (int i = 0; i < 2000; ++i) {
            for (int b = 0; b < 20; ++b) {
                d.bands[b].eqFreq = 100 + i;
                d.bands[b].eqType = Peak;
            }
            eq.Cook(true, false, &d, &d, 48000, false, 1);
        }
        done = true;
    });
    std::vector<float> x(64, 0.1f);
    int applied = 0;
    const auto processAndCheck = [&] {
        const int before = bands[0]->cutoffCalls;
        eq.ProcessSingle(x.data(), 64, 1, false, 0);
        if (bands[0]->cutoffCalls != before) {
            ++applied;
            for (int b = 1; b < 20; ++b) {
                ASSERT_EQ(bands[b]->lastCutoff, bands[0]->lastCutoff) << b;
            }
        }
    };
    // Process while the cooker runs, then once more for the last cook: the
    // loop must end however the two threads are scheduled.
    while (!done.load()) {
        processAndCheck();
    }
    cooker.join();
    processAndCheck();
    EXPECT_GT(applied, 0);
    EXPECT_EQ(bands[0]->lastCutoff, 2099.0f / 48000.0f); // the last cook arrives
}

TEST(ChannelEqRealTime, SettingChangesDoNotClick) {
    // A tone through a peak band whose gain and frequency jump between
    // blocks: the largest sample step after the change stays within what the
    // new steady state produces itself, with room for the ringing of the switch.
    for (int rate : {44100, 96000}) {
        ParEQ eq;
        builtin_effects_data d = OneBand(Peak, 1000, 0, 1);
        eq.Cook(true, false, &d, &d, rate, true, 1);
        const double tone = 900.0 / rate;
        std::vector<double> x = Sine<double>(tone, 0.5, 3 * 4096);
        eq.ProcessSingle(x.data(), 4096, 1, false, 0);
        d.bands[0].eqBoost = 120;
        d.bands[0].eqFreq = 1200;
        eq.Cook(true, false, &d, &d, rate, true, 1);
        eq.ProcessSingle(x.data() + 4096, 8192, 1, false, 0);
        double transition = 0.0, steady = 0.0;
        for (int n = 4096; n < 4096 + 512; ++n) {
            transition = std::max(transition, std::abs(x[n] - x[n - 1]));
        }
        for (int n = 3 * 4096 - 2048; n < 3 * 4096; ++n) {
            steady = std::max(steady, std::abs(x[n] - x[n - 1]));
        }
        EXPECT_LE(transition, 1.5 * steady) << rate;
    }
}
