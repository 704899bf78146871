#pragma once

// Digital Butterworth low-pass design by the bilinear transform with
// pre-warping, delivered as the coefficients of a direct-form recurrence.
// The design runs with full IEEE arithmetic and leaves flush-to-zero and
// denormals-are-zero switched on (round-to-nearest selected) on the calling
// thread, so the filtering that follows on that thread never meets denormal
// slow paths.

#include <cstdint>

namespace MkFilter {

struct complex {
    double re = 0.0;
    double im = 0.0;
};

inline complex operator+(complex a, complex b) {
    return {a.re + b.re, a.im + b.im};
}
inline complex operator-(complex a, complex b) {
    return {a.re - b.re, a.im - b.im};
}
inline complex operator*(complex a, complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline complex operator/(complex a, complex b) {
    const double d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

} // namespace MkFilter

// A filter that uses the record keeps, per channel, x of num_zeros + 1 and
// y of num_poles + 1 values (index 0 the oldest). Per input v: x and y move
// one place toward index 0, x[num_zeros] = v / gain, y[num_poles] =
// sum ff[i] x[i] + sum fb[i] y[i]; the output is y[num_poles].
struct filter_coeffs {
    std::int32_t num_poles = 0;
    std::int32_t num_zeros = 0;
    // Gain at 0 Hz before normalisation.
    double gain = 1.0;
    double ff_coeffs[40] = {};
    double fb_coeffs[40] = {};
};

namespace FilterCalculateImpl {
// The count + 1 coefficients of the monic polynomial prod (z - root), index
// i holding the coefficient of z^i.
void expand(const MkFilter::complex* roots, int count, MkFilter::complex* coefficients);
} // namespace FilterCalculateImpl

// Designs a low-pass of the given order (at most 32) with its corner at
// `cutoff` times the sampling rate (0 < cutoff < 0.5).
void filter_calculate(int order, double cutoff, filter_coeffs* out);
