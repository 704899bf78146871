#pragma once

// One strip of the mixer and, for tracks, one row of the timeline. Owned by
// its song; the audio threads' song holds clones made by Clone().
//
// Parts containers, takes, envelopes, MIDI data and freeze state are added
// by the track-content, automation and MIDI code; this class keeps the
// identity, display, mixer, instrument and arm state.

#include "QuendraCore/SongModel/ChannelPan.h"
#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/SongModel/SignalPin.h"
#include "QuendraCore/SongModel/StripeID.h"
#include "QuendraCore/TimeBase/TimeValues.h"
#include "SignalCore/ChannelEQ/EqData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Song;
class TrackItem;
class TrackItemComposite;
class TrackItemPart;
class TrackItemMIDI;
class TrackItemStep;
class MidiList;
class notemidi;
class MBT;
class tempo_map;
class StreamingSpeedAndDirection;
class vol_evol;
namespace AutomationDisplay {
class AutomationDisplayManager;
}
namespace Quendra {
enum EnvelopeType : std::int32_t;
}
struct ChannelPart;
namespace Quendra::AppLogic {
class TakesManager;
}
namespace Quendra {
class StepPattern;
class StepSequencerData;
} // namespace Quendra
namespace Quendra::Model {
template <typename T>
class Iterator;
}
namespace CloneTrackNs {
struct CloneTrackSettings;
}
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
    // Brings `target` (a full copy of `source`) to what the settings ask
    // for: each of mixer, automation, parts and plug-ins is copied from the
    // source, or reset when the target is a new track. The target takes a
    // new unique id and is never left armed. Nothing when the two are the
    // same or either is null.
    static void CloneSelective(Channel* target, Channel* source, CloneTrackNs::CloneTrackSettings settings);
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
    // A new sampling rate: every plug-in's parameter automations convert
    // themselves (also when the rates are equal: each remembers the rate).
    void ConformToSamplingFrequencyEnvelopesAndPlugins(int newRate, int oldRate);
    // Moves the parts of every take (and, frozen, the frozen parts) by the
    // ratio of a sampling-rate change.
    void AdjustPartsPositionOnSfreqChange(double ratio);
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

    // Mixer settings. Each setter stores its value; with a channel manager it
    // then has the mixing state cook what depends on it and sends its event.
    std::int16_t GetVolume() const { return volume_; }
    void SetVolumeNoCook(int volume) { volume_ = static_cast<std::int16_t>(volume); }
    void SetVolume(int volume);
    ChannelPan& GetPanObject() { return pan_; }
    const ChannelPan& GetPanObject() const { return pan_; }
    int GetPan(QuendraPanChannel which) const { return which == 1 ? pan_.GetPanR() : pan_.GetPanL(); }
    void SetPanNoCook(int value, QuendraPanChannel which);
    void SetPan(int value, QuendraPanChannel which);
    bool GetMute() const { return mute_ != 0; }
    bool GetSolo() const { return solo_ != 0; }
    bool GetExclusiveSolo() const { return exclusiveSolo_ != 0; }
    void SetMute(bool mute);
    void SetSolo(bool solo);
    void SetExclusiveSolo(bool solo);
    bool GetMuteActual() const { return muteActual_ != 0; }
    void SetMuteActual(bool mute);
    void SetSkippedWhileMuted(bool skipped) { skippedWhileMuted_ = skipped; }
    bool IsMutedAndSkippable();
    std::int32_t GetStereoMonoMode() const { return stereoMonoMode_; }
    void SetStereoMonoMode(std::int32_t mode);
    bool GetMonoExpandToStereo() const { return monoExpand_ != 0; }
    void SetMonoExpandToStereo(bool expand);
    bool GetForceMono() const { return forceMono_; }
    void SetForceMono(bool force) { forceMono_ = force; }
    // A track is a stereo source when one of its audio parts (all takes and
    // the frozen parts) has more than one channel.
    bool IsStereoSource();
    bool HasStereoAudioPart();
    int GetTotalPluginsLatency() const;
    bool HasExternalPlugins() const;
    PluginInstance* GetNextPlugin(PluginInstance* plugin) const;
    bool ProcessLiveSpectrum() const { return processLiveSpectrum_ != 0; }
    void SetProcessLiveSpectrum(bool on) { processLiveSpectrum_ = on ? 1 : 0; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsFrozen() const { return frozen_; }
    // Freezing (ChannelParts.cpp). SetFrozen tells the plug-in chain, releases
    // the frozen files when unfreezing and sends the frozen events.
    void SetFrozen(bool frozen);
    void DoSetFrozenFlag(bool frozen) { frozen_ = frozen; }
    bool HasBeenFrozen() const;
    // Plays the rendered file `path` (rendered over `span`) instead of the parts.
    void FreezeWith(const std::string& path, const TimeUnitSpan& span, int latency, bool useLatency);
    void FreeFrozenResources();
    void MarkFreezeFilseForDeletion(bool flag);
    // The rendered audio becomes the track's parts (appended, or replacing
    // them and their takes).
    void BounceFrozen(bool append);

    // Parts (ChannelParts.cpp). The current container is the frozen one while
    // the channel is frozen, else the parts of the current take. Every call
    // here may allocate.
    enum TrackItemType : int { CurrentItems = 0, NormalItems = 1, FrozenItems = 2, AllItems = 3 };
    TrackItemComposite* GetParts() const;
    TrackItemComposite* GetNormalParts() const { return parts_.get(); }
    TrackItemComposite* GetFrozenParts() const { return frozenParts_.get(); }
    Quendra::AppLogic::TakesManager* GetTakesManager() const { return takes_.get(); }
    StreamingSpeedAndDirection& GetSpeedAndDirection() { return *speed_; }
    // Adds a copy of the item at its position; returns the position.
    int AddItem(const TrackItem* item, bool unfreeze, bool updateTake);
    bool RemoveItem(TrackItem* item);
    void RemoveItem(long index);
    void ReplaceItem(int index, const TrackItem* item);
    // Unfreezes, then takes a copy of `parts` as the parts.
    void SetParts(TrackItemComposite* parts);
    void Sort();
    // The position of the new part, or -1 when the file cannot be opened.
    int AddWaveFile(const std::string& path);
    int AddWaveFile(const std::string& path, std::int64_t offset);
    int AddWaveFile(const std::string& path, std::int64_t offset, const std::int64_t& start,
                    const std::int64_t& length, bool keepSpeed);
    bool set_filename(long index, const char* name, bool refresh);
    void controlla_lunghezza_file(int index);
    bool IsThereRoom(long long start, long long length) const;
    std::int64_t GetTrackLength();
    std::int64_t GetTrackActualBegin();
    TrackItem* GetPart(const ChannelPart& address) const;
    bool IsEmpty() const;
    bool IsBeingRecorded() const;
    bool get_locked(int index) const;
    bool set_locked(int index, bool locked);
    // Released by the caller; null for FrozenItems without a frozen container.
    Quendra::Model::Iterator<TrackItemPart*>* GetWavefiles(TrackItemType kind) const;
    void FixPartsUniqueID();
    void NormalizeZOrders();
    void ChangeZOrder(int index, bool toFront, bool notify);
    void BringToFront(int index, bool notify) { ChangeZOrder(index, true, notify); }
    void SendToBack(int index, bool notify) { ChangeZOrder(index, false, notify); }
    std::int32_t GetMaxZorderIncremented();
    // Brings the part at `index` to the front by cutting the parts under it.
    void in_primo_piano(int index, int depth);
    // Cuts `back` where `front` starts and, when `back` went on past
    // `front`, adds a tail part after it.
    void CreateNewPartToLeaveSpace(TrackItem* front, TrackItem* back);
    // The channel's roster of step patterns, shared by its step items;
    // created on first use.
    std::shared_ptr<std::vector<std::shared_ptr<Quendra::StepPattern>>> GetStepRoster();
    // Moves a step item's data onto the channel's roster (copying its
    // patterns in when asked); other items are left alone.
    void CheckMigrateRoster(TrackItem* item, bool copyPatterns);
    // MIDI settings (ChannelMidi.cpp); setters that send cook the mixing
    // state's MIDI when the channel belongs to a manager.
    int GetMIDICh() const { return midiChannel_; }
    int GetMIDIPatch() const { return midiProgram_; }
    int GetMIDIReverb() const { return midiReverb_; }
    int GetMIDIChorus() const { return midiChorus_; }
    int GetMIDIVelocity() const { return midiVelocity_; }
    int GetMIDIBank() const { return midiBank_; }
    int GetMIDINoteNames() const { return midiNoteNames_; }
    int GetMIDINoteNamesCheck() const { return midiNoteNames_ < 0 ? 2 : midiNoteNames_; }
    int GetMIDITicksPerQuarter() const { return midiTicksPerQuarter_; }
    int GetMIDIBankSelect() const { return midiBankSelect_; }
    int GetMIDIProgramNamesSet() const { return childOrder_; }
    float GetMIDITranspose() const;
    void SetMIDICh(int channel, bool send);
    void SetMIDIPatch(int program);
    void SetMIDIReverb(int reverb, bool send);
    void SetMIDIChorus(int chorus, bool send);
    void SetMIDIBankSelect(int bankSelect);
    void SetMIDIBank(int bank, bool byUser);
    void SetMIDIProgramNamesSet(int set);
    void SetMIDIVelocity(int velocity) { midiVelocity_ = velocity; }
    void SetMIDITicksPerQuarter(int ticks) { midiTicksPerQuarter_ = ticks; }
    void SetMIDINoteNames(int names) { midiNoteNames_ = names; }
    void SetNoteNameForDrums(bool drums) { midiNoteNames_ = drums ? 3 : 2; }
    void CustomizeMidiNoteNames(int names) {
        customNoteNames_ = true;
        midiNoteNames_ = names;
    }
    void SetMIDITranspose(float semitones);
    int miditrck_ch();
    // Whether the track names a program: the instrument's program name when
    // the chain has an instrument, else whether a program is set.
    bool HasMIDIPatch() const;
    // Where the track's MIDI goes: a hybrid's own stripe, a MIDI track's own
    // stripe while its chain holds effects, else its output.
    StripeIDType GetMIDIOutputStripeIdType();
    // A MIDI track (not a hybrid) sending to a physical MIDI port.
    bool IsMIDIPhysicalOut();
    void SetMidiOutputInstrumentId(std::int32_t id) { midiOutputInstrumentId_ = id; }
    std::int32_t GetMidiOutputInstrumentId() const { return midiOutputInstrumentId_; }
    // Sends the gains of a pattern's row volumes to the built-in sampler
    // the track plays (step tracks, patterns that do not apply them).
    void UpdateStepSequencerRowVolumesForQuendraVoices(const std::shared_ptr<Quendra::StepPattern>& pattern,
                                                       int unused = 0);
    // A row volume as a gain: 10^((v - 24) / 20), 0 staying 0.
    static float GetVolumeFromRowVolume(float volume);
    void SetUseForRythm(int flag, int type) {
        rhythmTrack_ = flag;
        rhythmType_ = type;
    }
    int IsRymth() const { return rhythmTrack_; }
    int GetRhythmType() const { return rhythmType_; }

    // MIDI parts and lists.
    TrackItemMIDI* GetMidiPart(bool* created);
    MidiList* GetMidilist();
    void SetMidilist(MidiList* list, tempo_map& map);
    void midi_inserisci_controller(const MBT& position, int controller, int value);
    void midi_rimuovi_controller_tutto(int controller);
    void coverti_ticks_per_quarter(int from, int to);
    void MidiSanityCheck();
    void MidilistSanityCheckTempo();
    TrackItemMIDI* GetMIDIPart(const ChannelPart& address, bool* created);
    TrackItemStep* GetSSPart();
    TrackItemStep* GetSSPart(const ChannelPart& address);
    TrackItemPart* GetMIDITrackItemPart(const ChannelPart& address);
    void GetFirstMidilistFlattened(MidiList* list);
    void SetFirstMidilistAdjustOffset(MidiList* list, tempo_map* map);
    // All MIDI parts flattened into one sorted note list: the merged takes
    // (the step parts of a step track), their playback layers, muted parts
    // left out when asked. split: 0 never, 1 always, 2 with a single take.
    void GetMidilistFlat(bool skipMuted, notemidi& out, bool mpe, bool envelopes, int split);
    notemidi* GetPartMidilistFlat(int index, int midiChannel, bool mpe, bool envelopes);

    // Step sequencer.
    void InitStepSequencerPart(Quendra::StepSequencerData* data);
    void AddStepItem(TrackItemStep* step);
    std::shared_ptr<Quendra::StepSequencerData> GetStepSequencingData(int part);
    void SetStepSequencingData(std::shared_ptr<Quendra::StepSequencerData> data);

    // Automation envelopes (ChannelEnvelopes.cpp). Numbers: 0 volume, -1 pan,
    // 2i+1 and 2i+2 the volume and pan of send i.
    void CreateAutomations();
    vol_evol* GetAutomation(Quendra::EnvelopeType type, int index) const;
    void SetAutomation(const vol_evol& envelope, Quendra::EnvelopeType type, int index);
    void CopyAutomations(const Channel& source);
    void CopyAutomations(const Channel* source) {
        if (source != nullptr) {
            CopyAutomations(*source);
        }
    }
    // The envelope a number names and its default value; null beyond the lists.
    vol_evol* prendi_evol(int number, float* defaultValue = nullptr);
    // One node at time 0 holding the default value.
    void cancella_evol(int number);
    void cancella_evol(int number, int from, int to, bool keepEdges);
    void cancella_volumi() { cancella_evol(0); }
    void cancella_pan() { cancella_evol(-1); }
    void cancella_volumi(int from, int to);
    void cancella_pan(int from, int to);
    class EnvelopesVisitor {
    public:
        virtual ~EnvelopesVisitor() = default;
        virtual void Visit(vol_evol* envelope) = 0;
    };
    void VisitChannelEnvelopes(EnvelopesVisitor* visitor);
    // The channel's envelopes, then every plug-in parameter automation.
    void VisitEnvelopes(EnvelopesVisitor* visitor);
    void sposta_nodi_evoluzione_volume(TimeUnit from, TimeUnit to, TimeUnit delta);
    // Scales the channel's own envelopes and the takes' dominant spans.
    void ScaleChannelEnvelopes(double factor);

    // Envelope lanes shown under the track.
    AutomationDisplay::AutomationDisplayManager& GetEnvelopesContext() { return *lanes_; }
    int GetEnvelopesNum() const;
    int GetEnvelopesMode(int lane) const;
    int GetCurrentSendEnvelopeOrder(int lane) const;
    bool IsDrawingEffectsEnvelopes() const;
    void AddEnvelopeSubtrack(Quendra::EnvelopeType type);
    int EraseEnvelope(int lane);
    void SetShowExpandedSubtracks(bool show);
    bool GetShowExpandedSubtracks() const { return showExpandedSubtracks_; }

    // Whether a part of another channel of the song plays the same file.
    bool CheckWavefileUsedInOtherChannels(const std::string& path);

    // Built-in effect records; record 0 is the channel EQ.
    static constexpr int kNumBuiltinEffects = 16;
    builtin_effects_data& Efx(int i) { return efx_[static_cast<std::size_t>(i) % kNumBuiltinEffects]; }
    void EQDefaults(bool cook);
    void SetEqOff() { EQDefaults(false); }
    // Binds the records' change events to this channel, replacing earlier
    // bindings.
    void WireEQDelegates();
    // Records a song snapshot, "EQ edit", before the EQ changes.
    void OnBeforeEqParamsChanged();
    void OnBandQChanged(int band) { OnEqBandEvent(Quendra::ObserverEvents::EventLevels::EqBandQ, band); }
    void OnBandFChanged(int band) {
        OnEqBandEvent(Quendra::ObserverEvents::EventLevels::EqBandFrequency, band);
    }
    void OnBandBoostChanged(int band) {
        OnEqBandEvent(Quendra::ObserverEvents::EventLevels::EqBandBoost, band);
    }
    void OnBypassChanged() { OnEqBandEvent(Quendra::ObserverEvents::EventLevels::EqBypass, -1); }
    void OnEQChanged(int band);
    // Swaps shelf types 5 and 6 in the channel EQ (older songs stored them
    // the other way round); true when a band changed.
    bool FixShelvFilterType();
    bool GetPhaseShift(int i) { return Efx(i).GetPhaseShift() != 0; }
    void SetPhaseShift(int i, bool invert, bool notify) { Efx(i).SetPhaseShift(invert ? 1 : 0, notify); }

    // Sends.
    void SendOutputDefault(int i, bool on);
    void SetNumSendOutputs(int count, bool fillOff, bool fillOn, bool cook);
    int GetNumSendOutputs() const { return sendOutputCount_; }
    void SetSendOutputChannelID(int i, const Quendra::SignalPinID& pin, bool notify);
    const Quendra::SignalPinID& GetSendOutputChannelID(int i) const { return sendOutputs_[Slot(i)]; }
    void DeleteSendOutput(int i);
    void UnCookSendTargetsReceives(bool bulk);
    std::int32_t GetAuxVolume(int send) const { return auxVolumes_[Slot(send)]; }
    std::int32_t GetAuxPan(int send) const { return auxPans_[Slot(send)]; }
    void SetAuxVolume(int i, int level);
    void SetAuxPan(int i, int pan);
    bool auxBypass(int i) const { return (auxBypass_ >> i) & 1u; }
    void auxBypass_set(int i, bool on);
    void AuxDefaults();
    void aux_send_mode_set(int i, int mode);
    void aux_send_mode_set(int i, int mode, int modulo);
    void aux_return_mode_set(int i, int mode);
    int aux_send_mode(int i) const { return auxModes_[Slot(i)]; }
    int aux_return_mode(int i) const { return auxModes_[Slot(i)]; }
    int GetNumAuxReturns() const;
    void SetAuxModeForSerialization();
    void GetAuxModeFromSerialization();
    const std::array<std::uint8_t, 12>& GetPackedAuxModes() const { return packedAuxModes_; }
    void SetPackedAuxModes(const std::array<std::uint8_t, 12>& packed) { packedAuxModes_ = packed; }

    // Output.
    const Quendra::SignalPinID& GetOutputChannelID() const { return output_; }
    void SetOutputToChannel(const Quendra::SignalPinID& pin, bool force, bool toInstrument);
    // Follows outputs to a master; master 0 when a link is missing or the
    // outputs loop.
    StripeIDType GetOutputChannelIDFinalMaster(ChannelManager* manager) const;
    void SetLegacyOutput(std::int64_t order) { legacyOutput_ = order; }
    void SanityCheck();

    // Surround.
    bool IsSurround() const { return surround_; }
    void SetSurround(bool surround);
    void CheckOutputIsSurround();
    static void CheckSurroundRoutingAllChannels();
    // The current configuration's layout when surround, else stereo.
    class SurroundType* GetSurroundType() const;
    int ChannelsNumSingle() const;
    std::uint32_t GetSubchannelColor(int i) const;
    bool StartsWithSurroundSignal() const { return surround_ && GetMode() == StripeModes::Groups; }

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
    // With `stopNotes`, switching a MIDI track's recording off silences the
    // notes still held from its live input.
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
    void SendEvent(Quendra::ObserverEvents::MixerObserverEventType type,
                   Quendra::ObserverEvents::MixerObserverLevelType level,
                   Quendra::ObserverEvents::MixerObserverClass observerClass, int value = -1);

private:
    static std::size_t Slot(int i) { return static_cast<std::size_t>(i) % kNumSends; }
    void OnEqBandEvent(Quendra::ObserverEvents::MixerObserverLevelType level, int value);
    // Sends the aux event for send i and cooks its level.
    void AuxSendChanged(int i);
    // The channel a pin leads to, or null.
    Channel* PinTarget(const Quendra::SignalPinID& pin) const;
    void Init(bool copy);
    void StopHeldLiveNotes();
    void ConstructDefaults(StripeMode mode, unsigned colour, TrackSubtype subtype);
    void SendDefaults();

    std::string name_;
    std::int16_t volume_ = 0;
    StripeID id_;
    std::int32_t mute_ = 0;
    std::int32_t solo_ = 0;
    std::int32_t exclusiveSolo_ = 0;
    TrackSubtype subtype_ = 0;
    std::array<builtin_effects_data, kNumBuiltinEffects> efx_{};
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
    Quendra::SignalPinID output_;
    std::array<std::int32_t, kNumSends> auxModes_{};
    bool enabled_ = true;
    std::int32_t stereoMonoMode_ = 0;
    std::array<Quendra::SignalPinID, kNumSends> sendOutputs_{};
    std::int32_t sendOutputCount_ = 0;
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
    std::unique_ptr<TrackItemComposite> parts_;
    std::unique_ptr<TrackItemComposite> frozenParts_;
    std::unique_ptr<Quendra::AppLogic::TakesManager> takes_;
    std::unique_ptr<StreamingSpeedAndDirection> speed_;
    std::shared_ptr<std::vector<std::shared_ptr<Quendra::StepPattern>>> stepRoster_;
    std::unique_ptr<vol_evol> volumeEnvelope_;
    std::unique_ptr<vol_evol> panEnvelope_;
    std::array<std::unique_ptr<vol_evol>, kNumSends> sendVolumeEnvelopes_;
    std::array<std::unique_ptr<vol_evol>, kNumSends> sendPanEnvelopes_;
    std::unique_ptr<AutomationDisplay::AutomationDisplayManager> lanes_;
    bool showExpandedSubtracks_ = false;

    void InitParts();
    void CopyParts(const Channel& source);
};

// The originator text of files this program renders ("Quendra Studio (Linux)").
std::string GetWaveOriginatorString();

// An output order of old song files: masters from 0 up, instruments and
// group-list entries below 0.
StripeIDType OutputChannelOrderToStripeIDType(ChannelManager* manager, int order, bool midi);
