#include "QuendraCore/SongModel/Song.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/Undo/SongTrackSelection.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <list>
#include <map>
#include <stdexcept>

using Quendra::ObserverEvents::MixerObserverEvent;

namespace Quendra {
DiskLoadingResyncPolicy MergeResyncPolicy(DiskLoadingResyncPolicy a, DiskLoadingResyncPolicy b) {
    if (a == DiskLoadingResyncPolicy::ResyncFull || b == DiskLoadingResyncPolicy::ResyncFull) {
        return DiskLoadingResyncPolicy::ResyncFull;
    }
    if (a == DiskLoadingResyncPolicy::ResyncLight || b == DiskLoadingResyncPolicy::ResyncLight) {
        return DiskLoadingResyncPolicy::ResyncLight;
    }
    return DiskLoadingResyncPolicy::ResyncNone;
}
} // namespace Quendra

namespace {

std::string& SongFileName() {
    static std::string name;
    return name;
}

bool skipCheckTrackTypeIsHiddenInTimeline = false;

Quendra::engine::EnginePropertiesAbstract* Properties() {
    return Quendra::engine::GetEngineProperties();
}

int GlobalSamplingFrequency() {
    auto* properties = Properties();
    return properties ? properties->GetGlobalSamplingFrequency() : 44100;
}

template <typename It>
int CountOf(It* it) {
    Quendra::Model::IteratorPtr<StripeID> walk(it);
    int count = 0;
    for (; !walk->IsDone(); walk->Next()) {
        ++count;
    }
    return count;
}

} // namespace

void (*showHiddenTrackTypeMessage)(const std::string& text) = nullptr;
void (*Song::crashReporterLog)(const std::string& line) = nullptr;

namespace {
template <typename Visit>
void VisitSongPlugins(ChannelManager& manager, Visit visit) {
    for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
        for (Channel* channel : *manager.GetList(mode)) {
            PluginsDataBase* chain = channel ? channel->Plugins() : nullptr;
            for (int i = 0; chain != nullptr && i < chain->GetNumPlugins(); ++i) {
                if (PluginInstance* plugin = chain->GetPluginByOrder(i)) {
                    visit(plugin);
                }
            }
        }
    }
}

std::string Address(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}
} // namespace

PluginInstance* GetPluginFromUniqueId(int uniqueId, ChannelManager* manager) {
    PluginInstance* found = nullptr;
    if (manager != nullptr) {
        VisitSongPlugins(*manager, [&](PluginInstance* plugin) {
            if (found == nullptr && plugin->GetUniqueId() == uniqueId) {
                found = plugin;
            }
        });
    }
    return found;
}

bool Song::CheckPluginUniqueIds() {
    std::map<std::int32_t, PluginInstance*> seen;
    bool unique = true;
    VisitSongPlugins(channelManager, [&](PluginInstance* plugin) {
        auto [entry, inserted] = seen.emplace(plugin->GetUniqueId(), plugin);
        if (inserted || entry->second == plugin) {
            return;
        }
        unique = false;
        if (crashReporterLog != nullptr) {
            crashReporterLog("Song::CheckPluginUniqueIds(), duplicated plugin unique id " +
                             std::to_string(plugin->GetUniqueId()) + " between plugins " +
                             plugin->GetDisplayName() + " at " + Address(plugin) + " and " +
                             entry->second->GetDisplayName() + " at " + Address(entry->second));
        }
    });
    return unique;
}

void Song::SetForceInitializePlugins() {
    VisitSongPlugins(channelManager, [](PluginInstance* plugin) { plugin->SetForceInitialize(); });
}

void (*Song::createProcessingSequence)(Song* song, std::vector<StripeID>& sequence,
                                       std::set<StripeID>& liveDomain) = nullptr;

// ------------------------------------------------------------------ Song

Song::Song() {
    Cleanup(nullptr);
}

Song::Song(Song& other) : Song() {
    *this = other;
}

Song::~Song() {
    Cleanup(nullptr);
}

Song& Song::operator=(Song& other) {
    if (&other == this) {
        return *this;
    }
    Cleanup(&other);
    containersCache.Suspend();
    AppendClones(other, StripeModes::Tracks);
    AppendClones(other, StripeModes::Masters);
    markers = other.markers;
    cues = other.cues;
    tempoMap = other.tempoMap;
    sysexBanks = other.sysexBanks;
    AppendClones(other, StripeModes::Groups);
    numAuxChannels = other.numAuxChannels;
    AppendClones(other, StripeModes::Aux);
    containersCache.Resume();
    containersCache.Refresh(&channelManager);

    efxBypassGlobal = other.efxBypassGlobal;
    modified = other.modified;
    processingSequence = other.processingSequence;
    routingChanged = other.routingChanged;
    liveDomainChannels = other.liveDomainChannels;
    multitrackSongId = other.multitrackSongId;
    musicalKey = other.musicalKey;
    samplingFrequency = other.samplingFrequency > 0 ? other.samplingFrequency : GlobalSamplingFrequency();
    CheckCloseDanglingPlugins();
    InitChannels();
    return *this;
}

void Song::AppendClones(Song& other, StripeMode mode) {
    const ChannelManager::ChannelList* list = other.channelManager.GetList(mode);
    if (list == nullptr) {
        return;
    }
    for (Channel* channel : *list) {
        if (channel != nullptr) {
            AddChannel(channel->Clone(), false, true);
        }
    }
}

void Song::Cleanup(Song* other) {
    channelManager.Detach(this);
    routingChanged = false;
    modified = false;
    efxBypassGlobal = false;
    auto* properties = Properties();
    const int aux = properties ? properties->GetAuxBusNum() : 0;
    numAuxChannels = aux < 1 ? 0 : aux;

    // One cache refresh after the whole list is gone, not one per channel.
    const bool wasSuspended = containersCache.IsSuspended();
    containersCache.Suspend();
    for (StripeMode mode :
         {StripeModes::Tracks, StripeModes::Groups, StripeModes::Aux, StripeModes::Masters}) {
        const ChannelManager::ChannelList* list = channelManager.GetList(mode);
        while (list != nullptr && !list->empty()) {
            const int index = static_cast<int>(list->size()) - 1;
            Channel* channel = (*list)[static_cast<std::size_t>(index)];
            const bool survives = other != nullptr && channel != nullptr &&
                                  other->GetChannelByUniqueId(mode, channel->GetUniqueId()) != nullptr;
            DeleteChannel(mode, index, true, false, !survives);
        }
    }
    if (!wasSuspended) {
        containersCache.Resume();
    }
    containersCache.Refresh(&channelManager);
    channelManager.ResetModeTable();
    TempoDefaults();
    channelManager.Attach(this);
    musicalKey = -9999;
    samplingFrequency = GlobalSamplingFrequency();
}

void Song::Initialize() {
    multitrackSongId = -1;
    NotifySongFileNameChanged(false);
    if (musicalKey != -9999) {
        musicalKey = -9999;
        NotifyMusicalKeyInitialized();
    }
    Cleanup(nullptr);
}

void Song::Update(Subject*, ObserverNotifyEvent* event) {
    if (auto* outToChan = dynamic_cast<OutToChanNotifyEvent*>(event)) {
        routingChanged = true;
        outToChan->DoneNotifying();
        return;
    }
    Notify(event);
}

void Song::Notify(ObserverNotifyEvent* event) {
    // A plain song has no observers of its own; the event ends here.
    if (event != nullptr) {
        event->DoneNotifying();
    }
}

void Song::RefreshCaches() {
    containersCache.Refresh(&channelManager);
    if (!containersCache.IsSuspended()) {
        routingChanged = true;
    }
}

void Song::AddChannel(Channel* channel, bool notify, bool loading, bool) {
    channel->SetSong(this);
    const StripeMode mode = channel->GetMode();
    if (mode > StripeModes::Groups) {
        return;
    }
    channelManager.GetList(mode)->push_back(channel);
    if (mode == StripeModes::Tracks || mode == StripeModes::Groups) {
        if (!loading) {
            SetNewTrackDefaults(channel);
        }
    }
    channel->SetChannelManager(&channelManager, true);
    if (mode == StripeModes::Aux && !containersCache.IsSuspended()) {
        GetSongPropsEvents().AuxChannelsNumChanged.Invoke();
        NotifyAuxChannelsNumChangedUIRefresh();
    }
    RefreshCaches();
    if (notify) {
        NotifyChannelAddedOrRemoved(channel->GetID());
    }
    if (!loading && mode == StripeModes::Tracks) {
        CheckTrackTypeIsHiddenInTimeline(channel->GetIDType().type);
    }
}

int Song::AddChannelAndMoveItUp(Channel* channel, bool select) {
    AddChannel(channel, false, false);
    if (channel->GetID().GetMode() != StripeModes::Tracks) {
        return channel->GetOrder();
    }
    const int index = channelManager.MoveBottomChannelAfterSelected();
    if (select) {
        CurrentView()->SelectTrackAndPart(index, -1, -1, false, false, false);
    }
    return index;
}

void Song::DeleteChannel(StripeMode mode, int index, bool bulk, bool skipSetup, bool notify) {
    if (notify) {
        NotifyDeletingChannel(this, StripeID(mode, index));
    }
    if (Channel* channel = channelManager.GetChannel(mode, index)) {
        channel->SetPluginsReleaseResourcesWhenDeleted(!bulk);
        delete channel;
    }
    if (mode > StripeModes::Groups) {
        return;
    }
    ChannelManager::ChannelList* list = channelManager.GetList(mode);
    if (list != nullptr && index >= 0 && static_cast<std::size_t>(index) < list->size()) {
        list->erase(list->begin() + index);
        // Only the channels after the removed one change index.
        for (std::size_t i = static_cast<std::size_t>(index); i < list->size(); ++i) {
            if (Channel* channel = (*list)[i]) {
                channel->UpdateID();
            }
        }
        RefreshCaches();
        routingChanged = true;
        (void)skipSetup;
    }
    if (mode == StripeModes::Aux) {
        GetSongPropsEvents().AuxChannelsNumChanged.Invoke();
        NotifyAuxChannelsNumChangedUIRefresh();
        if (const ChannelManager::ChannelList* masters = channelManager.GetList(StripeModes::Masters)) {
            for (Channel* master : *masters) {
                if (master != nullptr) {
                    master->OnAuxChannelsNumChanged(bulk);
                }
            }
        }
    }
}

void Song::DeleteChannels(Quendra::Model::Iterator<StripeID>* ids) {
    std::vector<StripeID> list;
    for (ids->First(); !ids->IsDone(); ids->Next()) {
        list.push_back(ids->CurrentItem());
    }
    if (list.empty()) {
        return;
    }
    std::sort(list.begin(), list.end(), [](const StripeID& a, const StripeID& b) {
        return a.GetMode() != b.GetMode() ? a.GetMode() < b.GetMode() : a.GetIndex() < b.GetIndex();
    });
    std::reverse(list.begin(), list.end());
    for (const StripeID& id : list) {
        DeleteChannel(id.GetMode(), id.GetIndex(), false, false, true);
    }
    Notify(
        new MixerObserverEvent(Quendra::ObserverEvents::EventTypes::ChannelAddedOrRemoved, 0, 0, kAnyStripe));
}

void Song::InitChannels() {
    auto* properties = Properties();
    auto* aux = channelManager.GetList(StripeModes::Aux);
    while (static_cast<int>(aux->size()) < numAuxChannels) {
        AddChannel(Channel::Create(StripeModes::Aux, 0x808080, TrackSubtypes::Audio), false, true);
    }
    while (static_cast<int>(aux->size()) > numAuxChannels) {
        DeleteChannel(StripeModes::Aux, numAuxChannels, false, true, true);
    }
    const int outputs = properties ? properties->GetNumSchedePlay() : 1;
    auto* masters = channelManager.GetList(StripeModes::Masters);
    while (static_cast<int>(masters->size()) < outputs) {
        AddChannel(Channel::Create(StripeModes::Masters, 0x505050, TrackSubtypes::Audio), false, true);
    }
    while (static_cast<int>(masters->size()) > outputs) {
        DeleteChannel(StripeModes::Masters, outputs, false, true, true);
    }
    bool changed = false;
    for (std::size_t k = 0; k < masters->size(); ++k) {
        Channel* master = (*masters)[k];
        const bool enabled = properties ? properties->GetChannelsEnabledPlay(static_cast<int>(k)) != 0 : true;
        if (master != nullptr && master->IsEnabled() != enabled) {
            master->SetEnabled(enabled);
            changed = true;
        }
    }
    if (changed) {
        RefreshCaches();
    }
}

void Song::SetNewTrackDefaults(Channel* channel) {
    auto* properties = Properties();
    if (properties != nullptr && properties->AddSendsForAllAuxsToNewTracks()) {
        if (ChannelDSP* dsp = channel->GetDSP()) {
            dsp->SetMustCook(true);
        }
    }
}

void Song::UpdateIDs(std::vector<Channel*>* channels) {
    for (Channel* channel : *channels) {
        if (channel != nullptr) {
            channel->UpdateID();
        }
    }
}

Quendra::Model::Iterator<StripeID>* Song::GetIterator() {
    return GetChannelsIterator(StripeModes::Any);
}

Quendra::Model::Iterator<StripeID>* Song::GetChannelsIterator(StripeMode mode) {
    switch (mode) {
    case StripeModes::Tracks:
        return new ChannelsIteratorTrack(&channelManager);
    case StripeModes::Masters:
        return new ChannelsIteratorMaster(&channelManager);
    case StripeModes::Aux:
        return new ChannelsIteratorAux(&channelManager);
    case StripeModes::Groups:
        return new ChannelsIteratorGroupRoot(&channelManager);
    case StripeModes::Any:
        return new ChannelsIterator(&channelManager, true);
    default:
        return nullptr;
    }
}

Quendra::Model::Iterator<StripeID>* Song::GetChannelsIteratorIncludingDisabled() {
    return new ChannelsIteratorBase<ChannelPolicyDontCheck>(&channelManager, true);
}

Quendra::Model::Iterator<StripeIDType>* Song::GetChannelsIteratorType(StripeType type) {
    Quendra::Model::Iterator<StripeID>* ids = nullptr;
    switch (type) {
    case 0:
        ids = new ChannelsIteratorAudioTrack(&channelManager);
        break;
    case 1:
        ids = new ChannelsIteratorPianoroll(&channelManager);
        break;
    case 2:
        ids = new ChannelsIteratorMaster(&channelManager);
        break;
    case 3:
        ids = new ChannelsIteratorAux(&channelManager);
        break;
    case 4:
        ids = new ChannelsIteratorGroup(&channelManager);
        break;
    case 5:
        ids = new ChannelsIteratorInstrument(&channelManager, true);
        break;
    case 6:
        ids = new ChannelsIteratorRewire(&channelManager);
        break;
    case 10:
        ids = new ChannelsIteratorStepSequencer(&channelManager);
        break;
    default:
        throw std::invalid_argument("no channel iterator for this stripe type");
    }
    return new ChannelsIteratorType(ids, &channelManager);
}

int Song::ChannelCount(StripeType type) {
    Quendra::Model::IteratorPtr<StripeIDType> walk(GetChannelsIteratorType(type));
    int count = 0;
    for (; !walk->IsDone(); walk->Next()) {
        ++count;
    }
    return count;
}

int Song::AudioTracksCount() {
    return CountOf(new ChannelsIteratorAudioTrack(&channelManager));
}
int Song::MidiTracksCount() {
    return CountOf(new ChannelsIteratorMidiTrack(&channelManager));
}
int Song::PianorollTracksCount() {
    return CountOf(new ChannelsIteratorPianoroll(&channelManager));
}
int Song::StepSequencerTracksCount() {
    return CountOf(new ChannelsIteratorStepSequencer(&channelManager));
}

void Song::SetMusicalKey(int key) {
    if (key == musicalKey) {
        return;
    }
    const int old = musicalKey;
    musicalKey = key;
    NotifyMusicalKeyInitialized();
    if (old >= 0 && key >= 0) {
        NotifyMusicalKeyUpdated();
    }
}

int Song::GetSamplingFrequencyWithDefault() const {
    return samplingFrequency > 0 ? samplingFrequency : GlobalSamplingFrequency();
}

void Song::SetNumAuxChannels(int count) {
    numAuxChannels = count;
    if (auto* properties = Properties()) {
        properties->SetAuxBusNum(count);
    }
}

void Song::SetPloveraMultitrackSongId(int id) {
    multitrackSongId = id;
    NotifySongFileNameChanged(false);
}

std::string Song::GetFilename() {
    return SongFileName();
}

void Song::SetFilename(const std::string& name, bool flag) {
    SongFileName() = name;
    // The host's dispatcher runs this on the main thread; the engine has no
    // dispatcher of its own, so the caller's thread must be the main one.
    MainSong::GetMainSongEvents().FileNameChanged.Invoke(flag);
}

void Song::SetModified(bool resync) {
    SetModified(resync ? Quendra::DiskLoadingResyncPolicy::ResyncFull
                       : Quendra::DiskLoadingResyncPolicy::ResyncNone);
}

void Song::SetModified(Quendra::DiskLoadingResyncPolicy policy) {
    modified = true;
    ChannelManager::globalModificationCount.fetch_add(1, std::memory_order_acq_rel);
    if (policy != Quendra::DiskLoadingResyncPolicy::ResyncNone) {
        diskLoadingResyncPolicy = Quendra::DiskLoadingResyncPolicy::ResyncFull;
    }
}

bool Song::ConformToCurrentSamplingFrequency() {
    const int newRate = GlobalSamplingFrequency();
    const int oldRate = samplingFrequency > 0 ? samplingFrequency : newRate;
    samplingFrequency = newRate;
    const double ratio = static_cast<double>(newRate) / oldRate;
    for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
        for (Channel* channel : *channelManager.GetList(mode)) {
            if (channel == nullptr) {
                continue;
            }
            if (newRate != oldRate) {
                channel->AdjustPartsPositionOnSfreqChange(ratio);
            }
            channel->ConformToSamplingFrequencyEnvelopesAndPlugins(newRate, oldRate);
        }
    }
    if (newRate == oldRate) {
        return false;
    }
    for (CMarker& marker : markers) {
        if (marker.position >= 0 && marker.position != std::numeric_limits<TimeUnit>::max()) {
            marker.position = static_cast<TimeUnit>(static_cast<double>(marker.position) * ratio + 0.5);
        }
    }
    for (CCue& cue : cues) {
        cue.start = static_cast<std::uint32_t>(cue.start * ratio + 0.5);
        cue.end = static_cast<std::uint32_t>(cue.end * ratio + 0.5);
    }
    NotifyMarkersRescaled();
    GetSongPropsEvents().VolumeOrPanEvolutionsChanged.Invoke();
    NotifyVolumeOrPanEvolutionsChangedUIRefresh();
    return true;
}

void Song::AddMarker(TimeUnit position, const std::string& name, CMarker::MarkerType type, unsigned colour,
                     bool unique) {
    CMarker marker(position, colour);
    marker.name = name;
    marker.type = type;
    if (type >= CMarker::LoopStart && type <= CMarker::SongEnd) {
        const auto existing =
            std::find_if(markers.begin(), markers.end(), [type](const CMarker& m) { return m.type == type; });
        if (existing != markers.end()) {
            markers.erase(existing);
        }
    }
    if (unique && std::any_of(markers.begin(), markers.end(),
                              [&](const CMarker& m) { return m.position == position && m.type == type; })) {
        return;
    }
    markers.push_back(marker);
    std::stable_sort(markers.begin(), markers.end(),
                     [](const CMarker& a, const CMarker& b) { return a.position < b.position; });
}

Quendra::Model::Iterator<CMarker*>* Song::GetMarkers() {
    std::list<CMarker*> list;
    for (CMarker& marker : markers) {
        list.push_back(&marker);
    }
    return new Quendra::Model::ContainerIterator<CMarker*>(std::move(list));
}

Quendra::Model::Iterator<TempoChange*>* Song::GetRithms(int kind) {
    std::list<TempoChange*> list;
    for (TempoChange& change : tempoMap) {
        if (kind == -1 || change.kind == kind) {
            list.push_back(&change);
        }
    }
    return new Quendra::Model::ContainerIterator<TempoChange*>(std::move(list));
}

void Song::AddRithmChange(TempoChange& change, bool check) {
    tempoMap.push_back(change);
    if (check) {
        tempoMap.sanity_check();
    }
}

void Song::TempoDefaults() {
    tempoMap.SetDefaults();
    cues.clear();
    sysexBanks.clear();
    markers.erase(
        std::remove_if(markers.begin(), markers.end(), [](const CMarker& m) { return !m.IsLoopMarker(); }),
        markers.end());
}

Song::SongPropsEvents& Song::GetSongPropsEvents() {
    static SongPropsEvents events;
    static const bool subscribed = [] {
        ChannelManager::OnDeleteParts().Add(&Song::OnDeletePartsStatic);
        return true;
    }();
    (void)subscribed;
    return events;
}

void Song::NotifyVolumeOrPanEvolutionsChanged() {
    GetSongPropsEvents().VolumeOrPanEvolutionsChanged.Invoke();
    NotifyVolumeOrPanEvolutionsChangedUIRefresh();
}

void Song::RoutingChanged(bool now) {
    routingChanged = true;
    if (now) {
        ComputeProcessingSequence();
    }
}

void Song::CookProcessingSequence() {
    if (!routingChanged) {
        return;
    }
    routingChanged = false;
    processingSequence.clear();
    liveDomainChannels.clear();
    if (createProcessingSequence != nullptr) {
        createProcessingSequence(this, processingSequence, liveDomainChannels);
        return;
    }
    for (Channel* channel : containersCache.AllChannels()) {
        processingSequence.push_back(channel->GetID());
    }
}

void Song::ComputeProcessingSequence() {
    if (Quendra::Threading::IsMainThread() && handOver_.useCount.load(std::memory_order_acquire) == 0) {
        CookProcessingSequence();
    }
}

const std::vector<StripeID>& Song::GetChannelProcessingSequence() {
    ComputeProcessingSequence();
    return processingSequence;
}

bool Song::IsChannelInLiveDomain(const StripeID& id) {
    ComputeProcessingSequence();
    return liveDomainChannels.count(id) != 0;
}

Quendra::Model::Iterator<Channel*>* Song::GetChannelsSentToMe(Channel* channel) {
    std::list<Channel*> senders;
    const StripeMode mode = channel ? channel->GetID().GetMode() : StripeModes::Any;
    if (mode == StripeModes::Groups || mode == StripeModes::Masters) {
        const StripeIDType me = channel->GetIDType();
        for (Channel* other : containersCache.AllChannels()) {
            if (other->GetOutputChannelID().target == me) {
                senders.push_back(other);
            }
        }
    }
    return new Quendra::Model::ContainerIterator<Channel*>(std::move(senders));
}

void Song::ExchangeChannelsOutput(StripeID a, StripeID b) {
    ChannelManager* manager = &channelManager;
    const StripeIDType typeA = StripeID::ToStripeIDType(a, manager, false);
    const StripeIDType typeB = StripeID::ToStripeIDType(b, manager, false);
    auto exchange = [&](Quendra::ChannelWithOutput& adapter) {
        Quendra::SignalPinID pin = adapter.GetOutputChannelID();
        const bool sideChain = pin.target.type == StripeTypes::SideChain;
        const StripeIDType current =
            sideChain ? StripeID::ToStripeIDType(pin.pin, manager, false) : pin.target;
        StripeIDType next;
        if (current == typeA) {
            next = typeB;
        } else if (current == typeB) {
            next = typeA;
        } else {
            return;
        }
        if (sideChain) {
            pin.pin = next.ToStripeID(manager, false);
        } else {
            pin.target = next;
        }
        adapter.SetOutputChannelID(pin, false);
    };
    // Snapshot first: exchanging may re-cook and notify.
    const std::vector<Channel*> channels = containersCache.AllChannels();
    for (Channel* channel : channels) {
        Quendra::ChannelWithOutputChannel output(channel);
        exchange(output);
        for (int i = 0; i < channel->GetNumSendOutputs(); ++i) {
            Quendra::ChannelWithOutputChannelSend send(channel, i);
            exchange(send);
        }
    }
}

// -------------------------------------------------------------- MainSong

MainSong::MainSong() {
    Attach(outputRoutesCache.GetUpdater());
}

MainSong::~MainSong() {
    Detach(outputRoutesCache.GetUpdater());
}

std::list<Observer*>& MainSong::GetObservers() {
    static std::list<Observer*> observers;
    return observers;
}

MainSong::MainSongEvents& MainSong::GetMainSongEvents() {
    static MainSongEvents events;
    return events;
}

void MainSong::NotifySongFileNameChanged(bool flag) {
    GetMainSongEvents().FileNameChanged.Invoke(flag);
}

void MainSong::NotifyChannelAddedOrRemoved(const StripeID& id) {
    Notify(new MixerObserverEvent(Quendra::ObserverEvents::EventTypes::ChannelAddedOrRemoved, 0, 0, id));
}

void MainSong::NotifyAuxChannelsNumChangedUIRefresh() {
    GetMainSongEvents().AuxChannelsNumChangedUI.Invoke();
}
void MainSong::NotifyMusicalKeyInitialized() {
    GetMainSongEvents().MusicalKeyInitialized.Invoke();
}
void MainSong::NotifyMusicalKeyUpdated() {
    GetMainSongEvents().MusicalKeyUpdated.Invoke();
}
void MainSong::NotifyDeletingChannel(Song* song, StripeID id) {
    GetMainSongEvents().DeletingChannel.Invoke(song, id);
}
void MainSong::NotifyVolumeOrPanEvolutionsChangedUIRefresh() {
    GetMainSongEvents().VolumeOrPanEvolutionsChangedUI.Invoke();
}
void MainSong::NotifyDeletingChannelWithInputRouting() {
    GetMainSongEvents().DeletingChannelWithInputRouting.Invoke();
}
void MainSong::NotifyTrackPartChanged(ChannelPart& part) {
    GetMainSongEvents().PartChanged.Invoke(part);
}
void MainSong::NotifyTrackChanged(StripeIDType id) {
    GetMainSongEvents().ChannelChanged.Invoke(id);
}
void MainSong::NotifyTrackItemDeleted(std::string name) {
    GetMainSongEvents().ItemDeleted.Invoke(name);
}
void MainSong::NotifySendAdded() {
    GetMainSongEvents().SendAdded.Invoke();
}

void MainSong::Notify(ObserverNotifyEvent* event) {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    if (facade != nullptr && facade->UIDispatcherInvokeIfRequired(event)) {
        return;
    }
    Subject::Notify(event);
}

void MainSong::Attach(Observer* observer) {
    Subject::Attach(observer);
}
void MainSong::Detach(Observer* observer) {
    Subject::Detach(observer);
}

// ------------------------------------------------------------ helpers

SongInitializer::~SongInitializer() {
    if (song_ != nullptr) {
        song_->InitChannels();
    }
}

SetReset_SkipCheckTrackTypeIsHiddenInTimeline::SetReset_SkipCheckTrackTypeIsHiddenInTimeline() {
    skipCheckTrackTypeIsHiddenInTimeline = true;
}

SetReset_SkipCheckTrackTypeIsHiddenInTimeline::~SetReset_SkipCheckTrackTypeIsHiddenInTimeline() {
    skipCheckTrackTypeIsHiddenInTimeline = false;
}

void CheckTrackTypeIsHiddenInTimeline(StripeType type) {
    if (skipCheckTrackTypeIsHiddenInTimeline) {
        return;
    }
    auto* facade = Quendra::engine::GetRefactoringFacade();
    if (facade == nullptr || facade->IsTimelimeShowingStripeType(type)) {
        return;
    }
    const int id = type == 0 ? 2413 : type == 1 ? 2414 : type == 10 ? 2415 : -1;
    const std::string name = id < 0 ? std::string() : facade->GetResourceString(id);
    if (showHiddenTrackTypeMessage != nullptr) {
        showHiddenTrackTypeMessage(name + " " + facade->GetResourceString(2410));
    }
}

// ------------------------------------------------- ChannelsContainersCache

void ChannelsContainersCache::Refresh(ChannelManager* manager) {
    if (suspended_) {
        return;
    }
    auto fill = [manager](std::vector<Channel*>& list, Quendra::Model::Iterator<StripeID>* it) {
        Quendra::Model::IteratorPtr<StripeID> walk(it);
        list.clear();
        for (; !walk->IsDone(); walk->Next()) {
            if (Channel* channel = manager->GetChannel(walk->CurrentItem())) {
                list.push_back(channel);
            }
        }
    };
    fill(masters_, new ChannelsIteratorMaster(manager));
    fill(audioTracks_, new ChannelsIteratorAudioTrack(manager));
    fill(allChannels_, new ChannelsIterator(manager, true));
    fill(audioChannels_, new ChannelsIteratorAudio(manager));
}
