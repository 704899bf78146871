// A channel's mixer settings, sends, output routing and surround flag.

#include "QuendraCore/SongModel/Channel.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/Surround.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/Undo/Undo.h"

#include <algorithm>

using Quendra::SignalPinID;
using Quendra::ObserverEvents::MixerObserverEventNoWildcards;

namespace EventTypes = Quendra::ObserverEvents::EventTypes;
namespace EventLevels = Quendra::ObserverEvents::EventLevels;
namespace EventClasses = Quendra::ObserverEvents::EventClasses;

namespace {
constexpr const char* kMetronomeName = "Quendra Metronome";
constexpr int kBuiltinEffectType = 10;
constexpr int kBuiltinMidiEffectType = 13;
} // namespace

// ------------------------------------------------------------ volume, pan

void Channel::SetVolume(int volume) {
    volume_ = static_cast<std::int16_t>(volume);
    if (dsp_ != nullptr) {
        dsp_->CookVolume();
    }
    SendEvent(EventTypes::ChannelSettings, EventLevels::Volume, EventClasses::Plain);
}

void Channel::SetPanNoCook(int value, QuendraPanChannel which) {
    pan_.SetPan(static_cast<short>(std::clamp(value, 0, 200)), which);
}

void Channel::SetPan(int value, QuendraPanChannel which) {
    SetPanNoCook(value, which);
    if (manager_ != nullptr) {
        if (dsp_ != nullptr) {
            dsp_->CookPan();
        }
        SendEvent(EventTypes::ChannelSettings, EventLevels::Pan, EventClasses::Plain);
    }
}

// ------------------------------------------------------------ mute, solo

namespace {
// Stores a 0/1 flag; true when it changed.
bool StoreFlag(std::int32_t& field, bool value) {
    if ((field != 0) == value) {
        return false;
    }
    field = value ? 1 : 0;
    return true;
}
} // namespace

void Channel::SetMute(bool mute) {
    if (StoreFlag(mute_, mute) && manager_ != nullptr) {
        if (dsp_ != nullptr) {
            dsp_->CookMuteSolo();
        }
        SendEvent(EventTypes::ChannelSettings, EventLevels::MuteSolo, EventClasses::Plain);
    }
}

void Channel::SetSolo(bool solo) {
    if (StoreFlag(solo_, solo) && manager_ != nullptr) {
        if (dsp_ != nullptr) {
            dsp_->CookMuteSolo();
        }
        SendEvent(EventTypes::ChannelSettings, EventLevels::MuteSolo, EventClasses::Plain);
    }
}

void Channel::SetExclusiveSolo(bool solo) {
    if (StoreFlag(exclusiveSolo_, solo) && manager_ != nullptr) {
        if (dsp_ != nullptr) {
            dsp_->CookMuteSolo();
        }
        NotifyEvent(new MixerObserverEventNoWildcards(EventTypes::ChannelSettings, EventLevels::ExclusiveSolo,
                                                      EventClasses::ChannelWide, id_));
    }
}

void Channel::SetMuteActual(bool mute) {
    if (!StoreFlag(muteActual_, mute)) {
        return;
    }
    if (!mute) {
        skippedWhileMuted_ = false;
    }
    if (manager_ != nullptr) {
        if (dsp_ != nullptr) {
            dsp_->CookVolume();
        }
        SendEvent(EventTypes::ChannelSettings, EventLevels::MuteSolo, EventClasses::Derived);
    }
}

bool Channel::IsMutedAndSkippable() {
    return skippedWhileMuted_ && !IsInstrument() && !(GetMode() == StripeModes::Groups && childOrder_ >= 2);
}

void Channel::SetStereoMonoMode(std::int32_t mode) {
    stereoMonoMode_ = mode;
    SendEvent(EventTypes::ChannelLabels, EventLevels::StereoMonoMode, EventClasses::Plain);
}

void Channel::SetMonoExpandToStereo(bool expand) {
    monoExpand_ = expand ? 1 : 0;
    SendEvent(EventTypes::ChannelLabels, EventLevels::StereoMonoMode, EventClasses::Plain);
}

bool Channel::IsStereoSource() {
    if (forceMono_) {
        return false;
    }
    if (IsInstrumentOrChild()) {
        Channel* owner = this;
        int pair = 0;
        if (GetMode() == StripeModes::Groups && childOrder_ >= 2) {
            owner = GetInstrumentParent();
            pair = childOrder_ - 1;
            if (owner == nullptr) {
                return true;
            }
        }
        PluginsDataBase* chain = owner->plugins_;
        const int count = chain ? chain->GetNumPlugins() : 0;
        for (int i = 0; i < count; ++i) {
            PluginInstance* plugin = chain->GetPluginByOrder(i);
            if (plugin != nullptr && plugin->IsInstrument()) {
                return plugin->IsStereoOutput(pair);
            }
        }
        return true;
    }
    if (id_.GetMode() == StripeModes::Tracks && !IsMIDIHybrid()) {
        return HasStereoAudioPart();
    }
    return true;
}

int Channel::GetTotalPluginsLatency() const {
    if (skippedWhileMuted_ || plugins_ == nullptr) {
        return 0;
    }
    int total = 0;
    for (int i = 0; i < plugins_->GetNumPlugins(); ++i) {
        if (PluginInstance* plugin = plugins_->GetPluginByOrder(i)) {
            total += plugin->GetLatency();
        }
    }
    return total;
}

bool Channel::HasExternalPlugins() const {
    if (plugins_ == nullptr) {
        return false;
    }
    for (int i = 0; i < plugins_->GetNumPlugins(); ++i) {
        PluginInstance* plugin = plugins_->GetPluginByOrder(i);
        if (plugin != nullptr && plugin->GetType() != kBuiltinEffectType &&
            plugin->GetType() != kBuiltinMidiEffectType && plugin->Name() != kMetronomeName) {
            return true;
        }
    }
    return false;
}

PluginInstance* Channel::GetNextPlugin(PluginInstance* plugin) const {
    if (plugins_ == nullptr) {
        return nullptr;
    }
    const int count = plugins_->GetNumPlugins();
    for (int i = 0; i + 1 < count; ++i) {
        if (plugins_->GetPluginByOrder(i) == plugin) {
            return plugins_->GetPluginByOrder(i + 1);
        }
    }
    return nullptr;
}

// ------------------------------------------------------ built-in effects

void Channel::EQDefaults(bool cook) {
    for (builtin_effects_data& record : efx_) {
        record.defaults();
    }
    WireEQDelegates();
    if (cook && dsp_ != nullptr) {
        dsp_->CookEQ(true);
    }
}

void Channel::WireEQDelegates() {
    for (builtin_effects_data& record : efx_) {
        record.OnChanged.Clear();
        record.OnChanged.Add([this] { OnBeforeEqParamsChanged(); });
        record.OnQChanged.Clear();
        record.OnQChanged.Add([this](int band) { OnBandQChanged(band); });
        record.OnFreqChanged.Clear();
        record.OnFreqChanged.Add([this](int band) { OnBandFChanged(band); });
        for (Vov::Delegate<int>* boost :
             {&record.OnBoostChanged, &record.OnDynamicsChanged, &record.OnDynamicOnChanged}) {
            boost->Clear();
            boost->Add([this](int band) { OnBandBoostChanged(band); });
        }
        record.OnBypassChanged.Clear();
        record.OnBypassChanged.Add([this] { OnBypassChanged(); });
        record.OnBandChanged.Clear();
        record.OnBandChanged.Add([this](int band) { OnEQChanged(band); });
    }
}

void Channel::OnBeforeEqParamsChanged() {
    auto* properties = Quendra::engine::GetEngineProperties();
    if (CUndo* undo = properties ? properties->GetUndoManager() : nullptr) {
        undo->modifica_doc("EQ edit", nullptr, true, AnalyticsObject(), true);
    }
}

void Channel::OnEqBandEvent(Quendra::ObserverEvents::MixerObserverLevelType level, int value) {
    if (manager_ != nullptr) {
        SendEvent(EventTypes::Equalizer, level, EventClasses::Plain, value);
    }
    OnEQChanged(value);
}

void Channel::OnEQChanged(int) {
    if (manager_ != nullptr) {
        if (song_ != nullptr) {
            song_->SetModified(false);
        } else {
            ChannelManager::globalModificationCount.fetch_add(1);
        }
    }
    if (dsp_ != nullptr) {
        dsp_->CookEQ(true);
    }
}

bool Channel::FixShelvFilterType() {
    builtin_effects_data& eq = efx_[0];
    bool changed = false;
    for (int band = 0; band < 20; ++band) {
        const int raw = eq.GetEqTypeRaw(band);
        const int type = raw & 0xFF;
        if (type == HighShelf || type == LowShelf) {
            eq.SetEqType(band, (raw & ~0xFF) | (type == HighShelf ? LowShelf : HighShelf), false);
            changed = true;
        }
    }
    return changed;
}

// ------------------------------------------------------------------ sends

Channel* Channel::PinTarget(const SignalPinID& pin) const {
    if (manager_ == nullptr) {
        return nullptr;
    }
    if (pin.target.type == StripeTypes::SideChain) {
        return manager_->GetChannel(pin.pin);
    }
    return manager_->GetChannel(pin.target.ToStripeID(manager_, false));
}

void Channel::SendOutputDefault(int i, bool on) {
    SetAuxVolume(i, on ? 0 : -10000);
    auxPans_[Slot(i)] = 100;
    sendOutputs_[Slot(i)] = SignalPinID(StripeIDType(StripeTypes::Aux, i));
}

void Channel::SetNumSendOutputs(int count, bool fillOff, bool fillOn, bool cook) {
    count = std::clamp(count, 0, kNumSends);
    const bool grew = count > sendOutputCount_;
    for (int i = sendOutputCount_; i < count; ++i) {
        if (fillOff) {
            SendOutputDefault(i, false);
        }
        if (fillOn) {
            SendOutputDefault(i, true);
        }
    }
    sendOutputCount_ = count;
    if (cook && grew && dsp_ != nullptr) {
        dsp_->CookAll(false, false, false, 0);
    }
}

namespace {
void CookWithReceives(Channel* target) {
    if (target != nullptr && target->GetDSP() != nullptr) {
        target->GetDSP()->CookAll(false, false, false, 2);
    }
}
} // namespace

void Channel::SetSendOutputChannelID(int i, const SignalPinID& pin, bool notify) {
    if (manager_ != nullptr && sendOutputs_[Slot(i)].target.type == StripeTypes::SideChain) {
        CookWithReceives(PinTarget(sendOutputs_[Slot(i)]));
    }
    sendOutputs_[Slot(i)] = pin;
    if (notify) {
        SendEvent(EventTypes::ChannelSettings, EventLevels::OutputOrSendTarget, EventClasses::Plain);
        if (dsp_ != nullptr) {
            dsp_->CookAll(true, false, false, 0);
        }
    }
}

void Channel::DeleteSendOutput(int i) {
    if (sendOutputCount_ == 0 || i < 0 || i >= kNumSends) {
        return;
    }
    UnCookSendTargetsReceives(false);
    for (int j = i; j + 1 < kNumSends; ++j) {
        auxVolumes_[Slot(j)] = auxVolumes_[Slot(j + 1)];
        auxPans_[Slot(j)] = auxPans_[Slot(j + 1)];
        sendOutputs_[Slot(j)] = sendOutputs_[Slot(j + 1)];
    }
    --sendOutputCount_;
    if (dsp_ != nullptr) {
        dsp_->CookAll(false, false, false, 0);
    }
}

void Channel::UnCookSendTargetsReceives(bool) {
    if (manager_ == nullptr) {
        return;
    }
    for (int i = 0; i < sendOutputCount_; ++i) {
        if (sendOutputs_[Slot(i)].target.type == StripeTypes::SideChain) {
            CookWithReceives(PinTarget(sendOutputs_[Slot(i)]));
        }
    }
}

void Channel::AuxSendChanged(int i) {
    SendEvent(EventTypes::AuxSends, EventLevels::Volume, EventClasses::Plain, i);
    if (dsp_ != nullptr) {
        dsp_->CookAuxVolume(i);
    }
}

void Channel::SetAuxVolume(int i, int level) {
    auxVolumes_[Slot(i)] = level;
    if (manager_ != nullptr) {
        SendEvent(EventTypes::AuxSends, EventLevels::Volume, EventClasses::Plain);
        if (dsp_ != nullptr) {
            dsp_->CookAuxVolume(i);
        }
    }
}

void Channel::SetAuxPan(int i, int pan) {
    auxPans_[Slot(i)] = pan;
    if (manager_ != nullptr) {
        SendEvent(EventTypes::AuxSends, EventLevels::Pan, EventClasses::Plain);
        if (dsp_ != nullptr) {
            dsp_->CookAuxVolume(i);
        }
    }
}

void Channel::auxBypass_set(int i, bool on) {
    const std::uint32_t bit = 1u << Slot(i);
    auxBypass_ = on ? (auxBypass_ | bit) : (auxBypass_ & ~bit);
    AuxSendChanged(i);
}

// -------------------------------------------------------------- aux modes

namespace {
int Wrap(int mode, int modulo) {
    const int remainder = modulo > 0 ? mode % modulo : 0;
    return remainder <= 0 ? 0 : remainder;
}
} // namespace

void Channel::AuxDefaults() {
    for (int i = 0; i < kNumSends; ++i) {
        if (GetMode() == StripeModes::Masters) {
            aux_return_mode_set(i, 0);
        } else {
            aux_send_mode_set(i, 2);
        }
    }
}

void Channel::aux_send_mode_set(int i, int mode) {
    auxModes_[Slot(i)] = Wrap(mode, 3);
    if (i < sendOutputCount_) {
        AuxSendChanged(i);
    }
}

void Channel::aux_send_mode_set(int i, int mode, int modulo) {
    auxModes_[Slot(i)] = Wrap(mode, modulo);
}

void Channel::aux_return_mode_set(int i, int mode) {
    auxModes_[Slot(i)] = Wrap(mode, 4);
    if (manager_ != nullptr && GetMode() == StripeModes::Masters && i < GetNumAuxReturns()) {
        AuxSendChanged(i);
    }
}

int Channel::GetNumAuxReturns() const {
    if (manager_ == nullptr || GetMode() != StripeModes::Masters) {
        return 0;
    }
    return static_cast<int>(manager_->ChannelCount(StripeModes::Aux));
}

void Channel::SetAuxModeForSerialization() {
    packedAuxModes_.fill(0);
    for (int i = 0; i < kNumSends; ++i) {
        const unsigned mode = static_cast<unsigned>(auxModes_[Slot(i)]) & 7u;
        for (int b = 0; b < 3; ++b) {
            const int bit = 3 * i + b;
            if ((mode >> b) & 1u) {
                packedAuxModes_[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
}

void Channel::GetAuxModeFromSerialization() {
    for (int i = 0; i < kNumSends; ++i) {
        int mode = 0;
        for (int b = 0; b < 3; ++b) {
            const int bit = 3 * i + b;
            if ((packedAuxModes_[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1u) {
                mode |= 1 << b;
            }
        }
        auxModes_[Slot(i)] = mode;
    }
}

// ----------------------------------------------------------------- output

void Channel::SetOutputToChannel(const SignalPinID& pin, bool force, bool toInstrument) {
    if ((!force && output_ == pin) || dsp_ == nullptr) {
        return;
    }
    dsp_->UnCookOutput();
    output_ = pin;
    if (IsMIDIHybrid() && (pin.target.type == StripeTypes::Instrument || toInstrument)) {
        // Back to driving an instrument channel.
        if (plugins_ != nullptr) {
            plugins_->RemoveAll(this);
        }
        ResetIsMIDIHybridCache();
        ResetIsInstrumentCache();
        SetVolume(127);
        if (volumeEnvelope_ && volumeEnvelope_->size() == 1) {
            cancella_volumi();
        }
    }
    if (IsMIDINoHybrid()) {
        FixMidiOutputChannelUniqueId(this);
    }
    if (manager_ != nullptr) {
        if (PinTarget(pin) != nullptr) {
            surround_ = pin.target.type == StripeTypes::SurroundOutput;
        }
        CheckSurroundRoutingAllChannels();
        SendEvent(EventTypes::ChannelSettings, EventLevels::OutputOrSendTarget, EventClasses::Plain);
        dsp_->CookAll(true, false, false, 0);
        OutToChanNotifyEvent outputChanged;
        manager_->Notify(&outputChanged);
    }
}

StripeIDType Channel::GetOutputChannelIDFinalMaster(ChannelManager* manager) const {
    const Channel* channel = this;
    // A loop of outputs (damaged song data) ends at master 0 instead of
    // walking forever.
    std::size_t steps = 0;
    std::size_t limit = 1;
    if (manager != nullptr) {
        for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
            limit += manager->ChannelCount(mode);
        }
    }
    while (channel != nullptr && steps++ <= limit) {
        const SignalPinID& out = channel->output_;
        if (out.target.type == StripeTypes::Master) {
            return out.target;
        }
        if (manager == nullptr) {
            break;
        }
        const StripeID next =
            out.target.type == StripeTypes::SideChain ? out.pin : out.target.ToStripeID(manager, false);
        channel = manager->GetChannel(next);
    }
    return StripeIDType(StripeTypes::Master, 0);
}

StripeIDType OutputChannelOrderToStripeIDType(ChannelManager* manager, int order, bool midi) {
    if (order >= 0) {
        return StripeIDType(StripeTypes::Master, order);
    }
    if (midi) {
        return StripeIDType(StripeTypes::Instrument, -order - 1);
    }
    return StripeID::ToStripeIDType(StripeID(StripeModes::Groups, -order - 1), manager, false);
}

void Channel::SanityCheck() {
    if (legacyOutput_ == 0) {
        return;
    }
    const StripeIDType target =
        OutputChannelOrderToStripeIDType(manager_, static_cast<int>(legacyOutput_), IsMIDI());
    SetOutputToChannel(SignalPinID(target), false, false);
    legacyOutput_ = 0;
}

// --------------------------------------------------------------- surround

void Channel::SetSurround(bool surround) {
    if (surround == surround_) {
        return;
    }
    surround_ = surround;
    if (dsp_ != nullptr) {
        dsp_->NumChannelsChanged(false);
    }
    if (surround) {
        CheckOutputIsSurround();
    }
    SendEvent(EventTypes::Surround, 0, EventClasses::Plain);
}

void Channel::CheckOutputIsSurround() {
    if (manager_ == nullptr) {
        return;
    }
    Channel* target = PinTarget(output_);
    if (target != nullptr && !target->IsSurround()) {
        SetOutputToChannel(SignalPinID(StripeIDType(StripeTypes::SurroundOutput, 0)), false, false);
    }
}

void Channel::CheckSurroundRoutingAllChannels() {
    Song* song = Quendra::SongManager::GetCheckIfNull();
    if (song == nullptr) {
        return;
    }
    ChannelManager* manager = song->GetChannelManager();
    Quendra::Model::IteratorPtr<StripeID> walk(song->GetIterator());
    for (; !walk->IsDone(); walk->Next()) {
        Channel* channel = manager->GetChannel(walk->CurrentItem());
        if (channel == nullptr) {
            continue;
        }
        Channel* target = channel->PinTarget(channel->output_);
        if (target != nullptr) {
            channel->surround_ =
                channel->output_.target.type == StripeTypes::SurroundOutput || target->IsSurround();
        }
    }
}

SurroundType* Channel::GetSurroundType() const {
    return surround_ ? SurroundConfiguration::Instance().GetCurrent() : SurroundType::Default();
}

int Channel::ChannelsNumSingle() const {
    SurroundType* type = GetSurroundType();
    return type ? type->NumChannels() : 2;
}

std::uint32_t Channel::GetSubchannelColor(int i) const {
    if (surround_) {
        SurroundType* type = SurroundConfiguration::Instance().GetCurrent();
        return type ? type->GetSpeakerColor(i) : 0;
    }
    return i == 0 ? 0xFFB600 : 0x51CBF3;
}
