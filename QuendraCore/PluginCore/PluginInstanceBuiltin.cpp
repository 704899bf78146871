#include "QuendraCore/PluginCore/PluginInstanceBuiltin.h"

#include "Bedrock/FrameworkBase/StringConversion.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/MixerPrecision.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"

#include <algorithm>
#include <cstring>

namespace {

int EffectNumberOf(const EffectIdent& ident) {
    return ident.GetId().uniqueId;
}

class BuiltinFactory : public Quendra::PluginCore::PluginFactory {
public:
    BuiltinFactory() {
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::Builtin, this);
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::BuiltinMidi, this);
    }
    PluginInstance* Create(const EffectIdent& ident) override {
        if (ident.GetType() == Quendra::EffectType::BuiltinMidi) {
            return new PluginInstanceBuiltinMidi();
        }
        return new PluginInstanceBuiltin();
    }
};

BuiltinFactory builtinFactory;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | ((c >> 12) & 0x0F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace

PluginInstanceBuiltin::PluginInstanceBuiltin() = default;

PluginInstanceBuiltin::~PluginInstanceBuiltin() = default;

void PluginInstanceBuiltin::ReplaceEffect(std::unique_ptr<QuendraEffectBase> effect) {
    sidechains_.clear();
    midiEvents_.clear();
    effect_ = std::move(effect);
}

bool PluginInstanceBuiltin::InstantiateEffect(const EffectIdent& ident) {
    ReplaceEffect(nullptr);
    const int number = Quendra::DSP::ResolveBuiltinEffectId(EffectNumberOf(ident), ident.GetName());
    if (number < 1000 || number > 1023) {
        return false;
    }
    auto effect = Quendra::DSP::CreateBuiltinEffect(number);
    if (!effect) {
        return false;
    }
    effect->SetEffectId(number);
    if (number == 1022) {
        SetCanSendMidi(true);
    }
    ReplaceEffect(std::move(effect));
    return true;
}

bool PluginInstanceBuiltin::Instantiate(const EffectIdent& ident, int fromState, int, int, Channel*) {
    if (!InstantiateEffect(ident)) {
        return false;
    }
    OnEffectInstantiation(fromState != 0);
    return true;
}

void PluginInstanceBuiltin::OnEffectInstantiation(bool fromState) {
    effect_->SetHost(this);
    midiEvents_.reserve(Quendra::PluginCore::BlockEventList::kCapacity);
    int preset = -1;
    if (fromState) {
        preset = NumPresets() < 1 ? -1 : effect_->GetDefaultPreset();
    } else {
        preset = GetDefaultPreset();
    }
    if (preset >= 0) {
        SetPresetStatic(preset);
    }
    effect_->InitializeXyEditingData(GetGenericUiData());
    if (!GetGenericUiData().groups.empty()) {
        GetCurrentXyGroup() = GetGenericUiData().groups.front();
    }
}

std::string PluginInstanceBuiltin::Name() const {
    return effect_ ? effect_->GetName() : GetIdent().GetName();
}

bool PluginInstanceBuiltin::IsInstrument() const {
    return effect_ && effect_->IsInstrument();
}

bool PluginInstanceBuiltin::WantsMidiInput() const {
    return effect_ && effect_->WantsMidiInput();
}

int PluginInstanceBuiltin::GetLatencyInternal() const {
    return effect_ ? effect_->GetLatency() : 0;
}

bool PluginInstanceBuiltin::IsParameterValid(int index) const {
    return effect_ && index >= 0 && index < GetParametersCountAutomatable(false);
}

int PluginInstanceBuiltin::GetParametersCountAutomatable(bool) const {
    return effect_ ? effect_->GetParamCount() : 0;
}

void PluginInstanceBuiltin::SetParameter(int index, double value, bool notify) {
    if (IsParameterValid(index)) {
        effect_->SetParam(index, static_cast<float>(value), notify);
        SetDirty();
    }
}

double PluginInstanceBuiltin::GetParameter(int index) const {
    return IsParameterValid(index) ? effect_->GetParam(index) : 0.0;
}

std::string PluginInstanceBuiltin::GetParameterNameAutomatable(int index) const {
    return IsParameterValid(index) ? Narrow(effect_->GetParamName(index, true)) : std::string();
}

bool PluginInstanceBuiltin::IsParameterAutomatable(int index) const {
    return IsParameterValid(index) && effect_->SupportsParameterAutomation() &&
           effect_->GetParamInfo(index)->automatable;
}

std::string PluginInstanceBuiltin::GetParameterFormattedText(int index, double value) const {
    return IsParameterValid(index) ? Narrow(effect_->GetParameterFormattedText(index, value)) : std::string();
}

void PluginInstanceBuiltin::SetParametersFromInterpolatedValues(
    const std::vector<Quendra::PluginAutomation::ParamTimedChange>& changes) {
    if (effect_) {
        effect_->SetParametersFromInterpolatedValues(changes);
    }
}

float PluginInstanceBuiltin::GetParamValueNormalizedFromText(int index, const std::string& text) const {
    if (!effect_) {
        return -1.0f;
    }
    if (!IsParameterValid(index)) {
        return 0.0f;
    }
    return std::clamp(effect_->GetParamValueNormalizedFromText(index, text), 0.0f, 1.0f);
}

int PluginInstanceBuiltin::NumPresets() {
    return effect_ ? effect_->NumPresets() : 0;
}

std::string PluginInstanceBuiltin::GetPresetName(int index) {
    return effect_ ? effect_->GetPresetName(index) : std::string();
}

bool PluginInstanceBuiltin::SetPreset(int index) {
    if (!effect_) {
        return false;
    }
    SetCurrentPreset(index);
    SetCurrentPresetName(effect_->GetPresetName(index));
    effect_->SetPreset(index);
    SetPreGain(kUnityGain);
    SetPostGain(kUnityGain);
    effect_->UpdateEditor();
    return true;
}

int PluginInstanceBuiltin::GetDefaultPreset() {
    const int named = FindStaticPreset("Default");
    if (named >= 0) {
        return named;
    }
    if (NumPresets() <= 0) {
        return -1;
    }
    return effect_->GetDefaultPreset();
}

bool PluginInstanceBuiltin::SetInfoPresetToSave(presetSaveInfo& info) {
    info.kindFolder = "BuiltInPreset";
    info.pluginFolder = Name();
    info.extension = ".bi";
    info.bareExtension = "bi";
    return true;
}

int PluginInstanceBuiltin::GetNumInputBusses() const {
    return effect_ ? effect_->GetNumSidechainBusses() : 0;
}

bool PluginInstanceBuiltin::GetSidechainInfo(int index, Quendra::PluginCore::SidechainChannelInfo& info) {
    if (index < 0 || index >= static_cast<int>(sidechains_.size())) {
        return false;
    }
    SidechainBus& bus = sidechains_[static_cast<std::size_t>(index)];
    info.bitDepth = GetBitDepth();
    info.channelCount = std::min(GetSidechainReceiveChannels(), effect_->GetSidechainBusNumChannels(index));
    info.channels = bus.pointers.data();
    return true;
}

void PluginInstanceBuiltin::OnSidechainReceiveUpdate() {
    if (effect_ && effect_->GetNumSidechainBusses() > 0) {
        effect_->SetSidechainBusNumChannels(0, GetSidechainReceiveChannels());
    }
}

void PluginInstanceBuiltin::updateView() {
    if (effect_) {
        effect_->UpdateEditor();
    }
}

std::vector<char> PluginInstanceBuiltin::GetSettingsChunk() const {
    std::vector<char> chunk;
    if (effect_) {
        effect_->GetSettingsChunk(chunk);
    }
    return chunk;
}

void PluginInstanceBuiltin::SetSettingsChunk(std::vector<char> chunk) {
    if (effect_) {
        effect_->SetSettingsChunk(chunk);
    }
}

bool PluginInstanceBuiltin::InitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames,
                                                   bool internalFlag, Channel* channel) {
    PluginInstance::InitProcessingInternal(format, maxFrames, internalFlag, channel);
    if (!effect_) {
        return false;
    }
    effectFormat_ = format;
    tWAVEFORMATEX working = format;
    working.wBitsPerSample = static_cast<std::uint16_t>(GetBitDepth());
    // Sidechain storage in the mixer's precision; doubles are wide enough
    // for either.
    const int busses = effect_->GetNumSidechainBusses();
    const std::size_t frames = static_cast<std::size_t>(std::max<long>(maxFrames, 1));
    sidechains_.assign(static_cast<std::size_t>(std::max(busses, 0)), SidechainBus{});
    for (int i = 0; i < busses; ++i) {
        SidechainBus& bus = sidechains_[static_cast<std::size_t>(i)];
        bus.channels = std::max(effect_->GetSidechainBusNumChannelsMax(i), 0);
        bus.samples.assign(frames * static_cast<std::size_t>(bus.channels), 0.0);
        bus.pointers.resize(static_cast<std::size_t>(bus.channels));
        for (int c = 0; c < bus.channels; ++c) {
            bus.pointers[static_cast<std::size_t>(c)] =
                bus.samples.data() + frames * static_cast<std::size_t>(c);
        }
    }
    effect_->SetNeedsCook();
    effect_->SetMaximumFramesPerBuffer(static_cast<int>(maxFrames));
    effect_->CheckCookProperties(&working, true);
    effect_->SetChannelCount(working.nChannels);
    return true;
}

void PluginInstanceBuiltin::ResetProcessingInternal() {
    if (effect_) {
        effect_->Cleanup();
    }
}

int PluginInstanceBuiltin::ProcessWorker(BuffersPointersTypeAll* block, int frames, int stereo, Channel*) {
    if (!effect_ || block->channels == nullptr) {
        return 1;
    }
    tWAVEFORMATEX working = effectFormat_;
    working.nChannels = static_cast<std::uint16_t>(stereo != 0 ? 2 : 1);
    working.wBitsPerSample = static_cast<std::uint16_t>(GetBitDepth() == 32 ? 32 : 64);
    for (std::size_t i = 0; i < sidechains_.size(); ++i) {
        if (effect_->GetSidechainBusNumChannels(static_cast<int>(i)) > 0) {
            effect_->SetSidechainBuffer(static_cast<int>(i),
                                        reinterpret_cast<double**>(sidechains_[i].pointers.data()));
        }
    }
    Quendra::DSP::ProcessFlags flags;
    if (auto* properties = Quendra::engine::GetEngineProperties()) {
        flags.isPlaying = (properties->GetStreamingState() & 1) != 0;
    }
    const int channels = working.nChannels;
    if (working.wBitsPerSample == 32) {
        AmplifyNonInterleaved(reinterpret_cast<float* const*>(block->channels), frames, GetPreGain(),
                              channels);
    } else {
        AmplifyNonInterleaved(reinterpret_cast<double* const*>(block->channels), frames, GetPreGain(),
                              channels);
    }
    effect_->ProcessNoninterleaved(reinterpret_cast<double**>(const_cast<void**>(block->channels)), frames,
                                   &working, flags);
    if (working.wBitsPerSample == 32) {
        AmplifyNonInterleaved(reinterpret_cast<float* const*>(block->channels), frames, GetPostGain(),
                              channels);
    } else {
        AmplifyNonInterleaved(reinterpret_cast<double* const*>(block->channels), frames, GetPostGain(),
                              channels);
    }
    return 1;
}

void PluginInstanceBuiltin::ProcessEvents(std::int64_t, int) {
    if (!effect_ || !effect_->WantsMidiInput()) {
        return;
    }
    const auto& events = GetSortedEvents();
    if (events.Size() == 0) {
        return;
    }
    // Events sharing an offset with the one before move one sample later.
    midiEvents_.clear();
    int previous = -1;
    for (const auto& event : events) {
        auto copy = event;
        if (copy.deltaFrames == previous) {
            ++copy.deltaFrames;
        }
        previous = copy.deltaFrames;
        midiEvents_.push_back(copy);
    }
    effect_->SetMidiEvents(midiEvents_);
}

float PluginInstanceBuiltin::GetSongBpm() {
    return 120.0f;
}

void PluginInstanceBuiltin::GetSongTimeSignature(int& numerator, int& denominator) {
    numerator = 4;
    denominator = 4;
}

void PluginInstanceBuiltin::EnqueueOutputMidiEvent(const Quendra::DSP::QuendraMidiEvent& event, bool flag) {
    DoEnqueueOutputMidiEvent(event, flag);
}

Quendra::DSP::MusicalPosition PluginInstanceBuiltin::GetStreamingPosition(long long& samples) {
    samples = GetStreamingSamplePosition();
    return {};
}

long long PluginInstanceBuiltin::GetStreamingSamplePosition() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties ? properties->GetPlaybackPosition() : 0;
}

bool PluginInstanceBuiltin::IsHostedOnInstrumentTrack(bool& isDrums) {
    isDrums = false;
    return false;
}

PluginInstanceBuiltinMidi::PluginInstanceBuiltinMidi() {
    SetCanSendMidi(true);
}

bool PluginInstanceBuiltinMidi::InstantiateEffect(const EffectIdent& ident) {
    ReplaceEffect(nullptr);
    const int number = ident.GetId().uniqueId;
    if (number != 2000 && number != 2001) {
        return false;
    }
    auto effect = Quendra::DSP::CreateBuiltinEffect(number);
    if (!effect || dynamic_cast<Quendra::DSP::QuendraMidiEffect*>(effect.get()) == nullptr) {
        return false;
    }
    ReplaceEffect(std::move(effect));
    return true;
}

void PluginInstanceBuiltinMidi::ProcessEvents(std::int64_t position, int frames) {
    auto* effect = static_cast<Quendra::DSP::QuendraMidiEffect*>(GetEffect());
    if (effect == nullptr) {
        return;
    }
    if (auto* properties = Quendra::engine::GetEngineProperties()) {
        effect->SetTransportPlaying((properties->GetStreamingState() & 1) != 0);
    }
    effect->ProcessEvents(position, frames, SortedEvents().Raw());
}
