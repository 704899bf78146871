#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/Reverbs/ModulatedDelay.h"
#include "SignalCore/Reverbs/ReverbDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Quendra::DSP::DelayLineMultipleReaders;
using Quendra::DSP::DelayLinePrivate::ReadIdxType;
using Quendra::DSP::ReverbPrivate::Smoothed;
using ReverbLine = Quendra::DSP::DelayLine<float>;

TEST(ReverbDelayLine, RingSizesAndGrowth) {
    const std::pair<int, int> sizes[] = {{0, 4}, {1, 4}, {2, 8}, {3, 16}, {4, 16}, {1000, 4096}};
    for (auto [length, size] : sizes) {
        ReverbLine line(length);
        EXPECT_EQ(line.size, size) << length;
        EXPECT_EQ(line.mask, size - 1);
        EXPECT_EQ(line.buffer.size(), static_cast<std::size_t>(size));
    }
    Quendra::DSP::DelayLine<double> line(1000);
    line.buffer[17] = 0.5;
    line.Grow(1500);
    EXPECT_EQ(line.size, 4096);
    line.Grow(1100);
    EXPECT_EQ(line.size, 4096);
    line.Grow(5000);
    EXPECT_EQ(line.size, 32768);
    EXPECT_EQ(line.buffer[17], 0.5);
    EXPECT_EQ(line.buffer[20000], 0.0);
}

TEST(ReverbDelayLine, ReadersReturnWhatWasWrittenTheDelayAgo) {
    for (ReadIdxType mode : {ReadIdxType::Int, ReadIdxType::Float}) {
        ReverbLine line(64);
        line.readIdxType = mode;
        Quendra::Testing::NoAllocationScope audioThread;
        // Each sample reads with the reader set after the previous write.
        bool exact = true;
        for (int n = 0; n < 1000; ++n) {
            if (n > 10) {
                exact = exact && line.Read() == static_cast<float>(n - 10);
            }
            line.Write(static_cast<float>(n));
            line.SetReaderForDelay(10.0f);
        }
        EXPECT_TRUE(exact);
    }
    // Fractional delays interpolate between neighbours.
    ReverbLine line(16);
    line.readIdxType = ReadIdxType::Float;
    for (int n = 0; n < 40; ++n) {
        line.Write(static_cast<float>(n));
    }
    line.SetReaderForDelay(5.25f);
    EXPECT_FLOAT_EQ(line.Read(), 40.0f - 5.25f);
    line.readIdxType = ReadIdxType::Int;
    line.SetReaderForDelay(5.0f);
    EXPECT_FLOAT_EQ(line.Read(), 35.0f);
    line.readIdxType = static_cast<ReadIdxType>(7);
    EXPECT_EQ(line.Read(), 0.0f);
}

TEST(ReverbDelayLine, SwitchingModesKeepsThePlace) {
    DelayLineMultipleReaders<float> multi(4); // size 16
    multi.SetReaderCount(19);
    EXPECT_EQ(multi.readIndices.size(), 19u);
    multi.readIndices[0] = -3;
    multi.CopyOldIndexToNewIndex(ReadIdxType::Float);
    EXPECT_FLOAT_EQ(multi.readPositions[0], 13.0f);
    multi.readPositions[1] = 12.5f;
    multi.readPositions[2] = -0.5f;
    multi.CopyOldIndexToNewIndex(ReadIdxType::Int);
    EXPECT_EQ(multi.readIndices[1], 13);
    EXPECT_EQ(multi.readIndices[2], 15);

    ReverbLine single(4);
    single.readPosition = -0.5f;
    single.CopyOldIndexToNewIndex(ReadIdxType::Int);
    EXPECT_EQ(single.readIndex, -1);
    // Reading that index stays inside the ring.
    single.buffer[15] = 3.0f;
    EXPECT_EQ(single.Read(), 3.0f);

    multi.Clear();
    EXPECT_EQ(multi.readIndices[1], 0);
    EXPECT_EQ(multi.writeIndex, 0);
}

TEST(ReverbSmoothed, TargetsThresholdsAndArrival) {
    Smoothed<double> value;
    value.SetTarget(100.0);
    EXPECT_DOUBLE_EQ(value.threshold, 0.5);
    Smoothed<float> small;
    small.SetTarget(0.1f);
    small.SetTarget(0.2f);
    EXPECT_FLOAT_EQ(small.threshold, 0.01f);

    value.coefficient = 0.001;
    for (int i = 0; i < 1000; ++i) {
        value.Step();
    }
    EXPECT_NEAR(value.value, 100.0 * (1.0 - std::pow(0.999, 1000)), 1e-9);
    EXPECT_FALSE(value.Arrived());
    value.value = 99.6;
    EXPECT_TRUE(value.Arrived());
    EXPECT_EQ(value.value, 100.0);
}

TEST(FdnDelayLine, SizingAndSampleRateChanges) {
    DelayLine<float> line;
    line.init(20.0f, 44100);
    EXPECT_EQ(line.capacity, 1024u);
    EXPECT_FLOAT_EQ(line.maximumLength, 1000.0f * 1024 / 44100);
    EXPECT_FLOAT_EQ(line.delay, 882.0f);

    DelayLine<double> longLine;
    longLine.init(2000.0f, 44100);
    EXPECT_EQ(longLine.capacity, 131072u);
    EXPECT_NEAR(longLine.maximumLength, 2972.15, 0.01);
    longLine.buffer[5] = 0.25;
    longLine.setSampleRate(32000);
    EXPECT_EQ(longLine.capacity, 131072u);
    EXPECT_EQ(longLine.buffer[5], 0.25);
    EXPECT_FLOAT_EQ(longLine.delay, 64000.0f);
    longLine.setSampleRate(48000);
    EXPECT_EQ(longLine.capacity, 262144u);
    EXPECT_EQ(longLine.buffer[5], 0.0);
    EXPECT_FLOAT_EQ(longLine.delay, 96000.0f);

    // A second, shorter init keeps the buffer and its contents.
    longLine.buffer[9] = 1.0;
    longLine.init(10.0f, 48000);
    EXPECT_EQ(longLine.capacity, 262144u);
    EXPECT_EQ(longLine.buffer[9], 1.0);
    // Delay times beyond the buffer are held at its length.
    line.SetDelayTime(1e6f);
    EXPECT_FLOAT_EQ(line.delayTime, line.maximumLength);

    // Under a sample: no buffer, and processing gives silence.
    DelayLine<float> empty;
    empty.init(0.0f, 44100);
    EXPECT_EQ(empty.capacity, 0u);
    EXPECT_EQ(empty.processAudio(1.0f), 0.0f);
}

TEST(FdnDelayLine, IntegerAndFractionalDelays) {
    for (int rate : {44100, 48000, 96000}) {
        DelayLine<double> line;
        line.init(10.0f, rate);
        line.SetDelayTime(1000.0f / static_cast<float>(rate)); // one sample
        double previous = 0.0;
        for (int n = 1; n < 50; ++n) {
            ASSERT_NEAR(line.processAudio(n), previous, 1e-9) << rate;
            previous = n;
        }
        line.SetDelayTime(1.5f * 1000.0f / static_cast<float>(rate));
        line.processAudio(100.0);
        line.processAudio(200.0);
        EXPECT_NEAR(line.processAudio(300.0), 150.0, 0.01) << rate;
    }
}

TEST(FdnCombs, FeedbackZeroIsAPlainDelayAndTheLfoSweepsTheDelay) {
    LPCombFilter<float> comb;
    DelayLine<float> plain;
    comb.init(5.0f, 48000);
    plain.init(5.0f, 48000);
    for (int n = 0; n < 2000; ++n) {
        const float x = std::sin(0.01f * static_cast<float>(n));
        ASSERT_EQ(comb.processAudio(x), plain.processAudio(x)) << n;
    }

    // Wrap-around of the phase is one subtraction.
    LFO lfo;
    lfo.phase = 4095.9f;
    lfo.increment = 0.2f;
    lfo.Next();
    EXPECT_NEAR(lfo.phase, 0.1f, 1e-3f);
    lfo.waveform = 3;
    lfo.createTable();
    EXPECT_EQ(lfo.table[2048], 1.0f);
    EXPECT_EQ(lfo.table[2049], 0.0f);
    lfo.waveform = 2;
    lfo.createTable();
    EXPECT_EQ(lfo.table[0], 1.0f);
    EXPECT_EQ(lfo.table[2048], -1.0f);
    lfo.waveform = 0;
    lfo.createTable();
    EXPECT_FLOAT_EQ(lfo.table[4095], 1.0f - 2.0f / 4096);

    for (bool unipolar : {false, true}) {
        ModDelay<double> mod;
        mod.init(40.0f, 48000);
        mod.centerDelayTime = 20.0f;
        mod.depth = 5.0f;
        mod.SetUnipolar(unipolar);
        mod.SetRate(2.0f);
        mod.setSampleRate(48000);
        float low = 1e9f, high = -1e9f;
        Quendra::Testing::NoAllocationScope audioThread;
        for (int n = 0; n < 48000; ++n) {
            mod.processAudio(0.0);
            low = std::min(low, mod.delayTime);
            high = std::max(high, mod.delayTime);
        }
        EXPECT_NEAR(low, unipolar ? 20.0f : 15.0f, 0.01f);
        EXPECT_NEAR(high, 25.0f, 0.01f);
    }
    // A modulated delay below zero is held at 0 ms: one sample.
    ModDelay<float> under;
    under.init(10.0f, 44100);
    under.depth = 50.0f;
    under.SetRate(1.0f);
    for (int n = 0; n < 44100; ++n) {
        under.processAudio(0.0f);
        ASSERT_GE(under.delay, 1.0f);
    }

    Modulation<float> chorus;
    chorus.init(40.0f, 44100);
    chorus.SetMaximumDepth(8.0f);
    chorus.SetAmount(0.5f);
    EXPECT_FLOAT_EQ(chorus.Depth(), 4.0f);
    chorus.wet = 0.0f;
    chorus.dry = 1.0f;
    EXPECT_FLOAT_EQ(chorus.processAudio(0.75f), 0.75f);
}
