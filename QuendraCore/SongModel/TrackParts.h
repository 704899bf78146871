#pragma once

// Index views over a container of parts: how many parts there are, where
// part i starts, how long it is and what it plays, and the neighbourhood
// tests between parts (back to back, looped, overlapping). A channel's view
// follows its current parts; TrackPartsItems owns any other container.

#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/TimeBase/TimeValues.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <string>

class Channel;
class ChannelManager;
class TrackItem;
class TrackItemComposite;
struct TrackItemWithSpeed;

class CheckTrackItemSelected {
public:
    virtual ~CheckTrackItemSelected() = default;
    virtual bool IsSelected(Channel* channel, int index) = 0;
};

class TrackPartsBase {
public:
    virtual TrackItemComposite* GetParts() const = 0;
    virtual TimeUnit get_offset(int index);
    virtual TimeUnit get_length(int index);
    virtual void set_offset(int index, TimeUnit offset);
    virtual ~TrackPartsBase() = default;
    virtual void RemoveOverlapping() = 0;

    int Count() const;
    TrackItem* GetTrackItem(int index) const;
    tWAVEFORMATEX get_format(int index);
    bool IsBeingRecorded(int index) const;
    std::string GetItemName(int index) const;
    void set_length(int index, TimeUnit length);
    void set_start(int index, TimeUnit start);
    TimeUnit get_start(int index) const;
    bool PartOverlapsWithAnyOtherPart(int index) const;
    bool IsPartSelected(Channel* channel, int index) const;

    // a's end (with speed) + 1 is b's offset.
    template <typename T>
    static bool AreBackToBack(const T& a, const T& b);
    // Back to back, the same source (names equal ignoring case) and indent,
    // and the same group id, which is not -1.
    static bool AreLooped(const TrackItemWithSpeed& a, const TrackItemWithSpeed& b);
    // Source names compare byte by byte, ignoring letter case.
    static bool SameNameIgnoringCase(const std::string& a, const std::string& b);

    // Answers IsPartSelected; the application installs its own.
    static CheckTrackItemSelected* checkSelected;
};

class TrackPartsChannel : public TrackPartsBase {
public:
    explicit TrackPartsChannel(Channel* channel) : channel_(channel) {}
    TrackItemComposite* GetParts() const override;
    // The track length for an index without a part.
    TimeUnit get_length(int index) override;
    // Replaces the channel's parts by the parts actually heard.
    void RemoveOverlapping() override;

private:
    Channel* channel_;
};

class TrackPartsItems : public TrackPartsBase {
public:
    explicit TrackPartsItems(TrackItemComposite* items = nullptr) : items_(items) {}
    TrackPartsItems(const TrackPartsItems&) = delete;
    TrackPartsItems& operator=(const TrackPartsItems&) = delete;
    ~TrackPartsItems() override;
    TrackItemComposite* GetParts() const override { return items_; }
    void RemoveOverlapping() override {}
    // Replaces the container held (the previous one is not destroyed).
    void SetPartItems(TrackItemComposite* items) { items_ = items; }

private:
    TrackItemComposite* items_;
};

namespace Quendra::UI {
// The item at a part index of a track's current parts, or null.
TrackItem* GetPartChecked(ChannelManager* manager, int track, int part);
// The part an address names (audio, MIDI or step), or null.
TrackItem* GetPartChecked(ChannelManager* manager, const ChannelPart& address);
} // namespace Quendra::UI

// The host's current recording format: what a track view without a part
// reports.
tWAVEFORMATEX DefaultWaveformat();
