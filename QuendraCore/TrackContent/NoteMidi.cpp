#include "QuendraCore/TrackContent/NoteMidi.h"

#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
using Quendra::SavedForm::ReadBytesChecked;
using Quendra::TimeConversion::GetTempoMap;
constexpr char kMidiDataTag[10] = "MIDIDATAX";
} // namespace

float notaMIDI::EffectiveVelocity() const {
    if (std::isnan(value) || value > -1.0f) {
        return value;
    }
    return static_cast<float>(Data2());
}

bool notaMIDI::IsSoundingNoteOn() const {
    if ((message & 0xF0) != 0x90) {
        return false;
    }
    const float velocity = EffectiveVelocity();
    return std::isnan(velocity) || velocity != 0.0f;
}

bool notaMIDI::IsNoteOffRecord() const {
    return (message & 0xF0) == 0x80 || ((message & 0xF0) == 0x90 && EffectiveVelocity() == 0.0f);
}

bool notaMIDI::operator==(const notaMIDI& o) const {
    if (message != o.message || position != o.position) {
        return false;
    }
    return sysexIndicator == 0 || (o.sysexIndicator != 0 && bytes == o.bytes);
}

void notemidi::push_back(const notaMIDI& record) {
    lastAdded_ = record;
    records.push_back(record);
}

void notemidi::push_back_sorted(const notaMIDI& record) {
    lastAdded_ = record;
    const auto at = std::upper_bound(records.begin(), records.end(), record);
    records.insert(at, record);
}

int notemidi::Insert(const notaMIDI& record) {
    lastAdded_ = record;
    std::size_t i = 0;
    while (i < records.size() && !(record.position < records[i].position)) {
        ++i;
    }
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(i), record);
    return static_cast<int>(i);
}

void notemidi::sort() {
    std::stable_sort(records.begin(), records.end());
}

std::int64_t notemidi::lunghezza() const {
    return records.empty() ? 0
                           : Quendra::TimeConversion::mbt_to_samples(records.back().position, GetTempoMap());
}

void notemidi::ClearSelection() {
    for (notaMIDI& record : records) {
        record.flags &= ~notaMIDI::kFlagSelected;
    }
}

int notemidi::SelectionSize() const {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](const notaMIDI& r) {
        return (r.flags & notaMIDI::kFlagSelected) != 0;
    }));
}

void notemidi::SelectAll() {
    Select(TimeUnitSpan(0, lunghezza()));
}

void notemidi::Select(const TimeUnitSpan& span) {
    ClearSelection();
    tempo_map& map = GetTempoMap();
    const MBT start = Quendra::TimeConversion::samples_to_mbt(span.start, map);
    const MBT end = Quendra::TimeConversion::samples_to_mbt(span.end, map);
    std::array<int, 128> pending;
    pending.fill(-1);
    for (std::size_t i = 0; i < records.size() && records[i].position <= end; ++i) {
        notaMIDI& record = records[i];
        if (record.position < start) {
            continue;
        }
        const int key = record.Data1() & 0x7F;
        if (record.sysexIndicator == 0 && record.IsNoteOnByData()) {
            pending[static_cast<std::size_t>(key)] = static_cast<int>(i);
        } else if (record.sysexIndicator == 0 && record.IsNoteOffByData()) {
            if (pending[static_cast<std::size_t>(key)] >= 0) {
                records[static_cast<std::size_t>(pending[static_cast<std::size_t>(key)])].flags |=
                    notaMIDI::kFlagSelected;
                pending[static_cast<std::size_t>(key)] = -1;
            }
        } else {
            record.flags |= notaMIDI::kFlagSelected;
        }
    }
}

void notemidi::SetNotesStatusWasInMidilist(bool status) {
    for (notaMIDI& record : records) {
        record.flags = status ? (record.flags | notaMIDI::kFlagWasInMidiList)
                              : (record.flags & ~notaMIDI::kFlagWasInMidiList);
    }
}

void notemidi::togli_running_status(int index) {
    if (index < 0 || index + 1 >= static_cast<int>(records.size())) {
        return;
    }
    notaMIDI& next = records[static_cast<std::size_t>(index) + 1];
    if ((next.message & 0x80) == 0 && next.sysexIndicator == 0) {
        next.message = (next.message << 8) | records[static_cast<std::size_t>(index)].Status();
    }
}

void notemidi::togli_running_status() {
    for (int i = 0; i < static_cast<int>(records.size()); ++i) {
        togli_running_status(i);
    }
}

void notemidi::togli_onoff_ridondanti() {
    struct KeyState {
        int state = -2;
        notaMIDI lastOn;
        notaMIDI lastOff;
        bool seenOn = false;
    };
    std::array<KeyState, 128> keys;
    std::vector<notaMIDI> out;
    out.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        notaMIDI record = records[i];
        const std::uint32_t kind = record.message & 0xF0;
        if (record.sysexIndicator == 0 && (kind == 0x80 || kind == 0x90)) {
            record.message &= 0x00FF7FFFu;
        }
        if (record.sysexIndicator != 0 || (record.message & 0x80) == 0 || (record.message & 0xFF) >= 0xA0) {
            out.push_back(record);
            continue;
        }
        KeyState& key = keys[record.Data1() & 0x7F];
        if (record.IsNoteOnByData()) {
            if (key.state >= 0) {
                if (key.seenOn && key.lastOn.position == record.position) {
                    continue;
                }
                notaMIDI cut = record;
                cut.message &= 0x0000FFFFu;
                out.push_back(cut);
            }
            out.push_back(record);
            key.state = static_cast<int>(i);
            key.lastOn = record;
            key.seenOn = true;
        } else {
            if (key.state == -1) {
                if (!key.seenOn) {
                    continue;
                }
                notaMIDI reopened = key.lastOn;
                reopened.position = key.lastOff.position;
                out.push_back(reopened);
            }
            out.push_back(record);
            key.state = -1;
            key.lastOff = record;
        }
    }
    std::stable_sort(out.begin(), out.end());
    for (int k = 0; k < 128; ++k) {
        if (keys[static_cast<std::size_t>(k)].state < 0) {
            continue;
        }
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            if (it->sysexIndicator == 0 && (it->message & 0xF0) == 0x90 && it->Data1() == k) {
                out.erase(std::next(it).base());
                break;
            }
        }
    }
    records = std::move(out);
}

void notemidi::controlla_tempi() {
    for (notaMIDI& record : records) {
        record.position.tick = std::max(record.position.tick, 0);
    }
}

void notemidi::sanity_check() {
    sort();
    controlla_tempi();
    togli_running_status();
    togli_onoff_ridondanti();
}

void notemidi::sanity_check_tempo() {
    sanity_check_tempo(GetTempoMap());
}

void notemidi::sanity_check_tempo(tempo_map& map) {
    for (notaMIDI& record : records) {
        _measure_status status;
        Quendra::TimeConversion::mbt_to_measurestatus(status, record.position, map);
        record.position.tick =
            static_cast<std::int32_t>(std::min<std::int64_t>(record.position.tick, status.beat_ticks));
    }
}

void notemidi::coverti_ticks_per_quarter(int newTpq, int oldTpq) {
    if (oldTpq == 0) {
        return;
    }
    for (notaMIDI& record : records) {
        record.position.tick =
            static_cast<std::int32_t>(static_cast<std::int64_t>(record.position.tick) * newTpq / oldTpq);
    }
}

void notemidi::DeserializeConvertTicks(int fileTpq) {
    // The supported resolutions of the program's ticks-per-quarter setting.
    static constexpr int kSupported[] = {48, 96, 192, 240, 384, 480, 960, 1920};
    const int current = Quendra::TimeConversion::TicksPerQuarter();
    if (std::find(std::begin(kSupported), std::end(kSupported), fileTpq) != std::end(kSupported) &&
        fileTpq != current) {
        coverti_ticks_per_quarter(current, fileTpq);
    }
    sanity_check();
}

void notemidi::erase_time_span(const MBT& start, const MBT& end) {
    sort();
    std::array<int, 128> sounding;
    sounding.fill(-1);
    for (std::size_t i = 0; i < records.size() && records[i].position <= start; ++i) {
        const notaMIDI& record = records[i];
        if (record.sysexIndicator != 0) {
            continue;
        }
        if (record.IsNoteOnByData()) {
            sounding[record.Data1() & 0x7F] = static_cast<int>(i);
        } else if (record.IsNoteOffByData()) {
            sounding[record.Data1() & 0x7F] = -1;
        }
    }
    std::vector<int> cut;
    for (int index : sounding) {
        if (index >= 0) {
            cut.push_back(index);
        }
    }
    std::sort(cut.rbegin(), cut.rend());
    for (int index : cut) {
        records.erase(records.begin() + index);
    }
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const notaMIDI& r) { return start <= r.position && r.position <= end; }),
                  records.end());
}

bool notemidi::overlap(const notemidi& other) const {
    if (records.empty() || other.records.empty()) {
        return false;
    }
    return records.front().position <= other.records.back().position &&
           other.records.front().position <= records.back().position;
}

void notemidi::InsertController(const MBT& position, int controller, int value, int channel) {
    const int ch = std::clamp(channel, 0, 15);
    notaMIDI record;
    record.position = position;
    if (controller < 0) {
        record.SetMessage(static_cast<std::uint8_t>(0xE0 + ch), static_cast<std::uint8_t>(value & 0x7F),
                          static_cast<std::uint8_t>((value >> 7) & 0x7F));
    } else {
        record.SetMessage(static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(controller & 0xFF),
                          static_cast<std::uint8_t>(value & 0xFF));
    }
    push_back(record);
}

int notemidi::FindNoteOff(int index) const {
    if (index < 0 || index >= static_cast<int>(records.size()) ||
        !records[static_cast<std::size_t>(index)].IsSoundingNoteOn()) {
        return -1;
    }
    const notaMIDI& on = records[static_cast<std::size_t>(index)];
    auto matches = [&on](const notaMIDI& r) {
        return r.sysexIndicator == 0 && r.IsNoteOffRecord() && (r.Status() & 0x0F) == (on.Status() & 0x0F) &&
               r.Data1() == on.Data1();
    };
    int found = -1;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < records.size(); ++i) {
        if (matches(records[i])) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0 || records[static_cast<std::size_t>(found)].position != on.position) {
        return found;
    }
    for (std::size_t i = static_cast<std::size_t>(found) + 1; i < records.size(); ++i) {
        if (matches(records[i])) {
            return records[i].position.measure <= on.position.measure + 2 ? static_cast<int>(i) : found;
        }
    }
    return found;
}

const notaMIDI* notemidi::GetNoteOff(int index) const {
    const int found = FindNoteOff(index);
    return found < 0 ? nullptr : &records[static_cast<std::size_t>(found)];
}

void notemidi::Serialize(BrixFiles::CFileBase* file) const {
    Quendra::SavedForm::WriteTaggedChunk(*file, kMidiDataTag, [&] {
        file->WriteData<std::int32_t>(static_cast<std::int32_t>(records.size()));
        for (const notaMIDI& record : records) {
            file->WriteData<std::int32_t>(record.sysexIndicator);
            if (record.sysexIndicator != 0) {
                file->WriteData<std::int32_t>(static_cast<std::int32_t>(record.bytes.size()));
                if (!record.bytes.empty()) {
                    file->Write(record.bytes.data(), static_cast<std::int64_t>(record.bytes.size()));
                }
            } else {
                file->WriteData(record.message);
            }
            file->WriteData(record.position);
        }
    });
}

bool notemidi::DeSerialize(BrixFiles::CFileBase* file, int ticksPerQuarter, int fileVersion) {
    auto readRecords = [&]() {
        records.clear();
        std::int32_t count = 0;
        if (file->Read(&count, 4) != 4 || count < 0) {
            return false;
        }
        const bool withIndicator = fileVersion < -15 || fileVersion == 0;
        const std::int64_t smallest = withIndicator ? 20 : 16;
        const std::int64_t left = file->GetSizeLeft();
        if (left > 0 && count > left / smallest) {
            return false;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            notaMIDI record;
            if (withIndicator) {
                if (file->Read(&record.sysexIndicator, 4) != 4) {
                    return false;
                }
            }
            if (record.sysexIndicator != 0) {
                std::int32_t n = 0;
                if (file->Read(&n, 4) != 4 || n < 0) {
                    return false;
                }
                try {
                    record.bytes = ReadBytesChecked(*file, n);
                } catch (const QuendraException&) {
                    return false;
                }
            } else if (file->Read(&record.message, 4) != 4) {
                return false;
            }
            if (file->Read(&record.position, sizeof record.position) !=
                static_cast<std::int64_t>(sizeof(MBT))) {
                return false;
            }
            push_back(record);
        }
        return true;
    };
    bool ok = false;
    try {
        if (fileVersion < -17) {
            Quendra::SavedForm::ReadTaggedChunk(*file, kMidiDataTag,
                                                [&](std::int64_t) { ok = readRecords(); });
        } else {
            ok = readRecords();
        }
    } catch (const QuendraException&) {
        return false;
    }
    if (!ok) {
        return false;
    }
    if (ticksPerQuarter != -1) {
        DeserializeConvertTicks(ticksPerQuarter);
    }
    return true;
}
