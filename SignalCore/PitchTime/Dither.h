#pragma once

// The per-channel dither with noise shaping that the sample-rate converter
// applies to its output before quantisation. The engine configures one per
// output channel with init(); the converter runs the single-sample step.
// The noise comes from the process-wide rand() sequence (seed it with srand
// for repeatable output); that makes the step unfit for an audio thread, and
// only offline file conversion dithers.

#include <cstdint>

template <typename T>
class CDither;

template <>
class CDither<double> {
public:
    // Order 12, then the 12 noise-shaping coefficients and a 13th of 0.
    static const double _coeffs[14];

    // Returns false (and disables) when enable is 0. 32-bit output is never
    // dithered; below 44100 Hz there is no shaping.
    bool init(int sampleRate, int enable, int noiseShaping, float amplitude, int bits);
    // The single-sample step; nothing unless enabled.
    void process64(double* sample);

    std::int32_t quantisationScale = 1;
    double noiseScale = 0.0;
    std::int32_t order = 0;
    double coefficients[13] = {};
    bool enabled = false;
    bool shaping = false;
    double shaped[26] = {};
    double quantised[26] = {};
};
