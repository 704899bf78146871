#pragma once

// The document of the studio: the channels plus the song-wide data that is
// not a channel. The MainSong is the one the user interface edits; the song
// manager makes complete copies of it for the audio threads, so copying is
// this class's central operation. A plain Song notifies nobody.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/SongModel/ChannelIterators.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Marker.h"
#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/SongModel/OutputRoutes.h"
#include "QuendraCore/SongModel/SongCaches.h"
#include "QuendraCore/SongModel/SongHandOverRecord.h"
#include "QuendraCore/TimeBase/TempoMap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Channel;
class SongTrackSelection;
#include "QuendraCore/SongModel/ChannelPart.h"

namespace Quendra {
// How the disk loader must resynchronise after taking a song
// (DiskLoadingResyncPolicy, with the song manager's record). Full wins when
// two requests merge.
DiskLoadingResyncPolicy MergeResyncPolicy(DiskLoadingResyncPolicy a, DiskLoadingResyncPolicy b);
} // namespace Quendra

// A cue; the application keeps more per cue, the song stores, copies, clears
// and rescales the two positions.
struct CCue {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

struct sysex_bank {
    std::array<char, 304> name{};
    std::vector<std::uint8_t> data;
};

class Song : public Observer {
public:
    Song();
    // Copies may allocate freely: they are made on the main thread.
    Song(Song& other);
    Song& operator=(Song& other);
    ~Song() override;

    void Update(Subject* subject, ObserverNotifyEvent* event) override;
    // The selection of the song being edited; one for the process.
    static SongTrackSelection* CurrentView();
    virtual void CheckCloseDanglingPlugins() {}
    virtual void NotifySongLengthChanged() {}
    virtual void NotifySongFileNameChanged(bool) {}
    virtual void NotifyChannelAddedOrRemoved(const StripeID&) {}
    virtual void NotifyAuxChannelsNumChangedUIRefresh() {}
    virtual void NotifyMusicalKeyInitialized() {}
    virtual void NotifyMusicalKeyUpdated() {}
    virtual void NotifyDeletingChannel(Song*, StripeID) {}
    virtual void NotifyVolumeOrPanEvolutionsChangedUIRefresh() {}
    virtual void NotifyDeletingChannelWithInputRouting() {}
    virtual void NotifyTrackPartChanged(ChannelPart&) {}
    virtual void NotifyTrackChanged(StripeIDType) {}
    virtual void NotifyTrackItemDeleted(std::string) {}
    virtual void NotifySendAdded() {}
    virtual void NotifyMarkersRescaled() {}
    virtual void Notify(ObserverNotifyEvent* event);
    virtual void Attach(Observer*) {}
    virtual void Detach(Observer*) {}
    virtual Subject* GetSubject() { return nullptr; }

    void Cleanup(Song* other);
    void Initialize();

    ChannelManager* GetChannelManager() { return &channelManager; }
    void AddChannel(Channel* channel, bool notify, bool loading, bool unused = false);
    int AddChannelAndMoveItUp(Channel* channel, bool select);
    void DeleteChannel(StripeMode mode, int index, bool bulk, bool skipSetup, bool notify);
    // Deletes highest modes and indexes first. Takes the iterator's ids; the
    // caller still releases the iterator.
    void DeleteChannels(Quendra::Model::Iterator<StripeID>* ids);
    void InitChannels();
    void SetNewTrackDefaults(Channel* channel);
    void UpdateIDs(std::vector<Channel*>* channels);
    Channel* GetChannelByUniqueId(StripeMode mode, int uniqueId) const {
        return channelManager.GetChannelByUniqueId(mode, uniqueId);
    }
    int tracce() const { return static_cast<int>(channelManager.ChannelCount(StripeModes::Tracks)); }

    // Iterators, created per call and released by the caller.
    Quendra::Model::Iterator<StripeID>* GetIterator();
    Quendra::Model::Iterator<StripeID>* GetChannelsIterator(StripeMode mode);
    Quendra::Model::Iterator<StripeID>* GetChannelsIteratorIncludingDisabled();
    // Throws std::invalid_argument for types 7, 8, 9 and above 10.
    Quendra::Model::Iterator<StripeIDType>* GetChannelsIteratorType(StripeType type);
    int ChannelCount(StripeType type);
    int AudioTracksCount();
    int MidiTracksCount();
    int PianorollTracksCount();
    int StepSequencerTracksCount();

    // Song-wide values.
    void SetMusicalKey(int key);
    int GetMusicalKey() const { return musicalKey; }
    int GetSamplingFrequency() const { return samplingFrequency; }
    void SetSamplingFrequency(int frequency) { samplingFrequency = frequency; }
    int GetSamplingFrequencyWithDefault() const;
    void SetNumAuxChannels(int count);
    int GetNumAuxChannels() const { return numAuxChannels; }
    void SetPloveraMultitrackSongId(int id);
    int GetPloveraMultitrackSongId() const { return multitrackSongId; }
    bool IsPloveraMultitrackSong() const { return multitrackSongId >= 0; }
    static std::string GetFilename();
    static void SetFilename(const std::string& name, bool flag);
    void SetModified(bool resync);
    void SetModified(Quendra::DiskLoadingResyncPolicy policy);
    void ResetModified() { modified = false; }
    bool IsModified() const { return modified; }
    bool GetEfxBypassGlobal() const { return efxBypassGlobal; }
    void SetEfxBypassGlobal(bool bypass) { efxBypassGlobal = bypass; }
    // Rescales positions made at the song's rate to the engine's current rate;
    // false when the rate did not change.
    bool ConformToCurrentSamplingFrequency();
    std::vector<CCue>& GetCues() { return cues; }

    // Markers, kept sorted by position. Loop and song markers exist at most
    // once each.
    void AddMarker(TimeUnit position, const std::string& name, CMarker::MarkerType type, unsigned colour,
                   bool unique);
    // Snapshot iterators released by the caller.
    Quendra::Model::Iterator<CMarker*>* GetMarkers();
    // Kind -1 selects every change.
    Quendra::Model::Iterator<TempoChange*>* GetRithms(int kind);
    void AddRithmChange(TempoChange& change, bool check);
    // Default tempo and meter; keeps only the loop markers.
    void TempoDefaults();
    tempo_map& GetTempoMap() { return tempoMap; }
    std::vector<CMarker>& GetMarkerList() { return markers; }
    std::vector<sysex_bank>& GetSysexBanks() { return sysexBanks; }

    // Plug-ins. Duplicated unique ids are only logged (through the hook).
    bool CheckPluginUniqueIds();
    void SetForceInitializePlugins();
    static void (*crashReporterLog)(const std::string& line);

    // Routing and processing data.
    void RoutingChanged(bool now);
    bool IsRoutingChanged() const { return routingChanged; }
    void CookProcessingSequence();
    void ComputeProcessingSequence();
    const std::vector<StripeID>& GetChannelProcessingSequence();
    bool IsChannelInLiveDomain(const StripeID& id);
    ChannelsContainersCache& GetContainersCache() { return containersCache; }
    ChannelsOutputNonSurroundCache& GetOutputRoutesCache() { return outputRoutesCache; }
    // Groups and masters: every channel whose main output is this channel.
    // Released by the caller.
    Quendra::Model::Iterator<Channel*>* GetChannelsSentToMe(Channel* channel);
    // The largest track length; 0 without tracks (SongParts.cpp).
    TimeUnit GetSongLength();
    // Where a channel plays: a track from its first part to its end, an aux
    // channel the whole song, a master or group what feeds it.
    TimeUnitSpan GetChannelPlayingSpan(Channel* channel);
    // Outputs and sends that led to a now lead to b, and the other way round.
    void ExchangeChannelsOutput(StripeID a, StripeID b);
    // The address (lane -1) of the track part with that unique id, searching
    // the tracks' current parts in order; ChannelPart::Invalid when none.
    ChannelPart GetChannelPartByTrackItemUniqueId(int id);
    bool CheckPartExists(const ChannelPart& address);
    // Every audio part (and the frozen parts of frozen channels) checks
    // whether its file needs resampling to the song's rate.
    void CheckPartsNeedResample();
    // Deleting through the host's deleter.
    static void OnDeletePartsStatic(ChannelManager* manager, Quendra::Model::Iterator<ChannelPart>* parts,
                                    bool undoable);
    void DeleteParts(Quendra::Model::Iterator<ChannelPart>* parts, bool undoable);
    void DeleteSelectedParts();
    void DeleteSelectedParts(int a, int b);
    void DeleteSelectedTracks(int a, int b);
    // The selected parts, or the selected tracks when no part is selected.
    void DeleteSelectedPartsOrTracks();

    // The resynchronisation the disk loader needs after this song's edits;
    // the song manager moves it into the next cooked copy.
    Quendra::DiskLoadingResyncPolicy diskLoadingResyncPolicy = Quendra::DiskLoadingResyncPolicy::ResyncNone;

    struct SongPropsEvents {
        Vov::Delegate<> AuxChannelsNumChanged;
        Vov::Delegate<> VolumeOrPanEvolutionsChanged;
        Vov::Delegate<> ChannelsChanged;
    };
    static SongPropsEvents& GetSongPropsEvents();
    void NotifyVolumeOrPanEvolutionsChanged();

    // Builds the processing sequence and live-domain set of a song; the
    // mixing engine installs its ordering. Without it channels are processed
    // in iteration order and none is in the live domain.
    static void (*createProcessingSequence)(Song* song, std::vector<StripeID>& sequence,
                                            std::set<StripeID>& liveDomain);

protected:
    ChannelManager channelManager;
    bool modified = false;
    bool efxBypassGlobal = false;
    ChannelsOutputNonSurroundCache outputRoutesCache;
    std::vector<StripeID> processingSequence;
    bool routingChanged = false;
    std::set<StripeID> liveDomainChannels;
    ChannelsContainersCache containersCache;
    std::int32_t numAuxChannels = 0;
    std::int32_t multitrackSongId = -1;
    std::int32_t musicalKey = -9999;
    std::int32_t samplingFrequency = 0;
    std::vector<CMarker> markers;
    std::vector<CCue> cues;
    tempo_map tempoMap;
    std::vector<sysex_bank> sysexBanks;

private:
    friend class Quendra::SongManager::HandOver;

    void RefreshCaches();
    void AppendClones(Song& other, StripeMode mode);

    // The song manager's alone; never copied with the song.
    mutable Quendra::SongManager::HandOverRecord handOver_;
};

class MainSong : public Song, public Subject {
public:
    MainSong();
    ~MainSong() override;

    void NotifySongFileNameChanged(bool flag) override;
    void NotifyChannelAddedOrRemoved(const StripeID& id) override;
    void NotifyAuxChannelsNumChangedUIRefresh() override;
    void NotifyMusicalKeyInitialized() override;
    void NotifyMusicalKeyUpdated() override;
    void NotifyDeletingChannel(Song* song, StripeID id) override;
    void NotifyVolumeOrPanEvolutionsChangedUIRefresh() override;
    void NotifyDeletingChannelWithInputRouting() override;
    void NotifyTrackPartChanged(ChannelPart& part) override;
    void NotifyTrackChanged(StripeIDType id) override;
    void NotifyTrackItemDeleted(std::string name) override;
    void NotifySendAdded() override;
    void Notify(ObserverNotifyEvent* event) override;
    void Attach(Observer* observer) override;
    void Detach(Observer* observer) override;
    Subject* GetSubject() override { return this; }

    // Observers survive whatever happens to the song's contents.
    std::list<Observer*>& GetObservers() override;

    struct MainSongEvents {
        Vov::Delegate<bool> FileNameChanged;
        Vov::Delegate<> AuxChannelsNumChangedUI;
        Vov::Delegate<> MusicalKeyInitialized;
        Vov::Delegate<> MusicalKeyUpdated;
        Vov::Delegate<Song*, StripeID> DeletingChannel;
        Vov::Delegate<> VolumeOrPanEvolutionsChangedUI;
        Vov::Delegate<> DeletingChannelWithInputRouting;
        Vov::Delegate<ChannelPart> PartChanged;
        Vov::Delegate<StripeIDType> ChannelChanged;
        Vov::Delegate<std::string> ItemDeleted;
        Vov::Delegate<> SendAdded;
        Vov::Delegate<> PartsMoved;
        Vov::Delegate<StripeID> LiveDomainChanged;
    };
    static MainSongEvents& GetMainSongEvents();
};

// Gives the song its aux and master channels back however a clean-up ends.
class SongInitializer {
public:
    explicit SongInitializer(Song* song) : song_(song) {}
    ~SongInitializer();
    SongInitializer(const SongInitializer&) = delete;
    SongInitializer& operator=(const SongInitializer&) = delete;

private:
    Song* song_;
};

class SetReset_SkipCheckTrackTypeIsHiddenInTimeline {
public:
    SetReset_SkipCheckTrackTypeIsHiddenInTimeline();
    ~SetReset_SkipCheckTrackTypeIsHiddenInTimeline();
};

// Tells the user when a track of a kind the timeline hides was added; the
// message box itself is the host's (through this hook).
void CheckTrackTypeIsHiddenInTimeline(StripeType type);
extern void (*showHiddenTrackTypeMessage)(const std::string& text);
