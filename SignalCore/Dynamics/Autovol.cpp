#include "SignalCore/Dynamics/Autovol.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/Dynamics/DecibelText.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/SettingsChunk.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <numbers>

namespace Quendra::DSP {

using AutovolPrivate::_transform_props;

namespace {

// Settings fields.
enum Field { DepthL = 0, MixL = 2, FreqL = 4, BipolarL = 6, InvertL = 8, GainL = 18 };

struct Preset {
    const char* name;
    _transform_props settings;
};

const Preset kPresets[Autovol::kPresetCount] = {
    {"AutoVol",
     {1000, 1000, 1000, 1000, 600, 600, 0, 0, 0, 0, -900, -900, 20, 20, 2000, 2000, -960, -960, 0, 0, 0, 0}},
    {"Left phase shift",
     {0, 0, 1000, 1000, 50, 50, 0, 0, 1, 0, -900, -900, 20, 20, 2000, 2000, -960, -960, 0, 0, 0, 0}},
    {"Fast Tremolo", {1000, 1000, 510, 510, 831, 831, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Hard Pan", {671, 671, 500, 500, 144, 144, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Shimmering", {500, 500, 500, 500, 585, 585, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Bad Ring Mod", {1000, 1000, 1000, 1000, 368, 368, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -8, -8, 0, 0}},
    {"Broken Volume Pedal", {1000, 1000, 1000, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Robot",
     {1000, 1000, 1000, 1000, 600, 600, 1, 1, 0, 0, -300, -300, 20, 20, 4000, 4000, -960, -960, 0, 0, 0, 0}},
};

// Parameter index to settings field.
int FieldOf(int index) {
    static const int fields[Autovol::kParamCount] = {DepthL,   DepthL + 1, FreqL,     FreqL + 1, MixL,
                                                     MixL + 1, GainL,      GainL + 1, InvertL,   InvertL + 1};
    return fields[index];
}

const std::array<EffectParamInfo, Autovol::kParamCount>& Table() {
    static const std::array<EffectParamInfo, Autovol::kParamCount> table = [] {
        const wchar_t* names[] = {L"Depth L",        L"Depth R",       L"Frequency L", L"Frequency R",
                                  L"Mix L",          L"Mix R",         L"Out gain L",  L"Out gain R",
                                  L"Invert Phase L", L"Invert Phase R"};
        const wchar_t* units[] = {L"%", L"%", L"Hz", L"Hz", L"%", L"%", L"dB", L"dB", L"", L""};
        std::array<EffectParamInfo, Autovol::kParamCount> rows{};
        for (int i = 0; i < Autovol::kParamCount; ++i) {
            EffectParamInfo& row = rows[static_cast<std::size_t>(i)];
            row.type = i >= 8 ? 3 : 1;
            row.secondWord = 1;
            row.minimum = 0.0f;
            row.maximum = 1.0f;
            row.defaultValue = i >= 8 ? 0.0f : (i == 6 || i == 7 ? 0.8275862f : 0.5f);
            std::wcsncpy(row.name, names[i], 31);
            std::wcsncpy(row.units, units[i], 31);
            row.automatable = true;
        }
        return rows;
    }();
    return table;
}

} // namespace

Autovol::Autovol() {
    SetEffectWord(0);
    meters_[0] = std::make_unique<LevelMeterProcessor>();
    meters_[1] = std::make_unique<LevelMeterProcessor>();
}

Autovol::~Autovol() = default;

_transform_props Autovol::Settings() const {
    _transform_props out{};
    for (int i = 0; i < 22; ++i) {
        out[static_cast<std::size_t>(i)] = settings_[i].load(std::memory_order_relaxed);
    }
    return out;
}

void Autovol::Store(const _transform_props& settings) {
    for (int i = 0; i < 22; ++i) {
        settings_[i].store(settings[static_cast<std::size_t>(i)], std::memory_order_relaxed);
    }
    SetNeedsCook();
}

bool Autovol::DoSetParam(int index, float value, bool) {
    if (index < 0 || index >= kParamCount) {
        return true;
    }
    const float v = std::clamp(value, 0.0f, 1.0f);
    std::int32_t stored;
    if (index <= 5) {
        stored = static_cast<std::int32_t>(v * (index == 2 || index == 3 ? 3000.0f : 1000.0f));
    } else if (index <= 7) {
        stored = static_cast<std::int32_t>(v * 1160.0f - 960.0f);
    } else {
        stored = static_cast<std::int32_t>(v);
    }
    settings_[FieldOf(index)].store(stored, std::memory_order_relaxed);
    return true;
}

float Autovol::Normalized(int index, const _transform_props& settings) {
    const float n = static_cast<float>(settings[static_cast<std::size_t>(FieldOf(index))]);
    if (index == 2 || index == 3) {
        return n / 3000.0f;
    }
    if (index <= 5) {
        return n / 1000.0f;
    }
    if (index <= 7) {
        return (n + 960.0f) / 1160.0f;
    }
    return n;
}

float Autovol::GetParam(int publicIndex) {
    const int index = RealIndexOf(publicIndex);
    return index < 0 || index >= kParamCount ? 0.0f : Normalized(index, Settings());
}

float Autovol::GetParamFromProp(int index, int preset) {
    if (index < 0 || index >= kParamCount || preset >= kPresetCount) {
        return -1.0f;
    }
    return Normalized(index, preset < 0 ? Settings() : kPresets[preset].settings);
}

std::wstring Autovol::GetParameterFormattedText(int publicIndex, double value) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return {};
    }
    wchar_t text[64] = {};
    std::wstring number;
    if (index <= 5) {
        const bool frequency = index == 2 || index == 3;
        const auto n = static_cast<long long>(value * (frequency ? 3000.0 : 1000.0));
        std::swprintf(text, 64, L"%.1f", static_cast<double>(n) / (frequency ? 100.0 : 10.0));
        number = text;
    } else if (index <= 7) {
        const auto n = static_cast<long long>(value * 1160 - 960);
        number = TenthsText(n, n <= -960);
    } else {
        number = value != 0.0 ? L"Enabled" : L"Disabled";
    }
    return number + L" " + Table()[static_cast<std::size_t>(index)].units;
}

float Autovol::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount || !StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float v = std::strtof(text.c_str(), nullptr);
    if (index == 2 || index == 3) {
        return v * 100.0f / 3000.0f;
    }
    if (index <= 5) {
        return v * 10.0f / 1000.0f;
    }
    if (index <= 7) {
        return (v * 10.0f + 960.0f) / 1160.0f;
    }
    return v;
}

std::vector<std::string> Autovol::GetParameterAvailableValues(int publicIndex) {
    const int index = RealIndexOf(publicIndex);
    if (index == 8 || index == 9) {
        return {"Disabled", "Enabled"};
    }
    return {};
}

std::string Autovol::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

_transform_props Autovol::GetPresetData(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].settings : _transform_props{};
}

void Autovol::SetPreset(int preset) {
    if (preset >= 0 && preset < kPresetCount) {
        Store(kPresets[preset].settings);
    }
}

const EffectParamInfo* Autovol::GetParametersInfo() const {
    return Table().data();
}

void Autovol::InitializeXyEditingData(GenericUIData& data) {
    data.xyPages.push_back({PluginParamXYCoupleInfo{0, 2, 1, 3}});
    data.xyPages.push_back({PluginParamXYCoupleInfo{4, 6, 5, 7}});
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    data.groups.push_back(MakeGroup("Default", 0, {0, 1, 2, 3, 5}, all));
    data.groups.push_back(MakeGroup("Soft", 1, {0, 2, 4, 5}, all));
    data.groups.push_back(MakeGroup("Hard", 2, {3, 6, 1}, all));
}

void Autovol::GetSettingsChunk(std::vector<char>& chunk) {
    ChunkWriter writer(chunk);
    writer.Int(GetEffectWord());
    for (std::int32_t value : Settings()) {
        writer.Int(value);
    }
}

bool Autovol::FitsOldChunk(const std::vector<char>& chunk, _transform_props& out) {
    if (chunk.size() < kOldChunkSize) {
        return false;
    }
    // Each field is 8 bytes; its low 4 bytes hold the value.
    for (std::size_t i = 0; i < 22; ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(chunk[4 + 8 * i + b])) << (8 * b);
        }
        out[i] = static_cast<std::int32_t>(bits);
    }
    return true;
}

void Autovol::SetSettingsChunk(std::vector<char>& chunk) {
    _transform_props settings{};
    std::int32_t header = 0;
    if (chunk.size() == kChunkSize) {
        ChunkReader reader(chunk, GetName(), {kChunkSize});
        header = reader.Int();
        for (std::int32_t& value : settings) {
            value = reader.Int();
        }
    } else if (FitsOldChunk(chunk, settings)) {
        header = ChunkReader(chunk, GetName(), {chunk.size()}).Int();
    } else {
        throw QuendraException(GetName() + ": damaged settings data (" + std::to_string(chunk.size()) +
                               " bytes)");
    }
    SetEffectWord(header);
    Store(settings);
}

void Autovol::CheckCookProperties(tWAVEFORMATEX* format, bool reset) {
    if (ClearNeedsCook()) {
        InitState(nullptr, format, reset);
    }
}

void Autovol::InitState(const void*, tWAVEFORMATEX* format, bool reset) {
    const _transform_props s = Settings();
    const double fs = format->nSamplesPerSec;
    for (int ch = 0; ch < 2; ++ch) {
        const double d = s[static_cast<std::size_t>(DepthL + ch)] / 1000.0;
        if (s[static_cast<std::size_t>(BipolarL + ch)] == 0) {
            depth_[ch] = d;
            offset_[ch] = 1.0;
            scale_[ch] = 1.0 / (d + 1.0);
            additive_[ch] = 0.0;
        } else {
            const double m = s[static_cast<std::size_t>(MixL + ch)] / 1000.0;
            depth_[ch] = 1.0;
            offset_[ch] = 0.0;
            scale_[ch] = m;
            additive_[ch] = 1.0 - m;
        }
        increment_[ch] = s[static_cast<std::size_t>(FreqL + ch)] * 2.0 * std::numbers::pi / 100.0 / fs;
        const std::int32_t gain = s[static_cast<std::size_t>(GainL + ch)];
        gain_[ch] = gain < -959 ? 0.0 : std::pow(10.0, gain / 200.0);
        if (s[static_cast<std::size_t>(InvertL + ch)] != 0) {
            gain_[ch] = -gain_[ch];
        }
        if (reset) {
            phase_[ch] = 0.0;
        }
    }
}

template <typename T>
void Autovol::ProcessChannel(T* samples, int frames, int stride, int ch) {
    double phase = phase_[ch];
    for (int i = 0; i < frames; ++i) {
        phase += increment_[ch];
        const double factor =
            ((std::sin(phase) * depth_[ch] + offset_[ch]) * scale_[ch] + additive_[ch]) * gain_[ch];
        T& x = samples[static_cast<std::ptrdiff_t>(i) * stride];
        x = static_cast<T>(static_cast<double>(x) * factor);
    }
    phase_[ch] = phase;
}

template <typename T>
void Autovol::ProcessAll(T** channels, int frames, int channelCount, int stride) {
    // The cooked state covers two channels; further channels pass unchanged.
    const int count = std::min(channelCount, 2);
    for (int ch = 0; ch < count && frames > 0; ++ch) {
        ProcessChannel(channels[ch], frames, stride, ch);
    }
    if (channelCount > 0) {
        for (double& phase : phase_) {
            phase = std::fmod(phase, 2.0 * std::numbers::pi);
        }
    }
}

void Autovol::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                            ProcessFlags& flags) {
    CheckCookProperties(format, false);
    if (format->wBitsPerSample == 64) {
        ProcessAll(channels, frames, format->nChannels, 1);
    } else {
        ProcessAll(reinterpret_cast<float**>(channels), frames, format->nChannels, 1);
    }
}

void Autovol::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                                    ProcessFlags& flags) {
    CheckCookProperties(format, false);
    const int channels = format->nChannels;
    if (format->wBitsPerSample == 64) {
        double* starts[2] = {interleaved, interleaved + 1};
        ProcessAll(starts, frames, channels, channels);
    } else {
        auto* base = reinterpret_cast<float*>(interleaved);
        float* starts[2] = {base, base + 1};
        ProcessAll(starts, frames, channels, channels);
    }
}

QUENDRA_REGISTER_BUILTIN_EFFECT(1004, Autovol);

} // namespace Quendra::DSP
