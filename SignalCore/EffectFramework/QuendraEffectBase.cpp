#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <cmath>
#include <cstdlib>

namespace Quendra::DSP {

namespace {

std::function<unsigned(Quendra::ColorId::UIColors)>& ColorGetter() {
    static std::function<unsigned(Quendra::ColorId::UIColors)> getter;
    return getter;
}

// The description handed out for an effect without a table: every field zero
// except automatable.
const EffectParamInfo& MissingParamInfo() {
    static const EffectParamInfo info = [] {
        EffectParamInfo zero;
        zero.type = 0;
        zero.secondWord = 0;
        zero.minimum = 0.0f;
        zero.maximum = 0.0f;
        zero.defaultValue = 0.0f;
        zero.automatable = true;
        return zero;
    }();
    return info;
}

} // namespace

QuendraEffectBase::QuendraEffectBase() {
    // Room for a buffer's changes of every parameter of the classic effects
    // (the auto filter has 21), so applying them never allocates.
    changeMap_.reserve(32);
}

QuendraEffectBase::~QuendraEffectBase() = default;

int QuendraEffectBase::RealIndexOf(int publicIndex) {
    int r = PairStep(publicIndex);
    if (reversedOrder_) {
        r = GetParamCountReal() - 1 - r;
    }
    return r;
}

void QuendraEffectBase::SetParam(int publicIndex, float normalised, bool notify) {
    const int realCount = GetParamCountReal();
    const bool paired = !SeparateLeftRightControls();
    int r = PairStep(publicIndex);
    // An index outside the table is ignored instead of reaching an effect's
    // parameter array.
    if (publicIndex < 0 || r < 0 || r + (paired ? 1 : 0) >= realCount) {
        return;
    }
    bool last = false;
    if (reversedOrder_) {
        r = realCount - 1 - r;
        if (paired) {
            DoSetParam(r - 1, normalised, notify);
        }
        last = DoSetParam(r, normalised, false);
    } else {
        last = DoSetParam(r, normalised, notify);
        if (paired) {
            last = DoSetParam(r + 1, normalised, notify);
        }
    }
    if (last) {
        SetNeedsCook();
    }
}

bool QuendraEffectBase::SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) {
    changeMap_.clear();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        ParamTimedChange& entry = changeMap_[it->paramIndex];
        if (!(entry.sampleOffset > it->sampleOffset)) {
            entry = *it;
        }
    }
    if (changes.empty() || changeMap_.empty()) {
        return false;
    }
    for (const auto& [index, change] : changeMap_) {
        SetParam(index, static_cast<float>(change.value), true);
    }
    return NeedsCook();
}

int QuendraEffectBase::GetParameterTypeAutomatable(int index) {
    const EffectParamInfo* table = GetParametersInfo();
    if (!table || index < 0 || index >= GetParamCountReal()) {
        return 0;
    }
    switch (table[index].type) {
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

unsigned QuendraEffectBase::GetColor(Quendra::ColorId::UIColors id) {
    const auto& getter = ColorGetter();
    return getter ? getter(id) : 0u;
}

const EffectParamInfo* QuendraEffectBase::GetParamInfo(int publicIndex) {
    const EffectParamInfo* table = GetParametersInfo();
    const int r = PairStep(publicIndex);
    if (!table || publicIndex < 0 || r >= GetParamCountReal()) {
        return &MissingParamInfo();
    }
    return &table[r];
}

void QuendraEffectBase::SetSidechainBusNumChannels(int bus, int channels) {
    if (bus < 0) {
        return;
    }
    sidechainChannels_.resize(static_cast<std::size_t>(bus) + 1);
    sidechainChannels_[bus] = channels;
}

std::vector<float> QuendraEffectBase::GetPresetValues(int preset) {
    const int count = GetParamCountReal();
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        const int j = reversedOrder_ ? count - 1 - i : i;
        values.push_back(GetParamFromProp(j, preset));
    }
    return values;
}

PluginParamXYGroupInfo QuendraEffectBase::MakeGroup(std::string name, int groupNumber,
                                                    const std::vector<int>& presets,
                                                    std::vector<int> parameters) {
    PluginParamXYGroupInfo group;
    group.name = std::move(name);
    group.parameters.assign(parameters.begin(), parameters.end());
    for (int number : presets) {
        group.presets.push_back({GetPresetName(number), GetPresetValues(number), number});
    }
    group.groupNumber = groupNumber;
    return group;
}

std::vector<int> QuendraEffectBase::GetAllSupportedParameterIds() {
    std::vector<int> ids;
    for (int i = 0; i < GetParamCountReal(); ++i) {
        ids.push_back(i);
    }
    return ids;
}

EffectParamInfo QuendraEffectBase::GetDefaultParamInfo() {
    return EffectParamInfo{};
}

std::wstring QuendraEffect::GetParamName(int publicIndex, bool stripSide) {
    const EffectParamInfo* table = GetParametersInfo();
    const int r = RealIndexOf(publicIndex);
    if (!table || publicIndex < 0 || r < 0 || r >= GetParamCountReal()) {
        return {};
    }
    std::wstring name(table[r].name, wcsnlen(table[r].name, 32));
    if (stripSide && name.size() >= 3) {
        const std::wstring tail = name.substr(name.size() - 2);
        if (tail == L" L" || tail == L" R") {
            name.resize(name.size() - 2);
        }
    }
    return name;
}

std::wstring QuendraEffect::GetParamUnitsText(int publicIndex) {
    const EffectParamInfo* table = GetParametersInfo();
    const int r = RealIndexOf(publicIndex);
    if (!table || publicIndex < 0 || r < 0 || r >= GetParamCountReal()) {
        return {};
    }
    return std::wstring(table[r].units, wcsnlen(table[r].units, 32));
}

int QuendraEffect::GetParamCount() {
    return SeparateLeftRightControls() ? GetParamCountReal() : GetParamCountReal() / 2;
}

int QuendraEffect::GetParameterTypeAutomatable(int publicIndex) {
    if (publicIndex < 0) {
        return 0;
    }
    return QuendraEffectBase::GetParameterTypeAutomatable(RealIndexOf(publicIndex));
}

bool QuendraEffect::SetParametersFromInterpolatedValues_SampleAccurate(
    const std::vector<ParamTimedChange>& changes, SampleAccurateAutomation* automation) {
    if (!GetLastProcessFlags().isPlaying) {
        automation->ClearQueue();
        return QuendraEffectBase::SetParametersFromInterpolatedValues(changes);
    }
    automation->FillQueue(changes);
    return true;
}

void SetDspColors(std::function<unsigned(Quendra::ColorId::UIColors)> getter) {
    ColorGetter() = std::move(getter);
}

bool StringIsValidFloat(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace Quendra::DSP
