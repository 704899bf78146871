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

// Runs the interpolation filter in polyphase form: of the 49 products of
// each upsampled output only those of real input samples are formed (the
// zeros stuffed between them contribute nothing), so a block costs about 49
// products instead of 49 x factor. The products are summed in the same
// four lanes and the same order as the direct filter, so every output is
// the same float the direct filter gives.
class FIROversamplerFloat {
public:
    // Designs the filter for factor (1..16) and clears the state.
    void Design(int factor);
    // The owner's reset: clears the history.
    void Reset();
    // Filters x followed by factor - 1 zeros and returns the largest
    // magnitude of the block.
    float TruePeak(float x) { return Block(x, x * newestTap_); }
    // The 64-bit form: x is kept in single precision, and the newest tap's
    // product is formed in double and rounded.
    float TruePeak(double x) {
        return Block(static_cast<float>(x), static_cast<float>(x * static_cast<double>(newestTap_)));
    }

    int Factor() const { return factor_; }
    const float* OutputBlock() const { return outputBlock_; }
    const FIRLowpassFilter<float>& Filter() const { return filter_; }

private:
    static constexpr int kHistory = 64;

    float Block(float x, float newestProduct);
    template <int Factor>
    float BlockOf(float x, float newestProduct);

    float outputBlock_[16] = {};
    FIRLowpassFilter<float> filter_;
    std::int32_t factor_ = 0;
    float newestTap_ = 0.0f;
    // The filter's taps, first to last.
    float taps_[49] = {};
    // Input samples, newest at position_, each written twice (at i and
    // i + kHistory) so that the history is contiguous behind the newest.
    float inputs_[2 * kHistory] = {};
    std::int32_t position_ = 0;
};

} // namespace Quendra::DSP
