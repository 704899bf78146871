#pragma once

// Loop chains: a run of consecutive items of a container that repeat the
// same stretch of the same source end to end (same name ignoring case, same
// indent, the same group id, each copy starting right after the previous
// one). Dragging the end of such a part lengthens or shortens the chain by
// whole copies plus a shorter last one. Main thread; edits may allocate.

#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <memory>

class TrackItemComposite;
struct TrackItemWithSpeed;
class ZoomState;

class TrackItemMultipleWrapper {
public:
    struct LoopInfo {
        std::int32_t count = 0;
        TimeUnit last = 0;
        TimeUnit total = 0;
        TimeUnit loop = 0;
    };

    TrackItemMultipleWrapper() = default;
    virtual ~TrackItemMultipleWrapper() = default;

    void SetPart(TrackItemComposite* container, int index);
    // The chain's first item (and its index); empty when the wrapped entry
    // or one on the way back is missing.
    std::shared_ptr<TrackItemWithSpeed> GetTrackItem(int& firstIndex) const;
    std::shared_ptr<TrackItemWithSpeed> GetTrackItem() const;
    TimeUnit GetOffset() const;
    int OrderInLoop() const { return index_ - first_; }
    // Copies needed to cover `length` (at most 202) and the last one's length.
    LoopInfo GetLoopInfo(TimeUnit length) const;
    LoopInfo GetCurrentLoopInfo() const;
    virtual void SnapToEvenLoop(TimeUnit&) {}
    void AutoLoop(TimeUnit length);
    void SetLength(TimeUnit length, bool autoLoop);
    // With Shift held, moves every item after the chain by `delta`; false
    // when the edit may not continue.
    bool ShiftFollowingParts(TimeUnit delta, TimeUnit end, TimeUnit unused);
    bool CheckFades(const ChannelPart& address);
    bool parti_uguali_controllo_loop(int i, int j, TimeUnit length) const;

    // Whether Shift is held; the application installs its query.
    static bool (*isShiftPressed)();

protected:
    // The loop length: one copy with speed, limited by what the source holds.
    TimeUnit LoopLength() const;

    int index_ = 0;
    int first_ = 0;
    TrackItemComposite* container_ = nullptr;
};

// Snaps dragged lengths to whole loops when within 5 pixels.
class TrackItemMultipleWrapperSnapper : public TrackItemMultipleWrapper {
public:
    explicit TrackItemMultipleWrapperSnapper(const ZoomState* zoom) : zoom_(zoom) {}
    void SnapToEvenLoop(TimeUnit& length) override;

private:
    const ZoomState* zoom_;
};
