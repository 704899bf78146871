#pragma once

// A two-channel running mean-square detector: the squared signal goes
// through a second-order low-pass whose time scale is given in milliseconds,
// and each channel's output is its smoothed mean square. Plain record, owns
// nothing; Compute is allocation-free and safe on the audio thread.

namespace Quendra {

struct RmsMeter {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    // Per channel: the older state, then the newer one.
    float state[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    // The latest smoothed mean square of each channel.
    float output[2] = {0.0f, 0.0f};

    // Designs the filter for the rate and time scale and clears the states.
    void Cook(int sampleRate, int milliseconds);

    // One filter step of channel 0 or 1 (other channels are ignored); the
    // result is output[channel].
    void Compute(int channel, float sample) {
        if (channel < 0 || channel > 1) {
            return;
        }
        float& s1 = state[channel][0];
        float& s0 = state[channel][1];
        const float squared = sample * sample;
        const float w = (squared - a1 * s0) - a2 * s1;
        output[channel] = (b0 * w + b1 * s0) + b2 * s1;
        s1 = s0;
        s0 = w;
    }
};

} // namespace Quendra
