#include "SignalCore/EffectFramework/Oscilloscope.h"

#include "SignalCore/EffectFramework/ClassicEffectSupport.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <algorithm>
#include <bit>
#include <cwchar>

namespace Quendra::DSP::Oscilloscope {

QUENDRA_REGISTER_BUILTIN_EFFECT(1020, Oscilloscope);

template <typename T>
void ScopeCircularBuffer<T>::Rebuild(int rate, int channels) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    sampleRate = rate;
    size = capacity = static_cast<std::int32_t>(rate * 5.0);
    channelCount = channels;
    // Mono has one trace; otherwise left, right, mid and side (further
    // channels are not shown).
    traces.assign(channels <= 1 ? 1u : 4u, std::vector<T>(static_cast<std::size_t>(capacity), T(0)));
    Clear();
}

template <typename T>
void ScopeCircularBuffer<T>::Clear() {
    for (auto& trace : traces) {
        for (std::int32_t i = 0; i < size && i < static_cast<std::int32_t>(trace.size()); ++i) {
            std::atomic_ref<T>(trace[static_cast<std::size_t>(i)]).store(T(0), std::memory_order_relaxed);
        }
    }
    writePosition.store(0);
    readPosition.store(0);
}

template <typename T>
void ScopeCircularBuffer<T>::Resize(std::int32_t samples, bool mayGrow) {
    if (!mayGrow) {
        samples = std::min(samples, capacity);
    }
    samples = std::max(samples, 1);
    if (samples == size) {
        return;
    }
    if (samples > capacity) {
        for (auto& trace : traces) {
            trace.resize(static_cast<std::size_t>(samples), T(0));
        }
        capacity = samples;
    }
    size = samples;
    Clear();
}

template struct ScopeCircularBuffer<float>;
template struct ScopeCircularBuffer<double>;

namespace {

const EffectParamInfo& NoParameter() {
    static const EffectParamInfo info = [] {
        EffectParamInfo zero;
        zero.type = 0;
        zero.secondWord = 0;
        zero.minimum = zero.maximum = zero.defaultValue = 0.0f;
        zero.automatable = false;
        std::wcsncpy(zero.name, L"N/A", 31);
        std::wcsncpy(zero.units, L"N/A", 31);
        return zero;
    }();
    return info;
}

} // namespace

Oscilloscope::Oscilloscope() = default;
Oscilloscope::~Oscilloscope() = default;

const EffectParamInfo* Oscilloscope::GetParametersInfo() const {
    return &NoParameter();
}

bool Oscilloscope::DoSetParam(int index, float x, bool notify) {
    if (notify) {
        return true;
    }
    ViewSettings& s = settings_;
    switch (index) {
    case 0:
        s.viewMode = static_cast<std::int32_t>(2.0f * x);
        break;
    case 1:
        s.musicalTime = x != 0.0f;
        break;
    case 2:
        s.channel = static_cast<std::int32_t>(5.0f * x);
        break;
    case 3:
        s.traceStyle = static_cast<std::int32_t>(2.0f * x);
        break;
    case 4:
        s.normalise = x != 0.0f;
        break;
    case 5:
        s.styleOption = x != 0.0f;
        break;
    case 6:
        s.decibels = x != 0.0f;
        break;
    case 7:
        s.verticalZoom = 100.0f * x;
        break;
    case 8:
        s.timeZoom = 400.0f * x;
        break;
    case 9:
        s.bars = 4.0f * x;
        break;
    default:
        break;
    }
    return true;
}

float Oscilloscope::GetParam(int index) {
    const ViewSettings& s = settings_;
    switch (index) {
    case 0:
        return static_cast<float>(s.viewMode) / 2.0f;
    case 1:
        return s.musicalTime ? 1.0f : 0.0f;
    case 2:
        return static_cast<float>(s.channel) / 5.0f;
    case 3:
        return static_cast<float>(s.traceStyle) / 2.0f;
    case 4:
        return s.normalise ? 1.0f : 0.0f;
    case 5:
        return s.styleOption ? 1.0f : 0.0f;
    case 6:
        return s.decibels ? 1.0f : 0.0f;
    case 7:
        return s.verticalZoom / 100.0f;
    case 8:
        return s.timeZoom / 400.0f;
    case 9:
        return s.bars / 4.0f;
    default:
        return 1.0f;
    }
}

bool Oscilloscope::switchFreeze() {
    const bool frozen = !frozen_.load(std::memory_order_relaxed);
    frozen_.store(frozen, std::memory_order_relaxed);
    if (!frozen) {
        resync_.store(true, std::memory_order_relaxed);
    }
    return frozen;
}

void Oscilloscope::ResizeActive(std::int32_t samples, bool mayGrow) {
    if (UsesDoubleBuffer()) {
        std::lock_guard<std::recursive_mutex> lock(doubleBuffer_.mutex);
        doubleBuffer_.Resize(samples, mayGrow);
    } else {
        std::lock_guard<std::recursive_mutex> lock(floatBuffer_.mutex);
        floatBuffer_.Resize(samples, mayGrow);
    }
}

void Oscilloscope::changeBufferSize(float beats) {
    beats_.store(beats, std::memory_order_relaxed);
    const float tempo = tempo_.load(std::memory_order_relaxed);
    ResizeActive(static_cast<std::int32_t>(static_cast<float>(getSampleRate()) * (beats * 60.0f / tempo)),
                 true);
    wasPlaying_ = false;
    tempoSync_.store(true, std::memory_order_relaxed);
    resync_.store(true, std::memory_order_relaxed);
}

void Oscilloscope::changeBufferSizeS(float seconds) {
    ResizeActive(static_cast<std::int32_t>(static_cast<float>(getSampleRate()) * seconds), true);
    tempoSync_.store(false, std::memory_order_relaxed);
    resync_.store(true, std::memory_order_relaxed);
}

void Oscilloscope::CheckCookProperties(tWAVEFORMATEX* format, bool reset) {
    const int rate = static_cast<int>(format->nSamplesPerSec);
    sampleRate_.store(rate, std::memory_order_relaxed);
    if (reset) {
        floatBuffer_.Rebuild(rate, format->nChannels);
        doubleBuffer_.Rebuild(rate, format->nChannels);
    }
    doubleActive_.store(format->wBitsPerSample == 64, std::memory_order_relaxed);
    ClearNeedsCook();
}

template <typename T>
void Oscilloscope::Align(ScopeCircularBuffer<T>& buffer, long long position) {
    std::unique_lock<std::recursive_mutex> lock(buffer.mutex, std::try_to_lock);
    if (!lock.owns_lock() || buffer.size <= 0) {
        return;
    }
    const std::int32_t at = static_cast<std::int32_t>(((position % buffer.size) + buffer.size) % buffer.size);
    buffer.writePosition.store(at);
    buffer.readPosition.store(at);
}

template <typename T>
void Oscilloscope::Capture(ScopeCircularBuffer<T>& buffer, T* const* channels, int frames, int channelCount) {
    std::unique_lock<std::recursive_mutex> lock(buffer.mutex, std::try_to_lock);
    if (!lock.owns_lock() || buffer.size <= 0 || buffer.traces.empty()) {
        return;
    }
    const int n = std::min(frames, static_cast<int>(buffer.size));
    const bool mono = channelCount <= 1 || buffer.traces.size() < 4;
    auto put = [&](int trace, std::int32_t j, T v) {
        std::atomic_ref<T>(buffer.traces[static_cast<std::size_t>(trace)][static_cast<std::size_t>(j)])
            .store(v, std::memory_order_relaxed);
    };
    for (int i = 0; i < n; ++i) {
        const std::int32_t j = buffer.writePosition.load(std::memory_order_relaxed) % buffer.size;
        if (mono) {
            put(0, j, channels[0][i]);
        } else {
            const T left = channels[0][i];
            const T right = channels[1][i];
            put(0, j, left);
            put(1, j, right);
            put(2, j, (left + right) / T(2));
            put(3, j, (left - right) / T(2));
        }
        buffer.writePosition.store((j + 1) % buffer.size);
    }
}

void Oscilloscope::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                                 ProcessFlags& flags) {
    StoreProcessFlags(flags);
    // The buffers are rebuilt only while the engine prepares processing.
    CheckCookProperties(format, false);
    if (tempoSync_.load(std::memory_order_relaxed)) {
        if (QuendraEffectHostCallback* host = GetHost()) {
            const float tempo = host->GetSongBpm();
            if (tempo > 0.0f && tempo != tempo_.load(std::memory_order_relaxed)) {
                tempo_.store(tempo, std::memory_order_relaxed);
                const float beats = beats_.load(std::memory_order_relaxed);
                // On the audio thread the buffer never grows past what the
                // preparation allocated.
                std::unique_lock<std::recursive_mutex> lockF(floatBuffer_.mutex, std::try_to_lock);
                std::unique_lock<std::recursive_mutex> lockD(doubleBuffer_.mutex, std::try_to_lock);
                if (lockF.owns_lock() && lockD.owns_lock()) {
                    const auto samples = static_cast<std::int32_t>(static_cast<float>(getSampleRate()) *
                                                                   (beats * 60.0f / tempo));
                    (UsesDoubleBuffer() ? static_cast<void>(doubleBuffer_.Resize(samples, false))
                                        : static_cast<void>(floatBuffer_.Resize(samples, false)));
                }
                wasPlaying_ = false;
                resync_.store(true, std::memory_order_relaxed);
            }
            const bool playing = flags.isPlaying;
            if (playing != wasPlaying_ || resync_.load(std::memory_order_relaxed)) {
                if (playing) {
                    long long position = 0;
                    host->GetStreamingPosition(position);
                    if (format->wBitsPerSample == 64) {
                        Align(doubleBuffer_, position);
                    } else {
                        Align(floatBuffer_, position);
                    }
                }
                wasPlaying_ = playing;
                resync_.store(false, std::memory_order_relaxed);
            }
        }
    }
    if (IsFrozen() || frames <= 0 || format->nChannels < 1) {
        return;
    }
    if (format->wBitsPerSample == 64) {
        doubleActive_.store(true, std::memory_order_relaxed);
        Capture(doubleBuffer_, channels, frames, format->nChannels);
    } else if (format->wBitsPerSample == 32) {
        doubleActive_.store(false, std::memory_order_relaxed);
        Capture(floatBuffer_, reinterpret_cast<float**>(channels), frames, format->nChannels);
    }
}

void Oscilloscope::GetSettingsChunk(std::vector<char>& chunk) {
    const ViewSettings& s = settings_;
    chunk.clear();
    auto word = [&](std::int32_t v) {
        const std::size_t at = chunk.size();
        chunk.resize(at + 4);
        Classic::PutChunkWord(chunk, at, v);
    };
    auto byte = [&](bool v) { chunk.push_back(v ? 1 : 0); };
    word(1);
    word(s.viewMode);
    byte(s.musicalTime);
    word(s.channel);
    word(s.traceStyle);
    byte(s.normalise);
    byte(s.styleOption);
    byte(s.decibels);
    word(std::bit_cast<std::int32_t>(s.verticalZoom));
    word(std::bit_cast<std::int32_t>(s.timeZoom));
    word(std::bit_cast<std::int32_t>(s.bars));
    word(s.waveOffset);
}

void Oscilloscope::SetSettingsChunk(std::vector<char>& chunk) {
    ViewSettings& s = settings_;
    std::size_t at = 0;
    auto word = [&](std::int32_t& out) {
        if (chunk.size() - at < 4) {
            return false;
        }
        out = Classic::ChunkWord(chunk, at);
        at += 4;
        return true;
    };
    auto real = [&](float& out) {
        std::int32_t bits = 0;
        if (!word(bits)) {
            return false;
        }
        out = std::bit_cast<float>(bits);
        return true;
    };
    auto byte = [&](bool& out) {
        if (chunk.size() - at < 1) {
            return false;
        }
        out = chunk[at++] != 0;
        return true;
    };
    std::int32_t version = 0;
    (void)(word(version) && word(s.viewMode) && byte(s.musicalTime) && word(s.channel) &&
           word(s.traceStyle) && byte(s.normalise) && byte(s.styleOption) && byte(s.decibels) &&
           real(s.verticalZoom) && real(s.timeZoom) && real(s.bars) && word(s.waveOffset));
}

} // namespace Quendra::DSP::Oscilloscope
