#include "SignalCore/ChannelEQ/MultiBandDynEq.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/Decibels.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace Quendra::DSP::MultiBandDynEq {

namespace {

constexpr std::size_t kLegacyChunkSize = kParamCount * 4; // 1768: the bare values

int KeyOf(int index) {
    return index < kNumActiveBandsIndex ? index % kParamsPerBand : index;
}

bool ValidIndex(int index) {
    return index >= 0 && index < kParamCount;
}

void CopyText(wchar_t (&target)[32], const wchar_t* text) {
    std::wcsncpy(target, text, 31);
    target[31] = L'\0';
}

float QualityOfCode(int code) {
    const float q = static_cast<float>(code - 1) / 1000.0f;
    return 99.9f * (q * q) + 0.1f;
}

// Rounds half away from zero the way the preset store does.
int RoundCode(double value) {
    return static_cast<int>(value + (value < 0.0 ? -0.49999997 : 0.49999997));
}

int CodeOfQuality(double q) {
    // A quality that is not a finite number (damaged data) is taken as the
    // nearest end of the range, so the conversion stays defined.
    if (std::isnan(q)) {
        q = 0.1;
    }
    q = std::min(q, 100.0);
    return RoundCode(std::sqrt(std::max(0.0, (q - 0.1) / 99.9)) * 1000.0 + 1.0);
}

int FilterTypeOfShape(int shape) {
    static const int kTypes[6] = {HighPass, LowShelf, Peak, HighShelf, LowPass, WidePeak};
    return shape >= 0 && shape <= 5 ? kTypes[shape] : Peak;
}

// The table default of every key of a band (odd keys 0).
float BandDefault(int key) {
    switch (key) {
    case Frequency:
        return 1000.0f;
    case Quality:
        return 0.75f;
    case Type:
        return 2.0f;
    case Threshold:
        return -20.0f;
    case Attack:
    case Release:
        return 5.0f;
    case Bypass:
        return 1.0f;
    default:
        return 0.0f;
    }
}

} // namespace

// ----------------------------------------------------------- defaults ----

MultiBandDynEqParamsDefault& MultiBandDynEqParamsDefault::getInstance() {
    static MultiBandDynEqParamsDefault instance;
    return instance;
}

MultiBandDynEqParamsDefault::MultiBandDynEqParamsDefault()
    : typeNames_{"High Pass", "Low Shelf", "Peak", "High Shelf", "Low Pass"},
      orderNames_{"Second Order", "Fourth Order"}, modeNames_{"To Zero", "To Peak"} {
    struct Row {
        int key;
        const wchar_t* name;
        const wchar_t* units;
        int kind;
        float minimum, maximum;
        bool shown;
    };
    // The Type row spans the six shapes, so its normalized value is usable.
    const Row rows[] = {
        {Frequency, L"Frequency", L"Hz", 0, 20.0f, 24000.0f, true},
        {Quality, L"Quality", L"", 0, 0.1f, 100.0f, true},
        {Gain, L"Gain", L"dB", 0, -30.0f, 30.0f, true},
        {Type, L"Type", L"", 3, 0.0f, 5.0f, false},
        {Order, L"Order", L"", 3, 0.0f, 1.0f, false},
        {DynamicOn, L"Dynamic On", L"", 0, 0.0f, 1.0f, false},
        {DynamicGain, L"Dynamic gain", L"dB", 0, -30.0f, 30.0f, true},
        {Threshold, L"Threshold", L"dB", 0, -72.0f, 0.0f, true},
        {Attack, L"Attack Time", L"ms", 0, 0.1f, 100.0f, true},
        {Release, L"Release Time", L"ms", 0, 0.1f, 100.0f, true},
        {Bypass, L"Bypass", L"", 2, 0.0f, 1.0f, false},
    };
    EffectParamInfo empty;
    empty.type = 0;
    empty.secondWord = 0;
    empty.minimum = empty.maximum = empty.defaultValue = 0.0f;
    empty.automatable = false;
    for (int b = 0; b < kBands; ++b) {
        for (int key = 0; key < kParamsPerBand; ++key) {
            table_[b * kParamsPerBand + key] = empty;
        }
        for (const Row& row : rows) {
            EffectParamInfo& info = table_[b * kParamsPerBand + row.key];
            info = QuendraEffectBase::GetDefaultParamInfo();
            info.type = row.kind;
            info.minimum = row.minimum;
            info.maximum = row.maximum;
            CopyText(info.name, row.name);
            CopyText(info.units, row.units);
            info.automatable = row.shown;
        }
    }
    for (int index : {kNumActiveBandsIndex, kDisplayedBandIndex}) {
        EffectParamInfo& info = table_[index];
        info = QuendraEffectBase::GetDefaultParamInfo();
        info.type = 0;
        info.minimum = index == kNumActiveBandsIndex ? 1.0f : 0.0f;
        info.maximum = index == kNumActiveBandsIndex ? 20.0f : 19.0f;
        CopyText(info.name, index == kNumActiveBandsIndex ? L"numActiveBands" : L"displayedBand");
        info.automatable = false;
    }
    for (int i = 0; i < kParamCount; ++i) {
        initialValues_[i] =
            i < kNumActiveBandsIndex ? BandDefault(KeyOf(i)) : (i == kNumActiveBandsIndex ? 3.0f : 1.0f);
        if (table_[i].maximum != table_[i].minimum) {
            table_[i].defaultValue = ToNormalized(i, initialValues_[i]);
        }
    }
    // Bands 0 to 2 start as the preset "Default".
    const struct {
        float hz;
        int code;
        float type;
    } first[3] = {{100.0f, 116, 1.0f}, {2500.0f, 191, 2.0f}, {6000.0f, 116, 3.0f}};
    for (int b = 0; b < 3; ++b) {
        float* band = &initialValues_[b * kParamsPerBand];
        band[Frequency] = first[b].hz;
        band[Quality] = QualityOfCode(first[b].code);
        band[Gain] = 0.0f;
        band[Type] = first[b].type;
        band[DynamicGain] = -3.0f;
        band[Bypass] = 0.0f;
    }
    LoadPresets();
}

void MultiBandDynEqParamsDefault::LoadPresets() {
    const auto& loader = EqPluginLoadTrackEqPresets();
    if (!loader) {
        return;
    }
    presets_ = loader(false);
    std::stable_sort(presets_.begin(), presets_.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    builtin_effects_data standard;
    standard.numBands = 3;
    for (int b = 0; b < 20; ++b) {
        standard.bands[b] = EqPositionDefault(b);
        standard.bands[b].bypass = b < 3 ? 0 : 1;
    }
    std::fill(std::begin(standard.reserved), std::end(standard.reserved), 0);
    standard.phaseShift = 0;
    presets_.insert(presets_.begin(), {standard, "Default"});
}

float MultiBandDynEqParamsDefault::ToPlain(int index, float v) const {
    const int key = KeyOf(index);
    const float minimum = table_[index].minimum, maximum = table_[index].maximum;
    if (key == Frequency) {
        const double cube = static_cast<double>(v) * v * v;
        return minimum + (maximum - minimum) * static_cast<float>(cube);
    }
    if (key == Quality) {
        return 99.9f * v * v + 0.1f;
    }
    return minimum + (maximum - minimum) * v;
}

float MultiBandDynEqParamsDefault::ToNormalized(int index, float p) const {
    const int key = KeyOf(index);
    const float minimum = table_[index].minimum, maximum = table_[index].maximum;
    float v;
    if (key == Frequency) {
        v = std::pow((p - minimum) / (maximum - minimum), 0.33333f);
    } else if (key == Quality) {
        v = static_cast<float>(std::sqrt(std::max(0.0, (static_cast<double>(p) - 0.1) / 99.9)));
    } else {
        v = (p - minimum) / (maximum - minimum);
    }
    if (std::isnan(v)) {
        return 1.0f;
    }
    return std::max(std::min(v, 1.0f), 0.0f);
}

EqPresetList& dynEQUserPresets() {
    static EqPresetList presets;
    return presets;
}

// -------------------------------------------------------------- effect ----

MultiBandDynEq::MultiBandDynEq() {
    MultiBandDynEqParamsDefault::getInstance();
    automation_ = std::make_unique<SampleAccurateAutomation>(kParamCount);
    paramsChanged_ = true;
    bandChanged_[0] = true;
    cookedFormat_.nChannels = 0;
    cookedFormat_.nSamplesPerSec = 0;
    for (auto& analyser : analysers_) {
        analyser = std::make_unique<qekspectrum>(analyserSettings_);
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int b = 0; b < kBands; ++b) {
            DoAllocateFilters(filtersFloat_[ch], b, -1, -1);
            DoAllocateFilters(filtersDouble_[ch], b, -1, -1);
        }
    }
    InitializeParamsFromDefault();
    automationParamsFloat_.reserve(kMaxAutomatedFrames);
    automationParamsDouble_.reserve(kMaxAutomatedFrames);
    plainChanges_.reserve(1024);
    SetSidechainBusNumChannels(GetNumSidechainBusses() - 1, 0);
}

MultiBandDynEq::~MultiBandDynEq() {
    for (int ch = 0; ch < 2; ++ch) {
        FreeBandFilters(filtersFloat_[ch]);
        FreeBandFilters(filtersDouble_[ch]);
    }
}

void MultiBandDynEq::InitializeParamsFromDefault() {
    const auto& initial = MultiBandDynEqParamsDefault::getInstance().InitialValues();
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(initial[i], std::memory_order_relaxed);
    }
    const EffectParamInfo* table = MultiBandDynEqParamsDefault::getInstance().Table();
    uiInfo_.assign(kParamCount, PluginParameterInfo{});
    for (int i = 0; i < kParamCount; ++i) {
        PluginParameterInfo& info = uiInfo_[i];
        info.index = i;
        info.automationType = table[i].type == 3 ? 2 : (table[i].type == 2 ? 1 : 0);
        info.section = 0;
        info.gridPosition = i;
        info.automatable = true;
    }
    uiInfo_[Type].valueTexts = MultiBandDynEqParamsDefault::getInstance().TypeNames();
    uiInfo_[Order].valueTexts = MultiBandDynEqParamsDefault::getInstance().OrderNames();
}

void MultiBandDynEq::MarkChanged(int index) {
    if (holdChanges_) {
        return;
    }
    if (index < kNumActiveBandsIndex) {
        bandChanged_[index / kParamsPerBand].store(true, std::memory_order_release);
    }
    paramsChanged_.store(true, std::memory_order_release);
}

void MultiBandDynEq::MarkEverything() {
    for (auto& flag : bandChanged_) {
        flag.store(true, std::memory_order_release);
    }
    paramsChanged_.store(true, std::memory_order_release);
}

bool MultiBandDynEq::DoSetParam(int index, float normalized, bool notify) {
    if (!ValidIndex(index)) {
        return false;
    }
    DoSetParamPlain(index, MultiBandDynEqParamsDefault::getInstance().ToPlain(index, normalized), notify);
    return true;
}

void MultiBandDynEq::DoSetParamPlain(int index, float plain, bool) {
    if (!ValidIndex(index)) {
        return;
    }
    values_[index].store(plain, std::memory_order_relaxed);
    MarkChanged(index);
}

float MultiBandDynEq::GetParam(int index) {
    if (!ValidIndex(index)) {
        return 0.0f;
    }
    return MultiBandDynEqParamsDefault::getInstance().ToNormalized(index, GetParamPlain(index));
}

float MultiBandDynEq::GetParamPlain(int index) const {
    return ValidIndex(index) ? values_[index].load(std::memory_order_relaxed) : 0.0f;
}

const EffectParamInfo* MultiBandDynEq::GetParametersInfo() const {
    return MultiBandDynEqParamsDefault::getInstance().Table();
}

std::wstring MultiBandDynEq::GetParamName(int index, bool) {
    const EffectParamInfo* table = GetParametersInfo();
    if (index < 0 || index >= kNumActiveBandsIndex || !table[index].automatable) {
        return {};
    }
    return std::wstring(table[index].name) + L" (band " + std::to_wstring(index / kParamsPerBand + 1) + L")";
}

std::wstring MultiBandDynEq::GetParameterFormattedText(int index, double normalized) {
    if (!ValidIndex(index)) {
        return {};
    }
    const EffectParamInfo& row = GetParametersInfo()[index];
    if (row.type == 2) {
        return normalized >= 0.5 ? L"On" : L"Off";
    }
    wchar_t text[64];
    const float plain =
        MultiBandDynEqParamsDefault::getInstance().ToPlain(index, static_cast<float>(normalized));
    std::swprintf(text, 64, L"%2.2f", static_cast<double>(plain));
    return std::wstring(text) + L" " + row.units;
}

float MultiBandDynEq::GetParamValueNormalizedFromText(int index, std::string text) {
    if (!ValidIndex(index)) {
        return -1.0f;
    }
    char* end = nullptr;
    const float plain = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    return MultiBandDynEqParamsDefault::getInstance().ToNormalized(index, plain);
}

void MultiBandDynEq::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (ValidIndex(index) && static_cast<std::size_t>(index) < uiInfo_.size()) {
        info = uiInfo_[index];
    }
}

// ---------------------------------------------------------- the state ----

void MultiBandDynEq::GetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    auto put = [&file](const void* word) {
        if (file.Write(word, 4) != 4) {
            throw QuendraException("Error writing data");
        }
    };
    const float marker = -1.0f;
    const std::int32_t version = 1, count = kParamCount;
    put(&marker);
    put(&version);
    put(&count);
    for (const auto& value : values_) {
        const float v = value.load(std::memory_order_relaxed);
        put(&v);
    }
    chunk = file.ToVector();
}

void MultiBandDynEq::SetSettingsChunk(std::vector<char>& chunk) {
    // Damaged data is refused whole: the current settings stay as they are.
    if (chunk.size() < kLegacyChunkSize) {
        throw QuendraException("Dynamic EQ: damaged settings data (" + std::to_string(chunk.size()) +
                               " bytes)");
    }
    std::array<float, kParamCount> loaded;
    for (int i = 0; i < kParamCount; ++i) {
        loaded[i] = values_[i].load(std::memory_order_relaxed);
    }
    float marker = 0.0f;
    std::memcpy(&marker, chunk.data(), 4);
    if (!(marker < 0.0f)) {
        std::memcpy(loaded.data(), chunk.data(), kLegacyChunkSize);
    } else {
        BrixFiles::CMemoryFile file;
        file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        auto get = [&file](void* word) {
            if (file.Read(word, 4) < 4) {
                throw QuendraException("Error reading data");
            }
        };
        std::int32_t version = 0, count = 0;
        get(&marker);
        get(&version);
        if (version <= 1) {
            get(&count);
            for (int i = 0; i < std::min(count, kParamCount); ++i) {
                get(&loaded[i]);
            }
        }
    }
    for (int i = 0; i < kParamCount; ++i) {
        values_[i].store(loaded[i], std::memory_order_relaxed);
    }
    stateLoaded_.store(true, std::memory_order_release);
    MarkEverything();
}

// ---------------------------------------------------------- processing ----

template <typename T>
BandFilterTable<T>& MultiBandDynEq::Filters(int channel) {
    if constexpr (std::is_same_v<T, float>) {
        return filtersFloat_[channel];
    } else {
        return filtersDouble_[channel];
    }
}

bool MultiBandDynEq::CookProperties(tWAVEFORMATEX* format) {
    if (static_cast<int>(format->nSamplesPerSec) != GetSampleRate()) {
        CheckSetSampleRate(static_cast<int>(format->nSamplesPerSec));
    }
    const int oldChannels = cookedFormat_.nChannels;
    cookedFormat_ = *format;
    ClearNeedsCook();
    const bool layoutChanged = (oldChannels == 2) != (format->nChannels == 2);
    if (stateLoaded_.exchange(false, std::memory_order_acq_rel) || layoutChanged) {
        return ExchangeUpdateUiFromScratch(true);
    }
    return false;
}

void MultiBandDynEq::CheckSetSampleRate(int rate) {
    if (rate == GetSampleRate()) {
        return;
    }
    SetSampleRate(rate);
    for (auto& analyser : analysers_) {
        if (analyser) {
            analyser->SetSamplingFrequency(rate);
        }
    }
    const int active = std::clamp(GetNumActiveBands(), 0, kBands);
    for (int b = 0; b < active; ++b) {
        bandChanged_[b].store(true, std::memory_order_release);
    }
    paramsChanged_.store(true, std::memory_order_release);
}

float MultiBandDynEq::PlainFrequency(int band) const {
    const float f =
        GetParamPlain(band * kParamsPerBand + Frequency) / static_cast<float>(cookedFormat_.nSamplesPerSec);
    return f < 0.4999f ? f : 0.4999f;
}

template <typename T>
void MultiBandDynEq::PushParameters() {
    // Taken before the bands are read: a change made meanwhile is pushed next block.
    paramsChanged_.exchange(false, std::memory_order_acq_rel);
    const int active = std::clamp(GetNumActiveBands(), 0, kBands);
    for (int b = 0; b < active; ++b) {
        // A band is pushed when it changed, or when its filters of this
        // precision have not received its settings yet.
        const bool changed = bandChanged_[b].exchange(false, std::memory_order_acq_rel);
        if (!changed && bandPushedBits_[b] == pushedBits_) {
            continue;
        }
        bandPushedBits_[b] = pushedBits_;
        const auto value = [this, b](int key) { return GetParamPlain(b * kParamsPerBand + key); };
        bandRunning_[b] = value(Bypass) == 0.0f;
        const int type = std::clamp(static_cast<int>(value(Type)), 0, kEqShapes - 1);
        const int order = std::clamp(static_cast<int>(value(Order)), 0, kEqOrders - 1);
        for (int ch = 0; ch < 2; ++ch) {
            DynEqBase<T>* filter = Filters<T>(ch)[b][type][order].load(std::memory_order_acquire);
            if (!filter) {
                continue;
            }
            filter->setCutoffFreq(static_cast<T>(PlainFrequency(b)));
            filter->setQuality(static_cast<T>(value(Quality)));
            filter->setGain(static_cast<T>(value(Gain)));
            filter->setDynamicOn(static_cast<T>(value(DynamicOn)));
            filter->setEnvelopeGain(static_cast<T>(value(DynamicGain)));
            filter->setThreshold(static_cast<T>(value(Threshold)));
            filter->setAttack(static_cast<T>(value(Attack)));
            filter->setRelease(static_cast<T>(value(Release)));
        }
    }
}

void MultiBandDynEq::PrepareAutomation() {
    bandAutomated_.fill(false);
    automationThisBlock_ = !automation_->IsQueueEmpty();
    if (!automationThisBlock_) {
        return;
    }
    for (int i = 0; i < kParamCount; ++i) {
        rampValue_[i] = GetParamPlain(i);
        rampSample_[i] = 0;
    }
    plainChanges_.clear();
    const auto& defaults = MultiBandDynEqParamsDefault::getInstance();
    for (const ParamTimedChange& change : automation_->GetQueue()) {
        ParamTimedChange plain = change;
        plain.value = defaults.ToPlain(change.paramIndex, static_cast<float>(change.value));
        plainChanges_.push_back(plain);
        if (change.paramIndex < kNumActiveBandsIndex) {
            bandAutomated_[change.paramIndex / kParamsPerBand] = true;
        }
    }
}

template <typename T>
void MultiBandDynEq::BuildAutomationRecords(int band, int frames) {
    std::vector<filterParams<T>>* records;
    if constexpr (std::is_same_v<T, float>) {
        records = &automationParamsFloat_;
    } else {
        records = &automationParamsDouble_;
    }
    records->resize(static_cast<std::size_t>(frames));
    const int first = band * kParamsPerBand;
    for (int s = 0; s < frames; ++s) {
        std::fill(updated_.begin() + first, updated_.begin() + first + kParamsPerBand, false);
        for (const ParamTimedChange& change : plainChanges_) {
            const int p = change.paramIndex;
            if (p < first || p >= first + kParamsPerBand) {
                continue;
            }
            const float target = static_cast<float>(change.value);
            const int end = change.sampleOffset;
            if (end >= rampSample_[p] && s >= end && !(target == rampValue_[p])) {
                rampValue_[p] = target;
                rampSample_[p] = end;
            }
            const int start = rampSample_[p];
            if (start <= s && s <= end && !updated_[p]) {
                const float value = start == end ? target
                                                 : rampValue_[p] + (target - rampValue_[p]) *
                                                                       static_cast<float>(s - start) /
                                                                       static_cast<float>(end - start);
                values_[p].store(value, std::memory_order_relaxed);
                updated_[p] = true;
            }
        }
        const auto value = [this, first](int key) { return GetParamPlain(first + key); };
        filterParams<T>& r = (*records)[s];
        r.frequency = static_cast<T>(PlainFrequency(band));
        r.quality = static_cast<T>(value(Quality));
        r.gain = static_cast<T>(value(Gain));
        r.attack = static_cast<T>(value(Attack));
        r.release = static_cast<T>(value(Release));
        r.threshold = static_cast<T>(value(Threshold));
        r.dynamicOn = static_cast<T>(value(DynamicOn));
        r.envelopeGain = static_cast<T>(value(DynamicGain));
        r.active = value(Bypass) == 0.0f;
    }
}

template <typename T>
void MultiBandDynEq::ProcessBlock(T** channels, int frames, int channelCount) {
    bool used = false;
    T** sidechain = reinterpret_cast<T**>(sidechainBuffers_);
    const int sidechainCount =
        sidechain ? std::clamp(sidechainChannels_.load(std::memory_order_relaxed), 0, 2) : 0;
    if (sidechainCount == 0) {
        sidechain = nullptr;
    }
    const int active = std::clamp(GetNumActiveBands(), 0, kBands);
    for (int b = 0; b < active; ++b) {
        if (!bandRunning_[b]) {
            analysers_[0]->dynamicGains[b] = 1.0f;
            continue;
        }
        const int type =
            std::clamp(static_cast<int>(GetParamPlain(b * kParamsPerBand + Type)), 0, kEqShapes - 1);
        const int order =
            std::clamp(static_cast<int>(GetParamPlain(b * kParamsPerBand + Order)), 0, kEqOrders - 1);
        const bool automated = automationThisBlock_ && bandAutomated_[b];
        if (automated) {
            BuildAutomationRecords<T>(b, frames);
        }
        for (int ch = 0; ch < channelCount; ++ch) {
            DynEqBase<T>* filter = Filters<T>(ch)[b][type][order].load(std::memory_order_acquire);
            if (!filter) {
                continue;
            }
            if (automated) {
                if constexpr (std::is_same_v<T, float>) {
                    filter->SetAutomationArray(automationParamsFloat_.data());
                } else {
                    filter->SetAutomationArray(automationParamsDouble_.data());
                }
            }
            filter->markForAutomation(automated);
            if (sidechain) {
                filter->SetSideChainBuffer(sidechain, sidechainCount);
                used = true;
            }
            filter->process(channels[ch], channels[ch], frames, ch);
            analysers_[0]->dynamicGains[b] = filter->getInstantDynamicGain();
        }
    }
    for (int ch = 0; ch < channelCount; ++ch) {
        analysers_[ch]->process<T>(channels[ch], frames, 1);
    }
    bool notify = false;
    if (monitorSidechain && used) {
        for (int ch = 0; ch < channelCount; ++ch) {
            const T* source = sidechain[ch == 1 && sidechainCount >= 2 ? 1 : 0];
            std::copy(source, source + frames, channels[ch]);
        }
        notify = true;
    }
    if (automationThisBlock_) {
        automation_->ClearQueue();
        automationThisBlock_ = false;
    }
    if (used != sidechainWasActive_) {
        sidechainWasActive_ = used;
        sidechainActive_.store(used, std::memory_order_release);
        monitorSidechain = false;
        notify = true;
    }
    if (used) {
        for (int k = 0; k < sidechainCount; ++k) {
            analysers_[2 + k]->process<T>(sidechain[k], frames, 1);
        }
    }
    if (notify) {
        sidechainStateChanged.InvokeOnAudioThread();
    }
}

void MultiBandDynEq::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                                   ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CookProperties(format);
    const int bits = format->wBitsPerSample;
    if (bits != 64 && bits != 32) {
        return;
    }
    const bool notifyPresence = sidechainWasActive_ != (sidechainBuffers_ != nullptr);
    // After a switch of precision the other filters are brought up to date.
    const bool precisionChanged = bits != pushedBits_;
    pushedBits_ = bits;
    if (paramsChanged_.load(std::memory_order_acquire) || precisionChanged) {
        if (bits == 64) {
            PushParameters<double>();
        } else {
            PushParameters<float>();
        }
    }
    PrepareAutomation();
    const int channelCount = std::clamp(static_cast<int>(format->nChannels), 0, 2);
    if (frames > 0) {
        if (bits == 64) {
            ProcessBlock<double>(channels, frames, channelCount);
        } else {
            ProcessBlock<float>(reinterpret_cast<float**>(channels), frames, channelCount);
        }
    } else if (notifyPresence) {
        sidechainStateChanged.InvokeOnAudioThread();
    }
    sidechainBuffers_ = nullptr;
}

bool MultiBandDynEq::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    return SetParametersFromInterpolatedValues_SampleAccurate(changes, automation_.get());
}

void MultiBandDynEq::SetSidechainBuffer(int bus, double** buffers) {
    if (bus != 0) {
        return;
    }
    sidechainBuffers_ = buffers;
    sidechainChannels_.store(GetSidechainBusNumChannels(0), std::memory_order_relaxed);
}

// ------------------------------------------------------------- presets ----

int MultiBandDynEq::NumPresets() {
    return static_cast<int>(MultiBandDynEqParamsDefault::getInstance().Presets().size());
}

std::string MultiBandDynEq::GetPresetName(int index) {
    const auto& presets = MultiBandDynEqParamsDefault::getInstance().Presets();
    return index >= 0 && index < static_cast<int>(presets.size()) ? presets[index].second : std::string();
}

void MultiBandDynEq::SetPreset(int index) {
    const auto& presets = MultiBandDynEqParamsDefault::getInstance().Presets();
    if (index < 0 || index >= static_cast<int>(presets.size())) {
        return;
    }
    holdChanges_ = true;
    struct Release {
        MultiBandDynEq* self;
        ~Release() {
            self->holdChanges_ = false;
            self->MarkEverything();
        }
    } release{this};
    DoSetFromPreset(presets[index].first);
}

void MultiBandDynEq::DoSetFromPreset(const builtin_effects_data& record) {
    for (int b = 0; b < kBands; ++b) {
        SetFromBuiltInEffectsData(record, b);
    }
    DoSetParamPlain(kNumActiveBandsIndex, static_cast<float>(record.numBands), true);
    DoSetParamPlain(kDisplayedBandIndex, static_cast<float>(std::min(record.numBands, 2) - 1), true);
}

void MultiBandDynEq::SetFromBuiltInEffectsData(const builtin_effects_data& record, int band) {
    const _eq_data& r = record.bands[band];
    const int first = band * kParamsPerBand;
    DoSetParamPlain(first + Frequency, static_cast<float>(r.eqFreq), true);
    DoSetParamPlain(first + Quality, QualityOfCode(r.eqQ), true);
    DoSetParamPlain(first + Gain, Quendra::DSP::TenthsToDb(r.eqBoost), true);
    DoSetParamPlain(first + Bypass, r.bypass != 0 ? 1.0f : 0.0f, true);
    if (r.bypass == 0) {
        DoSetParamPlain(first + Type, static_cast<float>(EqShapeOfType(r.eqType & 0xFF)), true);
    }
    DoSetParamPlain(first + Order, static_cast<float>(r.eqOrder), true);
    DoSetParamPlain(first + DynamicOn, r.eqDynamicOn != 0 ? 1.0f : 0.0f, true);
    DoSetParamPlain(first + Threshold, r.eqDynamicThreshold, true);
    DoSetParamPlain(first + DynamicGain, Quendra::DSP::TenthsToDb(r.eqEnvelopeGain), true);
    DoSetParamPlain(first + Attack, r.attack, true);
    DoSetParamPlain(first + Release, r.release, true);
}

TrackEQPresets::_eq_data_preset MultiBandDynEq::ConvertToChannelEqPreset() const {
    TrackEQPresets::_eq_data_preset preset;
    _eq_data off;
    std::memset(static_cast<void*>(&off), 0, sizeof off);
    off.bypass = 1;
    std::fill(std::begin(preset.bands), std::end(preset.bands), off);
    std::fill(std::begin(preset.bandsSecond), std::end(preset.bandsSecond), off);
    preset.numBands = static_cast<int>(GetParamPlain(kNumActiveBandsIndex));
    if (preset.numBands < 1) {
        return preset;
    }
    for (int b = 0; b < std::min(preset.numBands, kBands); ++b) {
        const auto value = [this, b](int key) { return GetParamPlain(b * kParamsPerBand + key); };
        _eq_data band = off;
        band.eqFreq = static_cast<std::int32_t>(value(Frequency));
        band.eqBoost = Quendra::DSP::DbToTenths(value(Gain));
        band.eqQ = CodeOfQuality(value(Quality));
        band.bypass = value(Bypass) != 0.0f ? 1 : 0;
        band.eqType = FilterTypeOfShape(static_cast<int>(value(Type)));
        band.eqOrder = static_cast<std::int32_t>(value(Order));
        band.eqDynamicOn = static_cast<std::int32_t>(value(DynamicOn));
        band.eqDynamicThreshold = value(Threshold);
        band.eqEnvelopeGain = Quendra::DSP::DbToTenths(value(DynamicGain));
        band.attack = value(Attack);
        band.release = value(Release);
        preset.bands[b] = band;
        preset.bandsSecond[b] = band;
    }
    return preset;
}

int MultiBandDynEq::OverrideGetNumPresetsDynamic() {
    const auto& loader = EqPluginLoadTrackEqPresets();
    if (loader) {
        dynEQUserPresets() = loader(true);
    } else {
        dynEQUserPresets().clear();
    }
    return static_cast<int>(dynEQUserPresets().size());
}

std::string MultiBandDynEq::OverrideGetPresetDynamicName(int index) {
    const auto& presets = dynEQUserPresets();
    return index >= 0 && index < static_cast<int>(presets.size()) ? presets[index].second : std::string();
}

bool MultiBandDynEq::OverrideSavePreset(std::string name, int& index) {
    TrackEQPresets::_eq_data_preset preset = ConvertToChannelEqPreset();
    auto& save = GetEqPluginSavePreset();
    if (!save.IsEmpty()) {
        save.Invoke(preset, name);
    }
    OverrideGetNumPresetsDynamic();
    const auto& presets = dynEQUserPresets();
    for (std::size_t p = 0; p < presets.size(); ++p) {
        if (presets[p].second == name) {
            index = static_cast<int>(p) + NumPresets();
            break;
        }
    }
    return true;
}

bool MultiBandDynEq::OverrideSetDynamicPreset(std::string name, int& index) {
    const auto& presets = dynEQUserPresets();
    for (std::size_t p = 0; p < presets.size(); ++p) {
        if (presets[p].second == name) {
            const builtin_effects_data record = presets[p].first;
            DoSetFromPreset(record);
            index = static_cast<int>(p) + NumPresets();
            return true;
        }
    }
    return false;
}

bool MultiBandDynEq::OverrideDoDeletePreset(std::string name) {
    auto& erase = GetEqPluginDeletePreset();
    if (!erase.IsEmpty()) {
        erase.Invoke(name);
    }
    return true;
}

// -------------------------------------------------------------- editor ----

void MultiBandDynEq::SetParamFromUI(int band, MultiBandDynEqParamKeys key, float plain) {
    const int index = key < kParamsPerBand ? band * kParamsPerBand + key : key;
    if (band >= 0 && band < kBands) {
        DoSetParamPlain(index, plain, true);
    }
}

float MultiBandDynEq::GetParamFromUI(int band, MultiBandDynEqParamKeys key) const {
    const int index = key < kParamsPerBand ? band * kParamsPerBand + key : key;
    return band >= 0 && band < kBands ? GetParamPlain(index) : 0.0f;
}

void MultiBandDynEq::SetQualityFromUIRescaled(int band, int code) {
    SetParamFromUI(band, Quality, QualityOfCode(code));
}

void MultiBandDynEq::Deleteband(int band) {
    if (band < 0 || band >= kBands) {
        return;
    }
    for (int k = band; k < kBands - 1; ++k) {
        for (int key = 0; key < kParamsPerBand; ++key) {
            values_[k * kParamsPerBand + key].store(GetParamPlain((k + 1) * kParamsPerBand + key),
                                                    std::memory_order_relaxed);
        }
    }
    for (int key = 0; key < kParamsPerBand; ++key) {
        values_[(kBands - 1) * kParamsPerBand + key].store(BandDefault(key), std::memory_order_relaxed);
    }
    values_[kNumActiveBandsIndex].store(std::max(0.0f, GetParamPlain(kNumActiveBandsIndex) - 1.0f),
                                        std::memory_order_relaxed);
    if (!holdChanges_) {
        for (int k = band; k < kBands; ++k) {
            bandChanged_[k].store(true, std::memory_order_release);
        }
        paramsChanged_.store(true, std::memory_order_release);
    }
}

qekspectrum* MultiBandDynEq::GetSpectrum(int index) {
    const bool active = IsSidechainActive();
    const int sidechain = active ? std::clamp(sidechainChannels_.load(std::memory_order_relaxed), 0, 2) : 0;
    if (active && index >= 0 && index < sidechain) {
        return analysers_[2 + index].get();
    }
    return analysers_[std::clamp(index - sidechain, 0, 1)].get();
}

qekspectrum* MultiBandDynEq::GetSpectrumForDynGain(int index) {
    const bool active = IsSidechainActive();
    return GetSpectrum(active ? index + std::clamp(sidechainChannels_.load(std::memory_order_relaxed), 0, 2)
                              : index);
}

int MultiBandDynEq::GetSpectrumColor(int index) const {
    if (!IsSidechainActive()) {
        return index == 0 ? 0xFFB600 : 0x51CBF3;
    }
    const int sidechain = sidechainChannels_.load(std::memory_order_relaxed);
    if (index < sidechain) {
        return 0x08FF00;
    }
    return index == sidechain ? 0x745E27 : 0x296072;
}

int MultiBandDynEq::GetSpectrumAlpha(int index) const {
    return IsSidechainActive() && index < sidechainChannels_.load(std::memory_order_relaxed) ? 100 : 255;
}

void MultiBandDynEq::CheckEditorSizeConstraints(WindowImpl*, int& width, int& height) {
    width = std::max(width, 0);
    height = std::max(height, static_cast<int>(100.0f * GetUIScaleFactor()));
}

} // namespace Quendra::DSP::MultiBandDynEq

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1012, Quendra::DSP::MultiBandDynEq::MultiBandDynEq);

MultiBandDynEq::MultiBandDynEq* CreateMultiBandDynEq() {
    return new Quendra::DSP::MultiBandDynEq::MultiBandDynEq();
}

void SetMultiBandDynEqFromLegacyDirectX(QuendraEffectBase* effect, bool fiveBandLayout, const char* data,
                                        std::size_t length) {
    using namespace MultiBandDynEq;
    auto* eq = dynamic_cast<Quendra::DSP::MultiBandDynEq::MultiBandDynEq*>(effect);
    if (!eq || !data || length < (fiveBandLayout ? 184u : 724u)) {
        return;
    }
    auto word = [data](int position) {
        std::int32_t value = 0;
        std::memcpy(&value, data + 4 * position, 4);
        return value;
    };
    _eq_data bands[20];
    std::int32_t qualityValue[20] = {};
    bool read[20] = {};
    auto take = [&](int band, int freq, int quality, int gain, int type, int enabled) {
        _eq_data& b = bands[band];
        b.eqFreq = word(freq) < 21 ? 20 : word(freq);
        qualityValue[band] = word(quality);
        b.eqBoost = word(gain);
        b.eqType = word(type);
        b.bypass = word(enabled) == 0 ? 1 : 0;
        read[band] = true;
    };
    for (auto& b : bands) {
        b = _eq_data{};
        b.bypass = 1;
    }
    if (fiveBandLayout) {
        const int targets[5] = {0, 4, 9, 14, 19};
        const int positions[5][5] = {{0, 2, 4, 6, 32},
                                     {8, 10, 12, 14, 33},
                                     {16, 18, 20, 22, 34},
                                     {24, 26, 28, 30, 35},
                                     {37, 39, 41, 43, 45}};
        for (int i = 0; i < 5; ++i) {
            const int* p = positions[i];
            take(targets[i], p[0], p[1], p[2], p[3], p[4]);
        }
    } else {
        for (int i = 0; i < 20; ++i) {
            take(i, i, 40 + i, 80 + i, 120 + i, 160 + i);
        }
    }
    for (int i = 0; i < 20; ++i) {
        if (!read[i]) {
            continue;
        }
        // The old plug-in stored a bandwidth or slope in units of 1/133.
        const double value = qualityValue[i] / 133.0;
        double q;
        switch (bands[i].eqType) {
        case FixedSlopeHighShelf:
        case FixedSlopeLowShelf:
        case HighShelf:
        case LowShelf: {
            const double s = std::min(value, 3.0);
            const double a = std::pow(10.0, bands[i].eqBoost / 400.0);
            q = std::min(100.0, 4.0 / std::sqrt(std::max(0.0, (1.0 / s - 1.0) * (1.0 / a + a) + 2.0)));
            break;
        }
        case Peak:
            q = 2.0 / std::sinh(0.34657359027997264 * value);
            break;
        default:
            q = value * 2.0 * std::sqrt(2.0);
            break;
        }
        bands[i].eqQ = CodeOfQuality(q);
    }
    for (int b = 0; b < 20; ++b) {
        const int first = b * kParamsPerBand;
        const _eq_data& r = bands[b];
        eq->DoSetParamPlain(first + Frequency, static_cast<float>(r.eqFreq), true);
        eq->DoSetParamPlain(first + Quality, QualityOfCode(r.eqQ), true);
        eq->DoSetParamPlain(first + Gain, Quendra::DSP::TenthsToDb(r.eqBoost), true);
        eq->DoSetParamPlain(first + Bypass, r.bypass ? 1.0f : 0.0f, true);
        if (!r.bypass) {
            eq->DoSetParamPlain(first + Type, static_cast<float>(EqShapeOfType(r.eqType & 0xFF)), true);
        }
        eq->DoSetParamPlain(first + Order, 0.0f, true);
        eq->DoSetParamPlain(first + DynamicOn, 0.0f, true);
    }
    eq->DoSetParamPlain(kNumActiveBandsIndex, 20.0f, true);
    eq->DoSetParamPlain(kDisplayedBandIndex, 0.0f, true);
}

} // namespace Quendra::DSP
