#pragma once

// The twelve filter shapes of the band family (six shapes, two orders), the
// Filter argument of DynEq<T, Filter>. Each shape keeps its own coefficient
// targets, states and detector filter and offers the same small set of
// operations to DynEq:
//   SetCutoff(f), SetQuality(q)   redesign from the stored values;
//   ApplyGain(p)                  p is the inverse linear gain in force;
//   IsUnity()                     the applied gain is exactly 0 dB;
//   Detect(x)                     one detector sample, rectified;
//   Tick(x), TickGlide(x)         one output sample (targets / glided);
//   Settled(), Reset(), SetSmooth(s);
//   ExportInline(stage)           the coefficients and state addresses of
//                                 Tick, for the channel EQ's cascade;
//   InlineStep(c, s, x)           Tick on those coefficients and states.
// kAlwaysProcess marks the shapes that change the signal at any gain.

#include "SignalCore/ChannelEQ/DynEqBase.h"
#include "SignalCore/ChannelEQ/DynEqSections.h"

#include <cmath>
#include <initializer_list>

// Fills a stage: kernel, coefficients in InlineStep's order, state addresses.
template <typename T>
void FillStage(CascadeStage<T>& stage, InlineKind kind, std::initializer_list<T> coefficients,
               std::initializer_list<T*> states) {
    stage.kind = kind;
    int i = 0;
    for (T c : coefficients) {
        stage.c[i++] = c;
    }
    stage.stateCount = 0;
    for (T* state : states) {
        stage.s[stage.stateCount] = *state;
        stage.home[stage.stateCount++] = state;
    }
}

// ---------------------------------------------------------------- peaks ----

// What the four peak shapes share: the prewarped centre g, the damping k =
// 1/q and the root of the inverse gain each section carries. A change
// redesigns the shape's sections (Derived::Rebuild) and, for cutoff and
// quality, its detector (Derived::DesignDetector). Static dispatch: nothing
// virtual runs on the audio thread.
template <typename Derived, typename T>
class PeakShape {
public:
    static constexpr bool kAlwaysProcess = false;

    void SetCutoff(T f) {
        cutoffRaw_ = f;
        g_ = Quendra::DSP::EqMath::TanPi(Quendra::DSP::EqMath::LimitFrequency(f));
        Self().Rebuild();
        Self().DesignDetector();
    }
    void SetQuality(T q) {
        k_ = T(1) / q;
        Self().Rebuild();
        Self().DesignDetector();
    }
    bool IsUnity() const { return gainRoot_ == T(1); }

protected:
    void SetGainRoot(T root) {
        gainRoot_ = root;
        Self().Rebuild();
    }

    T cutoffRaw_ = T(0.2);
    T g_ = T(0);
    T k_ = T(1);
    T gainRoot_ = T(1);

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// A bell whose damping follows the square root of the inverse gain.
template <typename T>
class SecondOrderPeak : public PeakShape<SecondOrderPeak<T>, T> {
    using PeakShape<SecondOrderPeak<T>, T>::g_;
    using PeakShape<SecondOrderPeak<T>, T>::k_;
    using PeakShape<SecondOrderPeak<T>, T>::gainRoot_;
    friend class PeakShape<SecondOrderPeak<T>, T>;

public:
    void ApplyGain(T p) { this->SetGainRoot(p); }
    T Detect(T x) { return std::abs(detector_.TickNormalisedBandPass(x)); }
    T Tick(T x) { return x + mixGain_ * bell_.TickNormalisedBandPass(x); }
    static constexpr int kInlineCoefficients = 4;
    static constexpr int kInlineStates = 2;
    static T InlineStep(const T* c, T* s, T x) {
        return x + c[3] * SvfSection<T>::StepNormalisedBandPass(x, c[0], c[1], c[2], s[0], s[1]);
    }
    void ExportInline(CascadeStage<T>& stage) {
        FillStage<T>(stage, InlineKind::Peak2, {bell_.g, bell_.r, bell_.h, mixGain_}, {&bell_.s1, &bell_.s2});
    }
    T TickGlide(T x) {
        bell_.Glide();
        return x + mixGain_ * bell_.TickNormalisedBandPass(x, bell_.gCurrent, bell_.rCurrent, bell_.glidedH);
    }
    bool Settled() const { return bell_.Settled(); }
    void Reset() { bell_.ResetStates(); }
    void SetSmooth(T s) { bell_.gSmoothing = bell_.rSmoothing = s; }

    const SvfSection<T>& Bell() const { return bell_; }
    T MixGain() const { return mixGain_; }

private:
    void Rebuild() {
        bell_.Design(g_, std::sqrt(gainRoot_) * k_);
        mixGain_ = T(1) / gainRoot_ - T(1);
    }
    void DesignDetector() { detector_.Design(g_, k_); }

    SvfSection<T> bell_;
    T mixGain_ = T(0);
    SvfSection<T> detector_;
};

// Two bells with the dampings of a fourth-order Butterworth split, each
// carrying half of the gain in dB.
template <typename T>
class FourthOrderPeak : public PeakShape<FourthOrderPeak<T>, T> {
    using PeakShape<FourthOrderPeak<T>, T>::g_;
    using PeakShape<FourthOrderPeak<T>, T>::k_;
    using PeakShape<FourthOrderPeak<T>, T>::gainRoot_;
    friend class PeakShape<FourthOrderPeak<T>, T>;

public:
    void ApplyGain(T p) { this->SetGainRoot(std::sqrt(p)); }
    T Detect(T x) {
        const T a = detectorA_.TickNormalisedBandPass(x);
        return std::abs(detectorB_.TickNormalisedBandPass(a));
    }
    T Tick(T x) {
        const T u = x + m1_ * s1_.Tick(x).bp;
        return u + m2_ * s2_.Tick(u).bp;
    }
    static constexpr int kInlineCoefficients = 8;
    static constexpr int kInlineStates = 4;
    static T InlineStep(const T* c, T* s, T x) {
        const T u = x + c[3] * SvfSection<T>::Step(x, c[0], c[1], c[2], s[0], s[1]).bp;
        return u + c[7] * SvfSection<T>::Step(u, c[4], c[5], c[6], s[2], s[3]).bp;
    }
    void ExportInline(CascadeStage<T>& stage) {
        FillStage<T>(stage, InlineKind::Peak4,
                     {s1_.g, s1_.twoRPlusG, s1_.h, m1_, s2_.g, s2_.twoRPlusG, s2_.h, m2_},
                     {&s1_.s1, &s1_.s2, &s2_.s1, &s2_.s2});
    }
    T TickGlide(T x) {
        s1_.Glide();
        s2_.Glide();
        const T u = x + m1_ * s1_.Tick(x, s1_.gCurrent, s1_.glidedTwoRPlusG, s1_.glidedH).bp;
        return u + m2_ * s2_.Tick(u, s2_.gCurrent, s2_.glidedTwoRPlusG, s2_.glidedH).bp;
    }
    bool Settled() const { return s1_.Settled() && s2_.Settled(); }
    void Reset() {
        s1_.ResetStates();
        s2_.ResetStates();
    }
    void SetSmooth(T s) { s1_.gSmoothing = s1_.rSmoothing = s2_.gSmoothing = s2_.rSmoothing = s; }

    const SvfSection<T>& Section(int i) const { return i == 0 ? s1_ : s2_; }
    const SvfSection<T>& DetectorSection(int i) const { return i == 0 ? detectorA_ : detectorB_; }
    T Mix(int i) const { return i == 0 ? m1_ : m2_; }

private:
    // Every gain change rebuilds both sections; g is kept from the last
    // cutoff (the same value a fresh tangent of the stored cutoff gives).
    void Rebuild() {
        const T r1 = k_ * EQConsts<T>::CosPiEights * gainRoot_;
        const T r2 = k_ * EQConsts<T>::CosThreePiEights * gainRoot_;
        s1_.Design(g_, r1);
        s2_.Design(g_, r2);
        m1_ = T(2) * r1 * (T(1) / gainRoot_ - T(1));
        m2_ = T(2) * r2 * (T(1) / gainRoot_ - T(1));
    }
    void DesignDetector() {
        const T kd = k_;
        const double t = static_cast<double>(g_);
        if (kd > T(1)) {
            const T m = std::sqrt(kd + std::sqrt(kd * kd - T(1)));
            detectorA_.Design(static_cast<T>(static_cast<double>(m) * t), EQConsts<T>::OneOverSqrt2);
            detectorB_.Design(static_cast<T>(t / static_cast<double>(m)), EQConsts<T>::OneOverSqrt2);
        } else {
            const T p = std::sqrt(T(1) + kd);
            const T n = std::sqrt(T(1) - kd);
            detectorA_.Design(g_, (p + n) / T(2));
            detectorB_.Design(g_, (p - n) / T(2));
        }
    }

    SvfSection<T> s1_, s2_;
    T m1_ = T(0), m2_ = T(0);
    SvfSection<T> detectorA_, detectorB_;
};

// A band shelf: flat top around the centre, falling to 0 dB on both sides.
template <typename T>
class SecondOrderWidePeak : public PeakShape<SecondOrderWidePeak<T>, T> {
    using PeakShape<SecondOrderWidePeak<T>, T>::g_;
    using PeakShape<SecondOrderWidePeak<T>, T>::k_;
    using PeakShape<SecondOrderWidePeak<T>, T>::gainRoot_;
    friend class PeakShape<SecondOrderWidePeak<T>, T>;

public:
    void ApplyGain(T p) { this->SetGainRoot(std::sqrt(p)); }
    T Detect(T x) { return std::abs(detector_.Tick(x).lp); }
    T Tick(T x) { return Mix(section_.Tick(x), gainRoot_); }
    T TickGlide(T x) {
        section_.Glide();
        return Mix(section_.Tick(x), gainRoot_);
    }
    static constexpr int kInlineCoefficients = 6;
    static constexpr int kInlineStates = 4;
    static T InlineStep(const T* c, T* s, T x) { return Mix(WideSection<T>::StepOn(x, c, s), c[5]); }
    void ExportInline(CascadeStage<T>& stage) {
        WideSection<T>& w = section_;
        FillStage<T>(stage, InlineKind::WidePeak2, {w.a, w.P, w.h, w.w, w.W, gainRoot_},
                     {&w.states.s1, &w.states.s2, &w.states.z1, &w.states.z2}); // StepOn's order
    }
    bool Settled() const { return std::abs(section_.wCopy - section_.w) < section_.smoothingThreshold; }
    void Reset() { section_.ResetStates(); }
    void SetSmooth(T s) { section_.smoothing = s; }

    const WideSection<T>& Section() const { return section_; }
    T GainRoot() const { return gainRoot_; }

private:
    static T Mix(const typename WideSection<T>::Outputs& o, T gainRoot) {
        return o.hp + (EQConsts<T>::sqrt2 / gainRoot) * o.bp + o.lp / (gainRoot * gainRoot);
    }
    void Rebuild() { section_.Design(g_, std::sqrt(gainRoot_) * k_); }
    void DesignDetector() { detector_.Design(g_, k_); }

    WideSection<T> section_;
    WideSection<T> detector_;
};

// Two band-shelf sections in series with the fourth-order Butterworth
// prototype dampings, each carrying half of the gain in dB.
template <typename T>
class FourthOrderWidePeak : public PeakShape<FourthOrderWidePeak<T>, T> {
    using PeakShape<FourthOrderWidePeak<T>, T>::g_;
    using PeakShape<FourthOrderWidePeak<T>, T>::k_;
    using PeakShape<FourthOrderWidePeak<T>, T>::gainRoot_;
    friend class PeakShape<FourthOrderWidePeak<T>, T>;

public:
    FourthOrderWidePeak() {
        s1_.a = detector1_.a = EQConsts<T>::CosThreePiEights;
        s2_.a = detector2_.a = EQConsts<T>::CosPiEights;
    }
    void ApplyGain(T p) { this->SetGainRoot(static_cast<T>(std::pow(static_cast<double>(p), 0.25))); }
    T Detect(T x) {
        const T l = detector1_.Tick(x).lp;
        return std::abs(detector2_.Tick(l).lp);
    }
    T Tick(T x) {
        const T u = Mix(s1_.Tick(x), EQConsts<T>::CosThreePiEights, gainRoot_);
        return Mix(s2_.Tick(u), EQConsts<T>::CosPiEights, gainRoot_);
    }
    static constexpr int kInlineCoefficients = 11;
    static constexpr int kInlineStates = 8;
    static T InlineStep(const T* c, T* s, T x) {
        const T u = Mix(WideSection<T>::StepOn(x, c, s), EQConsts<T>::CosThreePiEights, c[10]);
        return Mix(WideSection<T>::StepOn(u, c + 5, s + 4), EQConsts<T>::CosPiEights, c[10]);
    }
    void ExportInline(CascadeStage<T>& stage) {
        FillStage<T>(stage, InlineKind::WidePeak4,
                     {s1_.a, s1_.P, s1_.h, s1_.w, s1_.W, s2_.a, s2_.P, s2_.h, s2_.w, s2_.W, gainRoot_},
                     {&s1_.states.s1, &s1_.states.s2, &s1_.states.z1, &s1_.states.z2, &s2_.states.s1,
                      &s2_.states.s2, &s2_.states.z1, &s2_.states.z2});
    }
    T TickGlide(T x) {
        s1_.Glide();
        s2_.Glide();
        return Tick(x);
    }
    bool Settled() const { return std::abs(s1_.wCopy - s1_.w) < s1_.smoothingThreshold; }
    // Both sections restart; the detector keeps its states.
    void Reset() {
        s1_.ResetStates();
        s2_.ResetStates();
    }
    void SetSmooth(T s) { s1_.smoothing = s2_.smoothing = s; }

    const WideSection<T>& Section(int i) const { return i == 0 ? s1_ : s2_; }
    T GainRoot() const { return gainRoot_; }

private:
    static T Mix(const typename WideSection<T>::Outputs& o, T a, T gainRoot) {
        return o.hp + (T(2) * a / gainRoot) * o.bp + o.lp / (gainRoot * gainRoot);
    }
    void Rebuild() {
        const T width = std::sqrt(gainRoot_) * k_;
        s1_.Design(g_, width);
        s2_.Design(g_, width);
    }
    void DesignDetector() {
        detector1_.Design(g_, k_);
        detector2_.Design(g_, k_);
    }

    WideSection<T> s1_, s2_;
    WideSection<T> detector1_, detector2_;
};

// -------------------------------------------------------- section chains ----

// The chain of state-variable sections the shelf and pass shapes run the
// signal through, with the operations that only walk the chain. Plain
// (non-virtual) members: the shapes are used by value on the audio thread.
template <typename T, int Sections>
class SvfSectionChain {
public:
    bool Settled() const {
        for (int i = 0; i < Sections; ++i) {
            if (!section_[i].Settled()) {
                return false;
            }
        }
        return true;
    }
    void Reset() {
        for (int i = 0; i < Sections; ++i) {
            section_[i].ResetStates();
        }
    }
    void SetSmooth(T s) {
        for (int i = 0; i < Sections; ++i) {
            section_[i].gSmoothing = section_[i].rSmoothing = s;
        }
    }

    const SvfSection<T>& Section(int i) const { return section_[i]; }

protected:
    SvfSection<T> section_[Sections];
};

// --------------------------------------------------------------- shelves ----

// Low (High = false) or high shelf of second (Sections = 1) or fourth
// (Sections = 2) order. The gain sets the amplitude a, which moves the
// corner and the output mix.
template <typename T, bool High, int Sections>
class ShelfFilter : public SvfSectionChain<T, Sections> {
    using SvfSectionChain<T, Sections>::section_;

public:
    static constexpr bool kAlwaysProcess = false;
    // The detector's quality is the float sqrt(2) in both precisions.
    static constexpr float kDetectorQuality = 1.41421354f;

    void SetCutoff(T f) {
        shelfFreq_ = f;
        RebuildTargets();
        DesignDetector();
    }
    void SetQuality(T q) {
        shelfDamping_ = T(1) / q;
        RebuildTargets();
        DesignDetector();
    }
    void ApplyGain(T s) {
        if constexpr (Sections == 1) {
            shelfAmplitude_ = std::sqrt(T(1) / s);
        } else {
            shelfAmplitude_ = static_cast<T>(std::pow(static_cast<double>(T(1) / s), 0.25));
        }
        RebuildTargets();
        const T a = shelfAmplitude_;
        inputMix_ = a;
        bandPassMix_ = T(0);
        if constexpr (High) {
            highPassMix_ = a * a - a;
            lowPassMix_ = T(1) - a;
        } else {
            highPassMix_ = T(1) - a;
            lowPassMix_ = a * a - a;
        }
    }
    bool IsUnity() const { return shelfAmplitude_ == T(1); }
    T Detect(T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            if constexpr (High) {
                y = detector_[i].Tick(y).hp;
            } else {
                y = detector_[i].TickLowPass(y);
            }
        }
        return std::abs(y);
    }
    T Tick(T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            y = MixOut(y, section_[i].Tick(y), inputMix_, highPassMix_, bandPassMix_, lowPassMix_);
        }
        return y;
    }
    // Coefficients: (g, 2r + g, h) per section, then the input, high-,
    // band- and low-pass mixes.
    static constexpr int kInlineCoefficients = 3 * Sections + 4;
    static constexpr int kInlineStates = 2 * Sections;
    static T InlineStep(const T* c, T* s, T x) {
        constexpr int m = 3 * Sections;
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            y = MixOut(y,
                       SvfSection<T>::Step(y, c[3 * i], c[3 * i + 1], c[3 * i + 2], s[2 * i], s[2 * i + 1]),
                       c[m], c[m + 1], c[m + 2], c[m + 3]);
        }
        return y;
    }
    void ExportInline(CascadeStage<T>& stage) {
        constexpr InlineKind kind = High ? (Sections == 1 ? InlineKind::HighShelf2 : InlineKind::HighShelf4)
                                         : (Sections == 1 ? InlineKind::LowShelf2 : InlineKind::LowShelf4);
        SvfSection<T>& a = section_[0];
        SvfSection<T>& b = section_[Sections - 1];
        if constexpr (Sections == 1) {
            FillStage<T>(stage, kind,
                         {a.g, a.twoRPlusG, a.h, inputMix_, highPassMix_, bandPassMix_, lowPassMix_},
                         {&a.s1, &a.s2});
        } else {
            FillStage<T>(stage, kind,
                         {a.g, a.twoRPlusG, a.h, b.g, b.twoRPlusG, b.h, inputMix_, highPassMix_, bandPassMix_,
                          lowPassMix_},
                         {&a.s1, &a.s2, &b.s1, &b.s2});
        }
    }
    T TickGlide(T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            SvfSection<T>& s = section_[i];
            s.Glide();
            y = MixOut(y, s.Tick(y, s.gCurrent, s.glidedTwoRPlusG, s.glidedH), inputMix_, highPassMix_,
                       bandPassMix_, lowPassMix_);
        }
        return y;
    }
    const SvfSection<T>& DetectorSection(int i) const { return detector_[i]; }
    T Amplitude() const { return shelfAmplitude_; }
    T InputMix() const { return inputMix_; }
    T HighPassMix() const { return highPassMix_; }
    T BandPassMix() const { return bandPassMix_; }
    T LowPassMix() const { return lowPassMix_; }

private:
    static T MixOut(T x, const typename SvfSection<T>::Outputs& o, T in, T hp, T bp, T lp) {
        if constexpr (Sections == 1) {
            return in * x + hp * o.hp + lp * o.lp;
        } else {
            return in * x + hp * o.hp + bp * o.bp + lp * o.lp;
        }
    }
    void RebuildTargets() {
        const T a = shelfAmplitude_;
        const T factor = High ? a / (T(1) + a) : T(1) + T(1) / a;
        const T shifted = shelfFreq_ * factor;
        const T fc = shifted < Quendra::DSP::EqMath::kMaxFrequency<T>
                         ? shifted
                         : Quendra::DSP::EqMath::kMaxFrequency<T>;
        const T g = Quendra::DSP::EqMath::TanPi(fc);
        if constexpr (Sections == 1) {
            section_[0].Design(g, shelfDamping_);
        } else {
            section_[0].Design(g, EQConsts<T>::CosPiEights * shelfDamping_);
            section_[1].Design(g, EQConsts<T>::CosThreePiEights * shelfDamping_);
        }
    }
    void DesignDetector() {
        const T g = Quendra::DSP::EqMath::TanPi(Quendra::DSP::EqMath::LimitFrequency(shelfFreq_));
        const T r = Sections == 1 ? T(1) / static_cast<T>(kDetectorQuality) : EQConsts<T>::OneOverSqrt2;
        for (int i = 0; i < Sections; ++i) {
            detector_[i].Design(g, r);
        }
    }

    T shelfFreq_ = T(0.2);
    T shelfDamping_ = T(1);
    T shelfAmplitude_ = T(1);
    T inputMix_ = T(1);
    T highPassMix_ = T(0);
    T bandPassMix_ = T(0);
    T lowPassMix_ = T(0);
    SvfSection<T> detector_[Sections];
};

template <typename T>
class SecondOrderLowShelf : public ShelfFilter<T, false, 1> {};
template <typename T>
class FourthOrderLowShelf : public ShelfFilter<T, false, 2> {};
template <typename T>
class SecondOrderHighShelf : public ShelfFilter<T, true, 1> {};
template <typename T>
class FourthOrderHighShelf : public ShelfFilter<T, true, 2> {};

// ----------------------------------------------------- high- and low-pass ----

// Unity-gain pass filters; the band's gain is a broadband output factor.
// Their dynamics follow the rectified detector sample (input or sidechain)
// directly, since they have no frequency region of their own to watch.
template <typename T, bool High, int Sections>
class PassFilter : public SvfSectionChain<T, Sections> {
    using SvfSectionChain<T, Sections>::section_;

public:
    static constexpr bool kAlwaysProcess = true;

    void SetCutoff(T f) {
        cutoffRaw_ = f;
        Design();
    }
    void SetQuality(T q) {
        invQuality_ = T(1) / q;
        Design();
    }
    void ApplyGain(T p) { outputGain_ = T(1) / p; }
    bool IsUnity() const { return false; }
    T Detect(T x) { return std::abs(x); }
    T Tick(T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            if constexpr (High) {
                y = section_[i].Tick(y).hp;
            } else {
                y = section_[i].TickLowPass(y);
            }
        }
        return y * outputGain_;
    }
    // Coefficients: (g, 2r + g, h) per section, then the output gain.
    static constexpr int kInlineCoefficients = 3 * Sections + 1;
    static constexpr int kInlineStates = 2 * Sections;
    static T InlineStep(const T* c, T* s, T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            if constexpr (High) {
                y = SvfSection<T>::Step(y, c[3 * i], c[3 * i + 1], c[3 * i + 2], s[2 * i], s[2 * i + 1]).hp;
            } else {
                y = SvfSection<T>::StepLowPass(y, c[3 * i], c[3 * i + 2], s[2 * i], s[2 * i + 1]);
            }
        }
        return y * c[3 * Sections];
    }
    void ExportInline(CascadeStage<T>& stage) {
        constexpr InlineKind kind = High ? (Sections == 1 ? InlineKind::HighPass2 : InlineKind::HighPass4)
                                         : (Sections == 1 ? InlineKind::LowPass2 : InlineKind::LowPass4);
        SvfSection<T>& a = section_[0];
        SvfSection<T>& b = section_[Sections - 1];
        if constexpr (Sections == 1) {
            FillStage<T>(stage, kind, {a.g, a.twoRPlusG, a.h, outputGain_}, {&a.s1, &a.s2});
        } else {
            FillStage<T>(stage, kind, {a.g, a.twoRPlusG, a.h, b.g, b.twoRPlusG, b.h, outputGain_},
                         {&a.s1, &a.s2, &b.s1, &b.s2});
        }
    }
    T TickGlide(T x) {
        T y = x;
        for (int i = 0; i < Sections; ++i) {
            SvfSection<T>& s = section_[i];
            s.Glide();
            if constexpr (High) {
                y = s.Tick(y, s.gCurrent, s.glidedTwoRPlusG, s.glidedH).hp;
            } else {
                y = s.TickLowPass(y, s.gCurrent, s.glidedH);
            }
        }
        return y * outputGain_;
    }
    T OutputGain() const { return outputGain_; }

private:
    void Design() {
        const T fc = Quendra::DSP::EqMath::LimitFrequency(cutoffRaw_);
        if constexpr (Sections == 1) {
            section_[0].DesignPass(Quendra::DSP::EqMath::TanPi(fc), invQuality_);
        } else {
            // Two sections whose dampings split 1/q: Butterworth pairs spread
            // apart below quality 1, a resonant pair at or above it.
            const T a = invQuality_;
            T r1 = EQConsts<T>::OneOverSqrt2, r2 = EQConsts<T>::OneOverSqrt2;
            T m1 = T(1), m2 = T(1);
            if (a > T(1)) {
                const T w = std::sqrt(std::sqrt(a * a - T(1)) + a);
                m1 = w;
                m2 = T(1) / w;
            } else {
                const T p = std::sqrt(T(1) + a);
                const T n = std::sqrt(T(1) - a);
                r1 = (p + n) / T(2);
                r2 = (p - n) / T(2);
            }
            // Tuned like the second order: at most 0.499 cycles per sample.
            const double t = std::tan(Quendra::DSP::EqMath::kPi * static_cast<double>(fc));
            section_[0].DesignPass(static_cast<T>(static_cast<double>(m1) * t), r1);
            section_[1].DesignPass(static_cast<T>(static_cast<double>(m2) * t), r2);
        }
    }

    T cutoffRaw_ = T(0.2);
    T invQuality_ = T(1);
    T outputGain_ = T(1);
};

template <typename T>
class SecondOrderHighPass : public PassFilter<T, true, 1> {};
template <typename T>
class FourthOrderHighPass : public PassFilter<T, true, 2> {};
template <typename T>
class SecondOrderLowPass : public PassFilter<T, false, 1> {};
template <typename T>
class FourthOrderLowPass : public PassFilter<T, false, 2> {};
