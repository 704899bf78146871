#include "SignalCore/Reverbs/FDNReverb.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/Reverbs/NetworkControls.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1018, FDNReverb);

namespace {

using namespace NetworkControls;

const wchar_t* const kNames[FDNReverb::kParamCount] = {
    L"Size", L"Decay", L"Damping", L"Mod Depth", L"Mod Rate", L"LPF", L"HPF", L"Wet", L"Dry"};
const wchar_t* const kUnits[FDNReverb::kParamCount] = {L"", L"s", L"", L"", L"Hz", L"Hz", L"Hz", L"", L""};
constexpr int kSection[FDNReverb::kParamCount] = {0, 0, 0, 0, 0, 1, 1, 1, 1};
// The parameter stored at each position of a preset record and the chunk.
constexpr int kStoredOrder[FDNReverb::kParamCount] = {
    FDNReverb::Size, FDNReverb::Decay, FDNReverb::Damping, FDNReverb::ModRate, FDNReverb::ModDepth,
    FDNReverb::Lpf,  FDNReverb::Hpf,   FDNReverb::Dry,     FDNReverb::Wet};
// Presets apply in this order.
constexpr int kApplyOrder[FDNReverb::kParamCount] = {
    FDNReverb::Wet,     FDNReverb::Dry,      FDNReverb::Size, FDNReverb::Decay, FDNReverb::Damping,
    FDNReverb::ModRate, FDNReverb::ModDepth, FDNReverb::Lpf,  FDNReverb::Hpf};

struct PresetRecord {
    float values[FDNReverb::kParamCount]; // stored order
    const char* name;
};
const PresetRecord kPresets[FDNReverb::kPresetCount] = {
    {{0.4f, 0.2f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.8181818f, 0.8636364f}, "Default"},
    {{0.1f, 0.1f, 0.15f, 0.0f, 0.0f, 1.0f, 0.0f, 0.8181818f, 0.8636364f}, "Small Room"},
    {{0.6f, 0.4f, 0.3f, 0.0f, 0.0f, 0.9676967f, 0.0f, 0.8181818f, 0.8636364f}, "Hall"},
    {{0.6f, 0.6f, 0.8f, 0.0f, 0.0f, 1.0f, 0.007656066f, 0.8181818f, 0.8636364f}, "Ambience Damped"},
    {{0.6f, 0.7f, 0.2f, 0.4f, 0.5f, 0.976473f, 0.0f, 0.8181818f, 0.8636364f}, "Ambience Modulated"},
};

} // namespace

template <typename T>
void FDNReverb::Processor<T>::Init(int sampleRate) {
    network.initialize(20.0f, 2000.0f, sampleRate, 2000.0f);
    network.mergerMode = 1;
    network.lowPass.type = 2;
    network.lowPass.updateGains();
    network.highPass.type = 2;
    network.highPass.updateGains();
}

FDNReverb::FDNReverb() {
    for (int i = 0; i < kParamCount; ++i) {
        EffectParamInfo info = GetDefaultParamInfo();
        std::wcsncpy(info.name, kNames[i], 31);
        std::wcsncpy(info.units, kUnits[i], 31);
        if (i == Wet || i == Dry) {
            info.defaultValue = 0.8181818f;
        }
        params_.push_back(info);
    }
    // Both sample widths are ready from the start; a channel's float and
    // double networks draw the same lengths.
    for (int ch = 0; ch < 2; ++ch) {
        floats_[ch] = std::make_unique<Processor<float>>(ch);
        floats_[ch]->Init(sampleRate_);
        doubles_[ch] = std::make_unique<Processor<double>>(ch);
        doubles_[ch]->Init(sampleRate_);
    }
    SetMaximumFramesPerBuffer(maxFrames_);
    SetPreset(0);
    ApplyPending();
}

FDNReverb::~FDNReverb() = default;

template <typename F>
void FDNReverb::EachNetwork(F&& f) {
    for (int ch = 0; ch < 2; ++ch) {
        f(floats_[ch]->network);
        f(doubles_[ch]->network);
    }
}

bool FDNReverb::DoSetParam(int index, float value, bool) {
    if (index < 0 || index >= kParamCount || !std::isfinite(value)) {
        return true;
    }
    values_[index].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
    pending_.RaiseFromAnyThread(1u << index);
    return true;
}

float FDNReverb::GetParam(int index) {
    return index >= 0 && index < kParamCount ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

void FDNReverb::ApplyPending() {
    const std::uint32_t bits = pending_.TakeOnAudioThread();
    if (bits == 0) {
        return;
    }
    auto value = [this](int i) { return values_[i].load(std::memory_order_relaxed); };
    auto has = [bits](int i) { return (bits & (1u << i)) != 0; };
    if (has(Size)) {
        const float size = value(Size);
        EachNetwork([&](auto& n) {
            n.setRoomSize(size, n.delayLogic, n.diffuserDistribution, n.feedbackDistribution);
        });
    }
    if (has(Decay)) {
        const float seconds = value(Decay) * 30.0f;
        EachNetwork([&](auto& n) { n.setDecayTime(seconds); });
    }
    if (has(Damping)) {
        const float hz = DampingHz(value(Damping));
        EachNetwork([&](auto& n) { n.setDampingFrequency(hz); });
    }
    if (has(ModDepth)) {
        const float amount = value(ModDepth);
        EachNetwork([&](auto& n) { n.setModulationDepth(amount); });
    }
    if (has(ModRate)) {
        const float hz = value(ModRate) * 5.0f;
        EachNetwork([&](auto& n) { n.setModulationRate(hz); });
    }
    if (has(Lpf)) {
        const float hz = LowPassHz(value(Lpf));
        EachNetwork([&](auto& n) { n.setLowPassFrequency(hz); });
    }
    if (has(Hpf)) {
        const float hz = HighPassHz(value(Hpf));
        EachNetwork([&](auto& n) { n.setHighPassFrequency(hz); });
    }
    if (has(Wet)) {
        wetGain_ = static_cast<float>(LevelGain(value(Wet)));
    }
    if (has(Dry)) {
        dryGain_ = static_cast<float>(LevelGain(value(Dry)));
    }
}

void FDNReverb::SetMaximumFramesPerBuffer(int frames) {
    maxFrames_ = std::max(frames, 1);
    for (int ch = 0; ch < 2; ++ch) {
        floats_[ch]->network.Reserve(maxFrames_);
        doubles_[ch]->network.Reserve(maxFrames_);
    }
}

void FDNReverb::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    sampleWidth_ = format->wBitsPerSample;
    const int rate = static_cast<int>(format->nSamplesPerSec);
    if (rate > 0 && rate != sampleRate_) {
        sampleRate_ = rate;
        EachNetwork([rate](auto& n) { n.setSampleRate(rate); });
    }
    ApplyPending();
}

void FDNReverb::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                              ProcessFlags&) {
    CheckCookProperties(format, false);
    const int count = std::min<int>(format->nChannels, 2);
    for (int ch = 0; ch < count; ++ch) {
        if (format->wBitsPerSample == 32) {
            floats_[ch]->network.processAudio(reinterpret_cast<float*>(channels[ch]), frames, wetGain_,
                                              dryGain_);
        } else {
            doubles_[ch]->network.processAudio(channels[ch], frames, wetGain_, dryGain_);
        }
    }
}

std::string FDNReverb::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void FDNReverb::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    ApplyRecord(kPresets[preset].values, kStoredOrder, kApplyOrder,
                [this](int index, float v) { DoSetParam(index, v, false); });
    SetNeedsCook();
}

void FDNReverb::GetSettingsChunk(std::vector<char>& chunk) {
    WriteFloatChunk(chunk, kStoredOrder, [this](int index) { return GetParam(index); });
}

void FDNReverb::SetSettingsChunk(std::vector<char>& chunk) {
    float stored[kParamCount];
    if (!ReadFloatChunk(chunk, kStoredOrder, stored)) {
        return;
    }
    for (int index : kApplyOrder) {
        DoSetParam(index, stored[index], false);
    }
    SetNeedsCook();
}

std::wstring FDNReverb::GetParamName(int index, bool) {
    return index >= 0 && index < kParamCount ? kNames[index] : L"";
}

std::wstring FDNReverb::GetParamUnitsText(int index) {
    return index >= 0 && index < kParamCount ? kUnits[index] : L"";
}

std::wstring FDNReverb::GetParameterFormattedText(int index, double value) {
    wchar_t text[50] = {};
    const float v = static_cast<float>(value);
    switch (index) {
    case Size:
    case Damping:
    case ModDepth:
        std::swprintf(text, 50, L"%.2f", value * 10.0);
        break;
    case Decay:
        std::swprintf(text, 50, L"%.2f", value * 30.0);
        break;
    case ModRate:
        std::swprintf(text, 50, L"%.2f", value * 5.0);
        break;
    case Lpf:
        std::swprintf(text, 50, L"%.2f", static_cast<double>(LowPassHz(v)));
        break;
    case Hpf:
        std::swprintf(text, 50, L"%.2f", static_cast<double>(HighPassHz(v)));
        break;
    case Wet:
    case Dry:
        return LevelText(value) + L" " + GetParamUnitsText(index);
    default:
        break;
    }
    return std::wstring(text) + L" " + GetParamUnitsText(index);
}

float FDNReverb::GetParamValueNormalizedFromText(int index, std::string text) {
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    switch (index) {
    case Size:
    case Damping:
    case ModDepth:
        return x / 10.0f;
    case Decay:
        return x / 30.0f;
    case ModRate:
        return x / 5.0f;
    case Lpf:
        return (std::log(x) - kLpfMinLog) / (kLpfMaxLog - kLpfMinLog);
    case Hpf:
        return (x - 40.0f) / 6960.0f;
    case Wet:
    case Dry:
        return LevelFromDb(x);
    default:
        return x;
    }
}

void FDNReverb::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info.section = kSection[index];
    }
}

} // namespace Quendra::DSP
