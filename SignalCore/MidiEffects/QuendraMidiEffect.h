#pragma once

// The base of the built-in effects that work on MIDI instead of audio. A
// MIDI effect has parameters, presets, a settings chunk and an editor like
// an audio effect, but its work is ProcessEvents, which the engine calls
// once per audio block with the block's incoming events; its output leaves
// through the host callback (EnqueueOutputMidiEvent). The audio path does
// nothing. ProcessEvents runs on the audio thread and must not allocate.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <cstdint>

namespace Quendra::DSP {

// The input of one block, owned by the engine's plug-in instance and lent
// to the effect for the call: up to 800 events sorted by offset (stable),
// the count of valid events and a word of the engine's queue bookkeeping.
struct SortedEventsList {
    static constexpr int kCapacity = 800;
    QuendraMidiEvent events[kCapacity];
    std::int32_t count = 0;
    std::int32_t reserved = 0;
};

class QuendraMidiEffect : public QuendraEffect {
public:
    // Audio passes through untouched.
    void ProcessInternalNoninterleaved(double**, int, tWAVEFORMATEX*, ProcessFlags&) final {}

    // position: the streaming position of the block's first frame (a jump
    // when it differs from the previous position plus its frames); events:
    // the block's input, offsets relative to position.
    virtual void ProcessEvents(long long position, int frames, SortedEventsList* events) = 0;

    // Written by the engine before every ProcessEvents call.
    void SetTransportPlaying(bool playing) { transportPlaying_ = playing; }
    bool IsTransportPlaying() const { return transportPlaying_; }

    // The effective velocity or controller value of an event.
    static float EffectiveValue(const QuendraMidiEvent& event) {
        return event.value != -1.0f ? event.value : static_cast<float>(event.midiData[2]);
    }

private:
    bool transportPlaying_ = false;
};

} // namespace Quendra::DSP
