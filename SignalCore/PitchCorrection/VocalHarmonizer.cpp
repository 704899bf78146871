#include "SignalCore/PitchCorrection/VocalHarmonizer.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <type_traits>

namespace Quendra::DSP::VocalHarmonizer {

QUENDRA_REGISTER_BUILTIN_EFFECT(1019, VocalHarmonizerEfx);

namespace {

using P = VocalHarmonizerParamsDefault;

constexpr float kSpreadModulation[kVoices] = {0.0841471f,  -0.0608083f, -0.0144987f, 0.0747210f,
                                              -0.0817847f, 0.0396850f,  0.0411573f,  -0.0820683f,
                                              0.0740775f,  -0.0127615f, -0.0618583f, 0.0841386f};
constexpr float kMajorProfile[12] = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                     2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
constexpr float kMinorProfile[12] = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                     2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};
constexpr double kPanLawGain = 1.4125375446227544; // +3 dB at either side
constexpr float kMuteRule = 98.0f;
constexpr float kNoRule = 99.0f;
constexpr std::size_t kMidiCapacity = 1024;

// The Interval range that the last key change of any instance set.
std::atomic<int> gIntervalLimit{8};

int LimitForScale(const NoteHandler& handler, int scale) {
    return static_cast<int>(handler.Steps(NoteHandler::UsableScale(scale)).size()) + 1;
}

float RoundStepped(float v) {
    return std::trunc(v + (v < 0.0f ? -0.49999997f : 0.49999997f));
}

bool UnityCentred(int kind) {
    return kind == 3 || kind == 4 || kind == 9 || kind == 16;
}

} // namespace

// --- Processor ---------------------------------------------------------------

template <typename T>
VocalHarmonizerProcessor<T>::VocalHarmonizerProcessor() : shifters(kVoices), voiceDelays(kVoices) {
    detector.initDetector();
    for (auto& s : shifters) {
        s.init();
    }
    inputDelay.Resize(1024);
    inputDelay.mix = 1;
    for (auto& d : voiceDelays) {
        d.Resize(1024);
        d.mix = 1;
    }
    envelopeGains.fill(T(1));
}

template <typename T>
void VocalHarmonizerProcessor<T>::Prepare(int rate) {
    sampleRate = rate;
    detector.setSampleRate(static_cast<T>(rate));
    const int half = std::max(0, detector.windowLength / 2);
    inputDelay.firstWord = rate;
    if (static_cast<int>(inputDelay.buffer.size()) <= half) {
        inputDelay.Resize(half + 1);
    }
    inputDelay.targetDelay = inputDelay.currentDelay = static_cast<T>(half);
    inputDelay.step = 0;
    // Every voice's delay line holds the longest Delay at this rate, so a
    // Delay change never allocates on the audio thread.
    maxDelay_ = static_cast<int>(std::trunc(250.0 * 0.001 * rate));
    const double a = std::exp(-2.0 * std::numbers::pi * 50.0 / rate);
    const T ta = static_cast<T>(a);
    const T tb = static_cast<T>((1.0 - a) / 2.0);
    for (int v = 0; v < kVoices; ++v) {
        auto& d = voiceDelays[static_cast<std::size_t>(v)];
        d.firstWord = rate;
        d.targetDelay = d.currentDelay = 0;
        d.step = 0;
        d.Resize(maxDelay_ + 1);
        shifters[static_cast<std::size_t>(v)].setSampleRate(rate);
        for (auto& s : voiceSmoothers[static_cast<std::size_t>(v)]) {
            s.a = ta;
            s.b = tb;
        }
    }
    drySmoother.a = wetSmoother.a = ta;
    drySmoother.b = wetSmoother.b = tb;
}

template <typename T>
T VocalHarmonizerProcessor<T>::trackerProcessSample(const T* left, const T* right) {
    const T x = right ? (*left + *right) / T(2) : *left;
    const T p = detector.processSample(x);
    voiced = p >= static_cast<T>(detector.minPeriod) && p <= static_cast<T>(detector.maxPeriod);
    if (voiced) {
        confident = detector.getPitchConf() >= T(0.65);
        for (auto& s : shifters) {
            s.setConfidence(confident);
            s.setPeriod(p);
        }
    }
    return p;
}

template <typename T>
void VocalHarmonizerProcessor<T>::processSample(T* left, T* right) {
    const T m = right ? (*left + *right) / T(2) : *left;
    const T d = inputDelay.processSample(m);
    T sumL = 0;
    T sumR = 0;
    for (int v = 0; v < kVoices; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        if ((bypassMask >> v) & 1u || muteSolo[vi] == VoiceMuted) {
            continue;
        }
        const T y = shifters[vi].processSample(d);
        const T z = voiceDelays[vi].processSample(y) * envelopeGains[vi];
        const T gL = voiceSmoothers[vi][0].Step(voiceGains[vi][0]);
        const T gR = voiceSmoothers[vi][1].Step(voiceGains[vi][1]);
        sumL += z * gL;
        sumR += z * gR;
    }
    const T g = drySmoother.Step(dryTarget);
    const T w = wetSmoother.Step(wetTarget);
    const T dry = anySolo ? T(0) : g;
    if (right) {
        *left = *left * dry + sumL * w;
        *right = *right * dry + sumR * w;
    } else {
        *left = sumL * w + d * dry;
    }
}

template class VocalHarmonizerProcessor<float>;
template class VocalHarmonizerProcessor<double>;

// --- Key lists -----------------------------------------------------------------

bool KeyList::contains(int key) const {
    for (int i = 0; i < count; ++i) {
        if (keys[static_cast<std::size_t>(i)] == key) {
            return true;
        }
    }
    return false;
}

void KeyList::removeAll(int key) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        if (keys[static_cast<std::size_t>(i)] != key) {
            keys[static_cast<std::size_t>(out++)] = keys[static_cast<std::size_t>(i)];
        }
    }
    count = out;
}

void KeyList::removeFirst(int key) {
    for (int i = 0; i < count; ++i) {
        if (keys[static_cast<std::size_t>(i)] == key) {
            std::copy(keys.begin() + i + 1, keys.begin() + count, keys.begin() + i);
            --count;
            return;
        }
    }
}

VocalHarmonizerMidiInput::VocalHarmonizerMidiInput() {
    for (auto& s : voiceStates) {
        s.store(VoiceOff);
    }
    for (auto& e : envelopes) {
        e.store(0.0f);
    }
}

// --- Construction and parameters ------------------------------------------------

VocalHarmonizerEfx::VocalHarmonizerEfx() {
    pendingMidi.reserve(kMidiCapacity);
    eventApplied_.reserve(kMidiCapacity);
    for (auto& m : voiceMuteSolo) {
        m.store(VoiceNormal);
    }
    for (auto& c : noteCounters) {
        c.store(0);
    }
    std::copy(std::begin(kSpreadModulation), std::end(kSpreadModulation), coeffs.spreadModulation.begin());
    std::copy(std::begin(kMajorProfile), std::end(kMajorProfile), majorProfile.begin());
    std::copy(std::begin(kMinorProfile), std::end(kMinorProfile), minorProfile.begin());
    midiNotes.fill(-1);
    voiceKey_.fill(-1);
    for (int v = 0; v < kVoices; ++v) {
        appliedFormant_[static_cast<std::size_t>(v)].store(1.0f);
    }
    InitializeParamsFromDefault();
}

VocalHarmonizerEfx::~VocalHarmonizerEfx() = default;

void VocalHarmonizerEfx::InitializeParamsFromDefault() {
    const auto& table = P::getInstance();
    for (int i = 0; i < kParamCount; ++i) {
        SetPlain(i, table.Default(i));
    }
    SetPlain(P::Scale, 49.0f);
    SetPlain(P::RootNote, 0.0f);
    SetPlain(P::VoiceIndex(0, P::Volume), 0.6666666f);
    SetPlain(P::VoiceIndex(0, P::VoicePan), -0.3671275f);
    SetPlain(P::VoiceIndex(0, P::Interval), 5.0f);
    SetPlain(P::VoiceIndex(0, P::Formant), 1.15f);
    SetPlain(P::VoiceIndex(0, P::Bypass), 0.0f);
    SetPlain(P::VoiceIndex(1, P::Volume), 0.6402393f);
    SetPlain(P::VoiceIndex(1, P::VoicePan), 0.42242706f);
    SetPlain(P::VoiceIndex(1, P::Interval), 8.0f);
    SetPlain(P::VoiceIndex(1, P::Bypass), 0.0f);
    for (int v = 2; v < kVoices; ++v) {
        SetPlain(P::VoiceIndex(v, P::Bypass), 1.0f);
    }
    SetPlain(P::AttackTime, 50.0f);
    SetPlain(P::ReleaseTime, 350.0f);
    noteHandler.setRootNote(Quendra::Music::C);
    noteHandler.setMusicScale(Quendra::Music::Major);
    keyRoot_.store(0.0f);
    keyScale_.store(0.0f);
    MarkChanged();
    FillParamInfo();
}

void VocalHarmonizerEfx::FillParamInfo() {
    const int v0 = P::kGlobals;
    const std::pair<int, int> grid[] = {{P::SelectVoice, 0},     {v0 + P::Bypass, 0}, {v0 + P::Interval, 1},
                                        {v0 + P::FineTune, 1},   {v0 + P::Delay, 2},  {v0 + P::Formant, 2},
                                        {v0 + P::FollowNote, 3}, {v0 + P::Note, 3},   {v0 + P::Volume, 4},
                                        {v0 + P::VoicePan, 4}};
    for (int i = 0; i < kParamCount; ++i) {
        PluginParameterInfo& info = paramInfo[static_cast<std::size_t>(i)];
        info.index = i;
        const int kind = P::Kind(i);
        const bool list = kind == P::Scale || kind == P::RootNote || kind == P::SelectVoice;
        const bool isSwitch = kind == P::kGlobals + P::FollowNote || kind == P::kGlobals + P::Bypass;
        info.automationType = list ? 2 : (isSwitch ? 1 : 0);
        info.section = i <= P::Spread ? 0 : 1;
        info.gridPosition = -1;
        if (list) {
            info.valueTexts = GetParameterAvailableValues(i);
        }
    }
    for (const auto& [index, position] : grid) {
        paramInfo[static_cast<std::size_t>(index)].gridPosition = position;
    }
}

int VocalHarmonizerEfx::IntervalLimit() {
    return gIntervalLimit.load(std::memory_order_relaxed);
}

float VocalHarmonizerEfx::normalizedToPlain(float n, int index) const {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    const EffectParamInfo& e = P::getInstance().Record(index);
    const int kind = P::Kind(index);
    float lo = e.minimum;
    float hi = e.maximum;
    if (kind == P::kGlobals + P::Interval) {
        hi = static_cast<float>(IntervalLimit());
        lo = -hi;
    }
    float plain;
    if (UnityCentred(kind)) {
        plain = n <= 0.5f ? lo + 2.0f * n * (1.0f - lo) : 1.0f + 2.0f * (n - 0.5f) * (hi - 1.0f);
    } else if (e.type == 2) {
        return lo + n * (hi - lo) >= 0.5f ? 1.0f : 0.0f;
    } else {
        plain = lo + n * (hi - lo);
    }
    return e.type == 0 ? RoundStepped(plain) : plain;
}

float VocalHarmonizerEfx::plainToNormalized(float p, int index) const {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    const EffectParamInfo& e = P::getInstance().Record(index);
    const int kind = P::Kind(index);
    float lo = e.minimum;
    float hi = e.maximum;
    if (kind == P::kGlobals + P::Interval) {
        hi = static_cast<float>(IntervalLimit());
        lo = -hi;
    }
    if (UnityCentred(kind)) {
        return p <= 1.0f ? 0.5f * (p - lo) / (1.0f - lo) : 0.5f + 0.5f * (p - 1.0f) / (hi - 1.0f);
    }
    return (p - lo) / (hi - lo);
}

bool VocalHarmonizerEfx::DoSetParam(int index, float normalised, bool) {
    if (index < 0 || index >= kParamCount) {
        return false;
    }
    SetPlain(index, normalizedToPlain(normalised, index));
    MarkChanged();
    return true;
}

float VocalHarmonizerEfx::GetParam(int index) {
    return index < 0 || index >= kParamCount ? 0.0f : plainToNormalized(Plain(index), index);
}

float VocalHarmonizerEfx::GetParamPlain(int index) const {
    return index < 0 || index >= kParamCount ? 0.0f : Plain(index);
}

std::vector<std::string> VocalHarmonizerEfx::GetParameterAvailableValues(int index) {
    if (index == P::Scale) {
        return noteHandler.ScaleNames();
    }
    if (index == P::RootNote) {
        return {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
    }
    if (index == P::SelectVoice) {
        std::vector<std::string> voices;
        for (int v = 0; v < kVoices; ++v) {
            voices.push_back(std::to_string(v));
        }
        return voices;
    }
    return {};
}

void VocalHarmonizerEfx::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info = paramInfo[static_cast<std::size_t>(index)];
    }
}

std::wstring VocalHarmonizerEfx::getNoteString(float note) const {
    static const wchar_t* const kNames[12] = {L"C %d", L"C#%d", L"D %d", L"D#%d", L"E %d", L"F %d",
                                              L"F#%d", L"G %d", L"G#%d", L"A %d", L"A#%d", L"B %d"};
    const int m = static_cast<int>(RoundStepped(note));
    const int pc = ((m % 12) + 12) % 12;
    wchar_t text[32];
    std::swprintf(text, 32, kNames[pc], m / 12);
    return text;
}

std::wstring VocalHarmonizerEfx::IntervalText(int o) const {
    // The key as the parameters hold it: the note handler belongs to the
    // audio thread.
    const int scale = NoteHandler::UsableScale(static_cast<int>(Plain(P::Scale)));
    const int limit = LimitForScale(noteHandler, scale) - 1;
    const bool chromatic = scale == Quendra::Music::Chromatic;
    if (o == 0 || (std::abs(o) == 1 && !chromatic)) {
        return L"Unison";
    }
    if (o == limit + 1) {
        return L"+Oct";
    }
    if (o == -(limit + 1)) {
        return L"-Oct";
    }
    wchar_t text[32];
    std::swprintf(text, 32, o >= 1 ? L"+%d" : L"%d", o);
    return text;
}

std::wstring VocalHarmonizerEfx::GetParameterFormattedText(int index, double normalised) {
    if (index < 0 || index >= kParamCount) {
        return {};
    }
    const int kind = P::Kind(index);
    const EffectParamInfo& e = P::getInstance().Record(kind);
    const auto n = static_cast<float>(normalised);
    const float f = normalizedToPlain(n, index);
    const float g = RoundStepped(f);
    wchar_t text[64];
    if (e.type == 2) {
        return n >= 0.5f ? L"On" : L"Off";
    }
    if (kind == P::kGlobals + P::Interval) {
        return IntervalText(static_cast<int>(g));
    }
    if (kind == P::Dry || kind == P::Wet || kind == P::kGlobals + P::Volume) {
        const int h = static_cast<int>(std::trunc(200.0 * std::log10(static_cast<double>(f))));
        if (f <= 0.0f || h < -799) {
            std::swprintf(text, 64, L"-Inf.");
        } else {
            const unsigned a = static_cast<unsigned>(std::abs(h));
            std::swprintf(text, 64, L"%s%u.%u", h < 0 ? "-" : "", a / 10, a % 10);
        }
    } else if (kind == P::kGlobals + P::Note) {
        std::wstring note = getNoteString(g);
        std::swprintf(text, 64, L"%ls", note.c_str());
    } else if (kind == P::kGlobals + P::FineTune) {
        std::swprintf(text, 64, L"%2d", static_cast<int>(VoicePlain(SelectedVoice(), P::FineTune)));
    } else if (kind == P::kGlobals + P::Formant) {
        const int v = SelectedVoice();
        std::swprintf(text, 64, L"%2d",
                      static_cast<int>(std::trunc(100.0f * appliedFormant_[static_cast<std::size_t>(v)].load(
                                                               std::memory_order_relaxed))));
    } else if (e.type == 0) {
        std::swprintf(text, 64, L"%d", static_cast<int>(g));
    } else {
        std::swprintf(text, 64, L"%2.2f", static_cast<double>(f));
    }
    std::wstring out = text;
    if (e.units[0] != 0) {
        out += L" ";
        out += e.units;
    }
    return out;
}

float VocalHarmonizerEfx::GetParamValueNormalizedFromText(int index, std::string text) {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    const int kind = P::Kind(index);
    double plain = v;
    if (kind == P::Dry || kind == P::Wet || kind == P::kGlobals + P::Volume) {
        plain = std::pow(10.0, v / 20.0);
        plain += plain >= 1.0 ? 0.0005 : -0.0000005;
    } else if (kind == P::kGlobals + P::Formant) {
        plain = v * 0.01;
    }
    return plainToNormalized(static_cast<float>(plain), index);
}

// --- Voice addressing ------------------------------------------------------------

int VocalHarmonizerEfx::SelectedVoice() const {
    return std::clamp(static_cast<int>(Plain(P::SelectVoice)), 0, kVoices - 1);
}

int VocalHarmonizerEfx::getParamIndexFromVoice(int slot, int voice) const {
    return slot < P::kGlobals ? slot : P::kPerVoice * ResolveVoice(voice) + slot;
}

float VocalHarmonizerEfx::getParamPlainFromIndex(int slot, int voice) const {
    const int i = getParamIndexFromVoice(slot, voice);
    return i >= 0 && i < kParamCount ? Plain(i) : 0.0f;
}

float VocalHarmonizerEfx::getParamNormFromIndex(int slot, int voice) const {
    const int i = getParamIndexFromVoice(slot, voice);
    return i >= 0 && i < kParamCount ? plainToNormalized(Plain(i), i) : 0.0f;
}

void VocalHarmonizerEfx::setParamPlain_index(float value, int slot, int voice) {
    const int i = getParamIndexFromVoice(slot, voice);
    if (i >= 0 && i < kParamCount) {
        SetPlain(i, value);
    }
    MarkChanged();
}

void VocalHarmonizerEfx::setParamNorm_index(float value, int slot, int voice) {
    DoSetParam(getParamIndexFromVoice(slot, voice), value, false);
}

bool VocalHarmonizerEfx::getVoiceIntervalOrNote(int voice) const {
    return VoicePlain(ResolveVoice(voice), P::FollowNote) >= 0.5f;
}

float VocalHarmonizerEfx::getVoiceEnvelopeValue(int voice) const {
    const int v = ResolveVoice(voice);
    return midiInput.voiceStates[static_cast<std::size_t>(v)].load(std::memory_order_relaxed) == VoiceOff
               ? 1.0f
               : midiInput.envelopes[static_cast<std::size_t>(v)].load(std::memory_order_relaxed);
}

float VocalHarmonizerEfx::getSpreadModulation(int voice) const {
    const float s = plainToNormalized(Plain(P::Spread), P::Spread);
    return coeffs.spreadModulation[static_cast<std::size_t>(ResolveVoice(voice))] * std::max(0.0f, s - 0.5f);
}

void VocalHarmonizerEfx::setVoiceToDefaultValues(int voice, bool resetInterval) {
    const int v = ResolveVoice(voice);
    const auto& table = P::getInstance();
    if (resetInterval) {
        SetVoicePlain(v, P::Interval, 0.0f);
    }
    for (int slot : {P::Volume, P::VoicePan, P::FollowNote, P::Note, P::FineTune, P::Delay, P::Formant}) {
        SetVoicePlain(v, slot, table.Default(P::VoiceIndex(v, slot)));
    }
    SetEnvelopeGain(v, 1.0);
}

int VocalHarmonizerEfx::countActiveVoices() const {
    int n = 0;
    for (int v = 0; v < kVoices; ++v) {
        n += VoicePlain(v, P::Bypass) == 0.0f ? 1 : 0;
    }
    return n;
}

void VocalHarmonizerEfx::selectFirstActiveVoice() {
    for (int v = 0; v < kVoices; ++v) {
        if (VoicePlain(v, P::Bypass) == 0.0f) {
            SetPlain(P::SelectVoice, static_cast<float>(v));
            MarkChanged();
            return;
        }
    }
}

void VocalHarmonizerEfx::ResetVoicesMuteSoloState() {
    for (auto& m : voiceMuteSolo) {
        m.store(VoiceNormal, std::memory_order_relaxed);
    }
    MarkChanged();
}

void VocalHarmonizerEfx::SetVoiceMuteSolo(int voice, VoiceMuteSoloState state) {
    if (voice >= 0 && voice < kVoices && state >= VoiceNormal && state <= VoiceSoloed) {
        voiceMuteSolo[static_cast<std::size_t>(voice)].store(state, std::memory_order_relaxed);
        MarkChanged();
    }
}

VoiceMuteSoloState VocalHarmonizerEfx::GetVoiceMuteSolo(int voice) const {
    return voice >= 0 && voice < kVoices
               ? static_cast<VoiceMuteSoloState>(voiceMuteSolo[static_cast<std::size_t>(voice)].load())
               : VoiceNormal;
}

// --- Key, intervals and rules -----------------------------------------------------

void VocalHarmonizerEfx::setKey(int scale, int root) {
    if (scale != -1) {
        const int before = static_cast<int>(Plain(P::Scale));
        keyScale_.store(static_cast<float>(scale));
        SetPlain(P::Scale, static_cast<float>(scale));
        const int a = LimitForScale(noteHandler, before);
        const int b = LimitForScale(noteHandler, scale);
        // The range is shared by every instance and follows the last key
        // set anywhere; this instance's intervals scale with its own change.
        gIntervalLimit.store(b, std::memory_order_relaxed);
        if (a != b) {
            if (!chunkJustLoaded.load()) {
                for (int v = 0; v < kVoices; ++v) {
                    const int i = P::VoiceIndex(v, P::Interval);
                    SetPlain(i, Plain(i) * static_cast<float>(b) / static_cast<float>(a));
                }
            }
        }
        MarkChanged();
    }
    if (root != -1) {
        shiftRuleOnRootNoteChange(static_cast<int>(std::trunc(static_cast<float>(root) - keyRoot_.load())));
        keyRoot_.store(static_cast<float>(root));
        SetPlain(P::RootNote, static_cast<float>(root));
        MarkChanged();
    }
}

void VocalHarmonizerEfx::updateIntervalsOnKeyChange() {
    MarkChanged();
}

void VocalHarmonizerEfx::setDetectedRoot(float root) {
    keyRoot_.store(root);
    MarkChanged();
}

void VocalHarmonizerEfx::setDetectedScale(float scale) {
    keyScale_.store(scale);
    MarkChanged();
}

void VocalHarmonizerEfx::setShiftPerNote(int voice, int note, float value, bool toggle) {
    advancedShift.setShiftPerNote(ResolveVoice(voice), note, value, toggle);
    MarkChanged();
}

void VocalHarmonizerEfx::advShiftResetVoice(int voice, int octave, bool all) {
    advancedShift.resetVoice(ResolveVoice(voice), octave, all);
    MarkChanged();
}

void VocalHarmonizerEfx::advShiftClearRules() {
    advancedShift.clear();
    MarkChanged();
}

void VocalHarmonizerEfx::shiftRuleOnRootNoteChange(int delta) {
    if (delta % 12 == 0) {
        return;
    }
    // Collect first, then move: a rule must not be moved twice.
    struct Rule {
        int voice, key;
        float value;
    };
    std::vector<Rule> rules;
    advancedShift.forEach([&rules](int v, int key, float value) { rules.push_back({v, key, value}); });
    advancedShift.clear();
    for (const Rule& r : rules) {
        const int pc = (((r.key + delta) % 12) + 12) % 12;
        const int key = 12 * (r.key / 12) + pc;
        if (advancedShift.find(r.voice, key) < 0.0f &&
            (key <= 127 || key >= HarmonizerAdvancedShift::kPitchClassKey)) {
            advancedShift.setShiftPerNote(r.voice, key, r.value, false);
        }
    }
    MarkChanged();
}

float VocalHarmonizerEfx::getShiftPerNoteNorm(int voice, int note) const {
    const int v = ResolveVoice(voice);
    if (note == -1) {
        const int i = P::VoiceIndex(v, P::Interval);
        return plainToNormalized(Plain(i), i);
    }
    float value = advancedShift.find(v, note);
    if (value < 0.0f && note >= 0) {
        value = advancedShift.find(v, HarmonizerAdvancedShift::kPitchClassKey + note % 12);
    }
    return value < 0.0f ? kNoRule : value;
}

float VocalHarmonizerEfx::getShiftPerNotePlain(int voice, int note) const {
    const float r = getShiftPerNoteNorm(voice, note);
    return r < kMuteRule ? normalizedToPlain(r, P::VoiceIndex(ResolveVoice(voice), P::Interval)) : r;
}

bool VocalHarmonizerEfx::doesRuleExist(int voice, int note, float value) const {
    const float stored = advancedShift.find(ResolveVoice(voice), note);
    return value == -1.0f ? stored >= 0.0f : stored >= 0.0f && stored == value;
}

bool VocalHarmonizerEfx::isUnison(int voice) const {
    const int v = ResolveVoice(voice);
    if (VoicePlain(v, P::FollowNote) >= 0.5f) {
        return false;
    }
    float r = getShiftPerNotePlain(v, GetCurrentNote());
    if (r == kNoRule) {
        r = VoicePlain(v, P::Interval);
    }
    if (r == kMuteRule) {
        return false;
    }
    const int scale = NoteHandler::UsableScale(static_cast<int>(Plain(P::Scale)));
    return r == 0.0f || (std::abs(r) == 1.0f && scale != Quendra::Music::Chromatic);
}

std::wstring VocalHarmonizerEfx::getIntervalOrNoteString(int voice) const {
    const int v = ResolveVoice(voice);
    if (VoicePlain(v, P::FollowNote) >= 0.5f) {
        return getNoteString(coeffs.fixedNote[static_cast<std::size_t>(v)]);
    }
    const float r = getShiftPerNoteNorm(v, GetCurrentNote());
    if (r == kMuteRule) {
        return L"---";
    }
    if (r == kNoRule) {
        return IntervalText(static_cast<int>(RoundStepped(VoicePlain(v, P::Interval))));
    }
    return IntervalText(static_cast<int>(normalizedToPlain(r, P::VoiceIndex(v, P::Interval))));
}

void VocalHarmonizerEfx::updateNoteCounter(int pitchClass, int amount) {
    if (pitchClass < 0 || pitchClass > 11) {
        return;
    }
    auto& c = noteCounters[static_cast<std::size_t>(pitchClass)];
    const std::uint32_t value = c.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(amount);
    c.store(value, std::memory_order_relaxed);
    if (static_cast<std::int32_t>(value) < 0) {
        for (auto& counter : noteCounters) {
            counter.store(counter.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
        }
    }
}

void VocalHarmonizerEfx::ResetNoteCounters() {
    for (auto& c : noteCounters) {
        c.store(0, std::memory_order_relaxed);
    }
}

std::uint32_t VocalHarmonizerEfx::GetNoteCounter(int pitchClass) const {
    return pitchClass >= 0 && pitchClass < 12 ? noteCounters[static_cast<std::size_t>(pitchClass)].load() : 0;
}

bool VocalHarmonizerEfx::autoCalculateRootAndScale(float& majorRoot, float& minorRoot, bool& major) const {
    double h[12];
    double mean = 0.0;
    for (int k = 0; k < 12; ++k) {
        h[k] = static_cast<double>(noteCounters[static_cast<std::size_t>(k)].load());
        mean += h[k] / 12.0;
    }
    int a = 0;
    int b = 0;
    for (double x : h) {
        a += x >= countThreshold ? 1 : 0;
        b += x > mean / 2.0 ? 1 : 0;
    }
    if (a <= 2 && b <= 4) {
        return false;
    }
    double hh = 0.0;
    for (double x : h) {
        hh += (x - mean) * (x - mean);
    }
    auto best = [&](const std::array<float, 12>& profile, double mu, int& root) {
        double pp = 0.0;
        for (float p : profile) {
            pp += (p - mu) * (p - mu);
        }
        const double denominator = std::sqrt(hh * pp);
        double top = -1.0;
        for (int r = 0; r < 12; ++r) {
            double c = 0.0;
            for (int k = 0; k < 12; ++k) {
                c += (h[(r + k) % 12] - mean) * (profile[static_cast<std::size_t>(k)] - mu);
            }
            c = denominator > 0.0 ? c / denominator : 0.0;
            if (c > top) {
                top = c;
                root = r;
            }
        }
        return top;
    };
    int rootMajor = 0;
    int rootMinor = 0;
    const double cMajor = best(majorProfile, majorMean, rootMajor);
    const double cMinor = best(minorProfile, minorMean, rootMinor);
    if (cMajor > 0.5 || cMinor > 0.5) {
        majorRoot = static_cast<float>(rootMajor);
        minorRoot = static_cast<float>(rootMinor);
        major = cMajor > cMinor;
        return true;
    }
    return false;
}

// --- Processing ----------------------------------------------------------------------

template <>
VocalHarmonizerProcessor<float>& VocalHarmonizerEfx::Active<float>() {
    return processorFloat;
}
template <>
VocalHarmonizerProcessor<double>& VocalHarmonizerEfx::Active<double>() {
    return processorDouble;
}

void VocalHarmonizerEfx::SetEnvelopeGain(int voice, double gain) {
    const auto v = static_cast<std::size_t>(voice);
    if (doublePrecision) {
        processorDouble.envelopeGains[v] = gain;
    } else {
        processorFloat.envelopeGains[v] = static_cast<float>(gain);
    }
}

void VocalHarmonizerEfx::CheckCookProperties(tWAVEFORMATEX* fmt, bool) {
    if (!fmt) {
        return;
    }
    format = *fmt;
    doublePrecision = fmt->wBitsPerSample == 64;
    const int rate = static_cast<int>(fmt->nSamplesPerSec);
    if (rate > 0 && static_cast<double>(rate) != sampleRate) {
        sampleRate = rate;
        invSampleRate = 1.0 / rate;
        SetSampleRate(rate);
        if (processorDouble.sampleRate != rate) {
            processorDouble.Prepare(rate);
        }
        if (processorFloat.sampleRate != rate) {
            processorFloat.Prepare(rate);
        }
        MarkChanged();
    }
    // The queue is converted to plain values once, however often the host
    // asks for the format before processing.
    if (!automation.IsQueueEmpty() && !queueConverted_) {
        queueConverted_ = true;
        automated_.fill(0);
        for (int i = 0; i < kParamCount; ++i) {
            automationValues_[static_cast<std::size_t>(i)] = Plain(i);
        }
        automation.SeedLastPoints(automationValues_);
        automation.TransformQueueValues([this](int index, float value) {
            if (index >= 0 && index < kParamCount) {
                automated_[static_cast<std::size_t>(index)] = 1;
                return normalizedToPlain(value, index);
            }
            return 0.0f;
        });
    }
}

bool VocalHarmonizerEfx::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    queueConverted_ = false;
    return SetParametersFromInterpolatedValues_SampleAccurate(changes, &automation);
}

void VocalHarmonizerEfx::UpdateCoefficientsFromParams() {
    if (!paramsChanged.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    bool changed = false;
    // The key follows the Scale and Root Note parameters.
    const float scale = Plain(P::Scale);
    const int root = static_cast<int>(Plain(P::RootNote));
    const int previousScale = noteHandler.getMusicScale();
    const int previousRoot = noteHandler.getRootNote(false);
    noteHandler.setMusicScale(static_cast<Quendra::Music::Scale>(static_cast<int>(scale)));
    noteHandler.setRootNote(static_cast<Quendra::Music::Notes>(((root % 12) + 12) % 12));
    if ((noteHandler.getMusicScale() != previousScale || noteHandler.getRootNote(false) != previousRoot) &&
        !plainNotesOrIntervals.load(std::memory_order_relaxed)) {
        // Held MIDI keys keep their notes in the new key.
        for (int v = 0; v < kVoices; ++v) {
            const int key = voiceKey_[static_cast<std::size_t>(v)];
            if (key >= 0) {
                SetPlain(P::VoiceIndex(v, P::Interval),
                         static_cast<float>(noteHandler.getIntervalFromNote(key, -1)));
            }
        }
    }
    coeffs.keyRoot = keyRoot_.load(std::memory_order_relaxed);
    coeffs.keyScale = keyScale_.load(std::memory_order_relaxed);

    const float s = plainToNormalized(Plain(P::Spread), P::Spread);
    const float volumeFactor = 0.01f + 0.99f * std::min(1.0f, 2.0f * s);
    changed = changed || volumeFactor != coeffs.volumeFactor;
    coeffs.volumeFactor = volumeFactor;
    coeffs.panFactor = s <= 0.5f ? 2.0f * s : 1.0f + 5.0f * (s - 0.5f);
    midiInput.attackStep = static_cast<float>(1000.0 * invSampleRate / std::max(1.0f, Plain(P::AttackTime)));
    midiInput.releaseStep =
        static_cast<float>(1000.0 * invSampleRate / std::max(1.0f, Plain(P::ReleaseTime)));

    auto apply = [&](auto& proc) {
        using T = std::remove_reference_t<decltype(proc.dryTarget)>;
        proc.dryTarget = static_cast<T>(Plain(P::Dry));
        proc.wetTarget = static_cast<T>(Plain(P::Wet));
        bool anySolo = false;
        for (int v = 0; v < kVoices; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            proc.muteSolo[vi] = voiceMuteSolo[vi].load(std::memory_order_relaxed);
            anySolo = anySolo || proc.muteSolo[vi] == VoiceSoloed;
        }
        proc.anySolo = anySolo;
        for (int v = 0; v < kVoices; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            // While a voice is soloed, every other voice is silent.
            if (anySolo && proc.muteSolo[vi] != VoiceSoloed) {
                proc.muteSolo[vi] = VoiceMuted;
            }
            const int state = midiInput.voiceStates[vi].load(std::memory_order_relaxed);
            if (VoicePlain(v, P::Bypass) != 0.0f) {
                processorFloat.bypassMask |= 1u << v;
                processorDouble.bypassMask |= 1u << v;
                changed = changed || state != VoiceOff;
                continue;
            }
            const float r = getShiftPerNoteNorm(v, GetCurrentNote());
            if (r == kMuteRule) {
                proc.voiceGains[vi] = {T(0), T(0)};
                changed = true;
            } else {
                const float e =
                    state == VoiceOff ? 1.0f : midiInput.envelopes[vi].load(std::memory_order_relaxed);
                const double gain = VoicePlain(v, P::Volume) * coeffs.volumeFactor * e;
                if (channels == 2) {
                    const double side = VoicePlain(v, P::VoicePan) * coeffs.panFactor;
                    double gl = gain;
                    double gr = gain;
                    if (side == 1.0) {
                        gl = 0.0;
                        gr = kPanLawGain * gain;
                    } else if (side == -1.0) {
                        gl = kPanLawGain * gain;
                        gr = 0.0;
                    } else if (side != 0.0) {
                        const double theta = (side + 1.0) * std::numbers::pi / 4.0;
                        gl = kPanLawGain * std::cos(theta) * gain;
                        gr = kPanLawGain * std::sin(theta) * gain;
                    }
                    proc.voiceGains[vi] = {static_cast<T>(gl), static_cast<T>(gr)};
                } else {
                    proc.voiceGains[vi] = {static_cast<T>(gain), static_cast<T>(gain)};
                }
                proc.bypassMask &= ~(1u << v);
            }
            if (VoicePlain(v, P::FollowNote) >= 0.5f) {
                const int key = MidiKeyOfVoice(v);
                const float fine = VoicePlain(v, P::FineTune) / 100.0f;
                float n = static_cast<float>(root) + fine + VoicePlain(v, P::Note);
                if (key >= 0 && static_cast<float>(key) + fine >= 1.0f) {
                    n = static_cast<float>(key) + fine;
                }
                changed = changed || n != coeffs.fixedNote[vi];
                coeffs.fixedNote[vi] = n;
                coeffs.fixedRatio[vi] =
                    static_cast<float>(2.0 * 440.0 * std::pow(2.0, (n - 69.0) / 12.0) * invSampleRate);
            }
            const float x =
                coeffs.spreadModulation[vi] * std::max(0.0f, s - 0.5f) + VoicePlain(v, P::Formant);
            auto& delay = proc.voiceDelays[vi];
            const double wanted = std::max(0.0, std::trunc(VoicePlain(v, P::Delay) * 0.001 * sampleRate));
            const T target = static_cast<T>(std::min<double>(wanted, proc.MaxDelaySamples()));
            if (target != delay.targetDelay) {
                delay.targetDelay = target;
                delay.step =
                    static_cast<T>((target - delay.currentDelay) * T(10) / static_cast<T>(sampleRate));
            }
            const float formant = std::clamp(x, 0.5f, 2.0f);
            auto& applied = appliedFormant_[static_cast<std::size_t>(v)];
            changed = changed || applied.load(std::memory_order_relaxed) != x;
            applied.store(formant, std::memory_order_relaxed);
            proc.shifters[vi].setFormant(static_cast<T>(formant));
        }
    };
    if (doublePrecision) {
        apply(processorDouble);
    } else {
        apply(processorFloat);
    }
    if (changed) {
        RaiseEditorRefresh();
    }
    chunkJustLoaded.store(false, std::memory_order_relaxed);
}

void VocalHarmonizerEfx::doPitchDetection(float p, bool voiced, bool confident) {
    const int prev = GetCurrentNote();
    int note = prev;
    if (!voiced) {
        if (prev == -1 || p != -2.0f) {
            return;
        }
        note = -1;
        currentNote_.store(-1, std::memory_order_relaxed);
    } else {
        note = static_cast<int>(std::trunc(12.0 * std::log2(sampleRate / p) - 36.3763 + 0.5));
        currentNote_.store(note, std::memory_order_relaxed);
        if (confident) {
            updateNoteCounter(((note % 12) + 12) % 12, 1);
        }
        const float s = plainToNormalized(Plain(P::Spread), P::Spread);
        for (int v = 0; v < kVoices; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            auto setRatio = [&](double ratio) {
                if (doublePrecision) {
                    processorDouble.shifters[vi].setRatio(ratio);
                } else {
                    processorFloat.shifters[vi].setRatio(static_cast<float>(ratio));
                }
            };
            if (VoicePlain(v, P::FollowNote) >= 0.5f) {
                const double ratio = static_cast<double>(coeffs.fixedRatio[vi]) * p;
                if (ratio >= 0.1 && ratio <= 12.0) {
                    setRatio(ratio);
                }
                continue;
            }
            float r = getShiftPerNoteNorm(v, note);
            if (r < kMuteRule) {
                r = normalizedToPlain(r, P::VoiceIndex(v, P::Interval));
            }
            if (r == kMuteRule) {
                const double right = doublePrecision ? processorDouble.voiceGains[vi][1]
                                                     : static_cast<double>(processorFloat.voiceGains[vi][1]);
                if (right != 0.0) {
                    MarkChanged();
                }
                continue;
            }
            // Stored values may lie outside the range (loaded chunks): keep
            // the interval within an octave either way.
            const float limit = static_cast<float>(noteHandler.getScaleLenght() + 1);
            const float wanted = r == kNoRule ? VoicePlain(v, P::Interval) : r;
            const int interval =
                static_cast<int>(std::isfinite(wanted) ? std::clamp(wanted, -limit, limit) : 0.0f);
            const double shift = noteHandler.getSemitonesFromMidiNote(interval, note) +
                                 VoicePlain(v, P::FineTune) / 100.0 +
                                 coeffs.spreadModulation[vi] * std::max(0.0f, s - 0.5f);
            if (doublePrecision) {
                processorDouble.shifters[vi].setPitchSemiTones(shift);
            } else {
                processorFloat.shifters[vi].setPitchSemiTones(static_cast<float>(shift));
            }
        }
    }
    if (note == prev && !paramsChanged.load(std::memory_order_acquire)) {
        return;
    }
    MarkChanged();
    UpdateCoefficientsFromParams();
    RaiseEditorRefresh();
}

template <typename T>
void VocalHarmonizerEfx::ProcessFrames(T* const* ch, int frames, int stride) {
    VocalHarmonizerProcessor<T>& proc = Active<T>();
    const bool automated = !automation.IsQueueEmpty();
    for (int j = 0; j < frames; ++j) {
        advanceAndApplyEvents();
        if (automated) {
            if (automation.UpdatePluginParametersFromQueue(j, automationValues_)) {
                for (int i = 0; i < kParamCount; ++i) {
                    if (automated_[static_cast<std::size_t>(i)]) {
                        SetPlain(i, automationValues_[static_cast<std::size_t>(i)]);
                    }
                }
                MarkChanged();
            }
            UpdateCoefficientsFromParams();
        }
        if (!ch) {
            continue;
        }
        T* left = stride == 0 ? ch[0] + j : ch[0] + static_cast<std::ptrdiff_t>(j) * stride;
        T* right = nullptr;
        if (channels == 2) {
            right = stride == 0 ? ch[1] + j : left + 1;
        }
        const T p = proc.trackerProcessSample(left, right);
        doPitchDetection(static_cast<float>(p), proc.voiced, proc.confident);
        proc.processSample(left, right);
    }
}

void VocalHarmonizerEfx::BeginBlock(tWAVEFORMATEX* fmt, const ProcessFlags& flags) {
    StoreProcessFlags(flags);
    CheckCookProperties(fmt, false);
    if (releaseMidiVoices_.exchange(false, std::memory_order_acq_rel)) {
        turnOffAllNotes();
    }
    if (flags.isPlaying && !playing) {
        ResetNoteCounters();
        turnOffAllNotes();
    }
    playing = flags.isPlaying;
    channels = fmt ? fmt->nChannels : 0;
    if (automation.IsQueueEmpty()) {
        UpdateCoefficientsFromParams();
    }
}

void VocalHarmonizerEfx::EndBlock() {
    automation.ClearQueue();
    queueConverted_ = false;
    // Events beyond this block wait for the next one, their offsets
    // already counted down by the frames processed.
    std::size_t out = 0;
    for (std::size_t i = 0; i < pendingMidi.size(); ++i) {
        if (!eventApplied_[i]) {
            pendingMidi[out] = pendingMidi[i];
            eventApplied_[out++] = 0;
        }
    }
    pendingMidi.resize(out);
    eventApplied_.resize(out);
}

void VocalHarmonizerEfx::ProcessInternalNoninterleaved(double** buffers, int frames, tWAVEFORMATEX* fmt,
                                                       ProcessFlags& flags) {
    BeginBlock(fmt, flags);
    const int bits = fmt ? fmt->wBitsPerSample : 0;
    const bool audio = buffers && channels >= 1;
    if (bits == 64) {
        ProcessFrames<double>(audio ? buffers : nullptr, frames, 0);
    } else {
        // Other depths get events and automation only.
        ProcessFrames<float>(audio && bits == 32 ? reinterpret_cast<float* const*>(buffers) : nullptr, frames,
                             0);
    }
    EndBlock();
}

void VocalHarmonizerEfx::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* fmt,
                                               ProcessFlags& flags) {
    BeginBlock(fmt, flags);
    const int bits = fmt ? fmt->wBitsPerSample : 0;
    const bool audio = interleaved && channels >= 1;
    if (bits == 64) {
        double* base[1] = {interleaved};
        ProcessFrames<double>(audio ? base : nullptr, frames, channels);
    } else {
        float* base[1] = {reinterpret_cast<float*>(interleaved)};
        ProcessFrames<float>(audio && bits == 32 ? base : nullptr, frames, channels);
    }
    EndBlock();
}

// --- MIDI input -------------------------------------------------------------------------

void VocalHarmonizerEfx::SetMidiEvents(std::vector<QuendraMidiEvent>& events) {
    // The lists hold their capacity; a block with more events than that
    // keeps the first ones rather than allocate on the audio thread.
    const std::size_t n = std::min(events.size(), kMidiCapacity);
    pendingMidi.assign(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    eventApplied_.assign(n, 0);
}

int VocalHarmonizerEfx::MidiKeyOfVoice(int voice) const {
    return voice >= 0 && voice < kVoices ? voiceKey_[static_cast<std::size_t>(voice)] : -1;
}

void VocalHarmonizerEfx::Bind(int key, int voice) {
    const int previous = midiNotes[static_cast<std::size_t>(key)];
    if (previous >= 0 && voiceKey_[static_cast<std::size_t>(previous)] == key) {
        voiceKey_[static_cast<std::size_t>(previous)] = -1;
    }
    midiNotes[static_cast<std::size_t>(key)] = voice;
    voiceKey_[static_cast<std::size_t>(voice)] = key;
}

void VocalHarmonizerEfx::Unbind(int key) {
    const int voice = midiNotes[static_cast<std::size_t>(key)];
    if (voice >= 0 && voiceKey_[static_cast<std::size_t>(voice)] == key) {
        voiceKey_[static_cast<std::size_t>(voice)] = -1;
    }
    midiNotes[static_cast<std::size_t>(key)] = -1;
}

void VocalHarmonizerEfx::advanceAndApplyEvents() {
    if (pendingMidi.empty()) {
        updateEnvelopes();
        return;
    }
    bool handled = false;
    for (std::size_t i = 0; i < pendingMidi.size(); ++i) {
        if (eventApplied_[i]) {
            continue;
        }
        QuendraMidiEvent& e = pendingMidi[i];
        if (e.deltaFrames < 2) {
            eventApplied_[i] = 1;
            handled = ApplyEvent(e) || handled;
        } else {
            --e.deltaFrames;
        }
    }
    if (handled) {
        RaiseEditorRefresh();
        MarkChanged();
        UpdateCoefficientsFromParams();
    }
    updateEnvelopes();
}

bool VocalHarmonizerEfx::ApplyEvent(const QuendraMidiEvent& event) {
    const int status = event.midiData[0] & 0xF0;
    const int d1 = static_cast<std::int8_t>(event.midiData[1]);
    const int d2 = static_cast<std::int8_t>(event.midiData[2]);
    if (status == 0x90 || status == 0x80) {
        const int velocity = event.value != -1.0f ? static_cast<int>(event.value) : d2;
        if (status == 0x90 && velocity != 0) {
            onNoteOn(d1, d2);
            updatePan_midiInput();
            return true;
        }
        if (midiInput.sustain) {
            midiInput.sustainedNotes.push(d1);
            return false;
        }
        onNoteOff(d1, d2);
        return true;
    }
    if (status == 0xB0) {
        if (d1 == 64) {
            if (d2 > 63) {
                midiInput.sustain = true;
            } else {
                midiInput.sustain = false;
                for (int i = 0; i < midiInput.sustainedNotes.count; ++i) {
                    onNoteOff(midiInput.sustainedNotes.keys[static_cast<std::size_t>(i)], 0);
                }
                midiInput.sustainedNotes.clear();
            }
            return true;
        }
        if (d1 == 121) {
            midiInput.sustain = false;
            return true;
        }
        if (d1 == 120 || d1 == 123) {
            turnOffAllNotes();
            return true;
        }
        return false;
    }
    if (status == 0xE0) {
        const float b = static_cast<float>(d2 * 128 + d1) / 16383.0f;
        for (int key = 0; key < 128; ++key) {
            const int v = midiNotes[static_cast<std::size_t>(key)];
            if (v >= 0) {
                DoSetParam(P::VoiceIndex(v, P::FineTune), b, false);
            }
        }
        return true;
    }
    return false;
}

void VocalHarmonizerEfx::onNoteOn(int note, int velocity) {
    if (note < 0 || note > 127) {
        return;
    }
    updateNoteCounter(note % 12, static_cast<int>(countThreshold));
    const int owned = midiNotes[static_cast<std::size_t>(note)];
    if (owned >= 0) {
        midiInput.voiceStates[static_cast<std::size_t>(owned)].store(VoiceAttack, std::memory_order_relaxed);
        setupMidiNote(owned, note, velocity);
        return;
    }
    midiInput.heldNotes.push(note);
    auto take = [&](int voice) {
        Bind(note, voice);
        setupMidiNote(voice, note, velocity);
        midiInput.voiceStates[static_cast<std::size_t>(voice)].store(VoiceAttack, std::memory_order_relaxed);
    };
    if (countActiveVoices() < std::clamp(midiInput.polyphony.load(std::memory_order_relaxed), 0, kVoices)) {
        for (int v = 0; v < kVoices; ++v) {
            if (VoicePlain(v, P::Bypass) != 0.0f) {
                take(v);
                return;
            }
        }
        return;
    }
    int victim = -1;
    for (int key = 0; key < 128 && victim < 0; ++key) {
        const int v = midiNotes[static_cast<std::size_t>(key)];
        if (v >= 0 && key != note && !midiInput.heldNotes.contains(key) &&
            midiInput.voiceStates[static_cast<std::size_t>(v)].load(std::memory_order_relaxed) ==
                VoiceRelease) {
            victim = key;
        }
    }
    for (int i = 0; i < midiInput.heldNotes.count && victim < 0; ++i) {
        const int key = midiInput.heldNotes.keys[static_cast<std::size_t>(i)];
        if (key != note && midiNotes[static_cast<std::size_t>(key)] >= 0) {
            victim = key;
        }
    }
    if (victim >= 0) {
        const int v = midiNotes[static_cast<std::size_t>(victim)];
        Unbind(victim);
        take(v);
    }
}

void VocalHarmonizerEfx::setupMidiNote(int voice, int note, int velocity) {
    const int v = ResolveVoice(voice);
    setVoiceToDefaultValues(v, false);
    if (velocity != -1) {
        SetVoicePlain(v, P::Volume, static_cast<float>(velocity) * 0.75f / 127.0f);
    }
    const bool plain = plainNotesOrIntervals.load(std::memory_order_relaxed);
    SetVoicePlain(v, P::FollowNote, plain ? 1.0f : 0.0f);
    SetVoicePlain(v, P::Bypass, 0.0f);
    if (plain) {
        SetVoicePlain(v, P::Note, static_cast<float>(note));
    } else {
        SetVoicePlain(v, P::Interval,
                      static_cast<float>(noteHandler.getIntervalFromNote(
                          note, midiInput.unisonNote.load(std::memory_order_relaxed))));
    }
}

void VocalHarmonizerEfx::onNoteOff(int note, int velocity) {
    if (note < 0 || note > 127) {
        return;
    }
    midiInput.heldNotes.removeAll(note);
    const int v = midiNotes[static_cast<std::size_t>(note)];
    if (v < 0) {
        return;
    }
    if (midiInput.heldNotes.count >= midiInput.polyphony.load(std::memory_order_relaxed)) {
        for (int i = midiInput.heldNotes.count - 1; i >= 0; --i) {
            const int key = midiInput.heldNotes.keys[static_cast<std::size_t>(i)];
            if (midiNotes[static_cast<std::size_t>(key)] < 0) {
                Bind(key, v);
                setupMidiNote(v, key, velocity == 0 ? -1 : velocity);
                break;
            }
        }
        Unbind(note);
        return;
    }
    midiInput.voiceStates[static_cast<std::size_t>(v)].store(VoiceRelease, std::memory_order_relaxed);
}

void VocalHarmonizerEfx::updateEnvelopes() {
    bool any = false;
    for (int v = 0; v < kVoices; ++v) {
        const int key = voiceKey_[static_cast<std::size_t>(v)];
        if (key < 0) {
            continue;
        }
        const auto vi = static_cast<std::size_t>(v);
        auto& state = midiInput.voiceStates[vi];
        float env = midiInput.envelopes[vi].load(std::memory_order_relaxed);
        const int s = state.load(std::memory_order_relaxed);
        if (s == VoiceSustain) {
            continue;
        }
        if (s == VoiceAttack) {
            env += midiInput.attackStep;
            if (env > 1.0f) {
                env = 1.0f;
                state.store(VoiceSustain, std::memory_order_relaxed);
            }
        } else if (s == VoiceRelease) {
            env -= midiInput.releaseStep;
            if (env <= 0.0f) {
                env = 0.0f;
                state.store(VoiceOff, std::memory_order_relaxed);
                midiInput.finishedNotes.push(key);
                SetVoicePlain(v, P::Bypass, 1.0f);
            }
        } else {
            env = 0.0f;
            midiInput.finishedNotes.push(key);
            SetVoicePlain(v, P::Bypass, 1.0f);
        }
        midiInput.envelopes[vi].store(env, std::memory_order_relaxed);
        SetEnvelopeGain(v, env);
        any = true;
    }
    for (int i = 0; i < midiInput.finishedNotes.count; ++i) {
        const int key = midiInput.finishedNotes.keys[static_cast<std::size_t>(i)];
        const int v = midiNotes[static_cast<std::size_t>(key)];
        if (v >= 0) {
            SetVoicePlain(v, P::Bypass, 1.0f);
            Unbind(key);
            midiInput.heldNotes.removeFirst(key);
        }
    }
    midiInput.finishedNotes.clear();
    if (any) {
        RaiseEditorRefresh();
    }
}

void VocalHarmonizerEfx::updatePan_midiInput() {
    int n = 0;
    for (int key = 0; key < 128; ++key) {
        const int v = midiNotes[static_cast<std::size_t>(key)];
        const int s = v >= 0 ? midiInput.voiceStates[static_cast<std::size_t>(v)].load() : VoiceOff;
        n += s == VoiceAttack || s == VoiceSustain ? 1 : 0;
    }
    const float step = n == 0 ? 0.5f : 1.0f / static_cast<float>(n + 1);
    int k = 1;
    for (int key = 0; key < 128; ++key) {
        const int v = midiNotes[static_cast<std::size_t>(key)];
        const int s = v >= 0 ? midiInput.voiceStates[static_cast<std::size_t>(v)].load() : VoiceOff;
        if (s == VoiceAttack || s == VoiceSustain) {
            DoSetParam(P::VoiceIndex(v, P::VoicePan), step * static_cast<float>(k++), false);
        }
    }
}

void VocalHarmonizerEfx::turnOffAllNotes() {
    for (int key = 0; key < 128; ++key) {
        const int v = midiNotes[static_cast<std::size_t>(key)];
        if (v < 0) {
            continue;
        }
        SetVoicePlain(v, P::FineTune, 0.0f);
        SetVoicePlain(v, P::Delay, 0.0f);
        SetVoicePlain(v, P::Formant, 1.0f);
        SetVoicePlain(v, P::Bypass, 1.0f);
        midiInput.voiceStates[static_cast<std::size_t>(v)].store(VoiceOff, std::memory_order_relaxed);
        SetEnvelopeGain(v, 0.0);
        Unbind(key);
    }
    midiInput.heldNotes.clear();
}

// --- Settings chunk --------------------------------------------------------------------

void VocalHarmonizerEfx::GetSettingsChunk(std::vector<char>& chunk) {
    // Voices held by MIDI are saved as released (bypassed, with their
    // tuning, delay and formant reset), and the audio thread lets them go
    // at its next block: the MIDI bookkeeping belongs to that thread.
    std::array<float, kParamCount> values{};
    for (int i = 0; i < kParamCount; ++i) {
        values[static_cast<std::size_t>(i)] = Plain(i);
    }
    for (int v = 0; v < kVoices; ++v) {
        if (midiInput.voiceStates[static_cast<std::size_t>(v)].load(std::memory_order_relaxed) != VoiceOff) {
            values[static_cast<std::size_t>(P::VoiceIndex(v, P::FineTune))] = 0.0f;
            values[static_cast<std::size_t>(P::VoiceIndex(v, P::Delay))] = 0.0f;
            values[static_cast<std::size_t>(P::VoiceIndex(v, P::Formant))] = 1.0f;
            values[static_cast<std::size_t>(P::VoiceIndex(v, P::Bypass))] = 1.0f;
            releaseMidiVoices_.store(true, std::memory_order_release);
        }
    }
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(kChunkMagic);
    file.WriteData(static_cast<std::int32_t>(4));
    file.WriteData(static_cast<std::int32_t>(kParamCount));
    for (float value : values) {
        file.WriteData(value);
    }
    std::int32_t rules = 0;
    advancedShift.forEach([&rules](int, int, float) { ++rules; });
    file.WriteData(rules);
    advancedShift.forEach([&file](int voice, int key, float value) {
        file.WriteData(static_cast<std::int32_t>(voice));
        file.WriteData(static_cast<std::int32_t>(key));
        file.WriteData(value);
    });
    file.WriteData(static_cast<std::int32_t>(midiInput.unisonNote.load()));
    file.WriteData(static_cast<std::int32_t>(midiInput.polyphony.load()));
    const std::uint8_t plain = plainNotesOrIntervals.load() ? 1 : 0;
    file.WriteData(plain);
    file.WriteData(plain);
    chunk = file.ToVector<char>();
}

void VocalHarmonizerEfx::SetSettingsChunk(std::vector<char>& chunk) {
    advancedShift.clear();
    MarkChanged();
    BrixFiles::CMemoryFile file;
    file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    std::int32_t magic = 0;
    file.ReadData(magic);
    if (magic != kChunkMagic) {
        if (chunk.size() == 460) {
            for (int i = 0; i < 115; ++i) {
                float value = 0.0f;
                std::memcpy(&value, chunk.data() + 4 * i, 4);
                SetPlain(i, value);
            }
        }
        return;
    }
    std::int32_t version = 0;
    file.ReadData(version);
    if (version < 2) {
        return;
    }
    std::int32_t count = 0;
    file.ReadData(count);
    for (int i = 0; i < count; ++i) {
        if (version < 4 && i == P::AttackTime) {
            SetPlain(P::AttackTime, 50.0f);
            SetPlain(P::ReleaseTime, 350.0f);
            i = P::ReleaseTime;
            continue;
        }
        float value = 0.0f;
        file.ReadData(value);
        if (i < kParamCount) {
            SetPlain(i, std::isfinite(value) ? value : P::getInstance().Default(i));
        }
    }
    const float scale = Plain(P::Scale);
    if (scale < 49.0f) {
        keyScale_.store(scale);
    }
    keyRoot_.store(Plain(P::RootNote));
    if (version >= 3) {
        std::int32_t rules = 0;
        file.ReadData(rules);
        if (rules < 0) {
            throw QuendraException("Error reading data");
        }
        for (std::int32_t r = 0; r < rules; ++r) {
            std::int32_t voice = 0;
            std::int32_t key = 0;
            float value = 0.0f;
            file.ReadData(voice);
            file.ReadData(key);
            file.ReadData(value);
            advancedShift.setShiftPerNote(voice, key, value, false);
        }
    }
    if (version >= 4) {
        std::int32_t unison = 0;
        std::int32_t polyphony = 0;
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        file.ReadData(unison);
        file.ReadData(polyphony);
        file.ReadData(first);
        file.ReadData(second);
        midiInput.unisonNote.store(std::clamp(unison, 0, 127));
        midiInput.polyphony.store(std::clamp(polyphony, 0, kVoices));
        plainNotesOrIntervals.store(second != 0);
    }
    ResetNoteCounters();
    selectFirstActiveVoice();
    ResetVoicesMuteSoloState();
    chunkJustLoaded.store(true);
    MarkChanged();
}

} // namespace Quendra::DSP::VocalHarmonizer
