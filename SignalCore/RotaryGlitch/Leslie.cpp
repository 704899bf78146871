#include "SignalCore/RotaryGlitch/Leslie.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Quendra {

QUENDRA_REGISTER_BUILTIN_EFFECT(1021, Leslie);

namespace {

const wchar_t* const kNames[Leslie::kParamCount] = {
    L"Input",     L"Speed",     L"Drum",     L"Horn",       L"Cabinet type",
    L"Drive",     L"Low",       L"Mid",      L"High",       L"Mic distance",
    L"Mic setup", L"Dry / wet", L"Out gain", L"Slow speed", L"Fast speed"};
const wchar_t* const kUnits[Leslie::kParamCount] = {L"",   L"",   L"dB", L"dB", L"",   L"",  L"dB", L"dB",
                                                    L"dB", L"cm", L"",   L"",   L"dB", L"%", L"%"};
constexpr int kSections[Leslie::kParamCount] = {0, 0, 0, 0, 1, 0, 1, 1, 1, 2, 2, 2, 2, 0, 0};
constexpr float kUnityLevel = 10.0f / 11.0f; // the float nearest 10/11: 0 dB reads 0.00
constexpr std::uint32_t kAllPending = (1u << Leslie::kParamCount) - 1;

// 66 v - 60 dB as a linear gain; silence at -60 dB and below.
float LevelGain(float v) {
    const double db = 66.0 * static_cast<double>(v) - 60.0;
    return db <= -60.0 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}

int CabinetIndex(float v) {
    return std::clamp(static_cast<int>(std::trunc(3.0f * v + 0.5f)), 0, 3);
}
int MicSetupIndex(float v) {
    return std::clamp(static_cast<int>(std::trunc(v + 0.5f)), 0, 1);
}
// A tone band's gain in dB as the chain holds it, in the chain's precision.
template <typename T>
T ToneDb(float v) {
    return std::clamp(T(24) * static_cast<T>(v) - T(12), T(-12), T(12));
}
template <typename T>
T DistanceCm(float v) {
    return T(80) * static_cast<T>(v) + T(20);
}

} // namespace

Leslie::Leslie() {
    const float initial[kParamCount] = {0.0f, 0.0f, kUnityLevel, kUnityLevel, 0.0f,        0.2f, 0.5f, 0.5f,
                                        0.5f, 0.0f, 0.0f,        1.0f,        kUnityLevel, 0.0f, 1.0f};
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(initial[i], std::memory_order_relaxed);
    }
    InitProcessor();
    for (int i = 0; i < kParamCount; ++i) {
        DSP::EffectParamInfo info = GetDefaultParamInfo();
        std::wcsncpy(info.units, kUnits[i], 31);
        std::wcsncpy(info.name, kNames[i], 31);
        if (i == Input || i == Speed || i == CabinetType || i == MicSetup) {
            info.type = 3;
        }
        if (i == Drum || i == Horn || i == OutGain) {
            info.defaultValue = kUnityLevel;
        }
        paramInfo_.push_back(info);
    }
}

Leslie::~Leslie() {
    doubleProcessor_.reset();
    floatProcessor_.reset();
}

template <typename F>
void Leslie::EachProcessor(F&& f) {
    if (floatProcessor_) {
        f(*floatProcessor_);
    }
    if (doubleProcessor_) {
        f(*doubleProcessor_);
    }
}

float Leslie::SpeedAmount() const {
    const float slow = Value(SlowSpeed);
    return Value(Speed) >= 0.5f ? std::max(Value(FastSpeed), slow) : slow;
}

void Leslie::InitProcessor() {
    doubleProcessor_.reset();
    floatProcessor_.reset();
    if (bitsPerSample_ == 32) {
        floatProcessor_ = std::make_unique<Processor<float>>();
    } else {
        doubleProcessor_ = std::make_unique<Processor<double>>();
    }
    // A new chain starts from its defaults: every setting goes to it again,
    // before the preparation, so the chain starts settled on them whichever
    // sample width it serves.
    inputMode_ = LeslieInputMode::Mono;
    pending_.fetch_or(kAllPending, std::memory_order_release);
    ApplyPending();
    const float amount = SpeedAmount();
    EachProcessor([&](auto& p) {
        using T = std::remove_reference_t<decltype(p.targetSpeeds[0])>;
        p.UpdateTargetSpeeds(static_cast<T>(amount));
        p.InitProperties(static_cast<T>(sampleRate_), maxFramesPerBuffer_);
    });
}

bool Leslie::DoSetParam(int index, float value, bool) {
    if (index < 0 || index >= kParamCount || !std::isfinite(value)) {
        return true;
    }
    if (index == SlowSpeed || index == FastSpeed) {
        value = std::clamp(value, 0.0f, 1.0f);
    }
    values_[index].store(value, std::memory_order_relaxed);
    pending_.fetch_or(1u << index, std::memory_order_release);
    return true;
}

void Leslie::ApplyPending() {
    const std::uint32_t bits = pending_.exchange(0, std::memory_order_acquire);
    if (bits == 0) {
        return;
    }
    auto has = [bits](int i) { return (bits & (1u << i)) != 0; };
    if (has(Input)) {
        const LeslieInputMode mode = Value(Input) > 0.75f ? LeslieInputMode::DualMono : LeslieInputMode::Mono;
        if (mode == LeslieInputMode::DualMono && inputMode_ != LeslieInputMode::DualMono) {
            EachProcessor([](auto& p) { p.SyncSecondRotors(); });
        }
        inputMode_ = mode;
    }
    if (has(Speed) || has(SlowSpeed) || has(FastSpeed)) {
        const float amount = SpeedAmount();
        EachProcessor([amount](auto& p) { p.UpdateTargetSpeeds(amount); });
    }
    if (has(Drum)) {
        drumGain_ = LevelGain(Value(Drum));
    }
    if (has(Horn)) {
        hornGain_ = LevelGain(Value(Horn));
    }
    if (has(OutGain)) {
        outGain_ = LevelGain(Value(OutGain));
    }
    if (has(DryWet)) {
        dryWet_ = Value(DryWet);
    }
    if (has(CabinetType)) {
        const int cabinet = CabinetIndex(Value(CabinetType));
        EachProcessor([cabinet](auto& p) { p.ApplyCabinet(cabinet); });
    }
    if (has(Drive)) {
        const float d = 9.0f * Value(Drive) + 1.0f;
        EachProcessor([d](auto& p) { p.ApplyDrive(d); });
    }
    for (int band = 0; band < 3; ++band) {
        if (has(Low + band)) {
            const float v = Value(Low + band);
            EachProcessor([band, v](auto& p) {
                using T = std::remove_reference_t<decltype(p.targetSpeeds[0])>;
                p.SetUserEqGain(band, ToneDb<T>(v));
            });
        }
    }
    if (has(MicDistance) || has(MicSetup)) {
        const float distance = Value(MicDistance);
        const int setup = MicSetupIndex(Value(MicSetup));
        EachProcessor([distance, setup](auto& p) {
            using T = std::remove_reference_t<decltype(p.targetSpeeds[0])>;
            p.mic.distanceCm = DistanceCm<T>(distance);
            p.mic.setup = setup;
            p.ApplyMicPlacement();
        });
    }
}

float Leslie::GetParam(int index) {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    const float v = Value(index);
    const bool single = bitsPerSample_ == 32;
    switch (index) {
    case Input:
        return v > 0.75f ? 1.0f : 0.0f;
    case Speed:
        return v >= 0.5f ? 1.0f : 0.0f;
    case CabinetType:
        return static_cast<float>(CabinetIndex(v)) / 3.0f;
    case Low:
    case Mid:
    case High: {
        const double db = single ? static_cast<double>(ToneDb<float>(v)) : ToneDb<double>(v);
        return static_cast<float>((db + 12.0) / 24.0);
    }
    case MicDistance: {
        const double cm = single ? static_cast<double>(DistanceCm<float>(v)) : DistanceCm<double>(v);
        return static_cast<float>((cm - 20.0) / 80.0);
    }
    case MicSetup:
        return static_cast<float>(MicSetupIndex(v));
    default:
        return v;
    }
}

void Leslie::SetMaximumFramesPerBuffer(int frames) {
    if (frames == maxFramesPerBuffer_) {
        return;
    }
    maxFramesPerBuffer_ = frames;
    const float amount = SpeedAmount();
    EachProcessor([&](auto& p) {
        using T = std::remove_reference_t<decltype(p.targetSpeeds[0])>;
        p.UpdateTargetSpeeds(static_cast<T>(amount));
        p.InitProperties(static_cast<T>(sampleRate_), frames);
    });
}

void Leslie::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    if (format->wBitsPerSample != bitsPerSample_) {
        bitsPerSample_ = format->wBitsPerSample;
        InitProcessor();
    }
    const float rate = static_cast<float>(format->nSamplesPerSec);
    if (rate > 0.0f && rate != sampleRate_) {
        sampleRate_ = rate;
        const float amount = SpeedAmount();
        EachProcessor([&](auto& p) {
            using T = std::remove_reference_t<decltype(p.targetSpeeds[0])>;
            p.UpdateTargetSpeeds(static_cast<T>(amount));
            p.InitProperties(static_cast<T>(rate), maxFramesPerBuffer_);
        });
    }
    ApplyPending();
    ClearNeedsCook();
}

template <typename T>
void Leslie::Run(Processor<T>& processor, double** channels, int frames, bool mono) {
    T* io[2] = {reinterpret_cast<T*>(channels[0]),
                mono ? reinterpret_cast<T*>(channels[0]) : reinterpret_cast<T*>(channels[1])};
    const int slice = processor.MaxFrames();
    const T w = static_cast<T>(dryWet_);
    const T G = static_cast<T>(outputMakeup_ * outGain_);
    if (frames <= 0 || slice <= 0) {
        processor.Process(io, 0, inputMode_, mono, drumGain_, hornGain_);
        return;
    }
    // Blocks longer than announced run in slices of the announced size.
    for (int done = 0; done < frames; done += slice) {
        const int n = std::min(slice, frames - done);
        T* part[2] = {io[0] + done, io[1] + done};
        processor.Process(part, n, inputMode_, mono, drumGain_, hornGain_);
        for (int ch = 0; ch < (mono ? 1 : 2); ++ch) {
            const T* wet = processor.wetBuffers[ch].data();
            T* out = part[ch];
            for (int i = 0; i < n; ++i) {
                out[i] = (out[i] * (T(1) - w) + wet[i] * w) * G;
            }
        }
    }
}

void Leslie::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                           DSP::ProcessFlags&) {
    CheckCookProperties(format, false);
    if (format->nChannels < 1) {
        return;
    }
    const bool mono = format->nChannels == 1;
    double hornSpeed, drumSpeed, hornAngle, drumAngle;
    if (format->wBitsPerSample == 32 && floatProcessor_) {
        Run(*floatProcessor_, channels, frames, mono);
        hornSpeed = floatProcessor_->hornRotors[0].speedHz;
        drumSpeed = floatProcessor_->drumRotors[0].speedHz;
        hornAngle = floatProcessor_->hornRotors[0].angle;
        drumAngle = floatProcessor_->drumRotors[0].angle;
    } else if (doubleProcessor_) {
        Run(*doubleProcessor_, channels, frames, mono);
        hornSpeed = doubleProcessor_->hornRotors[0].speedHz;
        drumSpeed = doubleProcessor_->drumRotors[0].speedHz;
        hornAngle = doubleProcessor_->hornRotors[0].angle;
        drumAngle = doubleProcessor_->drumRotors[0].angle;
    } else {
        return;
    }
    rotorsState_[0].exchange(static_cast<float>(hornSpeed));
    rotorsState_[1].exchange(static_cast<float>(drumSpeed));
    rotorsState_[2].exchange(static_cast<float>(hornAngle));
    rotorsState_[3].exchange(static_cast<float>(drumAngle));
}

LeslieRotorsState Leslie::GetRotorsState() const {
    LeslieRotorsState state;
    state.hornSpeed = rotorsState_[0].load(std::memory_order_relaxed);
    state.drumSpeed = rotorsState_[1].load(std::memory_order_relaxed);
    state.hornAngle = rotorsState_[2].load(std::memory_order_relaxed);
    state.drumAngle = rotorsState_[3].load(std::memory_order_relaxed);
    return state;
}

void Leslie::GetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(static_cast<std::int32_t>(kChunkVersion));
    for (int index : {Input, Speed, Horn, Drum, CabinetType, Drive, Low, Mid, High, MicDistance, MicSetup,
                      DryWet, OutGain, SlowSpeed, FastSpeed}) {
        file.WriteData(GetParam(index));
    }
    chunk = file.ToVector();
}

void Leslie::SetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    std::int32_t version = 0;
    file.ReadData(version);
    auto apply = [&](int index) {
        float v = 0.0f;
        file.ReadData(v);
        DoSetParam(index, v, false);
    };
    for (int index : {Input, Speed, Horn, Drum, CabinetType, Drive, Low, Mid, High, MicDistance, MicSetup,
                      DryWet, OutGain}) {
        apply(index);
    }
    if (version == 2) {
        float unused = 0.0f;
        file.ReadData(unused);
    }
    float slow = 0.0f, fast = 1.0f;
    if (version >= 4) {
        file.ReadData(slow);
        file.ReadData(fast);
    }
    DoSetParam(SlowSpeed, slow, false);
    DoSetParam(FastSpeed, fast, false);
    SetNeedsCook();
}

std::wstring Leslie::GetParamName(int index, bool) {
    return index >= 0 && index < kParamCount ? kNames[index] : L"";
}

std::wstring Leslie::GetParamUnitsText(int index) {
    return index >= 0 && index < kParamCount ? kUnits[index] : L"";
}

std::wstring Leslie::GetParameterFormattedText(int index, double value) {
    if (index == Speed) {
        return value >= 0.5 ? L"Fast" : L"Slow";
    }
    wchar_t text[50] = {};
    switch (index) {
    case Drum:
    case Horn:
    case OutGain:
        std::swprintf(text, 50, L"%.2f", 66.0 * value - 60.0);
        break;
    case Drive:
        std::swprintf(text, 50, L"%d", static_cast<int>(std::trunc(9.0 * value + 1.0)));
        break;
    case Low:
    case Mid:
    case High:
        std::swprintf(text, 50, L"%.2f", 24.0 * value - 12.0);
        break;
    case MicDistance:
        std::swprintf(text, 50, L"%d", static_cast<int>(std::trunc(80.0 * value + 20.0)));
        break;
    case DryWet: {
        const int k = static_cast<int>(std::round(100.0 * value));
        std::swprintf(text, 50, L"D %d%% - W %d%%", 100 - k, k);
        break;
    }
    case SlowSpeed:
    case FastSpeed:
        std::swprintf(text, 50, L"%d", static_cast<int>(std::round(100.0 * value)));
        break;
    default:
        break;
    }
    return std::wstring(text) + L" " + GetParamUnitsText(index);
}

std::vector<std::string> Leslie::GetParameterAvailableValues(int index) {
    switch (index) {
    case Input:
        if (GetChannelCount() == 1) {
            return {"Mono"};
        }
        return {"Mono", "Dual mono"};
    case Speed:
        return {"Slow", "Fast"};
    case CabinetType:
        return {"122 warm/balanced", "31H darker/mid-forward", "760 solid-state stage",
                "Flat bypass (no EQ, unity gain)"};
    case MicSetup:
        return {"90 (Front)", "180 (Side)"};
    default:
        return {};
    }
}

float Leslie::GetParamValueNormalizedFromText(int index, std::string text) {
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    switch (index) {
    case Drum:
    case Horn:
    case OutGain:
        return (x + 60.0f) / 66.0f;
    case CabinetType:
        return x / 3.0f;
    case Drive:
        return (x - 1.0f) / 9.0f;
    case Low:
    case Mid:
    case High:
        return (x + 12.0f) / 24.0f;
    case MicDistance:
        return (x - 20.0f) / 80.0f;
    case DryWet:
    case SlowSpeed:
    case FastSpeed:
        return x / 100.0f;
    default:
        return x;
    }
}

void Leslie::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info.section = kSections[index];
    }
}

template class LeslieProcessor<float>;
template class LeslieProcessor<double>;

} // namespace Quendra
