#pragma once

// The selection of the song being edited: the current track or channel, the
// selected channels, the current part, the selected parts (each part keeps
// its own selected flag) and the time selection. One object for the
// process, reached through Song::CurrentView(). Main thread only; every
// change is published through the delegates.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/SongModel/ChannelPart.h"
#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/SongModel/StripeID.h"
#include "QuendraCore/Undo/TimeSelection.h"

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

class Channel;
class ChannelManager;
class Song;

namespace ChannelsIteratorFactory {
// Positioned on its first channel: tracks (0), masters (1), aux (2), groups
// (3), every channel but disabled masters (4); null for other modes.
Quendra::Model::Iterator<StripeID>* GetChannelsIterator(StripeMode mode, ChannelManager* manager);
} // namespace ChannelsIteratorFactory

enum class SelectedPartsMode : int { All = 0, Audio = 1, Pianoroll = 2 };

class SongTrackSelection {
public:
    struct SelectedPart {
        std::int32_t track = -1;
        std::int32_t part = -1;
        std::int32_t lane = -1;
    };

    static constexpr StripeID kNoChannel = StripeID::FromValue(0xFFFFFFFFu);

    SongTrackSelection();
    ~SongTrackSelection();
    SongTrackSelection(const SongTrackSelection&) = delete;
    SongTrackSelection& operator=(const SongTrackSelection&) = delete;

    void OnNewProject();
    void ResetSelection();
    void ClearSelection();
    void ClearTrackSelection();
    void ClearPartSelection();
    void ClearSelectedParts();
    void SanityCheck();
    bool ResetSelectedChannelsIfNotValid();

    // Current track and channel.
    void SetTracciacorrente(StripeID id);
    void SetTracciacorrente(int track);
    int GetSelectedTrack() const { return currentTrack_ == -1 ? 0 : currentTrack_; }
    int GetSelectedTrackNoCheck() const { return currentTrack_; }
    bool NoTrackSelected() const { return currentTrack_ == -1; }
    StripeIDType GetSelectedTrackID();
    StripeIDType GetSelectedChannel();
    StripeID GetCurrentChannel() const { return currentChannel_; }
    void OnChannelSelectedWrapper(const StripeID& id);
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // Channel selection.
    void SelectTrack(int track, bool exclusive);
    void SelectTrack(int track, bool selectAllParts, bool add);
    void SelectChannel(StripeID id, bool selectAllParts, bool add);
    void SelectTrackInternal(bool add, StripeID id, bool selectAllParts, int part);
    void SelectAll();
    void DeSelectTrack(int track);
    void DeSelectChannel(StripeID id);
    void SelectChannelClicked(StripeID id, bool range, const std::vector<StripeID>& order,
                              std::function<void(StripeID, bool)> select);
    static std::vector<StripeID> ChannelsBetween(const std::vector<StripeID>& order, StripeID a, StripeID b);
    bool IsChannelSelected(StripeID id, bool countParts);
    bool IsTrackSelectedNoPart(StripeID id) const { return selected_->count(id) != 0; }
    bool IsTrackSelected(int track);
    bool IsTrackSelectedAlsoSingle(int track);
    bool IsAnyTrackSelected();
    bool IsSingleSelection() const { return singleSelection_; }
    void SetSingleSelection(bool single) { singleSelection_ = single; }
    // Owned by the caller.
    Quendra::Model::Iterator<StripeID>* GetSelectedTracks(bool leaveOutParts);
    Quendra::Model::Iterator<StripeID>* GetSelectedTracksEx(bool allWhenMultiple);
    std::vector<StripeID> GetChannelsForGroupEdit(StripeID id) const;
    const std::set<StripeID>& GetSelectedChannelSet() const { return *selected_; }

    // Parts.
    std::vector<SelectedPart> DoGetSelectedParts();
    Quendra::Model::Iterator<ChannelPart>* GetSelectedParts();
    void AddSelectedPart(ChannelPart part);
    void RemoveSelectedPart(ChannelPart part);
    void SelectedSinglePart(const ChannelPart& part);
    bool IsPartSelected(ChannelPart part);
    bool IsAnyPartSelected();
    void SelectPart(int part, int lane);
    ChannelPart GetSelectedPart() const;
    void SelectTrackAndPart(int track, int part, int lane, bool exclusive, bool add, bool keepWhenNoTrack);
    void SelectTrackAndPart(const ChannelPart& part, bool exclusive, bool add);
    void SelectTrackAndPart(const StripeID& id, int part, int lane, bool exclusive, bool add);
    void VisitSelectedParts(SelectedPartsMode mode, std::function<bool(ChannelPart)> visit);

    // Parts to process (the time selection's queries).
    Quendra::Model::Iterator<Quendra::PartToProcess>* GetSelectedPartsWithSpan(TimeUnitSpan span,
                                                                               bool includeUntouched);
    void GetSelectedPartsWithSpan(Channel* channel, std::list<Quendra::PartToProcess>& list,
                                  TimeUnitSpan span, bool includeUntouched);
    void DoAddSelectedParts(TimeUnitSpan& span, TimeUnitSpan& channelSpan, Channel* channel,
                            std::list<Quendra::PartToProcess>& list, bool includeUntouched);
    Quendra::Model::Iterator<ChannelPart>* GetSelectedParts(TimeUnitSpan span, bool includeUntouched);
    std::vector<Quendra::PartToProcess> GetSelectedPartsWithSpan();

    Quendra::TimeSelection& GetTimeSelection() { return *timeSelection_; }

    Vov::Delegate<StripeIDType> OnCurrentChannelChanged;
    Vov::Delegate<StripeIDType> OnChannelSelectionChanged;
    Vov::Delegate<> OnTrackAndPartSelected;
    Vov::Delegate<ChannelPart> OnCurrentPartChanged;
    Vov::Delegate<> OnFurtherChange1;
    Vov::Delegate<> OnFurtherChange2;
    Vov::Delegate<> OnChannelSelected;

private:
    std::int32_t currentTrack_ = -1;
    StripeID currentChannel_ = kNoChannel;
    bool quiet_ = false;
    std::int32_t currentPart_ = -1;
    std::int32_t currentPartLane_ = -1;
    bool singleSelection_ = false;
    std::unique_ptr<std::set<StripeID>> selected_;
    std::unique_ptr<Quendra::TimeSelection> timeSelection_;
};

// Puts the selected channels back when the scope ends.
class AutoRestoreSongTrackSelection {
public:
    AutoRestoreSongTrackSelection();
    ~AutoRestoreSongTrackSelection();
    AutoRestoreSongTrackSelection(const AutoRestoreSongTrackSelection&) = delete;
    AutoRestoreSongTrackSelection& operator=(const AutoRestoreSongTrackSelection&) = delete;

private:
    std::vector<StripeID> channels_;
};

// What the selection needs of a track's parts.
namespace SelectionParts {
// Number of the track's current parts.
int CountCurrentParts(Channel* channel);
// Every selectable part of the channel (every take lane, or the shown take's
// only), with its selected flag; the visit may change the flag.
void VisitSelectableParts(Channel* channel,
                          const std::function<void(int part, int lane, bool& selected)>& visit);
// The part's selected flag; false when the part does not exist.
bool SetPartSelected(Song* song, const ChannelPart& part, bool selected);
// -1 for a part that does not exist, 1 an audio part, 2 a piano-roll part,
// 0 any other part.
int PartKind(Song* song, const ChannelPart& part);
// The channel's playing span and each selectable part's span with its own
// speed.
TimeUnitSpan ChannelPlayingSpan(Song* song, Channel* channel);
void VisitPartSpans(Channel* channel,
                    const std::function<void(int part, int lane, TimeUnitSpan span)>& visit);
double ChannelSpeed(Channel* channel);
} // namespace SelectionParts
