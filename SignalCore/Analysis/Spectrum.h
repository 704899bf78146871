#pragma once

// The spectrum analyser `qekspectrum`, with its settings record (kept by
// the caller and shared by reference), its display modes, and the
// moving-average smoothing record of its curves.
//
// Built so far: what the channel EQ and the dynamic EQ use of it
// (construction from a settings record, init, sample intake, the per-band
// dynamic gains the EQ display reads, switching it on, its sample rate).
//
// Audio-thread calls (init, process, SetSamplingFrequency) never wait: init
// and process try the analyser's lock and skip the work when the display
// holds it. Buffers are allocated at construction for the largest analysis
// the intake keeps, so init does not allocate.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class qekspectrum {
public:
    enum _display_mode : int {
        DisplayLinePeak = 0,
        DisplayLineAverage = 1,
        DisplayBarsPeak = 2,
        DisplayBarsAverage = 3,
        DisplayMinMax = 4,
    };

    struct spectrum_settings {
        int fft_size = 4096; // a power of two from 128 to 524288
        int fft_size_follows_window = 1;
        int window_size = 4096;
        int hop_size = -1;   // -1: one window length
        int window_type = 4; // 0 rectangular, 1 Bartlett, 2 Hanning, 3 Hamming, 4 Blackman
        int display_mode = DisplayLineAverage;
        int peak_display = 0; // 0 curve, 1 curve and peaks, 2 peaks
        int peak_decay = 2;   // 0 peaks never decay
        int amplitude_in_db = 1;
        int frequency_scale = 1; // 0 linear, 1 logarithmic, 2 Mel, 3 Bark, 4 custom
        float vertical_gain = 1.0f;
        int update_active = 0;
        int peak_hold = 1;
        int antialiased_lines = 1;
        int line_size = 1;
        int rounded_lines = 1;
        // Set by the analyser before use (hop_size derives from it); zero
        // until then rather than left unset, so that copying the record is
        // defined.
        float overlap = 0.0f;
        int show_sonogram = 0;
        int interpolate_spectrum = 1;
        int detune_in_cents = 0; // every analyser sets it to 1
        int reserved = 1;
        bool suppress_drawing = false;
        int smoothing_filter = 0; // 0 exponential, 1 moving average, 2 as it is
        int moving_average_length = 5;
        int spectrum_tilt = 105;
        bool smooth_spectrum = true;
        int stacked_channels = 0;
        float saved_overlap = -1.0f;
        float saved_window_size = -1.0f;
        int stereo_image_speed = 100;
    };

    // The longest analysis the sample intake keeps.
    static constexpr int kMaxPoints = 32768;

    // The settings shared by the analysers of all channel EQs.
    static spectrum_settings settings;
    // While set, init does nothing (raised while the EQ view drags a band).
    static std::atomic<bool> lock_init;

    // Keeps settings by reference; switched off until activated. Allocates.
    explicit qekspectrum(spectrum_settings& settings);
    qekspectrum(const qekspectrum&) = delete;
    qekspectrum& operator=(const qekspectrum&) = delete;

    // Takes over changed settings.
    void init();
    // Appends count samples, every stride-th, while switched on.
    template <typename T>
    void process(const T* samples, int count, int stride);
    // Main thread (the EQ display).
    void SetActive(bool active) { active_.store(active, std::memory_order_release); }
    bool IsActive() const { return active_.load(std::memory_order_acquire); }
    void SetSamplingFrequency(int rate) { samplingFrequency_.store(rate, std::memory_order_relaxed); }
    int GetSamplingFrequency() const { return samplingFrequency_.load(std::memory_order_relaxed); }
    // Samples taken in since construction, and how often init took over settings.
    std::int64_t SamplesReceived() const { return received_.load(std::memory_order_relaxed); }
    int InitCount() const { return initCount_.load(std::memory_order_relaxed); }
    // The analysis length in use: the settings' FFT size, at most kMaxPoints.
    int Points() const { return points_; }

    // The last instantaneous dynamic gain of each EQ band, for the display.
    float dynamicGains[20] = {};

private:
    spectrum_settings& settings_;
    std::mutex mutex_;
    std::vector<float> ring_;
    int points_ = 4096;
    int writeIndex_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<int> samplingFrequency_{48000};
    std::atomic<std::int64_t> received_{0};
    std::atomic<int> initCount_{0};
};

extern template void qekspectrum::process<float>(const float*, int, int);
extern template void qekspectrum::process<double>(const double*, int, int);

namespace Quendra::DSP {

// A moving average over the last N frames of a spectrum.
template <typename T>
struct VectorInterpolationFilterMA {
    explicit VectorInterpolationFilterMA(int length = 5) : frameCount(length) {}

    std::vector<std::vector<T>> frames;
    std::vector<T> weights;
    int frameCount;
    int position = 0;
};

using VectorInterpolationFilterFloat = VectorInterpolationFilterMA<float>;

} // namespace Quendra::DSP
