#include "SignalCore/EffectFramework/Echo.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace Quendra::DSP {

QUENDRA_REGISTER_BUILTIN_EFFECT(1003, Echo);

using namespace Classic;

namespace {

const std::vector<EffectParamInfo>& Table() {
    static const std::vector<EffectParamInfo> table = MakeParamTable({
        {L"Depth L", L"", 0.5f},
        {L"Depth R", L"", 0.5f},
        {L"Depth mode L", L"", 0.5f, 3},
        {L"Depth mode R", L"", 0.5f, 3},
        {L"Decay L", L"dB", 0.5f},
        {L"Decay R", L"dB", 0.5f},
        {L"Delay L", L"dB", 0.0f},
        {L"Delay R", L"dB", 0.0f},
        {L"Mix L", L"%", 0.5f},
        {L"Mix R", L"%", 0.5f},
        {L"Out gain L", L"dB", 0.827586f},
        {L"Out gain R", L"dB", 0.827586f},
        {L"Ping pong L", L"", 0.0f, 2},
        {L"Ping pong R", L"", 0.0f, 2},
    });
    return table;
}

// The record position each real parameter reads.
constexpr int kValueOf[Echo::kParamCount] = {
    Echo::TimeL,  Echo::TimeR, Echo::ModeL, Echo::ModeR, Echo::DecayL, Echo::DecayR,   Echo::LevelL,
    Echo::LevelR, Echo::MixL,  Echo::MixR,  Echo::OutL,  Echo::OutR,   Echo::PingPong, Echo::PingPong};

const wchar_t* const kModeNames[5] = {L"Time (linear)", L"Time (log)", L"Tempo (straight)",
                                      L"Tempo (triplet)", L"Tempo (dotted)"};

constexpr std::int32_t kX[10] = {28, 28, -900, -900, 20, 20, 2000, 2000, -960, -960};
constexpr std::int32_t kY[10] = {28, 28, -300, -300, 20, 20, 4000, 4000, -960, -960};

Echo::Record MakeRecord(int decay, int mix, int time, int level, const std::int32_t* extra, int out, int ping,
                        int mode) {
    Echo::Record r{};
    r[Echo::DecayL] = r[Echo::DecayR] = decay;
    r[Echo::MixL] = r[Echo::MixR] = mix;
    r[Echo::TimeL] = r[Echo::TimeR] = time;
    r[Echo::LevelL] = r[Echo::LevelR] = level;
    for (int i = 0; i < 10 && extra; ++i) {
        r[static_cast<std::size_t>(8 + i)] = extra[i];
    }
    r[Echo::OutL] = r[Echo::OutR] = out;
    r[Echo::PingPong] = ping;
    r[Echo::ModeL] = r[Echo::ModeR] = mode;
    return r;
}

const Echo::Preset kPresets[Echo::kPresetCount] = {
    {"Echo", MakeRecord(-70, 1000, 7500, -300, kX, 60, 0, 2)},
    {"Single delay", MakeRecord(-300, 1000, 500, -5, kX, 60, 0, 1)},
    {"Long Echo", MakeRecord(-70, 1000, 2000, -300, kY, 60, 0, 1)},
    {"Cosmic Feedback", MakeRecord(-19, 1238, 140, -154, nullptr, 0, 1, 1)},
    {"Intergalactic", MakeRecord(-66, 1000, 30, -23, nullptr, 0, 0, 1)},
    {"Medium Echo Verb", MakeRecord(-148, 1000, 230, -166, nullptr, 41, 0, 1)},
    {"Lightly Analogued", MakeRecord(-149, 900, 230, -227, nullptr, 41, 0, 1)},
    {"The Follower", MakeRecord(-181, 1000, 359, -112, nullptr, 51, 0, 1)},
    {"Vamping Echo", MakeRecord(-76, 906, 280, -63, nullptr, 0, 0, 1)},
    {"1/4th tap", MakeRecord(-110, 1000, 400, -4, nullptr, 0, 0, 2)},
    {"1/4th ping pong", MakeRecord(-110, 1000, 400, -4, nullptr, 0, 1, 2)},
    {"Snap back", MakeRecord(-250, 1000, 100, -47, nullptr, 0, 0, 1)},
    {"Snap back ping pong", MakeRecord(-100, 1000, 100, -47, nullptr, 0, 1, 1)},
    {"Off", MakeRecord(-300, 1000, 500, -300, kX, 60, 0, 1)},
};

double Level(std::int32_t tenths, std::int32_t floor) {
    return tenths >= floor ? std::pow(10.0, tenths / 200.0) : 0.0;
}

// Longest delay the lines are prepared for: ten seconds, or a dotted
// measure at the song's tempo when that is longer.
constexpr float kLongestMs = 10000.0f;

} // namespace

Echo::Echo() {
    meters_[0] = std::make_unique<Quendra::LevelMeterProcessor>();
    meters_[1] = std::make_unique<Quendra::LevelMeterProcessor>();
}

Echo::~Echo() = default;

const EffectParamInfo* Echo::GetParametersInfo() const {
    return Table().data();
}

const Echo::Preset& Echo::FactoryPreset(int preset) {
    return kPresets[std::clamp(preset, 0, kPresetCount - 1)];
}

Echo::Record Echo::Settings() const {
    Record r{};
    for (int i = 0; i < kRecordSize; ++i) {
        r[static_cast<std::size_t>(i)] = Load(record_[static_cast<std::size_t>(i)]);
    }
    return r;
}

std::int32_t Echo::LogValueOf(float ms) {
    // The logarithmic scale starts above 19 ms; shorter times take its start.
    const float above = std::max(ms - 19.0f, 1.0f);
    return static_cast<std::int32_t>(std::log(above) / kLogScale * 10000.0f) + 1;
}

float Echo::MsOf(std::int32_t value, std::int32_t mode, wchar_t* text) {
    const float v = static_cast<float>(value) / 10000.0f;
    if (mode == 0 || mode == 1) {
        const float ms = mode == 0 ? v * 10000.0f : std::exp(v * kLogScale) + 19.0f;
        if (text) {
            std::swprintf(text, 50, L"%d ms", static_cast<int>(ms));
        }
        return ms;
    }
    QuendraEffectHostCallback* host = GetHost();
    if (mode < 2 || mode > 4 || !host) {
        return 1.0f;
    }
    int numerator = 4, denominator = 4;
    host->GetSongTimeSignature(numerator, denominator);
    const float tempo = host->GetSongBpm();
    const float beat = 1.0f / (tempo / 60.0f / 1000.0f);
    const int k = std::min(static_cast<int>(v * 10.0f), 9);
    static const wchar_t* const names[10] = {L"1/256", L"1/128", L"1/64", L"1/32", L"1/16",
                                             L"1/8",   L"1/4",   L"1/2",  L"Beat", L"Measure"};
    static const float divisors[9] = {256.0f, 128.0f, 64.0f, 32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f};
    float ms = 1.0f;
    const wchar_t* name = L"";
    if (k >= 0 && k < 9) {
        ms = beat / divisors[k];
        name = names[k];
    } else if (k == 9) {
        ms = static_cast<float>(numerator) * (60000.0f / (tempo * 960.0f)) *
             (3840.0f / static_cast<float>(denominator));
        name = names[9];
    }
    const wchar_t* suffix = L"";
    if (mode == 3) {
        suffix = L" Triplet";
        ms /= 3.0f;
    } else if (mode == 4) {
        suffix = L" Dot";
        ms *= 1.5f;
    }
    if (text) {
        std::swprintf(text, 50, L"%ls%ls (%d ms)", name, suffix, static_cast<int>(ms));
    }
    return ms;
}

float Echo::GetMsDelay(float value, int, wchar_t* text) {
    return MsOf(static_cast<std::int32_t>(value * 10000.0f), Load(record_[ModeL]), text);
}

bool Echo::DoSetParam(int realIndex, float value, bool) {
    if (realIndex < 0 || realIndex >= kParamCount) {
        return true;
    }
    const float v = std::clamp(value, 0.0f, 1.0f);
    switch (realIndex) {
    case 0:
    case 1:
        Store(record_[static_cast<std::size_t>(kValueOf[realIndex])],
              static_cast<std::int32_t>(v * 10000.0f));
        break;
    case 2: {
        const std::int32_t old = Load(record_[ModeL]);
        const float leftMs = MsOf(Load(record_[TimeL]), old, nullptr);
        const float rightMs = MsOf(Load(record_[TimeR]), old, nullptr);
        const std::int32_t mode = std::min(static_cast<std::int32_t>(v * 4.0f), 4);
        Store(record_[ModeL], mode);
        Store(record_[ModeR], mode);
        if (mode == 0 || mode == 1) {
            if (mode == old) {
                Store(record_[TimeR], Load(record_[TimeL]));
            } else if (mode == 1) {
                Store(record_[TimeL], LogValueOf(leftMs));
                Store(record_[TimeR], LogValueOf(rightMs));
            } else {
                Store(record_[TimeL], static_cast<std::int32_t>(leftMs));
                Store(record_[TimeR], static_cast<std::int32_t>(rightMs));
            }
        }
        SetRefreshAllParams();
        break;
    }
    case 3:
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        Store(record_[static_cast<std::size_t>(kValueOf[realIndex])],
              static_cast<std::int32_t>(v * 400.0f - 300.0f));
        break;
    case 8:
    case 9:
        Store(record_[static_cast<std::size_t>(kValueOf[realIndex])], static_cast<std::int32_t>(v * 2000.0f));
        break;
    case 10:
    case 11:
        Store(record_[static_cast<std::size_t>(kValueOf[realIndex])],
              static_cast<std::int32_t>(v * 1160.0f - 960.0f));
        break;
    default:
        Store(record_[PingPong], v >= 0.5f ? 1 : 0);
        break;
    }
    return true;
}

float Echo::GetParamFromProp(int realIndex, int preset) {
    if (realIndex < 0 || realIndex >= kParamCount || preset >= kPresetCount) {
        return -1.0f;
    }
    const Record r = preset < 0 ? Settings() : kPresets[preset].values;
    const std::int32_t x = r[static_cast<std::size_t>(kValueOf[realIndex])];
    switch (realIndex) {
    case 0:
    case 1:
        if (preset >= 0 && r[ModeL] == 1) {
            return (std::log(static_cast<float>(x) - 19.0f) / kLogScale * 10000.0f + 1.0f) / 10000.0f;
        }
        return static_cast<float>(x) / 10000.0f;
    case 2:
    case 3:
        return static_cast<float>(x) * 0.25f;
    case 4:
    case 5:
    case 6:
    case 7:
        return static_cast<float>(x + 300) / 400.0f;
    case 8:
    case 9:
        return static_cast<float>(x) / 2000.0f;
    case 10:
    case 11:
        return static_cast<float>(x + 960) / 1160.0f;
    default:
        if (preset >= 0) {
            return x != 0 ? 1.0f : 0.0f;
        }
        return x != 0 && GetChannelCount() != 1 ? 1.0f : 0.0f;
    }
}

std::string Echo::GetPresetName(int preset) {
    return preset >= 0 && preset < kPresetCount ? kPresets[preset].name : "";
}

void Echo::SetPreset(int preset) {
    if (preset < 0 || preset >= kPresetCount) {
        return;
    }
    Record r = kPresets[preset].values;
    if (r[ModeL] == 1) {
        r[TimeL] = LogValueOf(static_cast<float>(r[TimeL]));
        r[TimeR] = LogValueOf(static_cast<float>(r[TimeR]));
    } else {
        r[TimeR] = r[TimeL];
    }
    for (int i = 0; i < kRecordSize; ++i) {
        Store(record_[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
    }
    SetNeedsCook();
}

std::vector<std::string> Echo::GetParameterAvailableValues(int) {
    return {"Time (linear)", "Time (log)", "Tempo (straight)", "Tempo (triplet)", "Tempo (dotted)"};
}

std::wstring Echo::GetParameterFormattedText(int publicIndex, double value) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return L" ";
    }
    const float v = static_cast<float>(value);
    std::wstring number;
    switch (index) {
    case 0:
    case 1: {
        wchar_t text[50] = {};
        GetMsDelay(v, 0, text);
        number = text;
        break;
    }
    case 2:
    case 3: {
        const int mode = static_cast<int>(v * 4.0f);
        number = mode >= 0 && mode <= 4 ? kModeNames[mode] : L"";
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
        const long long n = static_cast<long long>(v * 400.0f - 300.0f);
        number = TenthsOrInf(n, n <= -300);
        break;
    }
    case 8:
    case 9: {
        wchar_t text[50] = {};
        std::swprintf(text, 50, L"%.1f", static_cast<double>(static_cast<std::int32_t>(v * 2000.0f)) / 10.0);
        number = text;
        break;
    }
    case 10:
    case 11: {
        const long long n = static_cast<long long>(v * 1160.0f - 960.0f);
        number = TenthsOrInf(n, n <= -960);
        break;
    }
    default:
        number = v >= 0.5f ? L"On" : L"Off";
        break;
    }
    return number + L" " + Table()[static_cast<std::size_t>(index)].units;
}

float Echo::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    char* end = nullptr;
    const float t = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return -1.0f;
    }
    const int index = RealIndexOf(publicIndex);
    const std::int32_t mode = Load(record_[ModeL]);
    switch (index) {
    case 0:
    case 1:
        if (mode >= 2 && mode <= 4) {
            return t / 9.0f;
        }
        if (mode == 1) {
            return std::log(t - 19.0f) / kLogScale;
        }
        return mode == 0 ? t / 10000.0f : 1.0f;
    case 2:
    case 3:
        return t * 0.25f;
    case 4:
    case 5:
    case 6:
    case 7:
        return (t * 10.0f + 300.0f) / 400.0f;
    case 8:
    case 9:
        return t * 10.0f / 2000.0f;
    case 10:
    case 11:
        return (t * 10.0f + 960.0f) / 1160.0f;
    case 12:
    case 13:
        return t != 0.0f ? 1.0f : 0.0f;
    default:
        return t;
    }
}

void Echo::GetParamSectionInfo(int publicIndex, PluginParameterInfo& info) {
    const int index = IsReversedOrder() ? GetParamCountReal() - 1 - publicIndex : publicIndex;
    info.section = index >= 8 && index <= 11 ? 1 : 0;
}

void Echo::GetSettingsChunk(std::vector<char>& chunk) {
    chunk.assign(kChunkSize, 0);
    PutChunkWord(chunk, 0, GetEffectWord());
    const Record r = Settings();
    for (int i = 0; i < kRecordSize; ++i) {
        PutChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i), r[static_cast<std::size_t>(i)]);
    }
}

void Echo::SetSettingsChunk(std::vector<char>& chunk) {
    if (chunk.size() < 4) {
        return;
    }
    SetEffectWord(ChunkWord(chunk, 0));
    Record r = Settings();
    if (chunk.size() == kChunkSize || chunk.size() == kShortChunkSize) {
        const int count = chunk.size() == kChunkSize ? kRecordSize : 22;
        for (int i = 0; i < count; ++i) {
            r[static_cast<std::size_t>(i)] = ChunkWord(chunk, 4 + 4 * static_cast<std::size_t>(i));
        }
        if (count == 22) {
            r[ModeL] = r[ModeR] = 0;
        }
    } else if (chunk.size() == kOldChunkSize) {
        for (int i = 0; i < 20; ++i) {
            r[static_cast<std::size_t>(i)] = ChunkWord(chunk, 4 + 8 * static_cast<std::size_t>(i));
        }
        r[PingPong] = 0;
        r[21] = ChunkWord(chunk, 4 + 8 * 21);
    } else {
        return;
    }
    if (r[PingPong] >= 2) {
        r[PingPong] = 0;
    }
    for (int i = 0; i < kRecordSize; ++i) {
        Store(record_[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
    }
    SetNeedsCook();
}

void Echo::InitializeXyEditingData(GenericUIData& data) {
    data.xyPages.push_back({{0, 2, 1, 3}});
    data.xyPages.push_back({{8, 10, 9, 11}, {4, 6, 5, 7}});
    std::vector<int> all;
    for (int i = 0; i < kParamCount; ++i) {
        all.push_back(i);
    }
    data.groups.push_back(MakeGroup("Default", 0, {0, 2, 3, 4, 8, 7}, all));
    data.groups.push_back(MakeGroup("Soft", 1, {0, 5, 2, 6}, all));
    data.groups.push_back(MakeGroup("SFX", 2, {3, 4, 8}, all));
    data.groups.push_back(MakeGroup("Delays", 3, {1, 7, 13}, all));
}

void Echo::InitResetProcessingLight(bool) {
    for (auto& line : lines_) {
        std::fill(line.begin(), line.end(), 0.0f);
    }
}

void Echo::Cleanup() {
    InitResetProcessingLight(true);
}

void Echo::CheckCookProperties(tWAVEFORMATEX* format, bool reset) {
    const double fs = format->nSamplesPerSec > 0 ? static_cast<double>(format->nSamplesPerSec) : 44100.0;
    if (reset) {
        // Preparation: room for the longest delay at this rate and tempo.
        float longestMs = kLongestMs;
        if (QuendraEffectHostCallback* host = GetHost()) {
            int numerator = 4, denominator = 4;
            host->GetSongTimeSignature(numerator, denominator);
            const float tempo = std::max(host->GetSongBpm(), 1.0f);
            const float measure = static_cast<float>(std::clamp(numerator, 1, 64)) *
                                  (60000.0f / (tempo * 960.0f)) *
                                  (3840.0f / static_cast<float>(std::max(denominator, 1))) * 1.5f;
            longestMs = std::max(longestMs, std::min(measure, 60000.0f));
        }
        const std::size_t capacity = static_cast<std::size_t>(fs * longestMs / 1000.0) + 2;
        for (auto& line : lines_) {
            if (line.size() < capacity) {
                line.assign(capacity, 0.0f);
            }
        }
    }
    if (!ClearNeedsCook()) {
        return;
    }
    const Record r = Settings();
    const std::int32_t mode = r[ModeL];
    for (int ch = 0; ch < 2; ++ch) {
        decay_[ch] = Level(r[static_cast<std::size_t>(DecayL + ch)], -299);
        level_[ch] = Level(r[static_cast<std::size_t>(LevelL + ch)], -299);
        out_[ch] = Level(r[static_cast<std::size_t>(OutL + ch)], -959);
        wet_[ch] = r[static_cast<std::size_t>(MixL + ch)] / 2000.0;
        dry_[ch] = 1.0 - wet_[ch];
        const float ms = MsOf(r[static_cast<std::size_t>(TimeL + ch)], mode, nullptr);
        delay_[ch] = std::max(static_cast<int>(static_cast<float>(fs) * ms / 1000.0f), 10);
    }
    int longest = std::max(delay_[0], delay_[1]);
    const int channels = std::clamp<int>(format->nChannels, 1, 2);
    if (lines_[0].empty()) {
        // Never prepared: the only case that allocates here.
        for (auto& line : lines_) {
            line.assign(static_cast<std::size_t>(longest) + 1, 0.0f);
        }
    }
    // A delay the prepared lines cannot hold is limited to them.
    const int room = static_cast<int>(lines_[0].size()) - 1;
    for (int ch = 0; ch < 2; ++ch) {
        delay_[ch] = std::min(delay_[ch], room);
    }
    longest = std::max(delay_[0], delay_[1]);
    if (longest == cookedLongest_ && channels <= channelsCooked_) {
        if (reset) {
            InitResetProcessingLight(true);
        }
        return;
    }
    cookedLongest_ = longest;
    channelsCooked_ = channels;
    InitResetProcessingLight(true);
    position_[0] = 0;
    position_[1] = 1;
}

template <typename T>
void Echo::ChannelLoop(int ch, T* samples, int stride, int frames, ProcessFlags& flags) {
    if (flags.startOfTail) {
        position_[ch] = 0;
        tail_[ch] = delay_[ch];
    }
    int n = frames;
    if (flags.tailMode) {
        n = static_cast<int>(std::min<long long>(frames, tail_[ch]));
        flags.tailFrames = n;
        flags.tailFinished = frames >= tail_[ch];
        tail_[ch] -= n;
    }
    std::vector<float>& line = lines_[ch];
    const std::size_t delay = static_cast<std::size_t>(delay_[ch]);
    std::size_t p = position_[ch];
    const double decay = decay_[ch], level = level_[ch], wet = wet_[ch], dry = dry_[ch], out = out_[ch];
    for (int i = 0; i < n; ++i) {
        T& x = samples[static_cast<std::ptrdiff_t>(i) * stride];
        const double w = line[p];
        const double e = decay * w;
        const double input = static_cast<double>(x);
        x = static_cast<T>((dry * input + (w * level + e) * wet) * out);
        line[p] = static_cast<float>(e + input);
        p = p >= delay ? 0 : p + 1;
    }
    position_[ch] = p;
}

template <typename T>
void Echo::PingPongLoop(T* left, T* right, int stride, int frames, ProcessFlags& flags) {
    if (flags.startOfTail) {
        position_[0] = position_[1] = 0;
        tail_[0] = delay_[0];
        tail_[1] = delay_[1];
    }
    int n = frames;
    if (flags.tailMode) {
        n = static_cast<int>(std::min<long long>({static_cast<long long>(frames), tail_[0], tail_[1]}));
        flags.tailFrames = n;
        flags.tailFinished = frames >= tail_[0] || frames >= tail_[1];
        tail_[0] -= n;
        tail_[1] -= n;
    }
    std::size_t pl = position_[0], pr = position_[1];
    const std::size_t dl = static_cast<std::size_t>(delay_[0]), dr = static_cast<std::size_t>(delay_[1]);
    for (int i = 0; i < n; ++i) {
        T& xl = left[static_cast<std::ptrdiff_t>(i) * stride];
        T& xr = right[static_cast<std::ptrdiff_t>(i) * stride];
        const double inL = static_cast<double>(xl), inR = static_cast<double>(xr);
        const double wl = lines_[0][pl], wr = lines_[1][pr];
        const double el = decay_[0] * wl, er = decay_[1] * wr;
        xl = static_cast<T>((dry_[0] * inL + (wl * level_[0] + el) * wet_[0]) * out_[0]);
        xr = static_cast<T>((dry_[1] * inR + (wr * level_[1] + er) * wet_[1]) * out_[1]);
        lines_[0][pl] = static_cast<float>((inL + inR) * 0.5 + er);
        lines_[1][pr] = static_cast<float>(el);
        pl = pl >= dl ? 0 : pl + 1;
        pr = pr >= dr ? 0 : pr + 1;
    }
    position_[0] = pl;
    position_[1] = pr;
}

template <typename T>
void Echo::ProcessAll(T** starts, int stride, int channelCount, int frames, ProcessFlags& flags) {
    if (lines_[0].empty()) {
        return;
    }
    if (channelCount == 2 && Load(record_[PingPong]) != 0) {
        PingPongLoop(starts[0], starts[1], stride, frames, flags);
        return;
    }
    for (int ch = 0; ch < std::min(channelCount, 2); ++ch) {
        ChannelLoop(ch, starts[ch], stride, frames, flags);
    }
}

void Echo::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                         ProcessFlags& flags) {
    CheckCookProperties(format, false);
    if (format->wBitsPerSample == 64) {
        ProcessAll(channels, 1, format->nChannels, frames, flags);
    } else {
        ProcessAll(reinterpret_cast<float**>(channels), 1, format->nChannels, frames, flags);
    }
}

void Echo::ProcessInternalLegacy(double* interleaved, int frames, tWAVEFORMATEX* format,
                                 ProcessFlags& flags) {
    CheckCookProperties(format, false);
    const int count = format->nChannels;
    if (count < 1) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        double* starts[2] = {interleaved, interleaved + 1};
        ProcessAll(starts, count, count, frames, flags);
    } else {
        float* base = reinterpret_cast<float*>(interleaved);
        float* starts[2] = {base, base + 1};
        ProcessAll(starts, count, count, frames, flags);
    }
}

} // namespace Quendra::DSP
