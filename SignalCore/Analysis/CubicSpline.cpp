#include "SignalCore/Analysis/CubicSpline.h"

#include <algorithm>
#include <cmath>

namespace tk {

namespace internal {

band_matrix::band_matrix(int dim, int upper, int lower) {
    upper_.assign(static_cast<std::size_t>(upper + 1),
                  std::vector<float>(static_cast<std::size_t>(dim), 0.0f));
    lower_.assign(static_cast<std::size_t>(lower + 1),
                  std::vector<float>(static_cast<std::size_t>(dim), 0.0f));
}

float& band_matrix::operator()(int i, int j) {
    static float dummy = 0.0f;
    const int k = j - i;
    if (i < 0 || j < 0 || i >= dim() || j >= dim() || k >= static_cast<int>(upper_.size()) ||
        -k >= static_cast<int>(lower_.size())) {
        dummy = 0.0f;
        return dummy;
    }
    return k >= 0 ? upper_[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]
                  : lower_[static_cast<std::size_t>(-k)][static_cast<std::size_t>(i)];
}

float band_matrix::operator()(int i, int j) const {
    return const_cast<band_matrix&>(*this)(i, j);
}

void band_matrix::lu_decompose() {
    const int n = dim();
    const int up = static_cast<int>(upper_.size()) - 1;
    const int low = static_cast<int>(lower_.size()) - 1;
    // Normalise each row by its diagonal, remembering the diagonal.
    for (int i = 0; i < n; ++i) {
        saved_diag(i) = 1.0f / (*this)(i, i);
        const int jMin = std::max(0, i - low);
        const int jMax = std::min(n - 1, i + up);
        for (int j = jMin; j <= jMax; ++j) {
            (*this)(i, j) *= saved_diag(i);
        }
        (*this)(i, i) = 1.0f;
    }
    for (int k = 0; k < n; ++k) {
        const int iMax = std::min(n - 1, k + low);
        for (int i = k + 1; i <= iMax; ++i) {
            const float x = -(*this)(i, k) / (*this)(k, k);
            (*this)(i, k) = -x;
            const int jMax = std::min(n - 1, k + up);
            for (int j = k + 1; j <= jMax; ++j) {
                (*this)(i, j) = (*this)(i, j) + x * (*this)(k, j);
            }
        }
    }
}

std::vector<float> band_matrix::lu_solve(const std::vector<float>& rhs) {
    const int n = dim();
    const int up = static_cast<int>(upper_.size()) - 1;
    const int low = static_cast<int>(lower_.size()) - 1;
    lu_decompose();
    std::vector<float> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        b[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(i)] * saved_diag(i);
    }
    // Forward: L y = b, L with a unit diagonal.
    std::vector<float> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int j = std::max(0, i - low); j < i; ++j) {
            sum += (*this)(i, j) * y[static_cast<std::size_t>(j)];
        }
        y[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] - sum;
    }
    // Back: R x = y.
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = n - 1; i >= 0; --i) {
        float sum = 0.0f;
        for (int j = i + 1; j <= std::min(n - 1, i + up); ++j) {
            sum += (*this)(i, j) * x[static_cast<std::size_t>(j)];
        }
        x[static_cast<std::size_t>(i)] = (y[static_cast<std::size_t>(i)] - sum) / (*this)(i, i);
    }
    return x;
}

} // namespace internal

spline::spline(const std::vector<float>& x, const std::vector<float>& y, spline_type type, bool makeMonotonic,
               bd_type left, float leftValue, bd_type right, float rightValue)
    : left_(left), right_(right), leftValue_(leftValue), rightValue_(rightValue) {
    set_points(x, y, type);
    if (makeMonotonic) {
        make_monotonic();
    }
}

void spline::set_boundary(bd_type left, float leftValue, bd_type right, float rightValue) {
    if (!x_.empty()) {
        return;
    }
    left_ = left;
    right_ = right;
    leftValue_ = leftValue;
    rightValue_ = rightValue;
}

bool spline::Usable() const {
    const std::size_t n = x_.size();
    return n >= 3 && y_.size() == n && b_.size() == n && c_.size() == n && d_.size() == n;
}

void spline::set_points(const std::vector<float>& x, const std::vector<float>& y, spline_type type) {
    if (x.size() < 3 || x.size() != y.size()) {
        return;
    }
    type_ = type;
    madeMonotonic_ = false;
    x_ = x;
    y_ = y;
    b_.clear();
    c_.clear();
    d_.clear();
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n - 1; ++i) {
        if (!(x_[i] < x_[i + 1])) {
            return;
        }
    }
    const bool knownBoundaries = (left_ == FirstDerivative || left_ == SecondDerivative) &&
                                 (right_ == FirstDerivative || right_ == SecondDerivative);
    if (!knownBoundaries || (type != Linear && type != CubicC2 && type != CubicHermite)) {
        return;
    }
    const auto h = [&](int i) { return x_[i + 1] - x_[i]; };
    const auto slope = [&](int i) { return (y_[i + 1] - y_[i]) / h(i); };
    std::vector<float> b(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(n)),
        d(static_cast<std::size_t>(n));

    if (type == Linear) {
        for (int i = 0; i < n - 1; ++i) {
            b[i] = slope(i);
        }
        b[n - 1] = b[n - 2];
    } else if (type == CubicC2) {
        internal::band_matrix a(n, 1, 1);
        std::vector<float> rhs(static_cast<std::size_t>(n));
        for (int i = 1; i < n - 1; ++i) {
            a(i, i - 1) = h(i - 1) / 3.0f;
            a(i, i) = 2.0f * (h(i - 1) + h(i)) / 3.0f;
            a(i, i + 1) = h(i) / 3.0f;
            rhs[i] = slope(i) - slope(i - 1);
        }
        if (left_ == SecondDerivative) {
            a(0, 0) = 2.0f;
            a(0, 1) = 0.0f;
            rhs[0] = leftValue_;
        } else {
            a(0, 0) = 2.0f * h(0);
            a(0, 1) = h(0);
            rhs[0] = 3.0f * (slope(0) - leftValue_);
        }
        if (right_ == SecondDerivative) {
            a(n - 1, n - 1) = 2.0f;
            a(n - 1, n - 2) = 0.0f;
            rhs[n - 1] = rightValue_;
        } else {
            a(n - 1, n - 1) = 2.0f * h(n - 2);
            a(n - 1, n - 2) = h(n - 2);
            rhs[n - 1] = 3.0f * (rightValue_ - slope(n - 2));
        }
        c = a.lu_solve(rhs);
        for (int i = 0; i < n - 1; ++i) {
            d[i] = (c[i + 1] - c[i]) / (3.0f * h(i));
            b[i] = slope(i) - (2.0f * c[i] + c[i + 1]) * h(i) / 3.0f;
        }
        const float last = h(n - 2);
        d[n - 1] = 0.0f;
        b[n - 1] = 3.0f * d[n - 2] * last * last + 2.0f * c[n - 2] * last + b[n - 2];
        if (right_ == FirstDerivative) {
            c[n - 1] = 0.0f;
        }
    } else {
        for (int i = 1; i < n - 1; ++i) {
            const float h0 = h(i - 1), h1 = h(i);
            b[i] = -h1 / (h0 * (h0 + h1)) * y_[i - 1] + (h1 - h0) / (h0 * h1) * y_[i] +
                   h0 / (h1 * (h0 + h1)) * y_[i + 1];
        }
        if (left_ == FirstDerivative) {
            b[0] = leftValue_;
        } else {
            const double h0 = h(0);
            b[0] = static_cast<float>(0.5 * (-static_cast<double>(b[1]) - 0.5 * leftValue_ * h0 +
                                             3.0 * (static_cast<double>(y_[1]) - y_[0]) / h0));
        }
        const double last = h(n - 2);
        if (right_ == FirstDerivative) {
            b[n - 1] = rightValue_;
            c[n - 1] = 0.0f;
        } else {
            b[n - 1] = static_cast<float>(0.5 * (-static_cast<double>(b[n - 2]) + 0.5 * rightValue_ * last +
                                                 3.0 * (static_cast<double>(y_[n - 1]) - y_[n - 2]) / last));
            c[n - 1] = 0.5f * rightValue_;
        }
        d[n - 1] = 0.0f;
    }
    b_ = std::move(b);
    c_ = std::move(c);
    d_ = std::move(d);
    if (type == CubicHermite) {
        set_coeffs_from_b();
    }
    c0_ = left_ == FirstDerivative ? 0.0f : c_[0];
}

void spline::set_coeffs_from_b() {
    const std::size_t n = x_.size();
    if (n < 3 || y_.size() != n || b_.size() != n) {
        return;
    }
    c_.resize(n);
    d_.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = static_cast<double>(x_[i + 1]) - x_[i];
        const double ci =
            (3.0 * (static_cast<double>(y_[i + 1]) - y_[i]) / h - (2.0 * b_[i] + b_[i + 1])) / h;
        c_[i] = static_cast<float>(ci);
        d_[i] =
            static_cast<float>((-2.0 / 3.0 * ci + (static_cast<double>(b_[i + 1]) - b_[i]) / (3.0 * h)) / h);
    }
    c0_ = left_ == FirstDerivative ? 0.0f : c_[0];
}

bool spline::make_monotonic() {
    const int n = static_cast<int>(x_.size());
    if (n < 3 || static_cast<int>(y_.size()) != n || static_cast<int>(b_.size()) != n) {
        return false;
    }
    bool modified = false;
    for (int i = 0; i < n; ++i) {
        const int im1 = std::max(i - 1, 0);
        const int ip1 = std::min(i + 1, n - 1);
        if ((y_[im1] <= y_[i] && y_[i] <= y_[ip1] && b_[i] < 0.0f) ||
            (y_[im1] >= y_[i] && y_[i] >= y_[ip1] && b_[i] > 0.0f)) {
            b_[i] = 0.0f;
            modified = true;
        }
    }
    for (int i = 0; i < n - 1; ++i) {
        const float s = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]);
        if (s == 0.0f) {
            if (b_[i] != 0.0f || b_[i + 1] != 0.0f) {
                b_[i] = 0.0f;
                b_[i + 1] = 0.0f;
                modified = true;
            }
        } else if ((b_[i] >= 0.0f && b_[i + 1] >= 0.0f && s > 0.0f) ||
                   (b_[i] <= 0.0f && b_[i + 1] <= 0.0f && s < 0.0f)) {
            const double r =
                std::sqrt(static_cast<double>(b_[i]) * b_[i] + static_cast<double>(b_[i + 1]) * b_[i + 1]) /
                std::fabs(s);
            if (r > 3.0) {
                b_[i] = static_cast<float>(b_[i] * (3.0 / r));
                b_[i + 1] = static_cast<float>(b_[i + 1] * (3.0 / r));
                modified = true;
            }
        }
    }
    if (modified) {
        set_coeffs_from_b();
        madeMonotonic_ = true;
    }
    return modified;
}

int spline::find_closest(float x) const {
    const auto it = std::upper_bound(x_.begin(), x_.end(), x);
    return std::max(static_cast<int>(it - x_.begin()) - 1, 0);
}

float spline::operator()(float x) const {
    if (!Usable()) {
        return x;
    }
    const std::size_t n = x_.size();
    const std::size_t i = static_cast<std::size_t>(find_closest(x));
    const float h = x - x_[i];
    if (x < x_[0]) {
        return (c0_ * h + b_[0]) * h + y_[0];
    }
    if (x > x_[n - 1]) {
        return (c_[n - 1] * h + b_[n - 1]) * h + y_[n - 1];
    }
    return ((d_[i] * h + c_[i]) * h + b_[i]) * h + y_[i];
}

float spline::deriv(int order, float x) const {
    if (order < 1 || order > 3 || !Usable()) {
        return 0.0f;
    }
    const std::size_t n = x_.size();
    const std::size_t i = static_cast<std::size_t>(find_closest(x));
    const float h = x - x_[i];
    if (x < x_[0]) {
        return order == 1 ? 2.0f * c0_ * h + b_[0] : (order == 2 ? 2.0f * c0_ : 0.0f);
    }
    if (x > x_[n - 1]) {
        return order == 1 ? 2.0f * c_[n - 1] * h + b_[n - 1] : (order == 2 ? 2.0f * c_[n - 1] : 0.0f);
    }
    switch (order) {
    case 1:
        return static_cast<float>((3.0 * d_[i] * h + 2.0 * c_[i]) * h + b_[i]);
    case 2:
        return 2.0f * c_[i] + 6.0f * d_[i] * h;
    default:
        return 6.0f * d_[i];
    }
}

} // namespace tk
