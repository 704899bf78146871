#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quendra::DSP;
using namespace Quendra::Testing;

namespace {

// Echoes every note one octave up, through the host's output queue.
class OctaveUp : public QuendraMidiEffect {
public:
    bool DoSetParam(int, float, bool) override { return false; }
    float GetParam(int) override { return 0.0f; }
    int GetParamCountReal() override { return 0; }
    std::string GetName() override { return "Octave up"; }
    const EffectParamInfo* GetParametersInfo() const override { return nullptr; }

    void ProcessEvents(long long position, int frames, SortedEventsList* events) override {
        QuendraEffectHostCallback* host = GetHost();
        if (!host || !host->HasOutputMidiEventsQueue()) {
            return;
        }
        jumped = position != expected;
        expected = position + frames;
        for (int i = 0; i < events->count; ++i) {
            QuendraMidiEvent out = events->events[i];
            out.midiData[1] = static_cast<std::uint8_t>(std::min(127, out.midiData[1] + 12));
            host->EnqueueOutputMidiEvent(out, true);
        }
    }

    long long expected = 0;
    bool jumped = false;
};

} // namespace

TEST(MidiEffectBase, ProcessesEventsThroughTheHostAndLeavesAudioAlone) {
    constexpr int kId = 2000;
    BuiltinEffectCreator previous = ReplaceBuiltinEffect(kId, [] { return std::make_unique<OctaveUp>(); });
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kId));
    host.OnEffectInstantiation(true);
    host.InitProcessing(48000, 2, 256, 64);
    auto* effect = static_cast<OctaveUp*>(host.Effect());

    // Audio handed to a MIDI effect comes back bit-identical.
    std::vector<double> left(256), right(256);
    for (int i = 0; i < 256; ++i) {
        left[i] = 0.001 * i;
        right[i] = -0.002 * i;
    }
    const std::vector<double> before = left;
    double* channels[2] = {left.data(), right.data()};
    host.ProcessBuffer(channels, 256, {});
    EXPECT_EQ(left, before);

    auto list = std::make_unique<SortedEventsList>();
    list->count = SortedEventsList::kCapacity;
    for (int i = 0; i < list->count; ++i) {
        list->events[i].deltaFrames = i % 256;
        list->events[i].midiData[0] = 0x90;
        list->events[i].midiData[1] = static_cast<std::uint8_t>(i % 100);
        list->events[i].midiData[2] = 100;
    }
    {
        NoAllocationScope audioThread;
        effect->SetTransportPlaying(true);
        effect->ProcessEvents(0, 256, list.get());
    }
    ASSERT_EQ(host.OutputEvents().size(), 800u);
    EXPECT_EQ(host.OutputEvents()[799].midiData[1], 99 % 100 + 12);
    EXPECT_FALSE(effect->jumped);
    effect->ProcessEvents(1000, 256, list.get());
    EXPECT_TRUE(effect->jumped);

    // An instance without an output queue gets nothing; an empty list is valid.
    host.SetHasMidiQueue(false);
    list->count = 0;
    effect->ProcessEvents(1256, 256, list.get());
    EXPECT_EQ(host.OutputEvents().size(), 1600u);
    EXPECT_TRUE(effect->IsTransportPlaying());

    QuendraMidiEvent event;
    event.midiData[2] = 64;
    EXPECT_EQ(QuendraMidiEffect::EffectiveValue(event), 64.0f);
    event.value = 100.5f;
    EXPECT_EQ(QuendraMidiEffect::EffectiveValue(event), 100.5f);
    ReplaceBuiltinEffect(kId, previous);
}
