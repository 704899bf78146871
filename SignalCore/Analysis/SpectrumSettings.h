#pragma once

// The records the spectrum analyser, its curve smoothing, its drawing and
// its commands share: the analyser's settings (kept by the caller, copied
// into each drawer), the display modes, and the moving-average smoothing
// filter's record.

#include <vector>

namespace qekspectrum {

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
    // Set by the analyser before use (hop_size derives from it); zero until
    // then rather than left unset, so that copying the record is defined.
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

} // namespace qekspectrum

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
