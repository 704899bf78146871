#include "SignalCore/Analysis/QuendraFFT.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Quendra::DSP {

namespace {

// A block is allocated with 128 spare bytes; the usable pointer is the
// first 64-byte boundary at or after the raw pointer, plus 64; the raw
// pointer and the usable size sit in the 64 bytes below the usable pointer.
struct AlignedHeader {
    void* raw;
    long usable;
};

double* ResizeAligned(double* usable, long bytes) {
    void* oldRaw =
        usable ? reinterpret_cast<AlignedHeader*>(reinterpret_cast<char*>(usable) - 64)->raw : nullptr;
    void* raw = std::realloc(oldRaw, static_cast<std::size_t>(bytes) + 128);
    if (!raw) {
        throw std::bad_alloc();
    }
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = ((address + 63) & ~std::uintptr_t{63}) + 64;
    auto* header = reinterpret_cast<AlignedHeader*>(aligned - 64);
    header->raw = raw;
    header->usable = bytes;
    return reinterpret_cast<double*>(aligned);
}

void FreeAligned(double*& usable) {
    if (usable) {
        std::free(reinterpret_cast<AlignedHeader*>(reinterpret_cast<char*>(usable) - 64)->raw);
        usable = nullptr;
    }
}

} // namespace

void QuendraFFT::Allocate(int size, int) {
    if (size < 1) {
        return;
    }
    Vdsp::vDSP_Length log2n = 0;
    while ((2L << log2n) <= size) {
        ++log2n;
    }
    // A set-up still held would otherwise be lost.
    Vdsp::destroy_fftsetup(setup);
    Vdsp::destroy_fftsetupD(setupD);
    setup = Vdsp::create_fftsetup(log2n, Vdsp::kFFTRadix2);
    setupD = Vdsp::create_fftsetupD(log2n, Vdsp::kFFTRadix2);
    buffer1 = ResizeAligned(buffer1, 16L * size);
    buffer2 = ResizeAligned(buffer2, 16L * size);
    buffer3 = ResizeAligned(buffer3, 8L * size);
}

void QuendraFFT::Free() {
    if (setup) {
        Vdsp::destroy_fftsetup(setup);
        setup = nullptr;
    }
    if (setupD) {
        Vdsp::destroy_fftsetupD(setupD);
        setupD = nullptr;
    }
    FreeAligned(buffer1);
    FreeAligned(buffer2);
    FreeAligned(buffer3);
}

long QuendraFFT::UsableBytes(const double* buffer) {
    return buffer ? reinterpret_cast<const AlignedHeader*>(reinterpret_cast<const char*>(buffer) - 64)->usable
                  : 0;
}

} // namespace Quendra::DSP
