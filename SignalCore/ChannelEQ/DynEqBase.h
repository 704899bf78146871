#pragma once

// One band of the channel EQ and of the dynamic EQ: a filter of one shape and
// order whose gain can follow a detected level. Owners drive a band only
// through this interface, on the audio thread, one band after another. No
// operation allocates, locks or reports an error.

#include <cstdint>

// The band's dynamic mode; only the value 1 is told apart (it flips the sign
// factor, which no shape reads).
enum DynamicModes : std::int32_t { DynamicModeDown = 0, DynamicModeUp = 1 };

// Per-sample parameter record of an automated band. The band reads the
// frequency (cycles per sample), quality, gain, threshold and envelope gain;
// the other fields belong to the owner.
template <typename T>
struct filterParams {
    T frequency = T(0);
    T quality = T(1);
    T gain = T(0);
    T attack = T(5);
    T release = T(5);
    T threshold = T(-20);
    T spare = T(0);
    T dynamicOn = T(0);
    T envelopeGain = T(0);
    bool active = true;
};

// The filter kernels a band can run as inside the channel EQ's cascade.
enum class InlineKind : std::uint8_t {
    None,
    Peak2,
    Peak4,
    LowShelf2,
    LowShelf4,
    HighShelf2,
    HighShelf4,
    HighPass2,
    HighPass4,
    LowPass2,
    LowPass4,
    WidePeak2,
    WidePeak4,
};

// A band in the form the channel EQ runs inline: its kernel, the
// coefficients in force, working copies of its filter states and where they
// live in the band (copied in before a block, written back after it).
template <typename T>
struct CascadeStage {
    static constexpr int kMaxCoefficients = 12;
    static constexpr int kMaxStates = 8;
    InlineKind kind = InlineKind::None;
    int stateCount = 0;
    T c[kMaxCoefficients] = {};
    T s[kMaxStates] = {};
    T* home[kMaxStates] = {};
};

template <typename T>
class DynEqBase {
public:
    virtual ~DynEqBase() = default;
    // Processes count samples from src into dst (may be the same buffer).
    virtual void process(T* src, T* dst, int count, int channel) = 0;
    // The same with the coefficient glide; falls back to process when settled.
    virtual void processSmoothed(T* src, T* dst, int count, int channel) = 0;
    // One channel of an interleaved buffer: positions offset, offset + stride, ...
    virtual void processInterleavedSingle(T* src, T* dst, int stride, int offset, int count, int channel) = 0;
    // Frequency in cycles per sample.
    virtual void setCutoffFreq(T frequency) = 0;
    virtual void setQuality(T quality) = 0;
    virtual void setGain(T db) = 0;
    virtual void setDynamicOn(T amount) = 0;
    virtual void setEnvelopeGain(T db) = 0;
    virtual void setMode(DynamicModes mode) = 0;
    virtual void setThreshold(T db) = 0;
    virtual void setAttack(T value) = 0;
    virtual void setRelease(T value) = 0;
    virtual void setSmoothAmount(T amount) = 0;
    // The inverse linear gain the last dynamic step produced, 0 when the last
    // block ran without dynamics.
    virtual float getInstantDynamicGain() = 0;
    // One record per sample of each processing call while marked.
    virtual void SetAutomationArray(filterParams<T>* records) = 0;
    virtual void markForAutomation(bool marked) = 0;
    // False when processing would leave the signal unchanged.
    virtual bool hasToBeProcessed() = 0;
    virtual void resetMemoryStates() = 0;
    // Detector input for the next processing call only.
    virtual void SetSideChainBuffer(T** buffers, int channels) = 0;
    // Fills stage with the band's inline form and returns true when what
    // process and processInterleavedSingle compute is a fixed recurrence (no
    // dynamics, no automation): running the stage's kernel over the same
    // samples gives the same results, bit for bit, and the same filter states
    // once they are written back. The form holds until the band's settings
    // next change. A band run this way has no dynamic gain to report (0).
    virtual bool ExportInline(CascadeStage<T>& stage) { return false; }
};

// Shape indices of the band filter family.
enum EqShape : int {
    kShapeHighPass = 0,
    kShapeLowShelf = 1,
    kShapePeak = 2,
    kShapeHighShelf = 3,
    kShapeLowPass = 4,
    kShapeWidePeak = 5,
};
inline constexpr int kEqShapes = 6;
inline constexpr int kEqOrders = 2;
inline constexpr int kEqMaxBands = 20;
