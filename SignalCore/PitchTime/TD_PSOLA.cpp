#include "SignalCore/PitchTime/TD_PSOLA.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace psola {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T>
void Glide(T& value, T target, T step) {
    if (std::fabs(target - value) < T(1e-5)) {
        value = target;
    } else {
        value += (target - value) * step;
    }
}

} // namespace

template <typename T>
TD_PSOLA_pitchShifter<T>::TD_PSOLA_pitchShifter(TD_PSOLA_pitchShifter&& other) noexcept {
    *this = std::move(other);
}

template <typename T>
TD_PSOLA_pitchShifter<T>& TD_PSOLA_pitchShifter<T>::operator=(TD_PSOLA_pitchShifter&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    grains[0] = other.grains[0];
    grains[1] = other.grains[1];
    period = other.period;
    unconfidentRatio = other.unconfidentRatio;
    wetGain = other.wetGain;
    wetGainTarget = other.wetGainTarget;
    currentRatio = other.currentRatio;
    ratio = other.ratio;
    shiftAmount = other.shiftAmount;
    lastMark = other.lastMark;
    targetPeriod = other.targetPeriod;
    formant = other.formant;
    overlapThreshold = other.overlapThreshold;
    unisonMix = other.unisonMix;
    kThreshold = other.kThreshold;
    dcBlock = other.dcBlock;
    formantSmoother = other.formantSmoother;
    sampleRate = other.sampleRate;
    coef5ms = other.coef5ms;
    coef50ms = other.coef50ms;
    writeIndex = other.writeIndex;
    poolSize = other.poolSize;
    poolMask = other.poolMask;
    silence = other.silence;
    confidence = other.confidence;
    isUnison = other.isUnison;
    std::copy(std::begin(other.window), std::end(other.window), std::begin(window));
    pool = std::move(other.pool);
    LinkGrains();
    return *this;
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::LinkGrains() {
    grains[0].index = 0;
    grains[1].index = 1;
    grains[0].otherForProgress = grains[0].otherForActivity = &grains[1];
    grains[1].otherForProgress = grains[1].otherForActivity = &grains[0];
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::init() {
    for (int k = 0; k < 1024; ++k) {
        if constexpr (std::is_same_v<T, float>) {
            const float step = static_cast<float>(2.0 * kPi / 1023.0);
            const float kk = static_cast<float>(k) + 511.5f;
            const float theta = step * kk;
            const double theta3 =
                static_cast<double>(kk) * static_cast<double>(static_cast<float>(6.0 * kPi / 1023.0));
            window[k] =
                0.5f * (1.0f + 1.125f * std::cos(theta) - 0.125f * static_cast<float>(std::cos(theta3)));
        } else {
            const double theta = 2.0 * kPi * (k + 511.5) / 1023.0;
            window[k] = 0.5 * (1.0 + 1.125 * std::cos(theta) - 0.125 * std::cos(3.0 * theta));
        }
    }
    LinkGrains();
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setSampleRate(int sr) {
    if (static_cast<T>(sr) == sampleRate) {
        return;
    }
    sampleRate = static_cast<T>(sr);
    writeIndex = 0;
    const T p = sampleRate / T(263);
    period = p;
    targetPeriod = p;
    lastMark = 0;
    grains[0].readPosition = 0;
    grains[0].counter = 0;
    grains[0].windowLength = 2 * p;
    grains[0].lifeLength = 2 * p;
    grains[0].active = true;
    grains[1].readPosition = p;
    grains[1].counter = 0;
    grains[1].windowLength = 2 * p;
    grains[1].lifeLength = 2 * p;
    grains[1].active = false;
    coef5ms = T(1) / (T(0.005) * sampleRate);
    coef50ms = T(1) / (T(0.05) * sampleRate);
    const std::int32_t minimum = static_cast<std::int32_t>(0.1 * sr);
    std::int32_t size = 1;
    while (size < minimum) {
        size <<= 1;
    }
    poolSize = size;
    poolMask = size - 1;
    pool.reset();
    pool = std::make_unique<T[]>(static_cast<size_t>(size));
    std::fill(pool.get(), pool.get() + size, T(0));
    dcBlock.SetCorner(20.0, sr);
    formantSmoother.SetCorner(50.0, sr);
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setFrequency(T f) {
    if (f >= T(50) && f <= T(2000)) {
        targetPeriod = sampleRate / f;
    }
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setPeriod(T p) {
    if (p > T(0)) {
        const T f = sampleRate / p;
        if (f >= T(50) && f <= T(2000)) {
            targetPeriod = p;
        }
    }
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setConfidence(bool c) {
    confidence = c;
    wetGainTarget = c ? T(1) : T(0.5);
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setPitchSemiTones(T st) {
    st = std::clamp(st, T(-24), T(24));
    const T r = std::exp2(st / T(12));
    if (r >= T(0.1) && r <= T(12)) {
        ratio = r;
        unconfidentRatio = (r + T(2)) / T(3);
    }
    shiftAmount = st;
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setRatio(T r) {
    if (r >= T(0.1) && r <= T(12)) {
        ratio = r;
        unconfidentRatio = (r + T(2)) / T(3);
    }
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::setFormant(T f) {
    formant = std::clamp(f, T(0.5), T(2));
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::calculate_k_threshold(double k) {
    if (k == 1.0) {
        kThreshold = 0.0;
    } else if (k < 1.0) {
        kThreshold = 1.0 / (1.0 / k - 1.0);
    } else {
        kThreshold = 1.0 / (k - 1.0);
    }
}

template <typename T>
bool TD_PSOLA_pitchShifter<T>::distanceMarkerWriteIndex() const {
    const std::int32_t d = static_cast<std::int32_t>(static_cast<T>(writeIndex) - lastMark) & poolMask;
    return static_cast<T>(d) > T(1.5) * period;
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::pitchMarkingAndMapping() {
    if (!pool || !distanceMarkerWriteIndex()) {
        return;
    }
    const T t = targetPeriod;
    const std::int32_t w = static_cast<std::int32_t>(T(0.08) * t);
    const T centre = lastMark + t;
    const std::int32_t lo = static_cast<std::int32_t>(centre - static_cast<T>(w)) & poolMask;
    const std::int32_t hi = static_cast<std::int32_t>(centre + static_cast<T>(w)) & poolMask;
    const std::int32_t h = w / 2;
    T s = 0;
    for (std::int32_t i = lo - h; i < lo + h; ++i) {
        s += pool[static_cast<size_t>(i & poolMask)];
    }
    T energy = 0, moment = 0;
    std::int32_t k = 1;
    for (std::int32_t p = lo; p != hi; p = (p + 1) & poolMask, ++k) {
        s += pool[static_cast<size_t>((p + h) & poolMask)] - pool[static_cast<size_t>((p - h) & poolMask)];
        const T e = s * s;
        energy += e;
        moment += static_cast<T>(k) * e;
    }
    T mark = energy == T(0) ? centre : static_cast<T>(lo) + moment / energy;
    T newPeriod = mark - lastMark;
    if (newPeriod < 0) {
        newPeriod += static_cast<T>(poolSize);
    }
    period = newPeriod;
    if (mark >= static_cast<T>(poolSize)) {
        mark -= static_cast<T>(poolSize);
    }
    lastMark = mark;
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::updateRatio() {
    const T target = confidence ? ratio : unconfidentRatio;
    Glide(wetGain, wetGainTarget, coef50ms);
    Glide(currentRatio, target, confidence ? coef5ms : coef50ms);
    overlapThreshold = currentRatio >= T(1) ? T(0.5) : T(0.5) / currentRatio;
    updateIsUnison();
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::initGrain(int i) {
    Grain& g = grains[i];
    g.active = true;
    g.counter = 0;
    g.lifeLength = T(2) * period / currentRatio;
    g.windowLength = std::min(g.lifeLength, T(2) * period);
    double position = static_cast<double>(lastMark) -
                      0.5 * static_cast<double>(g.windowLength) * static_cast<double>(formant);
    if (position < 0.0) {
        position += poolSize;
    }
    g.readPosition = static_cast<T>(position);
}

template <typename T>
T TD_PSOLA_pitchShifter<T>::ReadPool(T position) const {
    if (poolSize < 4) {
        return 0;
    }
    const T base = std::floor(position);
    const std::int32_t i = static_cast<std::int32_t>(base);
    const T x = position - base;
    const T ym1 = pool[static_cast<size_t>((i - 1) & poolMask)];
    const T y0 = pool[static_cast<size_t>(i & poolMask)];
    const T y1 = pool[static_cast<size_t>((i + 1) & poolMask)];
    const T y2 = pool[static_cast<size_t>((i + 2) & poolMask)];
    const T a = y2 - y1 - ym1 + y0;
    return a * x * x * x + (ym1 - y0 - a) * x * x + (y1 - ym1) * x + y0;
}

template <typename T>
T TD_PSOLA_pitchShifter<T>::synthesis() {
    const T step = formantSmoother.Step(formant);
    T sum = 0;
    for (int i = 0; i < 2; ++i) {
        Grain& g = grains[i];
        if (!g.active) {
            const Grain& other = *g.otherForActivity;
            const bool mayStart =
                !other.active ||
                (g.otherForProgress->windowLength > T(0) &&
                 g.otherForProgress->counter / g.otherForProgress->windowLength >= overlapThreshold);
            if (!mayStart) {
                continue;
            }
            initGrain(i);
        }
        const T q = g.windowLength > T(0) ? g.counter / g.windowLength : T(2);
        if (q <= T(1)) {
            const T at = q * T(1023);
            const std::int32_t w = static_cast<std::int32_t>(at);
            const T frac = at - static_cast<T>(w);
            const T win = window[w] + (window[(w + 1) & 1023] - window[w]) * frac;
            sum += win * ReadPool(g.readPosition);
        }
        if (g.counter > g.lifeLength) {
            g.active = false;
        } else {
            g.counter += T(1);
        }
        g.readPosition += step;
        if (g.readPosition >= static_cast<T>(poolSize)) {
            g.readPosition -= static_cast<T>(poolSize);
        }
    }
    return sum;
}

template <typename T>
T TD_PSOLA_pitchShifter<T>::Wet(T y) {
    const T lp = dcBlock.Step(y);
    return (y - lp) * wetGain;
}

template <typename T>
T TD_PSOLA_pitchShifter<T>::processSample(T x) {
    if (!pool) {
        return x;
    }
    pool[static_cast<size_t>(writeIndex)] = x;
    pitchMarkingAndMapping();
    updateRatio();
    const T wet = Wet(synthesis());
    writeIndex = (writeIndex + 1) & poolMask;
    unisonMix += ((isUnison ? T(1) : T(0)) - unisonMix) * coef50ms;
    return wet + (x - wet) * unisonMix;
}

template <typename T>
T TD_PSOLA_pitchShifter<T>::processSampleWithoutUpdatePool() {
    if (!pool) {
        return 0;
    }
    updateRatio();
    return Wet(synthesis());
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::processBuffer(const T* in, T* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = processSample(in[i]);
    }
}

template <typename T>
void TD_PSOLA_pitchShifter<T>::putSampleInPool(T x) {
    if (!pool) {
        return;
    }
    pool[static_cast<size_t>(writeIndex)] = x;
    writeIndex = (writeIndex + 1) & poolMask;
}

template class TD_PSOLA_pitchShifter<float>;
template class TD_PSOLA_pitchShifter<double>;

} // namespace psola
