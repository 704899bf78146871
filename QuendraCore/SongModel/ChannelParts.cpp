// A channel's parts: its containers and takes, adding, removing and
// replacing parts and audio files, room and length queries, z-order, and
// the splitting around a part brought to the front.

#include "Bedrock/FrameworkBase/DateTime.h"
#include "QuendraCore/AudioFiles/BroadcastWave.h"
#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/Mixing/StreamingSpeed.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelDeleter.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TrackContent/TakeLanes.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/TrackItemStep.h"

#include <algorithm>
#include <cctype>
#include <limits>

void Channel::InitParts() {
    parts_ = std::make_unique<TrackItemComposite>();
    frozenParts_ = std::make_unique<TrackItemComposite>();
    takes_ = std::make_unique<Quendra::AppLogic::TakesManager>(this);
    speed_ = std::make_unique<StreamingSpeedAndDirection>(0, 1.0f);
    CreateAutomations();
}

void Channel::CopyParts(const Channel& source) {
    if (source.parts_) {
        parts_.reset(static_cast<TrackItemComposite*>(source.parts_->Clone()));
    }
    if (source.frozenParts_) {
        frozenParts_.reset(static_cast<TrackItemComposite*>(source.frozenParts_->Clone()));
    }
    if (source.takes_) {
        takes_ = std::make_unique<Quendra::AppLogic::TakesManager>(*source.takes_);
        takes_->SetChannel(this);
    }
    if (source.speed_) {
        *speed_ = *source.speed_;
    }
    for (int i = 0; i < kNumSends; ++i) {
        if (source.sendVolumeEnvelopes_[Slot(i)]) {
            sendVolumeEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(*source.sendVolumeEnvelopes_[Slot(i)]);
        }
        if (source.sendPanEnvelopes_[Slot(i)]) {
            sendPanEnvelopes_[Slot(i)] = std::make_unique<vol_evol>(*source.sendPanEnvelopes_[Slot(i)]);
        }
    }
    CopyAutomations(source);
    if (source.lanes_) {
        *lanes_ = *source.lanes_;
    }
    showExpandedSubtracks_ = source.showExpandedSubtracks_;
    if (source.stepRoster_) {
        // A copy of a channel (a cooked song's, above all) owns copies of the
        // patterns, so that the streaming side never reads a pattern the
        // user interface is editing; its step items follow the copies.
        stepRoster_ = std::make_shared<std::vector<std::shared_ptr<Quendra::StepPattern>>>();
        for (const auto& pattern : *source.stepRoster_) {
            stepRoster_->push_back(pattern ? std::make_shared<Quendra::StepPattern>(*pattern) : nullptr);
        }
        std::vector<TrackItemComposite*> containers = {parts_.get(), frozenParts_.get()};
        for (int take = 0; takes_ && take < takes_->GetNumTakes(); ++take) {
            containers.push_back(takes_->GetParts(take));
        }
        for (TrackItemComposite* container : containers) {
            for (TrackItem* item : container != nullptr ? container->Items() : std::vector<TrackItem*>()) {
                if (TrackItemStep* step = item != nullptr ? item->GetItemStep() : nullptr) {
                    step->GetData()->MigrateToRoster(stepRoster_, false);
                }
            }
        }
    }
}

std::shared_ptr<std::vector<std::shared_ptr<Quendra::StepPattern>>> Channel::GetStepRoster() {
    if (!stepRoster_) {
        stepRoster_ = std::make_shared<std::vector<std::shared_ptr<Quendra::StepPattern>>>();
    }
    return stepRoster_;
}

void Channel::InitStepSequencerPart(Quendra::StepSequencerData* data) {
    GetStepRoster();
    if (data != nullptr) {
        data->SetRoster(stepRoster_);
    }
}

void Channel::CheckMigrateRoster(TrackItem* item, bool copyPatterns) {
    TrackItemStep* step = item != nullptr ? item->GetItemStep() : nullptr;
    if (step == nullptr || !step->GetData() || step->GetData()->GetRoster() == GetStepRoster()) {
        return;
    }
    step->GetData()->MigrateToRoster(GetStepRoster(), copyPatterns);
}

void Channel::SetFrozen(bool frozen) {
    if (frozen == frozen_) {
        return;
    }
    frozen_ = frozen;
    if (plugins_ != nullptr) {
        plugins_->SetFrozen(frozen);
    }
    if (!frozen) {
        MarkFreezeFilseForDeletion(true);
    }
    if (manager_ != nullptr) {
        SendEvent(3, 15, 0);
        NotifyEvent(new Quendra::ObserverEvents::MixerObserverEvent(6, 10, 0, kAnyStripe, -1));
    }
}

bool Channel::HasBeenFrozen() const {
    return frozenParts_ && frozenParts_->GetItemCount() > 0;
}

void Channel::FreezeWith(const std::string& path, const TimeUnitSpan& span, int latency, bool useLatency) {
    int used = useLatency ? latency : 0;
    if (!useLatency && IsMIDIHybrid() && plugins_ != nullptr) {
        if (PluginInstance* instrument = plugins_->GetFirstInstrumentCategoryPlugin()) {
            used = instrument->GetLatency();
        }
    }
    FreeFrozenResources();
    SetFrozen(true);
    const std::int64_t now = CorvaneNative::Utility::DateTime::Now().Ticks();
    Quendra::BroadcastWaveInfo::WriteBroadcastWaveData(
        path, span.start - used, "Created by", now, GetWaveOriginatorString(),
        Quendra::ProgramServices::Instance().GetVersionNumberAndBuildWithPlatformCompact());
    const std::int64_t start = 0;
    const std::int64_t length = span.end - span.start + 1;
    AddWaveFile(path, span.start - used, start, length, true);
}

void Channel::FreeFrozenResources() {
    if (frozen_) {
        return;
    }
    MarkFreezeFilseForDeletion(true);
    frozenParts_ = std::make_unique<TrackItemComposite>();
}

void Channel::MarkFreezeFilseForDeletion(bool flag) {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    if (manager_ == nullptr || !frozenParts_ || facade == nullptr) {
        return;
    }
    Quendra::Model::IteratorPtr<TrackItemPart*> it(frozenParts_->GetIteratorWavefiles());
    for (it->First(); !it->IsDone(); it->Next()) {
        const std::string file = it->CurrentItem()->GetName();
        if (CheckWavefileUsedInOtherChannels(file)) {
            continue;
        }
        std::unique_ptr<ChannelDeleter> deleter(facade->CreateChannelDeleter());
        if (deleter) {
            deleter->DoDeletePromptIfNotCreatedBySong(file, flag);
        }
    }
}

void Channel::BounceFrozen(bool append) {
    if (!frozenParts_ || !parts_) {
        return;
    }
    if (append) {
        for (TrackItem* item : frozenParts_->Items()) {
            if (item != nullptr) {
                parts_->AddItem(item->CloneChangeUniqueId());
            }
        }
    } else {
        parts_ = std::move(frozenParts_);
        if (takes_) {
            takes_->Clear();
        }
    }
    frozenParts_ = std::make_unique<TrackItemComposite>();
}

TrackItemComposite* Channel::GetParts() const {
    return frozen_ && frozenParts_ ? frozenParts_.get() : parts_.get();
}

int Channel::AddItem(const TrackItem* item, bool unfreeze, bool updateTake) {
    if (unfreeze && frozen_) {
        SetFrozen(false);
    }
    TrackItemComposite* parts = GetParts();
    if (item == nullptr || parts == nullptr) {
        return -1;
    }
    const int position = parts->AddItemAtPosition(item);
    CheckMigrateRoster(parts->GetItem(position), true);
    if (updateTake && takes_) {
        takes_->UpdateCurrentTake();
    }
    return position;
}

bool Channel::RemoveItem(TrackItem* item) {
    if (takes_) {
        for (int i = 0; i < takes_->GetNumTakes(); ++i) {
            TrackItemComposite* take = takes_->GetParts(i);
            if (take != nullptr && take->GetItemOrder(item) >= 0 && take->Remove(item)) {
                return true;
            }
        }
    }
    return frozenParts_ ? frozenParts_->Remove(item) : false;
}

void Channel::RemoveItem(long index) {
    if (TrackItemComposite* parts = GetParts()) {
        parts->Remove(static_cast<int>(index));
    }
}

void Channel::ReplaceItem(int index, const TrackItem* item) {
    if (TrackItemComposite* parts = GetParts()) {
        parts->ReplaceItem(index, item);
    }
}

void Channel::SetParts(TrackItemComposite* parts) {
    if (frozen_) {
        SetFrozen(false);
    }
    parts_.reset(parts != nullptr ? static_cast<TrackItemComposite*>(parts->Clone())
                                  : new TrackItemComposite());
    SendEvent(9, 17, 1);
}

void Channel::Sort() {
    if (TrackItemComposite* parts = GetParts()) {
        parts->Sort();
    }
}

int Channel::AddWaveFile(const std::string& path) {
    return AddWaveFile(path, 0);
}

int Channel::AddWaveFile(const std::string& path, std::int64_t offset) {
    CFileWave file(1, path, CFileWave::kOpenRead);
    if (!file.IsOpen() || file.HasError()) {
        return -1;
    }
    const std::int64_t start = 0;
    const std::int64_t length = file.GetLengthSamples();
    return AddWaveFile(path, offset, start, length, false);
}

int Channel::AddWaveFile(const std::string& path, std::int64_t offset, const std::int64_t& start,
                         const std::int64_t& length, bool keepSpeed) {
    TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return -1;
    }
    TrackItemPart part;
    part.SetName(path, true);
    if (offset < 0) {
        part.SetOffset(0);
        part.SetIndent(start - offset);
        part.SetLength(length + offset, true);
    } else {
        part.SetOffset(offset);
        part.SetIndent(start);
        part.SetLength(length, true);
    }
    if (!keepSpeed) {
        part.GetDirection().SetCompensateSamplingFreq(false);
        part.SetFollowGlobalBpmForSpeed(false, false);
    }
    const int position = parts->AddItemAtPosition(&part);
    if (position != -1 && IsStereoSource()) {
        auto* properties = Quendra::engine::GetEngineProperties();
        const bool unlinked = properties != nullptr && properties->WantStereoPanChannelsUnlinked();
        if (unlinked != pan_.IsStereoChanUnlinked()) {
            pan_.SetUnlinkedStereoChan(unlinked);
            pan_.InitOnCenter();
        }
    }
    return position;
}

bool Channel::set_filename(long index, const char* name, bool refresh) {
    TrackItemComposite* parts = GetParts();
    TrackItem* item = parts != nullptr ? parts->GetItem(static_cast<int>(index)) : nullptr;
    TrackItemPart* part = item != nullptr ? item->GetWavefile() : nullptr;
    if (part == nullptr || name == nullptr) {
        return false;
    }
    part->SetName(name, refresh);
    return true;
}

void Channel::controlla_lunghezza_file(int index) {
    TrackItemComposite* parts = GetParts();
    TrackItem* item = parts != nullptr ? parts->GetItem(index) : nullptr;
    if (item == nullptr || !item->IsBeingRecorded()) {
        return;
    }
    CFileWave file(1, item->GetName(), CFileWave::kOpenRead);
    if (!file.IsOpen()) {
        return;
    }
    const std::int64_t room = file.GetLengthSamples() - item->GetIndent();
    item->SetLength(std::max<std::int64_t>(0, std::min(room, item->GetLength())), false);
}

bool Channel::IsThereRoom(long long start, long long length) const {
    const TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return true;
    }
    for (const TrackItem* item : parts->Items()) {
        if (item == nullptr) {
            continue;
        }
        const std::int64_t offset = item->GetOffset();
        const std::int64_t end = item->GetEndWithSpeed();
        if ((start >= offset && start < end) || (offset > start && offset < start + length)) {
            return false;
        }
    }
    return true;
}

std::int64_t Channel::GetTrackLength() {
    if (!takes_) {
        return 0;
    }
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(this));
    std::int64_t length = 0;
    for (const TrackItem* item : merged->Items()) {
        if (item == nullptr) {
            return 0;
        }
        length = std::max(length, item->GetEndWithSpeed() + 1);
    }
    return length;
}

std::int64_t Channel::GetTrackActualBegin() {
    if (!takes_) {
        return 0;
    }
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(this));
    if (merged->GetItemCount() == 0) {
        return 0;
    }
    const float speed = speed_->cookedSpeed > 0.0f ? speed_->cookedSpeed : 1.0f;
    std::int64_t begin = std::numeric_limits<std::int32_t>::max();
    for (const TrackItem* item : merged->Items()) {
        if (item != nullptr) {
            begin = std::min<std::int64_t>(
                begin, static_cast<std::int32_t>(static_cast<float>(item->GetOffset()) / speed));
        }
    }
    return begin;
}

TrackItem* Channel::GetPart(const ChannelPart& address) const {
    if (address.lane == -1 || address.lane == -2) {
        return parts_ ? GetParts()->GetItem(address.part) : nullptr;
    }
    if (takes_ && address.lane >= 0 && address.lane < takes_->GetNumTakes()) {
        TrackItemComposite* take = takes_->GetParts(address.lane);
        return take != nullptr ? take->GetItem(address.part) : nullptr;
    }
    return nullptr;
}

bool Channel::IsEmpty() const {
    const TrackItemComposite* parts = GetParts();
    return (parts == nullptr || parts->GetItemCount() == 0) && (!takes_ || takes_->AllTakesEmpty());
}

bool Channel::IsBeingRecorded() const {
    const TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return false;
    }
    return std::any_of(parts->Items().begin(), parts->Items().end(),
                       [](const TrackItem* item) { return item != nullptr && item->IsBeingRecorded(); });
}

bool Channel::get_locked(int index) const {
    const TrackItemComposite* parts = GetParts();
    const TrackItem* item = parts != nullptr ? parts->GetItem(index) : nullptr;
    return item != nullptr && item->IsLocked();
}

bool Channel::set_locked(int index, bool locked) {
    TrackItemComposite* parts = GetParts();
    TrackItem* item = parts != nullptr ? parts->GetItem(index) : nullptr;
    if (item == nullptr) {
        return false;
    }
    const bool previous = item->IsLocked();
    item->SetLocked(locked);
    return previous;
}

Quendra::Model::Iterator<TrackItemPart*>* Channel::GetWavefiles(TrackItemType kind) const {
    switch (kind) {
    case NormalItems:
        return parts_ ? parts_->GetIteratorWavefiles() : new Quendra::Model::IteratorNULL<TrackItemPart*>();
    case FrozenItems:
        return frozenParts_ ? frozenParts_->GetIteratorWavefiles() : nullptr;
    case AllItems: {
        if (!takes_) {
            return new Quendra::Model::IteratorNULL<TrackItemPart*>();
        }
        Quendra::Model::Iterator<TrackItemPart*>* takes = takes_->GetAllWavefiles();
        if (frozen_ || !frozenParts_) {
            return takes;
        }
        return new Quendra::Model::IteratorConcatenate<TrackItemPart*>(takes,
                                                                       frozenParts_->GetIteratorWavefiles());
    }
    default:
        return GetParts() != nullptr ? GetParts()->GetIteratorWavefiles()
                                     : new Quendra::Model::IteratorNULL<TrackItemPart*>();
    }
}

void Channel::FixPartsUniqueID() {
    if (takes_) {
        takes_->FixPartsUniqueID();
    }
}

void Channel::NormalizeZOrders() {
    TrackItemComposite* parts = GetParts();
    if (parts == nullptr) {
        return;
    }
    parts->NormalizeZOrders();
    Quendra::Model::IteratorPtr<TrackItem*> it(parts->GetIteratorByInverseZOrder());
    it->First();
    if (!it->IsDone()) {
        topZOrder_ = it->CurrentItem()->GetZOrder();
    }
}

void Channel::ChangeZOrder(int index, bool toFront, bool notify) {
    TrackItemComposite* parts = GetParts();
    TrackItem* item = parts != nullptr ? parts->GetItem(index) : nullptr;
    if (item == nullptr) {
        return;
    }
    std::int32_t highest = item->GetZOrder();
    std::int32_t lowest = item->GetZOrder();
    for (const TrackItem* other : parts->Items()) {
        if (other != nullptr) {
            highest = std::max(highest, other->GetZOrder());
            lowest = std::min(lowest, other->GetZOrder());
        }
    }
    item->SetZOrder(toFront ? highest + 1 : lowest - 1);
    NormalizeZOrders();
    if (notify) {
        SendEvent(9, 16, 1);
    }
}

std::int32_t Channel::GetMaxZorderIncremented() {
    if (topZOrder_ < 0 && takes_) {
        topZOrder_ = takes_->GetMaxZOrder();
    }
    return ++topZOrder_;
}

void Channel::in_primo_piano(int index, int depth) {
    for (; depth <= 100; ++depth) {
        TrackItemComposite* parts = GetParts();
        TrackItem* front = parts != nullptr ? parts->GetItem(index) : nullptr;
        if (front == nullptr) {
            return;
        }
        TrackItem* under = nullptr;
        for (TrackItem* other : parts->Items()) {
            if (other != nullptr && other != front && other->GetOffset() < front->GetOffset() &&
                front->GetOffset() < other->GetOffset() + other->GetLengthWithSpeed()) {
                under = other;
                break;
            }
        }
        if (under == nullptr) {
            return;
        }
        CreateNewPartToLeaveSpace(front, under);
    }
}

void Channel::CreateNewPartToLeaveSpace(TrackItem* front, TrackItem* back) {
    TrackItemComposite* parts = GetParts();
    if (front == nullptr || back == nullptr || parts == nullptr) {
        return;
    }
    const double backSpeed = back->GetSpeed();
    const std::int64_t backOffset = back->GetOffset();
    const std::int64_t formerEnd = backOffset + back->GetLengthWithSpeed();
    const std::int64_t frontEnd = front->GetOffset() + front->GetLengthWithSpeed();
    // The tail starts out as a copy of the cut part, so that it keeps the
    // part's gain, mute, colour, speed and fade-out; the head keeps the fade-in.
    std::unique_ptr<TrackItem> tail(formerEnd > frontEnd ? back->CloneChangeUniqueId() : nullptr);
    back->SetLength(
        static_cast<std::int64_t>(static_cast<double>(front->GetOffset() - backOffset) * backSpeed), true);
    if (TrackItemPart* head = back->GetWavefile()) {
        head->SetFadeOut(0, ChannelPart(), false);
    }
    if (!tail) {
        return;
    }
    tail->SetSpeedLengthRemainder(0);
    tail->SetName(back->GetName(), true);
    tail->SetOffset(frontEnd);
    tail->SetIndent(back->GetIndent() +
                    static_cast<std::int64_t>(static_cast<double>(frontEnd - backOffset) * tail->GetSpeed()));
    tail->SetLength(static_cast<std::int64_t>(static_cast<double>(formerEnd - frontEnd) * backSpeed), true);
    if (TrackItemPart* part = tail->GetWavefile()) {
        part->SetFadeIn(0, ChannelPart(), false);
    }
    parts->AddItem(tail.release());
}

bool Channel::CheckWavefileUsedInOtherChannels(const std::string& path) {
    if (manager_ == nullptr) {
        return false;
    }
    for (StripeMode mode = 0; mode <= 3; ++mode) {
        ChannelManager::ChannelList* list = manager_->GetList(mode);
        if (list == nullptr) {
            continue;
        }
        for (Channel* channel : *list) {
            if (channel == nullptr || channel == this) {
                continue;
            }
            Quendra::Model::IteratorPtr<TrackItemPart*> it(channel->GetWavefiles(AllItems));
            for (it->First(); !it->IsDone(); it->Next()) {
                if (TrackPartsBase::SameNameIgnoringCase(it->CurrentItem()->GetName(), path)) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::string GetWaveOriginatorString() {
    return std::string("Quendra Studio") + " (" + "Linux" + ")";
}

bool Channel::HasStereoAudioPart() {
    if (!takes_) {
        return false;
    }
    Quendra::Model::IteratorPtr<TrackItemPart*> it(GetWavefiles(AllItems));
    for (it->First(); !it->IsDone(); it->Next()) {
        TrackItemPart* part = it->CurrentItem();
        if (part->IsAudio() && part->GetWaveformat().nChannels > 1) {
            return true;
        }
    }
    return false;
}

void Channel::AdjustPartsPositionOnSfreqChange(double ratio) {
    std::vector<TrackItemComposite*> containers;
    if (takes_ && takes_->GetNumTakes() > 0) {
        for (int take = 0; take < takes_->GetNumTakes(); ++take) {
            containers.push_back(takes_->GetParts(take));
        }
    } else {
        containers.push_back(parts_.get());
    }
    if (frozen_) {
        containers.push_back(frozenParts_.get());
    }
    for (TrackItemComposite* container : containers) {
        if (container == nullptr) {
            continue;
        }
        Quendra::Model::IteratorPtr<TrackItemPart*> it(container->GetIteratorWavefiles());
        for (it->First(); !it->IsDone(); it->Next()) {
            it->CurrentItem()->AdjustPositionOnSfreqChange(ratio);
        }
    }
}
