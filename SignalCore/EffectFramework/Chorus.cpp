#include "SignalCore/EffectFramework/Chorus.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1001, Chorus);

using namespace Classic;

namespace {

const std::vector<EffectParamInfo>& Table() {
    static const std::vector<EffectParamInfo> table = MakeParamTable({
        {L"Delay L", L"ms", 0.039f},
        {L"Delay R", L"ms", 0.039f},
        {L"Frequency L", L"Hz", 0.266667f},
        {L"Frequency R", L"Hz", 0.266667f},
        {L"Depth L", L"%", 0.03f},
        {L"Depth R", L"%", 0.03f},
        {L"Wet level L", L"dB", 0.849057f},
        {L"Wet level R", L"dB", 0.849057f},
        {L"Dry level L", L"dB", 0.849057f},
        {L"Dry level R", L"dB", 0.849057f},
    });
    return table;
}

// The record position each real parameter writes.
constexpr int kSlotOf[Chorus::kParamCount] = {Chorus::DelayL, Chorus::DelayR, Chorus::RateL, Chorus::RateR,
                                              Chorus::DepthL, Chorus::DepthR, Chorus::WetL,  Chorus::WetR,
                                              Chorus::DryL,   Chorus::DryR};

using R = Chorus::Record;
constexpr std::int32_t kA[12] = {-900, -900, 20, 20, 2000, 2000, -960, -960, 0, 0, 0, 0};

R MakeRecord(int rateL, int rateR, int delayL, int delayR, int wet, int dry, int depth, bool tailA) {
    R r{};
    r[Chorus::RateL] = rateL;
    r[Chorus::RateR] = rateR;
    r[Chorus::DelayL] = delayL;
    r[Chorus::DelayR] = delayR;
    r[Chorus::WetL] = r[Chorus::WetR] = wet;
    r[Chorus::DryL] = r[Chorus::DryR] = dry;
    r[Chorus::DepthL] = r[Chorus::DepthR] = depth;
    for (int i = 0; i < 12 && tailA; ++i) {
        r[static_cast<std::size_t>(10 + i)] = kA[i];
    }
    return r;
}

const std::vector<Chorus::Preset>& Factory() {
    static const std::vector<Chorus::Preset> presets = {
        {"Chorus", MakeRecord(80, 80, 400, 400, -44, -60, 30, true)},
        {"Flanger 1", MakeRecord(10, 10, 70, 70, -30, -30, 1000, true)},
        {"Flanger 2", MakeRecord(10, 10, 20, 20, -30, -30, 1000, true)},
        {"Stereo flanger", MakeRecord(39, 23, 20, 30, -30, -30, 1000, true)},
        {"13 Strings", MakeRecord(90, 90, 30, 30, 0, 0, 719, false)},
        {"ChOSCrus", MakeRecord(300, 300, 30, 30, 0, 0, 750, false)},
        {"Flange Bender", MakeRecord(203, 203, 30, 30, -39, -33, 1000, false)},
        {"Record Scratch", MakeRecord(200, 200, 3750, 3750, 0, -960, 712, false)},
        {"The 4 Chorus Men", MakeRecord(278, 278, 30, 30, -61, 0, 1000, false)},
        {"Vintage Flange", MakeRecord(39, 39, 20, 20, 0, 0, 302, false)},
        {"Off", MakeRecord(10, 10, 70, 70, -960, 0, 1000, true)},
    };
    return presets;
}

// A factory delay shortened by its depth, every step in single precision.
std::int32_t ShortenedDelay(std::int32_t delay, std::int32_t depth) {
    const float seconds = static_cast<float>(delay) / 10000.0f;
    const float shortened = seconds * -0.8f * (static_cast<float>(depth) / 1000.0f) + seconds;
    return static_cast<std::int32_t>(shortened * 10000.0f);
}

double Gain(std::int32_t tenths) {
    return tenths >= -959 ? std::pow(10.0, tenths / 200.0) : 0.0;
}

} // namespace

Chorus::Chorus() {
    for (const Preset& p : Factory()) {
        Preset copy = p;
        copy.values[DelayL] = ShortenedDelay(p.values[DelayL], p.values[DepthL]);
        copy.values[DelayR] = ShortenedDelay(p.values[DelayR], p.values[DepthR]);
        presets_.push_back(std::move(copy));
    }
    lines_[0].assign(192000, 0.0f);
    lines_[1].assign(192000, 0.0f);
    meters_[0] = std::make_unique<Quendra::LevelMeterProcessor>();
    meters_[1] = std::make_unique<Quendra::LevelMeterProcessor>();
}

Chorus::~Chorus() = default;

const Chorus::Preset& Chorus::FactoryPreset(int preset) {
    return Factory()[static_cast<std::size_t>(std::clamp(preset, 0, kPresetCount - 1))];
}

const EffectParamInfo* Chorus::GetParametersInfo() const {
    return Table().data();
}

Chorus::Record Chorus::Settings() const {
    Record r{};
    for (int i = 0; i < kRecordSize; ++i) {
        r[static_cast<std::size_t>(i)] = Load(record_[static_cast<std::size_t>(i)]);
    }
    return r;
}

bool Chorus::DoSetParam(int realIndex, float value, bool) {
    if (realIndex < 0 || realIndex >= kParamCount) {
        return true;
    }
    const float v = std::clamp(value, 0.0f, 1.0f);
    std::int32_t stored = 0;
    switch (realIndex / 2) {
    case 0:
        stored = static_cast<std::int32_t>(v * 10000.0f);
        break;
    case 1:
        stored = static_cast<std::int32_t>(v * 300.0f);
        break;
    case 2:
        stored = static_cast<std::int32_t>(v * 1000.0f);
        break;
    default:
        stored = static_cast<std::int32_t>(v * 1060.0f - 960.0f);
        break;
    }
    Store(record_[static_cast<std::size_t>(kSlotOf[realIndex])], stored);
    return true;
}

float Chorus::GetParamFromProp(int realIndex, int preset) {
    if (realIndex < 0 || realIndex >= kParamCount || preset >= kPresetCount) {
        return -1.0f;
    }
    const std::int32_t x =
        preset < 0
            ? Load(record_[static_cast<std::size_t>(kSlotOf[realIndex])])
            : presets_[static_cast<std::size_t>(preset)].values[static_cast<std::size_t>(kSlotOf[realIndex])];
    switch (realIndex / 2) {
    case 0:
        return static_cast<float>(x) / 10000.0f;
    case 1:
        return static_cast<float>(x) / 300.0f;
    case 2:
        return static_cast<float>(x) / 1000.0f;
    default:
        return static_cast<float>(x + 960) / 1060.0f;
    }
}

std::string Chorus::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? presets_[static_cast<std::size_t>(preset)].name
                                                : std::string();
}

void Chorus::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    const Record& values = presets_[static_cast<std::size_t>(preset)].values;
    for (int i = 0; i < kRecordSize; ++i) {
        Store(record_[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]);
    }
    SetNeedsCook();
}

std::wstring Chorus::GetParameterFormattedText(int publicIndex, double v) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return L" ";
    }
    wchar_t text[64] = {};
    switch (index / 2) {
    case 0:
        std::swprintf(text, 64, L"%.1f", static_cast<double>(RoundAway(v * 10000.0)) / 10.0);
        break;
    case 1:
        std::swprintf(text, 64, L"%.2f", static_cast<double>(RoundAway(v * 300.0)) / 100.0);
        break;
    case 2:
        std::swprintf(text, 64, L"%.1f", static_cast<double>(RoundAway(v * 1000.0)) / 10.0);
        break;
    default: {
        const long long n = RoundAway(v * 1060.0 - 960.0);
        return TenthsOrInf(n, n < -959) + L" " + Table()[static_cast<std::size_t>(index)].units;
    }
    }
    return std::wstring(text) + L" " + Table()[static_cast<std::size_t>(index)].units;
}

float Chorus::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    if (!StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float t = std::strtof(text.c_str(), nullptr);
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    switch (index / 2) {
    case 0:
        return t * 10.0f / 10000.0f;
    case 1:
        return t * 100.0f / 300.0f;
    case 2:
        return t * 10.0f / 1000.0f;
    default:
        return (t * 10.0f + 960.0f) / 1060.0f;
    }
}

void Chorus::GetSettingsChunk(std::vector<char>& chunk) {
    chunk.assign(kChunkSize, 0);
    PutChunkWord(chunk, 0, GetEffectWord());
    const Record r = Settings();
    for (int i = 0; i < kRecordSize; ++i) {
        PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i), r[static_cast<std::size_t>(i)]);
    }
}

void Chorus::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.size() < 4) {
        return;
    }
    SetEffectWord(ChunkWord(chunk, 0));
    const std::size_t step = chunk.size() == kChunkSize ? 4 : chunk.size() == kOldChunkSize ? 8 : 0;
    if (step == 0) {
        return;
    }
    for (int i = 0; i < kRecordSize; ++i) {
        Store(record_[static_cast<std::size_t>(i)], ChunkWord(chunk, 4 + step * static_cast<std::size_t>(i)));
    }
    SetNeedsCook();
}

void Chorus::InitializeXyEditingData(GenericUIData& data) {
    data.xyPages.push_back({{0, 2, 1, 3}, {0, 4, 1, 5}, {2, 4, 3, 5}});
    data.xyPages.push_back({{6, 8, 7, 9}});
    std::vector<int> all;
    for (int i = 0; i < kParamCount; ++i) {
        all.push_back(i);
    }
    data.groups.push_back(MakeGroup("Default", 0, {0, 3, 9, 4, 5}, all));
    data.groups.push_back(MakeGroup("Flangers", 1, {1, 2, 3, 6, 9}, all));
    data.groups.push_back(MakeGroup("Choruses", 2, {0, 4, 5, 8}, all));
}

void Chorus::InitResetProcessingLight(bool) {
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(lines_[ch].begin(), lines_[ch].end(), 0.0f);
        position_[ch] = 0;
        phase_[ch] = 0.0;
    }
}

void Chorus::CheckCookProperties(tWAVEFORMATEX* format, bool reset) {
    const double s = format->nSamplesPerSec > 0 ? static_cast<double>(format->nSamplesPerSec) : 44100.0;
    if (ClearNeedsCook()) {
        const Record r = Settings();
        for (int ch = 0; ch < 2; ++ch) {
            increment_[ch] = r[static_cast<std::size_t>(RateL + ch)] * 2.0 * std::numbers::pi / 100.0 / s;
            wet_[ch] = Gain(r[static_cast<std::size_t>(WetL + ch)]);
            dry_[ch] = Gain(r[static_cast<std::size_t>(DryL + ch)]);
            delayTarget_[ch] = std::trunc(s * r[static_cast<std::size_t>(DelayL + ch)] / 10000.0);
            depthTarget_[ch] =
                std::trunc(r[static_cast<std::size_t>(DepthL + ch)] * (delayTarget_[ch] * 0.5) / 1000.0);
        }
    }
    const int channels = std::min<int>(format->nChannels, 2);
    for (int ch = 0; ch < channels; ++ch) {
        Glide& c = current_[ch];
        if (c.depth < 0.0 || c.delay < 0.0) {
            c.depth = depthTarget_[ch];
            c.delay = delayTarget_[ch];
            previous_[ch] = c;
        } else {
            c.depth = (c.depth - depthTarget_[ch]) * 0.9 + depthTarget_[ch];
            c.delay = (c.delay - delayTarget_[ch]) * 0.9 + delayTarget_[ch];
        }
    }
    // Preparation may allocate: size the lines for twice the longest delay
    // at this rate. Processing never grows them; a reading that would not
    // fit is limited to the line instead (see ProcessChannel).
    if (reset) {
        const std::size_t longest = static_cast<std::size_t>(2.0 * s) + 2;
        for (auto& line : lines_) {
            if (line.size() < longest) {
                line.assign(longest, 0.0f);
            }
        }
    }
}

template <typename T>
void Chorus::ProcessChannel(int ch, T* samples, int stride, int frames) {
    std::vector<float>& line = lines_[ch];
    const double length = static_cast<double>(line.size());
    const Glide from = previous_[ch];
    const Glide to = current_[ch];
    const double limit = length - 2.0;
    const double wet = wet_[ch];
    const double dry = dry_[ch];
    std::size_t w = position_[ch];
    double phase = phase_[ch];
    for (int i = 0; i < frames; ++i) {
        const double f = frames > 1 ? static_cast<double>(i) / (frames - 1) : 1.0;
        double d = frames > 1 ? (to.depth - from.depth) * f + from.depth : to.depth;
        double delay = frames > 1 ? (to.delay - from.delay) * f + from.delay : to.delay;
        if (2.0 * d + delay > limit) {
            delay = std::min(delay, limit);
            d = std::max(0.0, (limit - delay) * 0.5);
        }
        double read = static_cast<double>(w) - (delay - d * (1.0 + std::sin(phase)));
        if (read < 0.0) {
            read += length;
        } else if (read >= length) {
            read -= length;
        }
        T& x = samples[static_cast<std::ptrdiff_t>(i) * stride];
        line[w] = static_cast<float>(x);
        const std::size_t k = std::min(static_cast<std::size_t>(read), line.size() - 1);
        const std::size_t k1 = k + 1 == line.size() ? 0 : k + 1;
        const double a = line[k];
        const double interpolated = a + (line[k1] - a) * (read - static_cast<double>(k));
        x = static_cast<T>(interpolated * wet + static_cast<double>(x) * dry);
        w = w + 1 == line.size() ? 0 : w + 1;
        phase += increment_[ch];
    }
    position_[ch] = w;
    phase_[ch] = std::fmod(phase, 2.0 * std::numbers::pi);
    previous_[ch] = current_[ch];
}

template <typename T>
void Chorus::ProcessAll(T** starts, int stride, int channelCount, int frames) {
    for (int ch = 0; ch < std::min(channelCount, 2); ++ch) {
        ProcessChannel(ch, starts[ch], stride, frames);
    }
}

void Chorus::BeginBuffer(tWAVEFORMATEX* format, const ProcessFlags& flags) {
    CheckCookProperties(format, false);
    if (flags.isPlaying != wasPlaying_) {
        InitResetProcessingLight(false);
        wasPlaying_ = flags.isPlaying;
    }
    StoreProcessFlags(flags);
}

void Chorus::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                           ProcessFlags& flags) {
    BeginBuffer(format, flags);
    if (format->wBitsPerSample == 64) {
        ProcessAll(channels, 1, format->nChannels, frames);
    } else {
        ProcessAll(reinterpret_cast<float**>(channels), 1, format->nChannels, frames);
    }
}

void Chorus::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                                   ProcessFlags& flags) {
    BeginBuffer(format, flags);
    const int count = format->nChannels;
    if (count < 1) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        double* starts[2] = {interleaved, interleaved + 1};
        ProcessAll(starts, count, count, frames);
    } else {
        float* base = reinterpret_cast<float*>(interleaved);
        float* starts[2] = {base, base + 1};
        ProcessAll(starts, count, count, frames);
    }
}

} // namespace Quendra::DSP
