#include "SignalCore/MidiEffects/Arpeggiator2.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(2000, Arpeggiator2);

namespace {

using StepEditing::Data;
using StepEditing::Step;

template <typename T>
T LoadWord(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
template <typename T>
void StoreWord(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

struct SubdivisionRow {
    const char* text;
    double stepsPerQuarter;
    int columns;
    int group;
};
const SubdivisionRow kSubdivisions[16] = {
    {"1/4", 1, 8, 4},
    {"1/4 triplet", 1.5, 6, 3},
    {"1/8", 2, 8, 4},
    {"1/4 quintuplet", 2.5, 10, 5},
    {"1/8 triplet", 3, 6, 3},
    {"1/16", 4, 8, 4},
    {"1/8 quintuplet", 5, 10, 5},
    {"1/16 triplet", 6, 6, 3},
    {"1/32", 8, 8, 4},
    {"1/16 quintuplet", 10, 10, 5},
    {"1/32 triplet", 12, 6, 3},
    {"1/64", 16, 8, 4},
    {"1/32 quintuplet", 20, 10, 5},
    {"1/64 triplet", 24, 6, 3},
    {"1/128", 32, 8, 4},
    {"1/64 quintuplet", 40, 10, 5},
};
const char* const kPolicies[5] = {"Go Up", "Go Down", "Up then down", "Down then up", "Random"};

// Columns for "1/4": from the song's numerator.
int ColumnsForNumerator(int n) {
    if (n % 2 == 0) {
        return 8;
    }
    if (n % 3 == 0) {
        return 6;
    }
    return n % 5 == 0 ? 10 : 8;
}

int RoundAwayFromZero(float x) {
    return static_cast<int>(x + std::copysign(0.49999997f, x));
}

QuendraMidiEvent Transposed(QuendraMidiEvent e, int offset) {
    const int note = static_cast<std::int8_t>(e.midiData[1]) + offset;
    e.midiData[1] = static_cast<std::uint8_t>(std::clamp(note, 0, 127));
    return e;
}

QuendraMidiEvent Scaled(QuendraMidiEvent e, float level) {
    const float v = std::floor(QuendraMidiEffect::EffectiveValue(e) * level);
    const int velocity = std::isfinite(v) ? std::clamp(static_cast<int>(v), 0, 127) : 0;
    e.value = static_cast<float>(velocity);
    e.midiData[2] = static_cast<std::uint8_t>(velocity);
    return e;
}

int KindOf(const QuendraMidiEvent& e) {
    const int status = e.midiData[0];
    if ((status & 0xF0) == 0x90) {
        return QuendraMidiEffect::EffectiveValue(e) == 0.0f ? 1 : 0;
    }
    return (status & 0xF0) == 0x80 ? 1 : 2;
}

bool IsAllNotesOff(const QuendraMidiEvent& e) {
    return (e.midiData[0] & 0xF0) == 0xB0 && (e.midiData[1] == 120 || e.midiData[1] == 123);
}

// The presets, built once and sorted by name.
struct ArpPreset {
    std::string name;
    Arpeggiator2::Settings settings;
    Data arp;
    Data seq;
};

const std::vector<ArpPreset>& Presets() {
    static const std::vector<ArpPreset> bank = [] {
        std::vector<ArpPreset> presets;
        auto plain = [&](const char* name, int policy, int subdivision, float swing) {
            ArpPreset p;
            p.name = name;
            p.settings.pitchPolicy = policy;
            p.settings.subdivision = subdivision;
            p.settings.swing = swing;
            presets.push_back(p);
        };
        plain("Default", 0, 5, 1.0f);
        plain("Swing", 0, 5, 1.25f);
        plain("Swing Up and Down", 2, 5, 1.125f);
        plain("Random Dotted", 4, 5, 1.5f);
        plain("Quintuplet Swing", 4, 3, 1.1f);
        auto sequence = [&](const char* name, std::vector<int> offsets) {
            ArpPreset p;
            p.name = name;
            p.settings.useSequencer = 1;
            for (int i = 0; i < Data::kSteps; ++i) {
                p.seq.Get(i) = Step{1, 1.0f, offsets[static_cast<std::size_t>(i) % offsets.size()]};
            }
            p.seq.rows = static_cast<std::int32_t>(offsets.size() / 8);
            presets.push_back(p);
        };
        sequence("Octaves", {-12, 0, 12, 0, -12, 0, 12, 0});
        sequence("Industrial", {-12, 0, -2, 0, -12, 0, 1, -2});
        sequence("Musing", {0, 3, 5, 0, 5, 6, 0, 6, 7, 0, 7, 8, 0, 8, 10, 11});
        sequence("Walking Bass", {0, 4, 7, 9, 10, 9, 7, 4});
        sequence("Coins", {-5, 0, 2, 3, 5, 2, 2, -2});
        sequence("Pentatonic", {0, -12, -9, -8, -5, -8, -5, -3, 0, -12, -9, -8, -5, -8, -9, -10});
        sequence("Aeolian", {0, -5, 0, 3, 2, 0, -2, 0, 0, -5, 0, 3, 2, 3, 5, -2});
        sequence("No Name Yet", {0, -12, 0, -12, 0, 2, 3, 0, -12, 0, -12, 0, 3, 5, 3, 2});
        sequence("Fifths", {0, 7, 12, 0, 7, 12, 0, 7});
        sequence("Oriental", {0, 5, 4, 7, 5, 8, 7, 12, 11, 8, 7, 8, 7, 5, 4, 1});
        sequence("Weird", {0, 0, 0, 2, 2, 2, 3, 3, 3, 5, 5, 5, 3, 2, 0, -2});
        sequence("Aeolian 2", {0, -12, -12, 0, -12, 2, -12, 3, -12, -2, 0, 7, 5, -12, 5, 7});
        std::sort(presets.begin(), presets.end(),
                  [](const ArpPreset& a, const ArpPreset& b) { return a.name < b.name; });
        return presets;
    }();
    return bank;
}

const std::vector<EffectParamInfo>& ParamTable() {
    static const std::vector<EffectParamInfo> table = [] {
        const wchar_t* names[6] = {L"Mode",     L"Subdivision", L"Swing",
                                   L"Quantize", L"Use Steps",   L"Use Sequencer"};
        const int kinds[6] = {3, 1, 1, 2, 2, 2};
        std::vector<EffectParamInfo> t(Arpeggiator2::kParamCountReal);
        for (int i = 0; i < Arpeggiator2::kParamCountReal; ++i) {
            EffectParamInfo& info = t[static_cast<std::size_t>(i)];
            info.type = i < 6 ? kinds[i] : 1;
            info.defaultValue = 0.5f;
            info.automatable = i < 6;
            if (i < 6) {
                std::wcsncpy(info.name, names[i], 31);
            }
        }
        return t;
    }();
    return table;
}

} // namespace

bool Arpeggiator2::WrappedEvent::operator<(const WrappedEvent& other) const {
    if (time != other.time) {
        return time < other.time;
    }
    if (order >= 0 && other.order >= 0) {
        return order < other.order;
    }
    if (kind == 0 && other.kind == 0) {
        return event.midiData[1] < other.event.midiData[1];
    }
    return false;
}

Arpeggiator2::Arpeggiator2() {
    // Every key of every channel can sound; a block holds at most the
    // engine's 800 events, the 500 waiting ones, 100 ticks and the
    // deferred ticks.
    soundingNotes_.reserve(256 * 16);
    blockEvents_.reserve(SortedEventsList::kCapacity + kPendingCapacity + 200);
    heldNotes_.reserve(256);
    deferredTicks_.reserve(32);
}

Arpeggiator2::~Arpeggiator2() = default;

// --- Parameters -------------------------------------------------------------

Arpeggiator2::Settings Arpeggiator2::CurrentSettings() const {
    Settings s;
    s.pitchPolicy = pitchPolicy_.load(std::memory_order_relaxed);
    s.subdivision = subdivision_.load(std::memory_order_relaxed);
    s.swing = swingSetting_.load(std::memory_order_relaxed);
    s.quantize = quantize_.load(std::memory_order_relaxed);
    s.useSteps = useSteps_.load(std::memory_order_relaxed);
    s.useSequencer = useSequencer_.load(std::memory_order_relaxed);
    return s;
}

void Arpeggiator2::ApplySettings(const Settings& s) {
    pitchPolicy_.store(s.pitchPolicy, std::memory_order_relaxed);
    subdivision_.store(s.subdivision, std::memory_order_relaxed);
    swingSetting_.store(s.swing, std::memory_order_relaxed);
    quantize_.store(s.quantize, std::memory_order_relaxed);
    useSteps_.store(s.useSteps, std::memory_order_relaxed);
    useSequencer_.store(s.useSequencer, std::memory_order_relaxed);
}

bool Arpeggiator2::DoSetParam(int index, float v, bool) {
    switch (index) {
    case 0:
        pitchPolicy_.store(static_cast<std::int32_t>(v * 4.0f), std::memory_order_relaxed);
        break;
    case 1:
        subdivision_.store(static_cast<std::int32_t>(v * 15.0f), std::memory_order_relaxed);
        break;
    case 2:
        swingSetting_.store(1.0f + v * 0.5f, std::memory_order_relaxed);
        break;
    case 3:
        quantize_.store(v > 0.5f ? 1 : 0, std::memory_order_relaxed);
        break;
    case 4:
        useSteps_.store(v > 0.0f ? 1 : 0, std::memory_order_relaxed);
        break;
    case 5:
        useSequencer_.store(v > 0.5f ? 1 : 0, std::memory_order_relaxed);
        break;
    case 6:
        StoreWord(arpSteps_.rows, static_cast<std::int32_t>(v));
        break;
    case 7:
        StoreWord(seqSteps_.rows, static_cast<std::int32_t>(v));
        break;
    default:
        if (index >= 8 && index < kParamIndexes) {
            SetStepParameter(index, v);
        }
        break;
    }
    return true;
}

float Arpeggiator2::GetParam(int index) {
    switch (index) {
    case 0:
        return static_cast<float>(pitchPolicy_.load(std::memory_order_relaxed)) * 0.25f;
    case 1:
        return static_cast<float>(subdivision_.load(std::memory_order_relaxed)) / 15.0f;
    case 2:
        return (swingSetting_.load(std::memory_order_relaxed) - 1.0f) * 2.0f;
    case 3:
        return quantize_.load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    case 4:
        return useSteps_.load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    case 5:
        return useSequencer_.load(std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    case 6:
        return static_cast<float>(LoadWord(arpSteps_.rows));
    case 7:
        return static_cast<float>(LoadWord(seqSteps_.rows));
    default:
        return index >= 8 && index < kParamIndexes ? GetStepParameter(index) : 0.0f;
    }
}

int Arpeggiator2::GetParamFromStepProperty(const StepParamLocation& l) {
    return l.step * 3 + l.property + (l.sequencer ? kStepParams : 0) + 8;
}

StepParamLocation Arpeggiator2::GetStepPropertyFromParam(int index) {
    StepParamLocation l;
    l.sequencer = index >= 8 + kStepParams;
    const int rest = index - (l.sequencer ? 8 + kStepParams : 8);
    l.step = rest / 3;
    l.property = rest % 3;
    return l;
}

float Arpeggiator2::GetStepParameter(int index) const {
    if (index < 8 || index >= kParamIndexes) {
        return 0.0f;
    }
    const StepParamLocation l = GetStepPropertyFromParam(index);
    const Step& s = (l.sequencer ? seqSteps_ : arpSteps_).Get(l.step);
    switch (l.property) {
    case 0:
        return LoadWord(s.active) != 0 ? 1.0f : 0.0f;
    case 1:
        return LoadWord(s.level);
    default:
        return static_cast<float>(LoadWord(s.pitchOffset));
    }
}

void Arpeggiator2::SetStepParameter(int index, float v) {
    if (index < 8 || index >= kParamIndexes || !std::isfinite(v)) {
        return;
    }
    const StepParamLocation l = GetStepPropertyFromParam(index);
    Step& s = (l.sequencer ? seqSteps_ : arpSteps_).Get(l.step);
    switch (l.property) {
    case 0:
        StoreWord(s.active, v > 0.5f ? 1 : 0);
        break;
    case 1:
        StoreWord(s.level, v);
        break;
    default:
        StoreWord(s.pitchOffset, static_cast<std::int32_t>(std::clamp(v, -128.0f, 128.0f)));
        break;
    }
}

std::string Arpeggiator2::GetPitchPolicyString(int policy) {
    return policy >= 0 && policy <= 4 ? kPolicies[policy] : "";
}
std::string Arpeggiator2::GetSubdivisionString(int subdivision) {
    return subdivision >= 0 && subdivision <= 15 ? kSubdivisions[subdivision].text : "";
}
std::vector<std::string> Arpeggiator2::GetPitchPolicyStringList() {
    return {std::begin(kPolicies), std::end(kPolicies)};
}
std::vector<std::string> Arpeggiator2::GetSubdivisionStringList() {
    std::vector<std::string> list;
    for (const SubdivisionRow& row : kSubdivisions) {
        list.emplace_back(row.text);
    }
    return list;
}
double Arpeggiator2::SubdivisionToDenominator(int subdivision) {
    return subdivision >= 1 && subdivision <= 15 ? kSubdivisions[subdivision].stepsPerQuarter : 1.0;
}

std::wstring Arpeggiator2::GetParamName(int index, bool) {
    return index >= 0 && index < 6 ? ParamTable()[static_cast<std::size_t>(index)].name : L"";
}

std::wstring Arpeggiator2::GetParameterFormattedText(int index, double value) {
    auto widen = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    const float v = static_cast<float>(value);
    switch (index) {
    case 0:
        return widen(GetPitchPolicyString(static_cast<int>(v * 4.0f)));
    case 1:
        return widen(GetSubdivisionString(static_cast<int>(v * 15.0f)));
    case 2:
        return v == 0.0f ? L"Off" : std::to_wstring(static_cast<long>(std::round(v * 100.0f))) + L"%";
    case 3:
    case 4:
    case 5:
        return v > 0.5f ? L"On" : L"Off";
    default:
        return L"";
    }
}

float Arpeggiator2::GetParamValueNormalizedFromText(int index, std::string text) {
    if (!StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float x = std::strtof(text.c_str(), nullptr);
    return index == 2 ? x / 100.0f : x;
}

std::vector<std::string> Arpeggiator2::GetParameterAvailableValues(int index) {
    if (index == 0) {
        return GetPitchPolicyStringList();
    }
    if (index == 1) {
        return GetSubdivisionStringList();
    }
    return {};
}

void Arpeggiator2::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index == 4 || index == 5) {
        info.hidden = 1;
    }
}

const EffectParamInfo* Arpeggiator2::GetParametersInfo() const {
    return ParamTable().data();
}

// --- Grid -------------------------------------------------------------------

int Arpeggiator2::Columns(int subdivision) {
    if (subdivision == 0) {
        int n = 4, d = 4;
        if (QuendraEffectHostCallback* host = GetHost()) {
            host->GetSongTimeSignature(n, d);
        }
        if (n != lastNumerator_ || d != lastDenominator_) {
            lastNumerator_ = n;
            lastDenominator_ = d;
            rhythmChanged_ = true;
        }
        return ColumnsForNumerator(n);
    }
    return subdivision >= 1 && subdivision <= 15 ? kSubdivisions[subdivision].columns : 8;
}

int Arpeggiator2::GetNumColumns() {
    return Columns(subdivision_.load(std::memory_order_relaxed));
}

std::pair<int, int> Arpeggiator2::GetRhythmInfo() {
    const int subdivision = subdivision_.load(std::memory_order_relaxed);
    const int columns = Columns(subdivision);
    if (subdivision == 0) {
        return {columns, lastNumerator_};
    }
    return {columns, subdivision >= 1 && subdivision <= 15 ? kSubdivisions[subdivision].group : 4};
}

int Arpeggiator2::PatternRows(const Data& pattern, int columns) const {
    // At least one row; never more than the 80 steps hold.
    return std::clamp(static_cast<int>(LoadWord(pattern.rows)), 1, Data::kSteps / std::max(columns, 1));
}

int Arpeggiator2::GetNumRows() const {
    const Data& pattern = useSequencer_.load(std::memory_order_relaxed) != 0 ? seqSteps_ : arpSteps_;
    return std::max(1, static_cast<int>(LoadWord(pattern.rows)));
}

void Arpeggiator2::RemoveStepEditorRow(int row) {
    Data& pattern = useSequencer_.load(std::memory_order_relaxed) != 0 ? seqSteps_ : arpSteps_;
    const int rows = LoadWord(pattern.rows);
    if (rows >= 2) {
        StoreWord(pattern.rows, rows - 1);
    }
    const int n = GetNumColumns();
    if (row >= 0 && row <= 6) {
        for (int i = row * n; i <= Data::kSteps - 1 - n; ++i) {
            Step& to = pattern.Get(i);
            const Step& from = pattern.Get(i + n);
            StoreWord(to.active, LoadWord(from.active));
            StoreWord(to.level, LoadWord(from.level));
            StoreWord(to.pitchOffset, LoadWord(from.pitchOffset));
        }
    }
    const int length = n * std::max(1, static_cast<int>(LoadWord(pattern.rows)));
    stepIndex_ = stepIndex_ % length;
}

// --- Timing -----------------------------------------------------------------

void Arpeggiator2::ComputeSamplesPerSubdivision(int subdivision) {
    samplesPerSubdivision_ = static_cast<float>(sampleRate_);
    if (QuendraEffectHostCallback* host = GetHost()) {
        float bpm = host->GetSongBpm();
        if (!(bpm > 0.0f) || !std::isfinite(bpm)) {
            bpm = 120.0f;
        }
        samplesPerSubdivision_ = static_cast<float>(60.0 / bpm / SubdivisionToDenominator(subdivision) *
                                                    static_cast<double>(sampleRate_));
    }
}

float Arpeggiator2::AdvanceTimeImpl(float& phase) const {
    const float interval = (phase * swing_ + (2.0f - swing_) * (1.0f - phase)) * samplesPerSubdivision_;
    phase = 1.0f - phase;
    return interval;
}

void Arpeggiator2::AdvanceTickTime() {
    const int step = std::max(1, RoundAwayFromZero(AdvanceTimeImpl(swingPhase_)));
    tickEvent_.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(tickEvent_.time) +
                                                static_cast<std::uint32_t>(step));
}

void Arpeggiator2::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    sampleRate_ = static_cast<std::int32_t>(format->nSamplesPerSec);
    ComputeSamplesPerSubdivision(subdivision_.load(std::memory_order_relaxed));
    ClearNeedsCook();
}

// --- Output -----------------------------------------------------------------

void Arpeggiator2::Send(const QuendraMidiEvent& event) {
    if (QuendraEffectHostCallback* host = GetHost()) {
        host->EnqueueOutputMidiEvent(event, true);
    }
}

void Arpeggiator2::SendNoteOff(int note, int channel, int offset) {
    QuendraMidiEvent off;
    off.type = 1;
    off.deltaFrames = offset;
    off.midiData[0] = static_cast<std::uint8_t>(0x80 | (channel & 0x0F));
    off.midiData[1] = static_cast<std::uint8_t>(note & 0x7F);
    off.value = -1.0f;
    Send(off);
}

void Arpeggiator2::SendNoteOffMessages(int offset) {
    for (const auto& [key, state] : soundingNotes_) {
        for (int i = 0; i < state; ++i) {
            SendNoteOff(key.note, key.channel, offset);
        }
    }
    soundingNotes_.clear();
}

std::int32_t& Arpeggiator2::SoundingState(SentNoteKey key) {
    auto it = std::lower_bound(soundingNotes_.begin(), soundingNotes_.end(), key,
                               [](const auto& entry, const SentNoteKey& k) { return entry.first < k; });
    if (it == soundingNotes_.end() || !(it->first == key)) {
        it = soundingNotes_.insert(it, {key, 0});
    }
    return it->second;
}

bool Arpeggiator2::CheckIncrementSentNoteOn(SentNoteKey key) {
    std::int32_t& state = SoundingState(key);
    if (state == 0) {
        state = 1;
        return true;
    }
    return false;
}

bool Arpeggiator2::CheckDecrementSentNoteOn(SentNoteKey key) {
    if (soundingNotes_.empty()) {
        return false;
    }
    std::int32_t& state = SoundingState(key);
    if (state == 1) {
        state = 0;
        return true;
    }
    return false;
}

// --- Pitch ------------------------------------------------------------------

std::uint16_t Arpeggiator2::NextRandom() {
    const std::uint16_t t = static_cast<std::uint16_t>(randomX_ ^ (randomX_ << 5));
    randomX_ = randomY_;
    randomY_ = static_cast<std::uint16_t>(randomY_ ^ (randomY_ >> 1) ^ t ^ (t >> 3));
    return randomY_;
}

void Arpeggiator2::OnArpeggioStart(const Settings& s) {
    if (s.pitchPolicy == UpThenDown) {
        goingUp_ = true;
    } else if (s.pitchPolicy == DownThenUp) {
        goingUp_ = false;
    }
}

int Arpeggiator2::GetNextPitch(const Settings& s) {
    const int count = static_cast<int>(heldNotes_.size());
    if (count == 0) {
        return currentPitch_;
    }
    auto found = heldNotes_.find(currentPitch_);
    const int p = found == heldNotes_.end() ? 0 : static_cast<int>(found - heldNotes_.begin());
    int next = p;
    switch (s.pitchPolicy) {
    case GoUp:
        next = (p + 1) % count;
        break;
    case GoDown:
        next = (p + count - 1) % count;
        break;
    case UpThenDown:
    case DownThenUp:
        if (count < 2) {
            break;
        }
        if (goingUp_) {
            next = p + 1;
            if (next >= count) {
                next = count - 2;
                goingUp_ = false;
            }
        } else {
            next = p - 1;
            if (next < 0) {
                next = 1;
                goingUp_ = true;
            }
        }
        break;
    case Random: {
        const std::uint16_t r = NextRandom();
        next = static_cast<int>(r % static_cast<std::uint16_t>(count));
        if (next == p) {
            next = (next + 1) % count;
        }
        break;
    }
    default:
        break;
    }
    return (heldNotes_.begin() + next)->first;
}

// --- Block ------------------------------------------------------------------

void Arpeggiator2::Reset() {
    SendNoteOffMessages(0);
    stepIndex_ = 0;
    currentStepForUi_.exchange(0);
    tickEvent_.time = 0;
    heldNotes_.clear();
    pendingCount_ = 0;
    pendingHead_ = 0;
    blockEvents_.clear();
    deferredTicks_.clear();
    tickPending_ = false;
    sequencerAtReset_ = useSequencer_.load(std::memory_order_relaxed) != 0;
}

void Arpeggiator2::InitResetProcessingLight(bool) {
    const bool playing = IsTransportPlaying();
    if (wasPlaying_ && !playing) {
        Reset();
    }
    wasPlaying_ = playing;
}

void Arpeggiator2::Insert(const WrappedEvent& entry) {
    if (blockEvents_.size() >= blockEvents_.capacity()) {
        return; // beyond every block the engine delivers
    }
    blockEvents_.insert(std::lower_bound(blockEvents_.begin(), blockEvents_.end(), entry), entry);
}

void Arpeggiator2::Wrap(const QuendraMidiEvent& event, int order, long long position) {
    WrappedEvent entry;
    entry.kind = KindOf(event);
    entry.time = static_cast<std::int32_t>(position + event.deltaFrames);
    entry.order = order;
    entry.event = event;
    Insert(entry);
}

StepEditing::Step Arpeggiator2::LoadStep(const Data& pattern, int index) const {
    const Step& s = pattern.Get(std::clamp(index, 0, Data::kSteps - 1));
    return Step{LoadWord(s.active), LoadWord(s.level), LoadWord(s.pitchOffset)};
}

void Arpeggiator2::ProcessEvents(long long position, int frames, SortedEventsList* events) {
    QuendraEffectHostCallback* host = GetHost();
    if (host == nullptr || !host->HasOutputMidiEventsQueue()) {
        return;
    }
    const Settings s = CurrentSettings();
    swing_ = std::clamp(s.swing, 0.0f, 2.0f);
    Data& pattern = ActivePattern(s);
    const int columns = Columns(s.subdivision);
    const int rows = PatternRows(pattern, columns);

    const bool playing = IsTransportPlaying();
    const bool stopped = wasPlaying_ && !playing;
    wasPlaying_ = playing;

    const bool sequencerChanged = (s.useSequencer != 0) != sequencerAtReset_;
    if (position != expectedPosition_ || sequencerChanged) {
        if (sequencerChanged) {
            Reset();
        } else {
            tickPending_ = false;
        }
        tickEvent_.time = static_cast<std::int32_t>(position);
    }
    expectedPosition_ = position + frames;
    blockEvents_.clear();
    ComputeSamplesPerSubdivision(s.subdivision);

    int order = 0;
    // Waiting events, oldest first.
    int kept = 0;
    for (int i = 0; i < pendingCount_; ++i) {
        QuendraMidiEvent e = pending_[static_cast<std::size_t>((pendingHead_ + i) % kPendingCapacity)];
        if (e.deltaFrames < frames) {
            Wrap(e, order++, position);
        } else {
            e.deltaFrames -= frames;
            pending_[static_cast<std::size_t>((pendingHead_ + kept) % kPendingCapacity)] = e;
            ++kept;
        }
    }
    pendingCount_ = kept;
    const int count = events != nullptr ? std::clamp(events->count, 0, SortedEventsList::kCapacity) : 0;
    for (int i = 0; i < count; ++i) {
        QuendraMidiEvent& e = events->events[i];
        if (e.deltaFrames < frames) {
            Wrap(e, order++, position);
            continue;
        }
        e.deltaFrames -= frames;
        if (pendingCount_ == kPendingCapacity) {
            pendingHead_ = (pendingHead_ + 1) % kPendingCapacity; // the oldest gives way
            --pendingCount_;
        }
        pending_[static_cast<std::size_t>((pendingHead_ + pendingCount_) % kPendingCapacity)] = e;
        ++pendingCount_;
    }
    // Ticks anchored in an earlier block.
    const long long end = position + frames;
    for (std::size_t i = 0; i < deferredTicks_.size();) {
        const long long t = static_cast<long long>(deferredTicks_[i].time) + timeShift_;
        if (t < position) {
            deferredTicks_.erase(deferredTicks_.begin() + static_cast<long>(i));
        } else if (t < end) {
            Insert(deferredTicks_[i]);
            deferredTicks_.erase(deferredTicks_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    // New ticks, after every event of the block.
    if (!tickPending_) {
        AdvanceTickTime();
    }
    while (true) {
        if (static_cast<long long>(tickEvent_.time) >= end) {
            tickPending_ = true;
            break;
        }
        if (blockEvents_.size() < blockEvents_.capacity()) {
            blockEvents_.push_back(tickEvent_);
        }
        tickPending_ = false;
        if (blockEvents_.size() > 100) {
            break;
        }
        AdvanceTickTime();
    }
    if (stopped) {
        SendNoteOffMessages(0);
        heldNotes_.clear();
    }
    const int length = columns * rows;
    for (const WrappedEvent& entry : blockEvents_) {
        HandleEntry(entry, s, pattern, length, position, frames, stopped);
    }

    const int shown = heldNotes_.empty() && playing ? -1 : ((stepIndex_ % length) + length) % length;
    bool changed = false;
    if (shown != shownStep_) {
        shownStep_ = shown;
        currentStepForUi_.exchange(shown);
        changed = true;
    }
    if (s.subdivision != shownSubdivision_) {
        shownSubdivision_ = s.subdivision;
        changed = true;
    }
    if (editorAttached_.load() == 1 && (changed || rhythmChanged_) && editorRefreshArmed_.load() == 1) {
        editorRefreshArmed_.exchange(0);
        editorRefreshPosted_.exchange(1);
        UpdateEditor();
    }
}

void Arpeggiator2::HandleEntry(const WrappedEvent& entry, const Settings& s, Data& pattern, int length,
                               long long position, int frames, bool stopped) {
    const QuendraMidiEvent& e = entry.event;
    const bool sequencer = s.useSequencer != 0;
    const bool usingSteps = sequencer || s.useSteps != 0;
    const int channel = e.midiData[0] & 0x0F;
    const int note = e.midiData[1];
    const int offset = static_cast<int>(entry.time - position);

    if (heldNotes_.empty()) {
        switch (entry.kind) {
        case 0: {
            heldNotes_.insert_or_assign(note, e);
            QuendraMidiEvent out = e;
            bool silent = false;
            const Step first = LoadStep(pattern, 0);
            if (sequencer || s.useSteps != 0) {
                silent = first.active == 0;
                if (sequencer) {
                    out = Transposed(out, first.pitchOffset);
                }
                out = Scaled(out, first.level);
            }
            if (!silent && CheckIncrementSentNoteOn({out.midiData[1], channel})) {
                Send(out);
            }
            if (arpeggioStartNote_ == -1) {
                currentPitch_ = note;
                arpeggioStartTime_ = entry.time;
                arpeggioStartNote_ = note;
                stepIndex_ = 0;
                OnArpeggioStart(s);
            }
            break;
        }
        case 1:
        case 2:
            if (IsAllNotesOff(e)) {
                SendNoteOffMessages(0);
                heldNotes_.clear();
                arpeggioStartNote_ = -1;
            } else {
                Send(e);
            }
            break;
        default:
            SendNoteOffMessages(static_cast<int>(entry.time + timeShift_ - position));
            break;
        }
        return;
    }

    const Step current = LoadStep(pattern, length > 0 ? ((stepIndex_ % length) + length) % length : 0);
    switch (entry.kind) {
    case 0:
        heldNotes_.insert_or_assign(note, e);
        if (sequencer) {
            const QuendraMidiEvent out = Scaled(Transposed(e, current.pitchOffset), current.level);
            if (CheckIncrementSentNoteOn({out.midiData[1], channel})) {
                Send(out);
            }
        }
        break;
    case 1: {
        const SentNoteKey key{note, channel};
        const bool sounding = std::binary_search(
            soundingNotes_.begin(), soundingNotes_.end(), std::pair<SentNoteKey, std::int32_t>{key, 0},
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (sounding) {
            if (sequencer) {
                const int moved = std::clamp(
                    static_cast<int>(static_cast<std::int8_t>(note)) + current.pitchOffset, 0, 127);
                if (CheckDecrementSentNoteOn({moved, channel})) {
                    SendNoteOff(moved, channel, offset);
                }
            } else if (note == currentPitch_) {
                if (CheckDecrementSentNoteOn(key)) {
                    SendNoteOff(note, channel, offset);
                }
                if (heldNotes_.size() >= 2) {
                    currentPitch_ = GetNextPitch(s);
                    QuendraMidiEvent next = heldNotes_.find(currentPitch_)->second;
                    next.deltaFrames = offset;
                    next.noteLength = 0;
                    next.midiData[0] = static_cast<std::uint8_t>(0x90 | (next.midiData[0] & 0x0F));
                    if (usingSteps) {
                        next = Scaled(next, current.level);
                    }
                    if (CheckIncrementSentNoteOn({next.midiData[1], next.midiData[0] & 0x0F})) {
                        Send(next);
                    }
                }
            }
        }
        if (note == arpeggioStartNote_) {
            arpeggioStartNote_ = soundingNotes_.empty() ? -1 : soundingNotes_.front().first.note;
        }
        heldNotes_.erase(note);
        break;
    }
    case 2:
        if (IsAllNotesOff(e)) {
            SendNoteOffMessages(0);
            heldNotes_.clear();
        } else {
            Send(e);
        }
        break;
    default: {
        if (stopped) {
            break;
        }
        const float S = samplesPerSubdivision_;
        if (s.quantize == 0) {
            if (arpeggioStartNote_ != -1) {
                arpeggioStartNote_ = -1;
                timeShift_ =
                    static_cast<std::int32_t>(S - static_cast<float>(entry.time - arpeggioStartTime_));
            }
        } else {
            timeShift_ = 0;
            if (arpeggioStartNote_ != -1) {
                arpeggioStartNote_ = -1;
                if (static_cast<float>(entry.time - arpeggioStartTime_) <= 0.5f * S) {
                    break;
                }
            }
        }
        const long long t = static_cast<long long>(entry.time) + timeShift_;
        if (t < position + frames) {
            DoOutputStep(entry, s, pattern, length, position);
        } else if (deferredTicks_.size() < deferredTicks_.capacity()) {
            deferredTicks_.push_back(entry);
        }
        break;
    }
    }
}

void Arpeggiator2::DoOutputStep(const WrappedEvent& tick, const Settings& s, Data& pattern, int length,
                                long long position) {
    const bool sequencer = s.useSequencer != 0;
    const bool usingSteps = sequencer || s.useSteps != 0;
    bool silenced = false;
    if (usingSteps && stepIndex_ != -1 && length > 0) {
        stepIndex_ = (stepIndex_ + 1) % length;
        silenced = LoadStep(pattern, stepIndex_).active == 0;
    }
    const int o = static_cast<int>(tick.time + timeShift_ - position);
    SendNoteOffMessages(o);
    if (silenced) {
        return;
    }
    const Step step = LoadStep(pattern, stepIndex_ < 0 ? 0 : stepIndex_);
    auto played = [&](QuendraMidiEvent e) {
        e.deltaFrames = o + 1;
        e.noteLength = 0;
        e.midiData[0] = static_cast<std::uint8_t>(0x90 | (e.midiData[0] & 0x0F));
        return e;
    };
    if (sequencer) {
        for (const auto& [note, held] : heldNotes_) {
            const QuendraMidiEvent out = Scaled(Transposed(played(held), step.pitchOffset), step.level);
            if (CheckIncrementSentNoteOn({out.midiData[1], out.midiData[0] & 0x0F})) {
                Send(out);
            }
        }
        return;
    }
    if (heldNotes_.empty()) {
        return;
    }
    currentPitch_ = GetNextPitch(s);
    auto held = heldNotes_.find(currentPitch_);
    if (held == heldNotes_.end()) {
        return;
    }
    QuendraMidiEvent out = played(held->second);
    if (usingSteps) {
        out = Scaled(out, step.level);
    }
    if (CheckIncrementSentNoteOn({out.midiData[1], out.midiData[0] & 0x0F})) {
        Send(out);
    }
}

// --- State ------------------------------------------------------------------

void Arpeggiator2::GetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(kChunkTag);
    const Settings s = CurrentSettings();
    file.WriteData(s);
    for (const Data* pattern : {&arpSteps_, &seqSteps_}) {
        file.WriteData(LoadWord(pattern->rows));
        file.WriteData(static_cast<std::int32_t>(Data::kSteps));
        for (const Step& step : pattern->steps) {
            file.WriteData(Step{LoadWord(step.active), LoadWord(step.level), LoadWord(step.pitchOffset)});
        }
    }
    chunk = file.ToVector();
}

void Arpeggiator2::SetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    std::int32_t tag = 0;
    file.ReadData(tag);
    if (tag != kChunkTag) {
        return;
    }
    Settings s;
    file.ReadData(s);
    ApplySettings(s);
    for (Data* pattern : {&arpSteps_, &seqSteps_}) {
        std::int32_t rows = 1;
        file.ReadData(rows);
        StoreWord(pattern->rows, rows);
        std::int32_t n = 0;
        file.ReadData(n);
        for (int i = 0; i < std::min(n, static_cast<std::int32_t>(Data::kSteps)); ++i) {
            Step step;
            file.ReadData(step);
            Step& to = pattern->Get(i);
            StoreWord(to.active, step.active);
            StoreWord(to.level, step.level);
            StoreWord(to.pitchOffset, step.pitchOffset);
        }
    }
}

int Arpeggiator2::NumPresets() {
    return static_cast<int>(Presets().size());
}

std::string Arpeggiator2::GetPresetName(int preset) {
    return preset >= 0 && preset < NumPresets() ? Presets()[static_cast<std::size_t>(preset)].name : "";
}

void Arpeggiator2::SetPreset(int preset) {
    if (preset < 0 || preset >= NumPresets()) {
        return;
    }
    const ArpPreset& p = Presets()[static_cast<std::size_t>(preset)];
    ApplySettings(p.settings);
    for (auto [to, from] : {std::pair{&arpSteps_, &p.arp}, std::pair{&seqSteps_, &p.seq}}) {
        StoreWord(to->rows, from->rows);
        for (int i = 0; i < Data::kSteps; ++i) {
            StoreWord(to->Get(i).active, from->Get(i).active);
            StoreWord(to->Get(i).level, from->Get(i).level);
            StoreWord(to->Get(i).pitchOffset, from->Get(i).pitchOffset);
        }
    }
    if (editorAttached_.load() == 1) {
        UpdateEditor();
    }
}

} // namespace Quendra::DSP
