#pragma once

// A one-dimensional interpolating spline through knots (x, y): cubic pieces
// with first- or second-derivative end conditions (C2), a C1 Hermite
// variant with finite-difference slopes, or straight lines, and an optional
// monotonicity correction (the Fritsch-Carlson sufficient condition).
// Single precision throughout, with a few products in double as noted.
// Building allocates; evaluation does not.

#include <vector>

namespace tk {

class spline {
public:
    enum spline_type { Linear = 10, CubicC2 = 30, CubicHermite = 31 };
    enum bd_type { FirstDerivative = 1, SecondDerivative = 2 };

    spline() = default;
    spline(const std::vector<float>& x, const std::vector<float>& y, spline_type type = CubicC2,
           bool makeMonotonic = false, bd_type left = SecondDerivative, float leftValue = 0.0f,
           bd_type right = SecondDerivative, float rightValue = 0.0f);

    // Effective only while the spline has no knots.
    void set_boundary(bd_type left, float leftValue, bd_type right, float rightValue);
    // Needs at least 3 knots of equal count and strictly rising x; otherwise
    // the spline has no usable coefficients and evaluates x to x.
    void set_points(const std::vector<float>& x, const std::vector<float>& y, spline_type type = CubicC2);
    // Flattens slopes that would overshoot; true when anything changed.
    bool make_monotonic();
    void set_coeffs_from_b();
    // The last knot not greater than x, or 0 left of every knot.
    int find_closest(float x) const;
    float operator()(float x) const;
    // Derivative of order 1..3; 0 for other orders.
    float deriv(int order, float x) const;

    bool is_monotonic() const { return madeMonotonic_; }
    const std::vector<float>& b() const { return b_; }
    const std::vector<float>& c() const { return c_; }

private:
    bool Usable() const;

    std::vector<float> x_, y_;
    std::vector<float> b_, c_, d_;
    float c0_ = 0.0f;
    spline_type type_ = CubicC2;
    bd_type left_ = SecondDerivative;
    bd_type right_ = SecondDerivative;
    float leftValue_ = 0.0f;
    float rightValue_ = 0.0f;
    bool madeMonotonic_ = false;
};

namespace internal {

// A square band matrix solved by LU decomposition without pivoting.
class band_matrix {
public:
    band_matrix(int dim, int upper, int lower);
    int dim() const { return static_cast<int>(upper_.empty() ? 0 : upper_[0].size()); }
    // Elements outside the band read and write a shared scratch value.
    float& operator()(int i, int j);
    float operator()(int i, int j) const;
    void lu_decompose();
    std::vector<float> lu_solve(const std::vector<float>& b);

private:
    float& saved_diag(int i) { return lower_[0][static_cast<std::size_t>(i)]; }
    std::vector<std::vector<float>> upper_;
    std::vector<std::vector<float>> lower_;
};

} // namespace internal
} // namespace tk
