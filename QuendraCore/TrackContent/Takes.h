#pragma once

// The alternate takes of a channel. The parts of the current take are the
// channel's own parts (Channel::GetParts); the other takes live in stored
// containers, and the stored container of the current take is refreshed
// from the channel whenever the take changes and when saving. For comping,
// each take may be dominant over spans of time. Main thread only.

#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Channel;
class TrackItemComposite;
class TrackItemPart;

namespace Quendra::AppLogic {

struct AlternateTake {
    AlternateTake();
    AlternateTake(const AlternateTake& other);
    AlternateTake& operator=(const AlternateTake& other);
    AlternateTake(AlternateTake&&) noexcept = default;
    AlternateTake& operator=(AlternateTake&&) noexcept = default;
    ~AlternateTake();

    std::string name;
    std::unique_ptr<TrackItemComposite> parts;
};

class TakesManager {
public:
    // Bit flags; the user interface selects one of 1, 2, 4 and 32.
    enum TakeMode : std::int32_t {
        MergeShowLanes = 1,
        MergeHideLanes = 2,
        KeepSeparate = 4,
        LooperView = 8,
        PunchInRecording = 16,
        OverlapHideLanes = 32,
    };
    using DominantSpans = std::map<std::int32_t, std::vector<TimeUnitSpan>>;

    // One empty take, take 0 current, mode 1.
    explicit TakesManager(Channel* channel);
    TakesManager(const TakesManager& other);
    TakesManager& operator=(const TakesManager& other);
    ~TakesManager();
    void CopyMembers(const TakesManager& other);

    Channel* GetChannel() const { return channel_; }
    void SetChannel(Channel* channel) { channel_ = channel; }
    int GetNumTakes() const { return static_cast<int>(takes_.size()); }
    int GetCurrentTake() const { return currentTake_; }
    const std::string& GetTakeName(int i) const { return takes_.at(static_cast<std::size_t>(i)).name; }
    void SetTakeName(int i, const std::string& name) { takes_.at(static_cast<std::size_t>(i)).name = name; }

    // The take's container; the channel's parts for -1, -2, the current take
    // or an index out of range.
    TrackItemComposite* GetParts(int index) const;
    void UpdateCurrentTake();
    void ResetCurrentTake();
    void DoSelectCurrenTake();
    void SelectTake(int i);
    void SelectNextTake(bool previous);
    void AddAndSelectCloneTake();
    void AppendNewTake();
    void AddAndSelectEmptyTake();
    void DeleteCurrent(bool undoable, bool keepParts);
    void DeleteCurrentParts(bool undoable);
    void DeleteTake(int i);
    void DeleteAllOtherTakes();
    bool DeleteEmptyTakes();
    bool AllTakesEmpty() const;
    void Clear();
    Quendra::Model::Iterator<TrackItemPart*>* GetAllWavefiles() const;
    // Every item of every take, cloned, each with its take index, by offset;
    // null when there is none. Owned by the caller.
    TrackItemComposite* GetAllPartsCloned() const;
    std::int32_t GetMaxZOrder() const;
    void FixPartsUniqueID();

    std::int32_t GetTakeMode() const { return takeMode_; }
    void SetTakeMode(std::int32_t mode) { takeMode_ = mode; }
    void SetTempTakeMode();
    // The mode without the punch-in recording bit.
    static std::int32_t FixTakeMode(std::int32_t mode) { return mode & ~PunchInRecording; }
    void RestoreTakeMode() { takeMode_ = savedTakeMode_; }

    void SetDominantTakeSpan(TimeUnitSpan span, int take);
    void SetDominantPartInCurrentTake(Channel* channel, int part);
    int GetSelectedTakeFromSpan(const TimeUnitSpan& span) const;
    const DominantSpans& GetDominantSpans() const { return dominant_; }
    static void ScaleDominantSequence(DominantSpans& spans, double factor);
    void ScaleDominant(double factor) { ScaleDominantSequence(dominant_, factor); }
    void ShiftDominant(int take, TimeUnit from, TimeUnit to, TimeUnit delta);
    void FromOldToNewSegmentCache();
    const std::vector<std::int32_t>& GetLegacyDominance() const { return legacyDominance_; }

    // The parts chunk of the song file: `container` (the channel's parts and
    // frozen parts) then the takes, the mode and the dominance. Without
    // `legacy`, MIDI and step items leave out their legacy note data.
    void SerializeToFile(BrixFiles::CFileBase* file, TrackItemComposite* container, bool legacy);
    // A new manager without channel; `container` receives the container read
    // (owned by the caller, null when absent), `needsConversion` whether the
    // dominance must be rebuilt with FromOldToNewSegmentCache.
    static TakesManager* DeSerializeFromFile(BrixFiles::CFileBase* file, TrackItemComposite*& container,
                                             bool& needsConversion);
    // The older form with "TROGALTTK" chunks, whose parts are not stored.
    void Serialize(BrixFiles::CFileBase* file);
    static TakesManager* DeSerialize(BrixFiles::CFileBase* file);
    void Cleanup() {}

private:
    void Clamp();
    void RefreshStoredCurrentTake();
    // Current take and count, then each take (the current one refreshed).
    void WriteTakes(BrixFiles::CFileBase* file, const std::function<void(AlternateTake&)>& writeTake);

    std::vector<AlternateTake> takes_;
    std::int32_t currentTake_ = 0;
    Channel* channel_ = nullptr;
    bool busy_ = false;
    std::vector<std::int32_t> legacyDominance_;
    DominantSpans dominant_;
    std::int32_t takeMode_ = MergeShowLanes;
    std::int32_t savedTakeMode_ = MergeShowLanes;
};

} // namespace Quendra::AppLogic
