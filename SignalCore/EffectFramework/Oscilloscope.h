#pragma once

// The built-in oscilloscope (id 1020): leaves the audio alone and copies the
// latest stretch of it into a circular scope buffer (left, right, mid and
// side for stereo) that the application's oscilloscope view draws. The
// stretch is set in seconds or in beats of the song tempo; in the tempo mode
// the buffer follows the song position when playback starts, so pages begin
// on multiples of its length. It also keeps the view's settings for the
// settings chunk, and a freeze switch.
//
// Threads: the audio thread only tries the buffer's mutex; a block that
// finds it held (the editor resizing) is not captured. The traces are sized
// at preparation (five seconds) and never grow on the audio thread: a tempo
// change that asks for more is limited to the prepared capacity. Trace
// samples and positions are relaxed atomics, so the view may copy them at
// any time.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Quendra::DSP::Oscilloscope {

template <typename T>
struct ScopeCircularBuffer {
    std::recursive_mutex mutex;
    std::atomic<std::int32_t> writePosition{0};
    std::atomic<std::int32_t> readPosition{0};
    std::vector<std::vector<T>> traces;
    std::int32_t size = 0;
    std::int32_t capacity = 10;
    std::int32_t sampleRate = 0;
    std::int32_t channelCount = 0;

    // Rebuilds for a format: five seconds of traces. Allocates.
    void Rebuild(int rate, int channels);
    // The first size samples of every trace zero, both positions 0 (hold the mutex).
    void Clear();
    // A new size; grows the traces only when allowed (never on the audio thread).
    void Resize(std::int32_t samples, bool mayGrow);
    T Sample(int trace, int index) const {
        return std::atomic_ref<T>(
                   const_cast<T&>(traces[static_cast<std::size_t>(trace)][static_cast<std::size_t>(index)]))
            .load(std::memory_order_relaxed);
    }
};

// The view's settings, stored with the effect.
struct ViewSettings {
    std::int32_t viewMode = 1;
    bool musicalTime = false;
    std::int32_t channel = 0;
    std::int32_t traceStyle = 2;
    bool normalise = false;
    bool styleOption = true;
    bool decibels = false;
    float verticalZoom = 1.0f;
    float timeZoom = 1.0f;
    float bars = 1.0f;
    std::int32_t waveOffset = 50;
};

class Oscilloscope : public QuendraEffect {
public:
    Oscilloscope();
    ~Oscilloscope() override;

    bool DoSetParam(int index, float value, bool notify) override;
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override;
    bool HasNativeEditor() override { return true; }
    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override;
    void GetSettingsChunk(std::vector<char>& chunk) override;
    // Reads field by field and stops at the first incomplete one.
    void SetSettingsChunk(std::vector<char>& chunk) override;
    float GetParam(int index) override;
    int GetParamCountReal() override { return 1; }
    std::string GetName() override { return "Oscilloscope"; }
    const EffectParamInfo* GetParametersInfo() const override;

    // True when frozen after the call.
    bool switchFreeze();
    // Buffer length in beats of the song tempo (tempo mode) or in seconds.
    void changeBufferSize(float beats);
    void changeBufferSizeS(float seconds);
    int getSampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

    bool UsesDoubleBuffer() const { return doubleActive_.load(std::memory_order_relaxed); }
    ScopeCircularBuffer<float>& FloatBuffer() { return floatBuffer_; }
    ScopeCircularBuffer<double>& DoubleBuffer() { return doubleBuffer_; }
    ViewSettings& Settings() { return settings_; }
    bool IsFrozen() const { return frozen_.load(std::memory_order_relaxed); }

private:
    template <typename T>
    void Capture(ScopeCircularBuffer<T>& buffer, T* const* channels, int frames, int channelCount);
    template <typename T>
    void Align(ScopeCircularBuffer<T>& buffer, long long position);
    void ResizeActive(std::int32_t samples, bool mayGrow);

    ScopeCircularBuffer<float> floatBuffer_;
    ScopeCircularBuffer<double> doubleBuffer_;
    std::atomic<bool> doubleActive_{false};
    std::atomic<int> sampleRate_{0};
    std::atomic<float> tempo_{60.0f};
    std::atomic<float> beats_{1.0f};
    std::atomic<bool> frozen_{false};
    bool wasPlaying_ = false;
    std::atomic<bool> tempoSync_{false};
    std::atomic<bool> resync_{true};
    ViewSettings settings_;
};

} // namespace Quendra::DSP::Oscilloscope
