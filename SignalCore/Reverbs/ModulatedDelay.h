#pragma once

// The single-channel delay blocks of the feedback delay network: a
// fractionally read delay line, a comb with a state-variable low-pass in its
// feedback path, the same comb read at a delay that a table LFO moves, and a
// dry/wet modulation stage on top of it. Lengths are in milliseconds; rings
// are powers of two. init and setSampleRate may allocate (they only ever
// grow a line); processing allocates nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// A lookup-table oscillator in single precision.
class LFO {
public:
    static constexpr int kTableSize = 4096;

    LFO() { createTable(); }

    // Gives the table 4096 entries and fills one period of the waveform
    // (0 sawtooth, 1 sine, 2 triangle, 3 square; others leave it as it is).
    void createTable();
    // One step: the interpolated table value at the advanced phase.
    float Next() {
        phase += increment;
        if (phase >= static_cast<float>(kTableSize)) {
            phase -= static_cast<float>(kTableSize);
        }
        const int i = static_cast<int>(phase);
        const float f = phase - static_cast<float>(i);
        const int j = i < kTableSize - 1 ? i + 1 : 0;
        float m = table[static_cast<std::size_t>(i)] * (1.0f - f) + f * table[static_cast<std::size_t>(j)];
        if (unipolar) {
            m = m * 0.5f + 0.5f;
        }
        return m * amplitude;
    }

    float frequency = 0.0f;
    int sampleRate = 44100;
    float amplitude = 1.0f;
    int waveform = 1;
    float phase = 0.0f;
    float increment = 0.0f;
    std::vector<float> table;
    bool unipolar = false;
};

template <typename T>
class DelayLine {
public:
    DelayLine() = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;
    // No virtual destructor: owners delete each object through its own class.
    ~DelayLine() = default;

    // Sizes the line for ms milliseconds (it only grows) and sets the delay
    // to ms. A length under one sample leaves a new line without a buffer.
    virtual void init(float ms, int rate) {
        Size(ms, rate);
        SetDelayTime(ms);
    }
    // Converts to a new rate keeping the maximum length and the delay time
    // in milliseconds; a higher rate grows (and clears) the buffer.
    virtual void setSampleRate(int rate) {
        Size(maximumLength, rate);
        SetDelayTime(delayTime);
    }
    // Writes x and returns the delayed value times the gain.
    virtual T processAudio(T x) {
        if (!buffer) {
            return T(0);
        }
        const T v = Interpolated();
        buffer[writeIndex] = x;
        Advance();
        return v * static_cast<T>(gain);
    }
    virtual void processAudio(T* samples, int n) {
        for (int i = 0; i < n; ++i) {
            samples[i] = processAudio(samples[i]);
        }
    }

    // The delay in milliseconds, held within 0 .. maximum length.
    void SetDelayTime(float ms) {
        delayTime = std::clamp(ms, 0.0f, maximumLength);
        SetDelaySamples(static_cast<double>(sampleRate) * delayTime / 1000.0);
    }
    void SetGainDb(float db) {
        gainDb = db;
        gain = std::pow(10.0f, db / 20.0f);
    }

    float maximumLength = 0.0f;
    std::uint32_t capacity = 0;
    std::uint32_t mask = 0;
    int sampleRate = 44100;
    float delay = 1.0f;
    float delayTime = 0.0f;
    int readIndex = 0;
    int writeIndex = 0;
    std::unique_ptr<T[]> buffer;
    float gainDb = 0.0f;
    float gain = 1.0f;

protected:
    void Size(float ms, int rate) {
        sampleRate = rate;
        const int k = static_cast<int>(ms * static_cast<float>(rate) / 1000.0f);
        std::uint32_t m = static_cast<std::uint32_t>(k) - 1u;
        m |= m >> 1;
        m |= m >> 2;
        m |= m >> 4;
        m |= m >> 8;
        m |= m >> 16;
        const std::uint32_t needed = m + 1u;
        if (capacity < needed) {
            capacity = needed;
            mask = needed - 1u;
            buffer.reset(new T[needed]());
            maximumLength = 1000.0f * static_cast<float>(capacity) / static_cast<float>(rate);
        }
    }
    // Delay in samples, held within 1 .. capacity; the read index follows.
    void SetDelaySamples(double samples) {
        delay = static_cast<float>(std::clamp(samples, 1.0, static_cast<double>(std::max(capacity, 1u))));
        readIndex = writeIndex - static_cast<int>(delay);
        if (readIndex < 0) {
            readIndex += static_cast<int>(capacity);
        }
    }
    // The samples int(delay) and int(delay) + 1 ago, linearly interpolated.
    T Interpolated() const {
        const int previous = readIndex == 0 ? static_cast<int>(capacity) - 1 : readIndex - 1;
        const T f = static_cast<T>(delay - static_cast<float>(static_cast<int>(delay)));
        return buffer[readIndex] * (T(1) - f) + f * buffer[previous];
    }
    void Advance() {
        readIndex = (readIndex + 1) & static_cast<int>(mask);
        writeIndex = (writeIndex + 1) & static_cast<int>(mask);
    }
};

template <typename T>
class CombFilter : public DelayLine<T> {
public:
    float feedbackGain = 0.0f;
    float decayTime = 0.0f; // seconds
    int gainFactor = 1;
};

// The state-variable low-pass in a comb's feedback path (low-pass output).
template <typename T>
struct CombLowPass {
    // Stores the nominal cutoff u (fraction of the rate) and uses min(u, 0.499).
    void SetNormalizedCutoff(T u) {
        nominal = u;
        if constexpr (std::is_same_v<T, float>) {
            normalized = std::min(u, 0.499f);
            G = static_cast<float>(std::tan(3.14159265358979323846 * static_cast<double>(normalized)));
        } else {
            normalized = std::min(u, T(0.499));
            G = std::tan(T(3.14159265358979323846) * normalized);
        }
        twoRPlusG = 2 * R + G;
        H = 1 / (G * G + 2 * R * G + 1);
    }
    T Step(T v) {
        const T band = ((v - s2) * G + s1) * H;
        s1 = 2 * band - s1;
        const T low = s2 + G * band;
        s2 = low + G * band;
        return low;
    }

    T normalized = 0;
    T G = 0;
    T twoRPlusG = 0;
    T H = 0;
    T R = 1;
    T s1 = 0;
    T s2 = 0;
    T nominal = 0;
    T outputGain = 1;
};

template <typename T>
class LPCombFilter : public CombFilter<T> {
public:
    LPCombFilter() { lowPass.SetNormalizedCutoff(T(0.1)); }

    void init(float ms, int rate) override {
        DelayLine<T>::init(ms, rate);
        lowPass.SetNormalizedCutoff(static_cast<T>(20000.0f / static_cast<float>(rate)));
    }
    // The delayed value comes out unfiltered; only the fed-back part is low-passed.
    T processAudio(T x) override {
        if (!this->buffer) {
            return T(0);
        }
        const T v = this->Interpolated();
        Feed(v, x);
        return v * static_cast<T>(this->gain);
    }
    using DelayLine<T>::processAudio;

    CombLowPass<T> lowPass;

protected:
    void Feed(T v, T x) {
        const T low = lowPass.Step(v);
        this->buffer[this->writeIndex] = low * lowPass.outputGain * static_cast<T>(this->feedbackGain) + x;
        this->Advance();
    }
};

template <typename T>
class ModDelay : public LPCombFilter<T> {
public:
    ModDelay() = default;

    void setSampleRate(int rate) override {
        lfo.sampleRate = rate;
        lfo.increment = lfo.frequency * 4096.0f / static_cast<float>(rate);
        DelayLine<T>::setSampleRate(rate);
    }
    // One modulated comb step: the delay follows the LFO every sample.
    T processAudio(T x) override {
        if (!this->buffer) {
            return T(0);
        }
        const float m = lfo.Next();
        this->delayTime = std::clamp(depth * m + centerDelayTime, 0.0f, this->maximumLength);
        this->SetDelaySamples(static_cast<double>(this->sampleRate) * this->delayTime / 1000.0);
        const T v = this->Interpolated();
        this->Feed(v, x);
        return v * static_cast<T>(this->gain);
    }
    using DelayLine<T>::processAudio;

    void SetRate(float hz) {
        rate = hz;
        lfo.frequency = hz;
        lfo.increment = hz * 4096.0f / static_cast<float>(lfo.sampleRate);
    }
    // The LFO back to a still sine at phase 0 running at rate.
    void ResetLfo(int rate) {
        lfo.phase = 0.0f;
        lfo.amplitude = 1.0f;
        lfo.waveform = 1;
        lfo.frequency = 0.0f;
        lfo.sampleRate = rate;
        lfo.increment = 0.0f;
        lfo.createTable();
    }
    // The two halves of a modulated comb step for a network that mixes its
    // combs between reading and writing: the delay follows the LFO and the
    // interpolated read comes back without the line's gain; then the line
    // takes its new value and both indices advance.
    T ReadModulated() {
        const float m = lfo.Next();
        this->delayTime = std::clamp(depth * m + centerDelayTime, 0.0f, this->maximumLength);
        this->SetDelaySamples(static_cast<double>(this->sampleRate) * this->delayTime / 1000.0);
        return this->Interpolated();
    }
    void WriteAndAdvance(T value) {
        this->buffer[this->writeIndex] = value;
        this->Advance();
    }
    bool HasBuffer() const { return this->buffer != nullptr; }
    void SetWaveform(int shape) {
        waveform = shape;
        lfo.waveform = shape;
        lfo.createTable();
    }
    void SetUnipolar(bool on) {
        unipolar = on;
        lfo.unipolar = on;
    }

    LFO lfo;
    bool unipolar = false;
    int waveform = 1;
    float centerDelayTime = 0.0f; // ms
    float depth = 0.0f;           // ms
    float rate = 0.0f;            // Hz
};

template <typename T>
class Modulation : private ModDelay<T> {
public:
    void init(float ms, int rate) { ModDelay<T>::init(ms, rate); }
    void setSampleRate(int rate) override { ModDelay<T>::setSampleRate(rate); }
    T processAudio(T x) override {
        return ModDelay<T>::processAudio(x) * static_cast<T>(wet) + x * static_cast<T>(dry);
    }
    using DelayLine<T>::processAudio;

    void SetRate(float hz) {
        rateCopy = hz;
        ModDelay<T>::SetRate(hz);
    }
    // The depth is always the maximum depth times the amount.
    void SetAmount(float value) {
        amount = std::clamp(value, 0.0f, 1.0f);
        this->depth = maximumDepth * amount;
    }
    void SetMaximumDepth(float ms) {
        maximumDepth = ms;
        this->depth = maximumDepth * amount;
    }
    void SetCenterDelayTime(float ms) { this->centerDelayTime = ms; }
    float Depth() const { return this->depth; }
    void SetUnipolar(bool on) { ModDelay<T>::SetUnipolar(on); }
    void ResetLfo(int rate) { ModDelay<T>::ResetLfo(rate); }
    void SetDelayTime(float ms) { ModDelay<T>::SetDelayTime(ms); }
    void SetFeedbackGain(float gain) { this->feedbackGain = gain; }
    float MaximumLength() const { return this->maximumLength; }

    float wet = 1.0f;
    float dry = 0.0f;
    float rateCopy = 0.0f;
    float amount = 0.0f;
    float maximumDepth = 0.0f;
};
