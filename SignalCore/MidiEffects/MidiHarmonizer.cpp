#include "SignalCore/MidiEffects/MidiHarmonizer.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace Quendra::MidiEffects {

using DSP::QuendraMidiEvent;
using DSP::VocalHarmonizer::HarmonizerAdvancedShift;

QUENDRA_REGISTER_BUILTIN_EFFECT(2001, MidiHarmonizer);

namespace {

struct Record {
    const wchar_t* name;
    int type;
    float minimum, maximum, defaultValue;
    const wchar_t* units;
};
const Record kRecords[14] = {
    {L"Scale", 3, 0, 52, 0, L""},
    {L"Root Note", 3, 0, 12, 0, L""},
    {L"Selected Voice", 3, 0, 11, 0, L""},
    {L"Midi Input Channel", 0, 1, 16, 16, L""},
    {L"Midi Output Channel", 0, 1, 16, 16, L""},
    {L"Velocity", 1, 0, 1.5f, 1, L""},
    {L"Interval", 0, -8, 8, 0, L""},
    {L"Keep Fixed Note", 2, 0, 1, 0, L""},
    {L"Fixed Note", 0, 0, 127, 60, L""},
    {L"Fine Tune", 0, -100, 100, 0, L""},
    {L"Delay_noteOn", 0, 0, 250, 0, L"ms"},
    {L"Delay_noteOff", 0, 0, 250, 0, L"ms"},
    {L"Bypass", 2, 0, 1, 1, L""},
    {L"X position in UI", 1, 0, 1, 0.5f, L""},
};

int BaseOf(int index) {
    return index < 5 ? index : (index - 5) % 9 + 5;
}

bool IsNoteOnEvent(const QuendraMidiEvent& e) {
    return (e.midiData[0] & 0xF0) == 0x90 && DSP::QuendraMidiEffect::EffectiveValue(e) != 0.0f;
}

bool IsNoteOffEvent(const QuendraMidiEvent& e) {
    return (e.midiData[0] & 0xF0) == 0x80 || ((e.midiData[0] & 0xF0) == 0x90 && !IsNoteOnEvent(e));
}

// Frames the host queue has not asked for: one counter for every instance.
std::atomic<long long> sendMPEConfigTimer{0};

} // namespace

MidiHarmonizer::MidiHarmonizer() {
    for (int i = 0; i < kParamCount; ++i) {
        const Record& r = kRecords[BaseOf(i)];
        DSP::EffectParamInfo info;
        info.type = r.type;
        info.secondWord = 1;
        info.minimum = r.minimum;
        info.maximum = r.maximum;
        info.defaultValue = r.defaultValue;
        std::wcsncpy(info.units, r.units, 31);
        std::wcsncpy(info.name, r.name, 31);
        info.automatable = i < 5;
        records_.push_back(info);
        Store(i, r.defaultValue);
        PluginParameterInfo p;
        p.index = i;
        p.automationType = r.type == 2 ? 1 : r.type == 3 ? 2 : 0;
        if (r.type == 3) {
            p.valueTexts = GetParameterAvailableValues(i);
        }
        parameterInfos_.push_back(p);
    }
    delayedEvents_.reserve(2048);
    heldInputNotes_.fill(-1);
    noteHandler_.setRootNote(Quendra::Music::C);
    noteHandler_.setMusicScale(Quendra::Music::Chromatic);
    SetIntervalRange(8);
    // The default preset.
    Store(Scale, 49);
    Store(RootNote, 0);
    Store(MidiInputChannel, 16);
    Store(MidiOutputChannel, 16);
    const float velocity[2] = {0.6666666f, 0.6402393f}, interval[2] = {8, 12},
                x[2] = {0.31643626f, 0.71121353f};
    for (int v = 0; v < kVoices; ++v) {
        Store(VoiceParam(Bypass, v), v < 2 ? 0.0f : 1.0f);
        if (v < 2) {
            Store(VoiceParam(Velocity, v), velocity[v]);
            Store(VoiceParam(Interval, v), interval[v]);
            Store(VoiceParam(XPosition, v), x[v]);
        }
    }
    InitAllCoefficients(false);
    MarkUpdate();
}

MidiHarmonizer::~MidiHarmonizer() = default;

// --- Parameters -------------------------------------------------------------

int MidiHarmonizer::Selected() const {
    return std::clamp(static_cast<int>(Value(SelectedVoice)), 0, kVoices - 1);
}

int MidiHarmonizer::IntervalLimit() const {
    return intervalSteps_.load(std::memory_order_relaxed);
}

void MidiHarmonizer::SetIntervalRange(int steps) {
    intervalSteps_.store(steps, std::memory_order_relaxed);
    for (int v = 0; v < kVoices; ++v) {
        DSP::EffectParamInfo& r = records_[static_cast<std::size_t>(VoiceParam(Interval, v))];
        std::atomic_ref<float>(r.minimum).store(static_cast<float>(-steps), std::memory_order_relaxed);
        std::atomic_ref<float>(r.maximum).store(static_cast<float>(steps), std::memory_order_relaxed);
    }
}

int MidiHarmonizer::getParamIndexFromVoice(int p, int voice) const {
    if (voice == -1) {
        voice = Selected();
    }
    const int index = p < 5 ? p : p + 9 * voice;
    return index >= 0 && index < kParamCount ? index : 0;
}

float MidiHarmonizer::getParamPlainFromVoice(int p, int voice) const {
    return Value(getParamIndexFromVoice(p, voice));
}

void MidiHarmonizer::setParamPlainFromVoice(int p, float plain, int voice) {
    if (!std::isfinite(plain)) {
        return;
    }
    Store(getParamIndexFromVoice(p, voice), plain);
    MarkUpdate();
}

float MidiHarmonizer::getParamNormFromVoice(int p, int voice) const {
    const int index = getParamIndexFromVoice(p, voice);
    return const_cast<MidiHarmonizer*>(this)->plainToNorm(index, Value(index));
}

void MidiHarmonizer::setParamNormFromVoice(int p, float normalised, int voice) {
    if (!std::isfinite(normalised)) {
        return;
    }
    Store(getParamIndexFromVoice(p, voice), p >= 0 && p < kParamCount ? normToPlain(p, normalised) : 0.0f);
    MarkUpdate();
}

MidiHarmonizer::Range MidiHarmonizer::RangeOf(int index) const {
    const int b = BaseOf(index);
    const Record& r = kRecords[b];
    // The Interval range follows the length of the current scale.
    const float limit = static_cast<float>(IntervalLimit());
    return {b, r.type, b == Interval ? -limit : r.minimum, b == Interval ? limit : r.maximum, r.defaultValue};
}

float MidiHarmonizer::normToPlain(int index, float n) const {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    const auto [b, type, minimum, maximum, defaultValue] = RangeOf(index);
    if (b == SelectedVoice) {
        return std::round(n * (maximum - minimum) + minimum);
    }
    if (b == Bypass) {
        return n * (maximum - minimum) + minimum >= 0.5f ? 1.0f : 0.0f;
    }
    float plain;
    if (b == Velocity) {
        plain = n > 0.5f ? defaultValue + (maximum - defaultValue) * (n - 0.5f) * 2.0f
                         : minimum + (defaultValue - minimum) * n * 2.0f;
    } else {
        plain = n * (maximum - minimum) + minimum;
    }
    return type == 0 ? std::floor(plain) : plain;
}

float MidiHarmonizer::plainToNorm(int index, float plain) const {
    if (index < 0 || index >= kParamCount) {
        return 0.0f;
    }
    const auto [b, type, minimum, maximum, defaultValue] = RangeOf(index);
    if (b == Velocity) {
        return plain > defaultValue ? 0.5f + (plain - defaultValue) * 0.5f / (maximum - defaultValue)
                                    : (plain - minimum) * 0.5f / (defaultValue - minimum);
    }
    return (plain - minimum) / (maximum - minimum);
}

bool MidiHarmonizer::DoSetParam(int index, float normalised, bool) {
    if (index < 0 || index >= kParamCount) {
        return true;
    }
    setParamNormFromVoice(BaseOf(index), normalised, -1);
    return true;
}

float MidiHarmonizer::GetParam(int index) {
    return index >= 0 && index < kParamCount ? plainToNorm(index, Value(index)) : 0.0f;
}

float MidiHarmonizer::GetParamDefaultValueNormalized(int index) {
    return index >= 0 && index < kParamCount ? plainToNorm(index, kRecords[BaseOf(index)].defaultValue)
                                             : 0.0f;
}

void MidiHarmonizer::setVoiceToDefaultValues(int voice) {
    for (int p = Velocity; p <= XPosition; ++p) {
        Store(getParamIndexFromVoice(p, voice), kRecords[p].defaultValue);
    }
    MarkUpdate();
}

std::wstring MidiHarmonizer::GetParamName(int index, bool) {
    return index >= 0 && index < kParamCount ? kRecords[BaseOf(index)].name : L"error";
}

std::wstring MidiHarmonizer::GetParameterFormattedText(int index, double normalised) {
    if (index < 0 || index >= kParamCount) {
        return L"";
    }
    const int b = BaseOf(index);
    const Record& r = kRecords[b];
    const float x = normToPlain(index, static_cast<float>(normalised));
    wchar_t text[64] = {};
    auto withUnits = [&r](const wchar_t* number) {
        std::wstring s = number;
        if (r.units[0] != 0) {
            s += L" ";
            s += r.units;
        }
        return s;
    };
    if (b == Velocity) {
        std::swprintf(text, 64, L"%d", static_cast<int>(x * 100.0f));
        return withUnits(text);
    }
    if (b == FixedNote) {
        static const wchar_t* const kNames[12] = {L"C %d", L"C#%d", L"D %d", L"D#%d", L"E %d", L"F %d",
                                                  L"F#%d", L"G %d", L"G#%d", L"A %d", L"A#%d", L"B %d"};
        const int note = static_cast<int>(x);
        if (note % 12 < 0) {
            return L"";
        }
        std::swprintf(text, 64, kNames[note % 12], note / 12);
        return withUnits(text);
    }
    if (b == Interval) {
        const int scale = DSP::NoteHandler::UsableScale(static_cast<int>(Value(Scale)));
        const int L = static_cast<int>(noteHandler_.Steps(scale).size());
        int g = static_cast<int>(x);
        if (std::abs(g) > L + 1) {
            return L"";
        }
        if ((g == 1 || g == -1) && scale != Quendra::Music::Chromatic) {
            g = 0;
        }
        if (g == L + 1) {
            return L"+Oct";
        }
        if (g == -(L + 1)) {
            return L"-Oct";
        }
        if (g == 0) {
            return L"Unison";
        }
        return (g > 0 ? L"+" : L"") + std::to_wstring(g);
    }
    switch (r.type) {
    case 0:
        std::swprintf(text, 64, L"%d", static_cast<int>(x));
        return withUnits(text);
    case 1:
        std::swprintf(text, 64, L"%2f", static_cast<double>(x));
        return withUnits(text);
    case 2:
        return x >= 0.5f ? L"On" : L"Off";
    case 3:
        return L"Enum";
    default:
        return L"Default";
    }
}

std::wstring MidiHarmonizer::getNoteString(float note) {
    return GetParameterFormattedText(FixedNote, plainToNorm(FixedNote, note));
}

std::wstring MidiHarmonizer::getIntervalOrNoteString(int voice) const {
    auto* self = const_cast<MidiHarmonizer*>(this);
    const int index = getParamIndexFromVoice(FixedNote, voice);
    if (getParamPlainFromVoice(KeepFixedNote, voice) != 0.0f) {
        return self->GetParameterFormattedText(index, plainToNorm(index, Value(index)));
    }
    int lowest = -1;
    for (int n = 0; n < 128; ++n) {
        if (heldInputNotes_[static_cast<std::size_t>(n)] >= 0) {
            lowest = n;
            break;
        }
    }
    const int v = voice == -1 ? Selected() : voice;
    const float rule = rules_.find(v, lowest);
    const float exact =
        rule >= 0.0f ? rule
                     : rules_.find(v, HarmonizerAdvancedShift::kPitchClassKey + (lowest % 12 + 12) % 12);
    const int interval = getParamIndexFromVoice(Interval, voice);
    if (exact == HarmonizerAdvancedShift::kSilence) {
        return L"---";
    }
    if (exact >= 0.0f && exact != HarmonizerAdvancedShift::kNoRule && lowest >= 0) {
        return self->GetParameterFormattedText(interval, exact);
    }
    return self->GetParameterFormattedText(interval, plainToNorm(interval, Value(interval)));
}

float MidiHarmonizer::GetParamValueNormalizedFromText(int index, std::string text) {
    if (index < 0 || index >= kParamCount) {
        return -1.0f;
    }
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    return plainToNorm(BaseOf(index), static_cast<float>(x));
}

std::vector<std::string> MidiHarmonizer::GetParameterAvailableValues(int index) {
    switch (index) {
    case Scale:
        return noteHandler_.ScaleNames();
    case RootNote:
        return {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
    case SelectedVoice: {
        std::vector<std::string> voices;
        for (int v = 0; v < kVoices; ++v) {
            voices.push_back(std::to_string(v));
        }
        return voices;
    }
    default:
        return {"error"};
    }
}

void MidiHarmonizer::GetParamSectionInfo(int index, PluginParameterInfo& info) {
    if (index >= 0 && index < kParamCount) {
        info = parameterInfos_[static_cast<std::size_t>(index)];
    }
}

// --- Editor operations ------------------------------------------------------

void MidiHarmonizer::setKey(int scale, int root) {
    if (scale >= 0 && scale < 52) {
        Store(Scale, static_cast<float>(scale));
        MarkUpdate();
    }
    if (root >= 0 && root <= 11) {
        Store(RootNote, static_cast<float>(root));
        MarkUpdate();
    }
}

void MidiHarmonizer::SetInputOutputMidiChannel(bool input, int channel) {
    if (channel < 0 || channel > 16) {
        return;
    }
    Store(input ? MidiInputChannel : MidiOutputChannel, static_cast<float>(channel));
    if (!input) {
        mpeMode_ = channel == 16;
    }
    MarkUpdate();
}

int MidiHarmonizer::GetInputOutputMidiChannel(bool input) const {
    return static_cast<int>(Value(input ? MidiInputChannel : MidiOutputChannel));
}

void MidiHarmonizer::Post(const EditorCommand& command) {
    // A full queue means the audio thread has not run for 256 edits: the
    // edit is dropped.
    commands_.PushFromAnyThread(command);
}

void MidiHarmonizer::onSetShiftPerNote(int voice, int key, float value, bool toggle) {
    EditorCommand c;
    c.type = Command::SetRule;
    c.voice = voice;
    c.key = key;
    c.value = value;
    c.flag = toggle;
    Post(c);
}

void MidiHarmonizer::onResetVoiceAdvancedRules(int voice, int octave, bool all) {
    EditorCommand c;
    c.type = Command::ResetRules;
    c.voice = voice;
    c.octave = octave;
    c.flag = all;
    Post(c);
}

void MidiHarmonizer::onClearAdvancedRules() {
    EditorCommand c;
    c.type = Command::ClearRules;
    Post(c);
}

void MidiHarmonizer::SetVoiceMuteSoloState(int voice, DSP::VocalHarmonizer::VoiceMuteSoloState state) {
    if (voice < 0 || voice >= kVoices) {
        return;
    }
    EditorCommand c;
    c.type = Command::MuteSolo;
    c.voice = voice;
    c.key = state;
    Post(c);
}

void MidiHarmonizer::ResetVoicesMuteSoloState() {
    for (auto& state : voiceMuteSolo_) {
        state.store(0, std::memory_order_relaxed);
    }
}

int MidiHarmonizer::getShiftPerNotePlain(int voice, int note) const {
    float rule = rules_.find(voice, note);
    if (rule < 0.0f) {
        rule = rules_.find(voice, HarmonizerAdvancedShift::kPitchClassKey + (note % 12 + 12) % 12);
    }
    if (rule < 0.0f || rule >= HarmonizerAdvancedShift::kNoRule) {
        return rule < 0.0f ? 99 : static_cast<int>(rule);
    }
    if (rule == HarmonizerAdvancedShift::kSilence) {
        return 98;
    }
    const float limit = static_cast<float>(IntervalLimit());
    return static_cast<int>(std::floor(rule * (2.0f * limit) - limit));
}

bool MidiHarmonizer::isUnison(int voice) const {
    if (getParamPlainFromVoice(KeepFixedNote, voice) != 0.0f) {
        return false;
    }
    int lowest = -1;
    for (int n = 0; n < 128 && lowest < 0; ++n) {
        lowest = heldInputNotes_[static_cast<std::size_t>(n)] >= 0 ? n : -1;
    }
    int r = getShiftPerNotePlain(voice == -1 ? Selected() : voice, lowest);
    if (r == 99) {
        r = static_cast<int>(getParamPlainFromVoice(Interval, voice));
    }
    const bool chromatic = noteHandler_.getMusicScale() == Quendra::Music::Chromatic;
    return r == 0 || ((r == 1 || r == -1) && !chromatic);
}

// --- Audio side -------------------------------------------------------------

void MidiHarmonizer::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    ClearNeedsCook();
    const auto rate = static_cast<std::int32_t>(format->nSamplesPerSec);
    if (rate == sampleRate_) {
        return;
    }
    sampleRate_ = rate;
    minNoteDuration_ = static_cast<std::int32_t>(rate * 0.25);
    noteDurations_.fill(0);
    mpeManager_.Bind([this](QuendraMidiEvent e) { Send(e); });
}

void MidiHarmonizer::Send(const QuendraMidiEvent& event) {
    if (DSP::QuendraEffectHostCallback* host = GetHost()) {
        host->EnqueueOutputMidiEvent(event, true);
    }
}

QuendraMidiEvent MidiHarmonizer::Note(bool on, int channel, int note, int velocity, int offset) const {
    QuendraMidiEvent e;
    e.type = 1;
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<std::uint8_t>((on ? 0x90 : 0x80) | (channel & 0x0F));
    e.midiData[1] = static_cast<std::uint8_t>(note & 0x7F);
    if (on) {
        velocity = std::clamp(velocity, 1, 127);
        e.midiData[2] = static_cast<std::uint8_t>(velocity);
        e.value = static_cast<float>(velocity);
    } else {
        e.value = -1.0f;
    }
    return e;
}

int MidiHarmonizer::OutputChannel(int voice) const {
    return mpeMode_ ? voice + 1 : static_cast<int>(Value(MidiOutputChannel)) & 0x0F;
}

int MidiHarmonizer::HarmonyNote(int voice, int note) const {
    if (voiceKeepFixed_[static_cast<std::size_t>(voice)]) {
        return voiceFixedNote_[static_cast<std::size_t>(voice)];
    }
    const int r = getShiftPerNotePlain(voice, note);
    if (r == 98) {
        return 0;
    }
    if (r == 99) {
        return note +
               noteHandler_.getSemitonesFromMidiNote(voiceInterval_[static_cast<std::size_t>(voice)], note);
    }
    return note + r;
}

int MidiHarmonizer::HeldVelocity(int voice, int note) const {
    const int stored = heldInputNotes_[static_cast<std::size_t>(note)];
    return static_cast<int>(static_cast<float>(stored) *
                            voiceVelocityFactor_[static_cast<std::size_t>(voice)]);
}

int MidiHarmonizer::SendChannelPitchBend(int channel, int offset) {
    const int voice = channel == 0 ? Selected() : channel - 1;
    if (voice < 0 || voice >= kVoices) {
        return offset + 1;
    }
    const float x = (VoiceValue(FineTune, voice) + 100.0f) / 200.0f;
    const int p = std::clamp(static_cast<int>(x * 16383.0f + 0.5f), 0, 16383);
    QuendraMidiEvent e;
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<std::uint8_t>(0xE0 | (channel & 15));
    e.midiData[1] = static_cast<std::uint8_t>(p & 0x7F);
    e.midiData[2] = static_cast<std::uint8_t>((p >> 7) & 0x7F);
    e.value = -1.0f;
    if (sampleRate_ != -1) { // bound by the first preparation
        Send(e);
    }
    return offset + 1;
}

int MidiHarmonizer::UpdateNoteInMidiNotesSent(int voice, int note, int velocity, int offset, bool on) {
    if (note < 0 || note > 127) {
        return offset + 1; // harmony beyond the MIDI range is dropped
    }
    VoiceList& list = notesSent_[static_cast<std::size_t>(note)];
    const int channel = OutputChannel(voice);
    if (on) {
        if (list.count == 0) {
            list.voices[list.count++] = static_cast<std::uint8_t>(voice);
            Send(Note(true, channel, note, velocity, offset));
            if (mpeMode_) {
                SendChannelPitchBend(channel, offset + 1);
            }
            return offset + 2;
        }
        if (list.count < VoiceList::kCapacity) {
            list.voices[list.count++] = static_cast<std::uint8_t>(voice);
        }
        return offset + 1;
    }
    if (list.count == 0) {
        return offset + 1;
    }
    if (list.voices[0] != voice) {
        for (int i = 1; i < list.count; ++i) {
            if (list.voices[i] == voice) {
                std::copy(list.voices + i + 1, list.voices + list.count, list.voices + i);
                --list.count;
                break;
            }
        }
        return offset + 1;
    }
    if (mpeMode_ || list.count == 1) {
        Send(Note(false, channel, note, 0, offset));
    }
    std::copy(list.voices + 1, list.voices + list.count, list.voices);
    --list.count;
    if (list.count == 0) {
        return offset + 1;
    }
    const int next = list.voices[0];
    int sum = 0, held = 0;
    for (std::int16_t v : heldInputNotes_) {
        if (v >= 0) {
            sum += v;
            ++held;
        }
    }
    const int m = sum == 0 ? 60 : sum / held;
    Send(Note(true, OutputChannel(next), note,
              static_cast<int>(static_cast<float>(m) * voiceVelocityFactor_[static_cast<std::size_t>(next)]),
              offset + 1));
    return offset + 2;
}

bool MidiHarmonizer::CheckForDelayedNoteOn(int note) {
    for (auto it = delayedEvents_.begin(); it != delayedEvents_.end(); ++it) {
        if (IsNoteOnEvent(*it) && it->midiData[1] == note) {
            delayedEvents_.erase(it);
            return true;
        }
    }
    return false;
}

int MidiHarmonizer::ProcessNote(const QuendraMidiEvent& e, int a) {
    const bool isOn = IsNoteOnEvent(e);
    const int input = e.midiData[1] & 0x7F;
    for (int v = 0; v < kVoices; ++v) {
        if (voiceBypassed_[static_cast<std::size_t>(v)]) {
            continue;
        }
        const int t = HarmonyNote(v, input);
        if (t < 0 || t > 127) {
            continue;
        }
        const int c = isOn ? static_cast<int>(static_cast<float>(static_cast<std::int8_t>(e.midiData[2])) *
                                                  voiceVelocityFactor_[static_cast<std::size_t>(v)] +
                                              0.5f)
                           : 0;
        float d = VoiceValue(isOn ? DelayNoteOn : DelayNoteOff, v);
        CheckForDelayedNoteOn(t);
        if (d == 0.0f) {
            a = UpdateNoteInMidiNotesSent(v, t, c, a, isOn);
            continue;
        }
        if (!isOn && d < VoiceValue(DelayNoteOn, v)) {
            d += VoiceValue(DelayNoteOn, v);
        }
        if (delayedEvents_.size() < delayedEvents_.capacity()) {
            QuendraMidiEvent queued = e;
            queued.midiData[0] = static_cast<std::uint8_t>((e.midiData[0] & 0xF0) | v);
            queued.midiData[1] = static_cast<std::uint8_t>(t);
            queued.midiData[2] = static_cast<std::uint8_t>(std::clamp(c, 0, 127));
            queued.value = isOn ? static_cast<float>(std::clamp(c, 1, 127)) : -1.0f;
            if (!isOn) {
                queued.midiData[0] = static_cast<std::uint8_t>(0x80 | v);
            }
            queued.deltaFrames = static_cast<std::int32_t>(static_cast<float>(sampleRate_) * d * 0.001f +
                                                           static_cast<float>(a));
            delayedEvents_.push_back(queued);
        }
        ++a;
    }
    if (isOn) {
        if (heldInputNotes_[static_cast<std::size_t>(input)] < 0) {
            heldInputNotes_[static_cast<std::size_t>(input)] = e.midiData[2] & 0x7F;
        }
    } else {
        heldInputNotes_[static_cast<std::size_t>(input)] = -1;
    }
    return a;
}

void MidiHarmonizer::ProcessDelayedQueue(int frames) {
    int offset = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < delayedEvents_.size(); ++i) {
        QuendraMidiEvent e = delayedEvents_[i];
        e.deltaFrames -= frames;
        if (e.deltaFrames > 0) {
            delayedEvents_[kept++] = e;
            continue;
        }
        const int voice = e.midiData[0] & 0x0F;
        offset = UpdateNoteInMidiNotesSent(voice, e.midiData[1], e.midiData[2], offset, IsNoteOnEvent(e));
    }
    delayedEvents_.resize(kept);
}

int MidiHarmonizer::SendAllSoundsOff(bool soundOff, bool forgetHeld, int a) {
    DSP::QuendraEffectHostCallback* host = GetHost();
    if (host != nullptr && host->HasOutputMidiEventsQueue()) {
        auto channelOnce = [&](int channel) {
            QuendraMidiEvent cc;
            cc.deltaFrames = a++;
            cc.midiData[0] = static_cast<std::uint8_t>(0xB0 | (channel & 0x0F));
            cc.midiData[1] = static_cast<std::uint8_t>(soundOff ? 120 : 123);
            cc.value = 0.0f;
            Send(cc);
            for (int n = 0; n < 128; ++n) {
                if (notesSent_[static_cast<std::size_t>(n)].count > 0) {
                    Send(Note(false, channel, n, 0, a++));
                }
            }
            for (int n = 0; n < 128; ++n) {
                if (heldInputNotes_[static_cast<std::size_t>(n)] >= 0) {
                    Send(Note(false, channel, n, 0, a++));
                }
            }
            for (const QuendraMidiEvent& e : delayedEvents_) {
                if (IsNoteOffEvent(e)) {
                    QuendraMidiEvent copy = e;
                    copy.deltaFrames = a++;
                    Send(copy);
                }
            }
        };
        if (mpeMode_) {
            for (int v = 0; v < kVoices; ++v) {
                if (!voiceBypassed_[static_cast<std::size_t>(v)]) {
                    channelOnce(v + 1);
                }
            }
        } else {
            channelOnce(static_cast<int>(Value(MidiOutputChannel)));
        }
    }
    for (VoiceList& list : notesSent_) {
        list.count = 0;
    }
    delayedEvents_.clear();
    if (forgetHeld) {
        heldInputNotes_.fill(-1);
    }
    return a;
}

int MidiHarmonizer::ActivateVoice(int voice, bool bypass, int offset) {
    for (int n = 0; n < 128; ++n) {
        if (heldInputNotes_[static_cast<std::size_t>(n)] < 0) {
            continue;
        }
        const int t = HarmonyNote(voice, n);
        offset = UpdateNoteInMidiNotesSent(voice, t, bypass ? 0 : HeldVelocity(voice, n), offset, !bypass);
    }
    voiceBypassed_[static_cast<std::size_t>(voice)] = bypass;
    return offset;
}

// Releases (on false) or strikes (on true) the harmony of every held note.
int MidiHarmonizer::ResoundHeld(int voice, int offset, bool on) {
    for (int n = 0; n < 128; ++n) {
        if (heldInputNotes_[static_cast<std::size_t>(n)] >= 0) {
            offset = UpdateNoteInMidiNotesSent(voice, HarmonyNote(voice, n), on ? HeldVelocity(voice, n) : 0,
                                               offset, on);
        }
    }
    return offset;
}

int MidiHarmonizer::sendConfigurationMessages(int offset) {
    mpeMode_ = true;
    int next = mpeManager_.SendRPNmessage(0, Quendra::MPE_Manager::kMpeConfiguration, 12, offset);
    for (int channel = 1; channel <= 12; ++channel) {
        next = mpeManager_.SendRPNmessage(channel, Quendra::MPE_Manager::kPitchBendSensitivity, 1, next + 1);
    }
    return next + 1;
}

int MidiHarmonizer::deactivateMPEMode() {
    const int next = mpeManager_.SendRPNmessage(0, Quendra::MPE_Manager::kMpeConfiguration, 0, 2);
    mpeMode_ = false;
    return next;
}

int MidiHarmonizer::ScaleOrRootChanged(int offset) {
    noteHandler_.setRootNote(static_cast<Quendra::Music::Notes>(static_cast<int>(Value(RootNote)) % 12));
    const int scale = static_cast<int>(Value(Scale));
    if (scale != noteHandler_.getMusicScale()) {
        const int m = noteHandler_.getScaleLenght();
        noteHandler_.setMusicScale(static_cast<Quendra::Music::Scale>(scale));
        const int t = noteHandler_.getScaleLenght();
        if (m != t) {
            SetIntervalRange(t + 1);
            if (!loadPending_.load(std::memory_order_relaxed)) {
                for (int v = 0; v < kVoices; ++v) {
                    const int index = VoiceParam(Interval, v);
                    Store(index, Value(index) * static_cast<float>(t + 1) / static_cast<float>(m + 1));
                }
            }
        }
    }
    offset = SendAllSoundsOff(false, false, offset);
    for (int v = 0; v < kVoices; ++v) {
        if (!voiceBypassed_[static_cast<std::size_t>(v)]) {
            offset = ActivateVoice(v, false, offset);
        }
    }
    return offset;
}

void MidiHarmonizer::InitAllCoefficients(bool forgetHeld) {
    int offset = 1;
    if (!loadPending_.load(std::memory_order_relaxed)) {
        offset = SendAllSoundsOff(true, forgetHeld, 1);
    }
    selectedVoiceSeen_ = Selected();
    for (int v = 0; v < kVoices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        voiceInterval_[i] = static_cast<std::int32_t>(VoiceValue(Interval, v));
        voiceVelocityFactor_[i] = VoiceValue(Velocity, v);
        voiceBypassed_[i] = VoiceValue(Bypass, v) != 0.0f;
        voiceFixedNote_[i] =
            static_cast<std::uint8_t>(std::clamp(static_cast<int>(VoiceValue(FixedNote, v)), 0, 127));
        voiceKeepFixed_[i] = VoiceValue(KeepFixedNote, v) != 0.0f;
        voiceMuteSolo_[i].store(0, std::memory_order_relaxed);
    }
    for (int v = 0; v < kVoices; ++v) {
        if (!voiceBypassed_[static_cast<std::size_t>(v)]) {
            offset = ActivateVoice(v, false, offset);
        }
    }
}

void MidiHarmonizer::CheckCookCoefficients() {
    int offset = 1;
    if (Selected() != selectedVoiceSeen_) {
        selectedVoiceSeen_ = Selected();
        return; // the rest of the pass runs in the next block
    }
    if (static_cast<int>(Value(Scale)) != noteHandler_.getMusicScale() ||
        static_cast<int>(Value(RootNote)) % 12 != noteHandler_.getRootNote(false)) {
        offset = ScaleOrRootChanged(offset);
    }
    for (int v = 0; v < kVoices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        const bool bypass = VoiceValue(Bypass, v) != 0.0f;
        if (voiceBypassed_[i] && bypass) {
            continue;
        }
        if (bypass != voiceBypassed_[i]) {
            offset = ActivateVoice(v, bypass, offset);
        }
        const int fine = static_cast<int>(VoiceValue(FineTune, v));
        if (fine != voiceFineTuneSent_[i] && mpeMode_) {
            voiceFineTuneSent_[i] = fine;
            offset = SendChannelPitchBend(v + 1, offset);
        }
        const bool keepFixed = VoiceValue(KeepFixedNote, v) != 0.0f;
        if (keepFixed != voiceKeepFixed_[i]) {
            // Fixed-mode change: the held notes move between the two kinds of harmony.
            offset = ResoundHeld(v, offset, false);
            voiceKeepFixed_[i] = keepFixed;
            offset = ResoundHeld(v, offset, true);
        }
        voiceVelocityFactor_[i] = VoiceValue(Velocity, v);
        const int fixed = std::clamp(static_cast<int>(VoiceValue(FixedNote, v)), 0, 127);
        const int interval = static_cast<int>(VoiceValue(Interval, v));
        if (fixed != voiceFixedNote_[i]) {
            if (voiceKeepFixed_[i]) {
                int highest = 0;
                bool any = false;
                for (std::int16_t held : heldInputNotes_) {
                    if (held >= 0) {
                        highest = std::max<int>(highest, held);
                        any = true;
                    }
                }
                if (any) {
                    offset = UpdateNoteInMidiNotesSent(v, voiceFixedNote_[i], 0, offset, false);
                    voiceFixedNote_[i] = static_cast<std::uint8_t>(fixed);
                    offset = UpdateNoteInMidiNotesSent(
                        v, fixed, static_cast<int>(static_cast<float>(highest) * voiceVelocityFactor_[i]),
                        offset, true);
                }
            }
            voiceFixedNote_[i] = static_cast<std::uint8_t>(fixed);
        } else if (interval != voiceInterval_[i]) {
            if (!voiceKeepFixed_[i]) {
                offset = ResoundHeld(v, offset, false);
                voiceInterval_[i] = interval;
                offset = ResoundHeld(v, offset, true);
            }
            voiceInterval_[i] = interval;
        }
    }
    if (loadPending_.load(std::memory_order_relaxed)) {
        // The MPE state follows the loaded output channel.
        if (static_cast<int>(Value(MidiOutputChannel)) == 16) {
            sendConfigurationMessages(offset);
        } else if (mpeMode_) {
            deactivateMPEMode();
        }
    }
    needsUpdate_.store(false, std::memory_order_relaxed);
    loadPending_.store(false, std::memory_order_relaxed);
}

void MidiHarmonizer::ApplySetRule(const EditorCommand& c) {
    const int v = c.voice;
    if (v < 0 || v >= kVoices) {
        return;
    }
    int found = -1;
    const bool muted = voiceMuteSolo_[static_cast<std::size_t>(v)].load(std::memory_order_relaxed) == 1;
    if (!voiceKeepFixed_[static_cast<std::size_t>(v)] && !muted) {
        for (int n = 0; n < 128 && found < 0; ++n) {
            if (heldInputNotes_[static_cast<std::size_t>(n)] < 0) {
                continue;
            }
            const bool concerned =
                c.key < HarmonizerAdvancedShift::kPitchClassKey ? n == c.key : n % 12 == c.key % 12;
            found = concerned ? n : -1;
        }
    }
    if (found < 0) {
        rules_.setShiftPerNote(v, c.key, c.value, c.flag);
        return;
    }
    int offset = UpdateNoteInMidiNotesSent(v, HarmonyNote(v, found), 0, 1, false);
    rules_.setShiftPerNote(v, c.key, c.value, c.flag);
    UpdateNoteInMidiNotesSent(v, HarmonyNote(v, found), HeldVelocity(v, found), offset, true);
}

void MidiHarmonizer::ApplyResetRules(int voice, int octave, bool all) {
    if (voice < 0 || voice >= kVoices) {
        return;
    }
    const bool held =
        std::any_of(heldInputNotes_.begin(), heldInputNotes_.end(), [](std::int16_t v) { return v >= 0; });
    if (!held || voiceKeepFixed_[static_cast<std::size_t>(voice)]) {
        rules_.resetVoice(voice, octave, all);
        return;
    }
    const int offset = ResoundHeld(voice, 1, false);
    rules_.resetVoice(voice, octave, all);
    ResoundHeld(voice, offset, true);
}

void MidiHarmonizer::ApplyMuteSolo(int voice, std::int32_t state) {
    const std::int32_t previous = voiceMuteSolo_[static_cast<std::size_t>(voice)].exchange(state);
    if (state != 1 && previous != 1) {
        return;
    }
    muteSoloOffset_ = ActivateVoice(voice, state == 1, muteSoloOffset_);
    Store(VoiceParam(Bypass, voice), voiceBypassed_[static_cast<std::size_t>(voice)] ? 1.0f : 0.0f);
    MarkUpdate();
}

void MidiHarmonizer::RunCommands() {
    EditorCommand c;
    while (commands_.PopFromAnyThread(c)) {
        switch (c.type) {
        case Command::SetRule:
            ApplySetRule(c);
            break;
        case Command::ResetRules:
            ApplyResetRules(c.voice, c.octave, c.flag);
            break;
        case Command::ClearRules: {
            const bool held = std::any_of(heldInputNotes_.begin(), heldInputNotes_.end(),
                                          [](std::int16_t v) { return v >= 0; });
            if (!held) {
                rules_.clear();
                break;
            }
            for (int v = 0; v < kVoices; ++v) {
                if (!voiceBypassed_[static_cast<std::size_t>(v)]) {
                    ApplyResetRules(v, 0, true);
                }
            }
            break;
        }
        case Command::MuteSolo:
            ApplyMuteSolo(c.voice, c.key);
            break;
        case Command::Load:
            noteHandler_.setMusicScale(static_cast<Quendra::Music::Scale>(static_cast<int>(Value(Scale))));
            noteHandler_.setRootNote(
                static_cast<Quendra::Music::Notes>(static_cast<int>(Value(RootNote)) % 12));
            SetIntervalRange(noteHandler_.getScaleLenght() + 1);
            InitAllCoefficients(false);
            loadPending_.store(true, std::memory_order_relaxed);
            MarkUpdate();
            break;
        }
    }
}

void MidiHarmonizer::ProcessEvents(long long position, int frames, DSP::SortedEventsList* events) {
    muteSoloOffset_ = 0;
    RunCommands();
    if (needsUpdate_.load(std::memory_order_acquire)) {
        CheckCookCoefficients();
    }
    // Key detection: how long each pitch class was held.
    if (position == 0) {
        noteDurations_.fill(0);
    } else {
        bool halve = false;
        for (int n = 0; n < 128; ++n) {
            if (heldInputNotes_[static_cast<std::size_t>(n)] >= 0) {
                std::uint32_t& d = noteDurations_[static_cast<std::size_t>(n % 12)];
                d += static_cast<std::uint32_t>(std::max(frames, 0));
                halve = halve || d >= 0x80000000u;
            }
        }
        if (halve) {
            for (std::uint32_t& d : noteDurations_) {
                d = static_cast<std::uint32_t>(static_cast<double>(d) * 0.5);
            }
        }
    }
    ProcessDelayedQueue(frames);
    DSP::QuendraEffectHostCallback* host = GetHost();
    if (host == nullptr) {
        return;
    }
    if (!host->HasOutputMidiEventsQueue()) {
        if (sendMPEConfigTimer.fetch_add(frames) + frames > 5LL * sampleRate_) {
            sendConfigurationMessages(0);
            sendMPEConfigTimer.store(0);
        }
        return;
    }
    sendMPEConfigTimer.store(0);
    if (events == nullptr) {
        return;
    }
    const int count = std::clamp(events->count, 0, DSP::SortedEventsList::kCapacity);
    const int inputChannel = static_cast<int>(Value(MidiInputChannel));
    int running = -1;
    for (int i = 0; i < count; ++i) {
        QuendraMidiEvent& e = events->events[i];
        if (e.deltaFrames >= frames) {
            e.deltaFrames -= frames;
            if (e.deltaFrames >= frames) {
                continue;
            }
        }
        const int status = e.midiData[0];
        if (inputChannel < 16 && (status & 0x0F) != inputChannel) {
            continue;
        }
        if (status >= 0x80 && status <= 0x9F) {
            running = ProcessNote(e, std::max(running, e.deltaFrames));
        } else if ((status & 0xF0) == 0xB0 && (e.midiData[1] == 120 || e.midiData[1] == 123)) {
            SendAllSoundsOff(e.midiData[1] == 120, false, e.deltaFrames);
        } else if ((status & 0xF0) == 0xE0 && mpeMode_) {
            int offset = std::max(events->events[count - 1].deltaFrames, 0) + 2;
            for (int v = 0; v < kVoices; ++v) {
                if (!voiceBypassed_[static_cast<std::size_t>(v)]) {
                    QuendraMidiEvent bend = e;
                    bend.midiData[0] = static_cast<std::uint8_t>(0xE0 | (v + 1));
                    bend.deltaFrames = offset++;
                    Send(bend);
                }
            }
        } else {
            Send(e);
        }
    }
}

// --- State ------------------------------------------------------------------

void MidiHarmonizer::GetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    file.WriteData(kChunkTag);
    file.WriteData(static_cast<std::int32_t>(2));
    file.WriteData(static_cast<std::int32_t>(kParamCount));
    for (int i = 0; i < kParamCount; ++i) {
        file.WriteData(Value(i));
    }
    chunk = file.ToVector();
}

void MidiHarmonizer::SetSettingsChunk(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    std::int32_t tag = 0;
    file.ReadData(tag);
    if (tag == kVocalHarmonizerTag) {
        LoadVocalHarmonizerPreset(chunk);
    } else {
        std::int32_t version = 0, count = 0;
        file.ReadData(version);
        file.ReadData(count);
        for (int i = 0; i < count; ++i) {
            if (i == 3 && version <= 1) {
                Store(MidiInputChannel, 16);
                Store(MidiOutputChannel, 16);
                mpeMode_ = true;
                i = 5;
                if (i >= count) {
                    break;
                }
            }
            float value = 0.0f;
            file.ReadData(value);
            if (i < kParamCount && std::isfinite(value)) {
                Store(i, value);
            }
        }
    }
    EditorCommand load;
    load.type = Command::Load;
    Post(load);
    MarkUpdate();
}

void MidiHarmonizer::LoadVocalHarmonizerPreset(std::vector<char>& chunk) {
    BrixFiles::CMemoryFile file;
    file.Assign(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    std::int32_t tag = 0, version = 0, count = 0;
    file.ReadData(tag);
    if (tag != kVocalHarmonizerTag) {
        return;
    }
    file.ReadData(version);
    if (version < 2) {
        return;
    }
    file.ReadData(count);
    auto next = [&file]() {
        float v = 0.0f;
        file.ReadData(v);
        return std::isfinite(v) ? v : 0.0f;
    };
    Store(Scale, next());
    Store(RootNote, static_cast<float>(static_cast<int>(next()) % 12));
    for (int i = 0; i < 4; ++i) {
        next();
    }
    Store(SelectedVoice, next());
    if (version >= 4) {
        next();
        next();
    }
    for (int v = 0; v < kVoices; ++v) {
        Store(VoiceParam(Velocity, v), next());
        Store(VoiceParam(XPosition, v), std::clamp((next() + 1.0f) * 0.5f, 0.0f, 1.0f));
        Store(VoiceParam(KeepFixedNote, v), next());
        Store(VoiceParam(FixedNote, v), next());
        Store(VoiceParam(Interval, v), next());
        Store(VoiceParam(FineTune, v), next());
        Store(VoiceParam(DelayNoteOn, v), next());
        next();
        Store(VoiceParam(DelayNoteOff, v), 0.0f);
        Store(VoiceParam(Bypass, v), next());
        MarkUpdate();
    }
    if (version >= 3) {
        std::int32_t rules = 0;
        file.ReadData(rules);
        for (std::int32_t r = 0; r < rules; ++r) {
            std::int32_t voice = 0, key = 0;
            float value = 0.0f;
            file.ReadData(voice);
            file.ReadData(key);
            file.ReadData(value);
            rules_.setShiftPerNote(voice, key, value, false);
        }
    }
    if (version >= 4) {
        std::int32_t a = 0, b = 0;
        std::uint8_t c = 0, d = 0;
        file.ReadData(a);
        file.ReadData(b);
        file.ReadData(c);
        file.ReadData(d);
    }
}

} // namespace Quendra::MidiEffects
