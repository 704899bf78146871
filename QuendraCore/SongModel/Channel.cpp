#include "QuendraCore/SongModel/Channel.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/PluginAutomation.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <memory>
#include <mutex>

using Quendra::ObserverEvents::MixerObserverEvent;

std::atomic<int> Channel::hybridBufferingEnabled{1};
std::atomic<std::int32_t> Channel::uniqueIdCounter{100};

namespace EventTypes = Quendra::ObserverEvents::EventTypes;
namespace EventLevels = Quendra::ObserverEvents::EventLevels;
namespace EventClasses = Quendra::ObserverEvents::EventClasses;

namespace {
constexpr const char* kMetronomeName = "Quendra Metronome";
}

ChannelDSP* ChannelDSP::CreateChannel(Channel* parent, StripeMode mode) {
    auto create = Quendra::MixingHooks::Get().createChannelDSP;
    return create ? create(parent, mode) : nullptr;
}

namespace Quendra::MixingHooks {
Hooks& Get() {
    static Hooks hooks;
    return hooks;
}
} // namespace Quendra::MixingHooks

Channel* Channel::Create(StripeMode mode, unsigned colour, TrackSubtype subtype) {
    return new Channel(mode, colour, subtype);
}

Channel::Channel() = default;

Channel::Channel(StripeMode mode, unsigned colour, TrackSubtype subtype) {
    // A failure part-way leaves nothing behind: cleanup() frees what Init and
    // the steps below created before the exception leaves the constructor.
    try {
        id_ = StripeID(mode, 0);
        Init(false);
        InitParts();
        ConstructDefaults(mode, colour, subtype);
        if (ChannelDSP* dsp = ChannelDSP::CreateChannel(this, mode)) {
            dsp_ = dsp;
            dsp_->SetParent(this);
        }
    } catch (...) {
        cleanup();
        throw;
    }
}

Channel::Channel(const Channel& source) {
    try {
        id_ = source.id_;
        Init(true);
        InitParts();
        copy_members(source);
        CopyParts(source);
    } catch (...) {
        cleanup();
        throw;
    }
}

Channel::~Channel() {
    cleanup();
}

Channel* Channel::Clone() const {
    return new Channel(*this);
}

void Channel::Init(bool copy) {
    song_ = nullptr;
    dsp_ = nullptr;
    manager_ = nullptr;
    if (!copy) {
        if (auto* facade = Quendra::engine::GetRefactoringFacade()) {
            plugins_ = facade->CreatePluginsData(this);
        }
    }
    instrumentCache_ = -1;
    hybridCache_ = -1;
    liveChannel_ = false;
    enabled_ = true;
    recordArm_ = {false, false};
    uniqueId_ = uniqueIdCounter.fetch_add(1);
    processLiveSpectrum_ = 0;
    recordRouting_ = false;
    rhythmTrack_ = 0;
    rhythmType_ = -1;
    lastRecordingInput_ = {0, 0, 1};
    recordArmForced_ = false;
    static std::once_flag laneUndo;
    std::call_once(laneUndo, [] {
        AutomationDisplay::AutomationDisplayManager::OnEnvDisplayInfoEditPrepareUndo.Add(
            [](std::int64_t channel) { AutomationDisplay::OnBeginEnvDisplayInfoEdit(channel); });
    });
}

void Channel::ConstructDefaults(StripeMode mode, unsigned colour, TrackSubtype subtype) {
    name_.clear();
    mute_ = 0;
    solo_ = 0;
    lastSelectedEffect_ = 0;
    subtype_ = subtype;
    volume_ = (subtype == 1 || subtype == 2) ? 64 : 0;
    midiBankSelect_ = -1;
    midiChannel_ = midiProgram_ = midiReverb_ = midiChorus_ = -1;
    midiVelocity_ = 0;
    midiBank_ = midiNoteNames_ = -1;
    monoExpand_ = 0;
    recHow_ = recFrom_ = 0;
    childOrder_ = -1;
    hidden_ = false;
    topZOrder_ = -1;
    for (int i = 0; i < kNumSends; ++i) {
        SendOutputDefault(i, true);
    }
    EQDefaults(false);
    AuxDefaults();
    auxBypass_ = 0;
    frozen_ = false;
    surround_ = false;
    colour_ = colour;
    hideChannelsSentToMe_ = false;
    stereoMonoMode_ = 0;
    customTrackHeight_ = 0.0;
    customTrackHeightRatio_ = 1.0;
    midiOutputInstrumentId_ = -1;
    showInstrumentChildren_ = true;
    exclusiveSolo_ = 0;
    output_ = Quendra::SignalPinID(subtype == 1 || subtype == 2 ? StripeIDType(StripeTypes::Instrument, 0)
                                                                : StripeIDType(StripeTypes::Master, 0));
    (void)mode;
}

void Channel::copy_members(const Channel& source) {
    uniqueId_ = source.uniqueId_;
    auxVolumes_ = source.auxVolumes_;
    auxPans_ = source.auxPans_;
    // The records' settings; their events are bound to this channel below
    // rather than copied and rebound.
    for (std::size_t i = 0; i < efx_.size(); ++i) {
        static_cast<EqBandsData&>(efx_[i]) = source.efx_[i];
        efx_[i].notificationsSuspended = source.efx_[i].notificationsSuspended;
    }
    WireEQDelegates();
    sendOutputs_ = source.sendOutputs_;
    sendOutputCount_ = source.sendOutputCount_;
    name_ = source.name_;
    volume_ = source.volume_;
    pan_ = source.pan_;
    mute_ = source.mute_;
    solo_ = source.solo_;
    subtype_ = source.subtype_;
    midiBank_ = source.midiBank_;
    midiBankSelect_ = source.midiBankSelect_;
    midiChannel_ = source.midiChannel_;
    midiProgram_ = source.midiProgram_;
    midiReverb_ = source.midiReverb_;
    midiChorus_ = source.midiChorus_;
    midiVelocity_ = source.midiVelocity_;
    midiNoteNames_ = source.midiNoteNames_;
    colour_ = source.colour_;
    monoExpand_ = source.monoExpand_;
    topZOrder_ = source.topZOrder_;
    recHow_ = source.recHow_;
    recFrom_ = source.recFrom_;
    audioToMidiInput_ = source.audioToMidiInput_;
    hidden_ = source.hidden_;
    customTrackHeight_ = source.customTrackHeight_;
    customTrackHeightRatio_ = source.customTrackHeightRatio_;
    output_ = source.output_;
    midiOutputInstrumentId_ = source.midiOutputInstrumentId_;
    comments_ = source.comments_;
    packedAuxModes_ = source.packedAuxModes_;
    childOrder_ = source.childOrder_;
    auxBypass_ = source.auxBypass_;
    muteActual_ = source.muteActual_;
    skippedWhileMuted_ = source.skippedWhileMuted_;
    savedRecordWord_ = source.savedRecordWord_;
    midiTicksPerQuarter_ = source.midiTicksPerQuarter_;
    manager_ = source.manager_;

    delete dsp_;
    dsp_ = nullptr;
    if (source.dsp_ != nullptr) {
        dsp_ = source.dsp_->Clone();
        dsp_->SetParent(this);
    }
    delete plugins_;
    plugins_ = source.plugins_ ? source.plugins_->Clone(const_cast<Channel*>(&source), this) : nullptr;

    frozen_ = source.frozen_;
    surround_ = source.surround_;
    hideChannelsSentToMe_ = source.hideChannelsSentToMe_;
    liveChannel_ = source.liveChannel_;
    auxModes_ = source.auxModes_;
    recordArm_ = source.recordArm_;
    enabled_ = source.enabled_;
    stereoMonoMode_ = source.stereoMonoMode_;
    eqPresetName_ = source.eqPresetName_;
    processLiveSpectrum_ = source.processLiveSpectrum_;
    recordRouting_ = source.recordRouting_;
    beingEditedLive_.exchange(source.beingEditedLive_.load());
    disableBackgroundProcessing_.exchange(source.disableBackgroundProcessing_.load());
    rhythmTrack_ = source.rhythmTrack_;
    rhythmType_ = source.rhythmType_;
    ploveraParentId_ = source.ploveraParentId_;
    ploveraParentSolo_ = source.ploveraParentSolo_;
    if (ploveraParentId_ != -1) {
        recordArm_ = {false, false};
    }
    showInstrumentChildren_ = source.showInstrumentChildren_;
    lastRecordingInput_ = source.lastRecordingInput_;
    recordArmForced_ = source.recordArmForced_;
    exclusiveSolo_ = source.exclusiveSolo_;
    forceMono_ = source.forceMono_;
    ignoreSustain_ = source.ignoreSustain_;
    pitchAdapterAlgorithm_ = source.pitchAdapterAlgorithm_;
    midiRecordDevice_ = source.midiRecordDevice_;
    midiRecordChannel_ = source.midiRecordChannel_;
    instrumentIcon_ = source.instrumentIcon_;
    customDrumMapping_ = source.customDrumMapping_;
    customNoteNames_ = source.customNoteNames_;
    musicScale_ = source.musicScale_;
    rootNote_ = source.rootNote_;
    keysInScaleOnly_ = source.keysInScaleOnly_;
    keyboardOffset_ = source.keyboardOffset_;
}

void Channel::cleanup() {
    parts_.reset();
    frozenParts_.reset();
    delete plugins_;
    plugins_ = nullptr;
    if (dsp_ != nullptr) {
        dsp_->Deassociate();
        delete dsp_;
        dsp_ = nullptr;
    }
}

StripeIDType Channel::GetIDType() {
    return StripeID::ToStripeIDType(id_, manager_, false);
}

StripeMode Channel::GetMode() const {
    return dsp_ != nullptr ? dsp_->GetMode() : id_.GetMode();
}

StripeID Channel::UpdateID() {
    id_ = manager_ != nullptr ? manager_->GetChannelID(this) : StripeID(GetMode(), 0);
    return id_;
}

void Channel::SetChannelManager(ChannelManager* manager, bool updateId) {
    manager_ = manager;
    if (updateId) {
        UpdateID();
    }
}

void Channel::SetTrackSubtype(TrackSubtype subtype) {
    if (id_.GetMode() == StripeModes::Tracks) {
        subtype_ = subtype;
    }
}

std::int32_t Channel::CalcUniqueId() {
    uniqueId_ = uniqueIdCounter.fetch_add(1);
    return uniqueId_;
}

void Channel::NotifyEvent(ObserverNotifyEvent* event) {
    if (manager_ != nullptr) {
        manager_->Notify(event);
    } else if (event != nullptr) {
        event->DoneNotifying();
    }
}

void Channel::SendEvent(Quendra::ObserverEvents::MixerObserverEventType type,
                        Quendra::ObserverEvents::MixerObserverLevelType level,
                        Quendra::ObserverEvents::MixerObserverClass observerClass, int value) {
    if (manager_ == nullptr) {
        return;
    }
    NotifyEvent(new MixerObserverEvent(type, level, observerClass, id_, value));
}

void Channel::ConformToSamplingFrequencyEnvelopesAndPlugins(int newRate, int oldRate) {
    if (newRate != oldRate && oldRate > 0) {
        ScaleChannelEnvelopes(static_cast<double>(newRate) / oldRate);
    }
    for (int i = 0; plugins_ != nullptr && i < plugins_->GetNumPlugins(); ++i) {
        PluginInstance* plugin = plugins_->GetPluginByOrder(i);
        if (auto* automations = plugin ? plugin->GetPluginAutomations() : nullptr) {
            automations->ConformToSamplingFrequency(newRate, oldRate);
        }
    }
}

void Channel::SetPluginsReleaseResourcesWhenDeleted(bool release) {
    if (plugins_ != nullptr) {
        plugins_->SetReleaseResourcesWhenDeleted(release);
    }
}

void Channel::ReplaceDSP(StripeMode mode) {
    if (dsp_ != nullptr) {
        dsp_->Deassociate();
        delete dsp_;
        dsp_ = nullptr;
    }
    dsp_ = ChannelDSP::CreateChannel(this, mode);
    if (dsp_ != nullptr) {
        dsp_->SetParent(this);
    }
}

void Channel::ResetProcessingDSP() {
    if (dsp_ != nullptr) {
        dsp_->ResetProcessing();
    }
}

void Channel::ReInitProcessingFromMainThread() {
    if (dsp_ != nullptr) {
        dsp_->ResetProcessing();
        dsp_->InitProcessingDeferred();
    }
}

void Channel::InitAfterDeserialize() {
    if (dsp_ != nullptr) {
        dsp_->AcquireNumChannels(false);
    }
}

void Channel::OnAuxChannelsNumChanged(bool bulk) {
    if (dsp_ != nullptr) {
        dsp_->OnAuxChannelsNumChanged(bulk);
    }
}

bool Channel::IsStereoMixingStatic() {
    return dsp_ != nullptr ? dsp_->IsStereoMixingStatic() : true;
}

void Channel::CookMIDI() {
    if (dsp_ != nullptr) {
        dsp_->CookMIDI();
    }
}

void Channel::SetName(const std::string& name) {
    name_ = name;
    SendEvent(EventTypes::ChannelLabels, EventLevels::NameOrComments, EventClasses::ChannelWide);
}

void Channel::SetComments(const std::string& comments) {
    comments_ = comments;
    SendEvent(EventTypes::ChannelLabels, EventLevels::NameOrComments, EventClasses::Plain);
}

void Channel::SetColor(unsigned colour) {
    colour_ = colour;
    SendEvent(EventTypes::ChannelLabels, EventLevels::Colour, EventClasses::ChannelWide);
}

// ------------------------------------------------------------ instruments

int Channel::InstrumentNumChannels(bool skipMetronome) const {
    if (plugins_ == nullptr) {
        return 0;
    }
    bool metronomeSkipped = false;
    const int count = plugins_->GetNumPlugins();
    for (int i = 0; i < count; ++i) {
        PluginInstance* plugin = plugins_->GetPluginByOrder(i);
        if (plugin == nullptr || !plugin->IsInstrument()) {
            continue;
        }
        if (skipMetronome && !metronomeSkipped && plugin->Name() == kMetronomeName) {
            metronomeSkipped = true;
            continue;
        }
        return std::max(plugin->NumOutputs(), 2);
    }
    return 0;
}

bool Channel::IsMIDIHybrid() {
    if (hybridCache_ < 0) {
        hybridCache_ = (IsMIDI() && InstrumentNumChannels(true) != 0) ? 1 : 0;
    }
    return hybridCache_ != 0;
}

bool Channel::IsInstrument() {
    if (instrumentCache_ < 0) {
        instrumentCache_ = (InstrumentNumChannels(true) != 0 && !IsMIDIHybrid()) ? 1 : 0;
    }
    return instrumentCache_ != 0;
}

bool Channel::IsInstrumentOrChild() {
    return IsInstrument() || (GetMode() == StripeModes::Groups && childOrder_ > 1);
}

bool Channel::IsInstrumentChild(bool check) {
    if (GetMode() != StripeModes::Groups || childOrder_ <= 1) {
        return false;
    }
    if (!check) {
        return true;
    }
    Channel* parent = GetInstrumentParent();
    if (parent == nullptr) {
        return false;
    }
    for (const StripeID& child : parent->GetChildChannels()) {
        if (child.MatchesWildcard(id_)) {
            return true;
        }
    }
    return false;
}

Channel* Channel::GetInstrumentParent() {
    if (manager_ == nullptr) {
        return nullptr;
    }
    for (int index = id_.GetIndex() - 1; index >= 0; --index) {
        Channel* candidate = manager_->GetChannel(id_.GetMode(), index);
        if (candidate == nullptr) {
            return nullptr;
        }
        if (candidate->IsInstrument()) {
            return candidate;
        }
    }
    return nullptr;
}

std::vector<StripeID> Channel::GetChildChannels() {
    std::vector<StripeID> children;
    if (!IsInstrument()) {
        return children;
    }
    const int outputs = InstrumentNumChannels(false);
    const int index = id_.GetIndex();
    for (int k = index + 1; k <= index + (outputs + 1) / 2 - 1; ++k) {
        children.emplace_back(id_.GetMode(), k);
    }
    return children;
}

bool Channel::IsReWire() {
    Channel* channel = this;
    while (channel->IsInstrumentChild(false)) {
        Channel* parent = channel->GetInstrumentParent();
        if (parent == nullptr) {
            break;
        }
        channel = parent;
    }
    if (channel->plugins_ == nullptr) {
        return false;
    }
    PluginInstance* first = channel->plugins_->GetFirstInstrumentCategoryPlugin();
    return first != nullptr && first->IsReWire();
}

void Channel::SetInstrumentIcon(const std::string& icon) {
    const bool changed = icon != instrumentIcon_;
    instrumentIcon_ = icon;
    if (changed) {
        SendEvent(EventTypes::ChannelLabels, EventLevels::InstrumentIcon, EventClasses::ChannelWide);
    }
}

std::string Channel::GetInstrumentIcon() {
    if (!instrumentIcon_.empty()) {
        return instrumentIcon_;
    }
    switch (GetIDType().type) {
    case 0:
        return IsPloveraParent() ? "mixerThumbPlovera" : "mixerThumbTrack";
    case 1:
        return "mixerThumbMIDI";
    case 2:
        return "mixerThumbMast";
    case 3:
    case 6:
        return "mixerThumbAux";
    case 4:
        return "mixerThumbGroup";
    case 5:
        return "mixerThumbInstr";
    case 10:
        return "mixerThumbStep";
    default:
        return {};
    }
}

// ------------------------------------------------------ record arm, input

void Channel::SetRecArmEnabled(Quendra::DevicesInfo::RouteType route, bool on) {
    const bool was = IsLowLatency();
    recordArm_[route] = on && ploveraParentId_ == -1;
    if (route == Quendra::DevicesInfo::Recording) {
        liveChannel_ = false;
    }
    InvalidateLiveDomainIfChanged(was);
    SendEvent(EventTypes::ChannelSettings, EventLevels::RecordArm, EventClasses::Plain);
}

bool Channel::ForceEnableRecArmForTrackCreatedForRecording() {
    recordArm_[Quendra::DevicesInfo::Recording] = true;
    recordArmForced_ = true;
    return true;
}

void Channel::RestoreForcedEnableRecArmForTrackCreatedForRecording() {
    if (recordArmForced_) {
        recordArmForced_ = false;
        recordArm_[Quendra::DevicesInfo::Recording] = false;
    }
}

void Channel::SetRecHow(int channels, bool stopNotes) {
    const bool was = IsLowLatency();
    recHow_ = static_cast<std::int16_t>(channels);
    InvalidateLiveDomainIfChanged(was);
    if (channels == 0 && stopNotes && IsMIDI()) {
        StopHeldLiveNotes();
    }
}

void Channel::SetAudioToMidiInput(int input) {
    if (input == audioToMidiInput_) {
        return;
    }
    const bool was = IsLowLatency();
    audioToMidiInput_ = static_cast<std::int16_t>(input);
    SetRecArmEnabled(Quendra::DevicesInfo::LiveInput, input >= 0);
    InvalidateLiveDomainIfChanged(was);
    ChannelManager::globalModificationCount.fetch_add(1);
}

bool Channel::GetLiveAudioInput(int& first, int& count) const {
    if (audioToMidiInput_ >= 0) {
        first = audioToMidiInput_;
        count = 2;
        return true;
    }
    if (IsMIDI()) {
        return false;
    }
    if (recHow_ != 0 && recordArm_[Quendra::DevicesInfo::LiveInput]) {
        first = recFrom_;
        count = recHow_;
        return true;
    }
    return false;
}

bool Channel::IsLiveInput(bool onlyWhenEmpty) const {
    // Parts arrive with the track-content code; until then a channel is empty.
    (void)onlyWhenEmpty;
    return liveChannel_;
}

void Channel::SerializeLastSelectedInput(BrixFiles::CFileBase* file) const {
    file->WriteData(lastRecordingInput_);
}

void Channel::DeSerializeLastSelectedInput(BrixFiles::CFileBase* file) {
    file->ReadData(lastRecordingInput_);
}

bool Channel::IsLowLatency() const {
    if (hybridBufferingEnabled.load(std::memory_order_relaxed) == 0) {
        return true;
    }
    if (Quendra::engine::IsOfflineMixdownInProgress()) {
        return false;
    }
    if (disableBackgroundProcessing_.load() || beingEditedLive_.load() > 0 || recordRouting_ ||
        audioToMidiInput_ >= 0) {
        return true;
    }
    if (IsMIDI()) {
        return recHow_ != 0;
    }
    return recordArm_[Quendra::DevicesInfo::LiveInput];
}

void Channel::SetBeingEditedLive(bool on) {
    const bool was = IsLowLatency();
    const int result = beingEditedLive_.fetch_add(on ? 1 : -1) + (on ? 1 : -1);
    if (result < 0) {
        // Clamp without losing a concurrent increment.
        int current = result;
        while (current < 0 && !beingEditedLive_.compare_exchange_weak(current, 0)) {
        }
    }
    InvalidateLiveDomainIfChanged(was);
}

void Channel::SetDisableBackgroundProcessing(bool disable) {
    const bool was = IsLowLatency();
    disableBackgroundProcessing_.store(disable);
    InvalidateLiveDomainIfChanged(was);
}

void Channel::SetRecordRouting(bool routing) {
    const bool was = IsLowLatency();
    recordRouting_ = routing;
    InvalidateLiveDomainIfChanged(was);
}

void Channel::InvalidateLiveDomainIfChanged(bool wasLowLatency) {
    if (song_ == nullptr || IsLowLatency() == wasLowLatency) {
        return;
    }
    song_->RoutingChanged(false);
    MainSong::GetMainSongEvents().LiveDomainChanged.Invoke(id_);
    if (manager_ != nullptr) {
        NotifyEvent(new MixerObserverEvent(EventTypes::ChannelSettings, EventLevels::LiveDomainChanged,
                                           EventClasses::ChannelWide, kAnyStripe));
    }
}

void Channel::SetIsPloveraParent(int id) {
    ploveraParentId_ = id;
    ploveraParentSolo_ = false;
    if (id != -1) {
        recordArm_ = {false, false};
    }
}

void Channel::SetIsPloveraParentSolo(int id) {
    ploveraParentId_ = id;
    ploveraParentSolo_ = true;
    recordArm_ = {false, false};
}
