#include "QuendraCore/TrackContent/TrackItemMIDI.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Ghosting.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace {

using Quendra::TimeConversion::GetTempoMap;
constexpr TimeUnit kMaxTime = std::numeric_limits<TimeUnit>::max();
constexpr std::int32_t kMidiItemVersion = 6;

int EngineRate() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr ? properties->GetGlobalSamplingFrequency() : 44100;
}

std::int64_t SamplesToTicks(TimeUnit samples) {
    return Quendra::TimeConversion::samples_to_ticks(samples, GetTempoMap());
}

MBT TicksToMBT(std::int64_t ticks) {
    return Quendra::TimeConversion::ticks_to_mbt(ticks, GetTempoMap());
}

TimeUnit MBTToSamples(const MBT& position) {
    return Quendra::TimeConversion::mbt_to_samples(position, GetTempoMap());
}

} // namespace

int TrackItemMIDI::Serialize_ticks_per_quarter = 960;

TrackItemMIDI::GhostChecker::GhostChecker(TrackItemMIDI* part, const MidiList* own) : part_(part) {
    if (own != nullptr && own == part_->events_.get()) {
        return;
    }
    if (TrackItemMIDI* linked = Linked()) {
        part_->events_->AssignFrom(*linked->events_);
        part_->ResetRecording();
    }
}

TrackItemMIDI::GhostChecker::~GhostChecker() {
    if (TrackItemMIDI* linked = Linked()) {
        linked->events_->AssignFrom(*part_->events_);
        linked->ResetRecording();
    }
}

TrackItemMIDI* TrackItemMIDI::GhostChecker::Linked() const {
    if (part_->GetGhostTargetId() == -1 || !Quendra::SongManager::HasSong()) {
        return nullptr;
    }
    Song* song = Quendra::SongManager::GetCheckIfNull();
    TrackItemPart* found = song != nullptr ? Quendra::Ghosting::FindPartMatchingId(song->GetChannelManager(),
                                                                                   part_->GetGhostTargetId())
                                           : nullptr;
    TrackItemMIDI* linked = found != nullptr ? found->GetItemMIDI() : nullptr;
    return linked != part_ ? linked : nullptr;
}

MidiList* TrackItemMIDI::GetMidilist() {
    GhostChecker ghost(this);
    return events_.get();
}

void TrackItemMIDI::Clear() {
    GhostChecker ghost(this);
    events_->Clear();
}

MidiEvent* TrackItemMIDI::InsertController(const MBT& position, MidiEvent::EventType kind, int a, int b,
                                           int channel) {
    GhostChecker ghost(this);
    return events_->InsertController(position, kind, a, b, channel, true);
}

void TrackItemMIDI::RemoveController(int controller) {
    GhostChecker ghost(this);
    events_->RemoveController(controller);
}

void TrackItemMIDI::ApplyGhosting() {
    GhostChecker ghost(this);
}

TrackItemMIDI::TrackItemMIDI()
    : events_(std::make_unique<MidiList>()), loopLength_(static_cast<TimeUnit>(EngineRate()) * 5) {
    length_ = kMaxTime;
}

TrackItemMIDI::TrackItemMIDI(const TrackItemMIDI& other) : TrackItemMIDI() {
    CopyInfo(&other);
}

TrackItemMIDI::~TrackItemMIDI() = default;

void TrackItemMIDI::CopyInfo(const TrackItem* source) {
    if (source == nullptr || source == this) {
        return;
    }
    TrackItemPart::CopyInfo(source);
    beingRecorded_ = source->IsBeingRecorded();
    if (const auto* midi = dynamic_cast<const TrackItemMIDI*>(source)) {
        events_.reset(midi->events_->Clone(true));
        loopLength_ = midi->loopLength_;
        rootNote_ = midi->rootNote_;
        audioToMIDIInfo = midi->audioToMIDIInfo;
    }
}

TrackItem* TrackItemMIDI::Clone() const {
    auto* copy = new TrackItemMIDI();
    copy->CopyInfo(this);
    copy->conversionInt[0] = conversionInt[0];
    copy->conversionInt[1] = conversionInt[1];
    copy->conversionReal[0] = conversionReal[0];
    copy->conversionReal[1] = conversionReal[1];
    return copy;
}

TimeUnit TrackItemMIDI::FileMaxLength() const {
    return loopLength_ >= 0 ? loopLength_ : events_->lunghezza();
}

TimeUnit TrackItemMIDI::GetLength() const {
    return std::min(FileMaxLength() - indent_, length_);
}

void TrackItemMIDI::SetLength(TimeUnit length, bool) {
    length_ = std::max<TimeUnit>(length, 10);
    loopLength_ = length_ + indent_;
    if (length_ >= FileMaxLength() - indent_) {
        length_ = kMaxTime;
    }
}

void TrackItemMIDI::AdjustPositionOnSfreqChange(double ratio) {
    TimeUnit loop = loopLength_;
    AdjustPositionLengthOnSfreqChange(ratio, loop);
    loopLength_ = loop;
}

void TrackItemMIDI::LimitIndent() {
    indent_ = std::min(indent_, FileMaxLength());
}

void TrackItemMIDI::SanityCheck() {
    events_->sanity_check();
    LimitIndent();
}

void TrackItemMIDI::UpdateLengthOnLastNote(MidiList* list, tempo_map& map, bool roundUp) {
    if (list == nullptr || list->GetLastAdded() == nullptr) {
        return;
    }
    MBT end = list->GetLastAdded()->GetPositionEnd();
    std::int64_t ticks = end.ToTicks(map);
    if (roundUp) {
        ticks += 2;
    }
    const TimeUnit samples = Quendra::TimeConversion::ticks_to_samples(ticks, map);
    if (loopLength_ < samples) {
        loopLength_ = samples;
    }
    list->ResetLastAdded();
}

void TrackItemMIDI::SetMidilist(MidiList* list, tempo_map& map, bool sanitize, bool) {
    if (list == nullptr) {
        return;
    }
    GhostChecker ghost(this, list);
    UpdateLengthOnLastNote(list, map, false);
    if (list != events_.get()) {
        events_.reset(list->Clone(true));
        ResetRecording();
    }
    if (sanitize) {
        SanityCheck();
    }
    events_->ResetLastAdded();
}

void TrackItemMIDI::SetMidilistAdjustOffset(MidiList* list, tempo_map* map) {
    if (list == nullptr) {
        return;
    }
    GhostChecker ghost(this, list);
    tempo_map& used = map != nullptr ? *map : GetTempoMap();
    const std::int64_t shift = Quendra::TimeConversion::samples_to_ticks(GetOffset() - indent_, used);
    list->Iterate([&](MidiEvent& event) {
        const MBT end = event.GetPositionEnd();
        event.SetPosition(
            Quendra::TimeConversion::ticks_to_mbt(event.GetPosition().ToTicks(used) - shift, used));
        (void)end;
        return true;
    });
    SetMidilist(list, used, true);
}

int TrackItemMIDI::GetActualMidiChannel() const {
    if (events_->IsEmpty()) {
        return 0;
    }
    MidiEventWithChannel* first = events_->GetFirst()->GetEventWithChannel();
    return first != nullptr ? first->channel : 0;
}

void TrackItemMIDI::Select(TimeUnitSpan span) {
    GhostChecker ghost(this);
    const TimeUnitSpan own = GetSpanWithSpeed();
    span.start = std::max(span.start, own.start);
    span.end = std::min(span.end, own.end);
    span.Shift(indent_ - GetOffset());
    events_->Select(span);
}

namespace {
// Moves an event by `delta` samples, a note keeping its length in samples.
void MoveBySamples(MidiEvent& event, TimeUnit delta) {
    const TimeUnit end = MBTToSamples(event.GetPositionEnd());
    event.SetPosition(
        Quendra::TimeConversion::samples_to_mbt(MBTToSamples(event.GetPosition()) + delta, GetTempoMap()));
    if (MidiEventWithLength* note = event.GetEventWithLength()) {
        note->SetPositionEnd(Quendra::TimeConversion::samples_to_mbt(end + delta, GetTempoMap()));
    }
}
} // namespace

void TrackItemMIDI::ShiftSequencyBy(TimeUnit delta, tempo_map& map) {
    GhostChecker ghost(this);
    MidiList moved;
    events_->Iterate([&](MidiEvent& event) {
        const TimeUnit at = Quendra::TimeConversion::mbt_to_samples(event.GetPosition(), map) + delta;
        if (at >= 0) {
            MidiEvent* copy = event.Clone();
            copy->SetPosition(Quendra::TimeConversion::samples_to_mbt(at, map));
            moved.AddEvent(copy, false, false);
        }
        return true;
    });
    moved.Sort();
    SetMidilist(&moved, map, true);
}

void TrackItemMIDI::AdjustPartToFit() {
    GhostChecker ghost(this);
    if (events_->IsEmpty()) {
        return;
    }
    const TimeUnit offset = GetOffset();
    if (indent_ > offset) {
        SetOffset(0);
        indent_ -= offset;
    } else {
        SetOffset(offset - indent_);
        indent_ = 0;
    }
    if (indent_ == 0) {
        const TimeUnit first = MBTToSamples(events_->GetFirst()->GetPosition());
        SetOffset(GetOffset() + first);
        events_->Iterate([first](MidiEvent& event) {
            MoveBySamples(event, -first);
            return true;
        });
    }
    SetLength(FileMaxLength() - indent_);
}

void TrackItemMIDI::Trim() {
    GhostChecker ghost(this);
    auto kept = std::make_unique<MidiList>();
    const TimeUnit from = indent_;
    const TimeUnit to = indent_ + loopLength_;
    events_->Iterate([&](MidiEvent& event) {
        const TimeUnit at = MBTToSamples(event.GetPosition());
        if (at >= from && at <= to) {
            MidiEvent* copy = event.Clone();
            MoveBySamples(*copy, -from);
            kept->AddEvent(copy, false, false);
        }
        return true;
    });
    events_ = std::move(kept);
    ResetRecording();
    loopLength_ = -1;
    indent_ = 0;
    SetLength(FileMaxLength());
    events_->sanity_check();
    LimitIndent();
}

// --------------------------------------------------------------- saved form

void TrackItemMIDI::Serialize(Quendra::SerializeChunkInfo& chunk) {
    TrackItemPart::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, kMidiItemVersion, [&](Quendra::SerializeChunkInfo& block) {
        BrixFiles::CFileBase& file = *block.file;
        if (chunk.detached) {
            notemidi().Serialize(&file);
        } else {
            events_->ToNoteMidi().Serialize(&file);
        }
        Quendra::SavedForm::WriteTime(file, loopLength_);
        auto* properties = Quendra::engine::GetEngineProperties();
        file.WriteData<std::int32_t>(properties != nullptr ? properties->GetGlobalTicksPerQuarter() : 960);
        file.WriteData(rootNote_);
        events_->SerializeToFile(&file);
        file.WriteData(conversionInt[0]);
        file.WriteData(conversionInt[1]);
        file.WriteData(static_cast<float>(conversionReal[0]));
        file.WriteData(static_cast<float>(conversionReal[1]));
    });
}

void TrackItemMIDI::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Quendra::SavedForm::ReadItemLevel(
        chunk, [this, &chunk] { TrackItemPart::DeSerialize(chunk); },
        [this](BrixFiles::CFileBase& file, std::int32_t version) {
            notemidi legacy;
            if (!legacy.DeSerialize(&file, version >= 3 ? -1 : Serialize_ticks_per_quarter, -9999)) {
                return;
            }
            if (version >= 2) {
                loopLength_ = Quendra::SavedForm::ReadTime(file);
            }
            if (version >= 3) {
                std::int32_t tpq = 0;
                file.ReadData(tpq);
                legacy.DeserializeConvertTicks(tpq);
            }
            if (version >= 4) {
                file.ReadData(rootNote_);
            }
            if (version >= 5) {
                std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(&file));
                auto* list = dynamic_cast<MidiList*>(object.get());
                if (list != nullptr) {
                    object.release();
                    events_.reset(list);
                } else {
                    events_ = std::make_unique<MidiList>();
                }
            } else {
                events_ = std::make_unique<MidiList>(legacy, false, &GetTempoMap());
            }
            if (version >= 6) {
                file.ReadData(conversionInt[0]);
                file.ReadData(conversionInt[1]);
                float real = 0.0f;
                file.ReadData(real);
                conversionReal[0] = real;
                file.ReadData(real);
                conversionReal[1] = real;
            }
        });
}

TrackItemMIDI* TrackItemMIDI::DeSerialize(BrixFiles::CFileBase* file, int ticksPerQuarter, int) {
    Serialize_ticks_per_quarter = ticksPerQuarter;
    auto part = std::make_unique<TrackItemMIDI>();
    TrackItem::ReverseTrackItemDeserialization = true;
    try {
        part->DeSerializeFromFile(file);
    } catch (...) {
        TrackItem::ReverseTrackItemDeserialization = false;
        throw;
    }
    TrackItem::ReverseTrackItemDeserialization = false;
    return part.release();
}

namespace {
Quendra::SerializableRegistration<TrackItemMIDI> registerMidiItem(TrackContentClassIds::MIDI);
}

// --------------------------------------------------------------- flattening

namespace {

struct FlattenBounds {
    std::int64_t partStart;
    std::int64_t sourceStart;
    std::int64_t partEnd;
};

std::int64_t ScaleTicks(std::int64_t ticks, float speed) {
    if (speed == 1.0f) {
        return ticks;
    }
    return static_cast<std::int64_t>(static_cast<float>(ticks) * (1.0f / speed));
}

// Walks a list and calls back with each playing event's song position and
// end in ticks (end -1 for events without length).
template <typename Visit>
void IterateEvents(const MidiList& list, float speed, const FlattenBounds& bounds, bool clip, bool clipNotes,
                   Visit&& visit) {
    for (int i = 0; i < list.GetCount(); ++i) {
        MidiEvent* event = list.GetElementAt(i);
        if (event->IsMuted()) {
            continue;
        }
        std::int64_t s = bounds.sourceStart + ScaleTicks(event->GetPositionTicks(), speed);
        MidiEventNote* note = event->GetEventNote();
        std::int64_t e =
            note != nullptr ? bounds.sourceStart + ScaleTicks(note->GetPositionEnd().ToTicks(), speed) : -1;
        if (clip) {
            if (s < bounds.partStart) {
                if (clipNotes && note != nullptr && e >= bounds.partStart) {
                    s = bounds.partStart;
                } else {
                    continue;
                }
            }
            if (s >= bounds.partEnd) {
                break;
            }
            if (clipNotes && e > bounds.partEnd) {
                e = bounds.partEnd;
            }
        }
        visit(*event, s, e);
    }
}

std::uint32_t Transposed(std::uint32_t message, int t) {
    const int key = std::clamp(static_cast<int>((message >> 8) & 0xFF) + t, 0, 127);
    return (message & ~0xFF00u) | (static_cast<std::uint32_t>(key) << 8);
}

void SetChannel(notaMIDI& record, int channel) {
    record.message = (record.message & ~0x0Fu) | static_cast<std::uint32_t>(channel & 0x0F);
}

void AddEvent(notemidi& destination, MidiEvent& event, std::int64_t s, std::int64_t e, bool transpose, int t,
              bool mpe) {
    notaMIDI on = event.ToNotaMIDI();
    on.position = TicksToMBT(s);
    MidiEventNote* note = event.GetEventNote();
    if (note == nullptr) {
        destination.push_back(on);
        return;
    }
    notaMIDI off = note->ToNotaMIDIOff();
    off.position = TicksToMBT(e);
    if (transpose && t != 0) {
        if (on.IsSoundingNoteOn()) {
            on.message = Transposed(on.message, t);
        }
        off.message = Transposed(off.message, t);
    }
    if (mpe && !note->PerNoteEvents().IsEmpty()) {
        const int channel = MPEChannelManager::Instance().GetChannelForNote(
            note->GetKey(), static_cast<unsigned long long>(s));
        SetChannel(on, channel);
        SetChannel(off, channel);
        notemidi expression;
        note->PerNoteEvents().AppendToNoteMidi(expression);
        for (notaMIDI& record : expression.records) {
            record.position = TicksToMBT(s + record.position.ToTicks());
            SetChannel(record, channel);
            destination.push_back(record);
        }
    }
    destination.push_back(on);
    destination.push_back(off);
}

void AddEvent(MidiList& destination, MidiEvent& event, std::int64_t s) {
    MidiEvent* copy = event.Clone();
    copy->SetPosition(TicksToMBT(s));
    destination.AddEvent(copy, false, true);
}

bool EventHasChannelAutomation(const MidiEvent& event) {
    return event.GetType() == MidiEvent::Controller || event.GetType() == MidiEvent::Aftertouch ||
           event.GetType() == MidiEvent::PitchBend;
}

// One rendered run: the part's events of one kind (and controller number)
// at song ticks, optionally multiplied by a track automation, emitted as a
// message at every node and every 1/64 quarter note between nodes that do
// not hold their value.
struct EnvelopeRun {
    MidiEvent::EventType kind = MidiEvent::Controller;
    int key = -1;
    double scale = 127.0;
    std::vector<std::pair<std::int64_t, const MidiEvent*>> nodes; // song ticks
};

// The track's automation of a controller as a factor 0..1 at a song tick.
using AutomationFactor = std::function<double(std::int64_t)>;

double RunValueAt(const EnvelopeRun& run, std::int64_t t) {
    if (run.nodes.empty()) {
        return 1.0;
    }
    auto after = std::upper_bound(run.nodes.begin(), run.nodes.end(), t,
                                  [](std::int64_t value, const auto& node) { return value < node.first; });
    if (after == run.nodes.begin()) {
        return after->second->GetValue() / run.scale;
    }
    const auto before = after - 1;
    if (after == run.nodes.end() || before->second->node.interpolation == MidiEvent::kHold) {
        return before->second->GetValue() / run.scale;
    }
    const float fraction = after->first > before->first ? static_cast<float>(t - before->first) /
                                                              static_cast<float>(after->first - before->first)
                                                        : 0.0f;
    const EnvelopeNode a(static_cast<int>(before->first), before->second->node);
    const EnvelopeNode b(static_cast<int>(after->first), after->second->node);
    return DoInterpol(a, b, fraction, t, false, a.second.value, b.second.value) / run.scale;
}

void EmitRun(notemidi& destination, const EnvelopeRun& run, const AutomationFactor& automation,
             const std::vector<std::int64_t>& automationTimes, std::int64_t from, std::int64_t to) {
    const auto ppq = static_cast<std::int64_t>(Quendra::TimeConversion::TicksPerQuarter());
    const std::int64_t step = std::max<std::int64_t>(1, ppq / 64);
    std::vector<std::int64_t> times;
    for (const auto& node : run.nodes) {
        times.push_back(node.first);
    }
    times.insert(times.end(), automationTimes.begin(), automationTimes.end());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const MidiEvent* model = run.nodes.empty() ? nullptr : run.nodes.front().second;
    const int channel = model != nullptr && const_cast<MidiEvent*>(model)->GetEventWithChannel() != nullptr
                            ? const_cast<MidiEvent*>(model)->GetEventWithChannel()->channel
                            : 0;
    auto emit = [&](std::int64_t t) {
        if (t < from || t >= to) {
            return;
        }
        double factor = std::clamp(RunValueAt(run, t), 0.0, 1.0);
        if (automation) {
            factor *= std::clamp(automation(t), 0.0, 1.0);
        }
        const int v = static_cast<int>(factor * (run.scale > 127.0 ? 16383.0 : 127.0));
        notaMIDI record;
        switch (run.kind) {
        case MidiEvent::PitchBend:
            record.SetMessage(static_cast<std::uint8_t>(0xE0 | (channel & 15)),
                              static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>(v >> 7));
            record.value = static_cast<float>(v);
            break;
        case MidiEvent::Aftertouch:
            record.SetMessage(static_cast<std::uint8_t>(0xD0 | (channel & 15)), static_cast<std::uint8_t>(v),
                              0);
            break;
        default:
            record.SetMessage(static_cast<std::uint8_t>(0xB0 | (channel & 15)),
                              static_cast<std::uint8_t>(run.key), static_cast<std::uint8_t>(v));
            record.value = static_cast<float>(v);
            break;
        }
        record.position = TicksToMBT(t);
        destination.push_back(record);
    };
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::int64_t t = times[i];
        auto node = std::lower_bound(run.nodes.begin(), run.nodes.end(), t,
                                     [](const auto& n, std::int64_t value) { return n.first < value; });
        if (node != run.nodes.end() && node->first != t) {
            node = run.nodes.end();
        }
        const bool hold =
            node != run.nodes.end() && node->second->node.interpolation == MidiEvent::kHold && !automation;
        if (i + 1 == times.size() || hold) {
            emit(t);
            continue;
        }
        for (; t < times[i + 1]; t += step) {
            emit(t);
        }
    }
}

} // namespace

void TrackItemMIDI::RenderEnvelopes(notemidi& destination, Channel* channel, std::int64_t sourceStart,
                                    std::int64_t partStart, std::int64_t partEnd, bool clip) {
    const float speed = static_cast<float>(GetSpeed());
    std::map<std::pair<int, int>, EnvelopeRun> runs;
    for (int i = 0; i < events_->GetCount(); ++i) {
        const MidiEvent* event = events_->GetElementAt(i);
        if (event->IsMuted() || !EventHasChannelAutomation(*event)) {
            continue;
        }
        const int key = event->GetType() == MidiEvent::Controller ? event->GetKey() : -1;
        EnvelopeRun& run = runs[{event->GetType(), key}];
        run.kind = event->GetType();
        run.key = key;
        run.scale = event->GetType() == MidiEvent::PitchBend ? 16384.0 : 127.0;
        run.nodes.emplace_back(sourceStart + ScaleTicks(event->GetPositionTicks(), speed), event);
    }
    // The track's volume and pan automation of a MIDI track play as its
    // controllers 7 and 10, multiplied into the part's own.
    std::map<int, std::pair<vol_evol*, bool>> automations;
    if (channel != nullptr && channel->IsMIDINoHybrid()) {
        automations[7] = {channel->GetAutomation(Quendra::EnvelopeVolume, 0), false};
        automations[10] = {channel->GetAutomation(Quendra::EnvelopePan, 0), true};
    }
    for (const auto& [controller, automation] : automations) {
        if (automation.first != nullptr && !automation.first->empty()) {
            EnvelopeRun& run = runs[{MidiEvent::Controller, controller}];
            run.kind = MidiEvent::Controller;
            run.key = controller;
            run.scale = 127.0;
        }
    }
    tempo_map& map = GetTempoMap();
    auto* properties = Quendra::engine::GetEngineProperties();
    const double volumeMax = properties != nullptr ? properties->GetVolDrawMax() : 1.0;
    const std::int64_t from = clip ? partStart : std::numeric_limits<std::int64_t>::min();
    const std::int64_t to = clip ? partEnd : std::numeric_limits<std::int64_t>::max();
    for (const auto& entry : runs) {
        const EnvelopeRun& run = entry.second;
        AutomationFactor factor;
        std::vector<std::int64_t> automationTimes;
        const auto found = run.kind == MidiEvent::Controller ? automations.find(run.key) : automations.end();
        if (found != automations.end() && found->second.first != nullptr && !found->second.first->empty()) {
            vol_evol* envelope = found->second.first;
            const bool pan = found->second.second;
            factor = [envelope, pan, volumeMax, &map](std::int64_t ticks) {
                const double value =
                    envelope->Valore_offline(Quendra::TimeConversion::ticks_to_samples(ticks, map));
                return pan ? (value + 1.0) / 2.0 : value / volumeMax;
            };
            for (const auto& node : envelope->nodes) {
                automationTimes.push_back(Quendra::TimeConversion::samples_to_ticks(node.first, map));
            }
        }
        EmitRun(destination, run, factor, automationTimes, from, to);
    }
}

void TrackItemMIDI::FlattenInto(notemidi& destination, bool clip, bool transpose, bool clipNotes, int,
                                Channel* channel, bool mpe, bool envelopes) {
    const float speed = static_cast<float>(GetSpeed());
    const int t = static_cast<int>(GetTranspose());
    const TimeUnit indent =
        speed != 1.0f ? static_cast<TimeUnit>(static_cast<double>(indent_) / speed) : indent_;
    const FlattenBounds bounds{SamplesToTicks(GetOffset()), SamplesToTicks(GetOffset() - indent),
                               SamplesToTicks(GetEndWithSpeed())};
    if (envelopes) {
        RenderEnvelopes(destination, channel, bounds.sourceStart, bounds.partStart, bounds.partEnd, clip);
    }
    IterateEvents(*events_, speed, bounds, clip, clipNotes,
                  [&](MidiEvent& event, std::int64_t s, std::int64_t e) {
                      if (!(envelopes && EventHasChannelAutomation(event))) {
                          AddEvent(destination, event, s, e, transpose, t, mpe);
                      }
                  });
    // Every note-off goes in with its note-on, so nothing sounds on here at
    // the part's end.
}

void TrackItemMIDI::FlattenInto(MidiList* destination, bool clip, bool, bool clipNotes, int, Channel*, bool,
                                bool) {
    if (destination == nullptr) {
        return;
    }
    const float speed = static_cast<float>(GetSpeed());
    const TimeUnit indent =
        speed != 1.0f ? static_cast<TimeUnit>(static_cast<double>(indent_) / speed) : indent_;
    const FlattenBounds bounds{SamplesToTicks(GetOffset()), SamplesToTicks(GetOffset() - indent),
                               SamplesToTicks(GetEndWithSpeed())};
    const int first = destination->GetCount();
    IterateEvents(*events_, speed, bounds, clip, clipNotes,
                  [&](MidiEvent& event, std::int64_t s, std::int64_t) { AddEvent(*destination, event, s); });
    if (clip && clipNotes) {
        // Close the notes still sounding 10 ticks before the part's end there;
        // notes that end earlier keep their length.
        const std::int64_t close = bounds.partEnd - 10;
        for (int i = first; i < destination->GetCount(); ++i) {
            MidiEventNote* note = destination->GetElementAt(i)->GetEventNote();
            if (note != nullptr && note->GetPositionEnd().ToTicks() > close) {
                note->SetPositionEnd(TicksToMBT(close));
            }
        }
    }
}

MPEChannelManager& MPEChannelManager::Instance() {
    static MPEChannelManager instance;
    return instance;
}

int MPEChannelManager::GetChannelForNote(int note, unsigned long long time) {
    const auto found = channelOfNote_.find(note);
    if (found != channelOfNote_.end()) {
        timeOfNote_[note] = time;
        return found->second;
    }
    int channel = -1;
    if (channelOfNote_.size() >= 15) {
        const auto oldest =
            std::min_element(timeOfNote_.begin(), timeOfNote_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        channel = channelOfNote_[oldest->first];
        channelOfNote_.erase(oldest->first);
        timeOfNote_.erase(oldest);
    } else {
        for (int candidate = 1; candidate <= 15; ++candidate) {
            const bool used =
                std::any_of(channelOfNote_.begin(), channelOfNote_.end(),
                            [candidate](const auto& entry) { return entry.second == candidate; });
            if (!used) {
                channel = candidate;
                break;
            }
        }
    }
    channelOfNote_[note] = channel;
    timeOfNote_[note] = time;
    return channel;
}

void MidiNoteOnMap::CheckNote(unsigned int message) {
    const unsigned status = message & 0xFF;
    const unsigned key = (message >> 8) & 0x7F;
    const auto bit = static_cast<std::uint16_t>(1u << (status & 0x0F));
    const bool off = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && ((message >> 16) & 0xFF) == 0);
    if (off) {
        keys_[key] = static_cast<std::uint16_t>(keys_[key] & ~bit);
    } else if ((status & 0xF0) == 0x90) {
        keys_[key] = static_cast<std::uint16_t>(keys_[key] | bit);
    }
}

void MidiNoteOnMap::NotesOffFromNotesOn(NotesOffVisitor& visitor) const {
    for (unsigned key = 0; key < 128; ++key) {
        for (unsigned channel = 0; channel < 16; ++channel) {
            if ((keys_[key] >> channel) & 1u) {
                visitor.Visit(0x80 + channel + key * 256);
            }
        }
    }
}
