#pragma once

// What a built-in effect may ask of the plug-in instance that hosts it. The
// engine's built-in instance implements it; tests use a fake host.

#include "SignalCore/EffectFramework/EffectRecords.h"

namespace Quendra::DSP {

// A position as measure, beat and tick.
struct MusicalPosition {
    int measure = 0;
    int beat = 0;
    int tick = 0;
};

class QuendraEffectHostCallback {
public:
    virtual ~QuendraEffectHostCallback() = default;
    // Tempo at the start of the song, in beats per minute.
    virtual float GetSongBpm() = 0;
    // Time signature at the start of the song.
    virtual void GetSongTimeSignature(int& numerator, int& denominator) = 0;
    // Queues a MIDI event (offset relative to the current block) to the
    // instance's output. Called on the audio thread: must not allocate.
    virtual void EnqueueOutputMidiEvent(const QuendraMidiEvent& event, bool flag) = 0;
    virtual bool HasOutputMidiEventsQueue() = 0;
    // Stores the playback position in samples and returns it as measure, beat, tick.
    virtual MusicalPosition GetStreamingPosition(long long& samples) = 0;
    // The current processing position in samples.
    virtual long long GetStreamingSamplePosition() = 0;
    virtual void SetAraEditorMode(bool on) = 0;
    // True on a MIDI channel; sets isDrums on a drum channel.
    virtual bool IsHostedOnInstrumentTrack(bool& isDrums) = 0;
};

} // namespace Quendra::DSP
