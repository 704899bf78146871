#include "QuendraCore/Undo/Undo.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TrackContent/TrackItem.h"
#include "QuendraCore/Undo/Command.h"
#include "QuendraCore/Undo/UndoHooks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace Quendra {

AutoReentryExclusion::AutoReentryExclusion(AutoReentryToken& token) : token_(token) {
    if (token.held_) {
        throw ReentryException();
    }
    token.held_ = true;
}

} // namespace Quendra

namespace {

int CurrentSamplingRate() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties ? properties->GetGlobalSamplingFrequency() : 0;
}

// Sets a flag for a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

void ScalePosition(std::int64_t& position, double ratio) {
    if (position < 0 || position == std::numeric_limits<std::int64_t>::max()) {
        return;
    }
    position = static_cast<std::int64_t>(static_cast<double>(position) * ratio + 0.5);
}

} // namespace

// ------------------------------------------------------------ UndoEvent

CUndo::UndoEvent::UndoEvent()
    : creationTime(std::make_unique<std::int64_t>(Quendra::UndoHooks::Now())),
      samplingRate(CurrentSamplingRate()) {}

CUndo::UndoEvent::~UndoEvent() {
    if (kind != CommandEvent) {
        delete snapshot;
    }
    delete savedPart;
}

bool CUndo::UndoEvent::Revert(bool&) {
    return false;
}

bool CUndo::UndoEvent::Redo(bool&) {
    return false;
}

bool CUndo::UndoEvent::IsValid() {
    switch (kind) {
    case WaveEdit:
        return savedPart != nullptr;
    case Snapshot:
        return snapshot != nullptr;
    case CommandEvent:
        return command != nullptr;
    default:
        return true;
    }
}

void CUndo::UndoEvent::VisitPaths(std::function<bool(std::string&)> visit) {
    if (kind != WaveEdit) {
        return;
    }
    if (!visit) {
        throw std::bad_function_call();
    }
    for (std::string* path : {&fileName, &undoFile}) {
        if (!path->empty()) {
            std::string text = *path;
            if (visit(text)) {
                *path = text;
            }
        }
    }
    // The saved part's name joins the visit once track items exist.
}

void CUndo::UndoEvent::ScaleFramePositions(double ratio) {
    if (command) {
        command->ScaleFramePositions(ratio);
    }
    // The saved part is rescaled here once track items exist.
    ScalePosition(selectionStart, ratio);
    ScalePosition(selectionEnd, ratio);
}

std::string CUndo::UndoEvent::GetDescription() const {
    return description.empty() ? Quendra::UndoHooks::Localized(334, "Generic Action") : description;
}

std::string CUndo::UndoEvent::GetDescriptionExtended() const {
    return GetDescription() + (command ? command->GetDescriptionExtended() : std::string());
}

void CUndo::UndoEvent::ConformToCurrentSamplingFrequency() {
    const int current = CurrentSamplingRate();
    if (samplingRate >= 1 && samplingRate != current) {
        ScaleFramePositions(static_cast<double>(current) / static_cast<double>(samplingRate));
    }
    samplingRate = current;
}

namespace {
Quendra::SerializableRegistration<CUndo::UndoEvent> registerUndoEvent(CUndo::UndoEvent::kClassId);
}

// ------------------------------------------------------------ CUndo

CUndo::CUndo() : reentry_(std::make_unique<Quendra::AutoReentryToken>()) {}

CUndo::~CUndo() {
    position_ = 0;
    for (UndoEvent* event : events_) {
        delete event;
    }
    events_.clear();
    for (RestorePoint* point : rollbackPoints_) {
        delete point;
    }
}

CUndo::UndoEvent* CUndo::EventAt(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < events_.size()
               ? events_[static_cast<std::size_t>(index)]
               : nullptr;
}

CUndo::UndoEvent* CUndo::GetNextUndo() {
    return position_ > 0 ? EventAt(position_ - 1) : nullptr;
}

CUndo::UndoEvent* CUndo::GetNextRedo() {
    return position_ >= 0 && position_ < historyEnd_ ? EventAt(position_) : nullptr;
}

void CUndo::SetPositionAndEnd(std::int32_t position, std::int32_t end) {
    const auto count = static_cast<std::int32_t>(events_.size());
    historyEnd_ = std::clamp(end, 0, count);
    position_ = std::clamp(position, 0, historyEnd_);
}

bool CUndo::CheckCoalesceActions(std::shared_ptr<Command> command) {
    if (noMerge_ || (command && command->DontCoalescence())) {
        return false;
    }
    UndoEvent* last = GetNextUndo();
    if (last == nullptr) {
        return false;
    }
    if (last->command && last->command->GetClassId() == Command::kSelectionChangeClassId &&
        !(command && command->GetClassId() == Command::kSelectionChangeClassId)) {
        return false;
    }
    const int window = command ? command->GetCoalescenceTime_ms() : Command::kDefaultCoalescenceMs;
    const double elapsed = static_cast<double>(Quendra::UndoHooks::Now() - *last->creationTime) / 10000.0;
    return window > elapsed || groupOpen_;
}

void CUndo::immagazina_modifica(UndoEvent* event) {
    event->SetParent(this);
    if (redoReExecuting_ == 0) {
        ++historyEnd_;
        const bool merge = CheckCoalesceActions(event->command);
        if (groupOpen_ && !groupStarted_) {
            // The group's first action starts its step, whatever came before.
            groupStarted_ = true;
        } else if (merge) {
            if (!groupOpen_) {
                if (UndoEvent* last = GetNextUndo()) {
                    *last->creationTime = Quendra::UndoHooks::Now();
                }
            }
            event->linkedWithPrevious = true;
        }
        events_.push_back(event);
    }
    ++position_;
    UpdateUI();
    if (rollbackPoints_.empty()) {
        Trim();
    }
    if (Song* song = GetSong()) {
        song->SetModified(Quendra::DiskLoadingResyncPolicy::ResyncNone);
    }
}

void CUndo::Trim() {
    int heavy = 0;
    for (std::int32_t i = 0; i < position_; ++i) {
        UndoEvent* event = EventAt(i);
        if (event != nullptr && event->kind != CommandEvent && event->kind != BridgeCommand) {
            ++heavy;
        }
    }
    int excess = heavy - GetMaxUndoLevels();
    if (position_ > kMaxDoneEvents) {
        excess = std::max(excess, position_ - kMaxDoneEvents);
    }
    while (excess > 0 && !events_.empty()) {
        delete events_.front();
        events_.erase(events_.begin());
        --position_;
        --historyEnd_;
        --excess;
    }
}

void CUndo::Execute(std::shared_ptr<Command> command, bool record) {
    if (!command) {
        return;
    }
    if (command->UseDocUndo()) {
        modifica_doc(command->GetDescription(), nullptr, true, AnalyticsObject(), true);
        command->Run(record);
        return;
    }
    if (command->Run(record)) {
        modifica_Command(command, std::string(), AnalyticsObject());
    }
}

namespace {
void TrackUsage(const AnalyticsObject& analytics, const std::string& description) {
    if (auto* properties = Quendra::engine::GetEngineProperties()) {
        properties->TrackCommandEvent(analytics.name.empty() ? description : analytics.name, analytics.first,
                                      analytics.second);
    }
}
} // namespace

bool CUndo::modifica_Command(std::shared_ptr<Command> command, std::string description,
                             AnalyticsObject analytics) {
    if (suspended_) {
        return true;
    }
    if (redoReExecuting_ == 0) {
        purge_redo();
    }
    UndoEvent* event = CreateUndoEvent(false);
    if (event == nullptr) {
        return true;
    }
    event->kind = CommandEvent;
    event->command = command;
    event->description = description.empty() && command ? command->GetDescription() : description;
    TrackUsage(analytics, event->GetDescription());
    immagazina_modifica(event);
    return true;
}

bool CUndo::modifica_doc(std::string description, Song* song, bool track, AnalyticsObject analytics,
                         bool allowMerge) {
    if (reentry_->IsHeld()) {
        return false;
    }
    Quendra::AutoReentryExclusion guard(*reentry_);
    if (allowMerge && CheckCoalesceActions(nullptr)) {
        UndoEvent* last = GetNextUndo();
        if (last != nullptr && last->kind == Snapshot) {
            // The edit joins the earlier step: what was undone before it can
            // no longer be redone over it.
            if (redoReExecuting_ == 0 && !suspended_) {
                purge_redo();
            }
            if (Song* current = GetSong()) {
                current->SetModified(Quendra::DiskLoadingResyncPolicy::ResyncNone);
            }
            return true;
        }
    }
    if (suspended_) {
        return true;
    }
    if (redoReExecuting_ == 0) {
        purge_redo();
    }
    Song* source = song != nullptr ? song : GetSong();
    UndoEvent* event = source != nullptr ? CreateUndoEvent(false) : nullptr;
    if (event == nullptr) {
        return true;
    }
    event->kind = Snapshot;
    event->snapshot = new Song(*source);
    event->description = description;
    event->inputRoutingSaved = true;
    const QuendraWorkingFormat::Out_format* table = QuendraWorkingFormat::GetInputFormats();
    for (int i = 0; i < QuendraWorkingFormat::kNumInputFormats; ++i) {
        event->savedRouting[static_cast<std::size_t>(i)].SetFormat(table[i], true);
    }
    if (track) {
        TrackUsage(analytics, event->description);
    }
    immagazina_modifica(event);
    return true;
}

bool CUndo::modifica_routing() {
    modifica_doc("I/O routing changed", nullptr, true, AnalyticsObject(), true);
    return true;
}

void CUndo::modifica_rec() {
    FlagScope noMerge(noMerge_);
    modifica_doc(Quendra::UndoHooks::Localized(1040, "Recording"), nullptr, true, AnalyticsObject(), true);
}

void CUndo::SetLastActionLinkedWithPrevious() {
    if (UndoEvent* last = GetNextUndo()) {
        last->linkedWithPrevious = true;
    }
}

void CUndo::EndAddingAfterRecording() {
    addingAfterRecording_ = false;
    if (recordingEvent_ != nullptr) {
        UndoEvent* event = recordingEvent_;
        recordingEvent_ = nullptr;
        immagazina_modifica(event);
    }
}

// ------------------------------------------------------------ undo and redo

bool CUndo::revert(bool* failed, bool repeat) {
    if (recordingEvent_ != nullptr) {
        if (failed != nullptr) {
            *failed = true;
        }
        return false;
    }
    if (reentry_->IsHeld()) {
        return false;
    }
    bool linked = false;
    {
        Quendra::AutoReentryExclusion guard(*reentry_);
        UndoEvent* event = GetNextUndo();
        if (event == nullptr) {
            return false;
        }
        try {
            event->ConformToCurrentSamplingFrequency();
            --position_;
            linked = event->linkedWithPrevious;
            Quendra::UndoHooks::Log(2, "Undo for event: " + event->GetDescriptionExtended());
            bool stop = false;
            if (event->Revert(stop)) {
                UpdateAfterRevert();
                UpdateUI();
                return true;
            }
            if (stop) {
                ++position_;
                if (failed != nullptr) {
                    *failed = true;
                }
                UpdateUI();
                return true;
            }
            switch (event->kind) {
            case WaveEdit:
                revert_wave(*event, failed);
                UpdateAfterRevert();
                break;
            case CommandEvent:
                revert_Command(*event);
                break;
            default:
                revert_doc(*event);
                UpdateAfterRevert();
                break;
            }
        } catch (QuendraException&) {
            ++position_;
            if (failed != nullptr) {
                *failed = true;
            }
            linked = false;
        }
    }
    if (repeat && linked) {
        revert(failed, true);
        return true;
    }
    UpdateUI();
    return true;
}

void CUndo::revert_Command(UndoEvent& event) {
    if (!event.command) {
        return;
    }
    try {
        event.command->Undo();
    } catch (QuendraException& error) {
        ReportError(error);
    } catch (AbortCommandException&) {
    }
}

namespace {
// Makes the calling thread's song a copy of the snapshot and the snapshot a
// copy of the song as it was.
void Exchange(Song* current, Song*& snapshot) {
    auto* before = new Song(*current);
    Quendra::SongManager::AssignUISong(*snapshot);
    delete snapshot;
    snapshot = before;
}
} // namespace

void CUndo::SwapSongWithSnapshot(Song* snapshot) {
    Song* current = GetSong();
    if (current == nullptr || snapshot == nullptr) {
        return;
    }
    std::unique_ptr<Song> before(new Song(*current));
    Quendra::SongManager::AssignUISong(*snapshot);
    *snapshot = *before;
}

void CUndo::FireSongRestored() {
    auto* properties = Quendra::engine::GetEngineProperties();
    TimeUnit position = properties ? properties->GetPlaybackPosition() : 0;
    OnSongRestored(position);
}

bool CUndo::revert_doc(UndoEvent& event) {
    Song* current = GetSong();
    if (event.snapshot != nullptr && current != nullptr) {
        if (!rollingBack_) {
            event.snapshot->SetForceInitializePlugins();
        }
        Exchange(current, event.snapshot);
        FireSongRestored();
    }
    revert_routing(event);
    return true;
}

void CUndo::redo_doc(UndoEvent& event) {
    Song* current = GetSong();
    if (event.snapshot != nullptr && current != nullptr) {
        Exchange(current, event.snapshot);
        FireSongRestored();
    }
}

void CUndo::SwapRouting(UndoEvent& event) {
    if (!event.inputRoutingSaved) {
        return;
    }
    QuendraWorkingFormat::Out_format* table = QuendraWorkingFormat::GetInputFormats();
    for (int i = 0; i < QuendraWorkingFormat::kNumInputFormats; ++i) {
        QuendraWorkingFormat::Out_format_temp_wrapper aside;
        aside.SetFormat(table[i]);
        table[i].SetFormat(event.savedRouting[static_cast<std::size_t>(i)], false);
        event.savedRouting[static_cast<std::size_t>(i)].SetFormat(aside, true);
    }
    if (auto* properties = Quendra::engine::GetEngineProperties()) {
        properties->InputRoutingChangedFromEngine();
    }
}

void CUndo::revert_routing(UndoEvent& event) {
    if (event.inputRoutingSaved) {
        SwapRouting(event);
        AfterRevertSanityCheck();
    }
}

void CUndo::redo_routing(UndoEvent& event) {
    SwapRouting(event);
}

void CUndo::redo(bool repeat) {
    if (recordingEvent_ != nullptr) {
        return;
    }
    if (position_ < 0) {
        UpdateUI();
        return;
    }
    UndoEvent* event = GetNextRedo();
    if (event != nullptr) {
        event->ConformToCurrentSamplingFrequency();
        Quendra::UndoHooks::Log(2, "Redo for event: " + event->GetDescriptionExtended());
        bool stop = false;
        if (event->Redo(stop)) {
            ++position_;
            UpdateSong();
        } else {
            switch (event->kind) {
            case WaveEdit:
                if (!redo_wave(*event)) {
                    purge_redo();
                }
                UpdateSong();
                break;
            case CommandEvent:
                try {
                    if (event->command) {
                        event->command->ReDo();
                    }
                } catch (QuendraException& error) {
                    ReportError(error);
                } catch (AbortCommandException&) {
                }
                ++position_;
                break;
            default:
                // A snapshot gives back the routing undo took from the
                // engine as well, so that the next undo restores it again.
                redo_routing(*event);
                redo_doc(*event);
                ++position_;
                UpdateSong();
                break;
            }
        }
    }
    UndoEvent* next = GetNextRedo();
    if (repeat && event != nullptr && next != nullptr && next->linkedWithPrevious) {
        redo(true);
        return;
    }
    UpdateUI();
}

void CUndo::RevertTo(int index, bool& failed) {
    bool reached = true;
    if (index + 1 < position_) {
        reached = false;
        for (int step = 0; step < kMaxWalkSteps; ++step) {
            failed = false;
            revert(&failed, false);
            if (position_ <= index + 1 || failed) {
                reached = true;
                break;
            }
        }
    } else if (index >= position_) {
        reached = false;
        for (int step = 0; step < kMaxWalkSteps; ++step) {
            redo(false);
            if (position_ > index) {
                reached = true;
                break;
            }
        }
    }
    if (!reached) {
        Quendra::UndoHooks::Log(2, "restore undo selection failed");
    }
}

// ------------------------------------------------------------ maintenance

void CUndo::purge_redo() {
    while (events_.size() > static_cast<std::size_t>(std::max(position_, 0))) {
        delete events_.back();
        events_.pop_back();
    }
    historyEnd_ = position_;
    UpdateUI();
}

void CUndo::Reset() {
    position_ = 0;
    purge_redo();
}

void CUndo::purge_doc() {
    purge_redo();
    for (auto it = events_.begin(); it != events_.end();) {
        if ((*it)->kind == Snapshot) {
            Quendra::UndoHooks::Log(2, "purge_doc deleting item");
            delete *it;
            it = events_.erase(it);
            --position_;
            --historyEnd_;
        } else {
            ++it;
        }
    }
    UpdateUI();
}

CUndo::RestorePoint* CUndo::LockCurrentPoint() {
    const std::int32_t before = position_;
    {
        FlagScope noMerge(noMerge_);
        modifica_doc("Lock Undo", nullptr, false, AnalyticsObject(), true);
    }
    // When nothing could be recorded the point lies past the position, so
    // that a rollback never undoes what was done before the lock.
    const std::int32_t point = position_ == before ? position_ + 1 : position_;
    return new RestorePoint{point};
}

void CUndo::SetRollbackPoint() {
    rollbackPoints_.push_back(LockCurrentPoint());
}

void CUndo::Rollback() {
    FlagScope rolling(rollingBack_);
    if (rollbackPoints_.empty()) {
        return;
    }
    RestorePoint* point = rollbackPoints_.back();
    rollbackPoints_.pop_back();
    if (point != nullptr) {
        Rollback(point);
        delete point;
    }
}

void CUndo::Rollback(RestorePoint* point) {
    if (point == nullptr) {
        return;
    }
    while (position_ >= point->position) {
        bool failed = false;
        if (!revert(&failed, true) || failed) {
            break;
        }
    }
}

std::vector<Quendra::UndoActionDescription> CUndo::GetLastActions(std::int32_t& position) {
    std::vector<Quendra::UndoActionDescription> actions;
    actions.reserve(events_.size());
    for (UndoEvent* event : events_) {
        actions.push_back({event->GetDescription(), *event->creationTime});
    }
    position = position_;
    return actions;
}

PluginInstance* CUndo::GetPlugin(int uniqueId) {
    for (UndoEvent* event : events_) {
        if (event->kind != CommandEvent && event->snapshot != nullptr) {
            if (PluginInstance* plugin =
                    GetPluginFromUniqueId(uniqueId, event->snapshot->GetChannelManager())) {
                return plugin;
            }
        }
    }
    return nullptr;
}

void CUndo::ReplaceFilenameInStack(std::string newName, std::string oldName) {
    for (UndoEvent* event : events_) {
        if (event->kind == Snapshot && event->snapshot != nullptr) {
            sostituisci_nome(newName.c_str(), oldName.c_str(), event->snapshot);
        }
    }
    VisitPaths([&](std::string& path) {
        if (path == oldName) {
            path = newName;
            return true;
        }
        return false;
    });
}

int sostituisci_nome(const char* newName, const char* oldName, Song* song) {
    if (song == nullptr || newName == nullptr || oldName == nullptr) {
        return 0;
    }
    int changed = 0;
    Quendra::Model::IteratorPtr<StripeID> channels(song->GetChannelsIteratorIncludingDisabled());
    for (channels->First(); !channels->IsDone(); channels->Next()) {
        Channel* channel = song->GetChannelManager()->GetChannel(channels->CurrentItem());
        if (channel != nullptr) {
            changed += RenameChannelParts(channel, newName, oldName);
        }
    }
    return changed;
}

int RenameChannelParts(Channel* channel, const char* newName, const char* oldName) {
    if (channel == nullptr || newName == nullptr || oldName == nullptr) {
        return 0;
    }
    int changed = 0;
    std::set<TrackItemPart*> seen;
    std::vector<Channel::TrackItemType> kinds = {Channel::AllItems};
    if (channel->IsFrozen()) {
        kinds.push_back(Channel::NormalItems);
    }
    for (Channel::TrackItemType kind : kinds) {
        Quendra::Model::IteratorPtr<TrackItemPart*> parts(channel->GetWavefiles(kind));
        for (parts->First(); parts && !parts->IsDone(); parts->Next()) {
            TrackItemPart* part = parts->CurrentItem();
            if (seen.insert(part).second && TrackPartsBase::SameNameIgnoringCase(part->GetName(), oldName)) {
                part->SetName(newName, true);
                ++changed;
            }
        }
    }
    return changed;
}
