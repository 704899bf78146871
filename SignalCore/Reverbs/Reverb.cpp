#include "SignalCore/Reverbs/Reverb.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "SignalCore/Dynamics/DecibelText.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1000, Reverb);

using namespace ReverbPrivate;

namespace {

enum Slot {
    PreDelay = 0,
    EarlyMix = 2,
    Length = 4,
    Damping = 6,
    EarlySize = 8,
    RoomSize = 10,
    WetLevel = 12,
    DryLevel = 14,
    Cutoff = 16,
    Brightness = 18
};

std::int32_t LoadWord(const std::int32_t& w) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(w)).load(std::memory_order_relaxed);
}
void StoreWord(std::int32_t& w, std::int32_t v) {
    std::atomic_ref<std::int32_t>(w).store(v, std::memory_order_relaxed);
}
double LoadDouble(const double& w) {
    return std::atomic_ref<double>(const_cast<double&>(w)).load(std::memory_order_relaxed);
}
void StoreDouble(double& w, double v) {
    std::atomic_ref<double>(w).store(v, std::memory_order_relaxed);
}

// Round half away from zero in single precision.
std::int32_t RoundF(float x) {
    return static_cast<std::int32_t>(x + (x < 0.0f ? -0.5f : 0.5f));
}

// Every parameter's description, in slot order.
const std::array<EffectParamInfo, Reverb::kParamCount>& ParamTable() {
    static const std::array<EffectParamInfo, Reverb::kParamCount> table = [] {
        std::array<EffectParamInfo, Reverb::kParamCount> t{};
        const wchar_t* names[Reverb::kParamCount] = {L"Pre-delay L",
                                                     L"Pre-delay R",
                                                     L"Mix with early reflections L",
                                                     L"Mix with early reflections R",
                                                     L"Length L",
                                                     L"Length R",
                                                     L"Damping L",
                                                     L"Damping R",
                                                     L"Early reflections L",
                                                     L"Early reflections R",
                                                     L"Room size L",
                                                     L"Room size R",
                                                     L"Wet level L",
                                                     L"Wet level R",
                                                     L"Dry level L",
                                                     L"Dry level R",
                                                     L"Cutoff frequency",
                                                     L"Cutoff frequency",
                                                     L"Brightness",
                                                     L"Brightness"};
        const wchar_t* units[Reverb::kParamCount] = {L"ms", L"ms", L"%",  L"%",  L"ms", L"ms", L"%",
                                                     L"%",  L"",   L"",   L"",   L"",   L"dB", L"dB",
                                                     L"dB", L"dB", L"Hz", L"Hz", L"%",  L"%"};
        for (int i = 0; i < Reverb::kParamCount; ++i) {
            EffectParamInfo& row = t[static_cast<std::size_t>(i)];
            row.type = 1;
            row.secondWord = 1;
            row.minimum = 0.0f;
            row.maximum = 1.0f;
            row.defaultValue = i >= WetLevel && i < Cutoff ? 39.0f / 55.0f : 0.5f;
            std::wcsncpy(row.name, names[i], 31);
            std::wcsncpy(row.units, units[i], 31);
            row.automatable = true;
        }
        return t;
    }();
    return table;
}

using P = _transform_props;
constexpr ToneSettings kWarmTone[2] = {{300.0, 0.75}, {310.0, 0.77}};

// Fields in pair order: pre-delay, early mix, length, wet, dry, damping,
// early size, room size, spare.
constexpr P Props(std::int32_t pd0, std::int32_t pd1, std::int32_t em, std::int32_t len, std::int32_t wet,
                  std::int32_t dry, std::int32_t damp, std::int32_t es0, std::int32_t es1, std::int32_t rs) {
    return P{{pd0, pd1},   {em, em},   {len, len}, {wet, wet}, {dry, dry},
             {damp, damp}, {es0, es1}, {rs, rs},   {0, 0}};
}

const Reverb::Preset kPresets[Reverb::kPresetCount] = {
    {"Large Hall", Props(0, 2, 717, 2836, -75, -25, 300, 1588, 1584, 762), {{300, 0.4}, {300, 0.4}}},
    {"Large hall 2", Props(0, 2, 1000, 2500, -75, -20, 1000, 1000, 1000, 1000), {kWarmTone[0], kWarmTone[1]}},
    {"Cathedral", Props(0, 2, 1000, 4000, -75, -25, 800, 1500, 1500, 1100), {kWarmTone[0], kWarmTone[1]}},
    {"Ambience", Props(0, 2, 1000, 1050, -335, -27, 350, 1548, 1548, 857), {kWarmTone[0], kWarmTone[1]}},
    {"Ambience 1", Props(0, 2, 1000, 1050, -75, -25, 350, 1548, 1548, 857), {kWarmTone[0], kWarmTone[1]}},
    {"Ambience 2", Props(0, 0, 1000, 1050, -75, -25, 350, 1786, 1548, 857), {kWarmTone[0], kWarmTone[1]}},
    {"Bright room", Props(4, 2, 700, 1500, -60, -15, 150, 800, 800, 800), {{300, 1.0}, {300, 1.0}}},
    {"Metal Tank", Props(0, 2, 1000, 1500, -55, -15, 800, 600, 600, 500), {kWarmTone[0], kWarmTone[1]}},
    {"Aqua Chamber",
     Props(316, 316, 158, 1210, -140, -41, 2500, 3058, 3058, 1900),
     {kWarmTone[0], kWarmTone[1]}},
    {"Basilica", Props(604, 604, 662, 5000, -164, -21, 482, 479, 479, 2476), {kWarmTone[0], kWarmTone[1]}},
    {"More Than One Room",
     Props(316, 316, 490, 960, -159, 0, 1815, 558, 558, 2835),
     {kWarmTone[0], kWarmTone[1]}},
    {"Night Club", Props(24, 24, 820, 1500, -141, -20, 622, 1791, 1791, 1024), {{300, 0.25}, {300, 0.27}}},
    {"Sizable Room", Props(0, 0, 1060, 1520, -151, -41, 829, 893, 893, 2128), {kWarmTone[0], kWarmTone[1]}},
    {"Slambience", Props(332, 332, 404, 510, -140, -41, 587, 10, 10, 351), {kWarmTone[0], kWarmTone[1]}},
    {"Soft Reverb", Props(106, 106, 1088, 700, -131, -22, 907, 279, 279, 1959), {kWarmTone[0], kWarmTone[1]}},
    {"The Cave", Props(12, 12, 936, 5030, -206, -69, 1172, 10, 10, 556), {{300, 0.25}, {300, 0.27}}},
    {"The Church Of Reverb",
     Props(0, 0, 986, 6010, -140, -50, 1330, 2070, 2070, 2835),
     {kWarmTone[0], kWarmTone[1]}},
    {"Vocal Hall", Props(904, 904, 490, 3019, -225, -69, 1195, 264, 264, 1123), {{300, 0.25}, {300, 0.27}}},
    {"Large Hall Bright", Props(0, 2, 717, 2836, -75, -25, 300, 1588, 1584, 762), {{300, 1.0}, {300, 1.0}}},
    {"Drum Verb", Props(64, 63, 758, 1100, -242, -1, 0, 2126, 2126, 1305), {{300, 0.53}, {300, 0.53}}},
};

// The normalised value of a slot from a record.
float Normalised(int slot, const P& p, const ToneSettings* tone) {
    const int ch = slot & 1;
    switch (slot & ~1) {
    case PreDelay:
        return static_cast<float>(p.preDelay[ch]) / 2000.0f;
    case EarlyMix:
        return static_cast<float>(p.earlyMix[ch]) / 2000.0f;
    case Length:
        return static_cast<float>(p.length[ch]) / 10000.0f;
    case Damping:
        return static_cast<float>(p.damping[ch]) / 2500.0f;
    case EarlySize:
        return static_cast<float>(p.earlySize[ch] - 10) / 4990.0f;
    case RoomSize:
        return static_cast<float>(p.roomSize[ch] - 1) / 3999.0f;
    case WetLevel:
        return static_cast<float>(p.wetLevel[ch] + 450) / 550.0f;
    case DryLevel:
        return static_cast<float>(p.dryLevel[ch] + 450) / 550.0f;
    case Cutoff:
        return static_cast<float>((tone[ch].cutoff - 50.0) / 4950.0);
    case Brightness:
        return static_cast<float>(tone[ch].brightness);
    default:
        return -1.0f;
    }
}

// A chunk may hold anything: the fields that size delay lines are kept to
// what the parameters can set, and the tone to finite values in range.
void SanitiseSizes(P& p) {
    for (int ch = 0; ch < 2; ++ch) {
        p.preDelay[ch] = std::clamp(p.preDelay[ch], 0, 2000);
        p.earlySize[ch] = std::clamp(p.earlySize[ch], 10, 5000);
        p.roomSize[ch] = std::clamp(p.roomSize[ch], 1, 4000);
    }
}
ToneSettings SanitiseTone(ToneSettings tone) {
    tone.cutoff = std::isfinite(tone.cutoff) ? std::clamp(tone.cutoff, 50.0, 5000.0) : 300.0;
    tone.brightness = std::isfinite(tone.brightness) ? std::clamp(tone.brightness, 0.0, 1.0) : 1.0;
    return tone;
}

bool SameDelaySettings(const P& a, const ToneSettings* toneA, const P& b, const ToneSettings* toneB) {
    return a.preDelay[0] == b.preDelay[0] && a.preDelay[1] == b.preDelay[1] &&
           a.earlySize[0] == b.earlySize[0] && a.earlySize[1] == b.earlySize[1] &&
           a.roomSize[0] == b.roomSize[0] && a.roomSize[1] == b.roomSize[1] && a.spare[1] == b.spare[1] &&
           toneA[0] == toneB[0] && toneA[1] == toneB[1];
}

// Makes a comb length share no prime factor with the lengths accepted so far.
int CoprimeLength(int length, int* primes, int& primeCount, int capacity) {
    if (length < 2) {
        return length;
    }
    for (;;) {
        int factors[32];
        int count = 0;
        int n = length;
        for (int p = 2; n > 1 && count < 32;) {
            if (static_cast<long long>(p) * p > n) {
                factors[count++] = n;
                break;
            }
            if (n % p == 0) {
                factors[count++] = p;
                n /= p;
                p = 2;
            } else {
                ++p;
            }
        }
        bool shared = false;
        for (int i = 0; i < count && !shared; ++i) {
            for (int j = 0; j < primeCount && !shared; ++j) {
                shared = factors[i] == primes[j];
            }
        }
        if (!shared) {
            for (int i = 0; i < count && primeCount < capacity; ++i) {
                primes[primeCount++] = factors[i];
            }
            return length;
        }
        ++length;
    }
}

// The longest each line can be asked for at a rate, from the parameters'
// ranges (the combs with room for the coprime step).
std::array<int, kLineCount> WorstLengths(int fs) {
    std::array<int, kLineCount> worst{};
    const double rate = fs;
    worst[0] = static_cast<int>(std::ceil(static_cast<double>(kTapTimes[18]) * 5.0 * rate + 0.2 * rate)) + 2;
    for (int i = 0; i < kCombCount; ++i) {
        worst[static_cast<std::size_t>(i) + 1] =
            static_cast<int>(4.0 * static_cast<double>(kCombTimes[i]) * rate) + kCombOffsets[i] + 512;
    }
    worst[7] = static_cast<int>(rate * kAllpassTime) + 1;
    worst[8] = std::max(worst[0], worst[6]);
    return worst;
}

template <typename T>
T FromDouble(double v) {
    return static_cast<T>(v);
}

} // namespace

Reverb::Reverb()
    : floatState_(std::make_unique<ReverbData<float>>()),
      doubleState_(std::make_unique<ReverbData<double>>()) {
    SetReversedOrder(true);
    meters_[0] = std::make_unique<Quendra::LevelMeterProcessor>();
    meters_[1] = std::make_unique<Quendra::LevelMeterProcessor>();
}

Reverb::~Reverb() {
    doubleState_.reset();
    floatState_.reset();
    meters_[1].reset();
    meters_[0].reset();
}

const EffectParamInfo* Reverb::GetParametersInfo() const {
    return ParamTable().data();
}

const Reverb::Preset& Reverb::FactoryPreset(int preset) {
    return kPresets[std::clamp(preset, 0, kPresetCount - 1)];
}

Reverb::_transform_props Reverb::Settings() const {
    _transform_props p{};
    for (int i = 0; i < _transform_props::kFieldCount; ++i) {
        p.Field(i) = LoadWord(props_.Field(i));
    }
    return p;
}

Reverb::ToneSettings Reverb::Tone(int channel) const {
    const ToneSettings& t = tone_[channel == 0 ? 0 : 1];
    return {LoadDouble(t.cutoff), LoadDouble(t.brightness)};
}

void Reverb::StoreSettings(const _transform_props& props) {
    for (int i = 0; i < _transform_props::kFieldCount; ++i) {
        StoreWord(props_.Field(i), props.Field(i));
    }
}

void Reverb::StoreTone(int channel, const ToneSettings& tone) {
    StoreDouble(tone_[channel].cutoff, tone.cutoff);
    StoreDouble(tone_[channel].brightness, tone.brightness);
}

bool Reverb::DoSetParam(int index, float value, bool) {
    const int slot = FixInvertedParamIndex(index);
    if (slot < 0 || slot >= kParamCount) {
        return true;
    }
    const EffectParamInfo& row = ParamTable()[static_cast<std::size_t>(slot)];
    const float v = std::clamp(value, row.minimum, row.maximum);
    const int ch = slot & 1;
    switch (slot & ~1) {
    case PreDelay:
        StoreWord(props_.preDelay[ch], RoundF(v * 2000.0f));
        break;
    case EarlyMix:
        StoreWord(props_.earlyMix[ch], RoundF(v * 2000.0f));
        break;
    case Length:
        StoreWord(props_.length[ch], RoundF(v * 10000.0f));
        break;
    case Damping:
        StoreWord(props_.damping[ch], RoundF(v * 2500.0f));
        break;
    case EarlySize:
        StoreWord(props_.earlySize[ch], RoundF(v * 4990.0f + 10.0f));
        break;
    case RoomSize:
        StoreWord(props_.roomSize[ch], RoundF(v * 3999.0f + 1.0f));
        break;
    case WetLevel:
        StoreWord(props_.wetLevel[ch], RoundF(v * 550.0f - 450.0f));
        break;
    case DryLevel:
        StoreWord(props_.dryLevel[ch], RoundF(v * 550.0f - 450.0f));
        break;
    case Cutoff:
        StoreDouble(tone_[ch].cutoff, std::round(static_cast<double>(v) * 4950.0 + 50.0));
        break;
    default:
        StoreDouble(tone_[ch].brightness, static_cast<double>(v));
        break;
    }
    return true;
}

float Reverb::GetParamFromProp(int slot, int preset) {
    if (slot < 0 || slot >= kParamCount) {
        return -1.0f;
    }
    if (preset < 0) {
        const ToneSettings tone[2] = {Tone(0), Tone(1)};
        return Normalised(slot, Settings(), tone);
    }
    const Preset& p = FactoryPreset(preset);
    return Normalised(slot, p.props, p.tone);
}

float Reverb::GetParam(int publicIndex) {
    return GetParamFromProp(InvertParamIndex(publicIndex), -1);
}

std::string Reverb::GetPresetName(int preset) {
    return FactoryPreset(preset).name;
}

void Reverb::SetPreset(int preset) {
    const Preset& p = FactoryPreset(preset);
    StoreSettings(p.props);
    StoreTone(0, p.tone[0]);
    StoreTone(1, p.tone[1]);
    SetNeedsCook();
}

std::wstring Reverb::GetParameterFormattedText(int publicIndex, double value) {
    const int slot = InvertParamIndex(publicIndex);
    if (slot < 0 || slot >= kParamCount) {
        return {};
    }
    const float v = static_cast<float>(value);
    wchar_t text[50] = {};
    switch (slot & ~1) {
    case PreDelay:
        std::swprintf(text, 50, L"%.1f", static_cast<double>(RoundF(v * 2000.0f)) / 10.0);
        break;
    case EarlyMix:
        std::swprintf(text, 50, L"%.0f", static_cast<double>(RoundF(v * 2000.0f)) / 20.0);
        break;
    case Length:
        std::swprintf(text, 50, L"%d", RoundF(v * 10000.0f));
        break;
    case Damping:
    case Brightness:
        std::swprintf(text, 50, L"%.0f", value * 100.0);
        break;
    case EarlySize:
    case RoomSize:
        std::swprintf(text, 50, L"%.0f", value * 10.0);
        break;
    case WetLevel:
    case DryLevel: {
        const std::int32_t x = RoundF(v * 550.0f - 450.0f);
        std::wcsncpy(text, TenthsText(x, x <= -450).c_str(), 49);
        break;
    }
    default:
        std::swprintf(text, 50, L"%d", static_cast<int>(std::round(value * 4950.0 + 50.0)));
        break;
    }
    return std::wstring(text) + L" " + ParamTable()[static_cast<std::size_t>(slot)].units;
}

float Reverb::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    char* end = nullptr;
    const float t = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    const int slot = InvertParamIndex(publicIndex);
    if (slot < 0 || slot >= kParamCount) {
        return t;
    }
    switch (slot & ~1) {
    case PreDelay:
        return t * 10.0f / 2000.0f;
    case EarlyMix:
        return t * 20.0f / 2000.0f;
    case Length:
        return t / 10000.0f;
    case Damping:
    case Brightness:
        return t / 100.0f;
    case EarlySize:
    case RoomSize:
        return t / 10.0f;
    case WetLevel:
    case DryLevel:
        return (t * 10.0f + 450.0f) / 550.0f;
    default:
        return (t - 50.0f) / 4950.0f;
    }
}

void Reverb::GetParamSectionInfo(int publicIndex, PluginParameterInfo& info) {
    const int slot = InvertParamIndex(publicIndex);
    if (slot < 0 || slot >= kParamCount) {
        return;
    }
    if (slot == 16 || slot == 17) {
        info.secondFlag = 1;
        return;
    }
    const bool output = slot == 2 || slot == 3 || (slot >= 12 && slot <= 15) || slot >= 18;
    info.section = output ? 1 : 0;
}

void Reverb::InitializeXyEditingData(GenericUIData& data) {
    data.xyPages.resize(2);
    auto couple = [](int x, int y, int xRight, int yRight) {
        return PluginParamXYCoupleInfo{HostIndexOfSlot(x), HostIndexOfSlot(y), HostIndexOfSlot(xRight),
                                       HostIndexOfSlot(yRight)};
    };
    data.xyPages[0].push_back(couple(0, 4, 1, 5));
    data.xyPages[0].push_back(couple(6, 10, 7, 11));
    data.xyPages[1].push_back(couple(14, 12, 15, 13));
    data.xyPages[1].push_back(couple(8, 2, 9, 3));
    std::vector<int> all;
    for (int i = 0; i < kParamCount; ++i) {
        all.push_back(i);
    }
    const struct {
        const char* name;
        std::vector<int> presets;
    } groups[] = {{"Default", {0, 2, 3, 6, 8}}, {"Halls", {0, 1, 17}},  {"Churches", {16, 9, 2}},
                  {"Ambiences", {4, 5, 13}},    {"Rooms", {6, 10, 12}}, {"SFXs", {7, 8, 15}},
                  {"Dark Places", {11, 14, 15}}};
    int number = 0;
    for (const auto& group : groups) {
        data.groups.push_back(MakeGroup(group.name, number++, group.presets, all));
    }
}

bool Reverb::OnlyVolumeParametersChanged() const {
    const ToneSettings tone[2] = {Tone(0), Tone(1)};
    return SameDelaySettings(Settings(), tone, cachedProps_, cachedTone_);
}

void Reverb::UpdateCachedParameters() {
    cachedProps_ = Settings();
    cachedTone_[0] = Tone(0);
    cachedTone_[1] = Tone(1);
}

// --- State chunk -------------------------------------------------------------

namespace {

void PutInt(std::vector<char>& chunk, std::size_t offset, std::int32_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        chunk[offset + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}
void PutDouble(std::vector<char>& chunk, std::size_t offset, double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        chunk[offset + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}
std::uint64_t GetBytes(const std::vector<char>& chunk, std::size_t offset, int count) {
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i) {
        bits |= static_cast<std::uint64_t>(
                    static_cast<unsigned char>(chunk[offset + static_cast<std::size_t>(i)]))
                << (8 * i);
    }
    return bits;
}
std::int32_t GetInt(const std::vector<char>& chunk, std::size_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetBytes(chunk, offset, 4)));
}

} // namespace

void Reverb::GetSettingsChunk(std::vector<char>& chunk) {
    chunk.assign(kChunkSize, 0);
    PutInt(chunk, 0, GetEffectWord());
    const _transform_props p = Settings();
    for (int i = 0; i < _transform_props::kFieldCount; ++i) {
        PutInt(chunk, 4 + 4 * static_cast<std::size_t>(i), p.Field(i));
    }
    PutInt(chunk, 76, 1);
    PutInt(chunk, 80, 2);
    for (int ch = 0; ch < 2; ++ch) {
        const ToneSettings t = Tone(ch);
        PutDouble(chunk, 84 + 16 * static_cast<std::size_t>(ch), t.cutoff);
        PutDouble(chunk, 92 + 16 * static_cast<std::size_t>(ch), t.brightness);
    }
}

void Reverb::FitsOldChunk(const std::vector<char>& chunk) {
    _transform_props p{};
    for (int i = 0; i < _transform_props::kFieldCount; ++i) {
        p.Field(i) = GetInt(chunk, 4 + 8 * static_cast<std::size_t>(i));
    }
    SanitiseSizes(p);
    StoreSettings(p);
}

void Reverb::SetSettingsChunk(std::vector<char>& chunk) {
    const std::size_t n = chunk.size();
    if (n != kOldChunkSize && n < kFixedSize) {
        throw QuendraException(GetName() + ": damaged settings data (" + std::to_string(n) + " bytes)");
    }
    SetEffectWord(GetInt(chunk, 0));
    if (n == kOldChunkSize) {
        FitsOldChunk(chunk);
        SetNeedsCook();
        return;
    }
    _transform_props p{};
    for (int i = 0; i < _transform_props::kFieldCount; ++i) {
        p.Field(i) = GetInt(chunk, 4 + 4 * static_cast<std::size_t>(i));
    }
    SanitiseSizes(p);
    StoreSettings(p);
    if (n == kFixedSize) {
        for (int ch = 0; ch < 2; ++ch) {
            StoreTone(ch, {Tone(ch).cutoff, 1.0});
        }
        SetNeedsCook();
        return;
    }
    std::size_t position = kFixedSize;
    auto need = [&](std::size_t bytes) {
        if (n - position < bytes) {
            throw QuendraException("Error reading data");
        }
    };
    need(4);
    const std::int32_t version = GetInt(chunk, position);
    position += 4;
    if (version > 0) {
        need(4);
        const std::int32_t count = std::min(GetInt(chunk, position), 2);
        position += 4;
        for (int ch = 0; ch < count; ++ch) {
            need(16);
            ToneSettings t;
            t.cutoff = std::bit_cast<double>(GetBytes(chunk, position, 8));
            t.brightness = std::bit_cast<double>(GetBytes(chunk, position + 8, 8));
            position += 16;
            StoreTone(ch, SanitiseTone(t));
        }
    }
    SetNeedsCook();
}

// --- Set-up ------------------------------------------------------------------

template <typename T>
void Reverb::UpdateVolumesFromParameters(const _transform_props& props, ReverbData<T>* data, int fs) {
    constexpr bool single = std::is_same_v<T, float>;
    const double maxDamping = single ? static_cast<double>(0.999f) : 0.999;
    const double minLength = single ? static_cast<double>(0.00001f) : 0.00001;
    auto decibels = [](std::int32_t v) { return v < -449 ? 0.0 : std::pow(10.0, v / 200.0); };
    for (int ch = 0; ch < 2; ++ch) {
        ChannelData<T>& c = data->channels[ch];
        c.wetLevel.SetTarget(FromDouble<T>(decibels(props.wetLevel[ch])));
        c.dryLevel.SetTarget(FromDouble<T>(decibels(props.dryLevel[ch])));
        const double early = props.earlyMix[ch] / 2000.0;
        c.earlyLevel.SetTarget(FromDouble<T>(early));
        c.tailLevel.SetTarget(FromDouble<T>(1.0 - early));
        const double g = std::max(1.0 - kLengthConstant / (props.length[ch] / 1000.0), minLength);
        for (int i = 0; i < kCombCount; ++i) {
            const double factor = single ? static_cast<double>(kCombDamping[i]) : kCombDampingExact[i];
            double g1 = factor * (props.damping[ch] / 1000.0) * (fs / kDampingReferenceRate);
            c.combDamping[i].SetTarget(FromDouble<T>(g1));
            if (g1 > maxDamping) {
                g1 = maxDamping;
                c.combDamping[i].SetTarget(FromDouble<T>(g1));
            }
            c.combFeedback[i].SetTarget(FromDouble<T>(g * (1.0 - g1)));
        }
    }
}

template <typename T>
void Reverb::PrepareLines(ChannelData<T>& c, int fs) {
    if (!c.earlyLine) {
        auto early = std::make_unique<DelayLineMultipleReaders<T>>(delayLengths_[0]);
        early->SetReaderCount(kTapCount);
        c.earlyLine = early.get();
        c.delayLines[0] = std::move(early);
        for (int i = 1; i < kLineCount; ++i) {
            c.delayLines[static_cast<std::size_t>(i)] =
                std::make_unique<DelayLine<T>>(delayLengths_[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < kCombCount; ++i) {
            c.combLines[i] = c.delayLines[static_cast<std::size_t>(i) + 1].get();
        }
        c.allpassLine = c.delayLines[7].get();
        c.alignLine = c.delayLines[8].get();
        c.SetBuffersReadIndexMode(DelayLinePrivate::ReadIdxType::Int);
    }
    const std::array<int, kLineCount> worst = WorstLengths(fs);
    for (int i = 0; i < kLineCount; ++i) {
        c.delayLines[static_cast<std::size_t>(i)]->Reserve(worst[static_cast<std::size_t>(i)]);
    }
}

template <typename T>
void Reverb::InitState(const _transform_props* props, tWAVEFORMATEX* format, bool reset,
                       ReverbData<T>* data) {
    const int fs = format->nSamplesPerSec > 0 ? static_cast<int>(format->nSamplesPerSec) : 44100;
    const double rate = fs;
    if (reset) {
        InitResetProcessingLight(false);
    } else if (SameDelaySettings(*props, cookTone_, cachedProps_, cachedTone_)) {
        UpdateVolumesFromParameters(*props, data, fs);
        cachedProps_ = *props;
        cachedTone_[0] = cookTone_[0];
        cachedTone_[1] = cookTone_[1];
        return;
    }
    cachedProps_ = *props;
    cachedTone_[0] = cookTone_[0];
    cachedTone_[1] = cookTone_[1];
    UpdateVolumesFromParameters(*props, data, fs);

    for (int ch = 0; ch < 2; ++ch) {
        ChannelData<T>& c = data->channels[ch];
        double longest = 0.0;
        for (int k = 0; k < kTapCount; ++k) {
            const double d =
                std::max(1.0, static_cast<double>(kTapTimes[k]) * (props->earlySize[ch] / 1000.0) * rate +
                                  (props->preDelay[ch] / 10000.0) * rate);
            const double rounded = std::trunc(d + 0.5);
            c.tapDelays[k].SetTarget(FromDouble<T>(rounded));
            longest = std::max(longest, static_cast<double>(c.tapDelays[k].target));
        }
        int primes[256];
        int primeCount = 0;
        double longestComb = 0.0;
        for (int i = 0; i < kCombCount; ++i) {
            const double room = static_cast<double>(static_cast<float>(props->roomSize[ch]));
            const int length =
                static_cast<int>(room / 1000.0 * static_cast<double>(kCombTimes[i]) * rate + kCombOffsets[i]);
            c.combLengths[i] = CoprimeLength(length, primes, primeCount, 256);
            c.combDelays[i].SetTarget(static_cast<T>(c.combLengths[i]));
            longestComb = std::max(longestComb, static_cast<double>(c.combDelays[i].target));
        }
        c.allpassDelay = static_cast<std::int32_t>(rate * kAllpassTime);
        c.longestTap = static_cast<std::int32_t>(longest);
        c.tailOffset.SetTarget(FromDouble<T>(c.longestTap - longestComb));
    }
    const ChannelData<T>& a = data->channels[0];
    const ChannelData<T>& b = data->channels[1];
    delayLengths_[0] = std::max(1, std::max(a.longestTap, b.longestTap));
    for (int i = 0; i < kCombCount; ++i) {
        delayLengths_[static_cast<std::size_t>(i) + 1] =
            std::max(1, static_cast<int>(std::max(a.combDelays[i].target, b.combDelays[i].target)));
    }
    delayLengths_[7] = std::max(1, std::max(a.allpassDelay, b.allpassDelay));
    const int offset =
        static_cast<int>(std::max(std::abs(a.tailOffset.target), std::abs(b.tailOffset.target)));
    delayLengths_[8] = offset < 2 ? 1 : offset;

    const int channels = std::min<int>(format->nChannels, 2);
    for (int ch = 0; ch < channels; ++ch) {
        ChannelData<T>& c = data->channels[ch];
        if (reset || !c.earlyLine) {
            PrepareLines(c, fs);
        }
        for (int i = 0; i < kLineCount; ++i) {
            c.delayLines[static_cast<std::size_t>(i)]->Grow(delayLengths_[static_cast<std::size_t>(i)]);
        }
        c.dcFilter.SetCutoff(static_cast<T>(kHighPassHz / rate));
        c.toneCutoff = cookTone_[ch].cutoff;
        c.brightness = cookTone_[ch].brightness;
        c.toneFilter.SetCutoff(static_cast<T>(c.toneCutoff / rate));
        if (reset) {
            c.SnapAll();
        }
    }
}

void Reverb::CheckCookProperties(tWAVEFORMATEX* format, bool reset) {
    if (!ClearNeedsCook()) {
        return;
    }
    cookProps_ = Settings();
    cookTone_[0] = Tone(0);
    cookTone_[1] = Tone(1);
    if (format->wBitsPerSample == 64) {
        InitState(&cookProps_, format, reset, doubleState_.get());
    } else {
        InitState(&cookProps_, format, reset, floatState_.get());
    }
}

void Reverb::Cleanup() {
    for (int ch = 0; ch < 2; ++ch) {
        floatState_->channels[ch].ResetDelayBuffers();
        doubleState_->channels[ch].ResetDelayBuffers();
        floatState_->channels[ch].ResetEqState();
        doubleState_->channels[ch].ResetEqState();
    }
}

// --- Processing --------------------------------------------------------------

namespace {

template <typename T>
double Peak(T* const* channels, int stride, int channelCount, int frames) {
    double peak = 0.0;
    for (int ch = 0; ch < channelCount; ++ch) {
        for (int k = 0; k < frames; ++k) {
            peak = std::max(
                peak, std::fabs(static_cast<double>(channels[ch][static_cast<std::ptrdiff_t>(k) * stride])));
        }
    }
    return peak;
}

} // namespace

template <typename T>
void Reverb::Process(T* const* channels, int stride, int channelCount, int frames, tWAVEFORMATEX* format) {
    ReverbData<T>* data;
    if constexpr (std::is_same_v<T, double>) {
        data = doubleState_.get();
    } else {
        data = floatState_.get();
    }
    constexpr double kSilence = 1e-6;
    // Peaks run over every channel of the buffer: stride 1 with one pointer
    // per channel, or one pointer over the interleaved frames.
    auto peak = [&] {
        if (stride == 1) {
            return Peak(channels, 1, channelCount, frames);
        }
        T* const whole[1] = {channels[0]};
        return Peak(whole, 1, 1, frames * stride);
    };
    (void)format;
    if (channelCount >= 1 && frames >= 1 && peak() >= kSilence) {
        ProcessChannels(channels, stride, channelCount, frames, data);
        silenceCounter_ = 0;
        return;
    }
    long long total = 0;
    for (std::int32_t length : delayLengths_) {
        total += length;
    }
    if (silenceCounter_ >= total) {
        return;
    }
    if (channelCount >= 1 && frames >= 1) {
        ProcessChannels(channels, stride, channelCount, frames, data);
    }
    if (channelCount < 1 || frames < 1 || peak() < kSilence) {
        silenceCounter_ += std::max(frames, 0);
    } else {
        silenceCounter_ = 0;
    }
}

void Reverb::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                           ProcessFlags&) {
    CheckCookProperties(format, false);
    const int count = format->nChannels;
    if (format->wBitsPerSample == 64) {
        Process(channels, 1, count, frames, format);
    } else {
        Process(reinterpret_cast<float**>(channels), 1, count, frames, format);
    }
}

void Reverb::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags&) {
    CheckCookProperties(format, false);
    const int count = format->nChannels;
    if (count < 1) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        double* starts[2] = {interleaved, interleaved + (count > 1 ? 1 : 0)};
        Process(starts, count, std::min(count, 2), frames, format);
    } else {
        float* base = reinterpret_cast<float*>(interleaved);
        float* starts[2] = {base, base + (count > 1 ? 1 : 0)};
        Process(starts, count, std::min(count, 2), frames, format);
    }
}

template void Reverb::InitState<float>(const _transform_props*, tWAVEFORMATEX*, bool, ReverbData<float>*);
template void Reverb::InitState<double>(const _transform_props*, tWAVEFORMATEX*, bool, ReverbData<double>*);
template void Reverb::UpdateVolumesFromParameters<float>(const _transform_props&, ReverbData<float>*, int);
template void Reverb::UpdateVolumesFromParameters<double>(const _transform_props&, ReverbData<double>*, int);

} // namespace Quendra::DSP
