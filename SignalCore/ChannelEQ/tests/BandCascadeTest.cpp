#include "SignalCore/ChannelEQ/BandCascade.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/ChannelEQ/ParEQ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using Quendra::Testing::NoAllocationScope;

namespace {

// Random channel-EQ settings: every type code (and one outside the table),
// both orders, frequencies up to and past Nyquist, gains including 0 dB,
// some bands dynamic, some bypassed.
void RandomBand(std::mt19937& random, _eq_data& band) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    band.eqType = pick(0, 8);
    band.eqFreq = pick(0, 9) == 0 ? pick(20000, 60000) : pick(15, 20000);
    band.eqBoost = pick(0, 4) == 0 ? 0 : pick(-240, 240);
    band.eqQ = pick(1, 1000);
    band.eqOrder = pick(0, 1);
    band.eqDynamicOn = pick(0, 3) == 0;
    band.eqDynamicThreshold = static_cast<float>(pick(-60, 0));
    band.eqEnvelopeGain = pick(0, 5) == 0 ? band.eqBoost : pick(-180, 180);
    band.attack = static_cast<float>(pick(1, 50));
    band.release = static_cast<float>(pick(1, 400));
    band.bypass = pick(0, 6) == 0;
}

// The band objects of a channel EQ run one after another over the whole
// block, each through its own processing call: the order the cascade must
// reproduce exactly.
template <typename T>
class BandByBand {
public:
    explicit BandByBand(ParEQ& eq) : eq_(eq) {}

    void Process(T* samples, int frames, int channelCount) {
        TakeSettings();
        for (int ch = 0; ch < channelCount && ch < eq_.GetNumCookedChannels(); ++ch) {
            Channel(ch, samples, frames, channelCount, channelCount == 1 ? 0 : ch);
        }
    }
    void ProcessSingle(T* samples, int frames, int stride, int channel) {
        TakeSettings();
        if (channel >= 0 && channel < eq_.GetNumCookedChannels()) {
            Channel(channel, samples, frames, stride, stride >= 2 ? channel : 0);
        }
    }
    float DynamicGain(int channel, int band) const { return gains_[channel][band]; }

private:
    // Lets the EQ apply pending cooks and resets without running a sample.
    void TakeSettings() {
        T none = T(0);
        eq_.ProcessSingle(&none, 0, 1, false, 0);
    }
    void Channel(int ch, T* samples, int frames, int stride, int offset) {
        ParEQChannel& record = *eq_.GetChannel(ch);
        if (record.phaseShift) {
            for (long i = offset; i < static_cast<long>(frames) * stride; i += stride) {
                samples[i] = -samples[i];
            }
        }
        for (int b = 0; b < eq_.GetNumActiveBands(); ++b) {
            DynEqBase<T>* band = record.Active<T>()[b];
            if (band && !record.bandBypass[b] && band->hasToBeProcessed()) {
                band->processInterleavedSingle(samples, samples, stride, offset, frames, 0);
                if (frames > 0) {
                    gains_[ch][b] = band->getInstantDynamicGain();
                }
            }
        }
    }

    ParEQ& eq_;
    float gains_[3][kEqMaxBands] = {};
};

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <typename T>
class ChannelEqCascade : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChannelEqCascade, Precisions);

TYPED_TEST(ChannelEqCascade, EqualsEveryBandRunInTurnBitForBit) {
    using T = TypeParam;
    constexpr bool kDouble = sizeof(T) == 8;
    std::mt19937 random(kDouble ? 11 : 12);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int inlineStages = 0, otherStages = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int channels = pick(1, 3);
        const int rate = pick(0, 1) ? 48000 : 44100;
        builtin_effects_data settings, second;
        settings.SetNumBands(1 + trial % kEqMaxBands, false);
        for (int b = 0; b < kEqMaxBands; ++b) {
            RandomBand(random, settings.bands[b]);
        }
        settings.SetPhaseShift(pick(0, 3) == 0, false);
        second.SetPhaseShift(pick(0, 1), false);
        ParEQ fast, reference;
        BandByBand<T> byBand(reference);
        auto cook = [&](bool keepStates, bool bypassAll) {
            fast.Cook(keepStates, bypassAll, &settings, &second, rate, kDouble, channels);
            reference.Cook(keepStates, bypassAll, &settings, &second, rate, kDouble, channels);
        };
        cook(true, false);

        std::normal_distribution<double> noise(0.0, 1.0);
        const int total = 6000;
        std::vector<T> signal(static_cast<std::size_t>(total) * channels);
        double level = 0.3;
        for (std::size_t i = 0; i < signal.size(); ++i) {
            if (i % 700 == 0) {
                level = std::pow(10.0, pick(-80, 0) / 20.0); // bursts and quiet passages for the dynamics
            }
            signal[i] = static_cast<T>(level * noise(random));
        }
        std::vector<T> a = signal, b = signal;
        int position = 0;
        while (position < total) {
            const int frames = std::min(total - position, pick(1, 700));
            T* x = a.data() + static_cast<long>(position) * channels;
            T* y = b.data() + static_cast<long>(position) * channels;
            const int mode = pick(0, 3);
            if (mode == 0 && channels > 1) {
                // One channel of the interleaved buffer.
                const int channel = pick(0, channels - 1);
                {
                    NoAllocationScope audio;
                    fast.ProcessSingle(x, frames, channels, false, channel);
                }
                byBand.ProcessSingle(y, frames, channels, channel);
            } else if (mode == 1) {
                // The first frames of the span as one channel's own buffer.
                {
                    NoAllocationScope audio;
                    fast.ProcessSingle(x, frames, 1, false, channels - 1);
                }
                byBand.ProcessSingle(y, frames, 1, channels - 1);
            } else {
                {
                    NoAllocationScope audio;
                    fast.Process(x, frames, channels, mode == 3);
                }
                byBand.Process(y, frames, channels);
            }
            position += frames;
            ASSERT_TRUE(SameBits(a, b)) << "trial " << trial << " at frame " << position;
            for (int ch = 0; ch < std::min(channels, fast.GetNumCookedChannels()); ++ch) {
                for (int band = 0; band < fast.GetNumActiveBands(); ++band) {
                    ASSERT_EQ(fast.GetSpectrum(ch)->dynamicGains[band], byBand.DynamicGain(ch, band))
                        << "trial " << trial << " channel " << ch << " band " << band;
                }
            }
            for (int ch = 0; ch < fast.GetNumCookedChannels(); ++ch) {
                const BandCascade<T>& cascade = fast.GetChannel(ch)->Cascade<T>();
                inlineStages += cascade.InlineCount();
                otherStages += cascade.StageCount() - cascade.InlineCount();
            }
            // Between blocks: a band turns dynamic or static, is bypassed or
            // restored, changes shape, order, frequency or gain; the whole EQ
            // is bypassed; the states are cleared; or nothing changes.
            const int change = pick(0, 9);
            if (change < 4) {
                _eq_data& band = settings.bands[pick(0, settings.numBands - 1)];
                switch (change) {
                case 0:
                    band.eqDynamicOn = !band.eqDynamicOn;
                    break;
                case 1:
                    band.bypass = !band.bypass;
                    break;
                case 2:
                    band.eqType = pick(0, 7);
                    band.eqOrder = pick(0, 1);
                    break;
                default:
                    band.eqFreq = pick(15, 20000);
                    band.eqBoost = pick(0, 2) == 0 ? 0 : pick(-240, 240);
                    break;
                }
                cook(pick(0, 3) != 0, false);
            } else if (change == 4) {
                cook(true, pick(0, 1) == 0);
            } else if (change == 5) {
                fast.ResetProcessing();
                reference.ResetProcessing();
            }
        }
    }
    // Both paths were exercised: bands inline and bands through their own calls.
    EXPECT_GT(inlineStages, 1000);
    EXPECT_GT(otherStages, 100);
}

TEST(ChannelEqInlineForm, OnlyFixedRecurrencesHaveOne) {
    const InlineKind kinds[kEqShapes][kEqOrders] = {
        {InlineKind::HighPass2, InlineKind::HighPass4}, {InlineKind::LowShelf2, InlineKind::LowShelf4},
        {InlineKind::Peak2, InlineKind::Peak4},         {InlineKind::HighShelf2, InlineKind::HighShelf4},
        {InlineKind::LowPass2, InlineKind::LowPass4},   {InlineKind::WidePeak2, InlineKind::WidePeak4}};
    filterParams<float> records[4];
    for (int shape = 0; shape < kEqShapes; ++shape) {
        for (int order = 0; order < kEqOrders; ++order) {
            std::unique_ptr<DynEqBase<float>> band(CreateBandFilter<float>(shape, order));
            band->setGain(6.0f);
            band->setEnvelopeGain(-6.0f);
            CascadeStage<float> stage;
            ASSERT_TRUE(band->ExportInline(stage)) << shape << order;
            EXPECT_EQ(stage.kind, kinds[shape][order]);
            EXPECT_EQ(stage.stateCount, shape == kShapeWidePeak ? 4 * (order + 1) : 2 * (order + 1));
            // Dynamics in effect: the gain follows the detector.
            band->setDynamicOn(1.0f);
            EXPECT_FALSE(band->ExportInline(stage)) << shape << order;
            // Dynamics on with the envelope gain equal to the gain do nothing.
            band->setEnvelopeGain(6.0f);
            EXPECT_TRUE(band->ExportInline(stage)) << shape << order;
            // Automation changes the settings per sample; marked without
            // records it does not run.
            band->markForAutomation(true);
            EXPECT_TRUE(band->ExportInline(stage)) << shape << order;
            band->SetAutomationArray(records);
            EXPECT_FALSE(band->ExportInline(stage)) << shape << order;
        }
    }
}

} // namespace
