#include "SignalCore/RotaryGlitch/GlitchEfx.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>

namespace Quendra::DSP::Glitch {

QUENDRA_REGISTER_BUILTIN_EFFECT(1023, GlitchEfx);

namespace {

constexpr double kBufferBeats[] = {0.125, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0, 2.0, 4.0};
constexpr const char* kBufferDivNames[] = {"1/32", "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2", "1/1"};
constexpr double kEngineBeats[] = {0.03125, 1.0 / 24.0, 0.0625, 1.0 / 12.0, 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0,
                                   0.5,     2.0 / 3.0,  1.0,    4.0 / 3.0,  2.0,   4.0,       8.0};
constexpr const char* kEngineDivNames[] = {"1/128", "1/64T", "1/64", "1/32T", "1/32", "1/16T", "1/16", "1/8T",
                                           "1/8",   "1/4T",  "1/4",  "1/2T",  "1/2",  "1/1",   "2/1"};
constexpr double kShuffleBeats[] = {0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0};
constexpr const char* kShuffleDivNames[] = {"1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4T", "1/4"};

constexpr GlitchTimeRange kBufferRange{0.01f, 2.0f, 8, kBufferBeats, kBufferDivNames};
constexpr GlitchTimeRange kEngineRange{0.01171875f, 3.4285714f, 14, kEngineBeats, kEngineDivNames};
constexpr GlitchTimeRange kPitchRange{0.01171875f, 6.857143f, 15, kEngineBeats, kEngineDivNames};

constexpr const char* kNames[GlitchEfx::kParamCount] = {"Time Mode",
                                                        "Quantize",
                                                        "Hold",
                                                        "Slide",
                                                        "Mix",
                                                        "Freeze",
                                                        "Section Length",
                                                        "Reverse",
                                                        "Fragment Length",
                                                        "Stutter",
                                                        "Stutter Length",
                                                        "Repeats",
                                                        "Retrigger",
                                                        "Retrig Rate",
                                                        "Retrig Fragment",
                                                        "Retrig Repeats",
                                                        "Gate",
                                                        "Invert",
                                                        "Gate Rate",
                                                        "Duty Cycle",
                                                        "Tape",
                                                        "Transport",
                                                        "Tape Rate",
                                                        "Tape Time",
                                                        "Slope",
                                                        "Pitch",
                                                        "Curve",
                                                        "Semitones",
                                                        "Speed",
                                                        "Roughness",
                                                        "Stretch",
                                                        "Factor",
                                                        "Grain",
                                                        "Granular",
                                                        "Grain",
                                                        "Density",
                                                        "Scatter",
                                                        "Pitch Mode",
                                                        "Semitones",
                                                        "Grain Reverse",
                                                        "Width",
                                                        "Grain Mix",
                                                        "Shuffle",
                                                        "Shuffle Density",
                                                        "Shuffle Amount",
                                                        "Shuffle Reverse",
                                                        "Ring",
                                                        "Frequency",
                                                        "Spread",
                                                        "Ring Mix",
                                                        "FM",
                                                        "Drive",
                                                        "Tone",
                                                        "FM Mix",
                                                        "Reorder",
                                                        "Random",
                                                        "Play Mode",
                                                        "Repeat",
                                                        "Repeat Align",
                                                        "Sequencer Mode",
                                                        "Tweak",
                                                        "Pattern"};

constexpr float kDefaults[GlitchEfx::kParamCount] = {
    1,         0,         1,        0,        1,         0,         5.0f / 7, 0,        3.0f / 7,
    0,         7.0f / 13, 1.0f / 7, 0,        3.0f / 13, 4.0f / 19, 1.0f / 7, 0,        0,
    7.0f / 13, 0.5f,      0,        1.0f / 3, 1.0f / 13, 9.0f / 19, 0.5f,     0,        0,
    0.5f,      3.0f / 13, 0.65f,    0,        1.0f / 3,  1.0f / 3,  0,        0.5f,     0.5f,
    0.5f,      0,         0.5f,     0,        0.5f,      1,         0,        2.0f / 3, 0.5f,
    0,         0,         0.6f,     0,        1,         0,         0.3f,     1,        1,
    0,         0,         1,        0,        0.5f,      0,         0,        0};

constexpr int kSwitches[] = {1, 2, 3, 5, 7, 9, 12, 16, 17, 20, 25, 30, 33, 42, 46, 50, 54, 55};
constexpr int kLists[] = {0, 21, 26, 37, 56, 61};
constexpr int kNotAutomatable[] = {0, 1, 2, 3, 54, 55, 57, 58, 59, 60};

template <std::size_t N>
bool In(const int (&set)[N], int i) {
    return std::find(std::begin(set), std::end(set), i) != std::end(set);
}

const std::vector<std::string>& ListEntries(int i) {
    static const std::vector<std::string> timeMode = {"Free", "Sync"};
    static const std::vector<std::string> transport = {"Start", "Stop", "Start/Stop", "Stop/Start"};
    static const std::vector<std::string> curve = {"Off", "Rise", "Fall", "Random"};
    static const std::vector<std::string> pitchMode = {"Manual", "Major", "Minor", "Harmony", "Random"};
    static const std::vector<std::string> playMode = {"Effects", "Sequencer Rows", "Sequencer"};
    static const std::vector<std::string> pattern = {"Pattern 1", "Pattern 2", "Pattern 3", "Pattern 4",
                                                     "Pattern 5", "Pattern 6", "Pattern 7", "Pattern 8"};
    static const std::vector<std::string> none;
    switch (i) {
    case 0:
        return timeMode;
    case 21:
        return transport;
    case 26:
        return curve;
    case 37:
        return pitchMode;
    case 56:
        return playMode;
    case 61:
        return pattern;
    default:
        return none;
    }
}

const GlitchTimeRange* RangeOf(int param) {
    switch (param) {
    case 6:
    case 8:
        return &kBufferRange;
    case 10:
    case 13:
    case 18:
    case 22:
        return &kEngineRange;
    case 28:
        return &kPitchRange;
    default:
        return nullptr;
    }
}

bool Reversed(int param) {
    return param == 10 || param == 13 || param == 18 || param == 22 || param == 28;
}

int DivisionIndex(const GlitchTimeRange& r, double u) {
    return std::clamp(static_cast<int>((r.count - 1) * u + 0.5), 0, r.count - 1);
}

int ShuffleDivision(double v) {
    return std::max(0, 6 - std::max(0, static_cast<int>(6.0 * v + 0.5)));
}

std::string Format(const char* format, double value) {
    char text[50];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}
std::string FormatInt(const char* format, int value) {
    char text[50];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}
std::string Percent(double x) {
    return FormatInt("%d", static_cast<int>(x * 100.0 + 0.5));
}

std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

void Toward(float& level, bool on, float step) {
    if (on) {
        level = std::min(level + step, 1.0f);
    } else {
        level = std::max(level - step, 0.0f);
    }
}

// Two-sided ramp of fade frames at both ends of a chunk.
float Ramp(int position, int length, float fade) {
    const float f = std::min(static_cast<float>(length) * 0.5f, fade);
    return std::min(static_cast<float>(position + 1) / f, 1.0f) *
           std::min(static_cast<float>(length - position) / f, 1.0f);
}

double FloorMod(double x, double m) {
    return x - std::floor(x / m) * m;
}

int ChainField(std::uint64_t word, int k) {
    return static_cast<int>((word >> (4 * k)) & 0xF);
}

std::uint64_t Pack(const std::array<int, 10>& fields) {
    std::uint64_t word = 0;
    for (int k = 0; k < 10; ++k) {
        word |= static_cast<std::uint64_t>(fields[static_cast<std::size_t>(k)] & 0xF) << (4 * k);
    }
    return word;
}

// The scheduling order of the pads and each pad's quantize grid slot.
constexpr int kScheduleOrder[GlitchEfx::kPads] = {0, 1, 2, 3, 4, 9, 8, 5, 7, 6, 10, 11};

std::uint32_t DeviceSeed() {
    std::uint32_t value = 0;
    std::ifstream in("/dev/urandom", std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&value), sizeof(value))) {
        value = static_cast<std::uint32_t>(std::random_device{}());
    }
    value %= 2147483647u;
    return value == 0 ? 1u : value;
}

} // namespace

// Per-block values, and per-sample values that the channel loop shares.
struct GlitchEfx::Block {
    bool playing = false;
    bool quantizing = false;
    std::int64_t songPosition = 0;
    int beatLength = 1;
    double shufflePeriod = 1.0;
    int shuffleGrid = 1;
    int section = 1, fragment = 1, stutter = 1, retrig = 1, gate = 2, tape = 1, curve = 1;
    std::array<int, kPads> grid{};
    int stretchGrain = 4;
    double pitchWindow = 4.0;
    double stretchWrap = 4.0;
    int captureLimit = 1;
    int fadeLength = 1;
    std::uint64_t order = kIdentityOrder;
    float mix = 1.0f, retrigFragment = 1.0f, duty = 0.5f, tapeTime = 0.5f, slope = 1.0f, factor = 1.0f;
    int repeats = 2, retrigRepeats = 2, transport = 0, curveMode = 0, semitones = 0;
    bool invert = false;
    // Per sample.
    bool stutterCaptures = true, retrigCaptures = true;
    int revRead = 0, frzRead = 0, stutterRead = 0, retrigRead = 0;
    float revEnv = 0.0f, frzEnv = 0.0f, stutterEnv = 0.0f, retrigEnv = 0.0f, gateGain = 1.0f;
    bool freezeLooping = false, stretchOn = false, pitchOn = false;
    float stretchWeightA = 0.0f, stretchWeightB = 0.0f;
    double pitchA = 0.0, pitchB = 0.0;
    float pitchWeightA = 0.0f, pitchWeightB = 0.0f;
};

GlitchEfx::GlitchEfx() : random_(DeviceSeed()) {
    for (auto& p : params_) {
        p.store(0.0f);
    }
    for (int k = 0; k < kPads; ++k) {
        tweakOverride_[static_cast<std::size_t>(k)].store(-1);
        lockEnabled_[static_cast<std::size_t>(k)].store(0);
        lockSaved_[static_cast<std::size_t>(k)].store(-1.0f);
        lockParam_[static_cast<std::size_t>(k)].store(-1);
    }
    for (auto& h : padHeld_) {
        h.store(0);
    }
    events_.reserve(1024);
    for (int i : {0, 1, 4, 2, 3, 5, 6, 7, 8}) {
        DoSetParam(i, kDefaults[i], false);
    }
    order_.store(kIdentityOrder);
    std::vector<int> rest = {56, 57, 58, 59, 61};
    for (int i = 9; i <= 19; ++i)
        rest.push_back(i);
    for (int i = 33; i <= 45; ++i)
        rest.push_back(i);
    for (int i = 20; i <= 32; ++i)
        rest.push_back(i);
    for (int i = 50; i <= 53; ++i)
        rest.push_back(i);
    for (int i = 46; i <= 49; ++i)
        rest.push_back(i);
    for (int i : rest) {
        DoSetParam(i, kDefaults[i], false);
    }
    InitializeParamInfo();
    shuffle_.Configure().sliceMode = true;
}

GlitchEfx::~GlitchEfx() = default;

void GlitchEfx::SeedRandom(std::uint32_t seed) {
    const std::uint32_t s = seed % 2147483647u;
    random_.seed(s == 0 ? 1u : s);
    pitchRandom_.seed(1);
    granular_.Seed(seed + 1);
    shuffle_.Seed(seed + 2);
    sequencer_.Seed(seed + 3);
}

// --- Parameters --------------------------------------------------------------

int GlitchEfx::PlayMode() const {
    return std::clamp(static_cast<int>(2.0f * P(56) + 0.5f), 0, 2);
}

int GlitchEfx::GranularSemitones() const {
    const int mode = std::clamp(static_cast<int>(4.0f * P(37) + 0.5f), 0, 4);
    const float w = P(38);
    return mode > 0 ? std::clamp(static_cast<int>(24.0f * w + 0.5f), 0, 24)
                    : std::clamp(static_cast<int>(48.0f * w + 0.5f), 0, 48) - 24;
}

bool GlitchEfx::PadOn(int pad) const {
    return Switch(kEffectButtons[pad]) || (stepMask_.load(std::memory_order_relaxed) >> pad & 1u) != 0;
}

float GlitchEfx::GetParam(int index) {
    return index >= 0 && index < kParamCount ? P(index) : 0.0f;
}

bool GlitchEfx::DoSetParam(int index, float value, bool fromAutomation) {
    if (index < 0 || index >= kParamCount) {
        return false;
    }
    if (fromAutomation && padHeld_[static_cast<std::size_t>(index)].load() != 0) {
        return false;
    }
    if (value < 0.0f || std::isnan(value)) {
        value = index <= 55 && In(kSwitches, index) && !std::isnan(value) ? (P(index) < 0.5f ? 1.0f : 0.0f)
                                                                          : 0.0f;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    const int slot = LockedEffect(index);
    if (slot >= 0) {
        lockSaved_[static_cast<std::size_t>(slot)].store(value);
        if (fromAutomation) {
            return false;
        }
    }
    const float previous = params_[static_cast<std::size_t>(index)].exchange(value);
    switch (index) {
    case 0:
        ExchangeUpdateUiFromScratch(true);
        break;
    case 2:
        if (previous >= 0.5f && value < 0.5f) {
            for (int q : kEffectButtons) {
                DoSetParam(q, 0.0f, false);
            }
            sequencer_.ClearHeldRows();
            Notify();
        }
        break;
    case 37: {
        const int before = std::clamp(static_cast<int>(4.0f * previous + 0.5f), 0, 4);
        const int now = std::clamp(static_cast<int>(4.0f * value + 0.5f), 0, 4);
        if (before != now) {
            ExchangeUpdateUiFromScratch(true);
        }
        break;
    }
    case 54:
    case 55:
        params_[static_cast<std::size_t>(index)].store(0.0f);
        if (value > 0.0f) {
            if (index == 54) {
                Reorder();
            } else {
                Randomize();
            }
            Notify();
        }
        break;
    case 60: {
        const int t = TweakTarget();
        if (t >= 0 && t != 60) {
            DoSetParam(t, value, false);
            lastTweaked_.store(t);
        }
        break;
    }
    case 61:
        sequencer_.SetCurrentPattern(std::clamp(static_cast<int>(7.0f * value + 0.5f), 0, 7));
        break;
    default:
        break;
    }
    return true;
}

int GlitchEfx::TweakTarget() const {
    const int pad = lastTouched_.load();
    if (Switch(2) || pad < 0 || pad >= kPads || (pad <= 1 && playing_.load(std::memory_order_relaxed))) {
        return -1;
    }
    if (PlayMode() == 1) {
        if ((sequencer_.HeldRows() >> pad & 1u) == 0) {
            return -1;
        }
    } else if (!Switch(kEffectButtons[pad])) {
        return -1;
    }
    const int o = tweakOverride_[static_cast<std::size_t>(pad)].load();
    return o >= 0 ? o : kDefaultPadParams[pad];
}

int GlitchEfx::EffectAt(int position) const {
    if (position < 0 || position > 11) {
        return -1;
    }
    if (position < 2) {
        return position;
    }
    return ChainField(order_.load(), position - 2) + 2;
}

int GlitchEfx::PositionOf(int pad) const {
    if (pad == 0 || pad == 1) {
        return pad;
    }
    const std::uint64_t word = order_.load();
    for (int k = 0; k < 10; ++k) {
        if (ChainField(word, k) + 2 == pad) {
            return k + 2;
        }
    }
    return -1;
}

void GlitchEfx::MoveEffect(int from, int to) {
    if (from == to || from < 2 || from > 11 || to < 2 || to > 11) {
        return;
    }
    std::array<int, 10> f{};
    const std::uint64_t word = order_.load();
    for (int k = 0; k < 10; ++k) {
        f[static_cast<std::size_t>(k)] = ChainField(word, k);
    }
    const int moved = f[static_cast<std::size_t>(from - 2)];
    if (from < to) {
        for (int k = from - 2; k < to - 2; ++k)
            f[static_cast<std::size_t>(k)] = f[static_cast<std::size_t>(k + 1)];
    } else {
        for (int k = from - 2; k > to - 2; --k)
            f[static_cast<std::size_t>(k)] = f[static_cast<std::size_t>(k - 1)];
    }
    f[static_cast<std::size_t>(to - 2)] = moved;
    order_.store(Pack(f));
    Notify();
}

void GlitchEfx::Reorder() {
    std::array<int, 10> f{};
    const std::uint64_t word = order_.load();
    for (int k = 0; k < 10; ++k) {
        f[static_cast<std::size_t>(k)] = ChainField(word, k);
    }
    for (int i = 0; i <= 8; ++i) {
        const long j = std::uniform_int_distribution<long>(0, 9 - i)(random_);
        std::swap(f[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i + j)]);
    }
    order_.store(Pack(f));
}

void GlitchEfx::Randomize() {
    auto unit = [this] {
        return static_cast<float>(static_cast<double>(random_() - 1) * (1.0 / 2147483648.0));
    };
    for (int i = 0; i < kParamCount; ++i) {
        if (i == 0 || i == 4 || i == 6 || (i >= 56 && i <= 59) || i == 61 || (i < 56 && In(kSwitches, i))) {
            continue;
        }
        float v = 0.0f;
        if (i == 21 || i == 26 || i == 37) {
            const int n = i == 37 ? 5 : 4;
            v = static_cast<float>(std::uniform_int_distribution<int>(0, n - 1)(random_)) /
                static_cast<float>(n - 1);
        } else if (i == 22 || i == 28) {
            v = 0.5f * unit();
        } else if (i == 27 || (i == 38 && static_cast<int>(4.0f * P(37) + 0.5f) == 0)) {
            const double x1 = static_cast<double>(random_() - 1);
            const double x2 = static_cast<double>(random_() - 1);
            v = (x1 + x2 * 2147483646.0) / 4.6116860098374533e18 < 0.5 ? 0.75f : 0.25f;
        } else if (i == 38) {
            v = 0.5f;
        } else {
            v = 0.2f + 0.6f * unit();
        }
        DoSetParam(i, v, false);
    }
}

// --- Texts ---------------------------------------------------------------------

double GlitchEfx::TimeSeconds(int param, double v) const {
    const GlitchTimeRange& r = *RangeOf(param);
    const double u = Reversed(param) ? 1.0 - v : v;
    if (TimeSync()) {
        return 60.0 / Bpm() * r.beats[DivisionIndex(r, u)];
    }
    return r.shortest * std::pow(static_cast<double>(r.longest) / r.shortest, u);
}

std::string GlitchEfx::ValueText(int i, double v, bool& isNumber) const {
    isNumber = true;
    if (In(kSwitches, i)) {
        isNumber = false;
        return v >= 0.5 ? "On" : "Off";
    }
    if (In(kLists, i)) {
        isNumber = false;
        const auto& list = ListEntries(i);
        const int n = static_cast<int>(list.size());
        return list[static_cast<std::size_t>(std::clamp(static_cast<int>(v * (n - 1) + 0.5), 0, n - 1))];
    }
    if (const GlitchTimeRange* r = RangeOf(i)) {
        const double u = Reversed(i) ? 1.0 - v : v;
        if (TimeSync()) {
            return r->names[DivisionIndex(*r, u)];
        }
        return Format("%.3f", r->shortest * std::pow(static_cast<double>(r->longest) / r->shortest, u));
    }
    switch (i) {
    case 11:
    case 15:
        return FormatInt("%d", static_cast<int>(14.0 * v + 0.5) + 2);
    case 14:
    case 23:
        return Percent(0.95 * v + 0.05);
    case 19:
        return Percent(0.9 * v + 0.05);
    case 24: {
        const double s = 2.0 * v - 1.0;
        const long a = std::lround(std::fabs(static_cast<float>(s)) * 100.0f);
        if (a == 0) {
            return "Linear";
        }
        char text[50];
        std::snprintf(text, sizeof(text), "%s %d%%", s < 0.0 ? "Soft" : "Hard", static_cast<int>(a));
        return text;
    }
    case 27:
        return FormatInt("%+d", std::clamp(static_cast<int>(48.0 * v + 0.5), 0, 48) - 24);
    case 31:
        return Format("%.2f", 0.75 * v + 0.25);
    case 32:
        return FormatInt("%d", static_cast<int>((0.18 * v + 0.02) * 1000.0 + 0.5));
    case 34:
        return FormatInt("%d", static_cast<int>(std::pow(60.000004f, v) * 0.01 * 1000.0 + 0.5));
    case 35:
        return Format("%.2f", 0.5 * std::pow(400.0, v));
    case 38:
        if (std::clamp(static_cast<int>(4.0f * P(37) + 0.5f), 0, 4) != 0) {
            return FormatInt("+/-%d", std::clamp(static_cast<int>(24.0 * v + 0.5), 0, 24));
        }
        return FormatInt("%+d", std::clamp(static_cast<int>(48.0 * v + 0.5), 0, 48) - 24);
    case 43:
        if (TimeSync()) {
            return kShuffleDivNames[ShuffleDivision(v)];
        }
        return Format("%.2f", 2.0 * std::pow(2.0, 4.0 * v));
    case 47: {
        const double f = std::pow(5000.0, v);
        return f < 100.0 ? Format("%.1f", f) : FormatInt("%d", static_cast<int>(f + 0.5));
    }
    case 52:
        return FormatInt("%d", static_cast<int>(20.0 * std::pow(500.0, v) + 0.5));
    case 57:
    case 58:
    case 59:
    case 60:
        return " ";
    default:
        return Percent(v);
    }
}

std::wstring GlitchEfx::GetParamUnitsText(int i) {
    if (i < 0 || i >= kParamCount || In(kSwitches, i) || In(kLists, i)) {
        return {};
    }
    if (RangeOf(i) != nullptr) {
        return TimeSync() ? L"" : L"s";
    }
    switch (i) {
    case 11:
    case 15:
    case 57:
    case 58:
    case 59:
    case 60:
        return {};
    case 27:
    case 38:
        return L"st";
    case 31:
        return L"x";
    case 32:
    case 34:
        return L"ms";
    case 35:
    case 47:
    case 52:
        return L"Hz";
    case 24:
        return {};
    case 43:
        return TimeSync() ? L"" : L"Hz";
    default:
        return L"%";
    }
}

std::wstring GlitchEfx::GetParameterFormattedText(int i, double v) {
    if (i < 0 || i >= kParamCount) {
        return {};
    }
    bool isNumber = true;
    const std::string text = ValueText(i, v, isNumber);
    if (!isNumber) {
        return Widen(text);
    }
    return Widen(text) + L" " + GetParamUnitsText(i);
}

std::wstring GlitchEfx::GetParamName(int i, bool) {
    return i >= 0 && i < kParamCount ? Widen(kNames[i]) : std::wstring();
}

std::vector<std::string> GlitchEfx::GetParameterAvailableValues(int i) {
    return i >= 0 && i < kParamCount ? ListEntries(i) : std::vector<std::string>();
}

void GlitchEfx::CheckEditorSizeConstraints(WindowImpl*, int& width, int& height) {
    if (width == 0 && height == 0) {
        width = static_cast<int>(980.0f * GetUIScaleFactor());
        height = static_cast<int>(480.0f * GetUIScaleFactor());
    }
}

void GlitchEfx::InitializeParamInfo() {
    for (int i = 0; i < kParamCount; ++i) {
        EffectParamInfo& r = info_[static_cast<std::size_t>(i)];
        r = GetDefaultParamInfo();
        r.type = In(kSwitches, i) ? 2 : In(kLists, i) ? 3 : 1;
        const std::wstring name = GetParamName(i, false);
        const std::wstring units = GetParamUnitsText(i);
        std::wcsncpy(r.name, name.c_str(), 31);
        std::wcsncpy(r.units, units.c_str(), 31);
        r.automatable = !In(kNotAutomatable, i);
    }
}

// --- Pads ----------------------------------------------------------------------

void GlitchEfx::SetMidiEvents(std::vector<QuendraMidiEvent>& events) {
    // The buffer was reserved at construction; a burst beyond it keeps its
    // first events rather than allocate on the audio thread.
    const std::size_t n = std::min(events.size(), events_.capacity());
    events_.assign(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    eventCursor_ = 0;
}

void GlitchEfx::ApplyMidiEvent(const QuendraMidiEvent& e) {
    const int status = e.midiData[0];
    const int note = e.midiData[1] & 0x7F;
    const int velocity = e.midiData[2];
    const bool noteOn = (status & 0xF0) == 0x90 && velocity > 0;
    const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0);
    if (!noteOn && !noteOff) {
        return;
    }
    const int pad = EffectAt(note % 12);
    if (pad < 0 || pad >= kPads) {
        return;
    }
    if (noteOn) {
        lastTouched_.store(pad);
    }
    const bool hold = Switch(2);
    const auto bit = static_cast<std::uint16_t>(1u << pad);
    if (PlayMode() == 1) {
        if (hold) {
            if (noteOn) {
                if ((sequencer_.HeldRows() & bit) != 0) {
                    sequencer_.ReleaseRow(pad);
                } else {
                    sequencer_.HoldRow(pad);
                }
            }
        } else if (noteOn) {
            sequencer_.HoldRow(pad);
        } else {
            sequencer_.ReleaseRow(pad);
        }
        Notify();
        return;
    }
    const int q = kEffectButtons[pad];
    if (noteOn) {
        DoSetParam(q, hold ? (P(q) < 0.5f ? 1.0f : 0.0f) : 1.0f, false);
        padHeld_[static_cast<std::size_t>(q)].store(1);
        padsWentOn_.fetch_or(bit);
    } else {
        if (!hold) {
            DoSetParam(q, 0.0f, false);
        }
        padHeld_[static_cast<std::size_t>(q)].store(0);
        padsWentOff_.fetch_or(bit);
    }
    Notify();
}

void GlitchEfx::ApplySequencerStep(std::uint16_t mask) {
    if (stepMask_.exchange(mask) == mask) {
        return;
    }
    Notify();
}

void GlitchEfx::PlayHeldRows(std::uint16_t changed) {
    const std::uint16_t states = heldStates_.load();
    for (int k = 0; k < kPads; ++k) {
        const auto bit = static_cast<std::uint16_t>(1u << k);
        if ((changed & bit) == 0) {
            continue;
        }
        const bool on = (states & bit) != 0;
        DoSetParam(kEffectButtons[k], on ? 1.0f : 0.0f, false);
        (on ? padsWentOn_ : padsWentOff_).fetch_or(bit);
    }
    Notify();
}

bool GlitchEfx::ApplyParamLocks(std::uint16_t active) {
    bool changed = false;
    const std::uint8_t* bytes = sequencer_.RowVelocity();
    for (int k = 0; k < kPads; ++k) {
        const auto sk = static_cast<std::size_t>(k);
        const int o = tweakOverride_[sk].load();
        const int target = o >= 0 && o < kParamCount ? o : kDefaultPadParams[k];
        const bool on = (active >> k & 1u) != 0 && lockEnabled_[sk].load() != 0;
        const float saved = lockSaved_[sk].load();
        bool holding = saved >= 0.0f;
        if (holding && (!on || lockParam_[sk].load() != target)) {
            lockSaved_[sk].store(-1.0f);
            DoSetParam(lockParam_[sk].load(), saved, false);
            holding = false;
            changed = true;
        }
        if (on) {
            const float keep = holding ? lockSaved_[sk].load() : P(target);
            lockParam_[sk].store(target);
            DoSetParam(target, static_cast<float>(bytes[k]) / 127.0f, false);
            lockSaved_[sk].store(keep);
            changed = true;
        }
    }
    return changed;
}

int GlitchEfx::LockedEffect(int param) const {
    for (int k = 0; k < kPads; ++k) {
        const auto sk = static_cast<std::size_t>(k);
        if (lockSaved_[sk].load() >= 0.0f && lockParam_[sk].load() == param) {
            return k;
        }
    }
    return -1;
}

// --- Audio ---------------------------------------------------------------------

double GlitchEfx::Bpm() const {
    if (QuendraEffectHostCallback* host = GetHost()) {
        const float bpm = host->GetSongBpm();
        if (bpm > 0.0f && std::isfinite(bpm)) {
            return bpm;
        }
    }
    return 120.0;
}

int GlitchEfx::LengthSamples(int param) const {
    const auto samples = static_cast<long long>(TimeSeconds(param, P(param)) * rate_);
    if (samples <= 0) {
        return 1;
    }
    const int limit = std::max(param == 28 ? mainLength_ : mainLength_ / 2, 1);
    return static_cast<int>(std::min<long long>(samples, limit));
}

double GlitchEfx::GrainPeriodSamples() const {
    return rate_ / (0.5 * std::pow(400.0, static_cast<double>(P(35))));
}

double GlitchEfx::ShufflePeriodSamples() const {
    const double v = P(43);
    if (TimeSync()) {
        return 60.0 / Bpm() * kShuffleBeats[ShuffleDivision(v)] * rate_;
    }
    return rate_ / (2.0 * std::pow(2.0, 4.0 * v));
}

int GlitchEfx::Wrap(int index) const {
    const int m = std::max(mainLength_, 1);
    const int r = index % m;
    return r < 0 ? r + m : r;
}

float GlitchEfx::ChunkEnvelope(int position, int length) const {
    return Ramp(position, length, ramp5ms_);
}

void GlitchEfx::StartStutter(int length) {
    stutterActive_ = true;
    stutterStart_ = stutterWrite_;
    stutterLength_ = length;
    stutterPosition_ = 0;
    stutterCount_ = 0;
}

void GlitchEfx::StartRetrigger(int length) {
    retrigActive_ = true;
    retrigStart_ = retrigWrite_;
    retrigPeriod_ = length;
    retrigPosition_ = 0;
    retrigRecorded_ = 0;
    retrigCount_ = 0;
}

namespace {
void Size(DelayLine& line, int length) {
    line.left.assign(static_cast<std::size_t>(length), 0.0f);
    line.right.assign(static_cast<std::size_t>(length), 0.0f);
}
int LineLength(double samples) {
    return std::max(static_cast<int>(samples), 8);
}
} // namespace

void GlitchEfx::CheckCookProperties(tWAVEFORMATEX* format, bool) {
    ClearNeedsCook();
    const int rate = format != nullptr ? static_cast<int>(format->nSamplesPerSec) : 0;
    if (rate == rate_ && mainLength_ > 0) {
        return;
    }
    Prepare(rate);
}

void GlitchEfx::Prepare(int rate) {
    rate_ = rate;
    SetSampleRate(rate);
    mainLength_ = rate > 0 ? 8 * rate : 0;
    if (mainLength_ <= 0) {
        return;
    }
    for (DelayLine* line : {&recorder_, &stutterLine_, &retrigLine_}) {
        Size(*line, mainLength_);
    }
    tapeLength_ = LineLength(4.0 * rate);
    stretchLength_ = LineLength(8.0 * rate);
    pitchLength_ = LineLength(0.25 * rate);
    Size(tapeLine_, tapeLength_);
    Size(stretchLine_, stretchLength_);
    Size(pitchLine_, pitchLength_);
    recorderWrite_ = stutterWrite_ = retrigWrite_ = tapeWrite_ = stretchWrite_ = pitchWrite_ = 0;
    ramp5ms_ = std::max(0.005f * static_cast<float>(rate), 1.0f);
    fadeStep_ = 1.0f / std::max(0.01f * static_cast<float>(rate), 1.0f);
    granular_.Prepare(rate);
    shuffle_.Prepare(rate);
    fm_.Prepare(rate);
    for (int k = 0; k < kPads; ++k) {
        cooked_[static_cast<std::size_t>(k)] = PadOn(k);
    }
    orderInUse_ = order_.load();
    for (int k = 0; k < 10; ++k) {
        chainInUse_[static_cast<std::size_t>(k)] = ChainField(orderInUse_, k);
    }
    crossfade_ = 1.0f;
    freezeState_ = PadOn(0) ? 1 : 0;
    freezeWet_ = 0.0f;
    fragStart_ = fragLength_ = fragPosition_ = 0;
    revWet_ = PadOn(1) ? 1.0f : 0.0f;
    revStart_ = revLength_ = revPosition_ = 0;
    stutterActive_ = retrigActive_ = tapeActive_ = false;
    stutterWet_ = retrigWet_ = tapeWet_ = gateWet_ = stretchWet_ = pitchWet_ = 0.0f;
    gatePhase_ = gatePeriod_ = 0;
    stretchPosition_ = 0;
    stretchGrain_ = 1;
    stretchDelay_ = stretchTapA_ = stretchTapB_ = 0.0;
    pitchPhase_ = 0.0;
    curvePosition_ = curveLength_ = 0;
}

void GlitchEfx::ComputeLengths(Block& b) const {
    b.section = LengthSamples(6);
    b.fragment = LengthSamples(8);
    b.stutter = LengthSamples(10);
    b.retrig = LengthSamples(13);
    b.gate = std::max(2 * LengthSamples(18), 2);
    b.tape = LengthSamples(22);
    b.curve = LengthSamples(28);
    const bool sync = TimeSync();
    b.grid = {sync ? b.section : b.beatLength,
              sync ? b.fragment : b.beatLength,
              sync ? b.stutter : b.beatLength,
              sync ? b.retrig : b.beatLength,
              sync ? b.gate : b.beatLength,
              sync ? b.tape : b.beatLength,
              b.beatLength,
              b.beatLength,
              sync ? b.shuffleGrid : b.beatLength,
              b.beatLength,
              b.beatLength,
              b.beatLength};
    b.mix = P(4);
    b.repeats = static_cast<int>(14.0f * P(11) + 0.5f) + 2;
    b.retrigFragment = 0.95f * P(14) + 0.05f;
    b.retrigRepeats = static_cast<int>(14.0f * P(15) + 0.5f) + 2;
    b.invert = Switch(17);
    b.duty = 0.9f * P(19) + 0.05f;
    b.transport = std::clamp(static_cast<int>(3.0f * P(21) + 0.5f), 0, 3);
    b.tapeTime = 0.95f * P(23) + 0.05f;
    b.slope = std::pow(2.0f, 4.0f * P(24) - 2.0f);
    b.curveMode = std::clamp(static_cast<int>(3.0f * P(26) + 0.5f), 0, 3);
    b.semitones = std::clamp(static_cast<int>(48.0f * P(27) + 0.5f), 0, 48) - 24;
    b.factor = 0.75f * P(31) + 0.25f;
}

void GlitchEfx::RunSequencer(int s, Block& b) {
    std::uint16_t mask = 0;
    bool changed = false;
    if (sequencer_.StepChanged(s, mask)) {
        stepRowMask_ = mask;
        ApplySequencerStep(mask);
        changed = true;
    }
    std::uint16_t held = 0;
    if (sequencer_.PerformChanged(PlayMode() == 1, s, held)) {
        const std::uint16_t old = heldStates_.exchange(held);
        PlayHeldRows(static_cast<std::uint16_t>(old ^ held));
        changed = true;
    }
    if (changed && ApplyParamLocks(static_cast<std::uint16_t>(heldStates_.load() | stepRowMask_))) {
        ComputeLengths(b);
    }
}

float GlitchEfx::Chain(int chainIndex, int c, float v, const Block& b) {
    switch (chainIndex) {
    case 0: {
        auto& line = stutterLine_.Channel(c);
        if (b.stutterCaptures) {
            line[static_cast<std::size_t>(stutterWrite_)] = v;
        }
        if (!stutterActive_) {
            return v;
        }
        const float src = stutterCount_ == 0 ? v : line[static_cast<std::size_t>(b.stutterRead)];
        return v * (1.0f - stutterWet_) + src * b.stutterEnv * stutterWet_;
    }
    case 1: {
        auto& line = retrigLine_.Channel(c);
        if (b.retrigCaptures) {
            line[static_cast<std::size_t>(retrigWrite_)] = v;
        }
        if (!retrigActive_) {
            return v;
        }
        const float e = b.retrigEnv;
        return (1.0f - retrigWet_) * v +
               retrigWet_ * ((1.0f - e) * v + e * line[static_cast<std::size_t>(b.retrigRead)]);
    }
    case 2:
        return v * (gateWet_ * b.gateGain + 1.0f - gateWet_);
    case 3: {
        auto& line = tapeLine_.Channel(c);
        line[static_cast<std::size_t>(tapeWrite_)] = v;
        if (!tapeActive_) {
            return v;
        }
        return v * (1.0f - tapeWet_) + tapeWet_ * InterpolatedRead(line, tapeLength_, tapeWrite_, tapeDelay_);
    }
    case 4: {
        auto& line = stretchLine_.Channel(c);
        line[static_cast<std::size_t>(stretchWrite_)] = v;
        if (!b.stretchOn) {
            return v;
        }
        const float y =
            InterpolatedRead(line, stretchLength_, stretchWrite_, stretchTapA_) * b.stretchWeightA +
            InterpolatedRead(line, stretchLength_, stretchWrite_, stretchTapB_) * b.stretchWeightB;
        return v * (1.0f - stretchWet_) + stretchWet_ * y;
    }
    case 5: {
        auto& line = pitchLine_.Channel(c);
        line[static_cast<std::size_t>(pitchWrite_)] = v;
        if (!b.pitchOn) {
            return v;
        }
        const float y = InterpolatedRead(line, pitchLength_, pitchWrite_, b.pitchA) * b.pitchWeightA +
                        InterpolatedRead(line, pitchLength_, pitchWrite_, b.pitchB) * b.pitchWeightB;
        return v * (1.0f - pitchWet_) + pitchWet_ * y;
    }
    case 6:
        return shuffle_.Process(c, v);
    case 7:
        return granular_.Process(c, v);
    case 8:
        return fm_.ProcessRing(c, v);
    case 9:
        return fm_.ProcessFm(c, v);
    default:
        return v;
    }
}

void GlitchEfx::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                              ProcessFlags& flags) {
    CheckCookProperties(format, flags.startOfTail);
    const bool playing = flags.isPlaying;
    playing_.store(playing, std::memory_order_relaxed);
    if (mainLength_ <= 0 || format == nullptr || channels == nullptr) {
        for (const QuendraMidiEvent& e : events_) {
            ApplyMidiEvent(e);
        }
        events_.clear();
        eventCursor_ = 0;
        return;
    }
    const int count = std::min<int>(format->nChannels, 2);
    if (format->wBitsPerSample == 32) {
        Process(reinterpret_cast<float**>(channels), frames, count, playing);
    } else {
        Process(channels, frames, count, playing);
    }
}

template <typename T>
void GlitchEfx::Process(T** channels, int frames, int channelCount, bool playing) {
    QuendraEffectHostCallback* host = GetHost();
    Block b;
    b.playing = playing;
    const double bpm = Bpm();
    const double beat = 60.0 / bpm * rate_;
    b.beatLength = std::max(static_cast<int>(beat), 1);
    b.shufflePeriod = ShufflePeriodSamples();
    b.shuffleGrid = std::max(static_cast<int>(b.shufflePeriod), 1);
    ComputeLengths(b);
    b.quantizing = Switch(1) && playing && host != nullptr;
    if (b.quantizing) {
        b.songPosition = host->GetStreamingSamplePosition();
    }
    const bool sync = TimeSync();

    auto& g = granular_.Configure();
    g.triggerPeriod = GrainPeriodSamples();
    g.grainLength = std::max(static_cast<int>(rate_ * std::pow(60.000004f, P(34)) * 0.01f), 1);
    g.range = std::max(static_cast<int>(rate_ * (sync ? 60.0 / bpm : 0.5)), 1);
    g.scatter = P(36);
    g.pitchMode = std::clamp(static_cast<int>(4.0f * P(37) + 0.5f), 0, 4);
    g.semitones = GranularSemitones();
    g.reverseProbability = P(39);
    g.width = P(40);
    g.mix = P(41);
    g.syncTrigger = false;
    g.triggerGrid = 1;
    g.sliceMode = false;
    auto& sh = shuffle_.Configure();
    sh.sliceMode = true;
    sh.width = 0.0f;
    sh.mix = 1.0f;
    sh.scatter = 0.0f;
    sh.pitchMode = 0;
    sh.range = 1;
    sh.triggerPeriod = b.shufflePeriod;
    sh.grainLength = b.shuffleGrid;
    sh.syncTrigger = b.quantizing && sync;
    sh.triggerGrid = b.shuffleGrid;
    sh.jumpProbability = P(44);
    sh.reverseProbability = P(45);
    for (GranularEngine* e : {&granular_, &shuffle_}) {
        e->SetRandomPan(channelCount > 1);
        const auto& s = e->Configure();
        e->SetMaximumLookBack(std::max(e->HistoryLength() - (4 * s.grainLength + s.range), 16) - 16);
    }
    FmEngine::Settings fs;
    fs.drive = P(51);
    fs.tone = 20.0f * std::pow(500.0f, P(52));
    fs.fmMix = P(53);
    fs.ringFrequency = std::pow(5000.0f, P(47));
    fs.spread = P(48);
    fs.ringMix = P(49);
    fm_.Configure(fs, channelCount > 1);

    b.stretchGrain = std::max(static_cast<int>(rate_ * (0.18f * P(32) + 0.02f)), 4);
    b.pitchWindow = std::max(rate_ * (0.1 - 0.09 * P(29)), 4.0);
    b.stretchWrap = stretchLength_ * 0.5;
    b.captureLimit = mainLength_ / 2;
    b.fadeLength = static_cast<int>(1.0f / fadeStep_);

    // Sequencer.
    int numerator = 4, denominator = 4;
    const bool active = PlayMode() == 2 && host != nullptr && playing;
    if (host != nullptr) {
        host->GetSongTimeSignature(numerator, denominator);
        if (numerator <= 0 || denominator <= 0) {
            numerator = denominator = 4;
        }
    }
    const std::int64_t songPosition = active ? host->GetStreamingSamplePosition() : 0;
    const int bars = kSequencerRepeatBars[std::clamp(static_cast<int>(6.0f * P(57) + 0.5f), 0, 6)];
    const double window = static_cast<double>(numerator) * bars * 4.0 * beat / denominator;
    sequencer_.BeginBlock(active, songPosition, beat, window,
                          std::clamp(static_cast<int>(2.0f * P(58) + 0.5f), 0, 2));
    b.order = order_.load();

    for (int s = 0; s < frames; ++s) {
        while (eventCursor_ < events_.size() && events_[eventCursor_].deltaFrames <= s) {
            ApplyMidiEvent(events_[eventCursor_++]);
        }
        RunSequencer(s, b);
        const std::int64_t position = b.songPosition + s;

        // Pad scheduling.
        for (int pad : kScheduleOrder) {
            const auto p = static_cast<std::size_t>(pad);
            const bool live = PadOn(pad);
            if (cooked_[p] == live) {
                continue;
            }
            if (b.quantizing && position % std::max(b.grid[p], 1) != 0) {
                continue;
            }
            cooked_[p] = live;
            if (!live) {
                continue;
            }
            switch (pad) {
            case 1:
                revPosition_ = revLength_;
                break;
            case 4:
                gatePhase_ = gatePeriod_ = 0;
                break;
            case 7:
                curvePosition_ = curveLength_ = 0;
                break;
            case 6:
                stretchDelay_ = 0.0;
                stretchPosition_ = stretchGrain_ = 0;
                break;
            default:
                break;
            }
        }
        if (playing && cooked_[2] && !stutterActive_) {
            StartStutter(b.stutter);
        }
        if (playing && cooked_[3] && !retrigActive_) {
            StartRetrigger(b.retrig);
        }

        // Freeze.
        if (!cooked_[0]) {
            freezeState_ = 0;
        } else {
            if (freezeState_ == 0 || !playing) {
                freezeState_ = 1;
            }
            if (freezeState_ == 1 && channelCount > 0 && playing) {
                const bool signal =
                    std::fabs(static_cast<float>(channels[0][s])) > 0.001f ||
                    (channelCount > 1 && std::fabs(static_cast<float>(channels[1][s])) > 0.001f);
                if (signal) {
                    freezeState_ = 2;
                    freezeStart_ = recorderWrite_;
                    freezeSection_ = b.section;
                    freezeRecorded_ = 0;
                }
            }
        }

        // Reverse.
        if (revPosition_ >= revLength_) {
            revLength_ = b.fragment;
            revStart_ = Wrap(recorderWrite_ - revLength_);
            revPosition_ = 0;
        }
        b.revRead = Wrap(revStart_ + revLength_ - 1 - revPosition_);
        b.revEnv = ChunkEnvelope(revPosition_, revLength_);

        // Freeze loop.
        b.freezeLooping = freezeState_ == 3 || freezeWet_ > 0.0f;
        if (b.freezeLooping) {
            const int section = std::max(freezeSection_, 1);
            if (fragPosition_ >= fragLength_) {
                fragStart_ += fragLength_;
                if (fragStart_ >= section) {
                    fragStart_ = 0;
                }
                fragReversed_ = cooked_[1];
                const int l = fragReversed_ ? std::min(b.fragment, section) : section;
                fragLength_ = std::max(std::min(section - fragStart_, l), 1);
                fragPosition_ = 0;
            }
            b.frzRead = Wrap(freezeStart_ + fragStart_ +
                             (fragReversed_ ? fragLength_ - 1 - fragPosition_ : fragPosition_));
            b.frzEnv = ChunkEnvelope(fragPosition_, fragLength_);
        }

        // Stutter.
        if (stutterActive_) {
            if (stutterPosition_ >= stutterLength_) {
                stutterPosition_ = 0;
                if (++stutterCount_ >= b.repeats) {
                    stutterStart_ = stutterWrite_;
                    stutterLength_ = b.stutter;
                    stutterCount_ = 0;
                }
            }
            b.stutterEnv = ChunkEnvelope(stutterPosition_, stutterLength_);
            b.stutterRead = Wrap(stutterStart_ + stutterPosition_);
        }

        // Retrigger.
        if (retrigActive_) {
            if (retrigPosition_ >= retrigPeriod_) {
                retrigPosition_ = 0;
                retrigPeriod_ = b.retrig;
                if (++retrigCount_ >= b.retrigRepeats) {
                    retrigStart_ = retrigWrite_;
                    retrigRecorded_ = 0;
                    retrigCount_ = 0;
                }
            }
            const int fragment =
                std::max(static_cast<int>(static_cast<float>(retrigPeriod_) * b.retrigFragment), 1);
            if (retrigPosition_ < fragment) {
                b.retrigEnv = ChunkEnvelope(retrigPosition_, fragment);
                b.retrigRead = Wrap(retrigStart_ + retrigPosition_);
            } else {
                b.retrigEnv = 0.0f;
            }
        }

        // Gate.
        if (b.quantizing) {
            gatePeriod_ = b.gate;
            gatePhase_ = static_cast<int>(position % gatePeriod_);
        } else if (gatePhase_ >= gatePeriod_) {
            gatePeriod_ = b.gate;
            gatePhase_ = 0;
        }
        {
            const int open = std::max(static_cast<int>(static_cast<float>(gatePeriod_) * b.duty),
                                      static_cast<int>(0.005 * rate_));
            if (open < gatePeriod_) {
                const int t = gatePhase_ + (b.invert ? open - gatePeriod_ : 0);
                b.gateGain = t >= 0 && t < open ? ChunkEnvelope(t, open) : 0.0f;
            } else {
                b.gateGain = 1.0f;
            }
        }

        shuffle_.BeginSample(cooked_[8] && playing, position);
        granular_.BeginSample(cooked_[9] && playing, position);
        fm_.BeginSample(cooked_[11], cooked_[10]);

        // Tape.
        float tapeTarget = 0.0f;
        if (cooked_[5] && playing) {
            if (!tapeActive_ || tapePosition_ >= tapePeriod_) {
                tapeActive_ = true;
                tapePosition_ = 0;
                tapePeriod_ = b.tape;
                tapeRamp_ = std::max(std::min(static_cast<int>(static_cast<float>(tapePeriod_) * b.tapeTime),
                                              tapePeriod_ - b.fadeLength),
                                     1);
                tapeMode_ = b.transport;
                tapeDelay_ = 0.0;
            }
        }
        if (tapeActive_) {
            const float t = std::min(static_cast<float>(tapePosition_) / static_cast<float>(tapeRamp_), 1.0f);
            const float k = b.slope;
            auto pw = [k](float x) { return std::pow(std::clamp(x, 0.0f, 1.0f), k); };
            switch (tapeMode_) {
            case 0:
                tapeSpeed_ = pw(t);
                break;
            case 1:
                tapeSpeed_ = 1.0f - pw(t);
                break;
            case 2:
                tapeSpeed_ = t < 0.5f ? pw(2.0f * t) : 1.0f - pw(2.0f * t - 1.0f);
                break;
            default:
                tapeSpeed_ = t < 0.5f ? 1.0f - pw(2.0f * t) : pw(2.0f * t - 1.0f);
                break;
            }
            tapeTarget = cooked_[5] && playing && tapePosition_ < tapeRamp_ ? 1.0f : 0.0f;
        }

        // Stretch.
        b.stretchOn = cooked_[6] || stretchWet_ > 0.0f;
        if (b.stretchOn) {
            if (stretchPosition_ >= stretchGrain_) {
                stretchPosition_ = 0;
                stretchGrain_ = b.stretchGrain;
                stretchTapA_ = stretchDelay_;
            }
            const int second = (stretchGrain_ / 2 + stretchPosition_) % stretchGrain_;
            if (second == 0) {
                stretchTapB_ = stretchDelay_;
            }
            const double pi = std::numbers::pi;
            const double a = std::sin(pi * stretchPosition_ / stretchGrain_);
            const double c2 = std::sin(pi * second / stretchGrain_);
            b.stretchWeightA = static_cast<float>(a * a);
            b.stretchWeightB = static_cast<float>(c2 * c2);
        }

        // Pitch.
        b.pitchOn = cooked_[7] || pitchWet_ > 0.0f;
        double ratio = 1.0;
        const bool curveRuns = b.curveMode != 0;
        if (b.pitchOn) {
            int semis = b.semitones;
            if (curveRuns) {
                bool restart = false;
                if (b.quantizing) {
                    curveLength_ = b.curve;
                    curvePosition_ = static_cast<int>(position % curveLength_);
                    restart = curvePosition_ == 0;
                } else if (curvePosition_ >= curveLength_) {
                    curvePosition_ = 0;
                    curveLength_ = b.curve;
                    restart = true;
                }
                if (b.curveMode == 3) {
                    if (restart) {
                        const int r = b.semitones == 0 ? 12 : std::abs(b.semitones);
                        randomSemitones_ = std::uniform_int_distribution<int>(-r, r)(pitchRandom_);
                    }
                    semis = randomSemitones_;
                } else {
                    const double x = static_cast<double>(curvePosition_) / std::max(curveLength_, 1);
                    const double hi = std::max(b.semitones, 0), lo = std::min(b.semitones, 0);
                    const double gx = (std::exp(3.0 * x) - 1.0) / 19.085537;
                    const double st = b.curveMode == 1 ? lo + (hi - lo) * gx : hi - (hi - lo) * gx;
                    ratio = std::pow(2.0, st / 12.0);
                }
            }
            if (!curveRuns || b.curveMode == 3) {
                ratio = std::pow(2.0, semis / 12.0);
            }
            const double w = b.pitchWindow;
            b.pitchA = FloorMod(pitchPhase_, w);
            b.pitchB = FloorMod(pitchPhase_ + w / 2.0, w);
            const double wa = std::sin(std::numbers::pi * b.pitchA / w);
            const double wb = std::sin(std::numbers::pi * b.pitchB / w);
            b.pitchWeightA = static_cast<float>(wa * wa);
            b.pitchWeightB = static_cast<float>(wb * wb);
        }

        // Wet levels.
        Toward(freezeWet_, freezeState_ == 3, fadeStep_);
        Toward(revWet_, cooked_[1], fadeStep_);
        Toward(stutterWet_, cooked_[2] && playing, fadeStep_);
        Toward(retrigWet_, cooked_[3] && playing, fadeStep_);
        Toward(gateWet_, cooked_[4], fadeStep_);
        Toward(tapeWet_, tapeTarget > 0.0f, fadeStep_);
        Toward(stretchWet_, cooked_[6] && playing, fadeStep_);
        Toward(pitchWet_, cooked_[7], fadeStep_);

        b.stutterCaptures = !(playing && cooked_[2] && stutterActive_ && stutterCount_ >= 1);
        b.retrigCaptures = !(retrigActive_ && retrigRecorded_ >= b.captureLimit);

        // Order crossfade.
        Toward(crossfade_, orderInUse_ == b.order, fadeStep_);
        if (orderInUse_ != b.order && crossfade_ <= 0.0f) {
            orderInUse_ = b.order;
            for (int k = 0; k < 10; ++k) {
                chainInUse_[static_cast<std::size_t>(k)] = ChainField(orderInUse_, k);
            }
        }

        for (int c = 0; c < channelCount; ++c) {
            const float x = static_cast<float>(channels[c][s]);
            auto& rec = recorder_.Channel(c);
            if (freezeState_ != 3) {
                rec[static_cast<std::size_t>(recorderWrite_)] = x;
            }
            const float rev =
                (1.0f - revWet_) * x + rec[static_cast<std::size_t>(b.revRead)] * b.revEnv * revWet_;
            const float frz = b.freezeLooping ? rec[static_cast<std::size_t>(b.frzRead)] * b.frzEnv : 0.0f;
            const float pre = frz * freezeWet_ + (1.0f - freezeWet_) * rev;
            float y = pre;
            for (int k = 0; k < 10; ++k) {
                y = Chain(chainInUse_[static_cast<std::size_t>(k)], c, y, b);
            }
            float out = (1.0f - b.mix) * x + ((y - pre) * crossfade_ + pre) * b.mix;
            const float a = std::fabs(out);
            if (a > 0.95f) {
                constexpr float h = 1.0f - 0.95f;
                out = std::copysign(0.95f + h * std::tanh((a - 0.95f) / h), out);
            }
            channels[c][s] = static_cast<T>(out);
        }

        // Advances.
        if (freezeState_ != 3) {
            recorderWrite_ = (recorderWrite_ + 1) % mainLength_;
        }
        if (b.stutterCaptures) {
            stutterWrite_ = (stutterWrite_ + 1) % mainLength_;
        }
        if (b.retrigCaptures) {
            retrigWrite_ = (retrigWrite_ + 1) % mainLength_;
            if (retrigActive_) {
                ++retrigRecorded_;
            }
        }
        ++revPosition_;
        if (b.freezeLooping) {
            ++fragPosition_;
        }
        if (stutterActive_) {
            ++stutterPosition_;
        }
        if (retrigActive_) {
            ++retrigPosition_;
        }
        ++gatePhase_;
        shuffle_.Advance();
        granular_.Advance();
        fm_.Advance();
        tapeWrite_ = (tapeWrite_ + 1) % tapeLength_;
        stretchWrite_ = (stretchWrite_ + 1) % stretchLength_;
        pitchWrite_ = (pitchWrite_ + 1) % pitchLength_;
        if (tapeActive_) {
            tapeDelay_ = std::min(tapeDelay_ + 1.0 - tapeSpeed_, static_cast<double>(tapeLength_ - 4));
            ++tapePosition_;
        }
        if (b.stretchOn) {
            if (playing) {
                stretchDelay_ += 1.0 - b.factor;
                if (stretchDelay_ > b.stretchWrap) {
                    stretchDelay_ = 0.0;
                }
            }
            ++stretchPosition_;
        }
        if (!playing && stretchWet_ <= 0.0f) {
            stretchDelay_ = 0.0;
            stretchPosition_ = 0;
            stretchGrain_ = 0;
        }
        if (b.pitchOn) {
            pitchPhase_ = FloorMod(pitchPhase_ + 1.0 - ratio, b.pitchWindow);
            if (curveRuns && !b.quantizing) {
                ++curvePosition_;
            }
        }
        if (freezeState_ == 2 && ++freezeRecorded_ >= freezeSection_) {
            freezeState_ = 3;
            fragStart_ = fragLength_ = fragPosition_ = 0;
        }
        if (!(cooked_[2] && playing) && stutterWet_ <= 0.0f) {
            stutterActive_ = false;
        }
        if (!(cooked_[3] && playing) && retrigWet_ <= 0.0f) {
            retrigActive_ = false;
        }
        if (!(cooked_[5] && playing) && tapeWet_ <= 0.0f) {
            tapeActive_ = false;
        }
    }
    while (eventCursor_ < events_.size()) {
        ApplyMidiEvent(events_[eventCursor_++]);
    }
    events_.clear();
    eventCursor_ = 0;
    sequencer_.AdvancePerform(frames);
}

template void GlitchEfx::Process<float>(float**, int, int, bool);
template void GlitchEfx::Process<double>(double**, int, int, bool);

// --- Settings chunk ------------------------------------------------------------

namespace {

class Writer {
public:
    explicit Writer(std::vector<char>& out) : out_(out) { out_.clear(); }
    void Int(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        }
    }
    void Float(float v) { Int(std::bit_cast<std::int32_t>(v)); }
    void Bytes(const char* data, std::size_t n) { out_.insert(out_.end(), data, data + n); }

private:
    std::vector<char>& out_;
};

class Reader {
public:
    explicit Reader(const std::vector<char>& in) : in_(in) {}
    std::int32_t Int() {
        Need(4);
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            u |=
                static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at_ + static_cast<std::size_t>(i)]))
                << (8 * i);
        }
        at_ += 4;
        return static_cast<std::int32_t>(u);
    }
    float Float() { return std::bit_cast<float>(Int()); }
    std::size_t Left() const { return in_.size() - at_; }
    const char* Take(std::size_t n) {
        Need(n);
        const char* p = in_.data() + at_;
        at_ += n;
        return p;
    }
    // A count that cannot exceed what is left at `unit` bytes an element.
    std::size_t Count(std::int32_t n, std::size_t unit) {
        if (n < 0 || static_cast<std::size_t>(n) > Left() / unit) {
            throw QuendraException("Error reading data");
        }
        return static_cast<std::size_t>(n);
    }

private:
    void Need(std::size_t n) {
        if (n > Left()) {
            throw QuendraException("Error reading data");
        }
    }
    const std::vector<char>& in_;
    std::size_t at_ = 0;
};

} // namespace

void GlitchEfx::GetSettingsChunk(std::vector<char>& chunk) {
    Writer w(chunk);
    w.Int(1);
    w.Int(kParamCount);
    for (int i = 0; i < kParamCount; ++i) {
        const int slot = LockedEffect(i);
        w.Float(slot >= 0 ? lockSaved_[static_cast<std::size_t>(slot)].load() : P(i));
    }
    w.Int(10);
    const std::uint64_t word = order_.load();
    for (int k = 0; k < 10; ++k) {
        w.Int(ChainField(word, k));
    }
    const auto& patterns = sequencer_.Patterns();
    w.Int(static_cast<std::int32_t>(patterns.size()));
    for (const GlitchPattern& p : patterns) {
        w.Int(p.numSteps);
        w.Int(p.stepBeatUnit);
        w.Int(GlitchPattern::kRows);
        const int steps = std::clamp(p.numSteps, 1, 64);
        for (int r = 0; r < GlitchPattern::kRows; ++r) {
            for (int s = 0; s < steps; ++s) {
                const GlitchStep& c = p.At(r, s);
                w.Int(c.active != 0 ? 1 : 0);
                w.Int(c.durationNumerator);
                w.Int(c.durationDenominator);
                w.Int(c.offset);
                w.Int(c.velocity);
            }
        }
        w.Int(static_cast<std::int32_t>(p.name.size() + 1));
        w.Bytes(p.name.data(), p.name.size());
        w.Bytes("", 1);
        w.Int(static_cast<std::int32_t>(p.color));
    }
    const int n = static_cast<int>(patterns.size());
    w.Int(std::clamp(sequencer_.CurrentPattern(), 0, std::max(n - 1, 0)));
    w.Int(sequencerFlag_.load());
    w.Int(kPads);
    for (int k = 0; k < kPads; ++k) {
        w.Int(tweakOverride_[static_cast<std::size_t>(k)].load());
    }
    w.Int(kPads);
    for (int k = 0; k < kPads; ++k) {
        w.Int(lockEnabled_[static_cast<std::size_t>(k)].load());
    }
}

void GlitchEfx::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.empty()) {
        return;
    }
    // Everything is read and checked before anything is applied, so a damaged
    // block leaves the effect as it was.
    Reader r(chunk);
    if (r.Int() <= 0) {
        return;
    }
    const std::size_t count = r.Count(r.Int(), 4);
    std::vector<float> values(count);
    for (float& v : values) {
        v = r.Float();
    }
    const std::size_t orderCount = r.Count(r.Int(), 4);
    std::vector<int> order(orderCount);
    for (int& v : order) {
        v = r.Int();
    }
    const std::size_t patternCount = r.Count(r.Int(), 20);
    std::vector<GlitchPattern> patterns;
    for (std::size_t i = 0; i < patternCount; ++i) {
        GlitchPattern p;
        p.numSteps = std::clamp(r.Int(), 1, 64);
        p.stepBeatUnit = r.Int();
        const std::size_t rows = r.Count(r.Int(), 20 * static_cast<std::size_t>(p.numSteps));
        for (std::size_t row = 0; row < rows; ++row) {
            for (int s = 0; s < p.numSteps; ++s) {
                GlitchStep c;
                c.active = r.Int() != 0 ? 1 : 0;
                c.durationNumerator = r.Int();
                c.durationDenominator = r.Int();
                c.offset = r.Int();
                c.velocity = r.Int();
                if (row < static_cast<std::size_t>(GlitchPattern::kRows)) {
                    p.At(static_cast<int>(row), s) = c;
                }
            }
        }
        const std::int32_t nameSize = r.Int();
        if (nameSize > 0) {
            const std::size_t n = r.Count(nameSize, 1);
            const char* bytes = r.Take(n);
            p.name.assign(bytes, strnlen(bytes, n));
        }
        p.color = static_cast<std::uint32_t>(r.Int());
        if (patterns.size() < static_cast<std::size_t>(GlitchSequencer::kMaxPatterns)) {
            patterns.push_back(std::move(p));
        }
    }
    const std::int32_t selected = r.Int();
    const std::int32_t flag = r.Int();
    std::vector<int> overrides(r.Count(r.Int(), 4));
    for (int& v : overrides) {
        v = r.Int();
    }
    std::vector<int> locks(r.Count(r.Int(), 4));
    for (int& v : locks) {
        v = r.Int();
    }

    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(kParamCount); ++i) {
        if (i != 54 && i != 55) {
            DoSetParam(static_cast<int>(i), values[i], false);
        }
    }
    std::array<int, 10> fields{};
    bool permutation = order.size() == 10;
    unsigned seen = 0;
    for (std::size_t k = 0; permutation && k < 10; ++k) {
        const int v = order[k];
        permutation = v >= 0 && v <= 9 && (seen & (1u << v)) == 0;
        if (permutation) {
            seen |= 1u << v;
            fields[k] = v;
        }
    }
    order_.store(permutation ? Pack(fields) : kIdentityOrder);
    sequencer_.Restore(std::move(patterns));
    DoSetParam(61, static_cast<float>(selected) / 7.0f, false);
    sequencerFlag_.store(flag > 0 ? 1 : 0);
    for (int k = 0; k < kPads; ++k) {
        const auto sk = static_cast<std::size_t>(k);
        tweakOverride_[sk].store(
            sk < overrides.size() && overrides[sk] >= 0 && overrides[sk] <= 61 ? overrides[sk] : -1);
        lockEnabled_[sk].store(sk < locks.size() && locks[sk] != 0 ? 1 : 0);
    }
    SetNeedsCook();
}

} // namespace Quendra::DSP::Glitch
