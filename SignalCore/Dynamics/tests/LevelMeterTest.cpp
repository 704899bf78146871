#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/Dynamics/MeterEfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

using Quendra::LevelMeterProcessor;
using Quendra::Mixing::PlaybackClipRegion;
using Quendra::Mixing::PlaybackClipRegions;

namespace {

int MeterMono(LevelMeterProcessor& meter, std::vector<float>& samples, int rate, bool offline = false,
              PlaybackClipRegions* regions = nullptr) {
    float* channels[1] = {samples.data()};
    const long n = static_cast<long>(samples.size());
    return regions
               ? meter.process_float_samples<float>(channels, n, regions, rate, 1, 1.0f, 1.0f, offline, false)
               : meter.process_float_samples<float>(channels, n, rate, 1, 1.0f, 1.0f, offline, false);
}

BrixWAVEFORMATEX Int16Stereo() {
    BrixWAVEFORMATEX format = MakeWaveFormat(2, 16, false, 48000);
    format.sampleFormat = BrixInt16;
    return format;
}

} // namespace

TEST(LevelMeter, NothingIsMeasuredWithoutAViewer) {
    LevelMeterProcessor meter;
    std::vector<float> loud(512, 0.9f);
    PlaybackClipRegions regions;
    EXPECT_EQ(MeterMono(meter, loud, 48000), -1);
    EXPECT_EQ(MeterMono(meter, loud, 48000, false, &regions), -1);
    EXPECT_EQ(meter.peak[0].Get(), 0.0f);
    EXPECT_EQ(meter.levels[0].acquisitions.Get(), 0);
}

TEST(LevelMeter, PublishesAtTheFrameRateLimit) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    std::vector<float> buffer(512, 0.25f);
    for (int call = 1; call <= 8; ++call) {
        EXPECT_EQ(MeterMono(meter, buffer, 48000), 1);
        EXPECT_EQ(meter.levels[0].acquisitions.Get(), call / 4) << call;
    }
    EXPECT_EQ(meter.max_cycle, 8);
    EXPECT_NEAR(meter.cycle_seconds, 0.0426667, 1e-6);
    EXPECT_FLOAT_EQ(meter.levels[0].level, 0.25f);
    EXPECT_FLOAT_EQ(meter.levels[1].level, 0.25f) << "a mono buffer shows in both records";
    EXPECT_FLOAT_EQ(meter.levels[1].raw_peak, 0.25f);

    meter.lsize = 1;
    meter.CheckFormatHasChanged(48000, 1, 32, 3, BrixFloat32, -1);
    EXPECT_EQ(meter.max_cycle, 1);
}

TEST(LevelMeter, FallOffFollowsTheDecayChoice) {
    for (std::uint64_t index : {0u, 2u}) {
        LevelMeterProcessor meter;
        meter.vu_props.decay_index = index;
        meter.AddViewer();
        // 1600 frames at 48 kHz: one acquisition per call at 30 per second.
        std::vector<float> full(1600, 1.0f), silence(1600, 0.0f);
        MeterMono(meter, full, 48000);
        float level = meter.levels[0].level;
        ASSERT_FLOAT_EQ(level, 1.0f);
        for (int i = 0; i < 30; ++i) { // one second of silence
            MeterMono(meter, silence, 48000);
        }
        level = meter.levels[0].level;
        if (index == 0) {
            EXPECT_EQ(level, 0.0f);
        } else {
            EXPECT_NEAR(20.0 * std::log10(level), -19.2, 0.2);
        }
    }
}

TEST(LevelMeter, TruePeakFindsThePeakBetweenSamples) {
    for (bool truePeak : {false, true}) {
        LevelMeterProcessor meter;
        meter.vu_props.requested_mode = Quendra::MeteringPeak | (truePeak ? Quendra::MeteringTruePeak : 0);
        meter.AddViewer();
        std::vector<float> sine(4800);
        for (std::size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<float>(
                std::sin(std::numbers::pi / 2.0 * static_cast<double>(i) + std::numbers::pi / 4));
        }
        MeterMono(meter, sine, 48000);
        if (truePeak) {
            // The Part's figure is "about 0.997"; the 49-tap interpolator
            // overshoots slightly at a quarter of the rate.
            EXPECT_NEAR(meter.last_peak[0].Get(), 1.0, 0.015);
        } else {
            EXPECT_NEAR(meter.last_peak[0].Get(), 0.7071, 0.0001);
        }
    }
}

TEST(LevelMeter, AnyRateAndBlockSizeGivesTheSamePeaksAndRms) {
    std::mt19937 random(7);
    for (int rate : {44100, 48000, 96000}) {
        for (bool stereo : {false, true}) {
            LevelMeterProcessor meter;
            meter.vu_props.requested_mode = Quendra::MeteringPeak | Quendra::MeteringRms;
            meter.AddViewer();
            const int total = rate;
            std::vector<double> left(total), right(total);
            double maxLeft = 0, maxRight = 0;
            for (int i = 0; i < total; ++i) {
                left[i] =
                    0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / rate) * (i == total / 2 ? 1.6 : 1.0);
                right[i] = 0.25 * std::sin(2 * std::numbers::pi * 100.0 * i / rate);
                maxLeft = std::max(maxLeft, std::abs(left[i]));
                maxRight = std::max(maxRight, std::abs(right[i]));
            }
            float seenLeft = 0, seenRight = 0;
            for (int start = 0; start < total;) {
                const int n = std::min<int>(total - start, 1 + static_cast<int>(random() % 2000));
                double* channels[2] = {left.data() + start, right.data() + start};
                meter.process_float_samples<double>(channels, n, rate, stereo ? 2 : 1, 1.0, 1.0, false,
                                                    false);
                seenLeft = std::max(seenLeft, meter.last_peak[0].Get());
                seenRight = std::max(seenRight, meter.last_peak[1].Get());
                start += n;
            }
            EXPECT_FLOAT_EQ(seenLeft, static_cast<float>(maxLeft)) << rate;
            EXPECT_FLOAT_EQ(seenRight, static_cast<float>(stereo ? maxRight : maxLeft)) << rate;
            // RMS mean square of the 0.5 sine settles near 0.125.
            EXPECT_NEAR(meter.rms_detector->output[0], 0.125, 0.01) << rate;
            if (stereo) {
                EXPECT_NEAR(meter.rms_detector->output[1], 0.03125, 0.004) << rate;
            }
        }
    }
}

TEST(LevelMeter, IntegerInputSetsClipFlagsOnTwoFullScaleSamplesInARow) {
    struct Case {
        std::vector<std::int16_t> left;
        bool clip;
    } cases[] = {
        {{32767, 32767, 32767}, false},
        {{0, -32768, -32768, 0}, true},
        {{0, -32768, 100, -32768, 5}, false},
    };
    for (const Case& c : cases) {
        LevelMeterProcessor meter;
        meter.AddViewer();
        meter.lsize = 1; // publish on every call
        std::vector<std::int16_t> interleaved;
        for (std::int16_t v : c.left) {
            interleaved.push_back(v);
            interleaved.push_back(0);
        }
        char* buffers[1] = {reinterpret_cast<char*>(interleaved.data())};
        const BrixWAVEFORMATEX format = Int16Stereo();
        float out[2] = {0, 0};
        meter.process(buffers, static_cast<long>(interleaved.size() * 2), format,
                      LevelMeterProcessor::VuChannelBoth, false, 0, out);
        EXPECT_EQ(meter.clip_flags[0] != 0, c.clip);
        EXPECT_EQ(meter.clip_flags[1], 0);
    }
}

TEST(LevelMeter, IntegerInputOfOddLengthIsNotReadPastItsEnd) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    std::vector<std::int16_t> samples = {1000, 2000, 3000};
    char* buffers[1] = {reinterpret_cast<char*>(samples.data())};
    meter.process(buffers, 6, Int16Stereo(), LevelMeterProcessor::VuChannelBoth, false, 0, nullptr);
    EXPECT_NEAR(meter.peak[0].Get(), 1000.0f / 32768.0f, 1e-6);
}

TEST(LevelMeter, ManualLevelsResetAndManualClip) {
    LevelMeterProcessor meter;
    meter.SetLevelsManual(-5, 2000);
    EXPECT_EQ(meter.levels[0].level.Get(), 0.0f);
    EXPECT_EQ(meter.levels[1].level.Get(), 1000.0f);
    EXPECT_EQ(meter.levels[1].kind.Get(), 2);
    meter.ResetLevel(false);
    EXPECT_EQ(meter.levels[0].level.Get(), -9999.0f);
    EXPECT_EQ(meter.levels[1].raw_peak.Get(), -9999.0f);
    const float clip[2] = {1.5f, 0.5f};
    meter.SetClipManual(clip, 3);
    EXPECT_TRUE(meter.clip_manual.set.Get());
    EXPECT_EQ(meter.levels[0].max_level.Get(), 1.5f);
}

TEST(LevelMeter, ShortTermSumStaysZeroUntilThreeSecondsWereSeen) {
    LevelMeterProcessor meter;
    meter.vu_props.requested_mode = Quendra::MeteringLufs | Quendra::MeteringSummedLufs |
                                    Quendra::MeteringShortTerm | Quendra::MeteringPeak;
    meter.AddViewer();
    std::vector<float> tone(4800);
    for (int i = 0; i < 4800; ++i) {
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * i / 48.0));
    }
    for (int i = 0; i < 29; ++i) {
        MeterMono(meter, tone, 48000);
        ASSERT_EQ(meter.levels[0].value.Get(), 0.0f) << i;
    }
    for (int i = 0; i < 3; ++i) {
        MeterMono(meter, tone, 48000);
    }
    EXPECT_GT(meter.levels[0].value.Get(), 0.0f);
    EXPECT_EQ(meter.levels[0].value.Get(), meter.levels[1].value.Get());
}

TEST(ClipRegions, FloatRegionsSpanTheClippingFrames) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    PlaybackClipRegions regions;
    regions.base_position = 1000;
    int fired = 0;
    regions.changed = [&] { ++fired; };
    std::vector<double> left(16, 0.0), right(16, 0.0);
    const double values[4] = {0.5, 1.2, 1.5, 0.9};
    for (int i = 0; i < 4; ++i) {
        right[9 + i] = -values[i];
    }
    left[3] = 1.0; // exactly full scale: no region
    double* channels[2] = {left.data(), right.data()};
    meter.process_float_samples<double>(channels, 16, &regions, 48000, 2, 1.0, 1.0, false, false);
    EXPECT_EQ(fired, 1);
    regions.list.UnloadLockfreeList();
    ASSERT_EQ(regions.list.Items().size(), 1u);
    const PlaybackClipRegion region = regions.list.Items()[0];
    EXPECT_EQ(region.start, 1010);
    EXPECT_EQ(region.end, 1012);
    EXPECT_FLOAT_EQ(region.peak, 1.5f);
    EXPECT_EQ(region.channel, 1);
}

TEST(ClipRegions, OpenRegionContinuesInTheNextBufferAndOfflineAppendsDirectly) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    PlaybackClipRegions regions;
    std::vector<float> clipping(8, 1.1f), quiet(8, 0.1f);
    MeterMono(meter, clipping, 48000, true, &regions);
    EXPECT_TRUE(regions.clipping[0]);
    regions.base_position = 8;
    EXPECT_EQ(MeterMono(meter, quiet, 48000, true, &regions), -1) << "offline publishes nothing";
    EXPECT_EQ(regions.list.Queued(), 0u);
    ASSERT_EQ(regions.list.Items().size(), 1u);
    EXPECT_EQ(regions.list.Items()[0].start, 0);
    EXPECT_EQ(regions.list.Items()[0].end, 8);
}

TEST(ClipRegions, AFullQueueDropsRegionsUntilUnloaded) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    PlaybackClipRegions regions;
    std::vector<float> pulses(2 * 1025);
    for (std::size_t i = 0; i < pulses.size(); i += 2) {
        pulses[i] = 1.5f;
    }
    MeterMono(meter, pulses, 48000, false, &regions);
    EXPECT_EQ(regions.list.Queued(), 1024u);
    regions.list.UnloadLockfreeList();
    EXPECT_EQ(regions.list.Items().size(), 1024u);
    std::vector<float> one = {1.5f, 0.0f};
    MeterMono(meter, one, 48000, false, &regions);
    EXPECT_EQ(regions.list.Queued(), 1u);
}

TEST(ClipRegions, IntegerRegionStartsAtTheSecondFullScaleSample) {
    LevelMeterProcessor meter;
    meter.AddViewer();
    PlaybackClipRegions regions;
    regions.base_position = 100;
    std::vector<std::int16_t> interleaved(16, 0);
    interleaved[10] = -32768; // pair 5
    interleaved[12] = -32768; // pair 6
    char* buffers[1] = {reinterpret_cast<char*>(interleaved.data())};
    meter.process(buffers, 32, &regions, Int16Stereo(), LevelMeterProcessor::VuChannelBoth, false, 0,
                  nullptr);
    regions.list.UnloadLockfreeList();
    ASSERT_EQ(regions.list.Items().size(), 1u);
    EXPECT_EQ(regions.list.Items()[0].start, 106);
    EXPECT_EQ(regions.list.Items()[0].end, 107);
    EXPECT_FLOAT_EQ(regions.list.Items()[0].peak, 1.0f);
}

TEST(LevelMeter, AudioSideNeitherAllocatesNorFrees) {
    for (int rate : {44100, 48000, 96000}) {
        for (std::int32_t mode : std::initializer_list<std::int32_t>{
                 Quendra::MeteringPeak, Quendra::MeteringRms,
                 Quendra::MeteringPeak | Quendra::MeteringTruePeak,
                 Quendra::MeteringLufs | Quendra::MeteringIntegrated | Quendra::MeteringShortTerm |
                     Quendra::MeteringSummedLufs}) {
            LevelMeterProcessor meter;
            meter.vu_props.requested_mode = mode;
            meter.PrepareLoudness(96000);
            meter.AddViewer();
            PlaybackClipRegions regions;
            std::vector<float> left(1024), right(1024);
            for (int i = 0; i < 1024; ++i) {
                left[i] = static_cast<float>(1.3 * std::sin(i * 0.05));
                right[i] = -left[i];
            }
            float* channels[2] = {left.data(), right.data()};
            std::vector<std::int16_t> pcm(2048, -32768);
            char* bytes[1] = {reinterpret_cast<char*>(pcm.data())};
            Quendra::Testing::NoAllocationScope audio;
            for (int n : {1, 64, 511, 1024}) {
                meter.process_float_samples<float>(channels, n, &regions, rate, 2, 1.0f, 1.0f, false, false);
                meter.process_float_samples<float>(channels, n, rate, 1, 1.0f, 1.0f, false, true);
            }
            meter.process(bytes, 4096, Int16Stereo(), LevelMeterProcessor::VuChannelBoth, false, 0, nullptr);
            meter.ResetLevel(true);
            meter.process_float_samples<float>(channels, 256, rate, 2, 1.0f, 1.0f, false, false);
        }
    }
}

TEST(MeterEffect, PassesAudioUnchangedAndResetsOnTransportStart) {
    Quendra::DSP::MeterEfx::MeterEfx effect;
    EXPECT_EQ(effect.GetName(), "Meter");
    Quendra::LevelMeterProcessor* meter = effect.GetVUProcessor(5);
    meter->AddViewer();
    std::vector<double> left(4800), right(4800);
    for (int i = 0; i < 4800; ++i) {
        left[i] = std::sin(i * 0.1);
        right[i] = 0.5 * std::cos(i * 0.01);
    }
    const std::vector<double> leftCopy = left, rightCopy = right;
    double* channels[2] = {left.data(), right.data()};
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = 48000;
    Quendra::DSP::ProcessFlags flags;
    flags.isPlaying = true;
    {
        Quendra::Testing::NoAllocationScope audio;
        for (int i = 0; i < 30; ++i) {
            effect.ProcessNoninterleaved(channels, 4800, &format, flags);
        }
    }
    EXPECT_EQ(left, leftCopy);
    EXPECT_EQ(right, rightCopy);
    EXPECT_GT(meter->GetIntegratedLevel(), -10.0f);
    flags.isPlaying = false;
    effect.ProcessNoninterleaved(channels, 4800, &format, flags);
    EXPECT_GT(meter->GetIntegratedLevel(), -10.0f) << "stopping clears nothing";
    flags.isPlaying = true;
    effect.ProcessNoninterleaved(channels, 10, &format, flags);
    EXPECT_EQ(meter->GetIntegratedLevel(), -9999.0f);
}

TEST(MeterEffect, StateTravelsThroughTheEditor) {
    Quendra::DSP::MeterEfx::MeterEfx effect;
    std::vector<char> chunk;
    effect.GetSettingsChunk(chunk);
    EXPECT_TRUE(chunk.empty());
    std::vector<char> saved = {1, 2, 3};
    effect.SetSettingsChunk(saved);
    std::vector<char> editor;
    int applied = 0;
    effect.ApplyUIState = [&](std::vector<char>& bytes) {
        editor = bytes;
        ++applied;
    };
    effect.ReadUIState = [&](std::vector<char>& bytes) { bytes = editor; };
    effect.OnUIAttached();
    EXPECT_EQ(editor, saved);
    std::vector<char> loaded = {9};
    effect.SetSettingsChunk(loaded);
    EXPECT_EQ(effect.SavedState(), saved) << "loading while the editor is open goes to the editor";
    effect.OnUIDetaching();
    EXPECT_EQ(effect.SavedState(), loaded);
    effect.ApplyUIState = nullptr;
    effect.ReadUIState = nullptr;
    effect.GetSettingsChunk(chunk);
    EXPECT_EQ(chunk, loaded);
    Quendra::DSP::MeterEfx::MeterEfx fresh;
    fresh.ApplyUIState = [&](std::vector<char>&) { ++applied; };
    fresh.OnUIAttached();
    EXPECT_EQ(applied, 2);
}

TEST(LevelMeter, RecordingInputsInFloatAndIntegerFormats) {
    // A float device buffer goes straight to the interleaved float path.
    LevelMeterProcessor meter;
    meter.AddViewer();
    std::vector<float> interleaved = {0.1f, -0.6f, 0.3f, 0.2f, -0.4f, 0.0f};
    char* buffers[1] = {reinterpret_cast<char*>(interleaved.data())};
    BrixWAVEFORMATEX format;
    format.wFormatTag = 3;
    format.nChannels = 2;
    format.nBlockAlign = 8;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 32;
    format.sampleFormat = BrixFloat32;
    meter.process(buffers, 24, format, LevelMeterProcessor::VuChannelBoth, false, 0, nullptr);
    EXPECT_FLOAT_EQ(meter.last_peak[0].Get(), 0.4f);
    EXPECT_FLOAT_EQ(meter.last_peak[1].Get(), 0.6f);

    // The first half of an input pair: only channel 0 is metered and the
    // running peak comes back until a cycle completes.
    LevelMeterProcessor first;
    first.AddViewer();
    std::vector<std::int16_t> pcm = {16384, 32767, -8192, 0};
    char* bytes[1] = {reinterpret_cast<char*>(pcm.data())};
    float out[2] = {-1.0f, -1.0f};
    first.process(bytes, 8, Int16Stereo(), LevelMeterProcessor::VuChannelFirst, false, 0, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(first.cycle_count, 1);
}
