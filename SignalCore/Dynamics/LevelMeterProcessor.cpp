#include "SignalCore/Dynamics/LevelMeterProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quendra {

namespace {

std::atomic<int> defaultMaxFps{30};

const float kDecayTable[5] = {0.0f, 0.12f, 0.1f, 0.07f, 0.035f};

std::int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A sample of an integer device format at full scale 1.0.
float ReadIntegerSample(const unsigned char* p, BrixWAVEFORMATEXStandard code) {
    switch (code) {
    case BrixInt16: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case BrixInt24Packed: {
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24) >>
                               8;
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    case BrixInt24In32:
    case BrixInt32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v) * (code == BrixInt32 ? 1.0f / 2147483648.0f : 1.0f / 8388608.0f);
    }
    default:
        return 0.0f;
    }
}

int BytesOf(BrixWAVEFORMATEXStandard code) {
    switch (code) {
    case BrixInt16:
        return 2;
    case BrixInt24Packed:
        return 3;
    case BrixInt24In32:
    case BrixInt32:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void DetectClipsScan::Test(Mixing::PlaybackClipRegions* regions, int k, float m, long frame, bool offline) {
    Update(regions, k, m > 1.0f, m, frame, offline);
}

void DetectClipsScan::Update(Mixing::PlaybackClipRegions* regions, int k, bool over, float m, long frame,
                             bool offline) {
    if (over) {
        if (!regions->clipping[k]) {
            regions->clipping[k] = true;
            regions->region_start[k] = regions->base_position + frame;
            regions->region_peak[k] = m;
        } else {
            regions->region_peak[k] = std::max(regions->region_peak[k], m);
        }
    } else if (regions->clipping[k]) {
        regions->list.AddItem(
            {regions->region_start[k], regions->base_position + frame, regions->region_peak[k], k}, !offline);
        regions->clipping[k] = false;
        if (regions->changed) {
            regions->changed();
        }
    }
}

LevelMeterProcessor::LevelMeterProcessor() : rms_detector(std::make_unique<RmsMeter>()) {
    oversamplers[0] = std::make_unique<DSP::FIROversamplerFloat>();
    oversamplers[1] = std::make_unique<DSP::FIROversamplerFloat>();
}

LevelMeterProcessor::~LevelMeterProcessor() {
    for (auto& meter : lufs_meters) {
        delete meter.exchange(nullptr);
    }
}

void LevelMeterProcessor::set_default_max_fps(int fps) {
    defaultMaxFps.store(fps, std::memory_order_relaxed);
}

int LevelMeterProcessor::default_max_fps() {
    return defaultMaxFps.load(std::memory_order_relaxed);
}

void LevelMeterProcessor::PrepareLoudness(int maxSampleRate) {
    for (auto& slot : lufs_meters) {
        if (slot.load(std::memory_order_acquire)) {
            continue;
        }
        auto meter = std::make_unique<LUFSMeterF>();
        meter->Reserve(maxSampleRate);
        LUFSMeterF* expected = nullptr;
        if (slot.compare_exchange_strong(expected, meter.get(), std::memory_order_acq_rel)) {
            meter.release();
        }
    }
}

void LevelMeterProcessor::AddViewer() {
    viewers.fetch_add(1);
}

void LevelMeterProcessor::RemoveViewer() {
    if (viewers.fetch_sub(1) <= 1) {
        int current = viewers.load();
        while (current < 0 && !viewers.compare_exchange_weak(current, 0)) {
        }
    }
}

int LevelMeterProcessor::update_max_cycle(int sampleRate) {
    const std::int64_t length = lsize;
    if (length == -1 || length == 1) {
        max_cycle = 1;
    } else if (length <= 0) {
        // An unknown or empty length gives no rate to pace by: publish every call.
        max_cycle = 2;
    } else {
        const float perSecond = static_cast<float>(sampleRate) / static_cast<float>(length) /
                                static_cast<float>(default_max_fps());
        max_cycle = 2 * std::max(1, static_cast<int>(std::ceil(perSecond)));
    }
    return max_cycle;
}

void LevelMeterProcessor::reset_proc_values() {
    cycle_count = 0;
    clip_flags[0] = clip_flags[1] = 0;
    peak[0] = 0.0f;
    peak[1] = 0.0f;
}

void LevelMeterProcessor::cook_vu_decay_coeff() {
    CookFallOff(true);
}

void LevelMeterProcessor::CookFallOff(bool redesignRms) {
    const std::uint64_t index = vu_props.decay_index;
    const float rate = index > 4 ? 0.0f : kDecayTable[index] * 44100.0f / 2000.0f;
    levels[0].decay_rate = rate;
    levels[1].decay_rate = rate;
    if (format_.nSamplesPerSec != 0) {
        cycle_seconds = static_cast<float>(max_cycle * 0.5 * static_cast<double>(lsize.Get()) /
                                           static_cast<double>(format_.nSamplesPerSec));
        decay_coeff = rate > 0.0f ? std::exp(-rate * cycle_seconds) : 0.0f;
        const std::int32_t window = vu_props.rms_window_ms;
        if (redesignRms || rmsRate_ != format_.nSamplesPerSec || rmsWindow_ != window) {
            rms_detector->Cook(static_cast<int>(format_.nSamplesPerSec), window);
            rmsRate_ = format_.nSamplesPerSec;
            rmsWindow_ = window;
        }
    }
}

void LevelMeterProcessor::CheckFlags(long length, int sampleRate, int channels, int bits, int tag,
                                     BrixWAVEFORMATEXStandard code) {
    if (reset_request != 0) {
        reset_proc_values();
        reset_request = 0;
    }
    if (recook_request != 0) {
        cook_vu_decay_coeff();
        recook_request = 0;
    }
    CheckFormatHasChanged(sampleRate, channels, bits, tag, code, length);
}

void LevelMeterProcessor::CheckFormatHasChanged(int sampleRate, int channels, int bits, int tag,
                                                BrixWAVEFORMATEXStandard code, long length) {
    if (code == format_.sampleFormat && channels == format_.nChannels &&
        static_cast<std::uint32_t>(sampleRate) == format_.nSamplesPerSec && mode == vu_props.requested_mode) {
        if (length == lsize) {
            return;
        }
        lsize = length;
        update_max_cycle(sampleRate);
        // A new buffer length alone does not restart the RMS detector: hosts
        // with varying buffer sizes would otherwise never show an RMS level.
        CookFallOff(false);
        return;
    }
    mode = vu_props.requested_mode;
    const int metered = std::min(2, channels);
    if ((mode & MeteringLufs) && channels > 0) {
        for (int k = 0; k < metered; ++k) {
            LUFSMeterF* meter = Meter(k);
            if (!meter) {
                // Only when PrepareLoudness did not run: allocates.
                meter = new LUFSMeterF();
                lufs_meters[k].store(meter, std::memory_order_release);
            }
            meter->integrate = (mode & MeteringIntegrated) != 0;
            if (meter->Rate() != sampleRate) {
                meter->Initialize(sampleRate);
            }
        }
    }
    if ((mode & MeteringTruePeak) && channels > 0) {
        for (int k = 0; k < metered; ++k) {
            oversamplers[k]->Design(2);
        }
        true_peak_active = true;
    } else {
        true_peak_active = false;
    }
    format_.sampleFormat = code;
    format_.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    format_.nChannels = static_cast<std::uint16_t>(channels);
    format_.wBitsPerSample = static_cast<std::uint16_t>(bits);
    format_.wFormatTag = static_cast<std::uint16_t>(tag);
    publishedRate_ = format_.nSamplesPerSec;
    publishedChannels_ = format_.nChannels;
    publishedBits_ = format_.wBitsPerSample;
    publishedTag_ = format_.wFormatTag;
    publishedCode_ = code;
    lsize = length;
    update_max_cycle(sampleRate);
    cycle_count = 0;
    for (int k = 0; k < 2; ++k) {
        clip_flags[k] = 0;
        peak[k] = 0.0f;
        displayed[k] = 0.0f;
        last_abs[k] = 0.0f;
    }
    cook_vu_decay_coeff();
}

void LevelMeterProcessor::TakeResetRequests() {
    const std::uint32_t requests = resetRequests_.TakeOnAudioThread();
    if (requests & kResetOversamplers) {
        oversamplers[0]->Reset();
        oversamplers[1]->Reset();
    }
    if (requests & kResetLoudness) {
        for (auto& slot : lufs_meters) {
            if (LUFSMeterF* meter = slot.load(std::memory_order_acquire)) {
                meter->Reset();
            }
        }
    }
}

bool LevelMeterProcessor::StartOfCall() {
    TakeResetRequests();
    return true;
}

void LevelMeterProcessor::FeedLoudnessStereo(float x0, float x1, int channels) {
    LUFSMeterF* m0 = Meter(0);
    LUFSMeterF* m1 = channels >= 2 ? Meter(1) : nullptr;
    if (m0) {
        m0->Process(x0);
    }
    if (m1) {
        m1->Process(x1);
    }
    if (!m0) {
        return;
    }
    if (channels >= 2) {
        if (m0->integrate) {
            m0->integrated.Process(m0->Momentary(), m1 ? m1->Momentary() : 0.0f, 2);
        }
        m0->range.Process(m0->ShortTerm(), m1 ? m1->ShortTerm() : 0.0f, 2);
    } else {
        if (m0->integrate) {
            m0->integrated.Process(m0->Momentary(), 0.0f, 1);
        }
        m0->range.Process(m0->ShortTerm(), 0.0f, 1);
    }
}

template <typename T, typename Clip>
void LevelMeterProcessor::MeterFloatFrames(T* const* buffers, long frames,
                                           Mixing::PlaybackClipRegions* regions, bool offline, int stride,
                                           bool interleaved, int channels) {
    const bool lufs = (mode & MeteringLufs) != 0;
    const bool rms = !lufs && (mode & MeteringRms) != 0;
    const bool truePeak = true_peak_active;
    float p0 = peak[0];
    float p1 = peak[1];
    DSP::FIROversamplerFloat& os0 = *oversamplers[0];
    DSP::FIROversamplerFloat& os1 = *oversamplers[1];

    if (channels < 2) {
        const T* in = buffers[0];
        const long step = interleaved ? (stride > 0 ? stride : 1) : 1;
        for (long i = 0; i < frames; ++i) {
            const T x = in[i * step];
            if (lufs) {
                FeedLoudnessStereo(static_cast<float>(x), 0.0f, 1);
            } else if (rms) {
                rms_detector->Compute(0, static_cast<float>(x));
            }
            if (!truePeak) {
                const float m = static_cast<float>(std::abs(x));
                p0 = std::max(p0, m);
                Clip::Test(regions, 0, m, i, offline);
            } else {
                os0.TruePeak(x);
                for (int j = 0; j < 2; ++j) {
                    const float m = std::abs(os0.OutputBlock()[j]);
                    p0 = std::max(p0, m);
                    Clip::Test(regions, 0, m, i, offline);
                }
            }
        }
        p1 = p0;
    } else if (!interleaved) {
        const T* in0 = buffers[0];
        const T* in1 = buffers[1];
        for (long i = 0; i < frames; ++i) {
            const T x0 = in0[i];
            const T x1 = in1[i];
            if (lufs) {
                FeedLoudnessStereo(static_cast<float>(x0), static_cast<float>(x1), 2);
            } else if (rms) {
                rms_detector->Compute(0, static_cast<float>(x0));
                rms_detector->Compute(1, static_cast<float>(x1));
            }
            if (!truePeak) {
                const float m0 = static_cast<float>(std::abs(x0));
                const float m1 = static_cast<float>(std::abs(x1));
                p0 = std::max(p0, m0);
                Clip::Test(regions, 0, m0, i, offline);
                p1 = std::max(p1, m1);
                Clip::Test(regions, 1, m1, i, offline);
            } else {
                os0.TruePeak(x0);
                os1.TruePeak(x1);
                for (int j = 0; j < 2; ++j) {
                    const float m0 = std::abs(os0.OutputBlock()[j]);
                    p0 = std::max(p0, m0);
                    Clip::Test(regions, 0, m0, i, offline);
                    const float m1 = std::abs(os1.OutputBlock()[j]);
                    p1 = std::max(p1, m1);
                    Clip::Test(regions, 1, m1, i, offline);
                }
            }
        }
    } else {
        const T* in = buffers[0];
        const long step = stride > 0 ? stride : channels;
        for (long i = 0; i < frames; ++i) {
            const T x0 = in[i * step];
            const T x1 = in[i * step + 1];
            if (lufs) {
                FeedLoudnessStereo(static_cast<float>(x0), static_cast<float>(x1), 2);
            } else if (rms) {
                rms_detector->Compute(0, static_cast<float>(x0));
                rms_detector->Compute(1, static_cast<float>(x1));
            }
            float m0;
            float m1;
            if (!truePeak) {
                m0 = static_cast<float>(std::abs(x0));
                m1 = static_cast<float>(std::abs(x1));
                p0 = std::max(p0, m0);
                p1 = std::max(p1, m1);
            } else {
                os0.TruePeak(x0);
                os1.TruePeak(x1);
                m0 = std::abs(os0.OutputBlock()[0]);
                m1 = std::abs(os1.OutputBlock()[0]);
                p0 = std::max(p0, m0);
                p1 = std::max(p1, m1);
                m0 = std::abs(os0.OutputBlock()[1]);
                m1 = std::abs(os1.OutputBlock()[1]);
                p0 = std::max(p0, m0);
                p1 = std::max(p1, m1);
            }
            Clip::template ScanSampleStereo<T>(2 * i, m0, m1, regions, offline);
        }
    }
    peak[0] = p0;
    peak[1] = p1;
}

template <typename T, typename Clip>
int LevelMeterProcessor::DoProcess_float_samples(T* const* buffers, long frames, T value0, T value1,
                                                 Mixing::PlaybackClipRegions* regions, bool offline,
                                                 int stride, bool interleaved, int sampleRate, int channels,
                                                 int bits, int tag, BrixWAVEFORMATEXStandard code) {
    if (viewers.load(std::memory_order_relaxed) == 0) {
        return -1;
    }
    if constexpr (Clip::kScans) {
        if (!((regions != nullptr || levels_wanted) && vu_on)) {
            return -1;
        }
    } else {
        if (!(levels_wanted && vu_on)) {
            return -1;
        }
    }
    StartOfCall();
    CheckFlags(frames, sampleRate, channels, bits, tag, code);
    if (channels > 0 && frames > 0 && buffers && buffers[0] && (channels < 2 || interleaved || buffers[1])) {
        MeterFloatFrames<T, Clip>(buffers, frames, regions, offline, stride, interleaved, channels);
    }
    last_peak[0] = peak[0].Get();
    last_peak[1] = peak[1].Get();
    if (offline) {
        return -1;
    }
    cycle_count += 2;
    if (cycle_count >= max_cycle) {
        AcquireLevels(channels, static_cast<float>(value0), static_cast<float>(value1));
        cycle_count = 0;
        peak[0] = 0.0f;
        peak[1] = 0.0f;
    }
    return 1;
}

template <typename T>
int LevelMeterProcessor::process_float_samples(T* const* buffers, long frames,
                                               Mixing::PlaybackClipRegions* regions, int sampleRate,
                                               int channels, T value0, T value1, bool offline,
                                               bool interleaved) {
    if (!regions) {
        return process_float_samples<T>(buffers, frames, sampleRate, channels, value0, value1, offline,
                                        interleaved);
    }
    constexpr int bits = sizeof(T) == 8 ? 64 : 32;
    return DoProcess_float_samples<T, DetectClipsScan>(buffers, frames, value0, value1, regions, offline, 0,
                                                       interleaved, sampleRate, channels, bits, 3,
                                                       sizeof(T) == 8 ? BrixFloat64 : BrixFloat32);
}

template <typename T>
int LevelMeterProcessor::process_float_samples(T* const* buffers, long frames, int sampleRate, int channels,
                                               T value0, T value1, bool offline, bool interleaved) {
    constexpr int bits = sizeof(T) == 8 ? 64 : 32;
    return DoProcess_float_samples<T, DetectClipsNull>(buffers, frames, value0, value1, nullptr, offline, 0,
                                                       interleaved, sampleRate, channels, bits, 3,
                                                       sizeof(T) == 8 ? BrixFloat64 : BrixFloat32);
}

template <typename T>
int LevelMeterProcessor::process_float(T* const* buffers, long bytes, const BrixWAVEFORMATEX& format,
                                       T value0, T value1, bool offline, bool interleaved) {
    if (format.nBlockAlign == 0) {
        return -1;
    }
    const long frames = bytes / static_cast<long>(format.nBlockAlign);
    return DoProcess_float_samples<T, DetectClipsNull>(
        buffers, frames, value0, value1, nullptr, offline, 0, interleaved,
        static_cast<int>(format.nSamplesPerSec), format.nChannels, format.wBitsPerSample, format.wFormatTag,
        static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat));
}

template <typename T>
int LevelMeterProcessor::process_float(T* const* buffers, long bytes, Mixing::PlaybackClipRegions* regions,
                                       const BrixWAVEFORMATEX& format, T value0, T value1, bool offline,
                                       bool interleaved) {
    if (format.nBlockAlign == 0) {
        return -1;
    }
    if (!regions) {
        return process_float<T>(buffers, bytes, format, value0, value1, offline, interleaved);
    }
    const long frames = bytes / static_cast<long>(format.nBlockAlign);
    return DoProcess_float_samples<T, DetectClipsScan>(
        buffers, frames, value0, value1, regions, offline, 0, interleaved,
        static_cast<int>(format.nSamplesPerSec), format.nChannels, format.wBitsPerSample, format.wFormatTag,
        static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat));
}

void LevelMeterProcessor::process(char* const* buffers, long bytes, const BrixWAVEFORMATEX& format,
                                  VuChannelProcess which, bool offline, int stride, float* out) {
    ProcessInteger<DetectClipsNull>(buffers, bytes, nullptr, format, which, offline, stride, out);
}

void LevelMeterProcessor::process(char* const* buffers, long bytes, Mixing::PlaybackClipRegions* regions,
                                  const BrixWAVEFORMATEX& format, VuChannelProcess which, bool offline,
                                  int stride, float* out) {
    if (!regions) {
        process(buffers, bytes, format, which, offline, stride, out);
        return;
    }
    ProcessInteger<DetectClipsScan>(buffers, bytes, regions, format, which, offline, stride, out);
}

template <typename Clip>
void LevelMeterProcessor::ProcessInteger(char* const* buffers, long bytes,
                                         Mixing::PlaybackClipRegions* regions, const BrixWAVEFORMATEX& format,
                                         VuChannelProcess which, bool offline, int stride, float* out) {
    if (viewers.load(std::memory_order_relaxed) == 0 || !buffers || !buffers[0]) {
        return;
    }
    if (format.wFormatTag == 3) {
        if (format.nBlockAlign == 0) {
            return;
        }
        const long frames = bytes / static_cast<long>(format.nBlockAlign);
        if (format.wBitsPerSample == 32) {
            float* const channels[1] = {reinterpret_cast<float*>(buffers[0])};
            DoProcess_float_samples<float, DetectClipsNull>(
                channels, frames, 1.0f, 1.0f, nullptr, offline, stride, true,
                static_cast<int>(format.nSamplesPerSec), format.nChannels, 32, 3,
                static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat));
        } else {
            double* const channels[1] = {reinterpret_cast<double*>(buffers[0])};
            DoProcess_float_samples<double, DetectClipsNull>(
                channels, frames, 1.0, 1.0, nullptr, offline, stride, true,
                static_cast<int>(format.nSamplesPerSec), format.nChannels, 64, 3,
                static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat));
        }
        return;
    }
    if (!vu_on) {
        return;
    }
    StartOfCall();
    const auto sampleBytes =
        static_cast<std::uint16_t>(format.nBlockAlign / std::max(1, int{format.nChannels}));
    if (sampleBytes == 0) {
        return;
    }
    CheckFlags(bytes / sampleBytes, static_cast<int>(format.nSamplesPerSec), format.nChannels,
               format.wBitsPerSample, format.wFormatTag,
               static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat));
    const bool wanted = levels_wanted;
    if (!wanted && !Clip::kScans) {
        return;
    }
    const bool lufs = (mode & MeteringLufs) != 0;
    const bool rms = !lufs && (mode & MeteringRms) != 0;
    const int lastChannel = format.nChannels - 1;
    const auto* data = reinterpret_cast<const unsigned char*>(buffers[0]);
    const int s = sampleBytes;
    // A sample narrower than the code's width would read past it.
    const auto code = static_cast<BrixWAVEFORMATEXStandard>(format.sampleFormat);
    const bool readable = BytesOf(code) != 0 && BytesOf(code) <= s;
    float p[2] = {peak[0], peak[1]};
    long pair = 0;
    for (long k = 0; readable && k < bytes / 2 && 2 * k + 2 * s <= bytes; k += s, ++pair) {
        for (int channel = 0; channel < 2; ++channel) {
            if (which != VuChannelBoth && which != 10 + channel) {
                continue;
            }
            const float x = ReadIntegerSample(data + 2 * k + channel * s, code);
            if (lufs) {
                if (LUFSMeterF* meter = Meter(channel)) {
                    meter->Process(x);
                }
                if (channel == lastChannel && Meter(0)) {
                    LUFSMeterF* m0 = Meter(0);
                    LUFSMeterF* m1 = Meter(1);
                    const int n = format.nChannels >= 2 ? 2 : 1;
                    if (m0->integrate) {
                        m0->integrated.Process(m0->Momentary(), n >= 2 && m1 ? m1->Momentary() : 0.0f, n);
                    }
                    m0->range.Process(m0->ShortTerm(), n >= 2 && m1 ? m1->ShortTerm() : 0.0f, n);
                }
            } else if (rms) {
                rms_detector->Compute(channel, x);
            }
            float values[2] = {std::abs(x), 0.0f};
            int count = 1;
            if (true_peak_active) {
                oversamplers[channel]->TruePeak(x);
                values[0] = std::abs(oversamplers[channel]->OutputBlock()[0]);
                values[1] = std::abs(oversamplers[channel]->OutputBlock()[1]);
                count = 2;
            }
            for (int j = 0; j < count; ++j) {
                const float m = values[j];
                p[channel] = std::max(p[channel], m);
                const bool twice = m >= 1.0f && last_abs[channel] >= 1.0f;
                if (twice && clip_flags[channel] == 0) {
                    clip_flags[channel] = 1;
                }
                if constexpr (Clip::kScans) {
                    DetectClipsScan::Update(regions, channel, twice, m, pair, offline);
                }
                last_abs[channel] = m;
            }
        }
    }
    peak[0] = p[0];
    peak[1] = p[1];
    if (defeat_clip_inference) {
        clip_flags[0] = clip_flags[1] = 0;
    }
    if (offline || !wanted) {
        return;
    }
    cycle_count += which == VuChannelBoth ? 2 : 1;
    if (cycle_count < max_cycle) {
        if (out) {
            out[0] = peak[0];
            out[1] = peak[1];
        }
        return;
    }
    AcquireLevels(format.nChannels, 1.0f, 1.0f);
    if (out) {
        out[0] = displayed[0];
        out[1] = displayed[1];
    }
    cycle_count = 0;
    clip_flags[0] = clip_flags[1] = 0;
    peak[0] = 0.0f;
    peak[1] = 0.0f;
}

void LevelMeterProcessor::ProcessCycleFloat() {
    for (int k = 0; k < 2; ++k) {
        const float d = displayed[k];
        const float p = peak[k];
        displayed[k] = d > p ? p + (d - p) * decay_coeff : p;
    }
}

void LevelMeterProcessor::AcquireLevels(int channels, float value0, float value1) {
    ProcessCycleFloat();
    float v[2] = {0.0f, 0.0f};
    const bool shortTerm = (mode & MeteringShortTerm) != 0;
    auto loudnessOf = [&](int k) -> double {
        const LUFSMeterF* meter = Meter(k);
        if (!meter) {
            return 0.0;
        }
        if (shortTerm) {
            return meter->ShortTermFilled() ? meter->ShortTerm() : 0.0;
        }
        return meter->Momentary();
    };
    if ((mode & MeteringLufs) && (mode & MeteringSummedLufs)) {
        double sum = 0.0;
        for (int k = 0; k < std::min(channels, 2); ++k) {
            sum += loudnessOf(k);
        }
        v[0] = v[1] = static_cast<float>(sum);
    } else if (mode & MeteringLufs) {
        v[0] = static_cast<float>(loudnessOf(0));
        v[1] = static_cast<float>(loudnessOf(1));
    } else {
        v[0] = rms_detector->output[0];
        v[1] = rms_detector->output[1];
    }
    const bool peakMode = (mode & MeteringPeak) != 0;
    for (int k = 0; k < 2; ++k) {
        VuLevel& record = levels[k];
        record.kind = 0;
        record.clip = clip_flags[k] != 0;
        record.raw_peak = peak[k].Get();
        record.level = displayed[k].Get();
        record.max_level = std::max(record.max_level.Get(), peakMode ? displayed[k].Get() : v[k]);
        record.value = v[k];
        record.gain = k == 0 ? value0 : value1;
        last_displayed[k] = displayed[k].Get();
        record.acquisitions = record.acquisitions + 1;
    }
}

void LevelMeterProcessor::CacheLevel(int channel, float level, float rawPeak, float value, float gain,
                                     int clip) {
    if (channel < 0 || channel > 1) {
        return;
    }
    VuLevel& record = levels[channel];
    record.kind = 0;
    record.clip = clip != 0;
    record.raw_peak = rawPeak;
    record.level = level;
    record.max_level = std::max(record.max_level.Get(), (mode & MeteringPeak) ? level : value);
    record.value = value;
    record.gain = gain;
}

void LevelMeterProcessor::ResetLevel(bool loudnessToo) {
    for (int k = 0; k < 2; ++k) {
        VuLevel& record = levels[k];
        record.level = -9999.0f;
        record.max_level = 0.0f;
        record.gain = 1.0f;
        record.value = 0.0f;
        record.clip = false;
        record.kind = 0;
        record.raw_peak = -9999.0f;
        peak[k] = 0.0f;
        displayed[k] = 0.0f;
    }
    // The filter histories and loudness measurements belong to the audio
    // side, which clears them at the start of its next call.
    resetRequests_.RaiseFromAnyThread(kResetOversamplers | (loudnessToo ? kResetLoudness : 0));
}

void LevelMeterProcessor::SetLevelsManual(int left, int right) {
    const int values[2] = {std::clamp(left, 0, 1000), std::clamp(right, 0, 1000)};
    for (int k = 0; k < 2; ++k) {
        levels[k].level = static_cast<float>(values[k]);
        levels[k].kind = 2;
        levels[k].clip = false;
        levels[k].value = 0.0f;
    }
}

void LevelMeterProcessor::SetClipManual(const float* values, int value) {
    clip_manual.levels[0] = values[0];
    clip_manual.levels[1] = values[1];
    clip_manual.value = value;
    clip_manual.set = true;
    levels[0].max_level = values[0];
    levels[1].max_level = values[1];
}

void LevelMeterProcessor::GetLevelLufs(float& integrated, float& shortTerm, float& range,
                                       bool& rangeValid) const {
    const LUFSMeterF* m0 = Meter(0);
    if (!m0 || (resetRequests_.PeekFromAnyThread() & kResetLoudness)) {
        integrated = shortTerm = range = -9999.0f;
        return;
    }
    const float gated = m0->integrated.Result();
    integrated = gated == 0.0f ? -9999.0f : static_cast<float>(LufsOf(gated));
    rangeValid = m0->range.Blocks() >= 31;
    const float lra = m0->range.Result();
    range = lra == 0.0f ? -9999.0f : lra;
    const int channels = std::min(2, int{publishedChannels_.Get()});
    double sum = 0.0;
    for (int k = 0; k < channels; ++k) {
        const LUFSMeterF* meter = Meter(k);
        if (meter && meter->ShortTermFilled()) {
            sum += meter->ShortTerm();
        }
    }
    shortTerm = (sum <= 0.0 || channels == 0) ? -9999.0f : static_cast<float>(LufsOf(sum));
}

float LevelMeterProcessor::GetIntegratedLevel() const {
    const LUFSMeterF* m0 = Meter(0);
    if (!m0) {
        return -999.0f;
    }
    const float gated = m0->integrated.Result();
    if (gated == 0.0f || (resetRequests_.PeekFromAnyThread() & kResetLoudness)) {
        return -9999.0f;
    }
    return static_cast<float>(LufsOf(gated));
}

BrixWAVEFORMATEX LevelMeterProcessor::GetCurrentFormat() const {
    BrixWAVEFORMATEX format;
    format.nSamplesPerSec = publishedRate_;
    format.nChannels = publishedChannels_;
    format.wBitsPerSample = publishedBits_;
    format.wFormatTag = publishedTag_;
    format.sampleFormat = publishedCode_.Get();
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * (format.wBitsPerSample / 8));
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    return format;
}

bool LevelMeterProcessor::IsInactive() {
    VuLevel& record = levels[0];
    const std::int64_t now = SteadyNow();
    if (record.acquisitions.Get() != record.seen_acquisitions.Get()) {
        record.seen_acquisitions = record.acquisitions.Get();
        record.seen_time = now;
        return false;
    }
    if (record.seen_time.Get() == 0) {
        return false;
    }
    const double idle = static_cast<double>(now - record.seen_time.Get()) * 1e-9;
    if (idle > std::max(0.5, 2.0 * static_cast<double>(cycle_seconds))) {
        // The next idle reset waits for a new acquisition.
        record.seen_time = 0;
        return true;
    }
    return false;
}

template int LevelMeterProcessor::process_float_samples<float>(float* const*, long,
                                                               Mixing::PlaybackClipRegions*, int, int, float,
                                                               float, bool, bool);
template int LevelMeterProcessor::process_float_samples<double>(double* const*, long,
                                                                Mixing::PlaybackClipRegions*, int, int,
                                                                double, double, bool, bool);
template int LevelMeterProcessor::process_float_samples<float>(float* const*, long, int, int, float, float,
                                                               bool, bool);
template int LevelMeterProcessor::process_float_samples<double>(double* const*, long, int, int, double,
                                                                double, bool, bool);
template int LevelMeterProcessor::process_float<float>(float* const*, long, const BrixWAVEFORMATEX&, float,
                                                       float, bool, bool);
template int LevelMeterProcessor::process_float<double>(double* const*, long, const BrixWAVEFORMATEX&, double,
                                                        double, bool, bool);
template int LevelMeterProcessor::process_float<float>(float* const*, long, Mixing::PlaybackClipRegions*,
                                                       const BrixWAVEFORMATEX&, float, float, bool, bool);
template int LevelMeterProcessor::process_float<double>(double* const*, long, Mixing::PlaybackClipRegions*,
                                                        const BrixWAVEFORMATEX&, double, double, bool, bool);
template int LevelMeterProcessor::DoProcess_float_samples<float, DetectClipsNull>(
    float* const*, long, float, float, Mixing::PlaybackClipRegions*, bool, int, bool, int, int, int, int,
    BrixWAVEFORMATEXStandard);
template int LevelMeterProcessor::DoProcess_float_samples<double, DetectClipsNull>(
    double* const*, long, double, double, Mixing::PlaybackClipRegions*, bool, int, bool, int, int, int, int,
    BrixWAVEFORMATEXStandard);

} // namespace Quendra
