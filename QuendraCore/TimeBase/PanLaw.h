#pragma once

// The pan laws, and the hook through which the cooking of pan envelopes
// reaches the gain of one output side for a pan position. The arithmetic
// belongs to the channel's pan object (it reads the host's boost and pan
// depth settings), which installs its function when the engine library
// loads.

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

// Installs the pan-law function; null leaves gains at 1.0 (no law known).
void SetCookedPanFunction(CookedPanFunction function);
// Never null.
CookedPanFunction GetCookedPanFunction();

} // namespace Quendra::Mixing
