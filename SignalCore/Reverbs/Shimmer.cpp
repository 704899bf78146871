#include "SignalCore/Reverbs/Shimmer.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/Reverbs/NetworkControls.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <type_traits>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1017, Shimmer);

const int Shimmer::kFirstSemitones[kIntervalCount] = {2, 3, 4, 5, 7, 9, 11, 12, 12, 12, -12, -24};
const int Shimmer::kSecondSemitones[kIntervalCount] = {0, 0, 0, 0, 0, 0, 0, 0, 19, 24, 12, -12};

namespace {

using namespace NetworkControls;

// Set while automation applies changes on this (the audio) thread.
thread_local bool tAutomating = false;

const char* const kIntervalNames[Shimmer::kIntervalCount] = {"2nd Maj", "3rd Min", "3rd Maj",  "4th Per",
                                                             "5th Per", "6th Maj", "7th Maj",  "1st Oct",
                                                             "1 Oct+5", "1+2 Oct", "-1+1 Oct", "-2-1 Oct"};
const wchar_t* const kNames[Shimmer::kParamCount] = {L"Type",  L"Shift",   L"Amount",    L"Size",
                                                     L"Decay", L"Damping", L"Mod Depth", L"Mod Rate",
                                                     L"Color", L"Dry",     L"Wet"};
const wchar_t* const kUnits[Shimmer::kParamCount] = {L"", L"",   L"%", L"", L"s", L"",
                                                     L"", L"Hz", L"",  L"", L""};
constexpr int kSection[Shimmer::kParamCount] = {0, 0, 0, 1, 1, 1, 2, 2, 1, 2, 2};
constexpr int kKind[Shimmer::kParamCount] = {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The parameter at each position of a preset record and of the chunk.
constexpr int kStoredOrder[Shimmer::kParamCount] = {
    Shimmer::Size,     Shimmer::Decay, Shimmer::Amount, Shimmer::Shift, Shimmer::Damping, Shimmer::ModRate,
    Shimmer::ModDepth, Shimmer::Color, Shimmer::Type,   Shimmer::Dry,   Shimmer::Wet};
constexpr int kPresetOrder[Shimmer::kParamCount] = {
    Shimmer::Dry,   Shimmer::Wet,     Shimmer::Size,     Shimmer::Decay, Shimmer::Damping, Shimmer::Amount,
    Shimmer::Shift, Shimmer::ModRate, Shimmer::ModDepth, Shimmer::Color, Shimmer::Type};
// A chunk restores Type last, as a preset does.
constexpr int kChunkOrder[Shimmer::kParamCount] = {
    Shimmer::Wet,   Shimmer::Dry,     Shimmer::Size,     Shimmer::Decay, Shimmer::Damping, Shimmer::Amount,
    Shimmer::Shift, Shimmer::ModRate, Shimmer::ModDepth, Shimmer::Color, Shimmer::Type};

struct PresetRecord {
    float values[Shimmer::kParamCount]; // stored order
    const char* name;
};
const PresetRecord kPresets[Shimmer::kPresetCount] = {
    {{0.4f, 0.2f, 0.5f, 0.8f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.8181818f, 0.8636364f}, "Default"},
    {{0.1f, 0.1f, 0.0f, 0.1f, 0.15f, 0.0f, 0.0f, 0.5f, 0.0f, 0.8181818f, 0.8636364f}, "Small Room"},
    {{0.6f, 0.4f, 0.0f, 0.1f, 0.3f, 0.0f, 0.0f, 0.5f, 0.0f, 0.8181818f, 0.8636364f}, "Hall"},
    {{0.6f, 0.6f, 1.0f, 0.8f, 0.8f, 0.0f, 0.0f, 0.5f, 0.0f, 0.8181818f, 0.8636364f}, "Ambience Damped"},
    {{0.6f, 0.7f, 1.0f, 0.8f, 0.2f, 0.4f, 0.5f, 0.5f, 0.0f, 0.8181818f, 0.8636364f}, "Ambience Modulated"},
};

// The output filters' cutoffs for a Color value: darker below the middle
// (the low-pass closes toward 100 Hz), brighter above it (the high-pass
// rises toward 7000 Hz).
void ColorCutoffs(float v, float& lowPass, float& highPass) {
    lowPass = 20000.0f;
    highPass = 40.0f;
    if (v < 0.5f) {
        lowPass = LowPassHz(2.0f * v);
    } else if (v > 0.5f) {
        highPass = HighPassHz(static_cast<float>(2.0 * (static_cast<double>(v) - 0.5)));
    }
}

tWAVEFORMATEX MonoFormat(int rate, int bytes) {
    tWAVEFORMATEX f;
    f.wFormatTag = 0;
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(rate * bytes);
    f.nBlockAlign = static_cast<std::uint16_t>(bytes);
    f.wBitsPerSample = static_cast<std::uint16_t>(8 * bytes);
    f.cbSize = 0;
    return f;
}

} // namespace

template <typename T>
Shimmer::Processor<T>::Processor(int channel)
    : shimmer(2 * channel * FDN<T>::kRoomSizeDraws), main((2 * channel + 1) * FDN<T>::kRoomSizeDraws) {}

template <typename T>
void Shimmer::Processor<T>::Init(int sampleRate, int maxFrames) {
    for (FDN<T>* n : {&shimmer, &main}) {
        n->initialize(20.0f, 2000.0f, sampleRate, 2000.0f);
        n->mergerMode = 1;
        n->lowPass.type = 2;
        n->lowPass.updateGains();
        n->highPass.type = 2;
        n->highPass.updateGains();
    }
    // The shimmer network only diffuses: open filters, no modulation stage,
    // half the modulated diffusers' swing.
    shimmer.setLowPassFrequency(20000.0f);
    shimmer.setHighPassFrequency(40.0f);
    shimmer.setModulationDepth(0.0f);
    shimmer.setModulationRate(0.0f);
    for (auto& d : shimmer.modulatedDiffuser->delays) {
        d->depth = 0.5f * shimmer.modulatedDiffuser->depthSetting;
    }
    Reserve(maxFrames);
}

template <typename T>
void Shimmer::Processor<T>::Reserve(int maxFrames) {
    const auto frames = static_cast<std::size_t>(std::max(maxFrames, 1));
    if (frames > a.size()) {
        a.resize(frames);
        b.resize(frames);
    }
    shimmer.Reserve(maxFrames);
    main.Reserve(maxFrames);
}

template struct Shimmer::Processor<float>;
template struct Shimmer::Processor<double>;

Shimmer::Shimmer() : algorithms_(GetPitchAdapterPresets(true)) {
    for (int i = 0; i < kParamCount; ++i) {
        EffectParamInfo info = GetDefaultParamInfo();
        info.type = kKind[i];
        std::wcsncpy(info.name, kNames[i], 31);
        std::wcsncpy(info.units, kUnits[i], 31);
        if (i == Dry) {
            info.defaultValue = 0.90909094f;
        } else if (i == Wet) {
            info.defaultValue = 0.8181818f;
        }
        params_.push_back(info);
    }
    monoFormats_[0] = MonoFormat(sampleRate_, 4);
    monoFormats_[1] = MonoFormat(sampleRate_, 8);
    for (int ch = 0; ch < 2; ++ch) {
        for (auto& shifter : shifters_[ch]) {
            shifter = std::make_unique<PitchShift>();
            shifter->SetPreset(0);
            shifter->SetAlgorithmFromIndex(0);
            // Intervals change in steps: each comes with adapters built for it.
            shifter->SetRetuneByHandOver(true);
        }
        floats_[ch] = std::make_unique<Processor<float>>(ch);
        floats_[ch]->Init(sampleRate_, capacity_);
        doubles_[ch] = std::make_unique<Processor<double>>(ch);
        doubles_[ch]->Init(sampleRate_, capacity_);
    }
    SetSampleRate(sampleRate_);
    PrepareShifters();
    SetPreset(0);
    ApplyPending();
}

Shimmer::~Shimmer() = default;

template <typename F>
void Shimmer::EachProcessor(F&& f) {
    for (int ch = 0; ch < 2; ++ch) {
        f(*floats_[ch]);
        f(*doubles_[ch]);
    }
}

int Shimmer::IntervalIndex(float shift) {
    const float i = std::clamp(shift, 0.0f, 1.0f) * 11.0f;
    return std::clamp(static_cast<int>(i), 0, kIntervalCount - 1);
}

bool Shimmer::DoSetParam(int index, float value, bool) {
    if (index < 0 || index >= kParamCount || !std::isfinite(value)) {
        return true;
    }
    const float v = std::clamp(value, 0.0f, 1.0f);
    const float old = values_[index].exchange(v, std::memory_order_relaxed);
    switch (index) {
    case Type: {
        const int n = static_cast<int>(algorithms_.size());
        const int position = static_cast<int>(v * static_cast<float>(n - 1));
        // The new algorithm's adapters are built here, each already set to
        // its shifter's pitch, and handed over by the shifters.
        for (auto& pair : shifters_) {
            for (auto& shifter : pair) {
                shifter->SetAlgorithmFromIndex(position);
            }
        }
        break;
    }
    case Shift: {
        const int i = IntervalIndex(v);
        for (auto& pair : shifters_) {
            for (int k = 0; k < 2; ++k) {
                const float semitones = static_cast<float>(k == 0 ? kFirstSemitones[i] : kSecondSemitones[i]);
                if (tAutomating) {
                    pair[k]->SetPitchFromSemitonesInPlace(semitones);
                } else {
                    pair[k]->SetPitchFromSemitones(semitones);
                }
            }
        }
        const bool second = kSecondSemitones[i] != 0;
        gains_[0].store(second ? 0.5f : 1.0f, std::memory_order_relaxed);
        gains_[1].store(second ? 0.5f : 0.0f, std::memory_order_relaxed);
        break;
    }
    case Amount:
        break;
    case Size:
    case ModDepth: {
        // Each Size call draws new lengths: an unchanged value is passed on
        // only the first time.
        const bool first = !(index == Size ? sizeSet_ : depthSet_).exchange(true);
        if (v != old || first) {
            MarkPending(index);
        }
        break;
    }
    default:
        MarkPending(index);
        break;
    }
    return true;
}

bool Shimmer::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    tAutomating = true;
    const bool cook = QuendraEffectBase::SetParametersFromInterpolatedValues(changes);
    tAutomating = false;
    return cook;
}

float Shimmer::GetParam(int index) {
    return index >= 0 && index < kParamCount ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

void Shimmer::ApplyPending() {
    const std::uint32_t bits = pending_.exchange(0, std::memory_order_acquire);
    if (bits == 0) {
        return;
    }
    auto value = [this](int i) { return values_[i].load(std::memory_order_relaxed); };
    auto has = [bits](int i) { return (bits & (1u << i)) != 0; };
    if (has(Size)) {
        const float size = value(Size);
        EachProcessor([&](auto& p) {
            p.ForEachNetwork([&](auto& n) {
                n.setRoomSize(size, n.delayLogic, n.diffuserDistribution, n.feedbackDistribution);
            });
        });
    }
    if (has(Decay)) {
        const float seconds = value(Decay) * 30.0f;
        EachProcessor([&](auto& p) {
            p.main.setDecayTime(seconds);
            p.shimmer.setDecayTime(seconds * 0.25f);
        });
    }
    if (has(Damping)) {
        const float hz = DampingHz(value(Damping));
        EachProcessor([&](auto& p) { p.ForEachNetwork([&](auto& n) { n.setDampingFrequency(hz); }); });
    }
    if (has(ModDepth)) {
        const float amount = value(ModDepth);
        EachProcessor([&](auto& p) { p.main.setModulationDepth(amount); });
    }
    if (has(ModRate)) {
        const float hz = value(ModRate) * 5.0f;
        EachProcessor([&](auto& p) { p.main.setModulationRate(hz); });
    }
    if (has(Color)) {
        float lowPass = 20000.0f, highPass = 40.0f;
        ColorCutoffs(value(Color), lowPass, highPass);
        EachProcessor([&](auto& p) {
            p.ForEachNetwork([&](auto& n) { n.setHighPassFrequency(highPass); });
            p.ForEachNetwork([&](auto& n) { n.setLowPassFrequency(lowPass); });
        });
    }
    if (has(Dry)) {
        dryGain_ = LevelGain(value(Dry));
    }
    if (has(Wet)) {
        wetGain_ = LevelGain(value(Wet));
    }
}

void Shimmer::PrepareShifters() {
    monoFormats_[0] = MonoFormat(sampleRate_, 4);
    monoFormats_[1] = MonoFormat(sampleRate_, 8);
    for (auto& pair : shifters_) {
        for (auto& shifter : pair) {
            shifter->SetMaximumFramesPerBuffer(capacity_);
            shifter->SetNeedsCook();
            shifter->CheckCookProperties(&monoFormats_[1], true);
            shifter->SetChannelCount(1);
            shifter->WarmAdapterInUse();
        }
    }
    EachProcessor([&](auto& p) { p.Reserve(capacity_); });
}

void Shimmer::SetMaximumFramesPerBuffer(int frames) {
    if (frames == blockSize_) {
        return;
    }
    blockSize_ = frames;
    if (frames > capacity_) {
        capacity_ = frames;
        PrepareShifters();
    }
}

void Shimmer::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    const int rate = static_cast<int>(format->nSamplesPerSec);
    if (rate > 0 && rate != sampleRate_) {
        // A new rate comes while the engine prepares processing.
        sampleRate_ = rate;
        SetSampleRate(rate);
        EachProcessor([rate](auto& p) {
            p.shimmer.setSampleRate(rate);
            p.main.setSampleRate(rate);
        });
        PrepareShifters();
    }
    ApplyPending();
}

template <typename T>
void Shimmer::ProcessChannel(Processor<T>& p, int channel, T* x, int frames, ProcessFlags& flags) {
    constexpr bool single = std::is_same_v<T, float>;
    tWAVEFORMATEX* mono = &monoFormats_[single ? 0 : 1];
    PitchShift& first = *shifters_[channel][0];
    PitchShift& second = *shifters_[channel][1];
    const float g1 = gains_[0].load(std::memory_order_relaxed);
    const float g2 = gains_[1].load(std::memory_order_relaxed);
    const T amount = static_cast<T>(values_[Amount].load(std::memory_order_relaxed));
    const T rest = static_cast<T>(1) - amount;
    const T wet = static_cast<T>(single ? static_cast<float>(wetGain_) : wetGain_);
    const T dry = static_cast<T>(single ? static_cast<float>(dryGain_) : dryGain_);
    T* a = p.a.data();
    T* b = p.b.data();
    double* listA[1] = {reinterpret_cast<double*>(a)};
    double* listB[1] = {reinterpret_cast<double*>(b)};
    // Blocks longer than the prepared size are taken in parts.
    const int part = static_cast<int>(p.a.size());
    for (int start = 0; start < frames; start += part) {
        const int n = std::min(part, frames - start);
        T* xs = x + start;
        std::copy(xs, xs + n, a);
        first.ProcessNoninterleaved(listA, n, mono, flags);
        if (g2 != 0.0f) {
            std::copy(xs, xs + n, b);
            second.ProcessNoninterleaved(listB, n, mono, flags);
            const T w1 = static_cast<T>(g1), w2 = static_cast<T>(g2);
            for (int i = 0; i < n; ++i) {
                a[i] = a[i] * w1 + b[i] * w2;
            }
        }
        p.shimmer.processAudio(a, n, 1.0f, 0.0f);
        for (int i = 0; i < n; ++i) {
            a[i] = a[i] * amount + xs[i] * rest;
        }
        p.main.processAudio(a, n, 1.0f, 0.0f);
        for (int i = 0; i < n; ++i) {
            xs[i] = wet * a[i] + dry * xs[i];
        }
    }
}

void Shimmer::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                            ProcessFlags& flags) {
    CheckCookProperties(format, false);
    if (frames <= 0) {
        return;
    }
    const int count = std::min<int>(format->nChannels, 2);
    for (int ch = 0; ch < count; ++ch) {
        if (format->wBitsPerSample == 32) {
            ProcessChannel(*floats_[ch], ch, reinterpret_cast<float*>(channels[ch]), frames, flags);
        } else {
            ProcessChannel(*doubles_[ch], ch, channels[ch], frames, flags);
        }
    }
}

std::string Shimmer::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void Shimmer::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    ApplyRecord(kPresets[preset].values, kStoredOrder, kPresetOrder,
                [this](int index, float v) { DoSetParam(index, v, false); });
    SetNeedsCook();
}

void Shimmer::GetSettingsChunk(std::vector<char>& chunk) {
    WriteFloatChunk(chunk, kStoredOrder, [this](int index) { return GetParam(index); });
}

void Shimmer::SetSettingsChunk(std::vector<char>& chunk) {
    float stored[kParamCount];
    if (!ReadFloatChunk(chunk, kStoredOrder, stored)) {
        throw QuendraException("Shimmer: damaged settings data (" + std::to_string(chunk.size()) + " bytes)");
    }
    for (float v : stored) {
        if (!std::isfinite(v)) {
            throw QuendraException("Shimmer: damaged settings data (a value is not a number)");
        }
    }
    for (int index : kChunkOrder) {
        DoSetParam(index, stored[index], false);
    }
    SetNeedsCook();
}

std::vector<std::string> Shimmer::GetParameterAvailableValues(int index) {
    std::vector<std::string> names;
    if (index == Type) {
        for (const auto& entry : algorithms_) {
            names.push_back(entry.second);
        }
    } else if (index == Shift) {
        names.assign(kIntervalNames, kIntervalNames + kIntervalCount);
    }
    return names;
}

std::wstring Shimmer::GetParamName(int index, bool) {
    return index >= 0 && index < kParamCount ? kNames[index] : L"";
}

std::wstring Shimmer::GetParamUnitsText(int index) {
    return index >= 0 && index < kParamCount ? kUnits[index] : L"";
}

std::wstring Shimmer::GetParameterFormattedText(int index, double value) {
    wchar_t text[50] = {};
    switch (index) {
    case Amount:
        std::swprintf(text, 50, L"%d", static_cast<int>(value * 100.0));
        break;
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
    case Color: {
        // The stored value, as the editor shows the tilt in place.
        const float c = GetParam(Color);
        std::swprintf(text, 50, L"%ls", c < 0.5f ? L"Darker" : (c > 0.5f ? L"Brighter" : L"Neutral"));
        break;
    }
    case Dry:
    case Wet:
        return LevelText(value) + L" " + GetParamUnitsText(index);
    default:
        break;
    }
    return std::wstring(text) + L" " + GetParamUnitsText(index);
}

float Shimmer::GetParamValueNormalizedFromText(int index, std::string text) {
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    switch (index) {
    case Amount:
        return x / 100.0f;
    case Size:
    case Damping:
    case ModDepth:
        return x / 10.0f;
    case Decay:
        return x / 30.0f;
    case ModRate:
        return x / 5.0f;
    case Color:
        return 0.5f;
    case Dry:
    case Wet:
        return LevelFromDb(x);
    default:
        return x;
    }
}

void Shimmer::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info.section = kSection[index];
    }
}

} // namespace Quendra::DSP
