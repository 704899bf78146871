#pragma once

// Pan laws and the gain of one output side for a pan position. The channel's
// pan object owns the host settings (boost, pan depth); until it installs its
// own function the cooking uses the plain laws (no boost, 3 dB depth).

#include <cstdint>

enum QuendraPanLaw : std::int32_t {
    QuendraPanLawInvalid = -1,
    QuendraPanLawLegacy = 0,
    QuendraPanLawConstantPower = 1,
    QuendraPanLawLinear = 2,
    QuendraPanLawDepth = 3,
};

namespace Quendra::Mixing {

// Gain of `side` (0 left, 1 right) at pan position x in -1 (left) ... +1
// (right). Called on the mixing threads: must not allocate or lock.
using CookedPanFunction = double (*)(double x, int side, QuendraPanLaw law, bool noBoost);

// The plain laws: legacy, constant power, linear, and depth at 3 dB.
double PlainCookedPan(double x, int side, QuendraPanLaw law, bool noBoost);
void SetCookedPanFunction(CookedPanFunction function);
CookedPanFunction GetCookedPanFunction();

} // namespace Quendra::Mixing
