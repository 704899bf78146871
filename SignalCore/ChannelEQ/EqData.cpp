#include "SignalCore/ChannelEQ/EqData.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<_eq_data>);

_eq_data EqPositionDefault(int positionClass) {
    _eq_data band;
    if (positionClass == 0) {
        band.eqType = LowShelf;
        band.eqFreq = 100;
        band.eqQ = 116;
    } else if (positionClass == 2) {
        band.eqType = HighShelf;
        band.eqFreq = 6000;
        band.eqQ = 116;
    }
    return band;
}

void ApplyGainUnlockRule(_eq_data& band) {
    constexpr std::int32_t kNotPassBits = 0xFB | kEqGainUnlockBit; // bits 0, 1, 3..7 and 18
    if ((band.eqType & kNotPassBits) == 0 && band.eqBoost != 0) {
        band.eqType |= kEqGainUnlockBit;
    }
}

int EqShapeOfType(std::int32_t typeCode) {
    switch (typeCode) {
    case HighPass:
        return 0;
    case FixedSlopeLowShelf:
    case LowShelf:
        return 1;
    case FixedSlopeHighShelf:
    case HighShelf:
        return 3;
    case LowPass:
        return 4;
    case WidePeak:
        return 5;
    default:
        return 2;
    }
}

float EqQualityOfCode(std::int32_t code) {
    const float q = static_cast<float>(code - 1) / 1000.0f;
    return 0.1f + 99.9f * (q * q);
}

eq_data_for_cook::eq_data_for_cook() {
    std::memset(static_cast<void*>(bands), 0, sizeof bands);
}

void eq_data_for_cook::SetFromBuiltinEffectData(const builtin_effects_data* source) {
    std::copy(std::begin(source->bands), std::end(source->bands), std::begin(bands));
    numBands = std::min(source->numBands, 20);
    phaseShift = source->phaseShift;
}

builtin_effects_data::builtin_effects_data() {
    numBands = 3;
    for (int b = 0; b < 20; ++b) {
        bands[b] = EqPositionDefault(b);
        bands[b].bypass = b < 3 ? 0 : 1;
    }
}

void builtin_effects_data::SetEqType(int b, int word, bool notify) {
    bands[b].eqType = word;
    Notify(OnBandChanged, b, notify);
}

void builtin_effects_data::SetEqFreq(int b, int hz, bool notify) {
    if (hz < 2) {
        hz = 1;
    }
    if (bands[b].eqFreq == hz) {
        return;
    }
    bands[b].eqFreq = hz;
    Notify(OnFreqChanged, b, notify);
}

void builtin_effects_data::SetEqBoost(int b, int tenthsDb, bool notify) {
    if (bands[b].eqBoost == tenthsDb) {
        return;
    }
    bands[b].eqBoost = tenthsDb;
    Notify(OnBoostChanged, b, notify);
}

void builtin_effects_data::SetEqQ(int b, int code, bool notify) {
    if (bands[b].eqQ == code) {
        return;
    }
    bands[b].eqQ = code < 2 ? 1 : code;
    Notify(OnQChanged, b, notify);
}

void builtin_effects_data::SetDefaultQ(int b) {
    const int target = GetEqBandType(b) == Peak ? 191 : 116;
    if (bands[b].eqQ == target) {
        return;
    }
    bands[b].eqQ = target;
    Notify(OnQChanged, b);
}

void builtin_effects_data::setEqOrder(int b, int order, bool notify) {
    bands[b].eqOrder = order;
    Notify(OnBandChanged, b, notify);
}

void builtin_effects_data::setEqDynamicOn(int b, float amount, bool notify) {
    bands[b].eqDynamicOn = static_cast<std::int32_t>(amount);
    Notify(OnDynamicOnChanged, b, notify);
}

void builtin_effects_data::setEqDynamicThreshold(int b, float db, bool notify) {
    bands[b].eqDynamicThreshold = db;
    Notify(OnDynamicsChanged, b, notify);
}

void builtin_effects_data::setEqEnvelopeGain(int b, int value, bool notify) {
    bands[b].eqEnvelopeGain = value;
    Notify(OnDynamicsChanged, b, notify);
}

void builtin_effects_data::SetAttack(int b, float value) {
    bands[b].attack = std::max(0.1f, value);
    Notify(OnDynamicsChanged, b);
}

void builtin_effects_data::SetRelease(int b, float value) {
    bands[b].release = std::max(0.1f, value);
    Notify(OnDynamicsChanged, b);
}

void builtin_effects_data::SetBypass(int b, bool bypass, bool notify) {
    bands[b].bypass = bypass ? 1 : 0;
    Notify(OnBypassChanged, notify);
}

void builtin_effects_data::SetBypassChannel(bool bypass) {
    if (bypass) {
        bands[0].eqType |= kEqChannelBypassBit;
    } else {
        bands[0].eqType &= ~kEqChannelBypassBit;
    }
    Notify(OnBypassChanged);
}

void builtin_effects_data::SetPhaseShift(int invert, bool notify) {
    phaseShift = static_cast<std::uint8_t>(invert);
    Notify(OnBandChanged, 0, notify);
}

void builtin_effects_data::SetEqData(int b, const _eq_data& data) {
    bands[b] = data;
    ApplyGainUnlockRule(bands[b]);
    Notify(OnBandChanged, b);
}

void builtin_effects_data::SetNumBands(int n, bool notify) {
    n = std::clamp(n, 0, 20);
    for (int b = std::max(numBands, 0); b < n; ++b) {
        bands[b] = _eq_data{};
    }
    numBands = n;
    Notify(OnBandChanged, -1, notify);
}

void builtin_effects_data::DeleteBand(int b) {
    if (b < 0 || b >= numBands) {
        return;
    }
    numBands = std::max(numBands - 1, 0);
    Notify(OnBandChanged, -1);
    for (int i = b; i < numBands; ++i) {
        bands[i] = bands[i + 1];
    }
    Notify(OnBandChanged, b);
}

void builtin_effects_data::defaults(int b, int positionClass) {
    bands[b] = EqPositionDefault(positionClass);
    Notify(OnBandChanged, b);
}

void builtin_effects_data::defaults() {
    numBands = 3;
    phaseShift = 0;
    for (int b = 0; b < 3; ++b) {
        bands[b] = EqPositionDefault(b);
    }
    std::fill(std::begin(reserved), std::end(reserved), 0);
}

void builtin_effects_data::InitializeDefaults() {
    for (int b = 0; b < 20; ++b) {
        bands[b] = EqPositionDefault(b);
    }
}

void builtin_effects_data::squeeze() {
    // Only the bands in use count: a record left active beyond the count by
    // a shrinking SetNumBands or DeleteBand must not come back into use.
    _eq_data kept[20];
    const int inUse = std::clamp(numBands, 0, 20);
    int active = 0;
    for (int b = 0; b < inUse; ++b) {
        if (bands[b].bypass == 0) {
            kept[active++] = bands[b];
        }
    }
    for (int b = 0; b < active; ++b) {
        bands[b] = kept[b];
    }
    numBands = std::min(numBands, active);
    for (int b = std::max(numBands, 0); b < 20; ++b) {
        bands[b] = EqPositionDefault(b);
        bands[b].bypass = 1;
    }
}

void builtin_effects_data::CopyInfoFrom(const builtin_effects_data& source) {
    phaseShift = source.phaseShift;
    numBands = std::min(source.numBands, 20);
    for (int b = 0; b < numBands; ++b) {
        bands[b] = source.bands[b];
    }
    std::copy(std::begin(source.reserved), std::end(source.reserved), std::begin(reserved));
}

void builtin_effects_data::Serialize(BrixFiles::CFileBase* file) const {
    file->WriteData(numBands);
    file->WriteData(phaseShift);
    const int count = std::min(numBands, 20);
    for (int b = 0; b < count; ++b) {
        file->WriteData(std::int32_t{3});
        file->WriteData(bands[b]);
    }
}

bool builtin_effects_data::DeSerialize(BrixFiles::CFileBase* file, builtin_effects_data& out) {
    try {
        builtin_effects_data fresh;
        file->ReadData(fresh.numBands);
        file->ReadData(fresh.phaseShift);
        if (fresh.numBands > 20) {
            fresh.numBands = 20;
        }
        for (int b = 0; b < fresh.numBands; ++b) {
            _eq_data& band = fresh.bands[b];
            std::int32_t version = 0;
            file->ReadData(version);
            std::int32_t words[8];
            file->ReadData(words);
            std::memcpy(static_cast<void*>(&band), words, sizeof words);
            if (version >= 2) {
                file->ReadData(band.attack);
                file->ReadData(band.release);
            }
            if (version >= 3) {
                file->ReadData(band.bypass);
            }
            ApplyGainUnlockRule(band);
        }
        out = fresh;
        return true;
    } catch (const QuendraException&) {
        return false;
    }
}
