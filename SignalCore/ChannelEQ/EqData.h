#pragma once

// The channel equalizer's settings: up to 20 bands of eleven 32-bit words, a
// band count and a polarity flag. builtin_effects_data is the editable
// record of a channel (with change notification and its stored form in the
// song); eq_data_for_cook is the plain copy the channel EQ cooks. Both begin
// with the same fields (EqBandsData), so a cook copies that leading part.
// Everything here runs on the user-interface side; the audio thread never
// touches a builtin_effects_data.

#include "Bedrock/FrameworkBase/Delegate.h"

#include <cstdint>

namespace BrixFiles {
class CFileBase;
}

// The band filter type, the low 8 bits of a band's type word.
enum EQFilterType : std::int32_t {
    HighPass = 0,
    FixedSlopeHighShelf = 1, // cooked as HighShelf
    Peak = 2,
    FixedSlopeLowShelf = 3, // cooked as LowShelf
    LowPass = 4,
    HighShelf = 5,
    LowShelf = 6,
    WidePeak = 7,
};

// Type-word flag bits.
inline constexpr std::int32_t kEqChannelBypassBit = 1 << 17; // band 0 only: bypass the whole EQ
inline constexpr std::int32_t kEqGainUnlockBit = 1 << 18;    // a pass band's gain is editable

// One band: eleven 32-bit words, the same in memory, in presets and (with a
// version word in front) in the song.
struct _eq_data {
    std::int32_t eqType = Peak;        // EQFilterType and flag bits
    std::int32_t eqFreq = 2500;        // Hz
    std::int32_t eqBoost = 0;          // tenths of a dB
    std::int32_t eqQ = 191;            // Q code
    std::int32_t eqOrder = 0;          // 0 second order, above 0 fourth order
    std::int32_t eqDynamicOn = 0;      // non-zero: dynamics on
    float eqDynamicThreshold = -20.0f; // dB
    std::int32_t eqEnvelopeGain = -30; // tenths of a dB
    float attack = 5.0f;
    float release = 5.0f;
    std::int32_t bypass = 0; // 1: band bypassed
};
static_assert(sizeof(_eq_data) == 44);

// The position default of a band: class 0 a low shelf at 100 Hz, class 2 a
// high shelf at 6000 Hz, any other class a peak at 2500 Hz; active.
_eq_data EqPositionDefault(int positionClass);
// A stored gain on a HighPass or LowPass band with its gain locked unlocks it.
void ApplyGainUnlockRule(_eq_data& band);
// The shape index (0..5) a filter type is cooked with.
int EqShapeOfType(std::int32_t typeCode);
// The filter quality of a Q code: 0.1 + 99.9 ((code - 1) / 1000)^2.
float EqQualityOfCode(std::int32_t code);

// The leading fields shared by the editable record and the cooked copy.
struct EqBandsData {
    _eq_data bands[20];
    std::int32_t numBands = 0;
    std::int32_t reserved[4] = {0, 0, 0, 0};
    std::uint8_t phaseShift = 0;

    int GetNumBands() const { return numBands; }
    int GetPhaseShift() const { return phaseShift; }
    int GetBypassChannel() const { return (bands[0].eqType & kEqChannelBypassBit) ? 1 : 0; }
    int GetEqTypeRaw(int b) const { return bands[b].eqType; }
    int GetEqBandType(int b) const { return bands[b].eqType & 0xFF; }
    int GetEqFreq(int b) const { return bands[b].eqFreq; }
    int GetEqBoost(int b) const { return bands[b].eqBoost; }
    int GetEqQ(int b) const { return bands[b].eqQ; }
    int getEqOrder(int b) const { return bands[b].eqOrder; }
    int getEqOrderInt(int b) const { return bands[b].eqOrder; }
    int getEqEnvelopeGain(int b) const { return bands[b].eqEnvelopeGain; }
    int GetBypass(int b) const { return bands[b].bypass; }
    float getEqDynamicOn(int b) const { return static_cast<float>(bands[b].eqDynamicOn); }
    float getEqDynamicThreshold(int b) const { return bands[b].eqDynamicThreshold; }
    float GetAttack(int b) const { return bands[b].attack; }
    float GetRelease(int b) const { return bands[b].release; }
    void GetEqData(int b, _eq_data* out) const { *out = bands[b]; }
};

struct builtin_effects_data;

// The plain copy handed to the channel EQ; zero-filled on construction.
struct eq_data_for_cook : EqBandsData {
    eq_data_for_cook();
    // All 20 bands, the count limited to 20, the polarity flag.
    void SetFromBuiltinEffectData(const builtin_effects_data* source);
};

struct builtin_effects_data : EqBandsData {
    std::uint8_t notificationsSuspended = 0;
    Vov::Delegate<int> OnQChanged;
    Vov::Delegate<int> OnFreqChanged;
    Vov::Delegate<int> OnBoostChanged;
    Vov::Delegate<> OnChanged;
    Vov::Delegate<> OnBypassChanged;
    Vov::Delegate<int> OnBandChanged; // band index, or -1 for the band list
    Vov::Delegate<int> OnDynamicsChanged;
    Vov::Delegate<int> OnDynamicOnChanged;

    // Three active bands: low shelf 100 Hz, peak 2500 Hz, high shelf 6000 Hz;
    // slots 3 to 19 bypassed.
    builtin_effects_data();
    builtin_effects_data(const builtin_effects_data& other) = default;
    // Copies like the copy constructor: the source keeps its listeners.
    builtin_effects_data(builtin_effects_data&& other) : builtin_effects_data(other) {}
    builtin_effects_data& operator=(const builtin_effects_data& other) = default;
    builtin_effects_data& operator=(builtin_effects_data&& other) { return *this = other; }

    void SetEqType(int b, int word, bool notify);
    void SetEqFreq(int b, int hz, bool notify);
    void SetEqBoost(int b, int tenthsDb, bool notify);
    void SetEqQ(int b, int code, bool notify);
    void SetDefaultQ(int b);
    void setEqOrder(int b, int order, bool notify);
    void setEqDynamicOn(int b, float amount, bool notify);
    void setEqDynamicThreshold(int b, float db, bool notify);
    void setEqEnvelopeGain(int b, int value, bool notify);
    void SetAttack(int b, float value);
    void SetRelease(int b, float value);
    void SetBypass(int b, bool bypass, bool notify);
    void SetBypassChannel(bool bypass);
    void SetPhaseShift(int invert, bool notify);
    void SetEqData(int b, const _eq_data& data);
    void SetNumBands(int n, bool notify);
    void DeleteBand(int b);
    void defaults(int b, int positionClass);
    void defaults();
    void InitializeDefaults();
    // Removes bypassed bands among those in use; the rest close up in order.
    void squeeze();
    // Takes over another record's settings; listeners stay as they are.
    void CopyInfoFrom(const builtin_effects_data& source);

    // Stored form: count, polarity, then per band in use a version word (3)
    // and the eleven words. Throws QuendraException "Error writing data".
    void Serialize(BrixFiles::CFileBase* file) const;
    // Reads the stored form into out; false (out unchanged) on a short read.
    static bool DeSerialize(BrixFiles::CFileBase* file, builtin_effects_data& out);

private:
    void Notify(const Vov::Delegate<int>& d, int b, bool notify = true) const {
        if (notify && !notificationsSuspended) {
            d.Invoke(b);
        }
    }
    void Notify(const Vov::Delegate<>& d, bool notify = true) const {
        if (notify && !notificationsSuspended) {
            d.Invoke();
        }
    }
};
