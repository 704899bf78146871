#include "SignalCore/EffectFramework/NoisesGen.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <limits>
#include <numbers>

namespace Quendra::DSP::NoisesGen {

QUENDRA_REGISTER_BUILTIN_EFFECT(1011, NoisesGen);

namespace {

enum {
    Mode = 0,
    Level = 1,
    NoiseDensity = 2,
    CrackleLevel = 3,
    CrackleDensity = 4,
    CrackleThickness = 5,
    ClickLevel = 6,
    ClickDensity = 7,
    ClickThickness = 8,
    PopLevel = 9,
    PopDensity = 10,
    PopThickness = 11,
    StaticLevel = 12,
    Colour = 13,
    Hum = 14,
    BitDepth = 15,
    HoldFrequency = 16,
    Waveshaping = 17
};

using Row = Classic::ShapedParamRow;
const Row kRows[NoiseParamsMapping::kCount] = {
    {L"Mode", L"", 3, 0, 7, 0, 1, 1, false},
    {L"Level", L"dB", 0, -90, 30, 0, 0.125, 2, true},
    {L"Noise Density", L"Hz", 0, 1, 20000, 100, 3, 4, true},
    {L"Level", L"dB", 0, -90, 30, 0, 0.125, 2, true},
    {L"Crakles Density", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Thickness", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Level", L"dB", 0, -90, 30, 0, 0.125, 2, true},
    {L"Clicks Density", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Thickness", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Level", L"dB", 0, -90, 30, 0, 0.125, 2, true},
    {L"Pops Density", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Thickness", L"", 0, 0.125f, 8, 1, 1, 1, true},
    {L"Level", L"dB", 0, -90, 30, 0, 0.125, 2, true},
    {L"Colour", L"", 0, -1, 1, 0, 4, 0.25, true},
    {L"Hum", L"Hz", 0, 50, 150, 100, 0.5, 2, true},
    {L"Bit Depth", L"Bits", 0, 1, 16, 4, 2, 2, true},
    {L"Sampling Frequency", L"Hz", 0, 1, 20000, 1000, 4, 4, true},
    {L"Waveshaping", L"", 0, 0, 1000, 16, 3, 3, true},
};

struct PresetRecord {
    const char* name;
    std::int32_t mode;
    double values[17]; // parameters 1 .. 17
};

// The common preset values with some replaced: {parameter, value} pairs.
PresetRecord MakePreset(const char* name, int mode, std::initializer_list<std::pair<int, double>> changes) {
    PresetRecord p{name, mode, {0, 100, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, -0.99, 100, 4, 1000, 0}};
    for (const auto& [index, value] : changes) {
        p.values[index - 1] = value;
    }
    return p;
}

const std::vector<PresetRecord>& Presets() {
    static const std::vector<PresetRecord> presets = {
        MakePreset("Vinyl Long Playing", 0, {}),
        MakePreset("White Noise (Bright)", 3, {{Colour, 0}}),
        MakePreset("Pink Noise (Sea-Like)", 2, {{Colour, 0}}),
        MakePreset("Brown Noise (Relaxing)", 1, {{Colour, 0}}),
        MakePreset("Gramophone", 0,
                   {{CrackleThickness, 4},
                    {ClickDensity, 4},
                    {ClickThickness, 4},
                    {PopDensity, 4},
                    {Colour, -0.98},
                    {Hum, 120}}),
        MakePreset("Dusty Record", 0,
                   {{CrackleDensity, 8},
                    {CrackleThickness, 0.125},
                    {ClickDensity, 8},
                    {ClickThickness, 0.125},
                    {PopDensity, 8},
                    {PopThickness, 0.125},
                    {StaticLevel, 6},
                    {Colour, 0.98},
                    {Hum, 50}}),
        MakePreset("Digital Interference", 5, {{NoiseDensity, 50}, {Colour, 0}}),
        MakePreset("Sparse Low Thumps", 0,
                   {{CrackleLevel, -90},
                    {ClickLevel, -90},
                    {StaticLevel, -90},
                    {PopDensity, 4},
                    {PopThickness, 4},
                    {Colour, 0}}),
        MakePreset("Sparse Thin Clicks", 4, {{NoiseDensity, 2}, {StaticLevel, -90}, {Colour, 0}}),
        MakePreset("Very Dense Thin Clicks", 5, {{NoiseDensity, 500}, {StaticLevel, -90}, {Colour, 0}}),
        MakePreset("Irregular Impulse Train", 5, {{NoiseDensity, 10}, {StaticLevel, -90}, {Colour, 0}}),
        MakePreset("Damaged Record Player Head", 0,
                   {{Level, -18},
                    {CrackleLevel, 30},
                    {CrackleDensity, 4},
                    {CrackleThickness, 4},
                    {ClickLevel, 30},
                    {ClickDensity, 4},
                    {ClickThickness, 4},
                    {StaticLevel, 30},
                    {Colour, -0.995},
                    {Hum, 150}}),
        MakePreset("8-Bit Music", 7, {{BitDepth, 8}}),
        MakePreset("4-Bit Music", 7, {}),
        MakePreset("2-Bit Music", 7, {{BitDepth, 2}}),
        MakePreset("1-Bit Music", 7, {{BitDepth, 1}}),
        MakePreset("Powernoise", 7, {{BitDepth, 1}, {Waveshaping, 32}}),
        MakePreset("Rough", 6, {{BitDepth, 1}}),
        MakePreset("Edgy", 6, {{BitDepth, 1}, {HoldFrequency, 100}}),
        MakePreset("Steppy", 6, {{BitDepth, 1}, {HoldFrequency, 20}}),
        MakePreset("Noise Appearance", 6, {{BitDepth, 1}, {HoldFrequency, 1}, {Waveshaping, 16}}),
    };
    return presets;
}

const wchar_t* const kModeTexts[8] = {
    L"Vinyl", L"Brown", L"Pink", L"White", L"Velvet", L"Sparse", L"Samplerate Crush", L"Bit Crush"};

template <typename F>
F Power(F base, double exponent) {
    const F e = std::numeric_limits<F>::epsilon();
    const F p = static_cast<F>(exponent);
    return std::fabs(p - F(1)) < e ? base : std::pow(base, p);
}

} // namespace

const NoiseParamsMapping& NoiseParamsMapping::getInstance() {
    static const NoiseParamsMapping mapping = [] {
        NoiseParamsMapping m{};
        Classic::FillShapedTable(kRows, m.infos, m.lowExponent, m.highExponent, m.defaults);
        return m;
    }();
    return mapping;
}

template <typename F>
F NoiseParamsMapping::Plain(int index, F x) {
    const Row& r = kRows[index];
    const F lo = r.minimum, hi = r.maximum, d = r.defaultValue;
    if (lo == hi) {
        return lo;
    }
    if (d == lo || d == hi) {
        return lo + x * (hi - lo);
    }
    if (x < F(0.5)) {
        return lo + (d - lo) * Power(std::max(F(2) * x, F(0)), r.low);
    }
    return d + (hi - d) * Power(std::max(F(2) * (x - F(0.5)), F(0)), r.high);
}

template <typename F>
F NoiseParamsMapping::Normalised(int index, F v) {
    const Row& r = kRows[index];
    const F lo = r.minimum, hi = r.maximum, d = r.defaultValue;
    if (d == lo || d == hi) {
        return (v - lo) / (hi - lo);
    }
    if (v < d) {
        const F t = std::max(v - lo, F(0)) / (d - lo);
        return Power(t, 1.0 / r.low) / F(2);
    }
    const F t = (v - d) / (hi - d);
    return (F(1) + Power(t, 1.0 / r.high)) / F(2);
}

template float NoiseParamsMapping::Plain<float>(int, float);
template double NoiseParamsMapping::Plain<double>(int, double);
template float NoiseParamsMapping::Normalised<float>(int, float);
template double NoiseParamsMapping::Normalised<double>(int, double);

NoisesGen::NoisesGen() {
    InitializeParamsFromDefault();
    SetParamHidden();
    Reseed(static_cast<unsigned>(std::time(nullptr)));
}

NoisesGen::~NoisesGen() = default;

void NoisesGen::Reseed(unsigned seed) {
    SeedSequence sequence(seed);
    for (NoiseChannel& c : channels_) {
        NoiseLcg* order[7] = {&c.white,           &c.pink,          &c.brown,
                              &c.sparseAmplitude, &c.sparseTrigger, &c.velvetAmplitude,
                              &c.velvetTrigger};
        for (NoiseLcg* g : order) {
            *g = {sequence.Next(), 0};
        }
        c.vinyl.Seed(seed);
    }
}

void NoisesGen::InitializeParamsFromDefault() {
    const NoiseParamsMapping& m = NoiseParamsMapping::getInstance();
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(m.defaults[static_cast<std::size_t>(i)], std::memory_order_relaxed);
        PluginParameterInfo& info = layout_[static_cast<std::size_t>(i)];
        info.index = i;
        info.automationType = i == Mode ? 2 : 0;
        info.section = i <= 2 ? 0 : i <= 5 ? 1 : i <= 8 ? 2 : i <= 11 ? 3 : i <= 14 ? 4 : 5;
        info.gridPosition = -1;
        info.automatable = true;
        if (i == NoiseDensity || i == CrackleDensity || i == ClickDensity || i == PopDensity) {
            info.label = "Density";
        }
    }
    for (const wchar_t* text : kModeTexts) {
        std::string narrow;
        for (const wchar_t* p = text; *p; ++p) {
            narrow.push_back(static_cast<char>(*p));
        }
        layout_[Mode].valueTexts.push_back(narrow);
    }
}

void NoisesGen::SetParamHidden() {
    const int m = static_cast<int>(GetParamPlain(Mode));
    if (m < 0 || m > 7) {
        return;
    }
    for (int i = 0; i < kParamCount; ++i) {
        bool shown = true;
        if (i == NoiseDensity) {
            shown = m == 4 || m == 5;
        } else if (i >= CrackleLevel && i <= Hum) {
            shown = m == 0;
        } else if (i == BitDepth) {
            shown = m == 7;
        } else if (i == HoldFrequency) {
            shown = m == 6;
        } else if (i == Waveshaping) {
            shown = m == 6 || m == 7;
        }
        layout_[static_cast<std::size_t>(i)].hidden = shown ? 0 : 1;
    }
}

float NoisesGen::GetParamPlain(int index) const {
    return index >= 0 && index < kParamCount ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

float NoisesGen::GetParam(int index) {
    return index >= 0 && index < kParamCount ? NoiseParamsMapping::Normalised(index, GetParamPlain(index))
                                             : 0.0f;
}

bool NoisesGen::DoSetParam(int index, float x, bool) {
    if (index >= 0 && index < kParamCount) {
        values_[index].store(NoiseParamsMapping::Plain(index, x), std::memory_order_relaxed);
        if (index == Mode) {
            layoutChanged_.store(true, std::memory_order_release);
        }
    }
    changed_.store(true, std::memory_order_release);
    return true;
}

std::string NoisesGen::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? Presets()[static_cast<std::size_t>(preset)].name : "";
}

void NoisesGen::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    const PresetRecord& p = Presets()[static_cast<std::size_t>(preset)];
    values_[Mode].store(static_cast<float>(p.mode), std::memory_order_relaxed);
    for (int i = 1; i < kParamCount; ++i) {
        values_[i].store(static_cast<float>(p.values[i - 1]), std::memory_order_relaxed);
    }
    changed_.store(true, std::memory_order_release);
    layoutChanged_.store(true, std::memory_order_release);
    SetNeedsCook();
}

std::wstring NoisesGen::GetParameterFormattedText(int index, double x) {
    if (index < 0 || index >= kParamCount) {
        return L" ";
    }
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%2.2f",
                  static_cast<double>(static_cast<float>(NoiseParamsMapping::Plain(index, x))));
    return std::wstring(text) + L" " + kRows[index].units;
}

float NoisesGen::GetParamValueNormalizedFromText(int index, std::string text) {
    char* end = nullptr;
    const float t = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    return NoiseParamsMapping::Normalised(index, t);
}

void NoisesGen::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info = layout_[static_cast<std::size_t>(index)];
    }
}

bool NoisesGen::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    return SetParametersFromInterpolatedValues_SampleAccurate(changes, &automation_);
}

void NoisesGen::GetSettingsChunk(std::vector<char>& chunk) {
    Classic::WritePlainValues(chunk, kParamCount, [this](int i) { return GetParamPlain(i); });
}

void NoisesGen::SetSettingsChunk(std::vector<char>& chunk) {
    // Values read before a damaged end stay, and are cooked.
    changed_.store(true, std::memory_order_release);
    if (!Classic::ReadPlainValues(chunk, 72, kParamCount, [this](int i, float v) {
            values_[i].store(v, std::memory_order_relaxed);
        })) {
        return;
    }
    layoutChanged_.store(true, std::memory_order_release);
    changed_.store(true, std::memory_order_release);
    SetNeedsCook();
}

void NoisesGen::UpdateNoisesSR(double rate) {
    for (NoiseChannel& c : channels_) {
        c.sampleRate = rate;
        for (int k = 0; k < 8; ++k) {
            c.pinkPole[k] = std::exp(-2.0 * std::pow(4.0, k) / 16384.0);
            c.pinkWeight[k] = std::pow(10.0, -0.3 * k);
        }
        c.brownPole = std::exp(-2.0 * std::numbers::pi * 10.0 / rate);
        c.threshold = 1.0 - c.density / rate;
        c.holdIncrement = c.holdFrequency / rate;
        c.vinyl.SetSR(rate);
    }
}

void NoisesGen::UpdateCoefficientsFromParams() {
    float v[kParamCount];
    for (int i = 0; i < kParamCount; ++i) {
        v[i] = block_.working[i];
    }
    coeffs_.mode = static_cast<std::int32_t>(v[Mode]);
    coeffs_.level = static_cast<float>(std::pow(10.0, v[Level] / 20.0));
    for (int i = 2; i < kParamCount; ++i) {
        coeffs_.values[i - 2] = v[i];
    }
    const int count = formatChannels_ == 1 ? 1 : 2;
    for (int ch = 0; ch < count; ++ch) {
        NoiseChannel& c = channels_[ch];
        c.density = v[NoiseDensity];
        c.threshold = 1.0 - c.density / c.sampleRate;
        VinylNoise<double>& vinyl = c.vinyl;
        vinyl.crackleDensity = v[CrackleDensity];
        vinyl.crackleThickness = v[CrackleThickness];
        vinyl.crackleLevel = v[CrackleLevel];
        vinyl.clickDensity = v[ClickDensity];
        vinyl.clickThickness = v[ClickThickness];
        vinyl.clickLevel = v[ClickLevel];
        vinyl.popDensity = v[PopDensity];
        vinyl.popThickness = v[PopThickness];
        vinyl.popLevel = v[PopLevel];
        vinyl.staticLevel = v[StaticLevel];
        const double n = vinyl.Nyquist(), sr = vinyl.SampleRate();
        const double w = (n - 10.0) * v[Colour];
        double warped;
        if (w < 0.0) {
            warped = w + n;
            vinyl.colourPole = std::exp(-2.0 * std::numbers::pi * warped / sr);
        } else {
            warped = n - w;
            vinyl.colourPole = -std::exp(-2.0 * std::numbers::pi * warped / sr);
        }
        vinyl.colourFrequency = warped;
        vinyl.colourGain = std::pow(10.0, -3.0 * std::log2(warped / n) / 20.0);
        vinyl.humFrequency = v[Hum];
        vinyl.humIncrement = static_cast<std::uint32_t>(v[Hum] / sr * 65536.0);
        double bits = v[BitDepth];
        if (bits - std::floor(bits) < 0.01) {
            bits = std::floor(bits);
        }
        c.levels = std::pow(2.0, bits - 1.0);
        c.waveshaper = v[Waveshaping];
        c.holdFrequency = v[HoldFrequency];
        c.holdIncrement = c.holdFrequency / c.sampleRate;
    }
    changed_.store(false, std::memory_order_relaxed);
}

void NoisesGen::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    const int previous = formatChannels_;
    formatChannels_ = format->nChannels;
    const double rate = format->nSamplesPerSec > 0 ? static_cast<double>(format->nSamplesPerSec) : 48000.0;
    if (rate != appliedRate_) {
        UpdateNoisesSR(rate);
        appliedRate_ = rate;
    }
    const bool twoNow = formatChannels_ == 2;
    if (layoutChanged_.load(std::memory_order_acquire) || (previous == 2) != twoNow || layoutChannels_ < 0) {
        for (int i = 0; i < kParamCount; ++i) {
            layout_[static_cast<std::size_t>(i)].gridPosition = -1;
        }
        if (twoNow) {
            layout_[Level].gridPosition = 1;
        }
        SetParamHidden();
        ExchangeUpdateUiFromScratch(true);
        layoutChanged_.store(false, std::memory_order_relaxed);
        layoutChannels_ = formatChannels_;
    }
    block_.Begin(values_, automation_,
                 [](int index, double value) { return NoiseParamsMapping::Plain(index, value); });
    ClearNeedsCook();
}

template <typename T>
void NoisesGen::ComputeNoises(T* left, T* right) {
    const int mode = coeffs_.mode;
    const double level = coeffs_.level;
    for (int ch = 0; ch < (right ? 2 : 1); ++ch) {
        T* sample = ch == 0 ? left : right;
        NoiseChannel& c = channels_[ch];
        const double in = static_cast<double>(*sample);
        double q = 0.0;
        switch (mode) {
        case 0:
            q = 3.9811 * c.vinyl.Compute();
            break;
        case 1:
            c.brownY = c.brownPole * c.brownY + (1.0 - c.brownPole) * c.brown.Next();
            q = c.brownY * 14.0 * 0.25119;
            break;
        case 2: {
            const double r = c.pink.Next();
            double sum = 0.0;
            for (int k = 0; k < 8; ++k) {
                c.pinkY[k] = (1.0 - c.pinkPole[k]) * r + c.pinkPole[k] * c.pinkY[k];
                sum += c.pinkWeight[k] * c.pinkY[k];
            }
            q = 6.0 * 0.12589 * sum;
            break;
        }
        case 3:
            q = 0.063096 * c.white.Next();
            break;
        case 4: {
            const double a = c.velvetAmplitude.Next();
            const double t = c.velvetTrigger.Next();
            const double v = std::fabs(t) > c.threshold ? a : 0.0;
            q = v > 0.0 ? 0.25119 : v < 0.0 ? -0.25119 : 0.0;
            break;
        }
        case 5: {
            const double a = c.sparseAmplitude.Next();
            const double t = c.sparseTrigger.Next();
            q = std::fabs(t) > c.threshold ? 0.25119 * a : 0.0;
            break;
        }
        case 6:
            if (c.holdPhase >= 1.0) {
                c.held = in;
                c.holdPhase -= std::floor(c.holdPhase);
            }
            c.holdPhase += c.holdIncrement;
            *sample = static_cast<T>(level * std::cos(std::numbers::pi * in * c.waveshaper) * c.held);
            continue;
        case 7:
            *sample = static_cast<T>(level * 0.5 * std::cos(std::numbers::pi * in * c.waveshaper) *
                                     std::floor(in * c.levels) / c.levels);
            continue;
        default:
            break;
        }
        *sample = static_cast<T>(in + level * q);
    }
}

template <typename T>
void NoisesGen::ProcessBlock(T** channels, int frames, bool stereo) {
    if (automation_.IsQueueEmpty()) {
        if (changed_.load(std::memory_order_acquire)) {
            UpdateCoefficientsFromParams();
        }
        for (int i = 0; i < frames; ++i) {
            ComputeNoises(channels[0] + i, stereo ? channels[1] + i : nullptr);
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        if (automation_.UpdatePluginParametersFromQueue(i, block_.working) ||
            changed_.load(std::memory_order_acquire)) {
            UpdateCoefficientsFromParams();
        }
        ComputeNoises(channels[0] + i, stereo ? channels[1] + i : nullptr);
    }
    // The automated values stay; values the block did not move keep any
    // change made meanwhile.
    block_.End(values_);
    automation_.ClearQueue();
}

void NoisesGen::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                              ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CheckCookProperties(format, flags.startOfTail);
    if (frames < 1 || format->nChannels < 1) {
        automation_.ClearQueue();
        return;
    }
    const bool stereo = format->nChannels >= 2;
    if (format->wBitsPerSample == 32) {
        ProcessBlock(reinterpret_cast<float**>(channels), frames, stereo);
    } else if (format->wBitsPerSample == 64) {
        ProcessBlock(channels, frames, stereo);
    } else {
        automation_.ClearQueue();
    }
}

} // namespace Quendra::DSP::NoisesGen
