#pragma once

// Building blocks of the band filter shapes: the trapezoidal state-variable
// section, the wide (band-shelf) section and the precision rules shared by
// every shape. Header-only: the shapes are instantiated in DynEq.cpp.
//
// Precision: 64-bit members compute in double. 32-bit members store float
// coefficients but evaluate tangents and the gain exponentials in double
// (with ln 10 rounded to float) and round the results back.

#include <algorithm>
#include <cmath>
#include <type_traits>

template <typename T>
struct EQConsts {
    static constexpr T sqrt2 = T(1.4142135623730951);
    static constexpr T OneOverSqrt2 = T(0.7071067811865476);
    static constexpr T CosPiEights = T(0.9238795325112867);
    static constexpr T CosThreePiEights = T(0.38268343236508984);
};

namespace Quendra::DSP::EqMath {

inline constexpr double kPi = 3.141592653589793;

// ln 10 as each precision uses it.
template <typename T>
inline constexpr double kLn10 = std::is_same_v<T, float> ? 2.3025851249694824 : 2.302585092994046;

// The highest normalised frequency a section is tuned to.
template <typename T>
inline constexpr T kMaxFrequency = T(0.499);

// min(f, 0.499), with a NaN coming out as the limit.
template <typename T>
inline T LimitFrequency(T f) {
    return f < kMaxFrequency<T> ? f : kMaxFrequency<T>;
}

// tan(pi * f), evaluated in double and rounded to T.
template <typename T>
inline T TanPi(T f) {
    return static_cast<T>(std::tan(kPi * static_cast<double>(f)));
}

// 10^(db * scale) through exp in double with the precision's ln 10.
template <typename T>
inline T DbPower(T db, double scale) {
    return static_cast<T>(std::exp(static_cast<double>(db) * scale * kLn10<T>));
}

} // namespace Quendra::DSP::EqMath

// A trapezoidal state-variable section with its coefficient targets, the
// glide cells of the smoothed loop and its two integrator states.
template <typename T>
struct SvfSection {
    T g = T(0);
    T r = T(1);
    T twoRPlusG = T(2);
    T h = T(1);
    T gCopy = T(0);
    T rCopy = T(1);
    T gCurrent = T(0);
    T gSmoothing = T(0.0001);
    T rCurrent = T(0);
    T rSmoothing = T(0.0001);
    T smoothingThreshold = T(0.001);
    T glidedTwoRPlusG = T(0);
    T glidedH = T(0);
    T s1 = T(0);
    T s2 = T(0);

    void Design(T newG, T newR) {
        g = newG;
        r = newR;
        twoRPlusG = T(2) * r + g;
        h = T(1) / (T(1) + T(2) * r * g + g * g);
    }
    // The pass shapes sum the denominator in this order.
    void DesignPass(T newG, T newR) {
        g = newG;
        r = newR;
        twoRPlusG = T(2) * r + g;
        h = T(1) / (T(2) * r * g + T(1) + g * g);
    }
    void ResetStates() {
        s1 = T(0);
        s2 = T(0);
        gCopy = T(0);
        gCurrent = T(0);
        rCurrent = T(0);
        rCopy = T(1);
        glidedTwoRPlusG = T(0);
        glidedH = T(0);
    }
    bool Settled() const {
        return std::abs(gCopy - g) < smoothingThreshold && std::abs(rCopy - r) < smoothingThreshold;
    }
    // One glide step; leaves the glided coefficients in gCurrent, glidedTwoRPlusG, glidedH.
    void Glide() {
        gCurrent = g * gSmoothing + gCurrent * (T(1) - gSmoothing);
        rCurrent = r * rSmoothing + rCurrent * (T(1) - rSmoothing);
        gCopy = gCurrent;
        rCopy = rCurrent;
        glidedTwoRPlusG = T(2) * rCurrent + gCurrent;
        glidedH = T(1) / (glidedTwoRPlusG * gCurrent + T(1));
    }

    struct Outputs {
        T hp, bp, lp;
    };
    // The recurrences on explicit coefficients and states (s1, s2): the
    // members below run them on the section's own states, the channel EQ's
    // inline cascade on copies held in registers.
    // High-pass form: all three outputs.
    static Outputs Step(T x, T gg, T tr, T hh, T& s1, T& s2) {
        const T hp = (x - tr * s1 - s2) * hh;
        const T bp = gg * hp + s1;
        const T lp = gg * bp + s2;
        s1 = bp + gg * hp;
        s2 = lp + gg * bp;
        return {hp, bp, lp};
    }
    // Low-pass form.
    static T StepLowPass(T x, T gg, T hh, T& s1, T& s2) {
        const T v = ((x - s2) * gg + s1) * hh;
        s1 = (v - s1) + v;
        const T lp = s2 + gg * v;
        s2 = lp + gg * v;
        return lp;
    }
    // Normalised band-pass (gain 1 at the centre).
    static T StepNormalisedBandPass(T x, T gg, T rr, T hh, T& s1, T& s2) {
        const T n = (gg * (T(2) * rr * x - s2) + s1) * hh;
        s1 = T(2) * n - s1;
        s2 = s2 + T(2) * gg * n;
        return n;
    }

    Outputs Tick(T x, T gg, T tr, T hh) { return Step(x, gg, tr, hh, s1, s2); }
    Outputs Tick(T x) { return Tick(x, g, twoRPlusG, h); }
    T TickLowPass(T x, T gg, T hh) { return StepLowPass(x, gg, hh, s1, s2); }
    T TickLowPass(T x) { return TickLowPass(x, g, h); }
    T TickNormalisedBandPass(T x, T gg, T rr, T hh) { return StepNormalisedBandPass(x, gg, rr, hh, s1, s2); }
    T TickNormalisedBandPass(T x) { return TickNormalisedBandPass(x, g, r, h); }
};

// A wide section: a state-variable prototype with coefficient P, whose
// integrators are moved to the centre frequency by two transform states
// driven by the warp w. Its three outputs mix into a band shelf.
template <typename T>
struct WideSection {
    // The section's states: prototype integrators and transform states.
    struct States {
        T s1, s2, z1, z2;
    };

    T a = EQConsts<T>::OneOverSqrt2; // prototype damping, fixed per section
    T w = T(0);                      // tan(pi * centre)
    T W = T(1);                      // width factor
    T P = T(0);
    T h = T(1);
    // Glide cells of w and W, and the test copy of w.
    T wCurrent = T(0);
    T WCurrent = T(0);
    T wCopy = T(0);
    T WCopy = T(1);
    T smoothing = T(0.0001);
    T smoothingThreshold = T(0.001);
    States states{T(0), T(0), T(0), T(0)};

    void Design(T newW, T newWidth) {
        w = newW;
        W = newWidth;
        P = T(2) * W * w / (T(1) + w * w);
        h = T(1) / (T(1) + T(2) * a * P + P * P);
    }
    void ResetStates() {
        states = States{T(0), T(0), T(0), T(0)};
        wCurrent = WCurrent = T(0);
        wCopy = T(0);
        WCopy = T(1);
    }
    struct Outputs {
        T hp, bp, lp;
    };
    // The recurrence on explicit coefficients and states, shared by the
    // members below and the channel EQ's inline cascade. The prototype runs
    // on (pp, hh); the transform on ww and WW. The two divisions stay: a
    // product with the reciprocal would round differently.
    static Outputs Step(T x, T aa, T pp, T hh, T ww, T WW, States& st) {
        const T hp = (x - (T(2) * aa + pp) * st.s1 - st.s2) * hh;
        const T bp = pp * hp + st.s1;
        const T lp = pp * bp + st.s2;
        const T d1 = st.z1 + ww * lp;
        const T d2 = st.z2 + ww * bp;
        st.z1 = d1 + ww * lp;
        st.z2 = d2 + ww * bp;
        const T norm = T(1) + ww * ww;
        st.s2 = ((T(2) * WW * bp - d1) * ww + lp - ww * st.z1) / norm;
        st.s1 = ((T(2) * WW * hp - d2) * ww + bp - ww * st.z2) / norm;
        return {hp, bp, lp};
    }
    // Step on a stage's coefficients (a, P, h, w, W) and states (s1, s2, z1, z2).
    static Outputs StepOn(T x, const T* c, T* s) {
        States st{s[0], s[1], s[2], s[3]};
        const Outputs o = Step(x, c[0], c[1], c[2], c[3], c[4], st);
        s[0] = st.s1;
        s[1] = st.s2;
        s[2] = st.z1;
        s[3] = st.z2;
        return o;
    }
    Outputs Tick(T x, T pp, T hh) { return Step(x, a, pp, hh, w, W, states); }
    Outputs Tick(T x) { return Tick(x, P, h); }
    // One glide step of w and W; P and h take the glided design.
    void Glide() {
        wCurrent = w * smoothing + wCurrent * (T(1) - smoothing);
        WCurrent = W * smoothing + WCurrent * (T(1) - smoothing);
        wCopy = wCurrent;
        WCopy = WCurrent;
        P = T(2) * WCurrent * wCurrent / (T(1) + wCurrent * wCurrent);
        h = T(1) / (T(1) + T(2) * a * P + P * P);
    }
};
