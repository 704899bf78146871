#include "SignalCore/Reverbs/ModulatedDelay.h"

#include <numbers>

void LFO::createTable() {
    table.resize(kTableSize, 0.0f);
    for (int i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(kTableSize);
        const double xd = x;
        double value;
        switch (waveform) {
        case 0:
            value = 2.0 * xd - 1.0;
            break;
        case 1:
            value = std::sin(2.0 * std::numbers::pi * xd);
            break;
        case 2:
            value = 2.0 * std::fabs(2.0 * xd - 1.0) - 1.0;
            break;
        case 3:
            value = i <= 2048 ? 1.0 : 0.0;
            break;
        default:
            return;
        }
        table[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
}
