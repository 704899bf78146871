#include "SignalCore/EffectFramework/VectorDsp.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

namespace Quendra::DSP::Vdsp {

namespace {

// Other libraries in the process (the time stretcher) plan with FFTW too,
// from their own threads.
void MakePlannersThreadSafe() {
    static const bool done = [] {
        fftwf_make_planner_thread_safe();
        fftw_make_planner_thread_safe();
        return true;
    }();
    (void)done;
}

// FFTW plans, per precision, kind and length, made once and shared by
// every set-up for the life of the process. Planning is not real-time safe
// (FFTW's planner allocates): set-ups make their plans when they are
// created, which is when processing is prepared. Running a plan on a
// set-up's own scratch memory allocates nothing and may happen on several
// threads at once.
//
// Every transform runs on the set-up's SIMD-aligned scratch memory, where
// FFTW's vector code applies whatever the caller's split layout: real
// transforms interleave the even/odd split back into the real signal and
// run FFTW's real-to-complex transform (and its inverse), complex transforms
// interleave the split values and run FFTW's complex transform. The copies
// in and out are single passes the compiler vectorises.
template <typename Traits>
class SharedPlans {
public:
    using Real = typename Traits::Real;
    using Complex = typename Traits::Complex;
    using Plan = typename Traits::Plan;

    enum Kind { kForward, kInverse, kRealForward, kRealInverse, kKinds };

    // Makes the plans missing for every length up to 2^log2nMax: estimated
    // ones for every length, and measured real-transform plans for
    // 2^log2nMax itself, the length a set-up is made for and mostly runs.
    // Returns false when memory runs out or FFTW cannot plan a length.
    bool Prepare(vDSP_Length log2nMax) {
        MakePlannersThreadSafe();
        std::lock_guard lock(mutex_);
        for (vDSP_Length log2 = 0; log2 <= log2nMax; ++log2) {
            if (!PrepareLength(log2, log2 == log2nMax)) {
                return false;
            }
        }
        return true;
    }

    Plan Get(vDSP_Length log2n, Kind kind) const {
        const Plan measured = measured_[log2n][kind].load(std::memory_order_acquire);
        return measured ? measured : estimated_[log2n][kind];
    }

private:
    bool PrepareLength(vDSP_Length log2, bool measure) {
        auto& estimated = estimated_[log2];
        auto& measured = measured_[log2];
        const bool real = log2 > 0;
        const bool estimatedReady = estimated[kForward] && estimated[kInverse] &&
                                    (!real || (estimated[kRealForward] && estimated[kRealInverse]));
        const bool measuredReady =
            !measure || !real || (measured[kRealForward].load() && measured[kRealInverse].load());
        if (estimatedReady && measuredReady) {
            return true;
        }
        const int n = 1 << log2;
        Real* x = Traits::AllocReal(static_cast<std::size_t>(n));
        Complex* c = Traits::AllocComplex(static_cast<std::size_t>(n));
        bool ok = x && c;
        // Planning overwrites the arrays; what they hold is irrelevant.
        if (ok && !estimatedReady) {
            if (!estimated[kForward]) {
                estimated[kForward] = Traits::PlanComplex(n, c, FFTW_FORWARD, FFTW_ESTIMATE);
            }
            if (!estimated[kInverse]) {
                estimated[kInverse] = Traits::PlanComplex(n, c, FFTW_BACKWARD, FFTW_ESTIMATE);
            }
            if (real && !estimated[kRealForward]) {
                estimated[kRealForward] = Traits::PlanRealForward(n, x, c, FFTW_ESTIMATE);
            }
            if (real && !estimated[kRealInverse]) {
                estimated[kRealInverse] = Traits::PlanRealInverse(n, c, x, FFTW_ESTIMATE);
            }
            ok = estimated[kForward] && estimated[kInverse] &&
                 (!real || (estimated[kRealForward] && estimated[kRealInverse]));
        }
        // A measured plan that cannot be had leaves the estimated one in use.
        if (ok && !measuredReady) {
            if (!measured[kRealForward].load()) {
                measured[kRealForward].store(Traits::PlanRealForward(n, x, c, FFTW_MEASURE),
                                             std::memory_order_release);
            }
            if (!measured[kRealInverse].load()) {
                measured[kRealInverse].store(Traits::PlanRealInverse(n, c, x, FFTW_MEASURE),
                                             std::memory_order_release);
            }
        }
        Traits::Free(x);
        Traits::Free(c);
        return ok;
    }

    std::mutex mutex_;
    // Written under the mutex before any set-up that runs them is handed
    // out. A measured plan, once made, is used in place of the estimated
    // one; neither is ever destroyed, so a transform running on the
    // estimated plan meanwhile finishes safely.
    std::array<std::array<Plan, kKinds>, kMaxLog2n + 1> estimated_{};
    std::array<std::array<std::atomic<Plan>, kKinds>, kMaxLog2n + 1> measured_{};
};

struct FloatPlanTraits {
    using Real = float;
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static Real* AllocReal(std::size_t n) { return fftwf_alloc_real(n); }
    static Complex* AllocComplex(std::size_t n) { return fftwf_alloc_complex(n); }
    static void Free(void* p) { fftwf_free(p); }
    static Plan PlanComplex(int n, Complex* data, int sign, unsigned flags) {
        return fftwf_plan_dft_1d(n, data, data, sign, flags);
    }
    static Plan PlanRealForward(int n, Real* in, Complex* out, unsigned flags) {
        return fftwf_plan_dft_r2c_1d(n, in, out, flags);
    }
    static Plan PlanRealInverse(int n, Complex* in, Real* out, unsigned flags) {
        return fftwf_plan_dft_c2r_1d(n, in, out, flags);
    }
    static void RunComplex(Plan plan, Complex* data) { fftwf_execute_dft(plan, data, data); }
    static void RunRealForward(Plan plan, Real* in, Complex* out) { fftwf_execute_dft_r2c(plan, in, out); }
    static void RunRealInverse(Plan plan, Complex* in, Real* out) { fftwf_execute_dft_c2r(plan, in, out); }
};

struct DoublePlanTraits {
    using Real = double;
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static Real* AllocReal(std::size_t n) { return fftw_alloc_real(n); }
    static Complex* AllocComplex(std::size_t n) { return fftw_alloc_complex(n); }
    static void Free(void* p) { fftw_free(p); }
    static Plan PlanComplex(int n, Complex* data, int sign, unsigned flags) {
        return fftw_plan_dft_1d(n, data, data, sign, flags);
    }
    static Plan PlanRealForward(int n, Real* in, Complex* out, unsigned flags) {
        return fftw_plan_dft_r2c_1d(n, in, out, flags);
    }
    static Plan PlanRealInverse(int n, Complex* in, Real* out, unsigned flags) {
        return fftw_plan_dft_c2r_1d(n, in, out, flags);
    }
    static void RunComplex(Plan plan, Complex* data) { fftw_execute_dft(plan, data, data); }
    static void RunRealForward(Plan plan, Real* in, Complex* out) { fftw_execute_dft_r2c(plan, in, out); }
    static void RunRealInverse(Plan plan, Complex* in, Real* out) { fftw_execute_dft_c2r(plan, in, out); }
};

// Never destroyed: set-ups held by static objects may still transform while
// the process exits.
SharedPlans<FloatPlanTraits>& FloatPlans() {
    static auto* plans = new SharedPlans<FloatPlanTraits>;
    return *plans;
}

SharedPlans<DoublePlanTraits>& DoublePlans() {
    static auto* plans = new SharedPlans<DoublePlanTraits>;
    return *plans;
}

// A set-up: its maximum length, the shared plans and aligned scratch memory
// for one transform of that length.
template <typename Traits>
struct SetupOf {
    using Real = typename Traits::Real;
    using Complex = typename Traits::Complex;
    using Plans = SharedPlans<Traits>;

    SetupOf(vDSP_Length log2nMax, Plans& shared)
        : log2n(log2nMax), plans(shared), real(Traits::AllocReal(std::size_t{1} << log2nMax)),
          complex(Traits::AllocComplex(std::size_t{1} << log2nMax)) {
        if (!real || !complex || !plans.Prepare(log2nMax)) {
            Traits::Free(real);
            Traits::Free(complex);
            throw std::bad_alloc();
        }
    }
    ~SetupOf() {
        Traits::Free(real);
        Traits::Free(complex);
    }
    SetupOf(const SetupOf&) = delete;
    SetupOf& operator=(const SetupOf&) = delete;

    // Unscaled complex transform of 2^log2 split values in place.
    void ComplexTransform(Real* re, Real* im, vDSP_Length log2, FFTDirection direction) {
        const std::size_t n = std::size_t{1} << log2;
        Complex* c = complex;
        for (std::size_t k = 0; k < n; ++k) {
            c[k][0] = re[k];
            c[k][1] = im[k];
        }
        Traits::RunComplex(
            plans.Get(log2, direction == kFFTDirection_Inverse ? Plans::kInverse : Plans::kForward), c);
        for (std::size_t k = 0; k < n; ++k) {
            re[k] = c[k][0];
            im[k] = c[k][1];
        }
    }

    // Real transform of 2^log2 points on the even/odd split, with the
    // packing and scaling described in the header.
    void RealTransform(Real* re, Real* im, vDSP_Length log2, FFTDirection direction) {
        const std::size_t m = std::size_t{1} << (log2 - 1);
        Real* x = real;
        Complex* c = complex;
        if (direction == kFFTDirection_Inverse) {
            // The packed values are twice the spectrum, so FFTW's unscaled
            // inverse returns the signal times 2N.
            c[0][0] = re[0];
            c[0][1] = Real(0);
            c[m][0] = im[0];
            c[m][1] = Real(0);
            for (std::size_t k = 1; k < m; ++k) {
                c[k][0] = re[k];
                c[k][1] = im[k];
            }
            Traits::RunRealInverse(plans.Get(log2, Plans::kRealInverse), c, x);
            for (std::size_t i = 0; i < m; ++i) {
                re[i] = x[2 * i];
                im[i] = x[2 * i + 1];
            }
            return;
        }
        for (std::size_t i = 0; i < m; ++i) {
            x[2 * i] = re[i];
            x[2 * i + 1] = im[i];
        }
        Traits::RunRealForward(plans.Get(log2, Plans::kRealForward), x, c);
        re[0] = Real(2) * c[0][0];
        im[0] = Real(2) * c[m][0];
        for (std::size_t k = 1; k < m; ++k) {
            re[k] = Real(2) * c[k][0];
            im[k] = Real(2) * c[k][1];
        }
    }

    vDSP_Length log2n;
    Plans& plans;
    Real* real;
    Complex* complex;
};

} // namespace

struct OpaqueFFTSetup : SetupOf<FloatPlanTraits> {
    explicit OpaqueFFTSetup(vDSP_Length log2nMax) : SetupOf(log2nMax, FloatPlans()) {}
};

struct OpaqueFFTSetupD : SetupOf<DoublePlanTraits> {
    explicit OpaqueFFTSetupD(vDSP_Length log2nMax) : SetupOf(log2nMax, DoublePlans()) {}
};

namespace {

// Null instead of an exception: callers test the handle.
template <typename Setup>
Setup* CreateSetup(vDSP_Length log2n) {
    if (log2n > kMaxLog2n) {
        return nullptr;
    }
    try {
        return new Setup(log2n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

FFTSetup create_fftsetup(vDSP_Length log2n, FFTRadix) {
    return CreateSetup<OpaqueFFTSetup>(log2n);
}

void destroy_fftsetup(FFTSetup setup) {
    delete setup;
}

FFTSetupD create_fftsetupD(vDSP_Length log2n, FFTRadix) {
    return CreateSetup<OpaqueFFTSetupD>(log2n);
}

void destroy_fftsetupD(FFTSetupD setup) {
    delete setup;
}

namespace {

// Lengths beyond the set-up are ignored: the data is left as it is.
template <typename Setup, typename T>
void RealTransform(Setup setup, T* re, T* im, vDSP_Length log2n, FFTDirection direction) {
    if (setup && log2n > 0 && log2n <= setup->log2n) {
        setup->RealTransform(re, im, log2n, direction);
    }
}

template <typename Setup, typename T>
void ComplexTransform(Setup setup, T* re, T* im, vDSP_Length log2n, FFTDirection direction) {
    if (setup && log2n <= setup->log2n) {
        setup->ComplexTransform(re, im, log2n, direction);
    }
}

} // namespace

void fft_zrip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
              FFTDirection direction) {
    RealTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_zript(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex*,
               vDSP_Length log2n, FFTDirection direction) {
    fft_zrip(setup, c, stride, log2n, direction);
}

void fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
               FFTDirection direction) {
    RealTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_zriptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                const DSPDoubleSplitComplex*, vDSP_Length log2n, FFTDirection direction) {
    fft_zripD(setup, c, stride, log2n, direction);
}

void fft_zip(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
             FFTDirection direction) {
    ComplexTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_zipt(FFTSetup setup, const DSPSplitComplex* c, vDSP_Stride stride, const DSPSplitComplex*,
              vDSP_Length log2n, FFTDirection direction) {
    fft_zip(setup, c, stride, log2n, direction);
}

void fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride, vDSP_Length log2n,
              FFTDirection direction) {
    ComplexTransform(setup, c->realp, c->imagp, log2n, direction);
}

void fft_ziptD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
               const DSPDoubleSplitComplex*, vDSP_Length log2n, FFTDirection direction) {
    fft_zipD(setup, c, stride, log2n, direction);
}

namespace {

template <typename Complex, typename Split>
void ComplexToSplit(const Complex* c, vDSP_Stride ic, const Split* z, vDSP_Stride iz, vDSP_Length n) {
    using T = std::remove_pointer_t<decltype(z->realp)>;
    const T* scalars = reinterpret_cast<const T*>(c);
    for (vDSP_Length k = 0; k < n; ++k) {
        z->realp[k * iz] = scalars[k * ic];
        z->imagp[k * iz] = scalars[k * ic + 1];
    }
}

template <typename Complex, typename Split>
void SplitToComplex(const Split* z, vDSP_Stride iz, Complex* c, vDSP_Stride ic, vDSP_Length n) {
    using T = std::remove_pointer_t<decltype(z->realp)>;
    T* scalars = reinterpret_cast<T*>(c);
    for (vDSP_Length k = 0; k < n; ++k) {
        scalars[k * ic] = z->realp[k * iz];
        scalars[k * ic + 1] = z->imagp[k * iz];
    }
}

} // namespace

void ctoz(const DSPComplex* c, vDSP_Stride ic, const DSPSplitComplex* z, vDSP_Stride iz, vDSP_Length n) {
    ComplexToSplit(c, ic, z, iz, n);
}

void ctozD(const DSPDoubleComplex* c, vDSP_Stride ic, const DSPDoubleSplitComplex* z, vDSP_Stride iz,
           vDSP_Length n) {
    ComplexToSplit(c, ic, z, iz, n);
}

void ztoc(const DSPSplitComplex* z, vDSP_Stride iz, DSPComplex* c, vDSP_Stride ic, vDSP_Length n) {
    SplitToComplex(z, iz, c, ic, n);
}

void ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c, vDSP_Stride ic,
           vDSP_Length n) {
    SplitToComplex(z, iz, c, ic, n);
}

namespace {

template <typename T>
void Scale(const T* a, vDSP_Stride ia, T b, T* c, vDSP_Stride ic, vDSP_Length n) {
    if (ia == 1 && ic == 1) {
        for (vDSP_Length k = 0; k < n; ++k) {
            c[k] = a[k] * b;
        }
        return;
    }
    for (vDSP_Length k = 0; k < n; ++k) {
        c[k * ic] = a[k * ia] * b;
    }
}

template <typename T>
void Clear(T* c, vDSP_Stride ic, vDSP_Length n) {
    for (vDSP_Length k = 0; k < n; ++k) {
        c[k * ic] = T(0);
    }
}

} // namespace

void vsmul(const float* a, vDSP_Stride ia, const float* scalar, float* c, vDSP_Stride ic, vDSP_Length n) {
    Scale(a, ia, *scalar, c, ic, n);
}

void vsmulD(const double* a, vDSP_Stride ia, const double* scalar, double* c, vDSP_Stride ic, vDSP_Length n) {
    Scale(a, ia, *scalar, c, ic, n);
}

void vclr(float* c, vDSP_Stride ic, vDSP_Length n) {
    Clear(c, ic, n);
}

void vclrD(double* c, vDSP_Stride ic, vDSP_Length n) {
    Clear(c, ic, n);
}

} // namespace Quendra::DSP::Vdsp
