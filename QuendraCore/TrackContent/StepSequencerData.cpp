#include "QuendraCore/TrackContent/StepSequencerData.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <algorithm>

namespace Quendra {

std::int64_t StepPlaylistItem::lastPlaylistId = 0;

Vov::Delegate<StepSequencerData*>& StepSequencerData::OnRosterModified() {
    static Vov::Delegate<StepSequencerData*> delegate;
    return delegate;
}

Vov::Delegate<std::shared_ptr<StepPattern>>& StepSequencerData::OnCurrentPatternChanged() {
    static Vov::Delegate<std::shared_ptr<StepPattern>> delegate;
    return delegate;
}

std::shared_ptr<StepPattern> StepSequencerData::FindById(std::int64_t id) const {
    if (!roster_) {
        return nullptr;
    }
    for (const auto& pattern : *roster_) {
        if (pattern && pattern->GetId() == id) {
            return pattern;
        }
    }
    return nullptr;
}

std::shared_ptr<StepPattern>
StepSequencerData::FindInRosterById(const std::shared_ptr<StepPattern>& pattern) const {
    return pattern ? FindById(pattern->GetId()) : nullptr;
}

int StepSequencerData::GetPosInRoster(const std::shared_ptr<StepPattern>& pattern) const {
    if (!pattern || !roster_) {
        return -1;
    }
    for (std::size_t i = 0; i < roster_->size(); ++i) {
        if ((*roster_)[i] && (*roster_)[i]->GetId() == pattern->GetId()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::shared_ptr<StepPattern> StepSequencerData::GetFromRosterPos(int index) const {
    if (!roster_ || roster_->empty()) {
        return nullptr;
    }
    return index >= 0 && index < GetRosterSize() ? (*roster_)[static_cast<std::size_t>(index)]
                                                 : roster_->front();
}

bool StepSequencerData::AddToRoster(const std::shared_ptr<StepPattern>& pattern, bool notify) {
    if (!pattern || IsInRoster(pattern)) {
        return false;
    }
    if (!roster_) {
        roster_ = std::make_shared<Roster>();
    }
    roster_->push_back(pattern);
    if (notify) {
        OnRosterModified().Invoke(this);
    }
    return true;
}

bool StepSequencerData::RemoveFromRoster(const std::shared_ptr<StepPattern>& pattern) {
    const int pos = GetPosInRoster(pattern);
    if (GetRosterSize() <= 1 || pos < 0) {
        return false;
    }
    RemoveFromPlaylist(pattern);
    const bool wasCurrent = current_ && current_->GetId() == pattern->GetId();
    roster_->erase(roster_->begin() + pos);
    if (wasCurrent) {
        SetCurrent(roster_->front(), true, true);
    }
    OnRosterModified().Invoke(this);
    return true;
}

void StepSequencerData::ClearData(bool clearRoster) {
    playlist_.clear();
    if (clearRoster && roster_) {
        roster_->clear();
    }
}

std::shared_ptr<StepPattern> StepSequencerData::GetCurrentPattern() {
    if (!current_ && GetRosterSize() > 0) {
        SetCurrent(roster_->front(), false, true);
    }
    return current_;
}

bool StepSequencerData::SetCurrent(const std::shared_ptr<StepPattern>& pattern, bool force, bool notify) {
    if (!pattern) {
        return false;
    }
    if (!force && current_ && current_->GetId() == pattern->GetId()) {
        return true;
    }
    if (GetRosterSize() == 0) {
        current_ = nullptr;
        if (notify) {
            OnCurrentPatternChanged().Invoke(current_);
        }
        return true;
    }
    if (std::shared_ptr<StepPattern> found = FindInRosterById(pattern)) {
        current_ = found;
        if (notify) {
            OnCurrentPatternChanged().Invoke(current_);
        }
        return true;
    }
    current_ = roster_->front();
    return false;
}

bool StepSequencerData::AppendToPlaylist(const std::shared_ptr<StepPattern>& pattern) {
    if (!pattern) {
        return false;
    }
    if (!IsInRoster(pattern)) {
        AddToRoster(pattern, true);
    }
    return DoAppendToPlaylist(pattern, true);
}

bool StepSequencerData::DoAppendToPlaylist(const std::shared_ptr<StepPattern>& pattern, bool notify) {
    if (!pattern) {
        return false;
    }
    playlist_.emplace_back(pattern);
    if (notify) {
        ComputePlayListItemsSpan();
        playlistModified.Invoke(this);
    }
    return true;
}

bool StepSequencerData::InsertInPlaylistAtPos(int pos, const std::shared_ptr<StepPattern>& pattern) {
    if (!pattern || pos < 0 || pos >= GetPlaylistSize()) {
        return false;
    }
    playlist_.insert(playlist_.begin() + pos, StepPlaylistItem(pattern));
    ComputePlayListItemsSpan();
    playlistModified.Invoke(this);
    return true;
}

bool StepSequencerData::MovePlaylistItem(int from, int to) {
    if (from < 0 || to < 0 || from >= GetPlaylistSize() || to >= GetPlaylistSize()) {
        return false;
    }
    StepPlaylistItem item = playlist_[static_cast<std::size_t>(from)];
    playlist_.erase(playlist_.begin() + from);
    playlist_.insert(playlist_.begin() + std::min(to, GetPlaylistSize()), item);
    ComputePlayListItemsSpan();
    playlistModified.Invoke(this);
    return true;
}

bool StepSequencerData::RemoveFromPlaylistByPos(int pos) {
    if (pos < 0 || pos >= GetPlaylistSize()) {
        return false;
    }
    playlist_.erase(playlist_.begin() + pos);
    ComputePlayListItemsSpan();
    playlistModified.Invoke(this);
    return true;
}

bool StepSequencerData::RemoveFromPlaylist(const std::shared_ptr<StepPattern>& pattern) {
    if (!pattern) {
        return false;
    }
    playlist_.erase(std::remove_if(playlist_.begin(), playlist_.end(),
                                   [&](const StepPlaylistItem& item) {
                                       return item.pattern && item.pattern->GetId() == pattern->GetId();
                                   }),
                    playlist_.end());
    ComputePlayListItemsSpan();
    playlistModified.Invoke(this);
    return true;
}

void StepSequencerData::ComputePlayListItemsSpan() {
    const int ppq = TimeConversion::TicksPerQuarter();
    std::int64_t start = 0;
    for (StepPlaylistItem& item : playlist_) {
        item.startTick = start;
        start += item.pattern ? item.pattern->GetLengthInTicks(ppq) : 0;
    }
}

void StepSequencerData::SetSongMode(bool songMode, bool notify) {
    songMode_ = songMode;
    if (notify) {
        modeChanged.Invoke(songMode_);
    }
}

bool StepSequencerData::ToggleMode() {
    songMode_ = !songMode_;
    modeChanged.Invoke(songMode_);
    return songMode_;
}

std::int64_t StepSequencerData::GetPlaylistLenghtInTicks(int ppq) const {
    std::int64_t total = 0;
    for (const StepPlaylistItem& item : playlist_) {
        total += item.pattern ? item.pattern->GetLengthInTicks(ppq) : 0;
    }
    return total;
}

std::int64_t StepSequencerData::GetDataLenghtInTicks(int ppq) {
    if (songMode_) {
        return GetPlaylistLenghtInTicks(ppq);
    }
    std::shared_ptr<StepPattern> pattern = GetCurrentPattern();
    const std::int64_t length = pattern ? pattern->GetLengthInTicks(ppq) : 0;
    tempo_map& map = TimeConversion::GetTempoMap();
    const std::int64_t limit = TimeConversion::samples_to_ticks(TimeConversion::ms_to_samples(90000), map);
    if (length > 0 && length < limit) {
        return length * (limit / length + 1);
    }
    return length;
}

template <typename List>
void StepSequencerData::Render(std::int64_t partStartTicks, std::int64_t indentTicks, List& list,
                               const MBT& from, const MBT& to, int ppq, int transpose, int extra) {
    tempo_map& map = TimeConversion::GetTempoMap();
    if (songMode_) {
        const std::int64_t fromTicks = from.ToTicks(map);
        const std::int64_t toTicks = to.ToTicks(map);
        std::int64_t entryStart = partStartTicks - indentTicks;
        bool played = false;
        int index = 0;
        for (const StepPlaylistItem& item : playlist_) {
            if (!item.pattern) {
                continue;
            }
            const std::int64_t end = entryStart + item.pattern->GetLengthInTicks(ppq);
            if (fromTicks < end && end >= partStartTicks) {
                if (entryStart > toTicks) {
                    break;
                }
                played = true;
                if (index != lastReportedIndex_) {
                    lastReportedIndex_ = index;
                    playingPatternChanged.Invoke(index, -1, extra);
                }
                item.pattern->AddStepsToMidilist(list, entryStart, partStartTicks, fromTicks, toTicks, ppq, 0,
                                                 transpose);
            }
            entryStart = end;
            ++index;
        }
        if (!played && playingPatternPos_ != -1) {
            playingPatternChanged.Invoke(-1, -1, extra);
        }
        return;
    }
    std::shared_ptr<StepPattern> pattern = current_ ? current_ : GetFromRosterPos(0);
    if (!pattern) {
        return;
    }
    lastReportedIndex_ = -99;
    pattern->AppendToMidilist(partStartTicks, indentTicks, list, from, to, ppq, 0, transpose);
}

void StepSequencerData::AppendToMidilist(std::int64_t partStartTicks, std::int64_t indentTicks,
                                         MidiList& list, const MBT& from, const MBT& to, int ppq, Channel*,
                                         int transpose, int extra) {
    Render(partStartTicks, indentTicks, list, from, to, ppq, transpose, extra);
}

void StepSequencerData::AppendToMidilist(std::int64_t partStartTicks, std::int64_t indentTicks,
                                         notemidi& list, const MBT& from, const MBT& to, int ppq, Channel*,
                                         int transpose, int extra) {
    Render(partStartTicks, indentTicks, list, from, to, ppq, transpose, extra);
}

std::shared_ptr<StepSequencerData> StepSequencerData::Clone() const {
    auto copy = std::make_shared<StepSequencerData>();
    copy->songMode_ = songMode_;
    copy->roster_ = roster_;
    for (const StepPlaylistItem& item : playlist_) {
        if (!item.pattern) {
            continue;
        }
        if (std::shared_ptr<StepPattern> pattern = FindById(item.pattern->GetId())) {
            StepPlaylistItem entry(pattern, item.id);
            entry.startTick = item.startTick;
            copy->playlist_.push_back(entry);
        }
    }
    copy->playingPatternPos_ = playingPatternPos_;
    if (current_) {
        copy->SetCurrent(current_, true, false);
    }
    copy->playlistModified = playlistModified;
    copy->modeChanged = modeChanged;
    copy->playingPatternChanged = playingPatternChanged;
    copy->spare_ = spare_;
    return copy;
}

std::shared_ptr<StepSequencerData> StepSequencerData::CloneWithOwnRoster() const {
    std::shared_ptr<StepSequencerData> copy = Clone();
    if (roster_) {
        auto own = std::make_shared<Roster>();
        own->reserve(roster_->size());
        for (const auto& pattern : *roster_) {
            own->push_back(pattern ? std::make_shared<StepPattern>(*pattern) : nullptr);
        }
        copy->roster_ = own;
        for (StepPlaylistItem& item : copy->playlist_) {
            item.pattern = copy->FindById(item.pattern->GetId());
        }
        if (copy->current_) {
            copy->current_ = copy->FindById(copy->current_->GetId());
        }
    }
    // The streaming side reports through the user interface's dispatcher,
    // not through these.
    copy->playlistModified.Clear();
    copy->modeChanged.Clear();
    return copy;
}

} // namespace Quendra

namespace Quendra {

Channel* StepSequencerData::channelBeingDeserialized = nullptr;

template <typename List>
static void FlattenData(StepSequencerData& data, List& list, int index, std::int64_t startTicks,
                        std::int64_t indentTicks, std::int64_t lengthTicks, int transpose) {
    tempo_map& map = TimeConversion::GetTempoMap();
    const int ppq = TimeConversion::TicksPerQuarter();
    if (index == -1) {
        if ((data.IsSongMode() && data.GetPlaylistSize() == 0) ||
            (!data.IsSongMode() && !data.GetCurrentPattern())) {
            return;
        }
        data.AppendToMidilist(startTicks, indentTicks, list, TimeConversion::ticks_to_mbt(startTicks, map),
                              TimeConversion::ticks_to_mbt(startTicks + lengthTicks, map), ppq, nullptr,
                              transpose, -1);
        return;
    }
    if (index < 0 || index >= data.GetRosterSize()) {
        return;
    }
    std::shared_ptr<StepPattern> pattern = data.GetFromRosterPos(index);
    pattern->AppendToMidilist(0, 0, list, MBT(1, 1, 0),
                              TimeConversion::ticks_to_mbt(pattern->GetLengthInTicks(ppq), map), ppq, 0,
                              transpose);
}

void StepSequencerData::FlattenInto(MidiList& list, int index, std::int64_t startTicks,
                                    std::int64_t indentTicks, std::int64_t lengthTicks, int transpose) {
    FlattenData(*this, list, index, startTicks, indentTicks, lengthTicks, transpose);
}

void StepSequencerData::FlattenInto(notemidi& list, int index, std::int64_t startTicks,
                                    std::int64_t indentTicks, std::int64_t lengthTicks, int transpose) {
    FlattenData(*this, list, index, startTicks, indentTicks, lengthTicks, transpose);
}

void StepSequencerData::Serialize(BrixFiles::CFileBase& file, bool withPatterns) {
    file.WriteData<std::uint8_t>(songMode_ ? 1 : 0);
    file.WriteData<std::int32_t>(withPatterns ? GetRosterSize() : 0);
    if (withPatterns) {
        for (const auto& pattern : *roster_) {
            pattern->SerializeToFile(&file);
        }
    }
    file.WriteData<std::int32_t>(GetPlaylistSize());
    for (const StepPlaylistItem& item : playlist_) {
        file.WriteData<std::int32_t>(GetPosInRoster(item.pattern));
    }
    file.WriteData<std::int32_t>(GetPosInRoster(current_));
    file.WriteData<std::int32_t>(0);
}

std::shared_ptr<StepSequencerData> StepSequencerData::DeSerialize(BrixFiles::CFileBase& file) {
    auto data = std::make_shared<StepSequencerData>();
    if (channelBeingDeserialized != nullptr) {
        channelBeingDeserialized->InitStepSequencerPart(data.get());
    }
    if (!data->roster_) {
        data->roster_ = std::make_shared<Roster>();
    }
    std::uint8_t mode = 0;
    file.ReadData(mode);
    data->songMode_ = mode != 0;
    std::map<int, int> indexMap;
    DeSerializeRoster(file, indexMap, *data->roster_, true);
    std::int32_t entries = 0;
    file.ReadData(entries);
    SavedForm::CheckCount(file, entries, 4);
    for (std::int32_t i = 0; i < entries; ++i) {
        std::int32_t position = 0;
        file.ReadData(position);
        const auto mapped = indexMap.find(position);
        data->AppendToPlaylistFromRoster(mapped != indexMap.end() ? mapped->second : position, false);
    }
    data->ComputePlayListItemsSpan();
    std::int32_t current = -1;
    file.ReadData(current);
    if (current >= 0) {
        data->SetCurrent(data->GetFromRosterPos(current), false, false);
    }
    std::int32_t spare = 0;
    file.ReadData(spare);
    return data;
}

void StepSequencerData::MakeUniqueName(StepPattern& pattern, const Roster& roster) {
    auto taken = [&roster](const std::string& name) {
        return std::any_of(roster.begin(), roster.end(), [&name](const std::shared_ptr<StepPattern>& p) {
            return p && p->GetName() == name;
        });
    };
    if (!taken(pattern.GetName())) {
        return;
    }
    const std::string base = pattern.GetName() + " copy";
    std::string candidate = base;
    for (int attempt = 2; taken(candidate); ++attempt) {
        candidate = base + " " + std::to_string(attempt);
    }
    pattern.SetName(candidate);
}

int StepSequencerData::AddToRosterCheckDuplicate(const std::shared_ptr<StepPattern>& pattern,
                                                 Roster& roster) {
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (roster[i] && roster[i]->IsSame(*pattern)) {
            return static_cast<int>(i);
        }
    }
    MakeUniqueName(*pattern, roster);
    roster.push_back(pattern);
    return static_cast<int>(roster.size()) - 1;
}

void StepSequencerData::DeSerializeRoster(BrixFiles::CFileBase& file, std::map<int, int>& indexMap,
                                          Roster& roster, bool checkDuplicates) {
    std::int32_t count = 0;
    file.ReadData(count);
    SavedForm::CheckCount(file, count, 32);
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<Serializable> object(Serializable::DeSerializeItem(&file));
        auto* raw = dynamic_cast<StepPattern*>(object.get());
        if (raw == nullptr) {
            throw QuendraException("Error reading data");
        }
        object.release();
        std::shared_ptr<StepPattern> pattern(raw);
        if (checkDuplicates) {
            indexMap[i] = AddToRosterCheckDuplicate(pattern, roster);
        } else {
            roster.push_back(pattern);
        }
    }
}

void StepSequencerData::MigrateToRoster(const std::shared_ptr<Roster>& roster, bool copyPatterns) {
    if (!roster || roster == roster_) {
        return;
    }
    std::map<int, int> indexMap;
    for (int d = 0; d < GetRosterSize(); ++d) {
        if (copyPatterns) {
            indexMap[d] = AddToRosterCheckDuplicate(
                std::make_shared<StepPattern>(*(*roster_)[static_cast<std::size_t>(d)]), *roster);
        } else {
            indexMap[d] = d;
        }
    }
    std::vector<int> positions;
    for (const StepPlaylistItem& item : playlist_) {
        positions.push_back(GetPosInRoster(item.pattern));
    }
    const int currentPosition = GetPosInRoster(current_);
    roster_ = roster;
    if (currentPosition >= 0) {
        SetCurrent(GetFromRosterPos(indexMap[currentPosition]), true, false);
    }
    playlist_.clear();
    for (int position : positions) {
        const auto mapped = indexMap.find(position);
        const int index = mapped != indexMap.end() ? mapped->second : -1;
        if (index >= 0 && index < GetRosterSize()) {
            playlist_.emplace_back((*roster_)[static_cast<std::size_t>(index)]);
        }
    }
    ComputePlayListItemsSpan();
}

} // namespace Quendra
