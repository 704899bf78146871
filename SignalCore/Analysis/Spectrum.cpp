#include "SignalCore/Analysis/Spectrum.h"

#include <algorithm>

qekspectrum::spectrum_settings qekspectrum::settings;
std::atomic<bool> qekspectrum::lock_init{false};

qekspectrum::qekspectrum(spectrum_settings& s) : settings_(s), ring_(kMaxPoints, 0.0f) {
    points_ = std::clamp(settings_.fft_size, 1, kMaxPoints);
}

void qekspectrum::init() {
    if (lock_init.load(std::memory_order_acquire)) {
        return;
    }
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    const int points = std::clamp(settings_.fft_size, 1, kMaxPoints);
    if (points != points_) {
        points_ = points;
        writeIndex_ = 0;
    }
    initCount_.fetch_add(1, std::memory_order_relaxed);
}

template <typename T>
void qekspectrum::process(const T* samples, int count, int stride) {
    if (!IsActive() || count <= 0) {
        return;
    }
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        ring_[writeIndex_] = static_cast<float>(samples[static_cast<long>(i) * stride]);
        writeIndex_ = writeIndex_ + 1 < points_ ? writeIndex_ + 1 : 0;
    }
    received_.fetch_add(count, std::memory_order_relaxed);
}

template void qekspectrum::process<float>(const float*, int, int);
template void qekspectrum::process<double>(const double*, int, int);
