#pragma once

// The denoiser's per-bin noise weighting: six bands (frequency and gain)
// become knots on a logarithmic bin axis, a cubic Hermite spline with zero
// end slopes passes through them, and the spline is sampled once per bin.
// Rebuilding allocates nothing once the vectors are sized (WienerEq::init).

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <vector>

namespace Quendra::DSP {

template <typename T>
struct TUtils {
    // Indices 0..n-1 ordered so that compare holds between the values of
    // consecutive indices, written into permutation (which keeps its storage).
    template <typename Compare>
    static void SortPermutation(const std::vector<T>& values, Compare compare,
                                std::vector<std::size_t>& permutation) {
        permutation.resize(values.size());
        std::iota(permutation.begin(), permutation.end(), std::size_t{0});
        std::sort(permutation.begin(), permutation.end(),
                  [&](std::size_t a, std::size_t b) { return compare(values[a], values[b]); });
    }
    template <typename Compare>
    static std::vector<std::size_t> SortPermutation(const std::vector<T>& values, Compare compare) {
        std::vector<std::size_t> permutation;
        SortPermutation(values, compare, permutation);
        return permutation;
    }
    // New v[k] = old v[perm[k]], following each cycle once; visited marks
    // positions already placed (it keeps its storage between calls).
    static void ApplyPermutationInPlace(std::vector<T>& v, const std::vector<std::size_t>& perm,
                                        std::vector<bool>& visited) {
        if (v.empty()) {
            return;
        }
        visited.assign(v.size(), false);
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (visited[i]) {
                continue;
            }
            visited[i] = true;
            std::size_t previous = i;
            std::size_t j = perm[i];
            while (i != j) {
                std::swap(v[previous], v[j]);
                visited[j] = true;
                previous = j;
                j = perm[j];
            }
        }
    }
    static void ApplyPermutationInPlace(std::vector<T>& v, const std::vector<std::size_t>& perm) {
        std::vector<bool> visited;
        ApplyPermutationInPlace(v, perm, visited);
    }
};

namespace Spline {

template <typename X, typename Y>
class CubicSpline {
public:
    CubicSpline() : knotX(6, X(-1)), knotY(6, Y(-1)) {}

    virtual std::vector<X> GetHandlesX() { return knotX; }
    virtual void UpdateKnots(const std::vector<X>& x, const std::vector<Y>& y) {
        knotX = x;
        knotY = y;
        coefficientsValid = false;
    }
    virtual void ComputeSplineCoefficients() {}
    virtual void EvaluateSmoothedValuesEveryX(std::vector<Y>& out, bool clamp, Y lo, Y hi) {}

    // Orders the knots by ascending x (x and y together when their counts match).
    // Once the scratch has grown to the knot count this allocates nothing.
    void SortKnotsAscendingX() {
        TUtils<X>::SortPermutation(knotX, std::less<X>(), permutation_);
        if (knotX.size() == knotY.size()) {
            TUtils<X>::ApplyPermutationInPlace(knotX, permutation_, visited_);
            TUtils<Y>::ApplyPermutationInPlace(knotY, permutation_, visited_);
        }
        coefficientsValid = false;
    }

    int segmentCount = 5;
    std::vector<X> knotX;
    std::vector<Y> knotY;
    bool coefficientsValid = false;

protected:
    ~CubicSpline() = default;

private:
    std::vector<std::size_t> permutation_;
    std::vector<bool> visited_;
};

template <typename X, typename Y>
class HermiteSpline : public CubicSpline<X, Y> {
public:
    HermiteSpline() : coefficients(30, Y(-1)) {}
    virtual ~HermiteSpline() = default;

    // The knots in the caller's units.
    std::vector<X> GetHandlesX() override { return logarithmicX ? rawKnotX : this->knotX; }
    void UpdateKnots(const std::vector<X>& x, const std::vector<Y>& y) override;
    // Per segment: x0, x1, y0, y1 and the tangents m0, m1 (0 at the end knots).
    void ComputeSplineCoefficients() override;
    // Samples the spline at x = 0, 1, ... (log10 of it when logarithmic),
    // flat beyond the first and last knots, clamped to [lo, hi] when asked.
    void EvaluateSmoothedValuesEveryX(std::vector<Y>& out, bool clamp, Y lo, Y hi) override;

    float tension = 0.0f;
    bool logarithmicX = true;
    std::vector<X> rawKnotX;
    std::vector<Y> coefficients;
};

} // namespace Spline

namespace DenoiserPrivate {

// One noise weight per FFT bin and the band values they come from.
struct WienerEq {
    bool initialised = false;
    int binCount = -1;
    std::vector<float> curve;
    std::vector<float> bandFrequencies;
    std::vector<float> bandBins;
    std::vector<float> bandGains;

    // Sizes the curve and the band vectors (new elements -1). Allocates.
    void init(int bins, int bands);

    // Rebuilds the curve from the band parameters: band frequencies (Hz, held
    // at half the rate), gains times the master (held within 0..25), knots at
    // strictly rising bins of an fftSize-point transform, a Hermite spline on
    // log10(bin), sampled per bin and clamped to 0..25. The denoiser runs it
    // on the audio thread when its EQ changed.
    void Rebuild(Spline::HermiteSpline<float, float>& spline, int bands, double sampleRate, int fftSize,
                 const float* frequencies, const float* gains, float master);
};

} // namespace DenoiserPrivate
} // namespace Quendra::DSP
