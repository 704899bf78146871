#pragma once

// Stand-in for the spectrum analyser `qekspectrum` until the analyser
// subsystem lands: the least the channel EQ and the dynamic EQ use of it
// (construction from a settings record, init, sample intake, the per-band
// dynamic gains the EQ display reads, switching it on). The real analyser
// replaces this header; the EQ code calls nothing else.
//
// Audio-thread calls (init, process) never wait: they try the analyser's
// lock and skip the work when the display holds it. Buffers are allocated
// at construction for the largest analysis, so init does not allocate.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class qekspectrum {
public:
    struct spectrum_settings {
        int points = 4096; // analysis length, at most kMaxPoints
        int sampleRate = 48000;
    };
    static constexpr int kMaxPoints = 32768;

    // The settings shared by the analysers of all channel EQs.
    static spectrum_settings settings;
    // While set, init does nothing.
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
    // Samples taken in since construction, and how often init took over settings.
    std::int64_t SamplesReceived() const { return received_.load(std::memory_order_relaxed); }
    int InitCount() const { return initCount_.load(std::memory_order_relaxed); }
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
    std::atomic<std::int64_t> received_{0};
    std::atomic<int> initCount_{0};
};

extern template void qekspectrum::process<float>(const float*, int, int);
extern template void qekspectrum::process<double>(const double*, int, int);
