#pragma once

// An envelope pair (volume and pan) cooked for the mixer: a list of steps,
// each a stretch of samples from its start position on, whose left and right
// gains are a straight ramp (gain + slope x offset), a geometric run (gain x
// ratio^offset, the logarithmic shape) or, for other curved shapes, the exact
// curve evaluated per sample. The mixer reads it through a
// cursor on the audio thread: the reading members (Reposition*, SetOffset,
// VolFact, GetGains, ApplyStereo) never allocate or lock. Cook, the copy,
// SoftMergeFrom, MultiplyByEvol and DivideByEvol allocate: cook off the audio
// thread and hand the result over.

#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/EnvelopeContainer.h"
#include "QuendraCore/TimeBase/PanLaw.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Quendra::Mixing {

template <typename T>
class cook_vol_evol {
public:
    struct Step {
        long long start;
        double gainL, gainR;   // at start
        double slopeL, slopeR; // per sample: added (ramp) or multiplied (geometric)
        int curve;             // index into the curve table, or kRamp, kGeometric
    };
    static constexpr int kRamp = -1;
    // A logarithmic segment of the volume under a constant pan: each sample's
    // gain is the previous one times the slope.
    static constexpr int kGeometric = -2;

    // Constant gains, no steps.
    cook_vol_evol(T left = T(1), T right = T(1), T crossLeft = T(0), T crossRight = T(0));
    cook_vol_evol(const cook_vol_evol& other);
    cook_vol_evol& operator=(const cook_vol_evol& other);
    ~cook_vol_evol();

    // Builds the steps of both sides: gain = factor x volume x pan-law gain of
    // the pan value (pan position = -value). A null or empty volume envelope
    // counts as 1, a null or empty pan envelope as no panning. The cross
    // factors are kept for the mixer as they are.
    void Cook(vol_evol* volume, vol_evol* pan, T left, T right, T crossLeft, T crossRight, QuendraPanLaw law);
    void Cook(EnvelopeDataContainerBase* volume, EnvelopeDataContainerBase* pan, T left, T right, T crossLeft,
              T crossRight, QuendraPanLaw law);

    // Places the cursor at a position.
    void RepositionAutomation(long long position);
    // Moves the cursor forwards only (an earlier position is ignored).
    void RepositionForward(long long position);
    // Moves the cursor forward to a position and takes the gains there.
    void SetOffset(long long position) { RepositionForward(position); }

    // The gains at the cursor.
    T VolFact() const { return currentL_; }
    T GetCurrentLeft() const { return currentL_; }
    T GetCurrentRight() const { return currentR_; }
    T GetCrossLeft() const { return crossL_; }
    T GetCrossRight() const { return crossR_; }
    std::size_t GetNumSteps() const { return steps_.size(); }
    const std::vector<Step>& GetSteps() const { return steps_; }
    // No further change after the cursor.
    bool IsConstant() const;
    // The cursor lies in the last step.
    bool IsFinished() const;

    // Writes the gains of `frames` samples from the cursor and moves it on.
    void GetGains(T* left, T* right, int frames);
    // Multiplies the two channels by the gains from the cursor and moves it on.
    void ApplyStereo(T* left, T* right, int frames);
    // The gains at a time, leaving the cursor alone.
    void GainsAt(long long time, T& left, T& right) const;

    // This becomes `source`, entered by a ramp from oldGains (left, right) at
    // `position` to the source's gains `length` samples later.
    void SoftMergeFrom(const T* oldGains, long long position, const cook_vol_evol& source, int length);
    // Multiplies (divides) the gains by another cooked envelope from a
    // position on; a zero divisor gives 0.
    void MultiplyByEvol(const cook_vol_evol& other, long long position);
    void DivideByEvol(const cook_vol_evol& other, long long position);

private:
    struct Curve;
    struct Modifier;

    void Evaluate(std::size_t step, long long time, double& left, double& right) const;
    // Moves the cursor to `time` (forwards) and gives the full gains there.
    void AdvanceAndEvaluate(long long time, double& left, double& right);
    void ApplyModifiersAt(long long time, double& left, double& right);
    void UpdateCurrent();
    // Calls gain(index, left, right) for `frames` samples from the cursor and
    // moves the cursor on.
    template <typename F>
    void ForEachGain(int frames, F&& gain);
    std::size_t StepAt(long long time) const;

    std::vector<Step> steps_;
    std::vector<Curve> curves_;
    std::vector<Modifier> modifiers_;
    double factorL_ = 1.0, factorR_ = 1.0;
    QuendraPanLaw law_ = QuendraPanLawLinear;
    T crossL_ = T(0), crossR_ = T(0);
    T currentL_ = T(1), currentR_ = T(1);
    long long position_ = 0;
    std::size_t step_ = 0;
};

extern template class cook_vol_evol<float>;
extern template class cook_vol_evol<double>;

} // namespace Quendra::Mixing
