#include "SignalCore/EffectFramework/Oscilloscope.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/ClassicRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Quendra::DSP::Oscilloscope::Oscilloscope;
using Quendra::Testing::ClassicRig;
using Quendra::Testing::NoAllocationScope;

namespace {

Oscilloscope& Of(ClassicRig& rig) {
    return *static_cast<Oscilloscope*>(rig.host.Effect());
}

} // namespace

TEST(Oscilloscope, CapturesLeftRightMidAndSideWithoutTouchingTheAudio) {
    ClassicRig rig(1020, 48000, 2, 64, 512);
    Oscilloscope& scope = Of(rig);
    auto& buffer = scope.DoubleBuffer();
    EXPECT_EQ(buffer.size, 240000);
    EXPECT_EQ(scope.FloatBuffer().size, 240000);
    scope.changeBufferSizeS(0.5f);
    EXPECT_EQ(buffer.size, 24000);
    EXPECT_EQ(scope.FloatBuffer().size, 240000) << "only the active buffer changes";

    std::vector<std::vector<double>> audio = {Quendra::Testing::Noise<double>(512, 1),
                                              Quendra::Testing::Noise<double>(512, 2)};
    const auto input = audio;
    {
        NoAllocationScope guard;
        rig.Run(audio, 0, 512);
    }
    EXPECT_EQ(audio, input);
    for (int i : {0, 7, 511}) {
        const double l = input[0][static_cast<std::size_t>(i)], r = input[1][static_cast<std::size_t>(i)];
        EXPECT_EQ(buffer.Sample(0, i), l);
        EXPECT_EQ(buffer.Sample(1, i), r);
        EXPECT_EQ(buffer.Sample(2, i), (l + r) / 2);
        EXPECT_EQ(buffer.Sample(3, i), (l - r) / 2);
    }
    EXPECT_EQ(buffer.writePosition.load(), 512);

    // A block longer than the buffer is cut.
    scope.changeBufferSizeS(100.0f / 48000.0f);
    ASSERT_EQ(buffer.size, 100);
    rig.Run(audio, 0, 512);
    EXPECT_EQ(buffer.writePosition.load(), 0);
    EXPECT_EQ(buffer.Sample(0, 99), input[0][99]);

    // Frozen: nothing changes.
    EXPECT_TRUE(scope.switchFreeze());
    std::vector<std::vector<double>> other(2, std::vector<double>(512, 0.25));
    rig.Run(other, 0, 512);
    EXPECT_EQ(buffer.Sample(0, 5), input[0][5]);
    EXPECT_FALSE(scope.switchFreeze());
    rig.Run(other, 0, 512);
    EXPECT_EQ(buffer.Sample(0, 5), 0.25);
}

TEST(Oscilloscope, TempoModeFollowsTheSongPosition) {
    ClassicRig rig(1020, 48000, 1, 32, 512);
    Oscilloscope& scope = Of(rig);
    auto& buffer = scope.FloatBuffer();
    rig.host.SetSong(120.0f, 4, 4);
    rig.host.SetPlaying(false);
    scope.changeBufferSize(4.0f);
    std::vector<std::vector<float>> audio(1, std::vector<float>(512, 0.5f));
    rig.Run(audio, 0, 512);
    EXPECT_EQ(buffer.size, 96000) << "four beats at 120 bpm";
    rig.host.SetSong(60.0f, 4, 4);
    rig.Run(audio, 0, 512);
    EXPECT_EQ(buffer.size, 192000) << "the tempo reaches the buffer at the next block";
    rig.host.SetSong(120.0f, 4, 4);
    rig.Run(audio, 0, 512);
    ASSERT_EQ(buffer.size, 96000);

    rig.host.SetSongPosition(250000);
    rig.host.SetPlaying(true);
    rig.Run(audio, 0, 1);
    EXPECT_EQ(buffer.readPosition.load(), 58000);
    EXPECT_EQ(buffer.writePosition.load(), 58001);
    EXPECT_EQ(buffer.Sample(0, 58000), 0.5f);

    // A slower tempo than the prepared five seconds hold is limited to them,
    // on the audio thread without allocating.
    NoAllocationScope guard;
    rig.host.SetSong(30.0f, 4, 4);
    rig.Run(audio, 0, 512);
    EXPECT_EQ(buffer.size, 240000);
}

TEST(Oscilloscope, ABlockThatFindsTheBufferBusyIsSkipped) {
    ClassicRig rig(1020, 44100, 1, 32, 256);
    auto& buffer = Of(rig).FloatBuffer();
    std::atomic<bool> held{false}, release{false};
    std::thread editor([&] {
        std::lock_guard<std::recursive_mutex> lock(buffer.mutex);
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
    });
    while (!held) {
        std::this_thread::yield();
    }
    std::vector<std::vector<float>> audio(1, std::vector<float>(256, 0.75f));
    rig.Run(audio, 0, 256);
    release = true;
    editor.join();
    EXPECT_EQ(buffer.writePosition.load(), 0);
    rig.Run(audio, 0, 256);
    EXPECT_EQ(buffer.writePosition.load(), 256);
}

TEST(Oscilloscope, SettingsParametersAndChunk) {
    Oscilloscope scope;
    EXPECT_EQ(scope.GetParam(0), 0.5f);
    scope.SetParam(0, 1.0f, false);
    EXPECT_EQ(scope.Settings().viewMode, 2);
    scope.DoSetParam(7, 0.5f, false);
    scope.DoSetParam(9, 0.25f, false);
    EXPECT_EQ(scope.Settings().verticalZoom, 50.0f);
    EXPECT_EQ(scope.GetParam(9), 0.25f);
    EXPECT_EQ(scope.GetParam(12), 1.0f);
    // Automation reaches no setting.
    scope.DoSetParam(2, 1.0f, true);
    EXPECT_EQ(scope.Settings().channel, 0);
    EXPECT_EQ(scope.GetParametersInfo()->type, 0);

    scope.Settings().waveOffset = 33;
    std::vector<char> chunk;
    scope.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 36u);
    Oscilloscope copy;
    copy.SetSettingsChunk(chunk);
    std::vector<char> again;
    copy.GetSettingsChunk(again);
    EXPECT_EQ(again, chunk);

    Oscilloscope part;
    std::vector<char> twenty(chunk.begin(), chunk.begin() + 20);
    part.SetSettingsChunk(twenty);
    EXPECT_EQ(part.Settings().viewMode, 2);
    EXPECT_EQ(part.Settings().verticalZoom, 1.0f) << "fields past the end keep their values";
    EXPECT_EQ(part.Settings().waveOffset, 50);
    std::vector<char> three(3, 1);
    part.SetSettingsChunk(three);
    EXPECT_EQ(part.Settings().viewMode, 2);
}
