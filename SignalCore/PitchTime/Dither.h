#pragma once

// The per-channel dither with noise shaping, used by the sample-rate
// converter before quantisation and by the mixer's output stage (one per
// output position, in the mixing precision T). init() configures it; the
// single-sample step adds triangular noise of the configured amplitude and,
// at 44100 Hz and above, shapes the quantisation error with a 12th-order
// filter.
//
// The noise comes from a generator owned by each object and restarted by
// init() from its seed, so the step takes no lock and allocates nothing (fit
// for the audio thread) and the same seed gives the same noise on every run.
// Give each channel its own seed (SetSeed) so that channels are uncorrelated.

#include <cstdint>

template <typename T>
class CDither {
public:
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "float or double samples");

    // Order 12, then the 12 noise-shaping coefficients and a 13th of 0.
    static const double _coeffs[14];

    // Returns false (and disables) when enable is 0. 32-bit output is never
    // dithered; below 44100 Hz there is no shaping. Restarts the noise.
    bool init(int sampleRate, int enable, int noiseShaping, float amplitude, int bits);
    // The seed of the noise generator; takes effect now and at every init().
    void SetSeed(std::uint32_t value);

    // The single-sample step; nothing unless enabled.
    void process(T* sample);
    void process64(double* sample);
    // Every stride-th sample of count samples.
    void processBlock(T* samples, int count, int stride);

    // The next value of the noise generator, uniform in [0, 2^31 - 1].
    std::int32_t NextUniform();

    std::int32_t quantisationScale = 1;
    double noiseScale = 0.0;
    std::int32_t order = 0;
    double coefficients[13] = {};
    bool enabled = false;
    bool shaping = false;
    double shaped[26] = {};
    double quantised[26] = {};
    std::uint32_t seed = 1;
    std::uint64_t generator = 0;
};

extern template class CDither<float>;
extern template class CDither<double>;
