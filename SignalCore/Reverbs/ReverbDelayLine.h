#pragma once

// The delay-network reverb's building blocks: ring-buffer delay lines whose
// rings are powers of two (wrap-around is one AND), read at an integer index
// or at a fractional position with linear interpolation, a variant with many
// readers for the early-reflection taps, and a value that glides toward its
// target one sample at a time. Construction and growth allocate; reading and
// writing do not.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Quendra::DSP {

namespace DelayLinePrivate {
// Int: an integer read index; Float: a fractional read position with linear
// interpolation. Any other value makes every read return 0.
enum class ReadIdxType : int { Int = 0, Float = 1 };
} // namespace DelayLinePrivate

template <typename T>
class DelayLine {
public:
    using ReadIdxType = DelayLinePrivate::ReadIdxType;

    // The ring is four times the smallest power of two that holds the
    // requested length, so the delay can later grow without reallocating.
    explicit DelayLine(int length) {
        size = RingSizeFor(length);
        mask = size - 1;
        buffer.assign(static_cast<std::size_t>(size), T(0));
    }
    virtual ~DelayLine() = default;

    // Grows the ring for a new requested length (never shrinks), keeping the
    // samples at their indices. Allocates.
    void Grow(int length) {
        const std::int64_t p = PowerOfTwoFor(length);
        if (size < p) {
            size = static_cast<std::int32_t>(4 * p);
            mask = size - 1;
            buffer.resize(static_cast<std::size_t>(size), T(0));
        }
    }

    // Makes room for delays up to length samples now, so that later growth
    // to such lengths allocates nothing. Allocates; the ring's contents are
    // only meaningful again after Clear.
    void Reserve(int length) {
        const std::int64_t p = PowerOfTwoFor(length + 1);
        if (size < p) {
            size = static_cast<std::int32_t>(p);
            mask = size - 1;
            buffer.resize(static_cast<std::size_t>(size), T(0));
        }
    }

    void Write(T x) {
        buffer[static_cast<std::size_t>(writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The single reader, in the line's mode.
    T Read() const {
        switch (readIdxType) {
        case ReadIdxType::Int:
            return buffer[static_cast<std::size_t>(readIndex & mask)];
        case ReadIdxType::Float:
            return ReadAt(readPosition);
        default:
            return T(0);
        }
    }

    // Linear interpolation at a fractional position; an index outside the
    // ring wraps instead of reading outside it.
    T ReadAt(float position) const {
        const std::int32_t i = static_cast<std::int32_t>(position);
        const T f = static_cast<T>(position - static_cast<float>(i));
        const T a = buffer[static_cast<std::size_t>(Wrap(i))];
        const T b = buffer[static_cast<std::size_t>(Wrap(i + 1))];
        return a + (b - a) * f;
    }

    // Points the single reader d samples behind the last write.
    void SetReaderForDelay(float d) {
        if (readIdxType == ReadIdxType::Int) {
            readIndex = (writeIndex - static_cast<std::int32_t>(d)) & mask;
        } else {
            readPosition = PositionFor(d);
        }
    }

    // Switches the reading mode so that reading continues at the same place;
    // store the new mode in readIdxType first.
    virtual void CopyOldIndexToNewIndex(ReadIdxType type) {
        if (type == ReadIdxType::Float) {
            readPosition = static_cast<float>(readIndex);
        } else if (type == ReadIdxType::Int) {
            readIndex = static_cast<std::int32_t>(std::lround(readPosition));
        }
    }
    virtual void ResetReadIndices() {
        readIndex = 0;
        readPosition = 0.0f;
    }

    // Silence, write index 0, readers reset.
    void Clear() {
        std::fill(buffer.begin(), buffer.end(), T(0));
        writeIndex = 0;
        ResetReadIndices();
    }

    std::int32_t readIndex = 0;
    float readPosition = 0.0f;
    ReadIdxType readIdxType = ReadIdxType::Int;
    std::vector<T> buffer;
    std::int32_t writeIndex = 0;
    std::int32_t size = 0;
    std::int32_t mask = 0;

protected:
    static std::int64_t PowerOfTwoFor(int length) {
        const std::int64_t n = length < 2 ? 1 : length;
        std::int64_t p = 1;
        while (p < n) {
            p <<= 1;
        }
        if (4 * p > 0x40000000LL) {
            throw std::length_error("delay line too long");
        }
        return p;
    }
    static std::int32_t RingSizeFor(int length) {
        return static_cast<std::int32_t>(4 * PowerOfTwoFor(length));
    }
    // ((i mod size) + size) mod size; size is a power of two.
    std::int32_t Wrap(std::int32_t i) const { return i & mask; }
    // The fractional position d samples behind the last write.
    float PositionFor(float d) const {
        float p = static_cast<float>(writeIndex) - d;
        while (p < 0.0f) {
            p += static_cast<float>(size);
        }
        const float whole = std::trunc(p);
        return (p - whole) + static_cast<float>(static_cast<std::int32_t>(whole) & mask);
    }
};

template <typename T>
class DelayLineMultipleReaders : public DelayLine<T> {
public:
    using ReadIdxType = typename DelayLine<T>::ReadIdxType;

    explicit DelayLineMultipleReaders(int length)
        : DelayLine<T>(length), readIndices(1, 0), readPositions(1, 0.0f) {}

    // Sets the number of readers; new readers start at 0. Allocates.
    void SetReaderCount(int count) {
        readIndices.resize(static_cast<std::size_t>(std::max(count, 0)), 0);
        readPositions.resize(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
    }

    T Read(std::size_t reader) const {
        switch (this->readIdxType) {
        case ReadIdxType::Int:
            return this->buffer[static_cast<std::size_t>(readIndices[reader] & this->mask)];
        case ReadIdxType::Float:
            return this->ReadAt(readPositions[reader]);
        default:
            return T(0);
        }
    }

    void SetReaderForDelay(std::size_t reader, float d) {
        if (this->readIdxType == ReadIdxType::Int) {
            readIndices[reader] = (this->writeIndex - static_cast<std::int32_t>(d)) & this->mask;
        } else {
            readPositions[reader] = this->PositionFor(d);
        }
    }

    void CopyOldIndexToNewIndex(ReadIdxType type) override {
        const std::int32_t size = this->size;
        for (std::size_t j = 0; j < readIndices.size(); ++j) {
            if (type == ReadIdxType::Float) {
                readPositions[j] = static_cast<float>(((readIndices[j] % size) + size) % size);
            } else if (type == ReadIdxType::Int) {
                std::int64_t r = std::lround(readPositions[j]);
                while (r < 0) {
                    r += size;
                }
                readIndices[j] = static_cast<std::int32_t>(r % size);
            }
        }
    }
    void ResetReadIndices() override {
        std::fill(readIndices.begin(), readIndices.end(), 0);
        std::fill(readPositions.begin(), readPositions.end(), 0.0f);
    }

    std::vector<std::int32_t> readIndices;
    std::vector<float> readPositions;
};

namespace ReverbPrivate {

// A value that approaches its target by a fixed fraction of the remaining
// distance per step and snaps to it once within the threshold.
template <typename T>
struct Smoothed {
    T value = 0;
    T target = 0;
    T coefficient = T(0.0001);
    T threshold = T(0.01);

    // The threshold becomes 1 % of the mean magnitude of the old and new
    // targets, never below 0.01; the value is not touched.
    void SetTarget(T v) {
        threshold = std::max(T(0.01), T(0.005) * (std::abs(v) + std::abs(target)));
        target = v;
    }
    void Step() { value = value + (target - value) * coefficient; }
    // False while the value is moving; otherwise it snaps and counts as arrived.
    bool Arrived() {
        if (std::abs(target - value) > threshold) {
            return false;
        }
        value = target;
        return true;
    }
    void Snap() { value = target; }
};

} // namespace ReverbPrivate

} // namespace Quendra::DSP
