// The MIDI effects in ns per input event: the arpeggiator (three keys,
// "Go Up", 1/16 at 120 BPM) and the MIDI harmonizer (its default preset of
// two voices, and all twelve voices), fed chords of note-ons and note-offs
// in blocks of 512 frames at 48 kHz.

#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Quendra::DSP::QuendraMidiEvent;

// Swallows the output the way the engine's queue takes it.
class CountingHost : public Quendra::DSP::QuendraEffectHostCallback {
public:
    float GetSongBpm() override { return 120.0f; }
    void GetSongTimeSignature(int& numerator, int& denominator) override {
        numerator = 4;
        denominator = 4;
    }
    void EnqueueOutputMidiEvent(const QuendraMidiEvent& event, bool) override { sent += event.midiData[1]; }
    bool HasOutputMidiEventsQueue() override { return true; }
    Quendra::DSP::MusicalPosition GetStreamingPosition(long long& samples) override {
        samples = 0;
        return {};
    }
    long long GetStreamingSamplePosition() override { return 0; }
    void SetAraEditorMode(bool) override {}
    bool IsHostedOnInstrumentTrack(bool& isDrums) override {
        isDrums = false;
        return false;
    }
    long long sent = 0;
};

void RunMidiEffect(benchmark::State& state, int id, int voices) {
    auto base = Quendra::DSP::CreateBuiltinEffect(id);
    auto* effect = static_cast<Quendra::DSP::QuendraMidiEffect*>(base.get());
    CountingHost host;
    effect->SetHost(&host);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = 48000;
    effect->CheckCookProperties(&format, true);
    effect->SetTransportPlaying(true);
    for (int v = 0; v < voices; ++v) {
        effect->SetParam(2, static_cast<float>(v) / 11.0f, false); // select the voice
        effect->SetParam(12, 0.0f, false);                         // bypass off
        effect->SetParam(6, static_cast<float>(v) / 11.0f, false); // an interval of its own
    }
    auto list = std::make_unique<Quendra::DSP::SortedEventsList>();
    long long position = 0;
    long long events = 0;
    int block = 0;
    for (auto _ : state) {
        list->count = 0;
        const bool on = block % 2 == 0;
        for (int k = 0; k < 3; ++k) {
            QuendraMidiEvent& e = list->events[list->count++];
            e = QuendraMidiEvent{};
            e.midiData[0] = on ? 0x90 : 0x80;
            e.midiData[1] = static_cast<std::uint8_t>(60 + 4 * k + block % 5);
            e.midiData[2] = on ? 100 : 0;
            e.deltaFrames = 100 * k;
        }
        effect->ProcessEvents(position, 512, list.get());
        position += 512;
        events += list->count;
        ++block;
    }
    benchmark::DoNotOptimize(host.sent);
    state.counters["ns_per_event"] = benchmark::Counter(
        static_cast<double>(events) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Arpeggiator(benchmark::State& state) {
    RunMidiEffect(state, 2000, 0);
}
BENCHMARK(BM_Arpeggiator);
void BM_MidiHarmonizerDefault(benchmark::State& state) {
    RunMidiEffect(state, 2001, 0);
}
BENCHMARK(BM_MidiHarmonizerDefault);
void BM_MidiHarmonizerTwelveVoices(benchmark::State& state) {
    RunMidiEffect(state, 2001, 12);
}
BENCHMARK(BM_MidiHarmonizerTwelveVoices);

} // namespace
