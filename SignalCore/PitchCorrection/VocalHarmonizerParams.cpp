#include "SignalCore/PitchCorrection/VocalHarmonizerParams.h"

#include <cwchar>

namespace Quendra::DSP::VocalHarmonizer {

namespace {

struct Row {
    const wchar_t* name;
    int type; // 0 stepped, 1 continuous, 2 switch, 3 list
    float minimum, maximum, defaultValue;
    const wchar_t* units;
};

const Row kGlobalRows[VocalHarmonizerParamsDefault::kGlobals] = {
    {L"Scale", 3, 0, 51, 0, L""},
    {L"Root Note", 3, 0, 11, 11, L""},
    {L"Pan", 1, -1, 1, 0, L""},
    {L"Dry", 1, 0, 2, 1, L"dB"},
    {L"Wet", 1, 0, 2, 1, L"dB"},
    {L"Spread", 0, -100, 100, 0, L"%"},
    {L"Select Voice", 3, 0, 11, 0, L""},
    {L"Attack Time", 0, 5, 1000, 50, L"ms"},
    {L"Release Time", 0, 5, 1000, 350, L"ms"},
};

const Row kVoiceRows[VocalHarmonizerParamsDefault::kPerVoice] = {
    {L"%d Volume", 1, 0, 2, 1, L"dB"},   {L"%d Pan", 1, -1, 1, 0, L""},
    {L"%d FollowNote", 2, 0, 1, 0, L""}, {L"%d Note", 0, 24, 72, 48, L""},
    {L"%d Interval", 0, -8, 8, 0, L""},  {L"%d Fine Tune", 0, -100, 100, 0, L"cents"},
    {L"%d Delay", 1, 0, 250, 0, L"ms"},  {L"%d Formant", 1, 0.5f, 2, 1, L"%"},
    {L"%d Bypass", 2, 0, 1, 1, L""},
};

EffectParamInfo Describe(const Row& row, int voice) {
    EffectParamInfo info;
    info.type = row.type;
    info.secondWord = 0;
    info.minimum = row.minimum;
    info.maximum = row.maximum;
    info.defaultValue = row.defaultValue;
    std::wcsncpy(info.units, row.units, 31);
    if (voice < 0) {
        std::wcsncpy(info.name, row.name, 31);
    } else {
        std::swprintf(info.name, 32, row.name, voice);
    }
    info.automatable = true;
    return info;
}

} // namespace

const VocalHarmonizerParamsDefault& VocalHarmonizerParamsDefault::getInstance() {
    static const VocalHarmonizerParamsDefault instance;
    return instance;
}

VocalHarmonizerParamsDefault::VocalHarmonizerParamsDefault() {
    for (const Row& row : kGlobalRows) {
        records_.push_back(Describe(row, -1));
    }
    for (int v = 0; v < 12; ++v) {
        for (const Row& row : kVoiceRows) {
            records_.push_back(Describe(row, v));
        }
    }
    for (int i = 0; i < kCount; ++i) {
        defaults_[static_cast<std::size_t>(i)] = records_[static_cast<std::size_t>(i)].defaultValue;
    }
}

} // namespace Quendra::DSP::VocalHarmonizer
