#include "SignalCore/EffectFramework/AutoFilter.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <numbers>

namespace Quendra::DSP::AutoFilter {

QUENDRA_REGISTER_BUILTIN_EFFECT(1013, AutoFilter);

namespace {

enum {
    FilterType = 0,
    Resonances,
    Level,
    Gain,
    BaseCutoff,
    PrimaryType,
    PrimaryTempo,
    PrimaryTempoIndex,
    PrimaryRate,
    PrimaryAttack,
    PrimaryRelease,
    Depth,
    SecondaryType,
    SecondaryTempo,
    SecondaryTempoIndex,
    SecondaryRate,
    SecondaryAttack,
    SecondaryRelease,
    Resonance,
    FeedbackSwitch,
    DoubleModulator
};

using Row = Classic::ShapedParamRow;
const Row kRows[AutoFilterParamsMapping::kCount] = {
    {L"Filter Type", L"", 3, 0, 5, 2, 1, 1, false},
    {L"Number of Resonances", L"", 3, 0, 5, 0, 1, 1, false},
    {L"Level", L"dB", 0, -90, 30, 0, 0.25, 2, true},
    {L"Gain", L"dB", 0, -60, 60, 0, 0.5, 2, true},
    {L"Base Cutoff", L"Hz", 0, 20, 10000, 1000, 0.5, 2, true},
    {L"Primary Type", L"", 3, 0, 6, 0, 1, 1, false},
    {L"Primary Tempo Switch", L"Hz/Tempo", 2, 0, 1, 0, 1, 1, false},
    {L"Primary Modulator Tempo", L"Tempo Ratio", 3, 0, 6, 0, 1, 1, false},
    {L"Primary Modulator Rate", L"Hz", 0, -100, 100, 0, 0.25, 4, true},
    {L"Primary Envelope Attack", L"s", 0, 0.01f, 10, 0.1f, 1, 1, true},
    {L"Primary Envelope Release", L"s", 0, 0.01f, 10, 1, 1, 1, true},
    {L"Depth", L"Hz", 0, 0, 100, 0, 0.5, 2, true},
    {L"Second. Type", L"", 3, 0, 6, 0, 1, 1, false},
    {L"Secondary Tempo Switch", L"Hz/Tempo", 2, 0, 1, 0, 1, 1, false},
    {L"Secondary Modulator Tempo", L"Tempo Ratio", 3, 0, 6, 0, 1, 1, false},
    {L"Secondary Modulator Rate", L"Hz", 0, -100, 100, 0, 0.25, 4, true},
    {L"Secondary Envelope Attack", L"s", 0, 0.01f, 10, 0.1f, 1, 1, true},
    {L"Secondary Envelope Release", L"s", 0, 0.01f, 10, 1, 1, 1, true},
    {L"Resonance", L"dB", 0, -60, 60, 0, 0.5, 2, true},
    {L"Feedback Switch", L"On/Off", 2, 0, 1, 0, 1, 1, false},
    {L"Double Modulator", L"On/Off", 2, 0, 1, 0, 1, 1, false},
};

struct PresetRecord {
    const char* name;
    // Type, gain, cutoff, primary type, primary rate, primary release,
    // depth, secondary type, secondary rate, secondary attack, secondary
    // release, resonance, feedback, double.
    float v[14];
};
const PresetRecord kPresets[AutoFilter::kPresetCount] = {
    {"Sine LFO Wah-Wah", {2, 12, 1000, 0, 1, 1, 2, 0, 2, 0.1f, 1, 12, 0, 0}},
    {"Manual Bandpass", {2, 12, 1000, 6, 1, 1, 2, 0, 2, 0.1f, 1, 12, 0, 0}},
    {"Wah-Wah Glissandi", {2, 12, 1000, 0, 0.1f, 1, 10, 0, 2, 0.1f, 1, 12, 0, 0}},
    {"LFO Lowpass Modulation", {0, 12, 200, 0, 1.5f, 1, 3, 0, 2, 0.1f, 1, 12, 0, 0}},
    {"Rising Highpass", {1, 18, 200, 1, 0.25f, 1, 50, 0, 5, 0.1f, 1, 6, 0, 0}},
    {"Tremolo-Like", {0, 18, 2000, 0, 13, 1, 0.5f, 0, 5, 0.1f, 1, 18, 0, 0}},
    {"Watery", {2, 18, 20, 2, 17, 1, 500, 0, 10, 0.1f, 1, 30, 0, 0}},
    {"Rhythmic Gating", {0, 18, 200, 2, 16, 1, 100, 0, 10, 0.1f, 1, 6, 0, 1}},
    {"Envelope-Driven Highpass", {1, 18, 20, 4, 17, 0.1f, 500, 0, 10, 0.1f, 1, 12, 0, 0}},
    {"Auto Wah-Wah", {2, 12, 1000, 0, 15, 1, 2, 4, 2, 0.1f, 1, 12, 0, 1}},
    {"Reverse Auto-Wah-Wah", {2, 18, 100, 0, 17, 0.1f, 100, 5, 10, 0.01f, 10, 18, 0, 1}},
    {"Chaotic Modulation", {5, 18, 500, 0, 11.31f, 1, 5, 0, 5.17f, 0.1f, 1, 6, 1, 1}},
};

const char* const kSubdivisions[9] = {"Measure", "Half Measure", "Beat",  "1/8",  "1/16",
                                      "1/32",    "1/64",         "1/128", "1/256"};

} // namespace

const AutoFilterParamsMapping& AutoFilterParamsMapping::getInstance() {
    static const AutoFilterParamsMapping mapping = [] {
        AutoFilterParamsMapping m{};
        Classic::FillShapedTable(kRows, m.infos, m.lowExponent, m.highExponent, m.defaults);
        return m;
    }();
    return mapping;
}

template <typename F>
F AutoFilterParamsMapping::Plain(int index, F x) {
    const Row& r = kRows[index];
    const F lo = r.minimum, hi = r.maximum, d = r.defaultValue;
    const F e = std::numeric_limits<F>::epsilon();
    if (std::fabs(d - lo) < e) {
        return d + x * (hi - d);
    }
    if (std::fabs(hi - d) < e) {
        return lo + x * (d - lo);
    }
    if (x < F(0.5)) {
        return lo +
               (d - lo) * (F(1) - std::pow(std::max(F(2) * (F(0.5) - x), e), F(1) / static_cast<F>(r.low)));
    }
    return d + (hi - d) * std::pow(std::max(F(2) * (x - F(0.5)), e), static_cast<F>(r.high));
}

template <typename F>
F AutoFilterParamsMapping::Normalised(int index, F v) {
    const Row& r = kRows[index];
    const F lo = r.minimum, hi = r.maximum, d = r.defaultValue;
    const F e = std::numeric_limits<F>::epsilon();
    if (std::fabs(d - lo) < e) {
        return (v - d) / (hi - d);
    }
    if (std::fabs(hi - d) < e) {
        return (v - lo) / (d - lo);
    }
    if (v < d) {
        return (F(1) - std::pow(std::max((d - v) / (d - lo), e), static_cast<F>(r.low))) / F(2);
    }
    return (F(1) + std::pow(std::max((v - d) / (hi - d), e), F(1) / static_cast<F>(r.high))) / F(2);
}

template float AutoFilterParamsMapping::Plain<float>(int, float);
template double AutoFilterParamsMapping::Plain<double>(int, double);
template float AutoFilterParamsMapping::Normalised<float>(int, float);
template double AutoFilterParamsMapping::Normalised<double>(int, double);

ModulationOscillator::ModulationOscillator() : table(131072) {
    for (int k = 0; k < 131072; ++k) {
        table[static_cast<std::size_t>(k)] = std::cos(2.0 * std::numbers::pi * k / 131072.0);
    }
}

double ModulationOscillator::Next(int type, double rate) {
    increment = rate * inverseRate;
    phase += increment;
    phase -= std::floor(phase);
    switch (type) {
    case Sine:
        last = (table[std::min<std::size_t>(static_cast<std::size_t>(phase * 131072.0), 131071)] + 1.0) / 2.0;
        break;
    case RisingSaw:
        last = phase;
        break;
    case Triangle:
        last = std::fabs(2.0 * phase - 1.0);
        break;
    default:
        last = phase < 0.5 ? 1.0 : 0.0;
        break;
    }
    return last;
}

double EnvelopeFollower::Next(double x, double attack, double release) {
    const double t = std::max(envelope < std::fabs(x) ? attack : release, 0.01);
    const double coef = 1.0 / (2.0 * std::numbers::pi / t * inverseRate + 1.0);
    square = (1.0 - coef) * x * x + coef * square;
    envelope = std::clamp(std::sqrt(square), 0.0, 1.0);
    return envelope;
}

AutoFilter::AutoFilter() {
    const AutoFilterParamsMapping& m = AutoFilterParamsMapping::getInstance();
    for (int i = 0; i < kParamCount; ++i) {
        StorePlain(i, m.defaults[static_cast<std::size_t>(i)]);
        layout_[static_cast<std::size_t>(i)].index = -1;
        layout_[static_cast<std::size_t>(i)].gridPosition = -1;
    }
    filters_[0].SetSampleRate(44100.0);
    filters_[1].SetSampleRate(44100.0);
    SetSidechainBusNumChannels(0, 0);
}

AutoFilter::~AutoFilter() = default;

float AutoFilter::GetParamPlain(int index) const {
    return index >= 0 && index < kParamCount ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

float AutoFilter::GetParam(int index) {
    return index >= 0 && index < kParamCount
               ? AutoFilterParamsMapping::Normalised(index, GetParamPlain(index))
               : 0.0f;
}

bool AutoFilter::DoSetParam(int index, float x, bool) {
    if (index >= 0 && index < kParamCount) {
        StorePlain(index, AutoFilterParamsMapping::Plain(index, x));
        if (index == FilterType || index == Resonances || index == PrimaryType || index == PrimaryTempo ||
            index == SecondaryType || index == SecondaryTempo) {
            force_.store(true, std::memory_order_release);
        }
    }
    dirty_.store(true, std::memory_order_release);
    return true;
}

void AutoFilter::SetParamFromUI(int index, double plain) {
    if (index >= 0 && index < kParamCount) {
        StorePlain(index, static_cast<float>(plain));
        dirty_.store(true, std::memory_order_release);
    }
}

std::string AutoFilter::GetSubdivisionStrings(int index) {
    return kSubdivisions[std::clamp(index, 0, 8)];
}

std::string AutoFilter::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void AutoFilter::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    const float* v = kPresets[preset].v;
    const float plain[kParamCount] = {v[0], 0,    0, v[1], v[2], v[3], 0,     0,     v[4],  0.1f, v[5],
                                      v[6], v[7], 0, 0,    v[8], v[9], v[10], v[11], v[12], v[13]};
    for (int i = 0; i < kParamCount; ++i) {
        StorePlain(i, plain[i]);
    }
    dirty_.store(true, std::memory_order_release);
    force_.store(true, std::memory_order_release);
    SetNeedsCook();
}

std::wstring AutoFilter::GetParameterFormattedText(int index, double x) {
    if (index < 0 || index >= kParamCount) {
        return L" ";
    }
    if (kRows[index].type == 2) {
        return x >= 0.5 ? L"On" : L"Off";
    }
    const double plain = AutoFilterParamsMapping::Plain(index, x);
    if (index == PrimaryTempoIndex || index == SecondaryTempoIndex) {
        const std::string name = GetSubdivisionStrings(static_cast<int>(plain));
        return std::wstring(name.begin(), name.end());
    }
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%2.2f", static_cast<double>(static_cast<float>(plain)));
    return std::wstring(text) + L" " + kRows[index].units;
}

float AutoFilter::GetParamValueNormalizedFromText(int index, std::string text) {
    char* end = nullptr;
    const float t = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    return index >= 0 && index < kParamCount ? AutoFilterParamsMapping::Normalised(index, t) : 0.0f;
}

void AutoFilter::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info = layout_[static_cast<std::size_t>(index)];
    }
}

void AutoFilter::SetSidechainBuffer(int bus, double** channels) {
    if (bus != 0) {
        return;
    }
    sidechain_ = channels;
    sidechainChannels_ = GetSidechainBusCountStored() > 0 ? GetSidechainBusNumChannels(0) : 0;
}

bool AutoFilter::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    return SetParametersFromInterpolatedValues_SampleAccurate(changes, &automation_);
}

void AutoFilter::GetSettingsChunk(std::vector<char>& chunk) {
    Classic::WritePlainValues(chunk, kParamCount, [this](int i) { return GetParamPlain(i); });
}

void AutoFilter::SetSettingsChunk(std::vector<char>& chunk) {
    // Values read before a damaged end stay, and are cooked.
    dirty_.store(true, std::memory_order_release);
    if (!Classic::ReadPlainValues(chunk, 84, kParamCount, [this](int i, float v) {
            values_[i].store(v, std::memory_order_relaxed);
        })) {
        return;
    }
    force_.store(true, std::memory_order_release);
    dirty_.store(true, std::memory_order_release);
    SetNeedsCook();
}

void AutoFilter::UpdateCoefficientsFromParams() {
    if (!force_.load(std::memory_order_acquire) && !dirty_.load(std::memory_order_acquire)) {
        return;
    }
    dirty_.store(false, std::memory_order_relaxed);
    const float* v = block_.working;
    autoFilterParamsVals& c = cooked_;
    c.filterType = static_cast<std::int32_t>(v[FilterType]);
    c.resonances = static_cast<std::int32_t>(v[Resonances]);
    c.level = static_cast<float>(std::pow(10.0, v[Level] / 20.0));
    c.gain = static_cast<float>(std::pow(10.0, v[Gain] / 20.0));
    c.baseCutoff = v[BaseCutoff];
    c.primaryType = static_cast<std::int32_t>(v[PrimaryType]);
    c.primaryTempo = v[PrimaryTempo] != 0.0f;
    c.primaryTempoIndex = static_cast<std::int32_t>(v[PrimaryTempoIndex]);
    c.primaryRate = v[PrimaryRate];
    c.primaryAttack = v[PrimaryAttack];
    c.primaryRelease = v[PrimaryRelease];
    c.depth = v[Depth];
    c.secondaryType = static_cast<std::int32_t>(v[SecondaryType]);
    c.secondaryTempo = v[SecondaryTempo] != 0.0f;
    c.secondaryTempoIndex = static_cast<std::int32_t>(v[SecondaryTempoIndex]);
    c.secondaryRate = v[SecondaryRate];
    c.secondaryAttack = v[SecondaryAttack];
    c.secondaryRelease = v[SecondaryRelease];
    c.resonance = v[Resonance];
    c.feedback = v[FeedbackSwitch] != 0.0f;
    c.doubleModulator = v[DoubleModulator] != 0.0f;
}

void AutoFilter::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    const int previous = formatChannels_;
    formatChannels_ = format->nChannels;
    const double rate = format->nSamplesPerSec > 0 ? static_cast<double>(format->nSamplesPerSec) : 44100.0;
    if (rate != lastRate_) {
        const double clamped = std::clamp(rate, 1.0, 192000.0);
        for (int ch = 0; ch < 2; ++ch) {
            filters_[ch].SetSampleRate(clamped);
            oscillators_[ch].SetSampleRate(clamped);
            followers_[ch].SetSampleRate(clamped);
        }
        a200_ = std::exp(-2.0 * std::numbers::pi * 200.0 / rate);
        a10_ = std::exp(-2.0 * std::numbers::pi * 10.0 / rate);
        lastRate_ = rate;
    }
    if (force_.load(std::memory_order_acquire) || (previous == 2) != (formatChannels_ == 2)) {
        for (int i = 0; i < kParamCount; ++i) {
            layout_[static_cast<std::size_t>(i)].index = i;
            layout_[static_cast<std::size_t>(i)].gridPosition = -1;
        }
        ExchangeUpdateUiFromScratch(true);
        force_.store(false, std::memory_order_relaxed);
        dirty_.store(true, std::memory_order_relaxed);
    }
    block_.Begin(values_, automation_,
                 [](int index, double value) { return AutoFilterParamsMapping::Plain(index, value); });
    ClearNeedsCook();
}

double AutoFilter::ModulatorOutput(int type, ModulationOscillator& oscillator, EnvelopeFollower& follower,
                                   double x, double rate, double attack, double release) {
    switch (type) {
    case Sine:
    case RisingSaw:
    case Triangle:
    case Square:
        return oscillator.Next(type, rate);
    case Envelope:
        return follower.Next(x, attack, release);
    case InvertedEnvelope:
        return 1.0 - follower.Next(x, attack, release);
    default:
        return -1.0;
    }
}

double AutoFilter::ComputeModulationSignalCF(double x) {
    const autoFilterParamsVals c = cooked_;
    const double base = c.baseCutoff;
    const double range = std::min(static_cast<double>(c.depth) * base, 20000.0);
    if (convertTempo_) {
        struct Side {
            bool tempo;
            int index;
            float rate;
            int rateParam, indexParam;
        } sides[2] = {
            {c.primaryTempo, c.primaryTempoIndex, c.primaryRate, PrimaryRate, PrimaryTempoIndex},
            {c.secondaryTempo, c.secondaryTempoIndex, c.secondaryRate, SecondaryRate, SecondaryTempoIndex}};
        for (const Side& s : sides) {
            if (s.tempo) {
                double rate = s.index <= 1 ? beat_ / numerator_ * std::pow(2.0, s.index)
                                           : beat_ * std::pow(2.0, s.index) / 4.0;
                if (s.rate < 0.0f) {
                    rate = -rate;
                }
                block_.working[s.rateParam] = static_cast<float>(rate);
            } else {
                const double magnitude = std::fabs(static_cast<double>(s.rate));
                const double y = magnitude < beat_ ? numerator_ * magnitude / beat_ : 4.0 * magnitude / beat_;
                double index = std::min(std::log2(y), 6.0);
                index = std::max(std::round(index), 0.0);
                block_.working[s.indexParam] = static_cast<float>(std::isfinite(index) ? index : 0.0);
            }
            dirty_.store(true, std::memory_order_relaxed);
        }
        convertTempo_ = false;
    }
    if (base != cachedBase_ || range != cachedRange_) {
        cachedBase_ = base;
        cachedRange_ = range;
        rangeChanged_ = true;
    }
    const double rates = static_cast<double>(c.primaryRate) + c.secondaryRate;
    const double indices = static_cast<double>(c.primaryTempoIndex) + c.secondaryTempoIndex;
    if (rates != rateSum_ || indices != indexSum_) {
        rateSum_ = rates;
        indexSum_ = indices;
        convertTempo_ = true;
    }
    double s = 1.0;
    if (c.doubleModulator) {
        const double q = feedback_;
        if (c.secondaryType == NoModulator) {
            s = 1.0;
        } else {
            s = ModulatorOutput(c.secondaryType, oscillators_[1], followers_[1], x, c.secondaryRate * q,
                                c.secondaryAttack * q, c.secondaryRelease * q);
            s = s < 0.0 ? 0.0 : s;
        }
    }
    double v = ModulatorOutput(c.primaryType, oscillators_[0], followers_[0], x, c.primaryRate * s,
                               c.primaryAttack * s, c.primaryRelease * s);
    v = v < 0.0 ? 0.0 : v;
    feedback_ = c.feedback ? v : 1.0;
    if (rangeChanged_) {
        logBase_ = std::log(base);
        logTop_ = std::log(base + range);
        rangeChanged_ = false;
    }
    const double f = std::exp(logBase_ + v * (logTop_ - logBase_));
    modulatedCutoff_.store(static_cast<float>(f), std::memory_order_relaxed);
    return f;
}

template <typename T>
void AutoFilter::ProcessBlock(T** channels, int frames, bool stereo) {
    const bool queued = !automation_.IsQueueEmpty();
    if (!queued) {
        UpdateCoefficientsFromParams();
    }
    T** side = reinterpret_cast<T**>(sidechain_);
    for (int i = 0; i < frames; ++i) {
        if (queued) {
            if (automation_.UpdatePluginParametersFromQueue(i, block_.working)) {
                dirty_.store(true, std::memory_order_relaxed);
            }
            UpdateCoefficientsFromParams();
        }
        const autoFilterParamsVals& c = cooked_;
        smoothedLevel_ = (1.0 - a10_) * c.level + a10_ * smoothedLevel_;
        double detector;
        if (side && sidechainChannels_ > 0) {
            detector = static_cast<double>(side[0][i]) +
                       static_cast<double>(sidechainChannels_ == 2 ? side[1][i] : side[0][i]);
        } else {
            detector = stereo ? static_cast<double>(channels[0][i]) + static_cast<double>(channels[1][i])
                              : static_cast<double>(channels[0][i]);
        }
        const double f = ComputeModulationSignalCF(detector);
        smoothedCutoff_ = (1.0 - a200_) * f + a200_ * smoothedCutoff_;
        smoothedResonance_ = (1.0 - a200_) * c.resonance + a200_ * smoothedResonance_;
        const int a = (1 << std::clamp(c.resonances, 0, 5)) - 1;
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
            const auto& out = filters_[ch].Compute(c.filterType, a, c.gain, smoothedResonance_,
                                                   smoothedCutoff_, static_cast<double>(channels[ch][i]));
            double y;
            switch (c.filterType) {
            case 0:
                y = out.lowPass;
                break;
            case 1:
                y = out.highPass;
                break;
            case 2:
                y = out.bandPass;
                break;
            case 3:
                y = out.bandStop;
                break;
            case 4:
                y = out.peaking;
                break;
            default:
                y = out.bandShelf;
                break;
            }
            channels[ch][i] = static_cast<T>(y * smoothedLevel_);
        }
    }
    // Values the block moved (automation, tempo conversion) become the
    // current ones; the others keep any change made meanwhile.
    block_.End(values_);
    if (queued) {
        automation_.ClearQueue();
    }
}

void AutoFilter::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                               ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CheckCookProperties(format, flags.startOfTail);
    if (QuendraEffectHostCallback* host = GetHost()) {
        host->GetSongTimeSignature(numerator_, denominator_);
        numerator_ = std::max(numerator_, 1);
        beat_ = host->GetSongBpm() * 0.01666666667 * denominator_ * 0.25;
    }
    if (frames < 1 || format->nChannels < 1) {
        automation_.ClearQueue();
        return;
    }
    const bool stereo = format->nChannels != 1;
    if (format->wBitsPerSample == 32) {
        ProcessBlock(reinterpret_cast<float**>(channels), frames, stereo);
    } else {
        ProcessBlock(channels, frames, stereo);
    }
}

} // namespace Quendra::DSP::AutoFilter
