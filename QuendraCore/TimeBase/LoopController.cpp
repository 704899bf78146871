#include "QuendraCore/TimeBase/LoopController.h"

namespace Quendra {

LoopController& LoopController::Instance() {
    static LoopController controller;
    return controller;
}

bool LoopController::IsLoopUsable() const {
    return !loopSpan.isVoid && loopSpan.end - loopSpan.start > 2;
}

void LoopController::RepositionForLoop() {
    if (!engine_.isPlaying || !engine_.isPlaying() || !engine_.repositionWithResync || !IsLoopUsable()) {
        return;
    }
    const TimeUnit position = engine_.processingPosition ? engine_.processingPosition() : loopSpan.start;
    engine_.repositionWithResync(loopPlay && position > loopSpan.end ? loopSpan.start : position);
}

void LoopController::SetLoopPlay(bool on) {
    if (on == loopPlay) {
        return;
    }
    loopPlay = on;
    RepositionForLoop();
}

void LoopController::CheckStartPlaybackInRange() {
    if (!loopPlay || !IsLoopUsable() || !engine_.getOrigin || !engine_.setOrigin) {
        return;
    }
    if (engine_.getOrigin() > loopSpan.end) {
        engine_.setOrigin(loopSpan.start);
    }
}

void LoopController::OnMarkersPositionChanged(bool reposition) {
    if (engine_.loopMarkers) {
        TimeUnitSpan markers = engine_.loopMarkers();
        if (!markers.isVoid) {
            markers.AssurePositive();
        }
        loopSpan = markers;
    }
    if (reposition && loopPlay) {
        RepositionForLoop();
    }
}

void LoopController::Reset() {
    turnarounds_ = 0;
}

void LoopController::AdjustLoopSpanFromSelection(TimeUnitSpan& span) {
    TimeUnitSpan adjusted = span;
    adjusted.AssurePositive();
    adjusted.SetNotVoid();
    loopSpan = adjusted;
    if (engine_.setLoopMarkers) {
        engine_.setLoopMarkers(adjusted);
    }
}

} // namespace Quendra
