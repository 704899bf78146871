#include "SignalCore/EffectFramework/TubeDistorsion.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cwchar>
#include <type_traits>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1006, TubeDistorsion);

namespace {

const std::vector<EffectParamInfo>& Table() {
    static const std::vector<EffectParamInfo> table = Classic::MakeParamTable({
        {L"Boost L", L"Amount ", 0.5f},
        {L"Boost R", L"Amount ", 0.5f},
        {L"Drive L", L"Amount ", 0.5f},
        {L"Drive R", L"Amount ", 0.5f},
        {L"Tone L", L" ", 0.5f},
        {L"Tone R", L" ", 0.5f},
        {L"Function L", L"Type", 0.5f, 3},
        {L"Function R", L"Type", 0.5f, 3},
        {L"Oversampling L", L"x ", 0.5f, 3},
        {L"Oversampling R", L"x ", 0.5f, 3},
    });
    return table;
}

struct PresetRecord {
    const char* name;
    float boost, drive, tone, function, oversampling;
};
const PresetRecord kPresets[TubeDistorsion::kPresetCount] = {
    {"(Default)", 0, 0, 1, 0, 0},
    {"Tube Distortion", 0.5f, 0.3f, 1, 0, 0},
    {"Oversampled Distortion", 0.5f, 0.3f, 1, 0, 0.3f},
    {"70s Muff", 0.591f, 0.774f, 0, 0.545f, 0.442f},
    {"BRMC Bass Fuzz", 0.335f, 0.526f, 0, 0, 0.199f},
    {"Bass Overdrive", 0.128f, 0.437f, 0.245f, 0, 0.321f},
    {"Blues Drive", 0.2f, 0.363f, 0.756f, 0.848f, 0.243f},
    {"Classic Stratortion", 0, 0.007f, 0.819f, 0.526f, 0.583f},
    {"Clean Boost", 0.899f, 0, 1, 1, 0},
    {"Country Crunch", 0.036f, 0.162f, 0.497f, 0, 0},
    {"DI Bass", 0, 0.929f, 0, 0.453f, 0},
    {"Drum Kit Warmer", 0.116f, 0.176f, 1, 0, 0},
    {"Fuzz Box", 0.276f, 0.924f, 0, 0, 0},
    {"Lester Paula Fuzz", 0.26f, 0.542f, 0.512f, 0.526f, 0},
    {"Lofi Drum Kit Amp", 0.059f, 0.872f, 0.061f, 0.342f, 0.738f},
    {"NY Vocal Grit", 0.081f, 0.444f, 1, 0.302f, 0},
    {"Overstellar Tele Drive", 0.311f, 0.124f, 0.756f, 0, 0},
    {"Riffstortion", 0.965f, 0.003f, 0.704f, 0.763f, 0.49f},
    {"Slide Guitar Drive", 0.738f, 0.25f, 0.276f, 0.142f, 0},
    {"Snare Warmth", 0.092f, 0.224f, 1, 0.21f, 0},
    {"Strata Boost", 0.859f, 0, 0.829f, 0.555f, 0.726f},
    {"Studio Vocal Howl", 0.44f, 0.056f, 1, 1, 0},
    {"Vocal Boost", 0.409f, 0, 1, 0.512f, 0},
    {"Rage Oversampled Distorsion", 0.5f, 0.8f, 1, 0, 0.6f},
};

float PresetValue(int preset, int index) {
    const PresetRecord& p = kPresets[preset];
    const float values[5] = {p.boost, p.drive, p.tone, p.function, p.oversampling};
    return values[index / 2];
}

} // namespace

void TubeDistorsion::ProcessSettings::Prepare(int newFactor, int maxFrames) {
    factor = newFactor;
    for (auto& buffer : buffers) {
        buffer.assign(static_cast<std::size_t>(maxFrames) * static_cast<std::size_t>(factor), 0.0);
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (factor == 1) {
            up[ch].reset();
            down[ch].reset();
            continue;
        }
        up[ch] = std::make_unique<SamplingFrequencyConverter>();
        up[ch]->InitConversionByFactors(factor, 1);
        up[ch]->Init(1);
        down[ch] = std::make_unique<SamplingFrequencyConverter>();
        down[ch]->InitConversionByFactors(1, factor);
        down[ch]->Init(1);
    }
}

TubeDistorsion::TubeDistorsion() {
    for (auto& v : values_) {
        v.store(0.0f, std::memory_order_relaxed);
    }
}

TubeDistorsion::~TubeDistorsion() = default;

const EffectParamInfo* TubeDistorsion::GetParametersInfo() const {
    return Table().data();
}

_transform_prop TubeDistorsion::Values() const {
    _transform_prop p;
    for (int i = 0; i < kParamCount; ++i) {
        p.values[i] = values_[i].load(std::memory_order_relaxed);
    }
    return p;
}

int TubeDistorsion::ProcessingFactor() const {
    return settings_[exchange_.load() & 0xFFFFu].factor;
}

void TubeDistorsion::PrepareFactor(int factor) {
    // Withdraw a hand-over the audio thread has not taken yet; if it has,
    // the configuration it took is now the one in use.
    std::uint32_t word = exchange_.load();
    if ((word & kPending) != 0 && settings_[(word & 0xFFFFu) ^ 1u].factor == factor) {
        return; // already prepared and waiting
    }
    while ((word & kPending) != 0 && !CompareAndExchange(word, word & 0xFFFFu)) {
        word = exchange_.load();
    }
    const std::uint32_t inUse = exchange_.load() & 0xFFFFu;
    if (settings_[inUse].factor == factor) {
        return;
    }
    const std::uint32_t idle = inUse ^ 1u;
    settings_[idle].Prepare(factor, maxFrames_);
    exchange_.store(inUse | kPending);
}

bool TubeDistorsion::DoSetParam(int index, float value, bool) {
    if (index >= 0 && index < kParamCount) {
        values_[index].store(value, std::memory_order_relaxed);
        pending_.RaiseFromAnyThread(1u << index);
    }
    PrepareFactor(VirtualTubeAmp::FactorOf(values_[9].load(std::memory_order_relaxed)));
    return true;
}

float TubeDistorsion::GetParamFromProp(int index, int preset) {
    if (index < 0 || index >= kParamCount || preset >= kPresetCount) {
        return -1.0f;
    }
    return preset < 0 ? values_[index].load(std::memory_order_relaxed) : PresetValue(preset, index);
}

std::string TubeDistorsion::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void TubeDistorsion::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(PresetValue(preset, i), std::memory_order_relaxed);
    }
    pending_.RaiseFromAnyThread((1u << kParamCount) - 1u);
    // The new factor is prepared here, on the calling thread.
    PrepareFactor(VirtualTubeAmp::FactorOf(values_[9].load(std::memory_order_relaxed)));
    SetNeedsCook();
}

std::vector<std::string> TubeDistorsion::GetParameterAvailableValues(int index) {
    if (index == 6 || index == 7) {
        return {"Martens", "Doidic S.", "Doidic A.", "Araya-S."};
    }
    if (index == 8 || index == 9) {
        return {"1", "2", "4", "8", "12", "16"};
    }
    return {};
}

std::wstring TubeDistorsion::GetParameterFormattedText(int publicIndex, double value) {
    const int index = RealIndexOf(publicIndex);
    const double v = value;
    const int percent = static_cast<int>(v * 100.0);
    wchar_t text[50] = {};
    const wchar_t* name = nullptr;
    switch (index) {
    case 0:
    case 1:
        name = v <= 0 ? L"None" : v < 0.15 ? L"Weak" : v < 0.25 ? L"Tiny" : v < 0.65 ? L"Fat" : L"Strong";
        break;
    case 2:
    case 3:
        name = v <= 0 ? L"None" : v < 0.5 ? L"Easy" : v < 0.7 ? L"Fast" : v < 0.85 ? L"Angry" : L"Furious";
        break;
    case 4:
    case 5:
        name = v >= 1     ? L"None"
               : v < -1   ? nullptr
               : v < 0.25 ? L"Obscure"
               : v < 0.5  ? L"Cloudy"
               : v < 0.75 ? L"Bright"
                          : L"Holy";
        break;
    case 6:
    case 7: {
        const wchar_t* function = v <= -1    ? nullptr
                                  : v < 0.25 ? L"Martens"
                                  : v < 0.5  ? L"Doidic S."
                                  : v < 0.75 ? L"Doidic A."
                                             : L"Araya-S.";
        if (function) {
            std::swprintf(text, 50, L"%ls", function);
        }
        return text;
    }
    case 8:
    case 9: {
        if (v < -1) {
            return L"";
        }
        const int factor = v < 0.18 ? 1 : v < 0.36 ? 2 : v < 0.54 ? 4 : v < 0.72 ? 8 : v < 0.8 ? 12 : 16;
        std::swprintf(text, 50, L"%d", factor);
        return text;
    }
    default:
        return L"";
    }
    if (name) {
        std::swprintf(text, 50, L"%ls | %d", name, percent);
    }
    return text;
}

float TubeDistorsion::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    if (!StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float t = std::strtof(text.c_str(), nullptr);
    const int index = RealIndexOf(publicIndex);
    if (index >= 0 && index <= 5) {
        return t / 100.0f;
    }
    if (index == 6 || index == 7) {
        return t;
    }
    if (index == 8 || index == 9) {
        switch (static_cast<int>(t)) {
        case 1:
            return 0.0f;
        case 2:
            return 0.24f;
        case 4:
            return 0.48f;
        case 8:
            return 0.64f;
        case 12:
            return 0.76f;
        default:
            return 0.9f;
        }
    }
    return 0.0f;
}

void TubeDistorsion::InitializeXyEditingData(GenericUIData& data) {
    auto at = [this](int i) { return IsReversedOrder() ? kParamCount - 1 - i : i; };
    data.xyPages.push_back({PluginParamXYCoupleInfo{at(6), at(4), at(7), at(5)}});
    data.xyPages.push_back({PluginParamXYCoupleInfo{at(2), at(0), at(3), at(1)}});
    std::vector<int> all;
    for (int i = 0; i < kParamCount; ++i) {
        all.push_back(i);
    }
    const struct {
        const char* name;
        std::vector<int> presets;
    } groups[] = {{"Default", {0, 1, 8, 7, 11}},
                  {"Guitar", {7, 13, 20}},
                  {"Guitar - Clean", {6, 9, 16}},
                  {"Guitar - Heavy", {3, 18, 12}},
                  {"Guitar - Heavier", {23, 17, 12}},
                  {"Bass", {4, 5, 10}},
                  {"Drums", {11, 14, 19}},
                  {"Vocal", {15, 21, 22}}};
    int number = 0;
    for (const auto& group : groups) {
        data.groups.push_back(MakeGroup(group.name, number++, group.presets, all));
    }
}

void TubeDistorsion::GetSettingsChunk(std::vector<char>& chunk) {
    chunk.assign(kChunkSize, 0);
    Classic::PutChunkWord(chunk, 0, GetEffectWord());
    for (int i = 0; i < kParamCount; ++i) {
        Classic::PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i),
                              std::bit_cast<std::int32_t>(values_[i].load(std::memory_order_relaxed)));
    }
}

void TubeDistorsion::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.size() != kChunkSize) {
        throw QuendraException(GetName() + ": damaged settings data (" + std::to_string(chunk.size()) +
                               " bytes)");
    }
    SetEffectWord(Classic::ChunkWord(chunk, 0));
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(std::bit_cast<float>(Classic::ChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i))),
                         std::memory_order_relaxed);
    }
    pending_.RaiseFromAnyThread((1u << kParamCount) - 1u);
    PrepareFactor(VirtualTubeAmp::FactorOf(values_[9].load(std::memory_order_relaxed)));
    SetNeedsCook();
}

void TubeDistorsion::Cleanup() {
    for (auto& s : settings_) {
        std::fill(s.buffers[0].begin(), s.buffers[0].end(), 0.0);
        std::fill(s.buffers[1].begin(), s.buffers[1].end(), 0.0);
    }
}

void TubeDistorsion::CheckCookProperties(tWAVEFORMATEX*, bool reset) {
    if (reset) {
        // Preparation: both configurations for the longest block.
        for (auto& s : settings_) {
            s.Prepare(s.factor, maxFrames_);
        }
        pending_.ClearFromAnyThread();
        model_.setParam(Values(), 10);
        ClearNeedsCook();
        return;
    }
    ClearNeedsCook();
}

void TubeDistorsion::ApplyPendingToModel() {
    const std::uint32_t bits = pending_.TakeOnAudioThread();
    if (bits == 0) {
        return;
    }
    const _transform_prop values = Values();
    for (int i = 0; i < kParamCount; ++i) {
        if ((bits & (1u << i)) != 0) {
            model_.setParam(values, i);
        }
    }
}

template <typename T>
void TubeDistorsion::Process(T** channels, int frames, int channelCount) {
    model_.processTone(channels, frames, channelCount);
    ProcessSettings& s = settings_[exchange_.load() & 0xFFFFu];
    if (s.factor == 1 || frames * s.factor > static_cast<int>(s.buffers[0].size())) {
        model_.processTube(channels, frames, channelCount);
        return;
    }
    using InTag = std::conditional_t<sizeof(T) == 8, tipo_doublebit, tipo_floatbit>;
    using OutTag = std::conditional_t<sizeof(T) == 8, tipo_doublebit_outd, tipo_floatbit_outd>;
    double* work[2] = {s.buffers[0].data(), s.buffers[1].data()};
    const int up = frames * s.factor;
    for (int ch = 0; ch < channelCount; ++ch) {
        s.up[ch]->sfreq_conversion_core_block<InTag, tipo_doublebit_outd>(
            frames, reinterpret_cast<const std::uint8_t*>(channels[ch]), up,
            reinterpret_cast<std::uint8_t*>(work[ch]), 1, sizeof(T), sizeof(double), nullptr);
    }
    model_.processTube(work, up, channelCount);
    for (int ch = 0; ch < channelCount; ++ch) {
        s.down[ch]->sfreq_conversion_core_block<tipo_doublebit, OutTag>(
            up, reinterpret_cast<const std::uint8_t*>(work[ch]), frames,
            reinterpret_cast<std::uint8_t*>(channels[ch]), 1, sizeof(double), sizeof(T), nullptr);
    }
}

void TubeDistorsion::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                                   ProcessFlags&) {
    CheckCookProperties(format, false);
    std::uint32_t word = exchange_.load();
    if ((word & kPending) != 0) {
        CompareAndExchange(word, (word & 0xFFFFu) ^ 1u);
    }
    ApplyPendingToModel();
    const int count = std::min<int>(format->nChannels, 2);
    if (frames <= 0 || count <= 0) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        Process(channels, frames, count);
    } else {
        Process(reinterpret_cast<float**>(channels), frames, count);
    }
}

} // namespace Quendra::DSP
