#include "SignalCore/EffectFramework/Phaser.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1007, Phaser);

namespace {

constexpr float kTwoPiSingle = 6.283180236816406f;
constexpr double kTwoPi = 6.283185307179586;

const wchar_t* const kNames[Phaser::kParamCount] = {
    L"Rate", L"Feedback", L"Wet", L"Minimum frequency", L"Maximum frequency", L"Stereo width", L"Stages"};
const wchar_t* const kUnits[Phaser::kParamCount] = {L"Hz", L"%", L"%", L"Hz", L"Hz", L"%", L""};
constexpr int kSection[Phaser::kParamCount] = {0, 0, 1, 0, 0, 1, 0};

struct PresetRecord {
    const char* name;
    float rate, feedback, wet, maxHz, minHz, width;
    std::int32_t stages;
};
const PresetRecord kPresets[Phaser::kPresetCount] = {
    {"Moderate phasing", 0.05f, 0.7f, 0.5f, 1600.0f, 440.0f, 0.25f, 6},
    {"Moderate uncolored", 0.05f, 0.7f, 1.0f, 1600.0f, 440.0f, 0.25f, 6},
    {"Slow", 1.0f / 60.0f, 0.56f, 0.5f, 4170.0f, 440.0f, 0.1f, 2},
    {"Slow uncolored", 1.0f / 60.0f, 0.56f, 1.0f, 4170.0f, 440.0f, 0.1f, 2},
    {"Fast", 1.0f / 3.0f, 0.56f, 0.5f, 4170.0f, 440.0f, 0.1f, 4},
    {"High feedback", 0.05f, 0.97f, 0.5f, 1600.0f, 440.0f, 0.25f, 6},
    {"Engine", 1.0f / 60.0f, 0.92f, 0.65f, 3020.0f, 60.0f, 0.065f, 6},
    {"Aliens", 2.0f / 3.0f, 0.8f, 0.5f, 7900.0f, 160.0f, 0.5f, 20},
    {"21 Circuits Of Chaos", 0.168f, 0.685f, 0.303f, 680.000061f, 4120.0f, 0.199f, 20},
    {"Phase 6", 0.082f, 0.581f, 0.5f, 770.0f, 7610.0f, 0.25f, 6},
    {"Philter Faze", 0.074f, 0.698f, 0.5f, 4410.0f, 4420.0f, 0.249f, 8},
    {"Eight Stones", 0.096f, 0.411f, 0.5f, 210.0f, 6200.0f, 0.25f, 8},
    {"Medium Rare", 0.151f, 0.296f, 0.5f, 210.0f, 1729.999878f, 0.25f, 12},
    {"Down Low", 0.041f, 0.824f, 0.5f, 170.000015f, 1630.0f, 0.25f, 12},
    {"Lofi Phase", 0.104f, 0.219f, 0.5f, 320.0f, 1320.0f, 0.249f, 4},
};

std::vector<char> PresetChunk(const PresetRecord& p) {
    std::vector<char> chunk(Phaser::kChunkSize, 0);
    const float floats[6] = {p.rate, p.feedback, p.wet, p.maxHz, p.minHz, p.width};
    Classic::PutChunkWord(chunk, 0, 1);
    for (int i = 0; i < 6; ++i) {
        Classic::PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i),
                              std::bit_cast<std::int32_t>(floats[i]));
    }
    Classic::PutChunkWord(chunk, 28, p.stages);
    return chunk;
}

std::int32_t StagesOf(float x) {
    // Integer part of 29x plus one, kept to the stages a processor holds.
    const float scaled = std::clamp(x, 0.0f, 1.0f) * 29.0f;
    return std::clamp(static_cast<std::int32_t>(scaled) + 1, 1, PhaserImpl::kMaxStages);
}

float NormalisedOfStored(int index, float stored, std::int32_t stages) {
    switch (index) {
    case Phaser::MinFrequency:
    case Phaser::MaxFrequency:
        return stored / 10000.0f;
    case Phaser::Stages:
        return static_cast<float>(stages - 1) / 29.0f;
    default:
        return stored;
    }
}

} // namespace

template <bool Single>
double PhaserImpl::Tick(double x) {
    auto round = [](double v) { return Single ? static_cast<double>(static_cast<float>(v)) : v; };
    const double s = std::sin(phase);
    phase += increment;
    if (phase >= static_cast<double>(kTwoPiSingle)) {
        phase -= static_cast<double>(kTwoPiSingle);
    }
    const double f = (s + 1.0) / 2.0 * (high - low) + low;
    const double a = (1.0 - f) / (1.0 + f);
    double v = round(x + feedback * feedbackState);
    if (stages < 1) {
        feedbackState = feedback * feedbackState + x;
        return x * dry + feedbackState * wet;
    }
    for (int i = 0; i < stages; ++i) {
        coefficient[i] = a;
        const double t = state[i] - a * v;
        state[i] = a * t + v;
        v = round(t);
    }
    feedbackState = v;
    return x * dry + v * wet;
}

Phaser::Phaser() {
    for (int i = 0; i < kParamCount; ++i) {
        EffectParamInfo info = GetDefaultParamInfo();
        const float defaults[kParamCount] = {0.05f, 0.7f, 0.5f, 0.044f, 0.16f, 0.25f, 0.172f};
        info.defaultValue = defaults[i];
        std::wcsncpy(info.name, kNames[i], 31);
        std::wcsncpy(info.units, kUnits[i], 31);
        info.automatable = i != Stages;
        params_.push_back(info);
    }
    const float initial[kParamCount - 1] = {0.5f, 0.7f, 1.0f, 440.0f, 1600.0f, 0.5f};
    for (int i = 0; i < kParamCount - 1; ++i) {
        Store(i, initial[i]);
    }
    for (PhaserImpl& p : processors_) {
        p.low = p.high = p.increment = INFINITY;
    }
}

Phaser::~Phaser() = default;

bool Phaser::DoSetParam(int index, float x, bool) {
    if (index < 0 || index >= kParamCount) {
        return true;
    }
    if (index == Stages) {
        stages_.store(StagesOf(x), std::memory_order_relaxed);
    } else if (index == MinFrequency || index == MaxFrequency) {
        Store(index, 10000.0f * x);
    } else {
        Store(index, x);
    }
    return true;
}

float Phaser::GetParam(int index) {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    return NormalisedOfStored(index, index == Stages ? 0.0f : Stored(index), StageCount());
}

float Phaser::GetParamFromProp(int index, int preset) {
    if (index < 0 || index >= kParamCount || preset >= kPresetCount) {
        return -1.0f;
    }
    if (preset < 0) {
        return GetParam(index);
    }
    const PresetRecord& p = kPresets[preset];
    const float stored[kParamCount - 1] = {p.rate, p.feedback, p.wet, p.minHz, p.maxHz, p.width};
    return NormalisedOfStored(index, index == Stages ? 0.0f : stored[index], p.stages);
}

std::string Phaser::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void Phaser::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    std::vector<char> chunk = PresetChunk(kPresets[preset]);
    SetSettingsChunk(chunk);
}

std::wstring Phaser::GetParamName(int index, bool) {
    return index >= 0 && index < kParamCount ? kNames[index] : L"";
}

std::wstring Phaser::GetParamUnitsText(int index) {
    return index >= 0 && index < kParamCount ? kUnits[index] : L"";
}

std::wstring Phaser::GetParameterFormattedText(int index, double x) {
    wchar_t text[64] = {};
    switch (index) {
    case Rate:
        std::swprintf(text, 64, L"%.2f", 6.0 * x);
        break;
    case Feedback:
        std::swprintf(text, 64, L"%.f", 100.0 * x);
        break;
    case Wet:
        std::swprintf(text, 64, L"%.f %%", static_cast<double>(100.0f * static_cast<float>(x)));
        return text;
    case MinFrequency:
    case MaxFrequency:
        std::swprintf(text, 64, L"%.f", 10000.0 * x);
        break;
    case Width:
        std::swprintf(text, 64, L"%.f", 200.0 * x);
        break;
    case Stages:
        std::swprintf(text, 64, L"%d", static_cast<int>(29.0 * x) + 1);
        break;
    default:
        return L" ";
    }
    return std::wstring(text) + L" " + kUnits[index];
}

float Phaser::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    if (!StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float t = std::strtof(text.c_str(), nullptr);
    switch (RealIndexOf(publicIndex)) {
    case Rate:
        return t / 6.0f;
    case Feedback:
    case Wet:
        return t / 100.0f;
    case MinFrequency:
    case MaxFrequency:
        return t / 10000.0f;
    case Width:
        return t / 200.0f;
    case Stages:
        return (t - 1.0f) / 29.0f;
    default:
        return 0.0f;
    }
}

void Phaser::GetParamSectionInfo(int publicIndex, PluginParameterInfo& info) {
    const int index = RealIndexOf(publicIndex);
    if (index >= 0 && index < kParamCount) {
        info.section = kSection[index];
    }
}

void Phaser::InitializeXyEditingData(GenericUIData& data) {
    auto at = [this](int i) { return IsReversedOrder() ? kParamCount - 1 - i : i; };
    auto couple = [&](int x, int y) { return PluginParamXYCoupleInfo{at(x), at(y), at(x), at(y)}; };
    data.xyPages.push_back({couple(3, 4), couple(6, 0)});
    data.xyPages.push_back({couple(1, 2), couple(5, 2)});
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6};
    data.groups.push_back(MakeGroup("Default", 0, {0, 2, 5, 10, 13}, all));
    data.groups.push_back(MakeGroup("Soft", 1, {0, 1, 2, 3, 12, 14}, all));
    data.groups.push_back(MakeGroup("Hard", 2, {9, 10, 11}, all));
    data.groups.push_back(MakeGroup("SFX", 3, {6, 7, 8, 5}, all));
}

void Phaser::GetSettingsChunk(std::vector<char>& chunk) {
    chunk.assign(kChunkSize, 0);
    Classic::PutChunkWord(chunk, 0, 1);
    const int order[6] = {Rate, Feedback, Wet, MaxFrequency, MinFrequency, Width};
    for (int i = 0; i < 6; ++i) {
        Classic::PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i),
                              std::bit_cast<std::int32_t>(Stored(order[i])));
    }
    Classic::PutChunkWord(chunk, 28, StageCount());
}

void Phaser::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.size() < kChunkSize) {
        return;
    }
    const int order[6] = {Rate, Feedback, Wet, MaxFrequency, MinFrequency, Width};
    for (int i = 0; i < 6; ++i) {
        Store(order[i], std::bit_cast<float>(Classic::ChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i))));
    }
    stages_.store(std::clamp(Classic::ChunkWord(chunk, 28), 1, PhaserImpl::kMaxStages),
                  std::memory_order_relaxed);
    SetNeedsCook();
}

void Phaser::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    const int channels = format->nChannels;
    if (!NeedsCook() && channels == appliedChannels_) {
        return;
    }
    ClearNeedsCook();
    const int rate = format->nSamplesPerSec > 0 ? static_cast<int>(format->nSamplesPerSec) : 44100;
    const float wet = Stored(Wet);
    const float h = 2.0f - std::fabs(2.0f * wet - 1.0f);
    for (PhaserImpl& p : processors_) {
        p.sampleRate = rate;
        p.increment = static_cast<double>(6.0f * Stored(Rate)) / rate * static_cast<double>(kTwoPiSingle);
        p.wet = static_cast<double>(wet * h);
        p.dry = static_cast<double>((1.0f - wet) * h);
        p.feedback = Stored(Feedback);
        p.low = Stored(MinFrequency) / (rate / 2.0);
        p.high = Stored(MaxFrequency) / (rate / 2.0);
        p.stages = StageCount();
    }
    const float width = Stored(Width);
    if (width != appliedWidth_ || channels != appliedChannels_) {
        appliedWidth_ = width;
        appliedChannels_ = channels;
        processors_[1].phase = width * kTwoPi + processors_[0].phase;
    }
}

void Phaser::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                           ProcessFlags&) {
    CheckCookProperties(format, false);
    const int count = std::min<int>(format->nChannels, 2);
    for (int ch = 0; ch < count; ++ch) {
        PhaserImpl& p = processors_[ch];
        if (format->wBitsPerSample == 64) {
            double* samples = channels[ch];
            for (int i = 0; i < frames; ++i) {
                samples[i] = p.Tick<false>(samples[i]);
            }
        } else {
            float* samples = reinterpret_cast<float*>(channels[ch]);
            for (int i = 0; i < frames; ++i) {
                samples[i] = static_cast<float>(p.Tick<true>(samples[i]));
            }
        }
    }
}

template double PhaserImpl::Tick<true>(double);
template double PhaserImpl::Tick<false>(double);

} // namespace Quendra::DSP
