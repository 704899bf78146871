#pragma once

// The level meter of one mono or stereo signal, as every mixer channel,
// plug-in instance, recording input and several built-in effects show it:
// peak, fall-off display level, held maximum, RMS or loudness mean square,
// optional true peak on a 2x oversampled signal, integer-path clip flags,
// clip regions, and through two loudness meters momentary, short-term and
// integrated loudness and loudness range.
//
// Threads: one audio-side thread at a time calls the processing operations;
// they take no lock and allocate nothing, except that a format check may
// create loudness meters (and size their rings) that PrepareLoudness did not
// create beforehand. The main thread reads the published records (relaxed
// atomics, each value whole) and steers the audio side only through request
// fields that the next processing call takes over.

#include "Bedrock/Realtime/RelaxedValue.h"
#include "SignalCore/Dynamics/ClipRegions.h"
#include "SignalCore/Dynamics/LoudnessMeter.h"
#include "SignalCore/Dynamics/RmsMeter.h"
#include "SignalCore/Dynamics/TruePeakOversampler.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace Quendra {

enum MeteringMode : std::int32_t {
    MeteringRms = 1,
    MeteringPeak = 2,
    MeteringLufs = 4,
    MeteringShortTerm = 8,
    MeteringIntegrated = 0x10,
    MeteringSummedLufs = 0x20,
    MeteringTruePeak = 0x40,
};

struct VuProps {
    Relaxed<std::int32_t> rms_window_ms{500};
    Relaxed<std::uint64_t> decay_index{2};
    Relaxed<std::int32_t> requested_mode{MeteringPeak};
    Relaxed<std::int32_t> spare{12000}; // kept for the VU window; never read here
};

// One channel's published values.
struct VuLevel {
    // The displayed level; with kind 2 the manual level 0..1000 (a whole number).
    Relaxed<float> level{-9999.0f};
    Relaxed<float> max_level{0.0f};
    Relaxed<float> gain{1.0f};
    Relaxed<float> value{0.0f}; // RMS or loudness mean square
    Relaxed<bool> clip{false};
    Relaxed<std::int32_t> kind{0}; // 0 measured, 2 manual
    Relaxed<float> raw_peak{-9999.0f};
    Relaxed<float> decay_rate{0.0f};
    Relaxed<std::int32_t> acquisitions{0};
    // Written only by the VU window's idle check.
    Relaxed<std::int32_t> seen_acquisitions{0};
    Relaxed<std::int64_t> seen_time{0};
};

struct VuClipManual {
    Relaxed<float> levels[2] = {0.0f, 0.0f};
    Relaxed<std::int32_t> value{0};
    Relaxed<bool> set{false};
};

// Clip-region policies of the float paths.
struct DetectClipsNull {
    static constexpr bool kScans = false;
    static void Test(Mixing::PlaybackClipRegions*, int, float, long, bool) {}
    template <typename T>
    static void ScanSampleStereo(long, float, float, Mixing::PlaybackClipRegions*, bool) {}
};

struct DetectClipsScan {
    static constexpr bool kScans = true;
    // The region test of channel k for magnitude m at frame `frame`.
    static void Test(Mixing::PlaybackClipRegions* regions, int k, float m, long frame, bool offline);
    // Opens or extends channel k's region while `over`, and ends it otherwise.
    static void Update(Mixing::PlaybackClipRegions* regions, int k, bool over, float m, long frame,
                       bool offline);
    // Both channels of one interleaved frame; index is twice the frame.
    template <typename T>
    static void ScanSampleStereo(long index, float m0, float m1, Mixing::PlaybackClipRegions* regions,
                                 bool offline) {
        Test(regions, 0, m0, index / 2, offline);
        Test(regions, 1, m1, index / 2, offline);
    }
};

class LevelMeterProcessor {
public:
    enum VuChannelProcess : std::int32_t { VuChannelFirst = 10, VuChannelSecond = 11, VuChannelBoth = 12 };

    LevelMeterProcessor();
    ~LevelMeterProcessor();
    LevelMeterProcessor(const LevelMeterProcessor&) = delete;
    LevelMeterProcessor& operator=(const LevelMeterProcessor&) = delete;

    static void set_default_max_fps(int fps);
    static int default_max_fps();

    // Main thread, ahead of processing: creates the loudness meters of both
    // channels with rings for rates up to maxSampleRate, so that the audio
    // side's format check does not allocate. May allocate.
    void PrepareLoudness(int maxSampleRate);

    // A VU window attaches or goes (atomic; the count never drops below 0).
    void AddViewer();
    void RemoveViewer();

    // Float paths: -1 when nothing was done or offline, 1 otherwise.
    template <typename T>
    int process_float_samples(T* const* buffers, long frames, Mixing::PlaybackClipRegions* regions,
                              int sampleRate, int channels, T value0, T value1, bool offline,
                              bool interleaved);
    template <typename T>
    int process_float_samples(T* const* buffers, long frames, int sampleRate, int channels, T value0,
                              T value1, bool offline, bool interleaved);
    template <typename T>
    int process_float(T* const* buffers, long bytes, const BrixWAVEFORMATEX& format, T value0, T value1,
                      bool offline, bool interleaved);
    template <typename T>
    int process_float(T* const* buffers, long bytes, Mixing::PlaybackClipRegions* regions,
                      const BrixWAVEFORMATEX& format, T value0, T value1, bool offline, bool interleaved);
    template <typename T, typename Clip>
    int DoProcess_float_samples(T* const* buffers, long frames, T value0, T value1,
                                Mixing::PlaybackClipRegions* regions, bool offline, int stride,
                                bool interleaved, int sampleRate, int channels, int bits, int tag,
                                BrixWAVEFORMATEXStandard code);

    // One interleaved buffer in the device's sample format; out (may be
    // null) receives two levels.
    void process(char* const* buffers, long bytes, const BrixWAVEFORMATEX& format, VuChannelProcess which,
                 bool offline, int stride, float* out);
    void process(char* const* buffers, long bytes, Mixing::PlaybackClipRegions* regions,
                 const BrixWAVEFORMATEX& format, VuChannelProcess which, bool offline, int stride,
                 float* out);

    // Clears the published levels and the peaks at once, and asks the audio
    // side to clear the oversamplers' history and, with loudnessToo, the
    // loudness measurements at the start of its next processing call (the
    // loudness readouts show nothing from now on).
    void ResetLevel(bool loudnessToo);
    void SetLevelsManual(int left, int right);
    void SetClipManual(const float* levels, int value);
    void CacheLevel(int channel, float level, float rawPeak, float value, float gain, int clip);

    void GetLevelLufs(float& integrated, float& shortTerm, float& range, bool& rangeValid) const;
    float GetIntegratedLevel() const;
    BrixWAVEFORMATEX GetCurrentFormat() const;
    // The VU window's idle check (main thread).
    bool IsInactive();

    void CheckFlags(long lsize, int sampleRate, int channels, int bits, int tag,
                    BrixWAVEFORMATEXStandard code);
    void CheckFormatHasChanged(int sampleRate, int channels, int bits, int tag, BrixWAVEFORMATEXStandard code,
                               long lsize);
    void cook_vu_decay_coeff();
    int update_max_cycle(int sampleRate);
    void set_lsize(long lsize) { this->lsize = lsize; }
    void reset_proc_values();
    void ProcessCycleFloat();
    void AcquireLevels(int channels, float value0, float value1);

    const LUFSMeterF* LoudnessMeter(int channel) const {
        return lufs_meters[channel].load(std::memory_order_acquire);
    }
    const DSP::FIROversamplerFloat& Oversampler(int channel) const { return *oversamplers[channel]; }

    // Audio-side state (the VU window reads the Relaxed ones).
    std::int32_t mode = MeteringPeak;
    std::unique_ptr<RmsMeter> rms_detector;
    std::atomic<std::int32_t> viewers{0};
    VuProps vu_props;
    std::atomic<LUFSMeterF*> lufs_meters[2] = {nullptr, nullptr};
    std::unique_ptr<DSP::FIROversamplerFloat> oversamplers[2];
    bool true_peak_active = false;
    Relaxed<std::int64_t> lsize{-9999};
    Relaxed<bool> levels_wanted{true};
    Relaxed<bool> defeat_clip_inference{false};
    Relaxed<bool> vu_on{true};
    Relaxed<std::int32_t> reset_request{0};
    Relaxed<std::int32_t> recook_request{0};
    std::int32_t cycle_count = 0;
    std::int32_t max_cycle = 2;
    float cycle_seconds = 0.0f;
    float decay_coeff = 0.0f;
    Relaxed<float> displayed[2] = {0.0f, 0.0f};
    float last_abs[2] = {0.0f, 0.0f};
    std::int32_t clip_flags[2] = {0, 0};
    Relaxed<float> peak[2] = {0.0f, 0.0f};
    Relaxed<float> last_peak[2] = {0.0f, 0.0f};
    Relaxed<float> last_displayed[2] = {0.0f, 0.0f};
    VuLevel levels[2];
    VuClipManual clip_manual;

private:
    template <typename T, typename Clip>
    void MeterFloatFrames(T* const* buffers, long frames, Mixing::PlaybackClipRegions* regions, bool offline,
                          int stride, bool interleaved, int channels);
    template <typename Clip>
    void ProcessInteger(char* const* buffers, long bytes, Mixing::PlaybackClipRegions* regions,
                        const BrixWAVEFORMATEX& format, VuChannelProcess which, bool offline, int stride,
                        float* out);
    bool StartOfCall();
    void CookFallOff(bool redesignRms);
    void FeedLoudnessStereo(float x0, float x1, int channels);
    void TakeResetRequests();
    LUFSMeterF* Meter(int channel) const { return lufs_meters[channel].load(std::memory_order_acquire); }

    // The format of the last check (audio side) and its published copy;
    // 16-bit stereo at 48 kHz until the first buffer arrives.
    static BrixWAVEFORMATEX InitialFormat() {
        BrixWAVEFORMATEX format = MakeWaveFormat(2, 16, false, 48000);
        format.sampleFormat = BrixInt16;
        return format;
    }
    BrixWAVEFORMATEX format_ = InitialFormat();
    Relaxed<std::uint32_t> publishedRate_{48000};
    Relaxed<std::uint16_t> publishedChannels_{2};
    Relaxed<std::uint16_t> publishedBits_{16};
    Relaxed<std::uint16_t> publishedTag_{1};
    Relaxed<std::int32_t> publishedCode_{BrixInt16};
    static constexpr std::uint32_t kResetOversamplers = 1;
    static constexpr std::uint32_t kResetLoudness = 2;
    RequestBits resetRequests_;
    // What the RMS detector was last designed for.
    std::uint32_t rmsRate_ = 0;
    std::int32_t rmsWindow_ = 0;
};

extern template int LevelMeterProcessor::process_float_samples<float>(float* const*, long,
                                                                      Mixing::PlaybackClipRegions*, int, int,
                                                                      float, float, bool, bool);
extern template int LevelMeterProcessor::process_float_samples<double>(double* const*, long,
                                                                       Mixing::PlaybackClipRegions*, int, int,
                                                                       double, double, bool, bool);
extern template int LevelMeterProcessor::process_float_samples<float>(float* const*, long, int, int, float,
                                                                      float, bool, bool);
extern template int LevelMeterProcessor::process_float_samples<double>(double* const*, long, int, int, double,
                                                                       double, bool, bool);

} // namespace Quendra
