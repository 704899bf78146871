#pragma once

// One strip of the mixer and, for tracks, one row of the timeline. Owned by
// its song; the audio threads' song holds clones made by Clone().
//
// Parts containers, takes, envelopes, MIDI data and freeze state are added
// by the track-content, automation and MIDI code; this class keeps the
// identity, display, mixer, instrument and arm state.

#include "QuendraCore/SongModel/ChannelPan.h"
#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Song;
class ChannelManager;
class ChannelDSP;
class PluginsDataBase;
class PluginInstance;

using TrackSubtype = std::int32_t;

namespace TrackSubtypes {
inline constexpr TrackSubtype Audio = 0;
inline constexpr TrackSubtype Pianoroll = 1;
inline constexpr TrackSubtype StepSequencer = 2;
} // namespace TrackSubtypes

namespace Quendra::DevicesInfo {
// 0 recording, 1 live input.
enum RouteType : int { Recording = 0, LiveInput = 1 };
struct SubchannelId {
    std::int32_t device = 0;
    std::int32_t channel = 0;
    std::int32_t count = 1;
};
static_assert(sizeof(SubchannelId) == 12);
} // namespace Quendra::DevicesInfo

class Channel {
public:
    static constexpr int kNumSends = 32;

    // Allocates a channel; the caller adds it to a song. May allocate.
    static Channel* Create(StripeMode mode, unsigned colour, TrackSubtype subtype);
    Channel(StripeMode mode, unsigned colour, TrackSubtype subtype);
    // Member defaults only: no mixing state, no plug-in chain.
    Channel();
    Channel(const Channel& source);
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    // A full copy that keeps the source's unique id. May allocate.
    Channel* Clone() const;
    void copy_members(const Channel& source);
    void cleanup();

    // Identity.
    StripeID GetID() const { return id_; }
    void SetID(StripeID id) { id_ = id; }
    StripeIDType GetIDType();
    int GetOrder() const { return id_.GetIndex(); }
    StripeMode GetMode() const;
    StripeID UpdateID();
    void SetChannelManager(ChannelManager* manager, bool updateId);
    ChannelManager* GetChannelManager() const { return manager_; }
    void NullChannelManager() { manager_ = nullptr; }
    Song* GetSong() const { return song_; }
    void SetSong(Song* song) { song_ = song; }
    TrackSubtype GetTrackSubtype() const { return subtype_; }
    void SetTrackSubtype(TrackSubtype subtype);
    void SetMIDI_DEPRECATED(bool midi) { subtype_ = midi ? TrackSubtypes::Pianoroll : TrackSubtypes::Audio; }
    bool IsMIDI() const { return subtype_ == 1 || subtype_ == 2; }
    bool IsPianoroll() const { return subtype_ == 1; }
    bool IsStepSequencer() const { return subtype_ == 2; }
    std::int32_t GetUniqueId() const { return uniqueId_; }
    std::int32_t CalcUniqueId();
    // Forwards an event to the manager's subject; ends it without a manager.
    void NotifyEvent(ObserverNotifyEvent* event);

    // Owned objects.
    PluginsDataBase* Plugins() const { return plugins_; }
    void SetPluginsReleaseResourcesWhenDeleted(bool release);
    ChannelDSP* GetDSP() const { return dsp_; }
    void SetDSP(ChannelDSP* dsp) { dsp_ = dsp; }
    void ReplaceDSP(StripeMode mode);
    void ResetProcessingDSP();
    void ReInitProcessingFromMainThread();
    void InitAfterDeserialize();
    void OnAuxChannelsNumChanged(bool bulk);
    bool IsStereoMixingStatic();
    void CookMIDI();

    // Display settings.
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name);
    const std::string& GetComments() const { return comments_; }
    void SetComments(const std::string& comments);
    unsigned GetColor() const { return colour_; }
    void SetColor(unsigned colour);
    bool IsHidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    bool ShowInstrumentChild() const { return showInstrumentChildren_; }
    void SetShowShowInstrumentChild(bool show) { showInstrumentChildren_ = show; }
    double GetCustomTrackHeight() const { return customTrackHeight_; }
    void SetCustomTrackHeight(double height) { customTrackHeight_ = height; }
    double GetCustomTrackHeightRatio() const { return customTrackHeightRatio_; }
    void SetCustomTrackHeightRatio(double ratio) { customTrackHeightRatio_ = ratio; }
    bool IsCustomTrackHeightRatio() const { return customTrackHeightRatio_ != 1.0; }
    void ResetCustomTrackHeightRatio() { customTrackHeightRatio_ = 1.0; }
    int GetLastSelectedEffectIndex() const { return lastSelectedEffect_; }
    void SetLastSelectedEffectIndex(int index) { lastSelectedEffect_ = index; }

    // Mixer values read by the song model.
    std::int16_t GetVolume() const { return volume_; }
    ChannelPan& GetPan() { return pan_; }
    const ChannelPan& GetPan() const { return pan_; }
    std::int32_t GetMute() const { return mute_; }
    std::int32_t GetSolo() const { return solo_; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsFrozen() const { return frozen_; }
    std::int32_t GetAuxVolume(int send) const { return auxVolumes_[static_cast<std::size_t>(send)]; }
    std::int32_t GetAuxPan(int send) const { return auxPans_[static_cast<std::size_t>(send)]; }

    // Instruments.
    int InstrumentNumChannels(bool skipMetronome) const;
    bool IsMIDIHybrid();
    bool IsMIDINoHybrid() { return IsMIDI() && !IsMIDIHybrid(); }
    bool IsInstrument();
    void ResetIsMIDIHybridCache() { hybridCache_ = -1; }
    void ResetIsInstrumentCache() { instrumentCache_ = -1; }
    bool IsInstrumentOrChild();
    bool IsInstrumentChild(bool check);
    Channel* GetInstrumentParent();
    std::vector<StripeID> GetChildChannels();
    int GetInstrumentChildOrder() const { return childOrder_; }
    void SetInstrumentChildOrder(int order) { childOrder_ = static_cast<std::int8_t>(order); }
    bool IsReWire();
    void SetInstrumentIcon(const std::string& icon);
    const std::string& GetInstrumentIconCustom() const { return instrumentIcon_; }
    std::string GetInstrumentIcon();

    // Record arm and live input.
    bool GetRecArmEnabled(Quendra::DevicesInfo::RouteType route) const { return recordArm_[route]; }
    void SetRecArmEnabled(Quendra::DevicesInfo::RouteType route, bool on);
    bool ForceEnableRecArmForTrackCreatedForRecording();
    void RestoreForcedEnableRecArmForTrackCreatedForRecording();
    int GetRecHow() const { return recHow_; }
    // Stopping held live notes needs the MIDI output; the MIDI code adds it.
    void SetRecHow(int channels, bool stopNotes);
    int GetRecFrom() const { return recFrom_; }
    void SetRecFrom(int first) { recFrom_ = static_cast<std::int16_t>(first); }
    int GetAudioToMidiInput() const { return audioToMidiInput_; }
    void SetAudioToMidiInput(int input);
    bool GetLiveAudioInput(int& first, int& count) const;
    bool IsLiveInput(bool onlyWhenEmpty) const;
    void SetLiveChannel(bool live) { liveChannel_ = live; }
    void SetLastRecordingInput(const Quendra::DevicesInfo::SubchannelId& input) {
        lastRecordingInput_ = input;
    }
    const Quendra::DevicesInfo::SubchannelId& GetLastRecordingInput() const { return lastRecordingInput_; }
    void SerializeLastSelectedInput(BrixFiles::CFileBase* file) const;
    void DeSerializeLastSelectedInput(BrixFiles::CFileBase* file);

    // Live domain.
    bool IsLowLatency() const;
    void SetBeingEditedLive(bool on);
    void SetDisableBackgroundProcessing(bool disable);
    void SetRecordRouting(bool routing);
    void InvalidateLiveDomainIfChanged(bool wasLowLatency);

    // Online-service parent track.
    bool IsPloveraParent() const { return ploveraParentId_ != -1; }
    int GetPloveraParentID() const { return ploveraParentId_; }
    bool IsPloveraParentSolo() const { return ploveraParentId_ != -1 && ploveraParentSolo_; }
    void SetIsPloveraParent(int id);
    void SetIsPloveraParentSolo(int id);

    // When false every channel counts as low latency.
    static std::atomic<int> hybridBufferingEnabled;
    // The next unique id; the first channel of a process takes 100.
    static std::atomic<std::int32_t> uniqueIdCounter;

protected:
    void SendEvent(Quendra::ObserverEvents::MixerObserverEventType type, int level, int observerClass,
                   int value = -1);

private:
    void Init(bool copy);
    void ConstructDefaults(StripeMode mode, unsigned colour, TrackSubtype subtype);
    void SendDefaults();

    std::string name_;
    std::int16_t volume_ = 0;
    StripeID id_;
    std::int32_t mute_ = 0;
    std::int32_t solo_ = 0;
    std::int32_t exclusiveSolo_ = 0;
    TrackSubtype subtype_ = 0;
    std::array<std::uint8_t, 12> packedAuxModes_{};
    std::uint32_t auxBypass_ = 0;
    std::int8_t childOrder_ = -1;
    bool hidden_ = false;
    bool frozen_ = false;
    std::int32_t monoExpand_ = 0;
    std::int16_t recHow_ = 0;
    std::int16_t recFrom_ = 0;
    std::int16_t audioToMidiInput_ = -1;
    unsigned colour_ = 0;
    bool showInstrumentChildren_ = true;
    std::int32_t topZOrder_ = -1;
    std::int32_t pitchAdapterAlgorithm_ = 1;
    std::int8_t midiChannel_ = -1;
    std::int8_t midiProgram_ = -1;
    std::int8_t midiReverb_ = -1;
    std::int8_t midiChorus_ = -1;
    std::int32_t midiVelocity_ = 0;
    std::int32_t midiBank_ = -1;
    std::int32_t midiNoteNames_ = -1;
    std::int32_t midiTicksPerQuarter_ = 0;
    std::int32_t midiBankSelect_ = -1;
    Song* song_ = nullptr;
    std::uint32_t savedRecordWord_ = 0;
    std::int64_t legacyOutput_ = 0;
    std::int32_t muteActual_ = 0;
    bool skippedWhileMuted_ = false;
    std::array<std::int32_t, kNumSends> auxVolumes_{};
    std::array<std::int32_t, kNumSends> auxPans_{};
    std::string comments_;
    PluginsDataBase* plugins_ = nullptr;
    ChannelDSP* dsp_ = nullptr;
    ChannelManager* manager_ = nullptr;
    bool surround_ = false;
    int instrumentCache_ = -1;
    int hybridCache_ = -1;
    bool hideChannelsSentToMe_ = false;
    bool liveChannel_ = false;
    std::array<bool, 2> recordArm_{};
    std::int32_t uniqueId_ = 0;
    bool enabled_ = true;
    std::int32_t stereoMonoMode_ = 0;
    std::string eqPresetName_;
    std::int32_t processLiveSpectrum_ = 0;
    ChannelPan pan_;
    double customTrackHeight_ = 0.0;
    double customTrackHeightRatio_ = 1.0;
    std::int32_t midiOutputInstrumentId_ = -1;
    bool recordRouting_ = false;
    // Read by the mixer's threads while the main thread changes them.
    std::atomic<std::int32_t> beingEditedLive_{0};
    std::atomic<bool> disableBackgroundProcessing_{false};
    bool forceMono_ = false;
    bool ignoreSustain_ = false;
    std::uint8_t midiRecordDevice_ = 255;
    std::uint8_t midiRecordChannel_ = 255;
    std::int32_t keyboardType_ = 0;
    std::int32_t musicScale_ = 2;
    std::int32_t rootNote_ = -9999;
    std::int32_t keysInScaleOnly_ = 0;
    std::int32_t keyboardOffset_ = -1;
    int lastSelectedEffect_ = 0;
    std::int32_t rhythmTrack_ = 0;
    bool recordArmForced_ = false;
    std::int32_t ploveraParentId_ = -1;
    bool ploveraParentSolo_ = false;
    std::int32_t rhythmType_ = -1;
    Quendra::DevicesInfo::SubchannelId lastRecordingInput_{};
    std::string instrumentIcon_;
    std::int32_t customDrumMapping_ = 0;
    bool customNoteNames_ = false;
};
