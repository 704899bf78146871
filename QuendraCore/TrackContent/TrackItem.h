#pragma once

// Items placed on a track's timeline. A TrackItem plays a stretch of a
// source (starting `indent` samples into it, `length` source samples long)
// from `offset` on the timeline; the item's speed object turns source
// lengths into timeline lengths (timeline = source / cooked speed).
// TrackItemPart is the audio part and the base of the MIDI, step and lane
// items, so its virtual operations are the contract those classes fill in.
//
// Items are edited on the main thread; the audio threads read copies in the
// cooked song. Every operation here may allocate.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/Mixing/Crossfade.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"
#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/TimeValues.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TrackItemPart;
class TrackItemMIDI;
class TrackItemStep;
class TrackItemComposite;
class MidiList;
class notemidi;
class Channel;
namespace Quendra {
class TrackItemLaneBase;
}
class tempo_map;

namespace TrackContentClassIds {
inline constexpr std::int32_t Composite = 11;
inline constexpr std::int32_t Part = 12;
inline constexpr std::int32_t MIDI = 13;
inline constexpr std::int32_t Step = 17;
} // namespace TrackContentClassIds

class TrackItem : public Quendra::Serializable {
public:
    TrackItem();
    TrackItem(const TrackItem& other);
    TrackItem& operator=(const TrackItem& other);
    ~TrackItem() override;

    // Saving and reading: one block per class level (TrackItemSerialization.cpp).
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;

    virtual void CopyInfo(const TrackItem* source);
    virtual TrackItemPart* DoGetAudioPartLane() { return nullptr; }
    virtual TrackItemMIDI* DoGetMIDIPartLane() { return nullptr; }
    // The merged lane item of either kind (take lanes), or null.
    virtual Quendra::TrackItemLaneBase* GetLaneBase() { return nullptr; }
    // trunc(remainder + length / speed), in timeline samples.
    virtual TimeUnit GetLengthWithSpeed() const;
    virtual void ExpandBy(double factor);
    virtual std::string GetName() const { return name_; }
    virtual void SetCachedWaveformat(const tWAVEFORMATEX&) {}
    virtual tWAVEFORMATEX GetCachedWaveformat() const { return {}; }
    virtual void SetName(const std::string& name, bool refresh = false);
    virtual TimeUnit GetOffset() const { return offset_.ToSamples(); }
    virtual std::int64_t GetOffsetTicks() const { return offset_.ToTicks(); }
    // The last sample, inclusive; the offset itself for an empty item.
    virtual TimeUnit GetEnd() const;
    virtual void SetOffset(TimeUnit samples);
    virtual void MoveLeft(TimeUnit delta);
    virtual void ShiftIndent(TimeUnit delta);
    virtual TimeUnit GetIndent() const { return indent_; }
    virtual void SetIndent(TimeUnit indent) { indent_ = indent; }
    virtual TimeUnit GetLength() const { return length_; }
    virtual TimeUnit GetEndWithSpeed() const;
    virtual void SetLength(TimeUnit length, bool clamp = false);
    virtual void SetLocked(bool locked) { locked_ = locked; }
    virtual bool IsLocked() const { return locked_; }
    virtual TrackItemMIDI* GetItemMIDI() { return nullptr; }
    virtual TrackItemComposite* GetComposite() { return nullptr; }
    virtual TrackItemPart* GetWavefile() { return nullptr; }
    virtual TrackItemStep* GetItemStep() { return nullptr; }
    virtual tWAVEFORMATEX GetWaveformat();
    virtual TrackItem* Clone() const = 0;
    virtual TrackItem* CloneChangeUniqueId() const { return Clone(); }
    virtual bool IsBeingRecorded() const { return false; }
    virtual void SlideLeft(TimeUnit from, TimeUnit delta);
    virtual void AdjustPositionOnSfreqChange(double ratio);
    virtual bool IsAudio() const { return true; }
    virtual bool IsPianoRoll() const { return false; }
    virtual void CheckFadeOutLength(const ChannelPart&) {}
    virtual void CheckFadeInLength(const ChannelPart&) {}

    std::int32_t GetTimeFormat() const { return timeFormat_; }
    void SetTimeFormat(std::int32_t format) { timeFormat_ = format; }
    std::int32_t GetCustomFps() const { return customFps_; }
    void SetCustomFps(std::int32_t fps) { customFps_ = fps; }
    std::int32_t GetZOrder() const { return zOrder_; }
    void SetZOrder(std::int32_t z) { zOrder_ = z; }
    std::int32_t GetGroupId() const { return groupId_; }
    void SetGroupId(std::int32_t id) { groupId_ = id; }
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected) { selected_ = selected; }
    bool GetFirstFlag() const { return firstFlag_; }
    void SetFirstFlag(bool flag) { firstFlag_ = flag; }
    std::int32_t GetNudge() const { return nudge_; }
    void SetNudge(std::int32_t nudge) { nudge_ = nudge; }
    TimeUnit GetSpeedLengthRemainder() const { return speedRemainder_; }
    void SetSpeedLengthRemainder(TimeUnit remainder) { speedRemainder_ = remainder; }
    const TimeUnitMulti& GetOffsetMulti() const { return offset_; }
    void SetOffsetMulti(const TimeUnitMulti& offset) { offset_ = offset; }

    float GetTranspose() const { return direction_->pitch; }
    void SetTranspose(float semitones);
    StreamingSpeedAndDirection& GetDirection() { return *direction_; }
    const StreamingSpeedAndDirection& GetDirection() const { return *direction_; }
    void SetDirection(const StreamingSpeedAndDirection& direction) { *direction_ = direction; }
    // The cooked speed; a damaged or unset speed counts as 1.
    double GetSpeed() const;

    TimeUnitSpan GetSpan() const;
    TimeUnitSpan GetSpanWithSpeed() const;
    bool Overlaps(const TrackItem& other) const;
    // Sets the length from a timeline length so that it is reproduced exactly.
    void SetLengthAdjustSpeed(TimeUnit timelineLength);
    void SetIndentAdjustSpeed(TimeUnit timelineIndent);
    void converti_ticks_per_quarter(int numerator, int denominator);
    // Ticks when `timeBase` is 1, else samples, keeping the position.
    void SetTimebase(int timeBase);
    void Init();

    template <typename T>
    T* GetLanePart();

    // The source length the item may use from its indent on; the largest
    // value when unbounded.
    virtual TimeUnit GetFileMaxLength() { return std::numeric_limits<TimeUnit>::max(); }

    // Extra values kept with the item and copied, not saved.
    std::int64_t extra[3] = {0, 0, 0};

    // While set, each level reads its own block header before its base
    // class's blocks (the nesting of older MIDI items).
    static bool ReverseTrackItemDeserialization;

    // The song writer's legacy part chunks: nothing is written or read, and
    // the reader gets a new empty part.
    static void SerializeTree(TrackItem*, BrixFiles::CFileBase*) {}
    static void SerializeTreeZOrders(TrackItem*, BrixFiles::CFileBase*) {}
    static TrackItem* DeSerializeTree(BrixFiles::CFileBase* file);
    static void DeSerializeTreeZOrders(TrackItem*, BrixFiles::CFileBase*) {}

protected:
    void SerializeItemBody(BrixFiles::CFileBase& file);
    void DeSerializeItemBody(BrixFiles::CFileBase& file, std::int32_t version);

    TimeUnitMulti offset_;
    TimeUnit length_ = 0;
    bool locked_ = false;
    TimeUnit indent_ = 0;
    std::string name_;
    std::int32_t zOrder_ = 0;
    bool firstFlag_ = false;
    TimeUnit speedRemainder_ = 0;
    std::int32_t groupId_ = -1;
    bool selected_ = false;
    std::int32_t timeFormat_ = 0;
    std::int32_t nudge_ = 0;
    std::int32_t customFps_ = 0;
    std::unique_ptr<StreamingSpeedAndDirection> direction_;
};

template <>
inline TrackItemPart* TrackItem::GetLanePart<TrackItemPart>() {
    return DoGetAudioPartLane();
}
template <>
inline TrackItemMIDI* TrackItem::GetLanePart<TrackItemMIDI>() {
    return DoGetMIDIPartLane();
}

// Measures an item in timeline samples.
struct TrackItemWithSpeed {
    TrackItem* item = nullptr;
    TimeUnitSpan GetSpan() const { return item->GetSpanWithSpeed(); }
    TimeUnit GetFileMaxLength() const;
};

enum class FadeKind : std::int32_t { In = 0, Out = 1 };

class TrackItemPart : public TrackItem {
public:
    TrackItemPart();
    TrackItemPart(const TrackItemPart& other);
    TrackItemPart& operator=(const TrackItemPart& other);

    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;
    std::int32_t GetClassId() override { return TrackContentClassIds::Part; }

    void CopyInfo(const TrackItem* source) override;
    void SetCachedWaveformat(const tWAVEFORMATEX& format) override { cachedFormat_ = format; }
    tWAVEFORMATEX GetCachedWaveformat() const override { return cachedFormat_; }
    void SetName(const std::string& name, bool refresh = false) override;
    void SetLength(TimeUnit length, bool clamp = false) override;
    TrackItemPart* GetWavefile() override { return this; }
    tWAVEFORMATEX GetWaveformat() override;
    TrackItem* Clone() const override;
    TrackItem* CloneChangeUniqueId() const override;
    void CheckFadeOutLength(const ChannelPart& address) override;
    void CheckFadeInLength(const ChannelPart& address) override;

    virtual void ApplyGhosting() {}
    virtual bool IsGhostTarget() const { return ghostTargetId_ != -1; }
    virtual bool IsGhostSource() const { return ghostSourceId_ != -1; }
    virtual void SetLoopLength(TimeUnit) {}
    virtual TimeUnit GetLoopLength() const { return -1; }
    // Replaces the source by a new file holding only the part's stretch.
    virtual void Trim();
    // Turns the part's MIDI into song-timed events (audio parts add nothing).
    virtual void FlattenInto(notemidi&, bool /*clip*/, bool /*transpose*/, bool /*clipNotes*/, int,
                             Channel* /*channel*/, bool /*mpe*/, bool /*envelopes*/) {}
    virtual void FlattenInto(MidiList*, bool /*clip*/, bool /*transpose*/, bool /*clipNotes*/, int,
                             Channel* /*channel*/, bool /*mpe*/, bool /*envelopes*/) {}
    TimeUnit GetFileMaxLength() override;
    virtual bool GetFollowGlobalBpmForOffset() const { return followBpmForOffset_ != 0; }
    virtual bool GetFollowGlobalBpmForSpeed();
    virtual double GetBpm();
    virtual int GetRootNote();
    virtual void SetMidilistAdjustOffset(MidiList*, tempo_map*) {}

    // Gain and mute.
    std::int32_t GetVolume() const { return volume_; }
    void SetVolume(std::int32_t volume, const ChannelPart& address, bool notify);
    // The part gain as a factor; 0 below -9999.
    double GetVolumeGain() const;
    bool IsMuted() const { return muted_ != 0; }
    void SetIsMuted(bool muted, const ChannelPart& address);
    const std::string& GetComments() const { return comments_; }
    void SetComments(const std::string& comments) { comments_ = comments; }
    std::uint32_t GetColor() const { return colour_; }
    bool IsColorEnabled() const { return (colour_ >> 24) != 0; }
    void SetColorEnabled(bool enabled) { colour_ = (colour_ & 0x00FFFFFFu) | (enabled ? 0xFF000000u : 0u); }
    void SetColor(std::uint32_t rgb) { colour_ = (colour_ & 0xFF000000u) | (rgb & 0x00FFFFFFu); }
    std::int32_t GetTakeIndex() const { return takeIndex_; }
    void SetTakeIndex(std::int32_t take) { takeIndex_ = take; }
    std::int32_t GetUniqueId() const { return uniqueId_; }
    void SetUniqueId(std::int32_t id) { uniqueId_ = id; }
    void CalcUniqueId() { uniqueId_ = lastPartItemUniqueId++; }
    std::int32_t GetGhostSourceId() const { return ghostSourceId_; }
    std::int32_t GetGhostTargetId() const { return ghostTargetId_; }
    void SetGhostSourceId(std::int32_t id) { ghostSourceId_ = id; }
    void SetGhostTargetId(std::int32_t id) { ghostTargetId_ = id; }

    // Crossfades and fades.
    void SetCrossfade(Quendra::CrossfadeSide side, const Quendra::CrossfadeData& data) {
        crossfade_[side & 1] = data;
    }
    const Quendra::CrossfadeData& GetCrossfade(Quendra::CrossfadeSide side) const {
        return crossfade_[side & 1];
    }
    TimeUnit GetFadeIn() const { return std::min(fadeIn_, GetLength()); }
    TimeUnit GetFadeOut() const { return std::min(fadeOut_, GetLength()); }
    TimeUnit GetFadeInRaw() const { return fadeIn_; }
    TimeUnit GetFadeOutRaw() const { return fadeOut_; }
    TimeUnit GetFadeInWithSpeed() const;
    TimeUnit GetFadeOutWithSpeed() const;
    void SetFadeIn(TimeUnit length, const ChannelPart& address, bool notify);
    void SetFadeOut(TimeUnit length, const ChannelPart& address, bool notify);
    void ClearFades();
    void SetFadeCurve(FadeKind kind, EnveloperIntepolation curve, const ChannelPart& address);
    EnveloperIntepolation GetFadeCurve(FadeKind kind) const {
        return kind == FadeKind::In ? fadeInCurve_ : fadeOutCurve_;
    }
    // The curves offered for a fade: {0 "Linear", 1 "Logarithmic"} and the
    // smooth curve of that side.
    static std::map<int, std::string> GetFadeCurveTypes(FadeKind kind);
    // Write the fade into `envelope` over the part's span; false when the
    // fade is shorter than two samples.
    bool GetPartFadeInEvol(vol_evol& envelope, bool withSpeed) const;
    bool GetPartFadeOutEvol(vol_evol& envelope, bool withSpeed) const;
    void NotifyPartVolumeChanged(const ChannelPart& address);
    const std::vector<float>& GetPerPixelPartGainCache() const { return perPixelGain_; }
    void SetPerPixelPartGainCache(std::vector<float> gains) { perPixelGain_ = std::move(gains); }
    void ClearPerPixelPartGain() { perPixelGain_.clear(); }

    // Tempo and key following.
    void SetCustomBpm(float bpm, bool resampleOnlyIfDifferent);
    bool HasCustomBpm() const { return customBpm_ > -1.0f; }
    float GetCustomBpm() const { return customBpm_; }
    bool HasBpmMetadata() {
        GetBpm();
        return bpmCache_ >= 0;
    }
    bool HasRootNoteMetadata() { return GetRootNote() >= 0; }
    void GetAcidMetadata();
    void SetFollowGlobalBpmForOffset(bool follow) { followBpmForOffset_ = follow ? 1 : 0; }
    void SetFollowGlobalBpmForSpeed(bool follow, bool keepPitch);
    std::int32_t GetFollowGlobalBpmForSpeedRaw() const { return followBpmForSpeed_; }
    std::int32_t GetFollowGlobalMusicalKeyRaw() const { return followKey_; }
    void SetFollowGlobalMusicalKey(bool follow);
    bool GetFollowGlobalMusicalKey();
    bool SyncWithSongKey();
    void CheckNeedResample(bool keepPitch);
    bool CanResampleBasedOnBPM();
    void RefreshTempo();
    void CacheInfo() {
        GetRootNote();
        GetBpm();
    }
    void ClearCache() {
        rootNoteCache_ = -999;
        bpmCache_ = -999;
    }
    bool GetCompensateSamplingFreqActive();
    bool GetSamplingFrequencyMismatch();
    void EnablePhaseAlignement(bool enable) { phaseAlignEnabled_ = enable && GetBpm() > 0 ? 1 : 0; }
    bool IsPhaseAlignementEnabled() const { return phaseAlignEnabled_ != 0; }
    void SetPhaseAlignementOffsetRaw(float offset) { phaseAlignOffset_ = offset; }
    float GetPhaseAlignementOffset(bool force) const;
    void AdjustPositionLengthOnSfreqChange(double ratio, TimeUnit& value);
    TimeUnit GetFileLengthCache() const { return fileLengthCache_; }

    // True when one part's span (with speed) holds the other's.
    static bool MustNotCrossfade(const TrackItem& a, const TrackItem& b);

    // Fired when a part's gain, mute, fade lengths or fade curves change.
    static Vov::Delegate<ChannelPart&>& OnPartVolumeChanged();
    // Fired by the command that sets a dominant take segment.
    static Vov::Delegate<StripeID&, TimeUnitSpan&>& OnPartChangedAtSpan();

    // The next unique id of a part (main thread only).
    static std::int32_t lastPartItemUniqueId;

protected:
    void SerializePartBody(BrixFiles::CFileBase& file);
    void DeSerializePartBody(BrixFiles::CFileBase& file, std::int32_t version);
    void FirePartVolumeChanged(const ChannelPart& address);

    Quendra::CrossfadeData crossfade_[2];
    std::int32_t volume_ = 0;
    std::int32_t muted_ = 0;
    std::string comments_;
    std::uint32_t colour_ = 0;
    std::int32_t takeIndex_ = -1;
    std::int32_t uniqueId_ = 0;
    std::int32_t ghostSourceId_ = -1;
    std::int32_t ghostTargetId_ = -1;
    tWAVEFORMATEX cachedFormat_{};
    TimeUnit fadeIn_ = 0;
    TimeUnit fadeOut_ = 0;
    std::vector<float> perPixelGain_;
    EnveloperIntepolation fadeInCurve_ = EnveloperIntepolation::linear;
    EnveloperIntepolation fadeOutCurve_ = EnveloperIntepolation::linear;
    std::int32_t spareInt_ = 0;
    std::int32_t followKey_ = -1;
    bool version5Flag_ = false;
    std::int32_t legacyFollowBpm_ = -1;
    std::int32_t followBpmForOffset_ = 1;
    std::int32_t followBpmForSpeed_ = -1;
    std::int32_t rootNoteCache_ = -999;
    std::int32_t bpmCache_ = -999;
    float customBpm_ = -1.0f;
    std::int64_t fileStampCache_ = -1;
    TimeUnit fileLengthCache_ = -1;
    float phaseAlignOffset_ = 0.0f;
    std::int32_t phaseAlignEnabled_ = 0;
    bool resampleOnlyIfDifferent_ = false;

    friend struct TrackItemPartSavedFields;
};

// Ordering predicates, used with stable sorts.
bool TrackItemSort(const TrackItem* a, const TrackItem* b);
bool TrackItemSortInverse(const TrackItem* a, const TrackItem* b);
bool TrackItemSortByZOrder(const TrackItem* a, const TrackItem* b);
bool TrackItemSortByInverseZOrder(const TrackItem* a, const TrackItem* b);

// The 320-byte part record of the old song format.
struct parte {
    char name[260];
    std::uint32_t offset;
    std::uint8_t unused1[20];
    std::uint32_t indent;
    std::int32_t length;
    std::uint8_t unused2[8];
    std::uint32_t flags;
    std::uint8_t unused3[16];
};
static_assert(sizeof(parte) == 320);

parte TrackItemToParte(TrackItem* item);
// A new part owned by the caller; z-order -index.
TrackItemPart* TrackItemFromParte(const parte& record, int index);
