#pragma once

// The song's playback speed and direction. Two records: the current one and
// the one used while the engine properties bypass varispeed and transpose
// (forward at normal speed unless the transport turns it round). The main
// thread edits the record in force and hands it back with SetDirection; the
// audio threads read the direction and cooked speed in force through atomics.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"

#include <atomic>
#include <cstdint>

class PlaybackSpeedController {
public:
    static PlaybackSpeedController& Instance();

    // True when the engine properties say varispeed and transpose are
    // bypassed; the bypass record then applies.
    static bool BypassSpeedAndTranspose();

    // Main thread: the records.
    const StreamingSpeedAndDirection& GetCurrent() const { return current_; }
    const StreamingSpeedAndDirection& GetBypass() const { return bypass_; }
    // The record that applies now (a copy to edit and hand back).
    StreamingSpeedAndDirection GetInForce() const { return BypassSpeedAndTranspose() ? bypass_ : current_; }

    // Stores the record as the one in force and notifies the listeners when
    // its direction, speed, pitch or transpose mode changed.
    void SetDirection(const StreamingSpeedAndDirection& record);
    // Forward at normal speed without transposition, for both records;
    // notifies.
    void Reset();

    // Any thread, no lock: the direction (0 forward, 1 backwards) and the
    // cooked speed factor of the record in force.
    std::int32_t GetPlaybackDirection() const;
    float GetPlaybackSpeed() const;

    // Fires on the main thread after the record in force changed.
    Vov::Delegate<> OnSpeedChanged;

private:
    PlaybackSpeedController();
    void Publish();

    StreamingSpeedAndDirection current_;
    StreamingSpeedAndDirection bypass_;
    std::atomic<std::int32_t> currentDirection_{0};
    std::atomic<float> currentSpeed_{1.0f};
    std::atomic<std::int32_t> bypassDirection_{0};
    std::atomic<float> bypassSpeed_{1.0f};
};
