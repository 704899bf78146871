#include "SignalCore/PitchTime/PitchAdapterSoundTouch.h"

#include <soundtouch/FIFOSampleBuffer.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace {

// Zeroed blocks for priming the engine and pushing out its last output.
const float kPrimingSilence[28 * 2] = {};
const float kFlushSilence[256] = {};

bool IsFiniteFloat(float v) {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// Frames of an interleaved block into the first `channels` planes.
template <typename T>
void ToPlanes(const float* work, int frames, int stride, int channels, T** planes) {
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            planes[c][f] = static_cast<T>(work[f * stride + c]);
        }
    }
}

} // namespace

PitchAdapterSoundTouch::PitchAdapterSoundTouch()
    : engine_(std::make_unique<soundtouch::SoundTouch>()),
      bypass_(std::make_unique<soundtouch::FIFOSampleBuffer>(2)) {
    enginePipe_ = engine_.get();
    pipe_ = enginePipe_;
    flushed = true;
}

PitchAdapterSoundTouch::~PitchAdapterSoundTouch() = default;

float PitchAdapterSoundTouch::EnginePitchForTest() const {
    return enginePitch_;
}

float* PitchAdapterSoundTouch::Interleaved(std::size_t floats) {
    if (interleaved_.size() < floats) {
        interleaved_.resize(floats);
    }
    return interleaved_.data();
}

void PitchAdapterSoundTouch::Reset() {
    totalIn_ = 0;
    totalOut_ = 0;
    engine_->clear();
    bypass_->clear();
    flushed = true;
    if (crossFader_.buffer.size() < 1024) {
        crossFader_.buffer.resize(1024);
    }
}

void PitchAdapterSoundTouch::Clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Reset();
}

void PitchAdapterSoundTouch::SetSamplingFrequency(int hz) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Reset();
    crossFader_.fadeLength = static_cast<float>(hz * 0.02);
    pipe_ = enginePipe_;
    try {
        engine_->setSampleRate(static_cast<unsigned>(hz));
    } catch (const std::runtime_error&) {
        pipe_ = bypass_.get();
        return;
    }
    if (!offline_ && channelsNum >= 1 && channelsNum <= 2) {
        engine_->putSamples(kPrimingSilence, 28);
    }
}

void PitchAdapterSoundTouch::SetChannelsNum(int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    channelsNum = n;
    Reset();
    engine_->setChannels(static_cast<unsigned>(n));
    bypass_->setChannels(n);
}

int PitchAdapterSoundTouch::SetPitch(int channel, float factor) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channel == 0 && IsFiniteFloat(factor)) {
        PitchCrossOver(factor);
        crossFader_.lastPitch = factor;
        enginePitch_ = std::max(0.02f, factor);
        engine_->setPitch(enginePitch_);
    }
    return GetLatency();
}

void PitchAdapterSoundTouch::PitchCrossOver(float factor) {
    zeroCrossingPitch& x = crossFader_;
    if (pipe_ != enginePipe_ || (factor - 1.0f) * (x.lastPitch - 1.0f) >= 0.0f || channelsNum < 1) {
        return;
    }
    const int ch = channelsNum;
    engine_->flush();
    const int start = x.pendingFrames;
    x.pendingFrames += static_cast<int>(engine_->numSamples());
    if (x.pendingFrames <= ch) {
        return;
    }
    const std::size_t need = static_cast<std::size_t>(x.pendingFrames) * ch;
    if (x.buffer.size() < need) {
        x.buffer.resize(need);
    }
    std::fill(x.buffer.begin() + static_cast<std::ptrdiff_t>(start) * ch, x.buffer.end(), 0.0f);
    const int r =
        static_cast<int>(engine_->receiveSamples(x.buffer.data() + static_cast<std::size_t>(start) * ch,
                                                 static_cast<unsigned>(x.pendingFrames - start)));
    // Trim trailing silence of channel 0.
    while (x.pendingFrames > 0 && x.buffer[static_cast<std::size_t>(x.pendingFrames - 1) * ch] == 0.0f) {
        --x.pendingFrames;
    }
    const int last = x.pendingFrames - 1;
    if (x.pendingFrames >= 2 && last > 0) {
        const int t = static_cast<int>(std::min(x.fadeLength, static_cast<float>(r)));
        if (t > 0) {
            float gain = 0.0f;
            for (int f = last; f > 0 && gain <= 1.0f; --f) {
                for (int c = 0; c < ch; ++c) {
                    x.buffer[static_cast<std::size_t>(f) * ch + c] *= gain;
                }
                gain += 1.0f / static_cast<float>(t);
            }
        }
    }
    if (x.active) {
        x.active = !x.FadeInReceivedSamples(start, x.pendingFrames, ch);
    } else {
        x.active = true;
    }
}

bool PitchAdapterSoundTouch::zeroCrossingPitch::FadeInReceivedSamples(int s, int q, int ch) {
    const long length = static_cast<long>(buffer.size());
    long i = static_cast<long>(s) * ch;
    auto frameSum = [&](long at) {
        float sum = 0.0f;
        for (int c = 0; c < ch; ++c) {
            sum += buffer[static_cast<std::size_t>(at + c)];
        }
        return sum;
    };
    while (i + ch <= length && i < static_cast<long>(q) * ch && frameSum(i) == 0.0f) {
        i += ch;
    }
    if (fadeGain <= 1.0f && q > 0) {
        int scaled = 0;
        while (i < length - ch) {
            for (int c = 0; c < ch; ++c) {
                buffer[static_cast<std::size_t>(i + c)] *= fadeGain;
            }
            fadeGain += 1.0f / fadeLength;
            ++scaled;
            i += ch;
            if (fadeGain > 1.0f || scaled >= q) {
                break;
            }
        }
    }
    if (fadeGain >= 1.0f) {
        fadeGain = 0.0f;
        return true;
    }
    return false;
}

void PitchAdapterSoundTouch::SetSpeed(float speed) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!IsFiniteFloat(speed)) {
        return;
    }
    rate_ = speed;
    engine_->setRate(speed);
    Reset();
}

void PitchAdapterSoundTouch::SetQuality(int q) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Reset();
    engine_->setSetting(SETTING_USE_AA_FILTER, q >= 3 ? 1 : 0);
    engine_->setSetting(SETTING_AA_FILTER_LENGTH, q < 5 ? 32 : (q == 5 ? 64 : 128));
    engine_->setSetting(SETTING_USE_QUICKSEEK, q < 4 ? 1 : 0);
}

int PitchAdapterSoundTouch::CrossOverStep(int n) {
    zeroCrossingPitch& x = crossFader_;
    const int ch = channelsNum;
    const std::size_t need = static_cast<std::size_t>(n) * ch;
    if (x.buffer.size() < need) {
        x.buffer.resize(need);
    }
    const int p = x.pendingFrames;
    const int m = std::min(n, p);
    x.pendingFrames = p - m;
    if (p >= n || pipe_->numSamples() <= 1) {
        return m;
    }
    const int d = static_cast<int>(pipe_->receiveSamples(x.buffer.data() + static_cast<std::size_t>(m) * ch,
                                                         static_cast<unsigned>(n - m)));
    if (d > 0) {
        x.active = !x.FadeInReceivedSamples(m, d, ch);
    }
    return m;
}

const float* PitchAdapterSoundTouch::InterleaveInput(float** channels, int n) {
    if (channelsNum == 1) {
        return channels[0];
    }
    float* out = Interleaved(static_cast<std::size_t>(n) * channelsNum);
    for (int f = 0; f < n; ++f) {
        out[f * channelsNum] = channels[0][f];
        out[f * channelsNum + 1] = channels[1][f];
    }
    return out;
}

const float* PitchAdapterSoundTouch::InterleaveInput(double** channels, int n) {
    const int ch = channelsNum;
    float* out = Interleaved(static_cast<std::size_t>(n) * ch);
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < std::min(ch, 2); ++c) {
            out[f * ch + c] = static_cast<float>(channels[c][f]);
        }
    }
    return out;
}

void PitchAdapterSoundTouch::ProcessInPlaceFromInterleaved(const float* input, int n, float** out) {
    const int ch = channelsNum;
    const int used = std::min(ch, 2);
    flushed = false;
    pipe_->putSamples(input, static_cast<unsigned>(n));
    if (crossFader_.active) {
        zeroCrossingPitch& x = crossFader_;
        const int m = CrossOverStep(n);
        for (int f = 0; f < n; ++f) {
            for (int c = 0; c < used; ++c) {
                out[c][f] = x.buffer[static_cast<std::size_t>(f) * ch + c];
            }
        }
        const std::size_t from = static_cast<std::size_t>(m) * ch;
        const std::size_t count = static_cast<std::size_t>(x.pendingFrames) * ch;
        std::memmove(x.buffer.data(), x.buffer.data() + from, count * sizeof(float));
        const std::size_t clearTo = std::max(count, static_cast<std::size_t>(n) * ch);
        std::fill(x.buffer.begin() + static_cast<std::ptrdiff_t>(count),
                  x.buffer.begin() + static_cast<std::ptrdiff_t>(std::min(clearTo, x.buffer.size())), 0.0f);
        return;
    }
    const int ready = static_cast<int>(pipe_->numSamples());
    const int k = std::min(n, ready);
    float* scratch = (ch == 1) ? out[0] : Interleaved(static_cast<std::size_t>(n) * ch);
    if (ready >= n) {
        pipe_->receiveSamples(scratch, static_cast<unsigned>(n));
        if (ch != 1) {
            for (int f = 0; f < n; ++f) {
                for (int c = 0; c < used; ++c) {
                    out[c][f] = scratch[f * ch + c];
                }
            }
        }
        return;
    }
    for (int c = 0; c < ch; ++c) {
        std::fill(out[c], out[c] + (n - k), 0.0f);
    }
    if (k > 0) {
        if (ch == 1) {
            pipe_->receiveSamples(out[0] + (n - k), static_cast<unsigned>(k));
        } else {
            pipe_->receiveSamples(scratch, static_cast<unsigned>(k));
            for (int f = 0; f < k; ++f) {
                for (int c = 0; c < used; ++c) {
                    out[c][n - k + f] = scratch[f * ch + c];
                }
            }
        }
    }
}

void PitchAdapterSoundTouch::ProcessInPlace(float** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || !CarriesChannels()) {
        return;
    }
    ProcessInPlaceFromInterleaved(InterleaveInput(channels, n), n, channels);
}

void PitchAdapterSoundTouch::ProcessInPlace(double** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || !CarriesChannels()) {
        return;
    }
    // planes_ holds [interleaved input | output plane 0 | output plane 1].
    const int ch = channelsNum;
    const std::size_t block = static_cast<std::size_t>(n) * ch;
    if (planes_.size() < block + static_cast<std::size_t>(n) * 2) {
        planes_.resize(block + static_cast<std::size_t>(n) * 2);
    }
    float* input = planes_.data();
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < ch; ++c) {
            input[f * ch + c] = static_cast<float>(channels[c][f]);
        }
    }
    float* outs[2] = {input + block, input + block + n};
    ProcessInPlaceFromInterleaved(input, n, outs);
    for (int c = 0; c < ch; ++c) {
        for (int f = 0; f < n; ++f) {
            channels[c][f] = outs[c][f];
        }
    }
}

void PitchAdapterSoundTouch::ProcessInPlaceInterleaved(float* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return;
    }
    flushed = false;
    pipe_->putSamples(buffer, static_cast<unsigned>(n));
    const int k = std::min(n, static_cast<int>(pipe_->numSamples()));
    if (k < n) {
        std::fill(buffer, buffer + static_cast<std::size_t>(n - k) * channelsNum, 0.0f);
    }
    if (k > 0) {
        pipe_->receiveSamples(buffer + static_cast<std::size_t>(n - k) * channelsNum,
                              static_cast<unsigned>(k));
    }
}

void PitchAdapterSoundTouch::ProcessInPlaceInterleaved(double* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return;
    }
    const std::size_t total = static_cast<std::size_t>(n) * channelsNum;
    float* work = Interleaved(total);
    for (std::size_t i = 0; i < total; ++i) {
        work[i] = static_cast<float>(buffer[i]);
    }
    flushed = false;
    pipe_->putSamples(work, static_cast<unsigned>(n));
    const int k = std::min(n, static_cast<int>(pipe_->numSamples()));
    const std::size_t lead = static_cast<std::size_t>(n - k) * channelsNum;
    std::fill(buffer, buffer + lead, 0.0);
    if (k > 0) {
        pipe_->receiveSamples(work, static_cast<unsigned>(k));
        for (std::size_t i = 0; i < static_cast<std::size_t>(k) * channelsNum; ++i) {
            buffer[lead + i] = work[i];
        }
    }
}

int PitchAdapterSoundTouch::BatchFromInterleaved(const float* input, int n) {
    flushed = false;
    pipe_->putSamples(input, static_cast<unsigned>(n));
    totalIn_ += n;
    return std::min(n, static_cast<int>(pipe_->numSamples()));
}

template <typename T>
int PitchAdapterSoundTouch::BatchPlanar(T** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || !CarriesChannels()) {
        return 0;
    }
    const int ch = channelsNum;
    const int k = BatchFromInterleaved(InterleaveInput(channels, n), n);
    if (k > 0) {
        if constexpr (std::is_same_v<T, float>) {
            if (ch == 1) {
                pipe_->receiveSamples(channels[0], static_cast<unsigned>(k));
                totalOut_ += k;
                return k;
            }
        }
        float* work = Interleaved(static_cast<std::size_t>(k) * ch);
        pipe_->receiveSamples(work, static_cast<unsigned>(k));
        ToPlanes(work, k, ch, ch, channels);
    }
    totalOut_ += k;
    return k;
}

int PitchAdapterSoundTouch::ProcessBatchInPlace(float** channels, int n) {
    return BatchPlanar(channels, n);
}

int PitchAdapterSoundTouch::ProcessBatchInPlace(double** channels, int n) {
    return BatchPlanar(channels, n);
}

int PitchAdapterSoundTouch::ProcessBatchInPlaceInterleaved(float* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return 0;
    }
    const int k = BatchFromInterleaved(buffer, n);
    if (k > 0) {
        pipe_->receiveSamples(buffer, static_cast<unsigned>(k));
    }
    totalOut_ += k;
    return k;
}

int PitchAdapterSoundTouch::ProcessBatchInPlaceInterleaved(double* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return 0;
    }
    const std::size_t total = static_cast<std::size_t>(n) * channelsNum;
    float* work = Interleaved(total);
    for (std::size_t i = 0; i < total; ++i) {
        work[i] = static_cast<float>(buffer[i]);
    }
    const int k = BatchFromInterleaved(work, n);
    if (k > 0) {
        pipe_->receiveSamples(work, static_cast<unsigned>(k));
        for (std::size_t i = 0; i < static_cast<std::size_t>(k) * channelsNum; ++i) {
            buffer[i] = work[i];
        }
    }
    totalOut_ += k;
    return k;
}

void PitchAdapterSoundTouch::Flush() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (flushed) {
        return;
    }
    flushed = true;
    if (pipe_ != enginePipe_ || channelsNum < 1) {
        return;
    }
    const std::int64_t target = static_cast<std::int64_t>(static_cast<double>(totalIn_) / rate_) - totalOut_;
    const int framesPerPut = 256 / channelsNum < 128 ? 256 / channelsNum : 128;
    // The engine turns every put into output eventually; the bound only
    // guards against an engine that stops producing.
    std::int64_t guard = target / framesPerPut + 4096;
    while (static_cast<std::int64_t>(pipe_->numSamples()) < target && guard-- > 0) {
        engine_->putSamples(kFlushSilence, static_cast<unsigned>(framesPerPut));
    }
}

int PitchAdapterSoundTouch::GetNumSamplesAvailable() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int queued = static_cast<int>(pipe_->numSamples());
    if (pipe_ != enginePipe_ || !flushed) {
        return queued;
    }
    int extra = 0;
    if (engine_->getSetting(SETTING_USE_AA_FILTER) != 0 && rate_ < 1.0f) {
        const int h = GetSoundTouchAAFilterLenght() / 2;
        extra = static_cast<int>(std::ceil(static_cast<float>(h) / rate_) - static_cast<float>(h));
    }
    const std::int64_t expected =
        extra + static_cast<std::int64_t>(static_cast<double>(totalIn_) / rate_) - totalOut_;
    return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(queued, expected)));
}

int PitchAdapterSoundTouch::GetNumSamplesAvailableEnqueued() {
    return static_cast<int>(pipe_->numSamples());
}

void PitchAdapterSoundTouch::SetOffline(bool offline) {
    offline_ = offline;
}

void PitchAdapterSoundTouch::PutSamplesInterleaved(float* buffer, int n, bool) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return;
    }
    pipe_->putSamples(buffer, static_cast<unsigned>(n));
    totalIn_ += n;
}

int PitchAdapterSoundTouch::ReceiveSamples(float** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return 0;
    }
    const int ch = channelsNum;
    int got = 0;
    if (ch == 1) {
        got = static_cast<int>(pipe_->receiveSamples(channels[0], static_cast<unsigned>(n)));
    } else {
        float* work = Interleaved(static_cast<std::size_t>(n) * ch);
        got = static_cast<int>(pipe_->receiveSamples(work, static_cast<unsigned>(n)));
        ToPlanes(work, got, ch, ch, channels);
    }
    totalOut_ += got;
    return got;
}

int PitchAdapterSoundTouch::ReceiveSamples(double** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return 0;
    }
    const int ch = channelsNum;
    float* work = Interleaved(static_cast<std::size_t>(n) * ch);
    const int got = static_cast<int>(pipe_->receiveSamples(work, static_cast<unsigned>(n)));
    ToPlanes(work, got, ch, ch, channels);
    totalOut_ += got;
    return got;
}

void PitchAdapterSoundTouch::ReceiveSamplesInterleaved(float* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return;
    }
    totalOut_ += pipe_->receiveSamples(buffer, static_cast<unsigned>(n));
}

void PitchAdapterSoundTouch::ReceiveSamplesInterleaved(double* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1) {
        return;
    }
    const std::size_t total = static_cast<std::size_t>(n) * channelsNum;
    float* work = Interleaved(total);
    const int got = static_cast<int>(pipe_->receiveSamples(work, static_cast<unsigned>(n)));
    totalOut_ += got;
    const std::size_t filled = static_cast<std::size_t>(got) * channelsNum;
    for (std::size_t i = 0; i < total; ++i) {
        buffer[i] = i < filled ? work[i] : 0.0;
    }
}

int PitchAdapterSoundTouch::GetLatency() {
    if (pipe_ != enginePipe_) {
        return 0;
    }
    return engine_->getSetting(SETTING_INITIAL_LATENCY);
}

int PitchAdapterSoundTouch::GetSoundTouchAAFilterLenght() {
    return engine_->getSetting(SETTING_AA_FILTER_LENGTH);
}

bool PitchAdapterSoundTouch::SoundTouchMacroIsActive() {
    return false;
}
