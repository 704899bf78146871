#pragma once

// True-peak estimation: each input sample becomes `factor` samples at
// `factor` times the rate (zero stuffing and a 49-tap windowed-sinc
// low-pass), and the largest magnitude of that block is the sample's true
// peak. The compressor and the level meter own one per channel. Design()
// may run wherever the owner applies settings; the per-sample steps are
// allocation-free for the audio thread.

#include <cstdint>

namespace Quendra::DSP {

template <typename T>
class FIRLowpassFilter;

// The interpolation filter: 49 taps, linear phase, 24 samples of delay at
// the upsampled rate, accumulated in single precision.
template <>
class FIRLowpassFilter<float> {
public:
    static constexpr int kTaps = 49;

    // Taps for oversampling factor L (1..16); clears the history.
    void Design(int factor);
    // Clears the history and the position; the taps stay.
    void Reset();

    float ProcessSample(float x);
    // The 64-bit form: x is stored in single precision, and the newest tap's
    // product is formed in double and rounded before it is added.
    double ProcessSample(double x);

    const float* Coefficients() const { return coefficients_; }

private:
    float Accumulate();

    float coefficients_[kTaps] = {};
    // The taps in reverse order, padded to whole groups of four.
    alignas(16) float reversed_[52] = {};
    // Entries 0..48 are the circular history; 49..51 mirror 0..2 so that
    // every group of four is one contiguous read.
    alignas(16) float history_[52] = {};
    std::int32_t position_ = 0;
};

class FIROversamplerFloat {
public:
    // Designs the filter for factor (1..16) and clears the state.
    void Design(int factor);
    // The owner's reset: clears the filter's history and position.
    void Reset() { filter_.Reset(); }
    // Runs the filter `factor` times (x, then zeros) and returns the largest
    // magnitude of the block.
    float TruePeak(float x) { return Peak(filter_.ProcessSample(x)); }
    float TruePeak(double x) { return Peak(static_cast<float>(filter_.ProcessSample(x))); }

    int Factor() const { return factor_; }
    const float* OutputBlock() const { return outputBlock_; }
    const FIRLowpassFilter<float>& Filter() const { return filter_; }

private:
    float Peak(float first);

    float outputBlock_[16] = {};
    FIRLowpassFilter<float> filter_;
    std::int32_t factor_ = 0;
};

} // namespace Quendra::DSP
