#include "QuendraCore/TrackContent/Takes.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/TrackContent/SavedForm.h"
#include "QuendraCore/TrackContent/TakeLanes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <algorithm>
#include <list>

namespace Quendra::AppLogic {

AlternateTake::AlternateTake() : parts(std::make_unique<TrackItemComposite>()) {}

AlternateTake::AlternateTake(const AlternateTake& other)
    : name(other.name),
      parts(other.parts ? static_cast<TrackItemComposite*>(other.parts->Clone()) : new TrackItemComposite()) {
}

AlternateTake& AlternateTake::operator=(const AlternateTake& other) {
    if (this != &other) {
        AlternateTake copy(other);
        *this = std::move(copy);
    }
    return *this;
}

AlternateTake::~AlternateTake() = default;

TakesManager::TakesManager(Channel* channel) : channel_(channel) {
    takes_.emplace_back();
}

TakesManager::TakesManager(const TakesManager& other) : channel_(other.channel_) {
    CopyMembers(other);
}

TakesManager& TakesManager::operator=(const TakesManager& other) {
    if (this != &other) {
        CopyMembers(other);
    }
    return *this;
}

TakesManager::~TakesManager() = default;

void TakesManager::CopyMembers(const TakesManager& other) {
    takes_ = other.takes_;
    dominant_ = other.dominant_;
    legacyDominance_ = other.legacyDominance_;
    currentTake_ = other.currentTake_;
    takeMode_ = other.takeMode_;
    savedTakeMode_ = other.savedTakeMode_;
}

TrackItemComposite* TakesManager::GetParts(int index) const {
    const bool inRange = index >= 0 && index < GetNumTakes();
    if (channel_ == nullptr) {
        const int at = inRange ? index : std::clamp(currentTake_, 0, std::max(GetNumTakes() - 1, 0));
        return takes_.empty() ? nullptr : takes_[static_cast<std::size_t>(at)].parts.get();
    }
    if (index != -1 && index != currentTake_ && inRange) {
        return takes_[static_cast<std::size_t>(index)].parts.get();
    }
    return channel_->GetNormalParts();
}

void TakesManager::Clamp() {
    if (currentTake_ >= GetNumTakes()) {
        currentTake_ = GetNumTakes() - 1;
    }
}

void TakesManager::RefreshStoredCurrentTake() {
    if (channel_ == nullptr || currentTake_ < 0 || currentTake_ >= GetNumTakes() ||
        channel_->GetNormalParts() == nullptr) {
        return;
    }
    takes_[static_cast<std::size_t>(currentTake_)].parts.reset(
        static_cast<TrackItemComposite*>(channel_->GetNormalParts()->Clone()));
}

void TakesManager::UpdateCurrentTake() {
    Clamp();
    if (channel_ == nullptr || currentTake_ < 0 || channel_->GetNormalParts() == nullptr) {
        return;
    }
    takes_[static_cast<std::size_t>(currentTake_)].parts.reset(
        static_cast<TrackItemComposite*>(channel_->GetNormalParts()->CloneChangeUniqueId()));
}

void TakesManager::ResetCurrentTake() {
    Clamp();
    UpdateCurrentTake();
}

void TakesManager::DoSelectCurrenTake() {
    if (currentTake_ < 0 || currentTake_ >= GetNumTakes()) {
        currentTake_ = GetNumTakes() - 1;
    }
    if (takes_.empty() || channel_ == nullptr) {
        return;
    }
    channel_->SetParts(takes_[static_cast<std::size_t>(currentTake_)].parts.get());
}

void TakesManager::SelectTake(int i) {
    if (i == currentTake_) {
        return;
    }
    Clamp();
    UpdateCurrentTake();
    currentTake_ = i;
    DoSelectCurrenTake();
}

void TakesManager::SelectNextTake(bool previous) {
    Clamp();
    UpdateCurrentTake();
    currentTake_ = std::clamp(currentTake_ + (previous ? -1 : 1), 0, std::max(GetNumTakes() - 1, 0));
    DoSelectCurrenTake();
}

void TakesManager::AddAndSelectCloneTake() {
    Clamp();
    UpdateCurrentTake();
    if (currentTake_ >= 0 && currentTake_ < GetNumTakes()) {
        takes_.push_back(takes_[static_cast<std::size_t>(currentTake_)]);
    } else {
        takes_.emplace_back();
    }
    currentTake_ = GetNumTakes() - 1;
    DoSelectCurrenTake();
}

void TakesManager::AppendNewTake() {
    takes_.emplace_back();
}

void TakesManager::AddAndSelectEmptyTake() {
    AppendNewTake();
    SelectTake(GetNumTakes() - 1);
}

void TakesManager::DeleteCurrent(bool undoable, bool keepParts) {
    if (GetNumTakes() < 2) {
        return;
    }
    busy_ = true;
    if (!keepParts) {
        DeleteCurrentParts(undoable);
    }
    DeleteTake(currentTake_);
    DoSelectCurrenTake();
    busy_ = false;
}

void TakesManager::DeleteCurrentParts(bool undoable) {
    if (channel_ == nullptr || channel_->GetChannelManager() == nullptr ||
        channel_->GetNormalParts() == nullptr) {
        return;
    }
    std::list<ChannelPart> addresses;
    for (int i = 0; i < channel_->GetNormalParts()->GetItemCount(); ++i) {
        ChannelPart address;
        address.part = i;
        address.channel = channel_->GetID();
        address.lane = -1;
        addresses.push_back(address);
    }
    Quendra::Model::ContainerIterator<ChannelPart> iterator(std::move(addresses));
    // The iterator stays owned here: handlers walk it while it is fired.
    ChannelManager::OnDeleteParts().Invoke(channel_->GetChannelManager(), &iterator, undoable);
}

void TakesManager::DeleteTake(int i) {
    if (i < 0 || i >= GetNumTakes()) {
        return;
    }
    takes_.erase(takes_.begin() + i);
    currentTake_ = currentTake_ <= 0 ? 0 : std::min(currentTake_, GetNumTakes() - 1);
}

void TakesManager::DeleteAllOtherTakes() {
    const int keep = currentTake_;
    for (int i = GetNumTakes() - 1; i >= 0; --i) {
        if (i == keep) {
            continue;
        }
        SelectTake(i);
        DeleteCurrent(true, false);
    }
}

bool TakesManager::DeleteEmptyTakes() {
    if (GetNumTakes() <= 1 || busy_) {
        return false;
    }
    bool deleted = false;
    int i = 0;
    while (i < GetNumTakes() && GetNumTakes() > 1) {
        TrackItemComposite* parts = GetParts(i);
        if (parts != nullptr && parts->GetItemCount() == 0) {
            SelectTake(i);
            DeleteCurrent(false, false);
            deleted = true;
        } else {
            ++i;
        }
    }
    return deleted;
}

bool TakesManager::AllTakesEmpty() const {
    for (int i = 0; i < GetNumTakes(); ++i) {
        const TrackItemComposite* parts = GetParts(i);
        if (parts != nullptr && parts->GetItemCount() != 0) {
            return false;
        }
    }
    return true;
}

void TakesManager::Clear() {
    takes_.clear();
    AlternateTake take;
    if (channel_ != nullptr && channel_->GetNormalParts() != nullptr) {
        take.parts.reset(static_cast<TrackItemComposite*>(channel_->GetNormalParts()->Clone()));
    }
    takes_.push_back(std::move(take));
    currentTake_ = 0;
}

Quendra::Model::Iterator<TrackItemPart*>* TakesManager::GetAllWavefiles() const {
    std::list<TrackItemPart*> parts;
    for (int i = 0; i < GetNumTakes(); ++i) {
        if (TrackItemComposite* take = GetParts(i)) {
            Quendra::Model::IteratorPtr<TrackItemPart*> it(take->GetIteratorWavefiles());
            for (it->First(); !it->IsDone(); it->Next()) {
                parts.push_back(it->CurrentItem());
            }
        }
    }
    return new Quendra::Model::ContainerIterator<TrackItemPart*>(std::move(parts));
}

TrackItemComposite* TakesManager::GetAllPartsCloned() const {
    auto result = std::make_unique<TrackItemComposite>();
    for (int i = 0; i < GetNumTakes(); ++i) {
        TrackItemComposite* take = GetParts(i);
        if (take == nullptr) {
            continue;
        }
        for (TrackItem* item : take->Items()) {
            if (item == nullptr) {
                continue;
            }
            TrackItem* copy = item->Clone();
            if (TrackItemPart* part = copy->GetWavefile()) {
                part->SetTakeIndex(i);
            }
            result->AddItem(copy);
        }
    }
    if (result->GetItemCount() == 0) {
        return nullptr;
    }
    result->Sort();
    return result.release();
}

std::int32_t TakesManager::GetMaxZOrder() const {
    std::int32_t most = 0;
    for (const AlternateTake& take : takes_) {
        if (!take.parts) {
            continue;
        }
        for (const TrackItem* item : take.parts->Items()) {
            if (item != nullptr) {
                most = std::max(most, item->GetZOrder());
            }
        }
    }
    return most;
}

void TakesManager::FixPartsUniqueID() {
    for (int i = 0; i < GetNumTakes(); ++i) {
        if (TrackItemComposite* take = GetParts(i)) {
            Quendra::Model::IteratorPtr<TrackItemPart*> it(take->GetIteratorWavefiles());
            for (it->First(); !it->IsDone(); it->Next()) {
                it->CurrentItem()->CalcUniqueId();
            }
        }
    }
    DoSelectCurrenTake();
}

void TakesManager::SetTempTakeMode() {
    savedTakeMode_ = takeMode_;
    takeMode_ = MergeHideLanes;
}

namespace {
bool SpanLess(const TimeUnitSpan& a, const TimeUnitSpan& b) {
    return a.start < b.start;
}
} // namespace

void TakesManager::SetDominantTakeSpan(TimeUnitSpan span, int take) {
    if (take == -1) {
        return;
    }
    span.SetNotVoid();
    dominant_[take].push_back(span);
    for (auto& [index, list] : dominant_) {
        std::stable_sort(list.begin(), list.end(), SpanLess);
    }
    for (auto& [index, list] : dominant_) {
        if (index == take) {
            continue;
        }
        std::vector<TimeUnitSpan> added;
        for (TimeUnitSpan& s : list) {
            if (s.IsVoid() || !s.Intersects(span)) {
                continue;
            }
            if (s.start >= span.start) {
                if (span.end < s.end) {
                    s.start = span.end + 1;
                } else {
                    s = TimeUnitSpan(0, 0);
                }
            } else {
                const TimeUnit oldEnd = s.end;
                s.end = span.start - 1;
                if (oldEnd > span.end) {
                    added.emplace_back(span.end + 1, oldEnd);
                }
            }
        }
        list.insert(list.end(), added.begin(), added.end());
        std::stable_sort(list.begin(), list.end(), SpanLess);
    }
    std::vector<TimeUnitSpan>& own = dominant_[take];
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (own[i].start == own[i].end && own[i].start == 0) {
            continue;
        }
        for (std::size_t j = 0; j < own.size(); ++j) {
            if (i == j || (own[j].start == 0 && own[j].end == 0) || !own[i].Intersects(own[j])) {
                continue;
            }
            own[i].start = std::min(own[i].start, own[j].start);
            own[i].end = std::max(own[i].end, own[j].end);
            own[j] = TimeUnitSpan(0, 0);
        }
    }
    for (auto& [index, list] : dominant_) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const TimeUnitSpan& s) { return s.IsVoid() || s.start == s.end; }),
                   list.end());
    }
}

void TakesManager::SetDominantPartInCurrentTake(Channel* channel, int part) {
    std::unique_ptr<TrackItemComposite> merged(TakeLanes::GetMergedTrackTakes(channel, -2, MergeShowLanes));
    if (!merged) {
        return;
    }
    const std::vector<TrackItem*> items = merged->Items();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (TakeLanes::GetOriginalPartFromMerged(merged.get(), i, currentTake_, nullptr) == part) {
            SetDominantTakeSpan(items[static_cast<std::size_t>(i)]->GetSpanWithSpeed(), currentTake_);
        }
    }
}

int TakesManager::GetSelectedTakeFromSpan(const TimeUnitSpan& span) const {
    if (dominant_.empty()) {
        return -1;
    }
    for (const auto& [take, list] : dominant_) {
        for (const TimeUnitSpan& s : list) {
            if (s.Intersects(span)) {
                return take;
            }
        }
    }
    return dominant_.rbegin()->first;
}

void TakesManager::ScaleDominantSequence(DominantSpans& spans, double factor) {
    for (auto& [take, list] : spans) {
        for (TimeUnitSpan& s : list) {
            s = s.ScaledBy(factor);
        }
    }
}

void TakesManager::ShiftDominant(int take, TimeUnit from, TimeUnit to, TimeUnit delta) {
    auto found = dominant_.find(take);
    if (found == dominant_.end()) {
        return;
    }
    for (TimeUnitSpan& s : found->second) {
        if (s.start >= from && s.end <= to) {
            s.Shift(delta);
        }
    }
}

void TakesManager::FromOldToNewSegmentCache() {
    if (channel_ == nullptr) {
        return;
    }
    std::unique_ptr<TrackItemComposite> merged(TakeLanes::GetMergedTrackTakes(channel_, -2, takeMode_));
    if (!merged) {
        return;
    }
    const int count = std::min(merged->GetItemCount(), static_cast<int>(legacyDominance_.size()));
    for (int i = 0; i < count; ++i) {
        if (TrackItem* item = merged->GetItem(i)) {
            TimeUnitSpan span = item->GetSpanWithSpeed();
            span.SetNotVoid();
            dominant_[legacyDominance_[static_cast<std::size_t>(i)]].push_back(span);
        }
    }
}

// ------------------------------------------------------------ saved forms

void TakesManager::WriteTakes(BrixFiles::CFileBase* file,
                              const std::function<void(AlternateTake&)>& writeTake) {
    file->WriteData<std::int32_t>(currentTake_);
    file->WriteData<std::int32_t>(GetNumTakes());
    for (int i = 0; i < GetNumTakes(); ++i) {
        if (i == currentTake_) {
            RefreshStoredCurrentTake();
        }
        writeTake(takes_[static_cast<std::size_t>(i)]);
    }
}

namespace {
constexpr std::int32_t kTakesVersion = 4;
} // namespace

void TakesManager::SerializeToFile(BrixFiles::CFileBase* file, TrackItemComposite* container, bool legacy) {
    Quendra::WriteNestedChunk(file, kTakesVersion, [&](Quendra::SerializeChunkInfo& block) {
        block.detached = !legacy;
        if (container != nullptr) {
            Quendra::SerializeChunkInfo items(file, 1);
            items.detached = !legacy;
            container->Serialize(items);
        }
        WriteTakes(file, [&](AlternateTake& take) {
            Quendra::WriteNestedChunk(file, 1, [&](Quendra::SerializeChunkInfo&) {
                SavedForm::WriteString(*file, take.name);
                Quendra::SerializeChunkInfo items(file, 1);
                items.detached = !legacy;
                take.parts->Serialize(items);
            });
        });
        file->WriteData<std::int32_t>(takeMode_);
        file->WriteData<std::int32_t>(static_cast<std::int32_t>(legacyDominance_.size()));
        for (std::int32_t entry : legacyDominance_) {
            file->WriteData(entry);
        }
        file->WriteData<std::int32_t>(static_cast<std::int32_t>(dominant_.size()));
        for (const auto& [take, list] : dominant_) {
            file->WriteData<std::int32_t>(take);
            file->WriteData<std::int32_t>(static_cast<std::int32_t>(list.size()));
            for (const TimeUnitSpan& s : list) {
                file->WriteData<std::int64_t>(s.start);
                file->WriteData<std::int64_t>(s.end);
            }
        }
    });
}

namespace {
TrackItemComposite* ReadContainer(BrixFiles::CFileBase* file) {
    Quendra::DeSerializeChunkInfo chunk(file, true);
    std::unique_ptr<Quendra::Serializable> object(Quendra::Serializable::DeSerializeItem(chunk));
    auto* container = dynamic_cast<TrackItemComposite*>(object.get());
    if (container != nullptr) {
        object.release();
    }
    return container;
}
} // namespace

TakesManager* TakesManager::DeSerializeFromFile(BrixFiles::CFileBase* file, TrackItemComposite*& container,
                                                bool& needsConversion) {
    container = nullptr;
    needsConversion = false;
    Quendra::DeSerializeChunkInfo block(file);
    block.ReadHeader();
    std::unique_ptr<TrackItemComposite> read(ReadContainer(file));
    auto manager = std::make_unique<TakesManager>(nullptr);
    manager->takes_.clear();
    file->ReadData(manager->currentTake_);
    std::int32_t count = 0;
    file->ReadData(count);
    SavedForm::CheckCount(*file, count, 12);
    for (std::int32_t i = 0; i < count; ++i) {
        Quendra::DeSerializeChunkInfo takeBlock(file);
        takeBlock.ReadHeader();
        AlternateTake take;
        take.name = SavedForm::ReadString(*file);
        take.parts.reset(ReadContainer(file));
        if (!take.parts) {
            take.parts = std::make_unique<TrackItemComposite>();
        }
        manager->takes_.push_back(std::move(take));
    }
    if (block.version > 1) {
        file->ReadData(manager->takeMode_);
        manager->takeMode_ &= ~PunchInRecording;
    }
    if (block.version > 2) {
        needsConversion = true;
        std::int32_t entries = 0;
        file->ReadData(entries);
        SavedForm::CheckCount(*file, entries, 4);
        for (std::int32_t i = 0; i < entries; ++i) {
            std::int32_t entry = 0;
            file->ReadData(entry);
            manager->legacyDominance_.push_back(entry);
        }
    }
    if (block.version > 3) {
        needsConversion = false;
        std::int32_t lists = 0;
        file->ReadData(lists);
        SavedForm::CheckCount(*file, lists, 8);
        for (std::int32_t l = 0; l < lists; ++l) {
            std::int32_t take = 0;
            std::int32_t spans = 0;
            file->ReadData(take);
            file->ReadData(spans);
            SavedForm::CheckCount(*file, spans, 16);
            std::vector<TimeUnitSpan>& list = manager->dominant_[take];
            for (std::int32_t s = 0; s < spans; ++s) {
                TimeUnitSpan span;
                file->ReadData(span.start);
                file->ReadData(span.end);
                span.SetNotVoid();
                list.push_back(span);
            }
        }
    }
    container = read.release();
    return manager.release();
}

namespace {
constexpr char kTakeTag[10] = "TROGALTTK";
} // namespace

void TakesManager::Serialize(BrixFiles::CFileBase* file) {
    WriteTakes(file, [&](AlternateTake& take) {
        SavedForm::WriteTaggedChunk(*file, kTakeTag, [&] {
            SavedForm::WriteString(*file, take.name);
            TrackItem::SerializeTree(take.parts.get(), file);
        });
    });
}

TakesManager* TakesManager::DeSerialize(BrixFiles::CFileBase* file) {
    auto manager = std::make_unique<TakesManager>(nullptr);
    manager->takes_.clear();
    file->ReadData(manager->currentTake_);
    std::int32_t count = 0;
    file->ReadData(count);
    SavedForm::CheckCount(*file, count, 13);
    for (std::int32_t i = 0; i < count; ++i) {
        AlternateTake take;
        SavedForm::ReadTaggedChunk(*file, kTakeTag, [&](std::int64_t) {
            take.name = SavedForm::ReadString(*file);
            std::unique_ptr<TrackItem> ignored(TrackItem::DeSerializeTree(file));
        });
        manager->takes_.push_back(std::move(take));
    }
    return manager.release();
}

} // namespace Quendra::AppLogic
