#include "SignalCore/EffectFramework/PitchShift.h"

#include "SignalCore/Dynamics/LevelMeterProcessor.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/SettingsChunk.h"
#include "SignalCore/PitchTime/PitchAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Quendra::DSP {

namespace {

struct PresetRecord {
    const char* name;
    std::int32_t pitch;
};
const PresetRecord kPresets[7] = {{"(Default)", 36000},       {"1 Octave Up", 48000},
                                  {"2 Semitones Up", 38000},  {"1 Semitone Up", 37000},
                                  {"1 Semitone Down", 35000}, {"2 Semitones Down", 34000},
                                  {"1 Octave Down", 24000}};
// Values 2 to 20 of every preset; none of them but 4 and 6 is read.
const std::int32_t kPresetTail[19] = {1000, 1000, 4,    4,    3,    3,    0, 0, -900, -900,
                                      20,   20,   2000, 2000, -960, -960, 0, 0, 0};

const std::array<EffectParamInfo, 4>& ParamTable() {
    static const std::array<EffectParamInfo, 4> table = [] {
        std::array<EffectParamInfo, 4> t{};
        const wchar_t* names[4] = {L"Pitch L", L"Pitch R", L"Algorithm L", L"Algorithm R"};
        for (int i = 0; i < 4; ++i) {
            EffectParamInfo& row = t[static_cast<size_t>(i)];
            row.type = i < 2 ? 1 : 3;
            row.minimum = 0.0f;
            row.maximum = 1.0f;
            row.defaultValue = 0.5f;
            std::wcsncpy(row.name, names[i], 31);
            std::wcsncpy(row.units, i < 2 ? L"semitones" : L" ", 31);
            row.automatable = true;
        }
        return t;
    }();
    return table;
}

// Old-style pitches (below 12000) in thousandths of a semitone plus 36000.
std::int32_t ConvertOldPitch(std::int32_t p) {
    if (p >= 12000) {
        return p;
    }
    const float s = std::log10(static_cast<float>(p) / 3000.0f) / 0.025085853f;
    if (!(s >= -24.0f)) {
        return 12000;
    }
    if (s > 24.0f) {
        return 60000;
    }
    return static_cast<std::int32_t>((s + 36.0f) * 1000.0f);
}

} // namespace

PitchShift::PitchShift() : algorithms_(GetPitchAdapterPresets(true)) {
    meters_[0] = std::make_unique<Quendra::LevelMeterProcessor>();
    meters_[1] = std::make_unique<Quendra::LevelMeterProcessor>();
}

PitchShift::~PitchShift() {
    delete pending_.exchange(nullptr);
    CollectRetired();
}

const EffectParamInfo* PitchShift::GetParametersInfo() const {
    return ParamTable().data();
}

Quendra::LevelMeterProcessor* PitchShift::GetVUProcessor(int channel) {
    return meters_[channel == 0 ? 0 : 1].get();
}

void PitchShift::MarkPitchMoved(std::int32_t oldLeft, std::int32_t oldRight, int threshold) {
    const bool moved = std::abs(RecordValue(kPitchLeft) - oldLeft) >= threshold ||
                       std::abs(RecordValue(kPitchRight) - oldRight) >= threshold;
    if (!moved) {
        return;
    }
    if (handOverRetunes_.load(std::memory_order_relaxed)) {
        PrepareAdapter();
        SetNeedsCook();
    } else {
        pitchPending_.exchange(true, std::memory_order_acq_rel);
    }
}

bool PitchShift::DoSetParam(int realIndex, float value, bool) {
    if (realIndex < 0 || realIndex >= 4) {
        return false;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    const std::int32_t oldLeft = RecordValue(kPitchLeft);
    const std::int32_t oldRight = RecordValue(kPitchRight);
    const std::int32_t oldAlgorithm = RecordValue(kAlgorithm);
    if (realIndex < 2) {
        SetRecordValue(realIndex, static_cast<std::int32_t>(value * 48000.0f + 12000.0f));
    } else {
        const int n = static_cast<int>(algorithms_.size());
        const int position = static_cast<int>(value * static_cast<float>(n - 1));
        if (position >= 0 && position < n) {
            SetRecordValue(kAlgorithm, algorithms_[static_cast<size_t>(position)].first);
        }
    }
    MarkPitchMoved(oldLeft, oldRight, 5);
    if (RecordValue(kAlgorithm) != oldAlgorithm) {
        PrepareAdapter();
        SetNeedsCook();
    }
    return false;
}

void PitchShift::DoSetParamPlain(int realIndex, float plain, bool) {
    const std::int32_t oldLeft = RecordValue(kPitchLeft);
    const std::int32_t oldRight = RecordValue(kPitchRight);
    const std::int32_t oldAlgorithm = RecordValue(kAlgorithm);
    if (realIndex == 0 || realIndex == 1) {
        SetRecordValue(realIndex, static_cast<std::int32_t>(plain));
    } else if (realIndex == 2 || realIndex == 3) {
        SetRecordValue(kAlgorithm, static_cast<std::int32_t>(plain));
    }
    MarkPitchMoved(oldLeft, oldRight, 1);
    if (RecordValue(kAlgorithm) != oldAlgorithm) {
        PrepareAdapter();
        SetNeedsCook();
    }
}

void PitchShift::SetPitchFromSemitones(float semitones) {
    const std::int32_t oldLeft = RecordValue(kPitchLeft);
    const std::int32_t oldRight = RecordValue(kPitchRight);
    const std::int32_t value = static_cast<std::int32_t>((semitones + 36.0f) * 1000.0f);
    SetRecordValue(kPitchLeft, value);
    SetRecordValue(kPitchRight, value);
    MarkPitchMoved(oldLeft, oldRight, 1);
}

void PitchShift::SetPitchFromSemitonesInPlace(float semitones) {
    const std::int32_t value = static_cast<std::int32_t>((semitones + 36.0f) * 1000.0f);
    if (value == RecordValue(kPitchLeft) && value == RecordValue(kPitchRight)) {
        return;
    }
    SetRecordValue(kPitchLeft, value);
    SetRecordValue(kPitchRight, value);
    retuneInPlace_.store(true, std::memory_order_relaxed);
    pitchPending_.store(true, std::memory_order_release);
}

int PitchShift::GetPitchedSemitones() const {
    return RecordValue(kPitchLeft) / 1000 - 36;
}

void PitchShift::SetAlgorithmFromIndex(int position) {
    if (position >= 0 && position < static_cast<int>(algorithms_.size())) {
        const std::int32_t id = algorithms_[static_cast<size_t>(position)].first;
        if (id != RecordValue(kAlgorithm)) {
            SetRecordValue(kAlgorithm, id);
            PrepareAdapter();
            SetNeedsCook();
        }
    }
}

int PitchShift::AlgorithmPosition() const {
    for (size_t i = 0; i < algorithms_.size(); ++i) {
        if (algorithms_[i].first == RecordValue(kAlgorithm)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

PitchAdapter* PitchShift::CreateFor(int id) const {
    // Ids outside the registry take the nearest entry.
    return PitchAdapter::CreateAdapter(static_cast<Quendra::PitchAdapterAlgorithmId>(id));
}

void PitchShift::Configure(PitchAdapter& adapter, int channels, int rate) const {
    adapter.SetChannelsNum(channels);
    adapter.SetSamplingFrequency(rate);
    if (maxFrames_.load() > 0) {
        adapter.SetMaximumFramesPerBuffer(maxFrames_.load());
    }
    adapter.SetFFTSize(RecordValue(kFFTSize));
    adapter.SetQuality(RecordValue(kQuality));
    adapter.CookFactors();
}

void PitchShift::Warm(PitchAdapter& adapter, int channels, int rate) const {
    // Engines grow their internal buffers over their first blocks; half a
    // second of silence on both sample roads, then a clear, leaves the
    // audio thread nothing to allocate.
    const int block = std::max(maxFrames_.load(), 64);
    std::vector<std::vector<double>> doubles(static_cast<size_t>(channels),
                                             std::vector<double>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> floats(static_cast<size_t>(channels),
                                           std::vector<float>(static_cast<size_t>(block)));
    std::vector<double*> d;
    std::vector<float*> f;
    for (int c = 0; c < channels; ++c) {
        d.push_back(doubles[static_cast<size_t>(c)].data());
        f.push_back(floats[static_cast<size_t>(c)].data());
    }
    for (int done = 0; done < rate / 2; done += block) {
        adapter.ProcessInPlace(d.data(), block);
        adapter.ProcessInPlace(f.data(), block);
    }
    adapter.Clear();
}

void PitchShift::WarmAdapterInUse() {
    if (adapter_) {
        Warm(*adapter_, cookedChannels_, knownRate_.load());
    }
}

void PitchShift::CollectRetired() {
    for (auto& slot : retired_) {
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
    }
}

int PitchShift::FreeRetiredSlot() const {
    for (std::size_t i = 0; i < retired_.size(); ++i) {
        if (retired_[i].load(std::memory_order_acquire) == nullptr) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PitchShift::PrepareAdapter() {
    CollectRetired();
    const int id = RecordValue(kAlgorithm);
    PitchAdapter* fresh = CreateFor(id);
    const int channels = std::clamp(knownChannels_.load(), 1, 2);
    const int rate = knownRate_.load();
    if (fresh) {
        Configure(*fresh, channels, rate);
        // The record's pitch too: SoundTouch redesigns its anti-alias filter
        // (allocating) whenever its rate changes.
        for (int c = 0; c < channels; ++c) {
            const std::int32_t pitch = RecordValue(c == 0 ? kPitchLeft : kPitchRight);
            fresh->SetPitch(c, static_cast<float>(std::pow(2.0, (pitch - 36000) / 12000.0)));
        }
        for (int c = 0; c < 2; ++c) {
            pendingPitch_[c].store(c < channels ? RecordValue(c == 0 ? kPitchLeft : kPitchRight) : -1,
                                   std::memory_order_relaxed);
        }
        Warm(*fresh, channels, rate);
    }
    pendingChannels_.store(channels, std::memory_order_relaxed);
    pendingRate_.store(rate, std::memory_order_relaxed);
    preparedAlgorithm_ = id;
    pendingAlgorithm_.store(id, std::memory_order_relaxed);
    delete pending_.exchange(fresh, std::memory_order_acq_rel);
}

void PitchShift::SetMaximumFramesPerBuffer(int frames) {
    if (frames > maxFrames_.load()) {
        maxFrames_.store(frames);
        if (adapter_) {
            adapter_->SetMaximumFramesPerBuffer(frames);
        }
    }
}

void PitchShift::ApplyPitch() {
    const bool handOver = handOverRetunes_.load(std::memory_order_relaxed) &&
                          !retuneInPlace_.exchange(false, std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
        std::int32_t target = RecordValue(c == 0 ? kPitchLeft : kPitchRight);
        // Retuned by hand-over: the adapter in use keeps the pitch it was
        // built for; a new pitch comes with its own adapter.
        if (handOver && adapterPitch_[c] >= 0) {
            target = adapterPitch_[c];
        }
        ratios_[c] = std::pow(2.0, (target - 36000) / 12000.0);
        if (c < cookedChannels_ && target != adapterPitch_[c]) {
            latency_.store(adapter_->SetPitch(c, static_cast<float>(ratios_[c])), std::memory_order_relaxed);
            adapterPitch_[c] = target;
        }
    }
}

void PitchShift::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    if (ClearNeedsCook()) {
        pitchPending_.store(true);
        const int channels = std::clamp(static_cast<int>(format->nChannels), 1, 2);
        const int rate = static_cast<int>(format->nSamplesPerSec);
        knownChannels_.store(channels);
        knownRate_.store(rate);
        SetSampleRate(rate);
        const int id = RecordValue(kAlgorithm);
        // The latest adapter handed over replaces the one in use, which goes
        // back to the main thread; with every return slot full the swap
        // waits for the next cook, so the audio thread frees nothing.
        // Until an algorithm's adapter arrives the one in use keeps playing.
        const int freeSlot = FreeRetiredSlot();
        if (freeSlot < 0) {
            SetNeedsCook();
        } else if (PitchAdapter* handed = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            PitchAdapter* old = adapter_.release();
            adapter_.reset(handed);
            adapterAlgorithm_ = pendingAlgorithm_.load(std::memory_order_relaxed);
            adapterChannels_ = pendingChannels_.load(std::memory_order_relaxed);
            adapterRate_ = pendingRate_.load(std::memory_order_relaxed);
            adapterPitch_[0] = pendingPitch_[0].load(std::memory_order_relaxed);
            adapterPitch_[1] = pendingPitch_[1].load(std::memory_order_relaxed);
            retired_[freeSlot].store(old, std::memory_order_release);
        }
        if (!adapter_) {
            // Only before the first hand-over (preparation).
            adapterAlgorithm_ = id;
            adapter_.reset(CreateFor(id));
            adapterChannels_ = adapterRate_ = 0;
            adapterPitch_[0] = adapterPitch_[1] = -1;
        }
        cookedChannels_ = channels;
        interval_ = counter_ = rate / 15;
        if (adapter_) {
            if (adapterChannels_ != channels || adapterRate_ != rate) {
                Configure(*adapter_, channels, rate);
                adapterPitch_[0] = adapterPitch_[1] = -1;
                adapterChannels_ = channels;
                adapterRate_ = rate;
            }
            ApplyPitch();
            latency_.store(adapter_->GetLatency(), std::memory_order_relaxed);
        }
        pitchPending_.store(true);
    }
    if (adapter_ && counter_ >= interval_ && pitchPending_.load()) {
        ApplyPitch();
        counter_ = 0;
        pitchPending_.store(false);
    }
}

void PitchShift::UpdateCounterPitchShift(int frames) {
    counter_ += frames;
    if (counter_ > 2147483646 || counter_ < 0) {
        counter_ = interval_;
    }
}

void PitchShift::BeginBuffer(int frames, tWAVEFORMATEX* format, const ProcessFlags& flags) {
    UpdateCounterPitchShift(frames);
    CheckCookProperties(format, false);
    if (flags.isPlaying && !wasPlaying_ && adapter_) {
        adapter_->Clear();
    }
    wasPlaying_ = flags.isPlaying;
}

void PitchShift::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                               ProcessFlags& flags) {
    BeginBuffer(frames, format, flags);
    if (!adapter_ || frames <= 0) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        adapter_->ProcessInPlace(channels, frames);
    } else {
        adapter_->ProcessInPlace(reinterpret_cast<float**>(channels), frames);
    }
}

void PitchShift::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) {
    BeginBuffer(frames, format, flags);
    if (adapter_ && frames > 0) {
        adapter_->ProcessInPlaceInterleaved(interleaved, frames);
    }
}

void PitchShift::Cleanup() {
    adapter_.reset();
    adapterAlgorithm_ = -1;
}

std::string PitchShift::GetPresetName(int preset) {
    return preset >= 0 && preset < 7 ? kPresets[preset].name : std::string();
}

void PitchShift::SetPreset(int preset) {
    if (preset < 0 || preset >= 7) {
        return;
    }
    const std::int32_t oldAlgorithm = RecordValue(kAlgorithm);
    SetRecordValue(kPitchLeft, kPresets[preset].pitch);
    SetRecordValue(kPitchRight, kPresets[preset].pitch);
    for (int i = 0; i < 19; ++i) {
        SetRecordValue(2 + i, kPresetTail[i]);
    }
    SetRecordValue(kAlgorithm, 1);
    pitchPending_.store(true);
    if (RecordValue(kAlgorithm) != oldAlgorithm || RecordValue(kAlgorithm) != preparedAlgorithm_) {
        PrepareAdapter();
    }
    SetNeedsCook();
}

float PitchShift::GetParam(int publicIndex) {
    if (publicIndex == 0) {
        return (RecordValue(kPitchLeft) - 12000) / 48000.0f;
    }
    const int position = AlgorithmPosition();
    const int n = static_cast<int>(algorithms_.size());
    return position < 0 || n < 2 ? 0.0f : static_cast<float>(position) / static_cast<float>(n - 1);
}

std::vector<std::string> PitchShift::GetParameterAvailableValues(int) {
    std::vector<std::string> names;
    for (const auto& entry : algorithms_) {
        names.push_back(entry.second);
    }
    return names;
}

std::wstring PitchShift::GetParameterFormattedText(int publicIndex, double value) {
    if (publicIndex != 0) {
        return {};
    }
    float s = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(value) * 48000.0f + 12000.0f)) /
                  1000.0f -
              36.0f;
    if (std::fabs(s) < 0.01f) {
        s = 0.0f;
    }
    wchar_t text[64];
    std::swprintf(text, 64, L"%.1f semitones", static_cast<double>(s));
    return text;
}

float PitchShift::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    char* end = nullptr;
    const float t = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    if (RealIndexOf(publicIndex) < 2) {
        return ((t + 36.0f) * 1000.0f - 12000.0f) / 48000.0f;
    }
    const int n = static_cast<int>(algorithms_.size());
    return n < 2 ? 0.0f : t / static_cast<float>(n - 1);
}

void PitchShift::GetSettingsChunk(std::vector<char>& chunk) {
    ChunkWriter writer(chunk);
    writer.Int(GetEffectWord());
    for (int i = 0; i < kRecordSize; ++i) {
        writer.Int(RecordValue(i));
    }
}

void PitchShift::SetSettingsChunk(std::vector<char>& chunk) {
    ChunkReader reader(chunk, GetName(), {kChunkSize, kOldChunkSize});
    SetEffectWord(reader.Int());
    const bool old = chunk.size() == kOldChunkSize;
    const std::int32_t oldAlgorithm = RecordValue(kAlgorithm);
    for (int i = 0; i < kRecordSize; ++i) {
        const std::int32_t value = reader.Int();
        if (old) {
            reader.Int(); // the high half of the old 8-byte value
        }
        SetRecordValue(i, value);
    }
    SetRecordValue(kPitchLeft, ConvertOldPitch(RecordValue(kPitchLeft)));
    SetRecordValue(kPitchRight, ConvertOldPitch(RecordValue(kPitchRight)));
    pitchPending_.store(true);
    if (RecordValue(kAlgorithm) != oldAlgorithm || RecordValue(kAlgorithm) != preparedAlgorithm_) {
        PrepareAdapter();
    }
    SetNeedsCook();
}

} // namespace Quendra::DSP

QUENDRA_REGISTER_BUILTIN_EFFECT(1005, Quendra::DSP::PitchShift);
