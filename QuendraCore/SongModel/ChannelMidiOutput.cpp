// Where a track's MIDI goes: its output stripe, the instrument it reaches,
// held live notes stopped when recording ends, and the row volumes of step
// patterns sent to the built-in sampler.

#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/TrackContent/StepPattern.h"

#include <array>
#include <cmath>

namespace Quendra::LiveMidi {

std::atomic<std::int32_t>* TrackLiveNotes(int track) {
    static std::array<std::atomic<std::int32_t>, kMaxCountedTracks> counts{};
    return track >= 0 && track < kMaxCountedTracks ? &counts[static_cast<std::size_t>(track)] : nullptr;
}

} // namespace Quendra::LiveMidi

namespace {

bool IsPhysicalPort(const StripeIDType& type) {
    return type.type == StripeTypes::Master;
}

} // namespace

PluginInstance* GetFirstPluginInstance(Song* song, const Quendra::SignalPinID& pin, bool perInstrument) {
    if (song == nullptr || IsPhysicalPort(pin.target)) {
        return nullptr;
    }
    ChannelManager* manager = song->GetChannelManager();
    Channel* target = manager->GetChannel(pin.target.ToStripeID(manager, perInstrument));
    PluginsDataBase* chain = target != nullptr ? target->Plugins() : nullptr;
    if (chain == nullptr || chain->GetNumPlugins() == 0) {
        return nullptr;
    }
    PluginInstance* instrument = chain->GetFirstInstrumentCategoryPlugin();
    return instrument != nullptr ? instrument : chain->GetPluginByOrder(0);
}

void FixMidiOutputChannelUniqueId(Channel* channel) {
    if (channel == nullptr) {
        return;
    }
    PluginInstance* reached = GetFirstPluginInstance(
        channel->GetSong(), Quendra::SignalPinID(channel->GetMIDIOutputStripeIdType()), true);
    channel->SetMidiOutputInstrumentId(reached != nullptr ? reached->GetUniqueId() : -1);
}

bool Channel::HasMIDIPatch() const {
    PluginInstance* instrument = plugins_ != nullptr ? plugins_->GetFirstInstrumentCategoryPlugin() : nullptr;
    if (instrument != nullptr) {
        return !instrument->GetProgramName().empty();
    }
    return midiProgram_ != -1;
}

StripeIDType Channel::GetMIDIOutputStripeIdType() {
    if (IsMIDIHybrid()) {
        return GetStripeIdTypeForTrack(id_, this);
    }
    if (!IsMIDI()) {
        return output_.target;
    }
    if (plugins_ != nullptr && plugins_->GetCount(1) > 0) {
        return GetStripeIdTypeForTrack(id_, this);
    }
    return output_.target;
}

bool Channel::IsMIDIPhysicalOut() {
    return IsMIDINoHybrid() && output_.target.type == StripeTypes::Master;
}

void Channel::StopHeldLiveNotes() {
    std::atomic<std::int32_t>* held = Quendra::LiveMidi::TrackLiveNotes(id_.GetIndex());
    if (held == nullptr || held->exchange(0) == 0) {
        return;
    }
    const StripeIDType out = GetMIDIOutputStripeIdType();
    if (IsPhysicalPort(out)) {
        if (dsp_ != nullptr) {
            dsp_->SendMidiOutPanic(out.order);
        }
    } else if (PluginInstance* instance = GetFirstPluginInstance(song_, Quendra::SignalPinID(out), true)) {
        instance->AllNotesOff(false, -1);
    }
}

float Channel::GetVolumeFromRowVolume(float volume) {
    return volume == 0.0f ? 0.0f : std::pow(10.0f, (volume - 24.0f) / 20.0f);
}

void Channel::UpdateStepSequencerRowVolumesForQuendraVoices(
    const std::shared_ptr<Quendra::StepPattern>& pattern, int) {
    if (!IsStepSequencer() || !pattern || pattern->GetApplyRowVolumes()) {
        return;
    }
    PluginInstance* sampler =
        GetFirstPluginInstance(song_, Quendra::SignalPinID(GetMIDIOutputStripeIdType()), true);
    if (sampler == nullptr) {
        return;
    }
    for (int row = 0; row < pattern->GetNumLines(); ++row) {
        const auto volume = static_cast<std::int16_t>(pattern->GetRowVolume(row));
        sampler->SetNoteVolume(pattern->Get(row, 0).note, GetVolumeFromRowVolume(volume));
    }
}
