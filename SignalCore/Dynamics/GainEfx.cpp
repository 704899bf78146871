#include "SignalCore/Dynamics/GainEfx.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/Dynamics/DecibelText.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/SettingsChunk.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <numbers>

namespace Quendra::DSP::GainEfx {

namespace {
enum { Gain = 0, Width = 1, Pan = 2, FlipLeft = 3, FlipRight = 4 };
constexpr double kPlus3dB = 1.4125375446227544;
} // namespace

const GainParamsDefault& GainParamsDefault::Get() {
    static const GainParamsDefault table = [] {
        GainParamsDefault t{};
        struct ParamRow {
            const wchar_t* name;
            const wchar_t* units;
            int kind;
            float minimum, maximum, defaultValue;
        };
        const ParamRow paramRows[5] = {{L"Gain", L"dB", 0, 0.0001f, 10.0f, 1.0f},
                                       {L"Stereo width", L"", 0, 0.0f, 2.0f, 1.0f},
                                       {L"Pan", L"", 0, -1.0f, 1.0f, 0.0f},
                                       {L"Flip phase left", L"", 2, 0.0f, 1.0f, 0.0f},
                                       {L"Flip phase right", L"", 2, 0.0f, 1.0f, 0.0f}};
        for (int i = 0; i < 5; ++i) {
            EffectParamInfo& row = t.rows[static_cast<std::size_t>(i)];
            row.type = paramRows[i].kind;
            row.secondWord = 0;
            row.minimum = paramRows[i].minimum;
            row.maximum = paramRows[i].maximum;
            row.defaultValue = paramRows[i].defaultValue;
            std::wcsncpy(row.name, paramRows[i].name, 31);
            std::wcsncpy(row.units, paramRows[i].units, 31);
            row.automatable = true;
            t.defaults[static_cast<std::size_t>(i)] = paramRows[i].defaultValue;
        }
        return t;
    }();
    return table;
}

GainEfx::GainEfx() {
    InitializeParamsFromDefault();
}

GainEfx::~GainEfx() = default;

void GainEfx::InitializeParamsFromDefault() {
    const GainParamsDefault& d = GainParamsDefault::Get();
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(d.defaults[static_cast<std::size_t>(i)], std::memory_order_relaxed);
        PluginParameterInfo& info = layout_[static_cast<std::size_t>(i)];
        info.index = i;
        info.automationType = d.rows[static_cast<std::size_t>(i)].type == 2 ? 1 : 0;
        info.section = 0;
        info.gridPosition = -1;
        info.automatable = true;
    }
    layout_[FlipLeft].label = "Flip phase";
}

float GainEfx::PlainOf(int index, float v) {
    const EffectParamInfo& row = GainParamsDefault::Get().rows[static_cast<std::size_t>(index)];
    switch (index) {
    case Gain:
        return v > 0.5f ? (row.maximum - 1.0f) * (v - 0.5f) * 2.0f + 1.0f
                        : v * (1.0f - row.minimum) * 2.0f + row.minimum;
    case Width:
    case Pan:
        return v * (row.maximum - row.minimum) + row.minimum;
    default:
        return v * (row.maximum - row.minimum) + row.minimum >= 0.5f ? 1.0f : 0.0f;
    }
}

float GainEfx::NormalisedOf(int index, float plain) {
    const EffectParamInfo& row = GainParamsDefault::Get().rows[static_cast<std::size_t>(index)];
    float v;
    if (index == Gain) {
        v = plain > 1.0f ? (plain - 1.0f) * 0.5f / (row.maximum - 1.0f) + 0.5f
                         : (plain - row.minimum) * 0.5f / (1.0f - row.minimum);
    } else {
        v = (plain - row.minimum) / (row.maximum - row.minimum);
    }
    return std::clamp(v, 0.0f, 1.0f);
}

bool GainEfx::DoSetParam(int index, float value, bool) {
    if (index < 0 || index >= kParamCount) {
        return false;
    }
    values_[index].store(PlainOf(index, value), std::memory_order_relaxed);
    coefficientsStale_.store(true, std::memory_order_release);
    return true;
}

float GainEfx::GetParam(int publicIndex) {
    const int index = RealIndexOf(publicIndex);
    return index < 0 || index >= kParamCount ? 0.0f : NormalisedOf(index, GetParamPlain(index));
}

float GainEfx::GetParamPlain(int index) const {
    return index < 0 || index >= kParamCount ? 0.0f : values_[index].load(std::memory_order_relaxed);
}

std::wstring GainEfx::GetParameterFormattedText(int publicIndex, double value) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return {};
    }
    if (index == FlipLeft || index == FlipRight) {
        return value >= 0.5 ? L"On" : L"Off";
    }
    const EffectParamInfo& row = GainParamsDefault::Get().rows[static_cast<std::size_t>(index)];
    if (index == Gain) {
        const float plain = PlainOf(Gain, static_cast<float>(value));
        const auto n = static_cast<long long>(std::log10(plain) * 20.0f * 10.0f);
        return TenthsText(n, n <= -800) + L" dB";
    }
    wchar_t text[64];
    std::swprintf(text, 64, L"%2.2f", value * (row.maximum - row.minimum) + row.minimum);
    return std::wstring(text) + L" " + row.units;
}

float GainEfx::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    if (index == Gain) {
        float linear = std::pow(10.0f, x / 20.0f);
        linear += linear >= 1.0f ? 0.005f : -0.0000005f;
        return NormalisedOf(Gain, linear);
    }
    return NormalisedOf(index, x);
}

void GainEfx::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info = layout_[static_cast<std::size_t>(index)];
    }
}

bool GainEfx::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    return SetParametersFromInterpolatedValues_SampleAccurate(changes, &automation_);
}

void GainEfx::GetSettingsChunk(std::vector<char>& chunk) {
    ChunkWriter writer(chunk);
    for (int i = 0; i < kParamCount; ++i) {
        writer.Float(GetParamPlain(i));
    }
}

void GainEfx::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.size() < kChunkSize) {
        throw QuendraException(GetName() + ": damaged settings data (" + std::to_string(chunk.size()) +
                               " bytes)");
    }
    const std::vector<char> record(chunk.begin(), chunk.begin() + kChunkSize);
    ChunkReader reader(record, GetName(), {kChunkSize});
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(reader.Float(), std::memory_order_relaxed);
    }
    coefficientsStale_.store(true, std::memory_order_release);
    layoutStale_.store(true, std::memory_order_release);
}

void GainEfx::SetKnobsLayout() {
    if (format_.nChannels == 2) {
        layout_[FlipLeft].label = "Flip phase L";
        layout_[FlipRight].label = "Flip phase R";
        const int positions[kParamCount] = {1, 0, 0, 2, 2};
        for (int i = 0; i < kParamCount; ++i) {
            layout_[static_cast<std::size_t>(i)].gridPosition = positions[i];
        }
    } else {
        layout_[FlipLeft].label = "Flip phase";
        for (PluginParameterInfo& info : layout_) {
            info.gridPosition = -1;
        }
    }
    ExchangeUpdateUiFromScratch(true);
    layoutStale_.store(false, std::memory_order_release);
}

void GainEfx::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    const bool wasStereo = format_.nChannels == 2;
    format_ = *format;
    const bool stereo = format_.nChannels == 2;
    for (int i : {Width, Pan, FlipRight}) {
        layout_[static_cast<std::size_t>(i)].hidden = stereo ? 0 : 1;
    }
    if (layoutStale_.load(std::memory_order_acquire) || wasStereo != stereo) {
        SetKnobsLayout();
    }
    if (!automation_.IsQueueEmpty()) {
        // Automation ramps from the current values at the buffer's start.
        float normalised[kParamCount];
        for (int i = 0; i < kParamCount; ++i) {
            normalised[i] = NormalisedOf(i, GetParamPlain(i));
        }
        automation_.SeedLastPoints(normalised, kParamCount);
    }
}

void GainEfx::UpdateCoefficientsFromParams(GainCoeffs& c) {
    if (!coefficientsStale_.load(std::memory_order_acquire)) {
        return;
    }
    const float w = GetParamPlain(Width);
    c.side = w > 1.0f ? 2.0f * w : w;
    c.mid = std::max(2.0f - c.side, 1.0f);
    const float g = GetParamPlain(Gain);
    double left = GetParamPlain(FlipLeft) != 0.0f ? -g : g;
    double right = GetParamPlain(FlipRight) != 0.0f ? -g : g;
    const double p = GetParamPlain(Pan);
    double leftFactor, rightFactor;
    if (p == 0.0) {
        // The centre is exactly unity (the formula alone gives 0.99881).
        leftFactor = rightFactor = 1.0;
    } else if (p == 1.0) {
        leftFactor = 0.0;
        rightFactor = kPlus3dB;
    } else if (p == -1.0) {
        leftFactor = kPlus3dB;
        rightFactor = 0.0;
    } else {
        leftFactor = kPlus3dB * std::cos((p + 1.0) * std::numbers::pi / 4.0);
        rightFactor = kPlus3dB * std::sin((p + 1.0) * std::numbers::pi / 4.0);
    }
    c.left = static_cast<float>(left * leftFactor);
    c.right = static_cast<float>(right * rightFactor);
    coefficientsStale_.store(false, std::memory_order_release);
}

template <typename T>
void GainEfx::Process(T** starts, int frames, int channels, int stride) {
    const bool automated = !automation_.IsQueueEmpty();
    float normalised[kParamCount];
    for (int i = 0; i < frames; ++i) {
        if (automated) {
            for (int p = 0; p < kParamCount; ++p) {
                normalised[p] = -1.0f;
            }
            const bool changed = automation_.UpdatePluginParametersFromQueue(i, normalised);
            for (int p = 0; p < kParamCount && changed; ++p) {
                if (normalised[p] >= 0.0f) {
                    values_[p].store(PlainOf(p, normalised[p]), std::memory_order_relaxed);
                }
            }
            coefficientsStale_.store(changed, std::memory_order_release);
            UpdateCoefficientsFromParams(coeffs_);
        }
        if (!starts) {
            continue;
        }
        const GainCoeffs& c = coeffs_;
        T& l = starts[0][static_cast<std::ptrdiff_t>(i) * stride];
        if (channels == 2 && starts[1]) {
            T& r = starts[1][static_cast<std::ptrdiff_t>(i) * stride];
            const T s = l + r;
            const T d = l - r;
            l = static_cast<T>(0.5) * (static_cast<T>(c.mid) * s + static_cast<T>(c.side) * d) *
                static_cast<T>(c.left);
            r = static_cast<T>(0.5) * (static_cast<T>(c.mid) * s - static_cast<T>(c.side) * d) *
                static_cast<T>(c.right);
        } else {
            l = l * static_cast<T>(c.left);
        }
    }
}

void GainEfx::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                            ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CheckCookProperties(format, flags.startOfTail);
    if (automation_.IsQueueEmpty()) {
        UpdateCoefficientsFromParams(coeffs_);
    }
    if (frames > 0) {
        const bool audio = format->wBitsPerSample == 32 || format->wBitsPerSample == 64;
        const bool hasChannels = format->nChannels > 0 && channels && channels[0];
        double* right = hasChannels && format->nChannels >= 2 ? channels[1] : nullptr;
        if (audio && hasChannels && format->wBitsPerSample == 64) {
            double* starts[2] = {channels[0], right};
            Process(starts, frames, format->nChannels, 1);
        } else if (audio && hasChannels) {
            float* starts[2] = {reinterpret_cast<float*>(channels[0]), reinterpret_cast<float*>(right)};
            Process(starts, frames, format->nChannels, 1);
        } else {
            // The audio is left alone, but queued automation still moves the values.
            Process<float>(nullptr, frames, 0, 1);
        }
    }
    automation_.ClearQueue();
}

void GainEfx::ProcessInternal(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CheckCookProperties(format, flags.startOfTail);
    if (automation_.IsQueueEmpty()) {
        UpdateCoefficientsFromParams(coeffs_);
    }
    const int channels = format->nChannels;
    if (frames > 0 && channels > 0 && interleaved) {
        if (format->wBitsPerSample == 64) {
            double* starts[2] = {interleaved, channels >= 2 ? interleaved + 1 : nullptr};
            Process(starts, frames, channels, channels);
        } else if (format->wBitsPerSample == 32) {
            auto* base = reinterpret_cast<float*>(interleaved);
            float* starts[2] = {base, channels >= 2 ? base + 1 : nullptr};
            Process(starts, frames, channels, channels);
        } else {
            Process<float>(nullptr, frames, 0, 1);
        }
    }
    automation_.ClearQueue();
}

QUENDRA_REGISTER_BUILTIN_EFFECT(1009, GainEfx);

} // namespace Quendra::DSP::GainEfx
