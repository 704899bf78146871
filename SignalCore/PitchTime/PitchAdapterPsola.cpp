#include "SignalCore/PitchTime/PitchAdapterPsola.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace psola {

namespace {

constexpr std::int32_t kMirror = 8;

std::int32_t PowerOfTwoAtLeast(std::int64_t n) {
    std::int32_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    return size;
}

std::int32_t Wrap(std::int64_t position, std::int32_t length) {
    std::int64_t at = position % length;
    return static_cast<std::int32_t>(at < 0 ? at + length : at);
}

} // namespace

template <typename T>
TD_PSOLA_interface<T>::TD_PSOLA_interface() {
    shifter.init();
    detector.initDetector();
    lookAheadBase = lookAhead = detector.getWindowLenght() / 2;
    ResizeRings(PowerOfTwoAtLeast(lookAheadBase + 1024));
}

template <typename T>
void TD_PSOLA_interface<T>::ResizeRings(std::int32_t length) {
    inRing.resize(static_cast<size_t>(length + kMirror), T(0));
    outRing.resize(static_cast<size_t>(length + kMirror), T(0));
    inRingLength = length;
    outRingLength = length;
    inWrite %= length;
    outWrite %= length;
}

template <typename T>
void TD_PSOLA_interface<T>::WriteMirrored(std::vector<T>& ring, std::int32_t length, std::int32_t at,
                                          T value) {
    ring[static_cast<size_t>(at)] = value;
    if (at < kMirror) {
        ring[static_cast<size_t>(at + length)] = value;
    }
}

template <typename T>
T TD_PSOLA_interface<T>::InAt(std::int32_t position) const {
    return inRing[static_cast<size_t>(Wrap(position, inRingLength))];
}

template <typename T>
void TD_PSOLA_interface<T>::SetSampleRate(int sr) {
    sampleRate = static_cast<T>(sr);
    shifter.setSampleRate(static_cast<int>(static_cast<T>(sr)));
    detector.setSampleRate(static_cast<float>(sr));
    delaySize = PowerOfTwoAtLeast(2 * static_cast<std::int64_t>(detector.getWindowLenght()));
    delayMask = delaySize - 1;
    delayBuffer.assign(static_cast<size_t>(delaySize), T(0));
    delayWriteIndex = 0;
}

template <typename T>
void TD_PSOLA_interface<T>::SetSpeed(double s) {
    const double k = s == 1.0 ? 0.0 : (s < 1.0 ? 1.0 / (1.0 / s - 1.0) : 1.0 / (s - 1.0));
    speed = static_cast<T>(s);
    hop = static_cast<T>(k);
    shifter.kThreshold = k;
    const double f = s <= 1.0 ? 4.0 * (s - 0.25) / 3.0 : 1.0 + (1.0 - s) / 19.0;
    // Speeds outside 0.25 to 20 would make the look-ahead negative.
    lookAhead = std::max(0, static_cast<std::int32_t>(lookAheadBase * f));
    if (delaySize > 0) {
        lookAhead = std::min(lookAhead, delaySize - 1);
    }
}

template <typename T>
void TD_PSOLA_interface<T>::Detect(T x) {
    const float p = detector.processSample(static_cast<float>(x));
    if (p >= static_cast<float>(detector.minPeriod) && p <= static_cast<float>(detector.maxPeriod)) {
        shifter.setConfidence(static_cast<double>(detector.getPitchConf()) >= 0.65);
        const T f = shifter.sampleRate / static_cast<T>(p);
        if (f >= T(50) && f <= T(2000)) {
            shifter.targetPeriod = static_cast<T>(p);
        }
    }
}

template <typename T>
T TD_PSOLA_interface<T>::ProcessRealTime(T x) {
    if (delaySize == 0) {
        return x;
    }
    delayBuffer[static_cast<size_t>(delayWriteIndex)] = x;
    Detect(x);
    const T y =
        shifter.processSample(delayBuffer[static_cast<size_t>((delayWriteIndex - lookAhead) & delayMask)]);
    delayWriteIndex = (delayWriteIndex + 1) & delayMask;
    return y;
}

template <typename T>
void TD_PSOLA_interface<T>::ProduceOne() {
    shifter.updateRatio();
    const T v = shifter.Wet(shifter.synthesis());
    WriteMirrored(outRing, outRingLength, outWrite, v);
    if (++outWrite >= outRingLength) {
        outWrite = 0;
    }
    // A reader that does not keep up loses the oldest samples.
    outAvailable = std::min(outAvailable + 1, outRingLength);
    ++totalOut;
}

template <typename T>
void TD_PSOLA_interface<T>::DoAnalysis(int k) {
    for (int i = 0; i < k; ++i) {
        Detect(InAt(inWrite - inPending));
        shifter.putSampleInPool(InAt(inWrite - lookAhead - inPending));
        shifter.pitchMarkingAndMapping();
        --inPending;
    }
}

template <typename T>
void TD_PSOLA_interface<T>::putSamples(const T* source, int count, int stride, int offset) {
    if (count <= 0 || delaySize == 0) {
        return;
    }
    const std::int64_t need =
        speed > T(1) ? count
                     : static_cast<std::int64_t>(static_cast<double>(count) / static_cast<double>(speed));
    if (inRingLength < need) {
        ResizeRings(PowerOfTwoAtLeast(need + lookAheadBase));
    }
    for (int j = 0; j < count; ++j) {
        WriteMirrored(inRing, inRingLength, inWrite, source[offset + static_cast<std::int64_t>(j) * stride]);
        if (++inWrite >= inRingLength) {
            inWrite = 0;
        }
        ++inPending;
    }
    totalIn += count;
    const int n = std::min(count, std::max(inPending, 0));
    if (speed == T(1)) {
        for (int i = 0; i < n; ++i) {
            DoAnalysis(1);
            ProduceOne();
        }
    } else if (speed < T(1)) {
        for (int i = 0; i < n; ++i) {
            if (hopAccumulator > hop && hop > T(0)) {
                const int k = static_cast<int>(hopAccumulator / hop);
                for (int j = 0; j < k; ++j) {
                    ProduceOne();
                }
                hopAccumulator -= static_cast<T>(k) * hop;
            }
            DoAnalysis(1);
            ProduceOne();
            hopAccumulator += T(1);
        }
    } else {
        int consumed = 0;
        while (consumed < n) {
            detector.setCanDoPitchDetection(false);
            const int m = std::min(correctionChunk, inPending);
            if (drift >= m && m > 0) {
                DoAnalysis(m);
                consumed += m;
                hopAccumulator += static_cast<T>(m);
                drift -= m;
            } else if (drift < -correctionChunk) {
                for (int j = 0; j < correctionChunk; ++j) {
                    ProduceOne();
                }
                hopAccumulator += static_cast<T>(correctionChunk);
                drift += correctionChunk;
            }
            if (hopAccumulator > hop && hop > T(0)) {
                const int r = std::min(static_cast<int>(hopAccumulator / hop), outAvailable);
                DoAnalysis(r);
                consumed += r;
                hopAccumulator -= static_cast<T>(r) * hop;
            }
            detector.setCanDoPitchDetection(true);
            DoAnalysis(1);
            ProduceOne();
            hopAccumulator += T(1);
            consumed += 1;
        }
    }
    drift = static_cast<std::int32_t>(std::round(static_cast<double>(totalOut) -
                                                 static_cast<double>(totalIn) / static_cast<double>(speed)));
}

template <typename T>
int TD_PSOLA_interface<T>::TakeOutput(T* destination, int count, int stride) {
    const int take = std::min(count, outAvailable);
    std::int32_t at = Wrap(static_cast<std::int64_t>(outWrite) - outAvailable, outRingLength);
    for (int i = 0; i < take; ++i) {
        destination[static_cast<std::int64_t>(i) * stride] = outRing[static_cast<size_t>(at)];
        if (++at >= outRingLength) {
            at = 0;
        }
    }
    outAvailable -= take;
    return take;
}

template class TD_PSOLA_interface<float>;
template class TD_PSOLA_interface<double>;

} // namespace psola

namespace {

bool IsFiniteFloat(float v) {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

} // namespace

PitchAdapterPsola::PitchAdapterPsola() {
    flushed = true;
}

PitchAdapterPsola::~PitchAdapterPsola() = default;

template <>
std::vector<psola::TD_PSOLA_interface<float>>& PitchAdapterPsola::Set<float>() {
    return floatChannels;
}

template <>
std::vector<psola::TD_PSOLA_interface<double>>& PitchAdapterPsola::Set<double>() {
    return doubleChannels;
}

void PitchAdapterPsola::Reset() {
    totalPut_ = 0;
    totalReceived_ = 0;
    Flush();
}

void PitchAdapterPsola::Clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Reset();
}

void PitchAdapterPsola::SetQuality(int) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Reset();
}

void PitchAdapterPsola::SetOffline(bool offline) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    offline_ = offline;
    Reset();
}

void PitchAdapterPsola::SetChannelsNum(int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    n = std::max(n, 0);
    // New channels are built in place; existing ones are kept.
    while (static_cast<int>(floatChannels.size()) > n) {
        floatChannels.pop_back();
    }
    while (static_cast<int>(doubleChannels.size()) > n) {
        doubleChannels.pop_back();
    }
    while (static_cast<int>(floatChannels.size()) < n) {
        floatChannels.emplace_back();
    }
    while (static_cast<int>(doubleChannels.size()) < n) {
        doubleChannels.emplace_back();
    }
    channelsNum = n;
    Reset();
}

void PitchAdapterPsola::SetSamplingFrequency(int hz) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto& channel : doubleChannels) {
        channel.SetSampleRate(hz);
    }
    for (auto& channel : floatChannels) {
        channel.SetSampleRate(hz);
    }
    Reset();
}

int PitchAdapterPsola::SetPitch(int channel, float ratio) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channel == 0 && IsFiniteFloat(ratio)) {
        for (auto& c : floatChannels) {
            c.shifter.setRatio(ratio);
        }
        for (auto& c : doubleChannels) {
            c.shifter.setRatio(ratio);
        }
    }
    return GetLatency();
}

void PitchAdapterPsola::SetSpeed(float speed) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!IsFiniteFloat(speed) || speed <= 0.0f) {
        return;
    }
    speed_ = speed;
    for (auto& c : floatChannels) {
        c.SetSpeed(speed);
    }
    for (auto& c : doubleChannels) {
        c.SetSpeed(speed);
    }
}

template <typename T>
void PitchAdapterPsola::InPlace(T** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    flushed = false;
    doublePath_ = std::is_same_v<T, double>;
    auto& set = Set<T>();
    for (int c = 0; c < std::min(channelsNum, static_cast<int>(set.size())); ++c) {
        for (int i = 0; i < n; ++i) {
            channels[c][i] = set[static_cast<size_t>(c)].ProcessRealTime(channels[c][i]);
        }
    }
}

template <typename T>
void PitchAdapterPsola::InPlaceInterleaved(T* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    flushed = false;
    doublePath_ = std::is_same_v<T, double>;
    auto& set = Set<T>();
    const int ch = channelsNum;
    for (int c = 0; c < std::min(ch, static_cast<int>(set.size())); ++c) {
        for (int i = 0; i < n; ++i) {
            T& sample = buffer[static_cast<std::int64_t>(i) * ch + c];
            sample = set[static_cast<size_t>(c)].ProcessRealTime(sample);
        }
    }
}

void PitchAdapterPsola::ProcessInPlace(float** channels, int n) {
    InPlace(channels, n);
}
void PitchAdapterPsola::ProcessInPlace(double** channels, int n) {
    InPlace(channels, n);
}
void PitchAdapterPsola::ProcessInPlaceInterleaved(float* buffer, int n) {
    InPlaceInterleaved(buffer, n);
}
void PitchAdapterPsola::ProcessInPlaceInterleaved(double* buffer, int n) {
    InPlaceInterleaved(buffer, n);
}

int PitchAdapterPsola::SmallestAvailable() const {
    int smallest = 0;
    bool first = true;
    auto visit = [&](const auto& set) {
        for (const auto& c : set) {
            smallest = first ? c.outAvailable : std::min(smallest, c.outAvailable);
            first = false;
        }
    };
    if (doublePath_) {
        visit(doubleChannels);
    } else {
        visit(floatChannels);
    }
    return smallest;
}

template <typename T, typename Base>
int PitchAdapterPsola::BatchStrided(Base base, int stride, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto& set = Set<T>();
    if (n <= 0 || set.empty()) {
        return 0;
    }
    flushed = false;
    doublePath_ = std::is_same_v<T, double>;
    totalPut_ += n;
    const int ch = std::min(channelsNum, static_cast<int>(set.size()));
    for (int c = 0; c < ch; ++c) {
        set[static_cast<size_t>(c)].putSamples(base(c), n, stride, 0);
    }
    const int m = std::min(n, SmallestAvailable());
    for (int c = 0; c < ch; ++c) {
        T* samples = base(c);
        set[static_cast<size_t>(c)].TakeOutput(samples, m, stride);
        for (int i = m; i < n; ++i) {
            samples[static_cast<std::int64_t>(i) * stride] = T(0);
        }
    }
    totalReceived_ += m;
    return m;
}

template <typename T>
int PitchAdapterPsola::Batch(T** channels, int n) {
    return BatchStrided<T>([channels](int c) { return channels[c]; }, 1, n);
}

template <typename T>
int PitchAdapterPsola::BatchInterleaved(T* buffer, int n) {
    return BatchStrided<T>([buffer](int c) { return buffer + c; }, channelsNum, n);
}

int PitchAdapterPsola::ProcessBatchInPlace(float** channels, int n) {
    return Batch(channels, n);
}
int PitchAdapterPsola::ProcessBatchInPlace(double** channels, int n) {
    return Batch(channels, n);
}
int PitchAdapterPsola::ProcessBatchInPlaceInterleaved(float* buffer, int n) {
    return BatchInterleaved(buffer, n);
}
int PitchAdapterPsola::ProcessBatchInPlaceInterleaved(double* buffer, int n) {
    return BatchInterleaved(buffer, n);
}

void PitchAdapterPsola::PutSamplesInterleaved(float* buffer, int n, bool) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0) {
        return;
    }
    totalPut_ += n;
    for (int c = 0; c < std::min(channelsNum, static_cast<int>(floatChannels.size())); ++c) {
        floatChannels[static_cast<size_t>(c)].putSamples(buffer, n, channelsNum, c);
    }
}

template <typename T>
int PitchAdapterPsola::Receive(T** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int m = std::min(n, SmallestAvailable());
    auto& set = Set<T>();
    for (int c = 0; c < std::min(channelsNum, static_cast<int>(set.size())); ++c) {
        set[static_cast<size_t>(c)].TakeOutput(channels[c], m, 1);
    }
    return std::max(m, 0);
}

template <typename T>
void PitchAdapterPsola::ReceiveInterleaved(T* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int m = std::min(n, SmallestAvailable());
    auto& set = Set<T>();
    for (int c = 0; c < std::min(channelsNum, static_cast<int>(set.size())); ++c) {
        set[static_cast<size_t>(c)].TakeOutput(buffer + c, m, channelsNum);
    }
}

int PitchAdapterPsola::ReceiveSamples(float** channels, int n) {
    return Receive(channels, n);
}
int PitchAdapterPsola::ReceiveSamples(double** channels, int n) {
    return Receive(channels, n);
}
void PitchAdapterPsola::ReceiveSamplesInterleaved(float* buffer, int n) {
    ReceiveInterleaved(buffer, n);
}
void PitchAdapterPsola::ReceiveSamplesInterleaved(double* buffer, int n) {
    ReceiveInterleaved(buffer, n);
}

int PitchAdapterPsola::GetNumSamplesAvailable() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::int64_t available = SmallestAvailable();
    if (flushed) {
        available = std::min<std::int64_t>(
            available, static_cast<std::int64_t>(static_cast<double>(totalPut_) / speed_) - totalReceived_);
    }
    return static_cast<int>(std::max<std::int64_t>(available, 0));
}

int PitchAdapterPsola::GetLatency() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (doublePath_) {
        return doubleChannels.empty() ? 0 : doubleChannels[0].lookAhead;
    }
    return floatChannels.empty() ? 0 : floatChannels[0].lookAhead;
}

void PitchAdapterPsola::Flush() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (flushed) {
        return;
    }
    auto flushSet = [](auto& set) {
        for (auto& c : set) {
            using T = std::remove_reference_t<decltype(c.speed)>;
            for (int step = 0; step < 4 * c.detector.getPeriod() && c.inRingLength > 0; ++step) {
                c.inRing[static_cast<size_t>(c.inWrite)] = T(0);
                if (c.inWrite < 8) {
                    c.inRing[static_cast<size_t>(c.inWrite + c.inRingLength)] = T(0);
                }
                if (++c.inWrite >= c.inRingLength) {
                    c.inWrite = 0;
                }
                c.ProcessRealTime(T(0));
            }
            c.inPending = 0;
        }
    };
    if (doublePath_) {
        flushSet(doubleChannels);
    } else {
        flushSet(floatChannels);
    }
    flushed = true;
}
