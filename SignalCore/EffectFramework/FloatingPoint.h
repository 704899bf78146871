#pragma once

// The processor's flush-to-zero and denormals-are-zero modes and the
// rounding mode of the calling thread. On x86-64 they are bits 15 (FTZ) and
// 6 (DAZ) of MXCSR; on AArch64 one FZ bit (24) of FPCR covers both.

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace Quendra::DSP::FloatingPoint {

#if defined(__x86_64__) || defined(__i386__)
inline constexpr unsigned kFlushToZeroBit = 0x8000;
inline constexpr unsigned kDenormalsAreZeroBit = 0x0040;

inline void SetControlBit(unsigned bit, bool on) {
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bit) : (csr & ~bit));
}
inline bool ControlBit(unsigned bit) {
    return (_mm_getcsr() & bit) != 0;
}

inline void SetFlushToZero(bool on) {
    SetControlBit(kFlushToZeroBit, on);
}
inline void SetDenormalsAreZero(bool on) {
    SetControlBit(kDenormalsAreZeroBit, on);
}
inline bool IsFlushToZero() {
    return ControlBit(kFlushToZeroBit);
}
inline bool IsDenormalsAreZero() {
    return ControlBit(kDenormalsAreZeroBit);
}
#elif defined(__aarch64__)
inline void SetFlushToZero(bool on) {
    std::uint64_t fpcr = __builtin_aarch64_get_fpcr64();
    fpcr = on ? (fpcr | (1ull << 24)) : (fpcr & ~(1ull << 24));
    __builtin_aarch64_set_fpcr64(fpcr);
}
inline void SetDenormalsAreZero(bool on) {
    SetFlushToZero(on);
}
inline bool IsFlushToZero() {
    return (__builtin_aarch64_get_fpcr64() & (1ull << 24)) != 0;
}
inline bool IsDenormalsAreZero() {
    return IsFlushToZero();
}
#else
inline void SetFlushToZero(bool) {}
inline void SetDenormalsAreZero(bool) {}
inline bool IsFlushToZero() {
    return false;
}
inline bool IsDenormalsAreZero() {
    return false;
}
#endif

inline void SelectRoundToNearest() {
    std::fesetround(FE_TONEAREST);
}

} // namespace Quendra::DSP::FloatingPoint
