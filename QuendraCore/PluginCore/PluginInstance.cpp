#include "QuendraCore/PluginCore/PluginInstance.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/MixerPrecision.h"
#include "QuendraCore/PluginCore/PluginUndo.h"
#include "QuendraCore/PluginCore/XyGroups.h"
#include "QuendraCore/Undo/Undo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace Quendra::PluginCore {

namespace {

std::atomic<int> mixerBitDepth{64};

std::map<Quendra::EffectType, PluginFactory*>& Factories() {
    static std::map<Quendra::EffectType, PluginFactory*> factories;
    return factories;
}

// Live instances, for VisitAllPlugins (main thread).
std::set<PluginInstance*>& LiveInstances() {
    static std::set<PluginInstance*> instances;
    return instances;
}
std::mutex& LiveInstancesLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::int32_t> lastPluginUniqueId{10};

} // namespace

int GetMixerBitDepth() {
    return mixerBitDepth.load(std::memory_order_relaxed);
}

void SetMixerBitDepth(int bits) {
    mixerBitDepth.store(bits == 32 ? 32 : 64, std::memory_order_relaxed);
}

void RegisterPluginFactory(Quendra::EffectType type, PluginFactory* factory) {
    Factories()[type] = factory;
}

PluginFactory* FindPluginFactory(Quendra::EffectType type) {
    const auto found = Factories().find(type);
    return found == Factories().end() ? nullptr : found->second;
}

} // namespace Quendra::PluginCore

using namespace Quendra::PluginCore;

std::atomic<bool> PluginInstance::globalSustain_{false};

PluginInstance::PluginInstance()
    : uniqueId_(lastPluginUniqueId.fetch_add(1)), collector_(std::make_unique<ParamsChangesCollector>()) {
    std::lock_guard<std::mutex> guard(LiveInstancesLock());
    LiveInstances().insert(this);
}

PluginInstance::~PluginInstance() {
    std::lock_guard<std::mutex> guard(LiveInstancesLock());
    LiveInstances().erase(this);
}

PluginInstance* PluginInstance::CreateInstance(const EffectIdent& ident) {
    const auto& factories = Factories();
    const auto found = factories.find(ident.GetType());
    if (found == factories.end()) {
        return nullptr;
    }
    PluginInstance* instance = found->second != nullptr ? found->second->Create(ident) : nullptr;
    if (instance == nullptr) {
        throw QuendraException("Error creating plug-in instance");
    }
    instance->ident_ = ident;
    return instance;
}

void PluginInstance::VisitAllPlugins(const std::function<void(PluginInstance*)>& visit) {
    std::vector<PluginInstance*> instances;
    {
        std::lock_guard<std::mutex> guard(LiveInstancesLock());
        instances.assign(LiveInstances().begin(), LiveInstances().end());
    }
    for (PluginInstance* instance : instances) {
        visit(instance);
    }
}

int PluginInstance::LiveInstanceCount() {
    std::lock_guard<std::mutex> guard(LiveInstancesLock());
    return static_cast<int>(LiveInstances().size());
}

void PluginInstance::FixUniqueId() {
    uniqueId_ = lastPluginUniqueId.fetch_add(1);
}

void PluginInstance::RaiseUniqueIdCounter(std::int32_t id) {
    std::int32_t current = lastPluginUniqueId.load();
    const std::int32_t next = id < INT32_MAX ? id + 1 : id;
    while (current < next && !lastPluginUniqueId.compare_exchange_weak(current, next)) {
    }
}

int PluginInstance::GetLatency() const {
    if (Bypass()) {
        return 0;
    }
    return GetLatencyInternal();
}

void PluginInstance::AddRef() {
    refCount_.fetch_add(1, std::memory_order_acq_rel);
}

int PluginInstance::Release() {
    const int before = refCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (before > 1) {
        return before - 1;
    }
    ReleaseResources();
    {
        std::lock_guard<std::recursive_mutex> guard(processingLock_);
        DoRelease();
    }
    delete this;
    return 0;
}

std::string PluginInstance::GetParameterFormattedText(int index, double value) const {
    (void)index;
    std::ostringstream text;
    text << value;
    return text.str();
}

void PluginInstance::SetParametersFromInterpolatedValues(
    const std::vector<Quendra::PluginAutomation::ParamTimedChange>& changes) {
    // Without sample-accurate support the last change of each parameter in
    // the block stands.
    for (const auto& change : changes) {
        if (change.paramIndex >= 0) {
            SetParameter(change.paramIndex, change.value, false);
        }
    }
}

double PluginInstance::GetParameterAt(int index, std::int64_t position) {
    std::lock_guard<std::recursive_mutex> guard(processingLock_);
    if (!automations_.AutomationExists(index)) {
        return GetParameter(index);
    }
    const vol_evol envelope = automations_.GetAutomationByValue(index);
    if (envelope.nodes.empty()) {
        return GetParameter(index);
    }
    const auto& nodes = envelope.nodes;
    const int at = static_cast<int>(std::clamp<std::int64_t>(position, INT32_MIN, INT32_MAX));
    const auto found = nodes.lower_bound(at);
    if (found == nodes.begin()) {
        return nodes.begin()->second.value;
    }
    return std::prev(found)->second.value;
}

void PluginInstance::SetBypass(bool bypass, Channel* channel) {
    (void)channel;
    if (frozen_.load(std::memory_order_acquire)) {
        return;
    }
    bypass_.store(bypass, std::memory_order_release);
    DoUpdateBypassInternal();
    SetDirty();
    if (canSendMidi_ && bypass) {
        AllNotesOff(false, 0);
    }
}

void PluginInstance::SetCategory(int category) {
    if (category == 2 && ident_.GetName().find("Quendra Metronome") == std::string::npos) {
        category = 1;
    }
    category_ = category;
}

int PluginInstance::GainFromDecibels(double dB) {
    return static_cast<int>(dB * 50.0) + kUnityGain;
}

double PluginInstance::GainFactor(int gain) {
    return std::pow(10.0, (gain - kUnityGain) / 1000.0);
}

void PluginInstance::SetSidechainReceiveChannels(int channels) {
    sidechainReceiveChannels_ = std::max(0, channels);
    OnSidechainReceiveUpdate();
}

bool PluginInstance::InitProcessingInternal(const tWAVEFORMATEX&, long, bool, Channel*) {
    bitDepth_ = GetMixerBitDepth();
    return true;
}

bool PluginInstance::InitProcessing(const tWAVEFORMATEX& format, long maxFrames, bool internalFlag,
                                    bool panic, Channel* channel, bool noNotesOff) {
    if (IsMissingOrInError()) {
        initFailed_ = true;
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(processingLock_);
    if (processingInitialized_.load(std::memory_order_acquire)) {
        return false;
    }
    automationPosition_ = 0;
    positionJump_.store(true, std::memory_order_release);
    const bool ok = InitProcessingInternal(format, maxFrames, internalFlag, channel);
    format_ = format;
    initFailed_ = !ok;
    if (ok) {
        processingInitialized_.store(true, std::memory_order_release);
    }
    if ((IsInstrument() || IsMIDIPlugin()) && !noNotesOff && !GetGlobalSustain()) {
        AllNotesOff(panic, 0);
    }
    return ok;
}

void PluginInstance::ResetProcessing(bool) {
    std::lock_guard<std::recursive_mutex> guard(processingLock_);
    if (processingInitialized_.load(std::memory_order_acquire)) {
        ResetProcessingInternal();
        processingInitialized_.store(false, std::memory_order_release);
    }
}

void PluginInstance::UpdateParametersFromEnvelopesAudioThread(std::int64_t position, int frames) {
    if (IsMissingOrInError()) {
        return;
    }
    // The same block is not replayed twice, unless processing started anew.
    const bool jumped = positionJump_.exchange(false, std::memory_order_acq_rel);
    if (!jumped && position == automationPosition_) {
        return;
    }
    automationPosition_ = position;
    const auto& changes = automations_.BuildParamChangesQueueFromAutomation_AudioThread(position, frames);
    if (!changes.empty()) {
        SetParametersFromInterpolatedValues(changes);
    }
}

int PluginInstance::Process(BuffersPointersTypeAll* block, int frames, int stereo, std::int64_t position,
                            Channel* channel) {
    if (block == nullptr || frames <= 0) {
        return 1;
    }
    std::unique_lock<std::recursive_mutex> guard(processingLock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        skippedBlocks_.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    if (!processingInitialized_.load(std::memory_order_acquire)) {
        return 1;
    }
    UpdateParametersFromEnvelopesAudioThread(position, frames);
    if (Bypass() && !PluginImplementsBypass()) {
        return 1;
    }
    const int channels = stereo != 0 ? 2 : 1;
    if (channels != format_.nChannels) {
        // A mono/stereo switch during playback: initialise again once with
        // the host's default format for the new channel count.
        tWAVEFORMATEX format = format_;
        long maxFrames = frames;
        if (auto* facade = Quendra::engine::GetRefactoringFacade()) {
            const WAVEFORMATEX host = facade->GetDefaultWaveformat();
            if (host.nSamplesPerSec != 0) {
                format = host;
            }
            maxFrames = std::max<long>(maxFrames, facade->GetOutputBufferMaxSize());
        }
        format.nChannels = static_cast<std::uint16_t>(channels);
        if (format.wBitsPerSample == 20) {
            format.wBitsPerSample = 24;
        }
        format.cbSize = 0;
        format.nBlockAlign = static_cast<std::uint16_t>(format.wBitsPerSample * channels / 8);
        format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
        ResetProcessing(true);
        if (!InitProcessing(format, maxFrames, true, true, channel, false)) {
            return 1;
        }
    }
    RegisterNumInputMidiEvents();
    ProcessEvents(position, frames);
    const int result = ProcessWorker(block, frames, stereo, channel);
    ClearEvents();
    return result;
}

void PluginInstance::SendToSelf(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    QuendraMidiEvent event;
    event.flags = 1;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    DoEnqueueInputMidiEvent(event, 1, true);
}

bool PluginInstance::DoEnqueueInputMidiEvent(const QuendraMidiEvent& event, int live, bool trackNote) {
    const bool queued = inputQueue_.Push(event);
    if (live == 0 || trackNote) {
        noteOnMap_.Track(event.midiData);
    }
    return queued;
}

void PluginInstance::DoEnqueueOutputMidiEvent(const QuendraMidiEvent& event, bool immediate) {
    const int status = event.midiData[0] & 0xF0;
    if (status == 0xC0) {
        return;
    }
    if (outputQueue_ != nullptr) {
        outputQueue_->Push(event);
    }
    auto* facade = Quendra::engine::GetRefactoringFacade();
    if (facade == nullptr) {
        return;
    }
    const unsigned message = static_cast<unsigned>(event.midiData[0]) |
                             (static_cast<unsigned>(event.midiData[1]) << 8) |
                             (static_cast<unsigned>(event.midiData[2]) << 16);
    if (immediate) {
        facade->PostMIDIEvent(-1, message, true);
    } else if (status == 0x80 || status == 0x90) {
        facade->NotifyMidiEventGeneratedByPlugin(message);
        facade->RecordMidiEventGeneratedByPlugin(GetUniqueId(), -1, message);
    }
}

void PluginInstance::RegisterNumInputMidiEvents() {
    sortedEvents_.BeginBlock();
    QuendraMidiEvent event;
    while (sortedEvents_.Size() < BlockEventList::kCapacity && inputQueue_.Pop(event)) {
        sortedEvents_.Add(event);
    }
    sortedEvents_.Sort();
}

void PluginInstance::ForwardMidiEventsToNextPlugin(PluginInstance* next) {
    if (next == nullptr || outputQueue_ == nullptr) {
        return;
    }
    next->sortedEvents_.ReceiveForwarded(sortedEvents_);
}

void PluginInstance::AllNotesOff(bool panic, MIDIPanicMode mode) {
    if (!panic) {
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            QuendraMidiEvent event;
            event.midiData[0] = static_cast<std::uint8_t>(0xB0 | channel);
            event.midiData[1] = 123;
            inputQueue_.Push(event);
        }
        noteOnMap_.Clear();
        return;
    }
    noteOnMap_.TakeAll([this](int channel, int note) {
        SendToSelf(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 0);
    });
    if (mode < 0) {
        return;
    }
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
        SendToSelf(cc, 64, 0);
        if (mode == 0) {
            SendToSelf(cc, 123, 0);
        } else if (mode == 10) {
            SendToSelf(cc, 121, 0);
        } else {
            SendToSelf(cc, 123, 0);
            SendToSelf(cc, 120, 0);
            SendToSelf(cc, 121, 0);
        }
    }
}

template void PluginInstance::AmplifyNonInterleaved<float>(float* const*, int, int, int);
template void PluginInstance::AmplifyNonInterleaved<double>(double* const*, int, int, int);

TimeUnit PluginInstance::AutomationHost::GetCursorPosition() const {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties ? properties->GetCursorPosition() : 0;
}

bool PluginInstance::AutomationHost::IsSongPlaying() const {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr && (properties->GetStreamingState() & 1) != 0;
}

bool PluginInstance::AutomationHost::IsAutomationWriteMode() const {
    auto* properties = Quendra::engine::GetEngineProperties();
    auto* faders = properties ? properties->GetFlyingFaders() : nullptr;
    return faders != nullptr && faders->rec();
}

void PluginInstance::SetParameterChanges(int index, double value, bool passOn, bool noRecord,
                                         bool keepClean) {
    SetParameterOrRecordAutomation(index, value, passOn, noRecord, keepClean);
}

void PluginInstance::SetParameterOrRecordAutomation(int index, double value, bool passOn, bool noRecord,
                                                    bool keepClean) {
    std::unique_ptr<Quendra::PluginAutomation::UndoAndRefreshSkipper> skipper;
    if (noRecord) {
        skipper = std::make_unique<Quendra::PluginAutomation::UndoAndRefreshSkipper>(
            automations_, Quendra::PluginAutomation::UndoAndRefreshSkipper::Undo);
    }
    if (!keepClean) {
        SetDirty();
    }
    SetParameter(index, value, passOn);
    if (passOn || noRecord) {
        return;
    }
    if (automations_.IsRecordAutomationEnabled(index) && IsParameterAutomatable(index)) {
        if (!DoesSendAutomationEndEvent()) {
            ParamChangeTimers::NoteChangeWithoutEndEvent(GetUniqueId(), index);
        }
        automations_.RecordAutomationNode(index, static_cast<float>(value),
                                          automationHost_.GetCursorPosition(), false);
    } else {
        automations_.OnTouchedParam(index);
    }
}

void PluginInstance::OnBeginParameterEdit(int index) {
    presetEdited_ = true;
    OnBeginParamChangesUndo(index, false, true);
    automations_.OnBeginParameterRecording(index);
}

void PluginInstance::OnEndParameterEdit(int index, float value, bool writeLast) {
    automations_.OnEndParameterRecording(index, writeLast, value);
    collector_->CheckSendCollectedCommands(*this, false);
}

void PluginInstance::OnBeginParamChangesUndo(int index, bool wholeState, bool withTimer) {
    CUndo* undo = nullptr;
    if (auto* properties = Quendra::engine::GetEngineProperties()) {
        undo = properties->GetUndoManager();
    }
    if ((undo != nullptr && undo->IsSuspended()) || !IsParameterValid(wholeState ? 0 : index)) {
        return;
    }
    if (wholeState) {
        index = 0;
    }
    Quendra::PluginAutomation::Automation automation;
    if (const auto* existing = automations_.GetAutomation(index)) {
        automation = *existing;
    }
    collector_->CheckCollectParamChange(index, GetUniqueId(), static_cast<float>(GetParameter(index)),
                                        automation, wholeState);
    if (withTimer && !wholeState) {
        ParamChangeTimers::StartCollectWindow(GetUniqueId());
    }
}

void PluginInstance::OnEndParamChangesUndo(int, bool keepCollecting) {
    collector_->CheckSendCollectedCommands(*this, keepCollecting);
}

void PluginInstance::ClearParamChangesUndo() {
    collector_->Clear();
}

namespace {

CUndo* HostUndo() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties ? properties->GetUndoManager() : nullptr;
}

// Runs a finished edit through the undo stack.
void ExecuteEdit(std::shared_ptr<Command>& pending) {
    std::shared_ptr<Command> command = std::move(pending);
    pending.reset();
    if (CUndo* undo = HostUndo(); command && undo != nullptr) {
        undo->Execute(command, true);
    }
}

} // namespace

void PluginInstance::OnBeginPresetGroupPointChangesUndo() {
    if (genericUi_.groups.empty()) {
        OnBeginParamChangesUndo(0, true, true);
        return;
    }
    auto macro = std::make_shared<MacroCommand>();
    macro->Add(new CommandPluginPresetGroupPointChange(GetUniqueId()));
    macro->Add(new CommandPluginParameterChange(GetUniqueId(), 0, 0.0f, true, ""));
    pendingPoint_ = macro;
}

void PluginInstance::OnEndPresetGroupPointChangesUndo() {
    if (genericUi_.groups.empty()) {
        OnEndParamChangesUndo(0, false);
        return;
    }
    if (!pendingPoint_) {
        return;
    }
    auto* macro = static_cast<MacroCommand*>(pendingPoint_.get());
    const auto* point = static_cast<CommandPluginPresetGroupPointChange*>(macro->GetCommands().front());
    auto* state = static_cast<CommandPluginParameterChange*>(macro->GetCommands().back());
    state->ParamHasChanged(0.0f);
    // A point back where it started records nothing, unless the state
    // changed too (a preset chosen).
    if (std::equal(point->GetOldPoint().begin(), point->GetOldPoint().end(),
                   std::begin(currentXyGroup_.positions)) &&
        state->GetBefore() == state->GetAfter()) {
        pendingPoint_.reset();
        return;
    }
    ExecuteEdit(pendingPoint_);
}

void PluginInstance::OnSelectPresetGroup(PluginParamXYGroupInfo previous, int index) {
    std::shared_ptr<Command> command =
        std::make_shared<CommandPluginSelectPresetGroup>(GetUniqueId(), std::move(previous), index);
    ExecuteEdit(command);
}

void PluginInstance::OnBeginAddRemovePresetGroupVertex(bool add) {
    auto macro = std::make_shared<MacroCommand>();
    macro->Add(new CommandPluginPresetGroupAddRemovePresetVertex(GetUniqueId(), add));
    macro->Add(new CommandPluginPresetGroupPointChange(GetUniqueId()));
    pendingAddRemove_ = macro;
}

void PluginInstance::OnEndAddRemovePresetGroupVertex() {
    ExecuteEdit(pendingAddRemove_);
}

void PluginInstance::OnBeginRenamePresetGroupVertex(int index, std::string oldName) {
    pendingRename_ =
        std::make_shared<CommandPluginPresetGroupRenameVertex>(GetUniqueId(), index, std::move(oldName));
}

void PluginInstance::OnEndRenamePresetGroupVertex() {
    ExecuteEdit(pendingRename_);
}

void PluginInstance::OnBeginEditPresetGroupVertex(int index, const PluginParamXYGroupInfo::Preset& oldVertex,
                                                  bool withPoint) {
    auto edit = new CommandPluginPresetGroupEditVertex(GetUniqueId(), index, oldVertex);
    if (!withPoint) {
        pendingEdit_.reset(edit);
        return;
    }
    auto macro = std::make_shared<MacroCommand>();
    macro->Add(edit);
    macro->Add(new CommandPluginPresetGroupPointChange(GetUniqueId()));
    pendingEdit_ = macro;
}

void PluginInstance::OnEndEditPresetGroupVertex() {
    ExecuteEdit(pendingEdit_);
}
