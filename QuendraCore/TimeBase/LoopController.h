#pragma once

// The song's loop: the loop-play switch (the first field, read as a byte by
// callers) and the loop span in sample frames, both ends inclusive. What it
// needs of the transport, the engine and the loop markers it asks through
// LoopController::Engine, which those subsystems install; without it the
// controller keeps its own state only.

#include "QuendraCore/TimeBase/TimeValues.h"

#include <functional>

namespace Quendra {

class LoopController {
public:
    bool loopPlay = false;
    TimeUnitSpan loopSpan;

    struct Engine {
        std::function<bool()> isPlaying;
        // The position the engine is processing.
        std::function<TimeUnit()> processingPosition;
        // Repositions playback (with resync) to a position.
        std::function<void(TimeUnit)> repositionWithResync;
        // The playback origin, read and written.
        std::function<TimeUnit()> getOrigin;
        std::function<void(TimeUnit)> setOrigin;
        // The span of the loop markers; void when the song has none.
        std::function<TimeUnitSpan()> loopMarkers;
        // Moves the loop markers to a span.
        std::function<void(const TimeUnitSpan&)> setLoopMarkers;
    };

    // The process-wide controller, made on first use.
    static LoopController& Instance();

    void SetEngine(Engine engine) { engine_ = std::move(engine); }

    // Sets the switch; when it changes during playback and the loop span is
    // usable, repositions to the processing position, or to the loop start
    // when that position lies beyond the loop end.
    void SetLoopPlay(bool on);
    bool GetLoopPlay() const { return loopPlay; }
    // While looping over more than 2 frames, an origin after the loop end
    // moves to the loop start.
    void CheckStartPlaybackInRange();
    // Takes the loop span from the loop markers; with `reposition` and while
    // looping playback, applies the reposition rule of SetLoopPlay.
    void OnMarkersPositionChanged(bool reposition);
    // Clears what one playback run accumulated.
    void Reset();
    // Sets the loop span (and the markers) from a span, ends in order.
    void AdjustLoopSpanFromSelection(TimeUnitSpan& span);

    // A span the loop can play: set and longer than 2 frames.
    bool IsLoopUsable() const;
    // Loop turnarounds since the last Reset.
    long long GetTurnarounds() const { return turnarounds_; }
    void OnTurnaround() { ++turnarounds_; }

private:
    void RepositionForLoop();

    Engine engine_;
    long long turnarounds_ = 0;
};

} // namespace Quendra
