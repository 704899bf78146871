#pragma once

// What a step-sequencer part plays: the channel's roster of patterns, a
// playlist stringing roster patterns one after another, the current pattern
// and the mode (free-run loops the current pattern, song mode plays the
// playlist once from the part's start).
//
// Threads: the user interface edits patterns of the user-interface song's
// roster while the streaming side renders the cooked song. A cooked song's
// step data is made with CloneWithOwnRoster, which copies every pattern, so
// the streaming side never reads a pattern the main thread writes; copies
// within one song (Clone) share the roster as the channel's parts do.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/TrackContent/StepPattern.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Channel;

namespace Quendra {

struct StepPlaylistItem {
    StepPlaylistItem() = default;
    explicit StepPlaylistItem(std::shared_ptr<StepPattern> p)
        : id(GetFreshPlaylistId()), pattern(std::move(p)) {}
    StepPlaylistItem(std::shared_ptr<StepPattern> p, std::int64_t withId)
        : id(withId), pattern(std::move(p)) {}

    static std::int64_t GetFreshPlaylistId() { return ++lastPlaylistId; }
    static std::int64_t lastPlaylistId;

    std::int64_t id = 0;
    std::shared_ptr<StepPattern> pattern;
    std::int64_t startTick = 0;
};

class StepSequencerData {
public:
    using Roster = std::vector<std::shared_ptr<StepPattern>>;

    StepSequencerData() = default;

    // Roster.
    std::shared_ptr<Roster> GetRoster() const { return roster_; }
    void SetRoster(std::shared_ptr<Roster> roster) { roster_ = std::move(roster); }
    int GetRosterSize() const { return roster_ ? static_cast<int>(roster_->size()) : 0; }
    bool IsInRoster(const std::shared_ptr<StepPattern>& pattern) const {
        return FindInRosterById(pattern) != nullptr;
    }
    std::shared_ptr<StepPattern> FindInRosterById(const std::shared_ptr<StepPattern>& pattern) const;
    int GetPosInRoster(const std::shared_ptr<StepPattern>& pattern) const;
    std::shared_ptr<StepPattern> GetFromRosterPos(int index) const;
    bool AddToRoster(const std::shared_ptr<StepPattern>& pattern, bool notify);
    bool RemoveFromRoster(const std::shared_ptr<StepPattern>& pattern);
    void ClearData(bool clearRoster);

    // Current pattern.
    std::shared_ptr<StepPattern> GetCurrentPattern();
    bool SetCurrent(const std::shared_ptr<StepPattern>& pattern, bool force, bool notify);
    bool SetCurrentFromRoster(int index, bool notify, bool force) {
        return SetCurrent(GetFromRosterPos(index), force, notify);
    }

    // Playlist.
    const std::vector<StepPlaylistItem>& GetPlaylist() const { return playlist_; }
    int GetPlaylistSize() const { return static_cast<int>(playlist_.size()); }
    bool AppendToPlaylist(const std::shared_ptr<StepPattern>& pattern);
    bool DoAppendToPlaylist(const std::shared_ptr<StepPattern>& pattern, bool notify);
    bool InsertInPlaylistAtPos(int pos, const std::shared_ptr<StepPattern>& pattern);
    bool MovePlaylistItem(int from, int to);
    bool RemoveFromPlaylistByPos(int pos);
    bool RemoveFromPlaylist(const std::shared_ptr<StepPattern>& pattern);
    void ComputePlayListItemsSpan();

    // Mode and lengths.
    bool IsSongMode() const { return songMode_; }
    void SetSongMode(bool songMode, bool notify);
    bool ToggleMode();
    std::int64_t GetPlaylistLenghtInTicks(int ppq) const;
    std::int64_t GetDataLenghtInTicks(int ppq);

    // Renders the window from..to (song mode: the playlist from the part's
    // start once; free-run: the current pattern looping).
    void AppendToMidilist(std::int64_t partStartTicks, std::int64_t indentTicks, MidiList& list,
                          const MBT& from, const MBT& to, int ppq, Channel* channel, int transpose,
                          int extra);
    void AppendToMidilist(std::int64_t partStartTicks, std::int64_t indentTicks, notemidi& list,
                          const MBT& from, const MBT& to, int ppq, Channel* channel, int transpose,
                          int extra);

    // A copy sharing the roster.
    std::shared_ptr<StepSequencerData> Clone() const;
    // A copy with its own copies of every roster pattern, for a cooked song.
    std::shared_ptr<StepSequencerData> CloneWithOwnRoster() const;

    // The data record: mode, the patterns (when asked), the playlist and the
    // current pattern as roster positions. Reading takes the roster of
    // channelBeingDeserialized when it is set, merging the record's patterns
    // into it without duplicates.
    void Serialize(BrixFiles::CFileBase& file, bool withPatterns);
    static std::shared_ptr<StepSequencerData> DeSerialize(BrixFiles::CFileBase& file);
    // Renders the part (index -1) or roster pattern `index` once.
    void FlattenInto(MidiList& list, int index, std::int64_t startTicks, std::int64_t indentTicks,
                     std::int64_t lengthTicks, int transpose);
    void FlattenInto(notemidi& list, int index, std::int64_t startTicks, std::int64_t indentTicks,
                     std::int64_t lengthTicks, int transpose);
    bool AppendToPlaylistFromRoster(int index, bool notify) {
        return DoAppendToPlaylist(GetFromRosterPos(index), notify);
    }
    int GetCurrentPatternIndexInRoster() const { return GetPosInRoster(current_); }
    std::shared_ptr<StepPattern> GetCurrentPatternNoChoice() const { return current_; }

    // Rosters being merged.
    static void MakeUniqueName(StepPattern& pattern, const Roster& roster);
    // The index of an identical roster pattern, else the pattern appended
    // under a unique name.
    static int AddToRosterCheckDuplicate(const std::shared_ptr<StepPattern>& pattern, Roster& roster);
    static void DeSerializeRoster(BrixFiles::CFileBase& file, std::map<int, int>& indexMap, Roster& roster,
                                  bool checkDuplicates);
    // Moves the data onto `roster` (copying its patterns in when asked),
    // keeping the playlist and the current pattern.
    void MigrateToRoster(const std::shared_ptr<Roster>& roster, bool copyPatterns);

    // Set by readers of step data for the duration of a read.
    static Channel* channelBeingDeserialized;

    Vov::Delegate<StepSequencerData*> playlistModified;
    Vov::Delegate<bool> modeChanged;
    Vov::Delegate<int, int, int> playingPatternChanged;
    static Vov::Delegate<StepSequencerData*>& OnRosterModified();
    static Vov::Delegate<std::shared_ptr<StepPattern>>& OnCurrentPatternChanged();

private:
    template <typename List>
    void Render(std::int64_t partStartTicks, std::int64_t indentTicks, List& list, const MBT& from,
                const MBT& to, int ppq, int transpose, int extra);
    std::shared_ptr<StepPattern> FindById(std::int64_t id) const;

    int lastReportedIndex_ = -1;
    std::shared_ptr<Roster> roster_;
    std::vector<StepPlaylistItem> playlist_;
    std::shared_ptr<StepPattern> current_;
    int playingPatternPos_ = -1;
    bool songMode_ = false;
    std::int32_t spare_ = 0;
};

} // namespace Quendra
