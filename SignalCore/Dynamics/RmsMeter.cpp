#include "SignalCore/Dynamics/RmsMeter.h"

#include <cmath>
#include <numbers>

namespace Quendra {

void RmsMeter::Cook(int sampleRate, int milliseconds) {
    // The bilinear transform, pre-warped, of 1 / (s^2 / W^2 + q s / W + 1):
    // 3.1 Hz at 300 ms, 1.86 Hz at 500 ms.
    const double fs = sampleRate;
    const double fc = 3.1 / (static_cast<double>(milliseconds) / 300.0);
    const double w = 2.0 * fs * std::tan(std::numbers::pi * fc / fs);
    const double u = 2.0 * fs / w;
    const double q = 2.3363845405137953;
    const double a0 = 1.0 + q * u + u * u;
    const double a1Full = 2.0 - 2.0 * u * u;
    const double a2Full = 1.0 - q * u + u * u;
    a1 = static_cast<float>(a1Full / a0);
    a2 = static_cast<float>(a2Full / a0);
    b0 = static_cast<float>(1.0 / a0);
    b1 = static_cast<float>(2.0 / a0);
    b2 = static_cast<float>(1.0 / a0);
    // Unity gain at DC from the rounded coefficients.
    const double feedback = (1.0 + static_cast<double>(a1)) + static_cast<double>(a2);
    const float feedForward = (b1 + b0) + b2;
    const double g = feedback / static_cast<double>(feedForward);
    b0 = static_cast<float>(static_cast<double>(b0) * g);
    b1 = static_cast<float>(static_cast<double>(b1) * g);
    b2 = static_cast<float>(static_cast<double>(b2) * g);
    state[0][0] = state[0][1] = state[1][0] = state[1][1] = 0.0f;
    output[0] = output[1] = 0.0f;
}

} // namespace Quendra
