#pragma once

// The running bands of one channel of the channel EQ, in band order, as one
// cascade. A band with an inline form (no dynamics, no automation) runs as a
// stage: its coefficients are gathered when the bands' settings change, its
// filter states are copied into the stage before each block and written back
// after it, and its kernel keeps them in registers over each stretch of
// samples, with no call into the band. Any other band runs through its own
// processing call. The result equals running every band over the whole
// block in turn, bit for bit. Audio thread only; never allocates.

#include "SignalCore/ChannelEQ/DynEqBase.h"

template <typename T>
class BandCascade {
public:
    // Gathers the bands that take part: neither missing nor bypassed, and
    // for an inline band, changing the signal. A band without an inline form
    // is asked before each block whether it changes the signal, since its
    // dynamics may move its gain. Call after the bands' settings change.
    void Build(DynEqBase<T>* const* bands, const bool* bypassed, int bandCount);
    void MarkStale() { stale_ = true; }
    bool Stale() const { return stale_; }

    // Runs the cascade in place over one channel: positions offset,
    // offset + stride, ... When frameCount > 0, writes the dynamic gain of
    // each band that ran into dynamicGains[band index] (0 for an inline band).
    void Process(T* samples, int frameCount, int stride, int offset, float* dynamicGains);

    // Stages gathered, and of those the ones running inline.
    int StageCount() const { return count_; }
    int InlineCount() const;

private:
    void Run(T* x, int n, const int* running, int runningCount);
    void RunInline(T* x, int n, const int* stages, int stageCount);

    CascadeStage<T> stages_[kEqMaxBands];
    DynEqBase<T>* bands_[kEqMaxBands] = {};
    int bandIndex_[kEqMaxBands] = {};
    int count_ = 0;
    bool stale_ = true;
};

extern template class BandCascade<float>;
extern template class BandCascade<double>;
