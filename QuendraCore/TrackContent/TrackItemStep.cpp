#include "QuendraCore/TrackContent/TrackItemStep.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <algorithm>

namespace {

using Quendra::TimeConversion::GetTempoMap;
constexpr std::int32_t kStepItemVersion = 5;

std::int64_t Ticks(TimeUnit samples) {
    return Quendra::TimeConversion::samples_to_ticks(samples, GetTempoMap());
}

} // namespace

TrackItemStep::TrackItemStep()
    : data_(std::make_shared<Quendra::StepSequencerData>()), midiList_(std::make_unique<MidiList>()) {}

TrackItemStep::~TrackItemStep() = default;

TrackItem* TrackItemStep::Clone() const {
    auto* copy = new TrackItemStep();
    copy->TrackItemPart::CopyInfo(this);
    if (data_) {
        copy->data_ = data_->Clone();
    }
    copy->savedTime_ = savedTime_;
    copy->midiList_.reset(midiList_->Clone(true));
    return copy;
}

void TrackItemStep::AdjustPositionOnSfreqChange(double ratio) {
    TimeUnit saved = savedTime_;
    AdjustPositionLengthOnSfreqChange(ratio, saved);
    savedTime_ = saved;
}

void TrackItemStep::Window(std::int64_t& start, std::int64_t& indent, std::int64_t& length) const {
    start = Ticks(GetOffset());
    indent = Ticks(GetIndent());
    length = Ticks(GetEndWithSpeed()) - start;
}

void TrackItemStep::FlattenInto(notemidi& list, bool, bool applyTranspose, bool, int patternIndex, Channel*,
                                bool, bool) {
    if (!data_) {
        return;
    }
    std::int64_t start = 0;
    std::int64_t indent = 0;
    std::int64_t length = 0;
    Window(start, indent, length);
    data_->FlattenInto(list, patternIndex, start, indent, length,
                       applyTranspose ? static_cast<int>(GetTranspose()) : 0);
}

void TrackItemStep::FlattenInto(MidiList* list, bool, bool applyTranspose, bool, int patternIndex, Channel*,
                                bool, bool) {
    if (!data_ || list == nullptr) {
        return;
    }
    std::int64_t start = 0;
    std::int64_t indent = 0;
    std::int64_t length = 0;
    Window(start, indent, length);
    data_->FlattenInto(*list, patternIndex, start, indent, length,
                       applyTranspose ? static_cast<int>(GetTranspose()) : 0);
}

void TrackItemStep::FlattenIntoDontAddNoteOffOffset(notemidi& list, bool clip, bool applyTranspose,
                                                    const TimeUnitSpan& span) {
    if (!data_) {
        return;
    }
    struct ExactEnds {
        ExactEnds() { Quendra::StepPattern::dontAddNoteOffOffset = true; }
        ~ExactEnds() { Quendra::StepPattern::dontAddNoteOffOffset = false; }
    } exact;
    TimeUnit from = span.start;
    TimeUnit to = span.end;
    if (clip) {
        from = std::max(from, GetOffset());
        to = std::min(to, GetEndWithSpeed());
    }
    tempo_map& map = GetTempoMap();
    data_->AppendToMidilist(
        Ticks(GetOffset()), Ticks(GetIndent()), list, Quendra::TimeConversion::samples_to_mbt(from, map),
        Quendra::TimeConversion::samples_to_mbt(to, map), Quendra::TimeConversion::TicksPerQuarter(), nullptr,
        applyTranspose ? static_cast<int>(GetTranspose()) : 0, -1);
}

void TrackItemStep::SetMidilistAdjustOffset(MidiList* list, tempo_map*) {
    if (list == nullptr) {
        return;
    }
    if (GetOffset() != GetIndent()) {
        tempo_map& map = GetTempoMap();
        const std::int64_t shift = Ticks(GetOffset() - GetIndent());
        list->Iterate([&](MidiEvent& event) {
            event.SetPosition(Quendra::TimeConversion::ticks_to_mbt(event.GetPositionTicks() - shift, map));
            return true;
        });
    }
    ImportPlaylistFromMidiList(this, *list, true, 1, 0,
                               TimeUnitSpan(0, std::max(list->lunghezza(), GetLengthWithSpeed())));
}

std::shared_ptr<Quendra::StepPattern> TrackItemStep::PatternFromMidilist(MidiList& list,
                                                                         const TimeUnitSpan& span) {
    if (list.IsEmpty()) {
        return nullptr;
    }
    auto pattern = std::make_shared<Quendra::StepPattern>();
    pattern->FromMidilist(list, span, Quendra::TimeConversion::TicksPerQuarter());
    return pattern;
}

bool TrackItemStep::ImportPlaylistFromMidiList(TrackItemStep* item, MidiList& list, bool songMode,
                                               int repeats, int transpose, TimeUnitSpan span) {
    if (item == nullptr || list.IsEmpty()) {
        return false;
    }
    if (span.IsVoid()) {
        span = TimeUnitSpan(0, list.lunghezza());
    }
    std::shared_ptr<Quendra::StepPattern> pattern = PatternFromMidilist(list, span);
    if (!pattern) {
        return false;
    }
    DoDoImportPattern(item, pattern, songMode, repeats, span.end - span.start + 1, transpose);
    return true;
}

void TrackItemStep::DoDoImportPattern(TrackItemStep* item,
                                      const std::shared_ptr<Quendra::StepPattern>& pattern, bool songMode,
                                      int repeats, TimeUnit length, int transpose) {
    Quendra::StepSequencerData& data = *item->data_;
    data.AddToRoster(pattern, true);
    data.SetSongMode(songMode, false);
    const int ppq = Quendra::TimeConversion::TicksPerQuarter();
    tempo_map& map = GetTempoMap();
    const TimeUnit before = Quendra::TimeConversion::ticks_to_samples(data.GetDataLenghtInTicks(ppq), map);
    TimeUnit newLength = 0;
    if (songMode) {
        data.DoAppendToPlaylist(pattern, true);
        newLength = length + before;
    } else {
        newLength = Quendra::TimeConversion::ticks_to_samples(pattern->GetLengthInTicks(ppq) * repeats, map);
        data.SetCurrent(pattern, true, false);
    }
    item->SetLength(newLength, true);
    item->SetTranspose(static_cast<float>(transpose));
}

void TrackItemStep::Serialize(Quendra::SerializeChunkInfo& chunk) {
    TrackItemPart::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, kStepItemVersion, [&](Quendra::SerializeChunkInfo& block) {
        BrixFiles::CFileBase& file = *block.file;
        data_->Serialize(file, false);
        Quendra::SavedForm::WriteTime(file, savedTime_);
        file.WriteData<std::int32_t>(Quendra::TimeConversion::TicksPerQuarter());
        if (chunk.detached) {
            notemidi().Serialize(&file);
        } else {
            midiList_->ToNoteMidi().Serialize(&file);
        }
        midiList_->SerializeToFile(&file);
    });
}

void TrackItemStep::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Quendra::SavedForm::ReadItemLevel(
        chunk, [this, &chunk] { TrackItemPart::DeSerialize(chunk); },
        [this](BrixFiles::CFileBase& file, std::int32_t version) {
            data_ = Quendra::StepSequencerData::DeSerialize(file);
            savedTime_ = Quendra::SavedForm::ReadTime(file);
            std::int32_t ppq = 0;
            file.ReadData(ppq);
            notemidi legacy;
            const bool legacyRead = legacy.DeSerialize(&file, ppq, -9999);
            if (version >= 4) {
                std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(&file));
                auto* list = dynamic_cast<MidiList*>(object.get());
                if (list != nullptr) {
                    object.release();
                    midiList_.reset(list);
                } else {
                    midiList_ = std::make_unique<MidiList>();
                }
            } else if (legacyRead) {
                midiList_ = std::make_unique<MidiList>(legacy, false, &GetTempoMap());
            }
        });
}

namespace {
Quendra::SerializableRegistration<TrackItemStep> registerStepItem(TrackContentClassIds::Step);
}
