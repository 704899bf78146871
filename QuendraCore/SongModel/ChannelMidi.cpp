// The MIDI side of a channel: its MIDI settings, its MIDI part and event
// list, the flattening of all its MIDI parts, and its step-sequencer data.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/TakeLanes.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"
#include "QuendraCore/TrackContent/TrackItemStep.h"

namespace {
MidiList& EmptyList() {
    // Never handed out for editing: callers treat it as read-only.
    static MidiList empty;
    return empty;
}
} // namespace

float Channel::GetMIDITranspose() const {
    return speed_ ? speed_->pitch : 0.0f;
}

void Channel::SetMIDICh(int channel, bool send) {
    midiChannel_ = static_cast<std::int8_t>(channel);
    if (send && manager_ != nullptr && IsMIDI()) {
        CookMIDI();
    }
}

void Channel::SetMIDIPatch(int program) {
    midiProgram_ = static_cast<std::int8_t>(program);
    if (manager_ != nullptr) {
        CookMIDI();
    }
}

void Channel::SetMIDIReverb(int reverb, bool send) {
    midiReverb_ = static_cast<std::int8_t>(reverb);
    if (send && manager_ != nullptr) {
        CookMIDI();
    }
}

void Channel::SetMIDIChorus(int chorus, bool send) {
    midiChorus_ = static_cast<std::int8_t>(chorus);
    if (send && manager_ != nullptr) {
        CookMIDI();
    }
}

void Channel::SetMIDIBankSelect(int bankSelect) {
    midiBankSelect_ = bankSelect;
    if (manager_ != nullptr) {
        CookMIDI();
    }
}

void Channel::SetMIDIBank(int bank, bool byUser) {
    const bool changed = bank != midiBank_;
    midiBank_ = bank;
    if (byUser && changed) {
        const bool hadSet = childOrder_ != -1;
        childOrder_ = -1;
        if (hadSet) {
            midiBank_ = -1;
        }
    }
    if (manager_ != nullptr) {
        CookMIDI();
    }
}

void Channel::SetMIDIProgramNamesSet(int set) {
    if (set != childOrder_) {
        childOrder_ = static_cast<std::int8_t>(set);
        midiBank_ = -1;
        if (manager_ != nullptr) {
            CookMIDI();
        }
    }
}

void Channel::SetMIDITranspose(float semitones) {
    speed_->pitch = semitones;
    speed_->CookSpeedAndTranspose();
}

int Channel::miditrck_ch() {
    if (midiChannel_ >= 0) {
        return midiChannel_;
    }
    TrackItemMIDI* part = GetMidiPart(nullptr);
    return part != nullptr ? part->GetActualMidiChannel() : 0;
}

TrackItemMIDI* Channel::GetMidiPart(bool* created) {
    if (!IsMIDI() || !parts_) {
        return nullptr;
    }
    if (created != nullptr) {
        *created = false;
    }
    for (TrackItem* item : parts_->Items()) {
        if (TrackItemMIDI* midi = item != nullptr ? item->GetItemMIDI() : nullptr) {
            return midi;
        }
    }
    if (IsStepSequencer()) {
        return nullptr;
    }
    auto* part = new TrackItemMIDI();
    parts_->AddItem(part);
    if (created != nullptr) {
        *created = true;
    }
    return part;
}

MidiList* Channel::GetMidilist() {
    if (IsStepSequencer()) {
        TrackItem* first = parts_ ? parts_->GetItem(0) : nullptr;
        TrackItemStep* step = first != nullptr ? first->GetItemStep() : nullptr;
        return step != nullptr ? step->GetMidilist() : &EmptyList();
    }
    if (IsPianoroll()) {
        TrackItemMIDI* part = GetMidiPart(nullptr);
        return part != nullptr ? part->GetMidilist() : &EmptyList();
    }
    return &EmptyList();
}

void Channel::SetMidilist(MidiList* list, tempo_map& map) {
    if (TrackItemMIDI* part = GetMidiPart(nullptr)) {
        part->SetMidilist(list, map, true);
    }
}

void Channel::midi_inserisci_controller(const MBT& position, int controller, int value) {
    if (TrackItemMIDI* part = GetMidiPart(nullptr)) {
        part->InsertController(position, MidiEvent::Controller, controller, value, GetMIDICh());
    }
}

void Channel::midi_rimuovi_controller_tutto(int controller) {
    MidiList* list = GetMidilist();
    if (list != &EmptyList()) {
        list->RemoveController(controller);
    }
}

void Channel::coverti_ticks_per_quarter(int from, int to) {
    if (IsStepSequencer()) {
        return;
    }
    if (IsPianoroll()) {
        if (TrackItemMIDI* part = GetMidiPart(nullptr)) {
            part->coverti_ticks_per_quarter(to, from);
            part->SetTimebase(part->GetOffsetMulti().GetMode());
        }
        return;
    }
    if (TrackItemComposite* parts = GetParts()) {
        for (TrackItem* item : parts->Items()) {
            if (item != nullptr) {
                item->converti_ticks_per_quarter(to, from);
                item->SetTimebase(item->GetOffsetMulti().GetMode());
            }
        }
    }
}

void Channel::MidiSanityCheck() {
    if (TrackItemMIDI* part = IsPianoroll() ? GetMidiPart(nullptr) : nullptr) {
        part->SanityCheck();
    }
}

void Channel::MidilistSanityCheckTempo() {
    if (TrackItemMIDI* part = IsPianoroll() ? GetMidiPart(nullptr) : nullptr) {
        part->SanityCheckTempo();
    }
}

TrackItemMIDI* Channel::GetMIDIPart(const ChannelPart& address, bool* created) {
    if (address.part == 0) {
        return GetMidiPart(created);
    }
    TrackItem* item = parts_ ? parts_->GetItem(address.part) : nullptr;
    return item != nullptr ? item->GetItemMIDI() : nullptr;
}

TrackItemStep* Channel::GetSSPart() {
    if (!IsStepSequencer() || !parts_) {
        return nullptr;
    }
    for (TrackItem* item : parts_->Items()) {
        if (TrackItemStep* step = item != nullptr ? item->GetItemStep() : nullptr) {
            return step;
        }
    }
    auto* step = new TrackItemStep();
    AddStepItem(step);
    return step;
}

TrackItemStep* Channel::GetSSPart(const ChannelPart& address) {
    if (address.part == 0) {
        return GetSSPart();
    }
    TrackItem* item = parts_ ? parts_->GetItem(address.part) : nullptr;
    return item != nullptr ? item->GetItemStep() : nullptr;
}

TrackItemPart* Channel::GetMIDITrackItemPart(const ChannelPart& address) {
    if (IsStepSequencer()) {
        return GetSSPart(address);
    }
    return GetMIDIPart(address, nullptr);
}

void Channel::GetFirstMidilistFlattened(MidiList* list) {
    ChannelPart first;
    first.part = 0;
    if (TrackItemPart* part = GetMIDITrackItemPart(first)) {
        part->FlattenInto(list, false, false, false, -1, this, false, false);
    }
}

void Channel::SetFirstMidilistAdjustOffset(MidiList* list, tempo_map* map) {
    ChannelPart first;
    first.part = 0;
    if (TrackItemPart* part = GetMIDITrackItemPart(first)) {
        part->SetMidilistAdjustOffset(list, map);
    }
}

void Channel::GetMidilistFlat(bool skipMuted, notemidi& out, bool mpe, bool envelopes, int split) {
    out.records.clear();
    std::unique_ptr<TrackItemComposite> source;
    if (IsStepSequencer()) {
        source.reset(parts_ ? static_cast<TrackItemComposite*>(parts_->Clone()) : new TrackItemComposite());
    } else {
        auto* properties = Quendra::engine::GetEngineProperties();
        const bool recording = properties != nullptr && (properties->GetStreamingState() & 2) != 0;
        if (takes_ && (takes_->GetTakeMode() & Quendra::AppLogic::TakesManager::PunchInRecording) != 0 &&
            recording) {
            source = std::make_unique<TrackItemComposite>();
        } else {
            source.reset(Quendra::TakeLanes::GetMergedTrackTakes(this));
        }
    }
    std::unique_ptr<TrackItemComposite> layer(
        source->GetVersionWithoutOverlap(true, -1, nullptr, nullptr, false));
    const bool splitNotes = split == 1 || (split == 2 && (!takes_ || takes_->GetNumTakes() <= 1));
    for (TrackItem* item : layer->Items()) {
        TrackItemPart* part = item != nullptr ? item->GetWavefile() : nullptr;
        if (part == nullptr || part->IsAudio() || (skipMuted && part->IsMuted())) {
            continue;
        }
        part->FlattenInto(out, skipMuted, true, splitNotes, -1, this, mpe, envelopes);
    }
    out.sort();
}

notemidi* Channel::GetPartMidilistFlat(int index, int midiChannel, bool mpe, bool envelopes) {
    auto* list = new notemidi();
    TrackItem* item = parts_ ? parts_->GetItem(index) : nullptr;
    if (TrackItemPart* part = item != nullptr ? item->GetWavefile() : nullptr;
        part != nullptr && !part->IsAudio()) {
        part->FlattenInto(*list, false, true, true, midiChannel, this, mpe, envelopes);
    }
    list->sort();
    return list;
}

void Channel::AddStepItem(TrackItemStep* step) {
    if (step == nullptr || !parts_) {
        return;
    }
    InitStepSequencerPart(step->GetData().get());
    parts_->AddItem(step);
}

std::shared_ptr<Quendra::StepSequencerData> Channel::GetStepSequencingData(int part) {
    if (!parts_) {
        return nullptr;
    }
    if (parts_->GetItemCount() == 0) {
        auto* step = new TrackItemStep();
        step->SetLength(static_cast<TimeUnit>(Quendra::TimeConversion::SampleRate()) * 10);
        AddStepItem(step);
    }
    TrackItem* item = parts_->GetItem(std::min(part, parts_->GetItemCount() - 1));
    TrackItemStep* step = item != nullptr ? item->GetItemStep() : nullptr;
    return step != nullptr ? step->GetData() : nullptr;
}

void Channel::SetStepSequencingData(std::shared_ptr<Quendra::StepSequencerData> data) {
    TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return;
    }
    TrackItem* first = parts->GetItem(0);
    TrackItemStep* step = first != nullptr ? first->GetItemStep() : nullptr;
    if (step == nullptr) {
        TrackItemStep fresh;
        fresh.SetLength(static_cast<TimeUnit>(Quendra::TimeConversion::SampleRate()) * 10);
        InitStepSequencerPart(fresh.GetData().get());
        CheckMigrateRoster(&fresh, true);
        const int position = parts->AddItemAtPosition(&fresh);
        step = parts->GetItem(position)->GetItemStep();
    }
    step->SetData(std::move(data));
}
