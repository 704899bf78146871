#pragma once

// The building blocks of the rotary speaker: the second-order section with
// its cookbook designs, the Catmull-Rom delay line, the saturator that
// drives each rotor, the rotor itself, the cabinet and the small room.
//
// Every block is a template over the sample type (float for 32-bit host
// buffers, double otherwise). Constants are single-precision literals, used
// widened in the double instance, so both instances follow the same curves.
// Nothing here allocates after its preparation; all of it runs on the
// audio thread of the owning effect.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Quendra {

// Cabinet models of the rotary speaker: "122", "31H", "760" and "Flat".
enum LeslieCabinetType : std::int32_t { Cabinet122 = 0, Cabinet31H = 1, Cabinet760 = 2, CabinetFlat = 3 };

namespace Rotary {

// Replaces values whose single-precision magnitude is below 1e-30 by zero.
template <typename T>
inline T Flush(T x) {
    return std::fabs(static_cast<float>(x)) < 1e-30f ? T(0) : x;
}

// The one-pole smoothing coefficient of a time constant: 1 when the rate is
// not positive.
template <typename T>
inline T SmoothingCoefficient(T seconds, T sampleRate) {
    if (sampleRate <= T(0)) {
        return T(1);
    }
    return T(1) - std::exp(T(-1) / (seconds * sampleRate));
}

} // namespace Rotary

// Filter designs of the rotary speaker's sections.
enum BiquadDesign : std::int32_t {
    BiquadLowShelf = 0,
    BiquadHighShelf = 1,
    BiquadPeaking = 2,
    BiquadLowPass = 3,
    BiquadHighPass = 4,
    BiquadNotch = 5,
    BiquadBandPass = 6,
    BiquadPassThrough = 7,
};

// A second-order section in direct form I, normalised so that a0 is 1.
template <typename T>
struct Biquad {
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    T x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    T operator()(T x) {
        const T y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void ClearState() { x1 = x2 = y1 = y2 = T(0); }
    void SetPassThrough() {
        b0 = T(1);
        b1 = b2 = a1 = a2 = T(0);
    }
    // Audio EQ Cookbook designs; sine and cosine of the centre are taken in
    // single precision. Low- and high-pass sections always use Q 1/sqrt 2.
    // Unknown designs are peaking sections; pass-through leaves the
    // coefficients alone. The state is kept.
    void Design(int design, double hz, double q, double gainDb, double sampleRate);
    // Gain at a frequency (tests and meters).
    double Magnitude(double hz, double sampleRate) const;
};

template <typename T>
void Biquad<T>::Design(int design, double hz, double q, double gainDb, double sampleRate) {
    if (design == BiquadPassThrough) {
        return;
    }
    if (design == BiquadLowPass || design == BiquadHighPass) {
        q = 0.7071067811865476;
    }
    const float w0 = static_cast<float>(2.0 * 3.14159265358979323846 * hz / sampleRate);
    const double cw = static_cast<double>(std::cos(w0));
    const double sw = static_cast<double>(std::sin(w0));
    const double alpha = sw / (2.0 * q);
    const bool gained = design == BiquadLowShelf || design == BiquadHighShelf || design < 0 || design > 6 ||
                        design == BiquadPeaking;
    const double A = gained ? std::pow(10.0, gainDb / 40.0) : 1.0;
    double nb0, nb1, nb2, na0, na1, na2;
    switch (design) {
    case BiquadLowShelf: {
        const double s = 2.0 * std::sqrt(A) * alpha;
        na0 = (A + 1) + (A - 1) * cw + s;
        nb0 = A * ((A + 1) - (A - 1) * cw + s);
        nb1 = 2 * A * ((A - 1) - (A + 1) * cw);
        nb2 = A * ((A + 1) - (A - 1) * cw - s);
        na1 = -2 * ((A - 1) + (A + 1) * cw);
        na2 = (A + 1) + (A - 1) * cw - s;
        break;
    }
    case BiquadHighShelf: {
        const double s = 2.0 * std::sqrt(A) * alpha;
        na0 = (A + 1) - (A - 1) * cw + s;
        nb0 = A * ((A + 1) + (A - 1) * cw + s);
        nb1 = -2 * A * ((A - 1) + (A + 1) * cw);
        nb2 = A * ((A + 1) + (A - 1) * cw - s);
        na1 = 2 * ((A - 1) - (A + 1) * cw);
        na2 = (A + 1) - (A - 1) * cw - s;
        break;
    }
    case BiquadLowPass:
        nb0 = nb2 = (1 - cw) / 2;
        nb1 = 1 - cw;
        na0 = 1 + alpha;
        na1 = -2 * cw;
        na2 = 1 - alpha;
        break;
    case BiquadHighPass:
        nb0 = nb2 = (1 + cw) / 2;
        nb1 = -(1 + cw);
        na0 = 1 + alpha;
        na1 = -2 * cw;
        na2 = 1 - alpha;
        break;
    case BiquadNotch:
        nb0 = nb2 = 1;
        nb1 = -2 * cw;
        na0 = 1 + alpha;
        na1 = -2 * cw;
        na2 = 1 - alpha;
        break;
    case BiquadBandPass:
        nb0 = alpha;
        nb1 = 0;
        nb2 = -alpha;
        na0 = 1 + alpha;
        na1 = -2 * cw;
        na2 = 1 - alpha;
        break;
    default: // peaking
        nb0 = 1 + alpha * A;
        nb1 = -2 * cw;
        nb2 = 1 - alpha * A;
        na0 = 1 + alpha / A;
        na1 = -2 * cw;
        na2 = 1 - alpha / A;
        break;
    }
    b0 = static_cast<T>(nb0 / na0);
    b1 = static_cast<T>(nb1 / na0);
    b2 = static_cast<T>(nb2 / na0);
    a1 = static_cast<T>(na1 / na0);
    a2 = static_cast<T>(na2 / na0);
}

template <typename T>
double Biquad<T>::Magnitude(double hz, double sampleRate) const {
    const double w = 2.0 * 3.14159265358979323846 * hz / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const double dr = 1 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

// A ring of samples read at a fractional delay with four-point Catmull-Rom
// interpolation. Reads are clamped into the ring.
template <typename T>
struct CubicDelayLine {
    std::vector<T> buffer;
    std::int32_t length = 0;
    std::int32_t writeIndex = 0;
    T sampleRate = T(44100);

    // Keeps the samples that fit and zeroes new slots. May allocate.
    void Resize(int size, T rate) {
        buffer.resize(static_cast<std::size_t>(std::max(size, 4)), T(0));
        length = static_cast<std::int32_t>(buffer.size());
        writeIndex = 0;
        sampleRate = rate;
    }
    void Write(T x) {
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        if (++writeIndex >= length) {
            writeIndex = 0;
        }
    }
    // The sample written D samples ago (D = 1 is the newest).
    T Read(T delay) const {
        T d = delay < T(1) ? T(1) : std::min(delay, static_cast<T>(length - 3));
        T p = static_cast<T>(writeIndex) - d;
        if (p < T(1)) {
            p += static_cast<T>(length);
        }
        const int i = static_cast<int>(p);
        const T f = p - static_cast<T>(i);
        // p lies in [1, length + 1), so the four taps need at most one wrap.
        auto at = [this](int k) { return buffer[static_cast<std::size_t>(k >= length ? k - length : k)]; };
        const T xm1 = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
        return x0 + f * (T(0.5f) * (x1 - xm1) + f * ((xm1 - T(2.5f) * x0 + T(2) * x1 - T(0.5f) * x2) +
                                                     f * (T(0.5f) * (x2 - xm1) + T(1.5f) * (x0 - x1))));
    }
};

// One row of the saturator profiles.
struct SaturationProfile {
    const char* name;
    float bias;
    float lowpassHz;
    float trimDb;
    std::int32_t kind; // 0 clean polynomial, 1 and 2 valve, 3 hard clip, other: pass through
    float envelopeBias;
    float envelopeDuck;
    float attackMs;
    float releaseMs;
    float sagDb;
    float levelCompensation;
    float minLevel;
};

inline constexpr SaturationProfile kProfiles[4] = {
    {"Leslie122", 0.016f, 7200.0f, 0.0f, 1, 0.002f, 0.1f, 30.0f, 120.0f, -0.5f, 0.9f, 0.05f},
    {"Leslie31H", 0.012f, 6400.0f, 0.0f, 2, 0.0f, 0.0f, 25.0f, 160.0f, -1.0f, 0.88f, 0.04f},
    {"Leslie760", 0.0f, 10500.0f, 0.0f, 3, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.92f, 0.02f},
    {"Flat", 0.0f, 9000.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
};

// The overdrive of one rotor: a fixed low-pass, a shaper with first-order
// antiderivative anti-aliasing (polynomial or hard clip, by profile), a
// movable low-pass and a drive-dependent output level.
template <typename T>
class SaturationProcessor {
public:
    void prepare(T rate);
    void setProfileByCabinet(int type);
    void setDrive(T drive);
    T processMono(T x);

    // Read by tests.
    T LevelTarget() const { return levelTarget; }
    T SagGain() const { return sagGain; }
    T CutoffTarget() const { return cutoffTarget; }
    T PreFilterHz() const { return preFilterHz; }
    int Kind() const { return kind; }

    // The polynomial shaper, its antiderivative and their divided
    // difference in closed form.
    static T Shape(T x) {
        const T x2 = x * x;
        return x - T(4) * T(0.09f) * x2 * x + T(6) * T(0.0183333f) * x2 * x2 * x;
    }
    static T DividedDifference(T u, T p) {
        return (u + p) / T(2) - T(0.09f) * (u * u + p * p) * (u + p) +
               T(0.0183333f) * (u * u * u + p * p * p) * (u * u + u * p + p * p);
    }

private:
    T Coefficient(T seconds) const {
        return T(1) - std::exp(T(-1) / std::max(T(1), seconds * std::max(T(1), sampleRate)));
    }
    void UpdateDrive();
    void DesignOutput(T hz) {
        for (auto& f : outputFilters) {
            f.Design(BiquadLowPass, static_cast<double>(hz), 0.7071067811865476, 0.0,
                     static_cast<double>(sampleRate));
        }
    }
    void DesignPre(T hz) {
        preFilter.Design(BiquadLowPass, static_cast<double>(hz), 0.7071067811865476, 0.0,
                         static_cast<double>(sampleRate));
    }
    T Envelope(T env, T a, T attack, T release) const {
        return env + (a - env) * (a > env ? attack : release);
    }

    T sampleRate = T(44100);
    T driveSetting = T(1);
    T shapedDrive = T(1);
    T bias = T(0);
    T driveTarget = T(1), currentDrive = T(1), driveSmoothing = T(0);
    T designedCutoffHz = T(9000);
    T baseCutoffHz = T(9000);
    Biquad<T> outputFilters[2];
    T levelTarget = T(1), level = T(1), levelSmoothing = T(0);
    SaturationProfile profile = kProfiles[0];
    std::int8_t kind = 0;
    T fastEnvelope = T(0), fastAttack = T(0), fastRelease = T(0);
    T slowEnvelope = T(0), slowAttack = T(0), slowRelease = T(0);
    T sagGain = T(1);
    T gainReduction = T(1);
    T cutoffTarget = T(9000), cutoffHz = T(9000), cutoffSmoothing = T(0);
    T minLevel = T(0);
    Biquad<T> preFilter;
    T preFilterTargetHz = T(12000), preFilterHz = T(12000), designedPreFilterHz = T(12000),
      preFilterSmoothing = T(0);
    T adaaMemory[2] = {};
    T clipMemory = T(0);
    T idleValue = T(0);
    T idleSmoothing = T(0), clipIdleSmoothing = T(0);
    const T tanhPoint8_ = std::tanh(T(0.8f));
    const T tanhOnePoint2_ = std::tanh(T(1.2f));
};

template <typename T>
void SaturationProcessor<T>::prepare(T rate) {
    sampleRate = rate;
    levelSmoothing = Coefficient(T(0.005f));
    DesignOutput(baseCutoffHz);
    designedCutoffHz = baseCutoffHz;
    DesignPre(preFilterHz);
    if (rate > T(0)) {
        preFilterSmoothing = Coefficient(T(0.005f));
        cutoffSmoothing = Coefficient(T(0.012f));
        fastAttack = Coefficient(T(0.002f));
        fastRelease = Coefficient(T(0.02f));
        slowAttack = Coefficient(T(0.03f));
        slowRelease = Coefficient(T(0.12f));
        idleSmoothing = Coefficient(T(0.0005f));
        clipIdleSmoothing = Coefficient(T(0.00015f));
        driveSmoothing = Coefficient(T(0.004f));
    } else {
        preFilterSmoothing = cutoffSmoothing = fastAttack = fastRelease = slowAttack = slowRelease =
            idleSmoothing = clipIdleSmoothing = driveSmoothing = T(0);
    }
    cutoffHz = baseCutoffHz;
    sagGain = T(0.9440608620643616);
    gainReduction = T(1);
    idleValue = T(0);
    driveTarget = currentDrive = shapedDrive;
}

template <typename T>
void SaturationProcessor<T>::UpdateDrive() {
    const T n = std::clamp((driveSetting - T(1)) / T(9), T(0), T(1));
    shapedDrive = driveTarget = std::clamp(T(1) + T(9) * std::pow(n, T(1.5f)), T(1), T(10));
    if (driveSmoothing <= T(0)) {
        currentDrive = shapedDrive;
    }
    const T exponent =
        -std::max(T(0), T(0.85f) * static_cast<T>(profile.levelCompensation)) * (T(1) - T(0.2f) * n);
    const T L = std::pow(shapedDrive, exponent) * std::pow(T(10), static_cast<T>(profile.trimDb) / T(20));
    levelTarget = L < minLevel ? minLevel : std::min(T(1), L);
}

template <typename T>
void SaturationProcessor<T>::setDrive(T drive) {
    driveSetting = drive;
    UpdateDrive();
}

template <typename T>
void SaturationProcessor<T>::setProfileByCabinet(int type) {
    profile = kProfiles[std::clamp(type, 0, 3)];
    kind = static_cast<std::int8_t>(profile.kind);
    bias = static_cast<T>(profile.bias);
    baseCutoffHz = std::clamp(static_cast<T>(profile.lowpassHz), T(7000), T(11000));
    if (sampleRate > T(0)) {
        DesignOutput(baseCutoffHz);
    }
    minLevel = std::clamp(static_cast<T>(profile.minLevel), T(0), T(1));
    UpdateDrive();
    cutoffTarget = cutoffHz = designedCutoffHz = static_cast<T>(profile.lowpassHz);
    DesignOutput(cutoffHz);
    preFilterTargetHz = preFilterHz = designedPreFilterHz =
        std::clamp(T(0.47f) * sampleRate / T(2), T(7600), T(12000));
    DesignPre(preFilterHz);
    fastEnvelope = slowEnvelope = T(0);
    gainReduction = T(1);
    if (kind == 3) {
        clipMemory = idleValue = T(0);
        return;
    }
    adaaMemory[kind == 2 ? 1 : 0] = bias * currentDrive;
    if (kind == 1 || kind == 2) {
        if (sampleRate > T(0)) {
            auto coefficient = [this](float ms) {
                const T t = std::max(T(1), sampleRate) * std::max(T(0), static_cast<T>(ms)) * T(0.001f);
                return t < T(1) ? T(0.6321205588285577) : T(1) - std::exp(T(-1) / t);
            };
            slowAttack = coefficient(profile.attackMs);
            slowRelease = coefficient(profile.releaseMs);
        }
        sagGain = std::pow(T(10), static_cast<T>(profile.sagDb) / T(20));
        return;
    }
    clipMemory = idleValue = T(0);
}

template <typename T>
T SaturationProcessor<T>::processMono(T x) {
    using Rotary::Flush;
    if (kind > 3) {
        return x;
    }
    currentDrive += (driveTarget - currentDrive) * driveSmoothing;
    preFilterHz += (preFilterTargetHz - preFilterHz) * preFilterSmoothing;
    if (std::fabs(preFilterHz - designedPreFilterHz) > T(5)) {
        DesignPre(preFilterHz);
        designedPreFilterHz = preFilterHz;
    }
    const T y = Flush(preFilter(x));
    T s;
    if (kind != 3) {
        const T a = std::fabs(y);
        fastEnvelope = Envelope(fastEnvelope, a, fastAttack, fastRelease);
        slowEnvelope = Envelope(slowEnvelope, a, slowAttack, slowRelease);
        gainReduction = T(1) + (sagGain - T(1)) * std::clamp(slowEnvelope, T(0), T(1));
        const T b = bias + static_cast<T>(profile.envelopeBias) * fastEnvelope;
        const T k = (T(1) - std::clamp(static_cast<T>(profile.envelopeDuck), T(0), T(1)) * fastEnvelope) *
                    currentDrive;
        const T u = (y + b) * k;
        T& memory = adaaMemory[kind == 2 ? 1 : 0];
        T D = DividedDifference(u, memory);
        memory = u;
        const T h = T(1) + T(3) * (T(1) - std::clamp(gainReduction, T(0), T(1)));
        D = std::tanh(T(0.8f) * D * h) / tanhPoint8_;
        const T G = std::tanh(T(0.8f) * Shape(b * k) * h) / tanhPoint8_;
        cutoffHz += (cutoffTarget - cutoffHz) * cutoffSmoothing;
        if (std::fabs(cutoffHz - designedCutoffHz) > T(5)) {
            DesignOutput(cutoffHz);
            designedCutoffHz = cutoffHz;
        }
        s = std::clamp(D, T(-1), T(1)) - std::clamp(G, T(-1), T(1));
        s = outputFilters[1](Flush(outputFilters[0](s)));
    } else {
        T m = y * currentDrive + bias;
        T p = clipMemory;
        if (std::fabs(m) < T(1e-6f)) {
            idleValue += (m - idleValue) * idleSmoothing;
            m = idleValue;
        } else {
            idleValue = m;
        }
        if (std::fabs(m) < T(1e-6f)) {
            p = clipMemory + (m - clipMemory) * clipIdleSmoothing;
        }
        auto H = [](T v) {
            return std::fabs(v) <= T(1.4f) ? v * v / T(2) : T(1.4f) * std::fabs(v) - T(0.98f);
        };
        T u;
        if (std::fabs(m - p) >= T(0.0001f)) {
            u = (H(m) - H(p)) / (m - p);
        } else {
            u = std::clamp((m + p) / T(2), T(-1.4f), T(1.4f));
        }
        clipMemory = m;
        u = std::tanh(T(1.2f) * u) / tanhOnePoint2_;
        const T w = std::clamp(u, T(-1), T(1));
        fastEnvelope = Envelope(fastEnvelope, std::fabs(w), fastAttack, fastRelease);
        const T n = std::clamp((currentDrive - T(1)) / T(9), T(0), T(1));
        cutoffTarget = std::clamp((T(1) - T(0.02f) * n * std::clamp(fastEnvelope, T(0), T(1))) * baseCutoffHz,
                                  T(7000), T(11000));
        cutoffHz += (cutoffTarget - cutoffHz) * cutoffSmoothing;
        if (std::fabs(cutoffHz - designedCutoffHz) > T(5)) {
            DesignOutput(cutoffHz);
            designedCutoffHz = cutoffHz;
        }
        s = outputFilters[0](w);
    }
    level += (levelTarget - level) * levelSmoothing;
    const T out = level * Flush(s);
    if (!std::isfinite(out) || std::fabs(out) < T(1e-20f)) {
        return T(0);
    }
    return out;
}

// Where the microphones stand; shared by the four rotors of a processor.
template <typename T>
struct MicPlacement {
    T sampleRate = T(44100);
    T distanceCm = T(20);
    std::int32_t setup = 0; // 0 "90 (Front)", 1 "180 (Side)"
    T closeness = T(1);
    T spread = T(0.125f);
    T hornWarp = T(0.015f);
    T drumWarp = T(0.008f);

    // closeness, spread and both warps from the distance and the setup.
    void Derive() {
        const T e = std::clamp((distanceCm - T(20)) / T(80), T(0), T(1));
        const T f = T(0.2f) + T(0.8f) * e;
        // The single-precision constants make f a hair above 1 at 100 cm.
        const T h = std::pow(std::max(T(0), T(1) - f), T(1.5f));
        const T u = T(0.01f) * distanceCm + T(0.26f);
        closeness = u < T(0.46f) ? T(1) : std::log(T(1.26f) / std::min(T(1.26f), u)) / T(1.0076405f);
        spread = setup != 0 ? T(0.25f) : (T(0.65f) * closeness + T(0.35f)) * T(0.125f);
        hornWarp = T(0.015f) * h * closeness;
        drumWarp = T(0.008f) * h * closeness;
    }
};

struct DrumTraits {
    static constexpr float speedHz = 0.8f;
    static constexpr float radius = 0.216f;
    static constexpr float accelSeconds = 3.5f;
    static constexpr float decelSeconds = 2.75f;
    static constexpr float warpDepth = 0.008f;
    static constexpr float amDepth = 0.12f;
    static constexpr float micHalfAngle = 0.0f;
    static constexpr bool lowPassCrossover = true;
    static constexpr float sweepHz = 1100.0f;
    static constexpr float sweepMinHz = 500.0f;
    static constexpr float backGain = 0.5f;
};

struct HornTraits {
    static constexpr float speedHz = 6.0f;
    static constexpr float radius = 0.254f;
    static constexpr float accelSeconds = 0.9f;
    static constexpr float decelSeconds = 1.2f;
    static constexpr float warpDepth = 0.015f;
    static constexpr float amDepth = 0.24f;
    static constexpr float micHalfAngle = 1.5707964f;
    static constexpr bool lowPassCrossover = false;
    static constexpr float sweepHz = 4200.0f;
    static constexpr float sweepMinHz = 1200.0f;
    static constexpr float backGain = 0.7f;
};

// One rotor heard by two microphones: crossover band, optional drive,
// Doppler from the rotating path lengths (direct and back path), a low-pass
// sweep and amplitude modulation in step with the rotation.
template <typename Traits, typename T>
struct RotorProcessor {
    T baseAmDepth = T(Traits::amDepth);
    T currentAmDepth = T(Traits::amDepth);
    T sampleRate = T(44100);
    T inverseSampleRate = T(1) / T(44100);
    T angle = T(0);
    T speedHz = T(Traits::speedHz);
    T targetHz = T(Traits::speedHz);
    T radius = T(Traits::radius);
    T currentWarpDepth = T(Traits::warpDepth);
    T accelSeconds = T(Traits::accelSeconds);
    T decelSeconds = T(Traits::decelSeconds);
    const MicPlacement<T>* mic = nullptr;
    T currentMicHalfAngle = T(Traits::micHalfAngle);
    T sweepMinHz = T(Traits::sweepMinHz);
    T sweepMaxHz = T(Traits::sweepHz);
    CubicDelayLine<T> delayLines[2];
    Biquad<T> sweepFilters[2];
    Biquad<T> backFilters[2];
    Biquad<T> crossover;
    T micHalfAngle = T(Traits::micHalfAngle);
    T warpDepth = T(Traits::warpDepth);
    T amDepth = T(Traits::amDepth);
    T micAngleSmoothing = T(1), warpSmoothing = T(1), amSmoothing = T(1);
    T sweepHz[2] = {T(Traits::sweepHz), T(Traits::sweepHz)};
    T sweepSmoothing = T(1);
    SaturationProcessor<T>* saturator = nullptr;
    T currentMicDistance = T(0.2f), micDistanceTarget = T(0.2f), micDistanceSmoothing = T(1);
    T currentSweepDepth = T(1), sweepDepth = T(1), sweepDepthSmoothing = T(1);
    T currentSaturationMix = T(0), saturationMix = T(0), saturationSmoothing = T(1);
    // Values of the path geometry for the last microphone distance.
    T pathDistance_ = T(-1), dopplerScale_ = T(1.5f), backGain_ = T(0), backNorm_ = T(1);

    static constexpr double kQ = 0.7071067811865476;

    // May allocate (the delay lines).
    void prepare(T rate) {
        using Rotary::SmoothingCoefficient;
        sampleRate = rate;
        inverseSampleRate = T(1) / std::max(T(1), rate);
        speedHz = targetHz = T(Traits::speedHz);
        radius = T(Traits::radius);
        accelSeconds = T(Traits::accelSeconds);
        decelSeconds = T(Traits::decelSeconds);
        angle = T(0);
        currentMicHalfAngle = micHalfAngle = T(Traits::micHalfAngle);
        currentWarpDepth = warpDepth = T(Traits::warpDepth);
        baseAmDepth = currentAmDepth = amDepth = T(Traits::amDepth);
        currentMicDistance = micDistanceTarget = T(0.2f);
        currentSweepDepth = sweepDepth = T(1);
        currentSaturationMix = saturationMix;
        sweepHz[0] = sweepHz[1] = T(Traits::sweepHz);
        micDistanceSmoothing = SmoothingCoefficient(T(0.03f), rate);
        micAngleSmoothing = SmoothingCoefficient(T(0.025f), rate);
        warpSmoothing = SmoothingCoefficient(T(0.025f), rate);
        amSmoothing = SmoothingCoefficient(T(0.035f), rate);
        sweepDepthSmoothing = SmoothingCoefficient(T(0.006f), rate);
        sweepSmoothing = SmoothingCoefficient(T(0.006f), rate);
        saturationSmoothing = SmoothingCoefficient(T(0.015f), rate);
        const int size = static_cast<int>(T(0.008f) * rate) + 4;
        for (auto& line : delayLines) {
            line.Resize(size, rate);
        }
        for (int i = 0; i < 2; ++i) {
            sweepFilters[i].Design(BiquadLowPass, Traits::sweepHz, kQ, 0.0, static_cast<double>(rate));
            backFilters[i].Design(BiquadLowPass, static_cast<double>(sweepMinHz), kQ, 0.0,
                                  static_cast<double>(rate));
        }
        crossover.Design(Traits::lowPassCrossover ? BiquadLowPass : BiquadHighPass, 800.0, kQ, 0.0,
                         static_cast<double>(rate));
    }

    // The back filters follow a new sweep start; their state stays.
    void SetSweepMin(T hz) {
        sweepMinHz = hz;
        for (auto& f : backFilters) {
            f.Design(BiquadLowPass, static_cast<double>(hz), kQ, 0.0, static_cast<double>(sampleRate));
        }
    }

    void processSample(T input, T& mic1, T& mic2) {
        using Rotary::Flush;
        const T tau = speedHz < targetHz ? accelSeconds : decelSeconds;
        const T n = std::max(T(1), tau * sampleRate);
        speedHz += (targetHz - speedHz) / n;
        if (mic == nullptr) {
            mic1 = mic2 = T(0);
            return;
        }
        micDistanceTarget = mic->distanceCm * T(0.01f);
        currentMicDistance += (micDistanceTarget - currentMicDistance) * micDistanceSmoothing;
        currentMicHalfAngle += (micHalfAngle - currentMicHalfAngle) * micAngleSmoothing;
        currentWarpDepth += (warpDepth - currentWarpDepth) * warpSmoothing;
        currentAmDepth += (amDepth - currentAmDepth) * amSmoothing;
        currentSweepDepth += (sweepDepth - currentSweepDepth) * sweepDepthSmoothing;

        const T twoPi = T(6.2831855f);
        angle += speedHz * twoPi * inverseSampleRate;
        if (angle >= twoPi) {
            angle -= twoPi;
        }
        const T theta = angle + currentWarpDepth * std::sin(angle) * (T(1) + std::cos(angle)) / T(2);
        auto reduced = [twoPi](T a) {
            T r = std::fmod(a, twoPi);
            return r < T(0) ? r + twoPi : r;
        };
        const T c[2] = {std::cos(reduced(theta + currentMicHalfAngle)),
                        std::cos(reduced(theta - currentMicHalfAngle))};
        for (int i = 0; i < 2; ++i) {
            T s = T(0.5f) + currentSweepDepth * c[i] / T(2);
            s = s <= T(0) ? T(0) : std::min(s, T(1));
            const T f = sweepMinHz + (sweepMaxHz - sweepMinHz) * s;
            sweepHz[i] += (f - sweepHz[i]) * sweepSmoothing;
            if (std::fabs(f - sweepHz[i]) >= T(5)) {
                sweepFilters[i].Design(BiquadLowPass, static_cast<double>(sweepHz[i]), kQ, 0.0,
                                       static_cast<double>(sampleRate));
            }
        }
        T y = Flush(crossover(input));
        if (saturator != nullptr) {
            currentSaturationMix += (saturationMix - currentSaturationMix) * saturationSmoothing;
            const T mix = currentSaturationMix;
            if (mix > T(0.0001f)) {
                const T z = saturator->processMono(y);
                y = mix < T(0.9999f) ? std::sqrt(T(1) - mix) * y + std::sqrt(mix) * z : z;
            }
        }
        delayLines[0].Write(y);
        delayLines[1].Write(y);

        const T m = currentMicDistance + T(0.26f);
        const T r = std::max(T(0), radius);
        const T b = m + T(0.52f);
        if (m != pathDistance_) {
            // The Doppler scale and the back-path gain change only while the
            // microphone distance glides.
            pathDistance_ = m;
            if (m < T(0.46f)) {
                dopplerScale_ = T(1.5f);
            } else {
                const T K = std::is_same_v<T, float> ? T(1.0076405f) : T(1.0076405495406535);
                dopplerScale_ = T(0.7f) + T(0.8f) * std::log(T(1.26f) / std::min(T(1.26f), m)) / K;
            }
            backGain_ = T(Traits::backGain) * m / b;
            backNorm_ = std::sqrt(backGain_ * backGain_ + T(1));
        }
        const T A = dopplerScale_;
        const T a = std::clamp(currentAmDepth, T(0), T(0.95f));
        const T g = backGain_;
        const T norm = backNorm_;
        T out[2];
        for (int i = 0; i < 2; ++i) {
            const T d = std::sqrt(std::max(T(0), m * m + r * r - T(2) * r * m * c[i]));
            const T e = std::sqrt(std::max(T(0), b * b + r * r + T(2) * r * b * c[i]));
            const T directMs = std::clamp((d - m) * A / T(343) * T(1000) + T(4), T(0), T(8));
            const T backMs = std::clamp((e - b) * A / T(343) * T(1000) + T(5.516034929814909), T(0), T(8));
            const CubicDelayLine<T>& line = delayLines[i];
            const T direct = Flush(sweepFilters[i](line.Read(directMs * T(0.001f) * line.sampleRate)));
            const T back = Flush(backFilters[i](line.Read(backMs * T(0.001f) * line.sampleRate)));
            const T wb = (T(1) - a * c[i]) / T(2);
            const T wd = (T(1) + a * c[i]) / T(2);
            const T v = (g * (wb > T(0) ? std::sqrt(wb) : T(0)) * back +
                         (wd > T(0) ? std::sqrt(wd) : T(0)) * direct) /
                        norm;
            out[i] = std::isfinite(v) ? v : T(0);
        }
        mic1 = out[0];
        mic2 = out[1];
    }
};

// One cabinet filter: design code, frequency, Q and gain.
struct CabinetFilterRecord {
    std::int32_t type;
    double frequencyHz;
    double q;
    double gainDb;
};

struct CabinetProfile {
    const char* name;
    CabinetFilterRecord filters[6];
    std::int32_t count;
    double outputGainDb;
};

inline constexpr CabinetProfile kCabinetProfiles[4] = {
    {"122",
     {{4, 45, 0.7f, 0},
      {0, 100, 0.7f, 2},
      {2, 600, 1.0, -2},
      {2, 2500, 0.8f, 1},
      {1, 5500, 0.7f, -2.6f},
      {3, 10000, 0.7f, 0}},
     6,
     -0.4f},
    {"31H",
     {{4, 45, 0.7f, 0},
      {0, 95, 0.7f, 2.5},
      {2, 700, 1.0, -1.3f},
      {2, 1000, 0.9f, 1.8f},
      {1, 5200, 0.7f, -3.2f},
      {3, 10000, 0.7f, 0}},
     6,
     -0.7f},
    {"760",
     {{4, 50, 0.7f, 0},
      {0, 80, 0.7f, 2.2f},
      {2, 300, 0.8f, -1.4f},
      {2, 700, 1.0, -2.0},
      {1, 6000, 0.7f, 1.2f},
      {3, 10000, 0.7f, 0}},
     6,
     -0.2f},
    {"Flat",
     {{2, 0, 0.7f, 0}, {2, 0, 0.7f, 0}, {2, 0, 0.7f, 0}, {2, 0, 0.7f, 0}, {2, 0, 0.7f, 0}, {2, 0, 0.7f, 0}},
     0,
     0},
};

struct UserEqProfile {
    double lowHz, lowQ, midHz, midQ, highHz, highQ;
};

inline constexpr UserEqProfile kUserEqProfiles[4] = {
    {90, 0.7f, 1025, 1.15f, 4900, 0.85f},
    {90, 0.7f, 1000, 1.0, 4300, 0.85f},
    {85, 0.7f, 1400, 1.05f, 5800, 0.85f},
    {90, 0.7f, 1150, 0.95f, 5000, 0.85f},
};

inline constexpr float LESLIE_ROOM_COMB_MS[4] = {29.7f, 37.1f, 41.1f, 43.7f};

// The Q of a user EQ band: wider at small gains.
inline double UserEqQ(double gainDb, double rowQ) {
    const double p = std::pow(std::min(1.0, std::fabs(gainDb) / 12.0), 0.75);
    const double q0 = std::max(0.15, 0.3 * rowQ);
    return std::clamp(q0 + (rowQ - q0) * p, 0.15, 1.4);
}

// The cabinet's fixed response, the three-band user EQ and the output gain.
template <typename T>
struct CabinetProcessor {
    T sampleRate = T(44100);
    std::int32_t maxFrames = 512;
    std::int32_t type = 0;
    Biquad<T> stagesLeft[6], stagesRight[6];
    std::int32_t activeStages = 0;
    Biquad<T> lowLeft, midLeft, highLeft, lowRight, midRight, highRight;
    T lowGainDb = T(0), midGainDb = T(0), highGainDb = T(0);
    T lowDb = T(0), midDb = T(0), highDb = T(0);
    T eqSmoothing = T(0.0015105736706905182);
    T lowOffsetDb = T(0), highOffsetDb = T(0);
    T designedLowDb = T(0), designedMidDb = T(0), designedHighDb = T(0);
    T gain = T(1), gainTarget = T(1), gainSmoothing = T(0.02f);
    T eqScale = T(2.5f);

    CabinetProcessor() {
        updateFilters();
        updateUserEqFilters();
    }

    void prepare(T rate, int frames) {
        sampleRate = rate > T(0) ? rate : T(44100);
        maxFrames = frames >= 1 ? frames : 512;
        eqSmoothing = T(1) - std::exp(T(-1) / std::max(T(1), T(0.015f) * sampleRate));
        updateFilters();
        updateUserEqFilters();
    }

    void updateFilters() {
        for (int i = 0; i < 6; ++i) {
            stagesLeft[i].SetPassThrough();
            stagesRight[i].SetPassThrough();
        }
        const CabinetProfile& row = kCabinetProfiles[std::clamp(type, 0, 3)];
        activeStages = std::clamp(row.count, 0, 6);
        for (int i = 0; i < activeStages; ++i) {
            const CabinetFilterRecord& f = row.filters[i];
            const bool scaled =
                f.type == BiquadLowShelf || f.type == BiquadHighShelf || f.type == BiquadPeaking;
            const double g = scaled ? f.gainDb * static_cast<double>(eqScale) : f.gainDb;
            for (Biquad<T>* s : {&stagesLeft[i], &stagesRight[i]}) {
                s->Design(f.type, f.frequencyHz, f.q, g, static_cast<double>(sampleRate));
                s->ClearState();
            }
        }
        gainTarget = static_cast<T>(std::pow(10.0, row.outputGainDb / 20.0));
    }

    void DesignBand(int band, T db) {
        const UserEqProfile& row = kUserEqProfiles[std::clamp(type, 0, 3)];
        const double hz = band == 0 ? row.lowHz : band == 1 ? row.midHz : row.highHz;
        const double rowQ = band == 0 ? row.lowQ : band == 1 ? row.midQ : row.highQ;
        const double g = static_cast<double>(db);
        const double q = UserEqQ(g, rowQ);
        Biquad<T>& left = band == 0 ? lowLeft : band == 1 ? midLeft : highLeft;
        Biquad<T>& right = band == 0 ? lowRight : band == 1 ? midRight : highRight;
        left.Design(BiquadPeaking, hz, q, g, static_cast<double>(sampleRate));
        right.Design(BiquadPeaking, hz, q, g, static_cast<double>(sampleRate));
    }

    void updateUserEqFilters() {
        DesignBand(0, lowDb);
        DesignBand(1, midDb);
        DesignBand(2, highDb);
        designedLowDb = lowDb;
        designedMidDb = midDb;
        designedHighDb = highDb;
    }

    void processSamplePair(T& left, T& right) {
        using Rotary::Flush;
        for (int g = 0; g < activeStages; ++g) {
            left = Flush(stagesLeft[g](left));
            right = Flush(stagesRight[g](right));
        }
        lowDb += (lowGainDb + lowOffsetDb - lowDb) * eqSmoothing;
        if (std::fabs(lowDb - designedLowDb) > T(0.02f)) {
            DesignBand(0, lowDb);
            designedLowDb = lowDb;
        }
        midDb += (midGainDb - midDb) * eqSmoothing;
        if (std::fabs(midDb - designedMidDb) > T(0.02f)) {
            DesignBand(1, midDb);
            designedMidDb = midDb;
        }
        highDb += (highGainDb + highOffsetDb - highDb) * eqSmoothing;
        if (std::fabs(highDb - designedHighDb) > T(0.02f)) {
            DesignBand(2, highDb);
            designedHighDb = highDb;
        }
        left = Flush(lowLeft(left));
        right = Flush(lowRight(right));
        left = Flush(midLeft(left));
        right = Flush(midRight(right));
        left = Flush(highLeft(left));
        right = Flush(highRight(right));
        gain += (gainTarget - gain) * gainSmoothing;
        left *= gain;
        right *= gain;
    }
};

// A short damped room: pre-delay, high-pass and two comb-and-allpass
// networks, the second (slightly longer) feeding the second channel.
template <typename T>
struct RoomProcessor {
    struct Ring {
        std::vector<T> data;
        std::int32_t index = 0;
        void Reset(int size) {
            data.assign(static_cast<std::size_t>(std::max(1, size)), T(0));
            index = 0;
        }
        T& Current() { return data[static_cast<std::size_t>(index)]; }
        void Advance() {
            if (++index >= static_cast<std::int32_t>(data.size())) {
                index = 0;
            }
        }
    };
    struct Network {
        Ring combs[4];
        T feedback[4] = {};
        T combState[4] = {};
        Ring allpass1, allpass2;

        T process(T x, T damping) {
            using Rotary::Flush;
            T s = T(0);
            for (int i = 0; i < 4; ++i) {
                T& slot = combs[i].Current();
                const T y = slot;
                combState[i] = Flush(y + (combState[i] - y) * damping);
                slot = combState[i] * feedback[i] + x;
                combs[i].Advance();
                s += y;
            }
            auto allpass = [](Ring& ring, T in) {
                T& slot = ring.Current();
                const T z = slot;
                const T v = Flush(T(0.7f) * z + in);
                slot = v;
                ring.Advance();
                return z - T(0.7f) * v;
            };
            return allpass(allpass2, allpass(allpass1, s));
        }
    };

    Ring predelay;
    Biquad<T> highPass;
    Network networks[2];
    T damping = T(0);
    T normalization = T(1);
    T level = T(0), levelSmoothing = T(1);

    static T LevelFor(T closeness) {
        return std::pow(T(10), (T(-48) * std::clamp(closeness, T(0), T(1)) - T(12)) / T(20));
    }

    // May allocate.
    void prepareRoom(T rate, T closeness) {
        auto nearest = [](double x) { return static_cast<int>(std::round(x)); };
        const double sr = static_cast<double>(rate);
        predelay.Reset(std::max(1, nearest(0.01 * sr)));
        highPass.Design(BiquadHighPass, 150.0, 0.7071067811865476, 0.0, sr);
        highPass.ClearState();
        damping = static_cast<T>(std::exp(-2.0 * 3.14159265358979323846 * 4000.0 / sr));
        for (int k = 0; k < 2; ++k) {
            const double o = 0.5 * k;
            Network& n = networks[k];
            for (int i = 0; i < 4; ++i) {
                const int M =
                    std::max(1, nearest((static_cast<double>(LESLIE_ROOM_COMB_MS[i]) + o) * 0.001 * sr));
                n.combs[i].Reset(M);
                n.feedback[i] = static_cast<T>(std::pow(10.0, -3.0 * M / (0.6 * sr)));
                n.combState[i] = T(0);
            }
            n.allpass1.Reset(std::max(1, nearest((o + 5.0) * 0.001 * sr)));
            n.allpass2.Reset(std::max(1, nearest((o + 1.7) * 0.001 * sr)));
        }
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double f = static_cast<double>(networks[0].feedback[i]);
            sum += 1.0 / (1.0 - f * f);
        }
        normalization = static_cast<T>(1.0 / std::sqrt(sum));
        levelSmoothing = static_cast<T>(1.0 - std::exp(-1.0 / (0.03 * sr)));
        level = LevelFor(closeness);
    }

    void processSamplePair(T& left, T& right, bool twoChannels, T levelTarget) {
        level += (levelTarget - level) * levelSmoothing;
        const T send = twoChannels ? (left + right) / T(2) : left;
        T& slot = predelay.Current();
        const T d = slot;
        slot = send;
        predelay.Advance();
        const T h = Rotary::Flush(highPass(d));
        const T r1 = networks[0].process(h, damping);
        const T r2 = twoChannels ? networks[1].process(h, damping) * normalization : T(0);
        left += normalization * r1 * level;
        right += r2 * level;
    }
};

} // namespace Quendra
