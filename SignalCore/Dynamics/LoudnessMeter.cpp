#include "SignalCore/Dynamics/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace Quendra {

double LufsOf(double meanSquare) {
    return 10.0 * std::log10(meanSquare) - 0.691;
}

template <bool Range>
void LUFSIntegrator<float, Range>::Initialize(std::int32_t hop) {
    hop_ = hop;
    counter_ = 0;
    for (int k = 0; k < kBins; ++k) {
        energies_[k] = static_cast<float>(std::pow(10.0, (k / 10.0 - 69.95 + 0.691) / 10.0));
    }
    bounds_[0] = 1.1724653e-7f;
    for (int k = 1; k <= kBins; ++k) {
        bounds_[k] = static_cast<float>(std::pow(10.0, (k / 10.0 - 70.0 + 0.691) / 10.0));
    }
    gate_ = Range ? 0.01f : 0.1f;
}

template <bool Range>
void LUFSIntegrator<float, Range>::Reset() {
    blocks_.store(0, std::memory_order_relaxed);
    for (auto& count : hist_) {
        count = 0;
    }
    counter_ = 0;
    result_.store(0.0f, std::memory_order_relaxed);
}

template <bool Range>
int LUFSIntegrator<float, Range>::BinOf(float energy) const {
    int low = 0;
    int high = kBins;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (energy < bounds_[mid]) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return low;
}

template <bool Range>
int LUFSIntegrator<float, Range>::StartBin(float threshold) const {
    if (threshold < bounds_[0]) {
        return 0;
    }
    const int b = BinOf(threshold);
    return b + (energies_[b] < threshold ? 1 : 0);
}

template <bool Range>
void LUFSIntegrator<float, Range>::Process(float e0, float e1, int channels) {
    if (counter_ != hop_) {
        ++counter_;
        return;
    }
    if constexpr (Range) {
        blocks_.store(blocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    const float e = channels >= 2 ? e0 + e1 : e0;
    // The absolute gate is strictly above -70 LUFS.
    if (10.0 * std::log10(static_cast<double>(e)) - 0.691 > -70.0) {
        ++hist_[BinOf(e)];
    }
    counter_ = 0;

    float sum = 0.0f;
    std::int64_t count = 0;
    for (int k = 0; k < kBins; ++k) {
        sum += static_cast<float>(hist_[k]) * energies_[k];
        count += hist_[k];
    }
    if (count == 0) {
        result_.store(0.0f, std::memory_order_relaxed);
        return;
    }
    const float mean = sum / static_cast<float>(count);
    const float threshold = mean * gate_;
    if constexpr (Range) {
        result_.store(ComputeLRA(threshold), std::memory_order_relaxed);
    } else {
        const int start = StartBin(threshold);
        float gated = 0.0f;
        std::int64_t gatedCount = 0;
        for (int k = start; k < kBins; ++k) {
            gated += static_cast<float>(hist_[k]) * energies_[k];
            gatedCount += hist_[k];
        }
        result_.store(gatedCount == 0 ? 0.0f : gated / static_cast<float>(gatedCount),
                      std::memory_order_relaxed);
    }
}

template <bool Range>
float LUFSIntegrator<float, Range>::ComputeLRA(float threshold) const {
    const int start = StartBin(threshold);
    if (start >= kBins) {
        return 0.0f;
    }
    std::int64_t n = 0;
    for (int k = start; k < kBins; ++k) {
        n += hist_[k];
    }
    if (n == 0) {
        return 0.0f;
    }
    const auto low = static_cast<std::int64_t>(static_cast<double>(n - 1) * 0.1 + 0.5);
    const auto high = static_cast<std::int64_t>(static_cast<double>(n - 1) * 0.95 + 0.5);
    std::int64_t running = 0;
    int k = start;
    float lowEnergy = 0.0f;
    for (; k < kBins; ++k) {
        running += hist_[k];
        if (running > low) {
            lowEnergy = energies_[k];
            break;
        }
    }
    float highEnergy = lowEnergy;
    while (running <= high && k + 1 < kBins) {
        ++k;
        running += hist_[k];
        highEnergy = energies_[k];
    }
    return static_cast<float>(LufsOf(highEnergy) - LufsOf(lowEnergy));
}

template class LUFSIntegrator<float, false>;
template class LUFSIntegrator<float, true>;

template <int Blocks>
float LUFSMeter<float>::Window<Blocks>::PushBlock(double blockSum) {
    blocks[index] = blockSum;
    if (++index == Blocks) {
        index = 0;
        filled.store(true, std::memory_order_relaxed);
    }
    // The sum is formed anew from the blocks each time, in a fixed order,
    // so no rounding residue builds up and silence reads as silence.
    double sum = 0.0;
    for (double block : blocks) {
        sum += block;
    }
    mean = static_cast<float>(sum * inverseLength);
    if (mean < 1e-8f) {
        mean = 0.0f;
    }
    return mean;
}

template <int Blocks>
void LUFSMeter<float>::Window<Blocks>::Clear() {
    std::fill(std::begin(blocks), std::end(blocks), 0.0);
    index = 0;
    mean = 0.0f;
    filled.store(false, std::memory_order_relaxed);
}

void LUFSMeter<float>::Reserve(int) {}

void LUFSMeter<float>::Initialize(int fs) {
    if (integrate) {
        integrated.Initialize(static_cast<std::int32_t>(static_cast<std::int32_t>(0.4 * fs) * 0.25));
    }
    range.Initialize(static_cast<std::int32_t>(static_cast<std::int32_t>(3.0 * fs) * 0.34));
    shortTerm_.store(0.0f, std::memory_order_relaxed);
    momentary_.store(0.0f, std::memory_order_relaxed);
    rate_ = fs;
    invRate_ = 1.0f / static_cast<float>(fs);
    is48k_ = fs == 48000;
    // 100 ms blocks; the windows are whole numbers of them.
    blockLength_ = std::max(1, static_cast<std::int32_t>(std::lround(0.1 * fs)));
    blockFill_ = 0;
    blockSum_ = 0.0;
    shortWindow_.Clear();
    momentaryWindow_.Clear();
    shortWindow_.inverseLength = 1.0 / (30.0 * blockLength_);
    momentaryWindow_.inverseLength = 1.0 / (4.0 * blockLength_);

    constexpr double k = 1.9986927057725021;
    g_ = std::tan(119.8061151453059 * static_cast<double>(invRate_));
    d_ = 1.0 / (1.0 + k * g_ + g_ * g_);
    gk_ = g_ + k;
    constexpr double k2 = 1.0 / 0.7071067811865476;
    g2_ = std::tan(5284.078578647628 * static_cast<double>(invRate_));
    d2_ = 1.0 / (1.0 + k2 * g2_ + g2_ * g2_);
    k2g2_ = k2 + g2_;
}

void LUFSMeter<float>::Process(float x) {
    float out;
    if (is48k_) {
        // The 48 kHz pre-filter and RLB high-pass of BS.1770.
        sx2_ = sx1_;
        sx1_ = sx_;
        sx_ = x;
        sy2_ = sy1_;
        sy1_ = sy_;
        sy_ =
            1.5351249f * sx_ - 2.6916962f * sx1_ + 1.1983929f * sx2_ + 1.6906593f * sy1_ - 0.73248076f * sy2_;
        hx2_ = hx1_;
        hx1_ = hx_;
        hx_ = sy_;
        hy2_ = hy1_;
        hy1_ = hy_;
        hy_ = hx_ - 2.0f * hx1_ + hx2_ + 1.9900475f * hy1_ - 0.99007225f * hy2_;
        out = hy_;
    } else {
        constexpr double k2 = 1.0 / 0.7071067811865476;
        constexpr double a = 1.258925437927246;
        constexpr double aInverse = 0.7943282127380371;
        shHigh_ = (static_cast<double>(x) - k2g2_ * s1_ - s2_) * d2_;
        double p = g2_ * shHigh_;
        shBand_ = s1_ + p;
        double q = g2_ * shBand_;
        shLow_ = s2_ + q;
        s1_ = shBand_ + p;
        s2_ = shLow_ + q;
        const auto shelf = static_cast<float>((a * shHigh_ + shLow_ * aInverse + k2 * shBand_) * a);

        hpOut_ = (static_cast<double>(shelf) - gk_ * t1_ - t2_) * d_;
        p = g_ * hpOut_;
        hpBand_ = t1_ + p;
        q = g_ * hpBand_;
        hpLow_ = t2_ + q;
        t1_ = hpBand_ + p;
        t2_ = hpLow_ + q;
        out = static_cast<float>(hpOut_);
    }
    const float e = out * out;
    blockSum_ += static_cast<double>(e);
    if (++blockFill_ == blockLength_) {
        shortTerm_.store(shortWindow_.PushBlock(blockSum_), std::memory_order_relaxed);
        momentary_.store(momentaryWindow_.PushBlock(blockSum_), std::memory_order_relaxed);
        blockSum_ = 0.0;
        blockFill_ = 0;
    }
}

void LUFSMeter<float>::Reset() {
    shortTerm_.store(0.0f, std::memory_order_relaxed);
    momentary_.store(0.0f, std::memory_order_relaxed);
    integrated.Reset();
    range.Reset();
    shortWindow_.Clear();
    momentaryWindow_.Clear();
    blockSum_ = 0.0;
    blockFill_ = 0;
    hpOut_ = hpLow_ = hpBand_ = t1_ = t2_ = 0.0;
    shHigh_ = shLow_ = shBand_ = s1_ = s2_ = 0.0;
}

} // namespace Quendra
