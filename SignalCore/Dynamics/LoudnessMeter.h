#pragma once

// Loudness after ITU-R BS.1770 for one channel: K-weighting, momentary
// (0.4 s) and short-term (3 s) mean squares, and two histogram integrators
// for gated integrated loudness and the EBU loudness range. The level meter
// owns one per channel (at most two); only channel 0's integrators are fed,
// with the sum over the channels.
//
// The weighted energy is summed per 100 ms block, as the measurement
// defines its windows: the momentary window is the last 4 blocks and the
// short-term window the last 30, so both values change at each block's end
// and stay between.
//
// Nothing allocates: the windows hold block sums in fixed rings. Results
// read by the main thread are relaxed atomics.

#include <atomic>
#include <cstdint>

namespace Quendra {

// Loudness in LUFS of a mean square.
double LufsOf(double meanSquare);

template <typename T, bool Range>
class LUFSIntegrator;

// A histogram of 0.1 LU bins from -70 to +30 LUFS. Range false: gated
// integrated loudness (relative gate -10 LU, result a mean square); Range
// true: loudness range (relative gate -20 LU, result in LU).
template <bool Range>
class LUFSIntegrator<float, Range> {
public:
    static constexpr int kBins = 1000;

    // Fills the tables and sets the block spacing (blocks are hop + 1
    // samples apart).
    void Initialize(std::int32_t hop);
    // Counts one sample; at a block adds e0 (+ e1 with two channels).
    void Process(float e0, float e1, int channels);
    float ComputeLRA(float threshold) const;
    // Clears the histogram, counters and result; tables and hop stay.
    void Reset();

    float Result() const { return result_.load(std::memory_order_relaxed); }
    std::int64_t Blocks() const { return blocks_.load(std::memory_order_relaxed); }
    std::int32_t Hop() const { return hop_; }
    const std::int32_t* Histogram() const { return hist_; }

private:
    int BinOf(float energy) const;
    int StartBin(float threshold) const;

    std::atomic<std::int64_t> blocks_{0};
    float energies_[kBins] = {};
    float bounds_[kBins + 1] = {};
    std::int32_t hist_[kBins] = {};
    float gate_ = Range ? 0.01f : 0.1f;
    std::int32_t counter_ = 0;
    std::int32_t hop_ = -1;
    std::atomic<float> result_{0.0f};
};

template <typename T>
class LUFSMeter;

template <>
class LUFSMeter<float> {
public:
    // Kept for owners that size things ahead; the rings are fixed, so there
    // is nothing to reserve.
    void Reserve(int sampleRate);
    // Sets up for sample rate fs: coefficients, block length, rings
    // (cleared), the integrators' tables. Histograms and filter states stay.
    void Initialize(int fs);
    // Filters one sample and updates short_term and momentary.
    void Process(float x);
    // Clears the measurements (windows, results, histograms, filter states).
    void Reset();

    bool integrate = false;
    LUFSIntegrator<float, false> integrated;
    LUFSIntegrator<float, true> range;

    int Rate() const { return rate_; }
    float ShortTerm() const { return shortTerm_.load(std::memory_order_relaxed); }
    float Momentary() const { return momentary_.load(std::memory_order_relaxed); }
    bool ShortTermFilled() const { return shortWindow_.filled.load(std::memory_order_relaxed); }

private:
    // The last Blocks block sums and their mean over the window's samples.
    template <int Blocks>
    struct Window {
        double blocks[Blocks] = {};
        std::int32_t index = 0;
        double inverseLength = 0.0;
        float mean = 0.0f;
        std::atomic<bool> filled{false};

        // Takes the sum of the block that just ended; returns the mean.
        float PushBlock(double blockSum);
        void Clear();
    };
    // High-pass state-variable filter.
    double g_ = 0.0, d_ = 0.0, gk_ = 0.0;
    double hpOut_ = 0.0, hpLow_ = 0.0, hpBand_ = 0.0, t1_ = 0.0, t2_ = 0.0;
    // High-shelf state-variable filter.
    double g2_ = 0.0, d2_ = 0.0, k2g2_ = 0.0;
    double shHigh_ = 0.0, shLow_ = 0.0, shBand_ = 0.0, s1_ = 0.0, s2_ = 0.0;
    Window<30> shortWindow_;
    Window<4> momentaryWindow_;
    // The block being summed: its energy so far and its samples.
    double blockSum_ = 0.0;
    std::int32_t blockFill_ = 0;
    std::int32_t blockLength_ = 1;
    std::int32_t rate_ = 1;
    float invRate_ = 1.0f;
    bool is48k_ = false;
    // The 48 kHz direct forms: the high-pass stage, then the shelf stage.
    float hx_ = 0, hx1_ = 0, hx2_ = 0, hy_ = 0, hy1_ = 0, hy2_ = 0;
    float sx_ = 0, sx1_ = 0, sx2_ = 0, sy_ = 0, sy1_ = 0, sy2_ = 0;
    std::atomic<float> shortTerm_{0.0f};
    std::atomic<float> momentary_{0.0f};
};

using LUFSMeterF = LUFSMeter<float>;

} // namespace Quendra
