#include "QuendraCore/TimeBase/PanLaw.h"

#include <atomic>
#include <cmath>

namespace Quendra::Mixing {

namespace {
std::atomic<CookedPanFunction> cookedPan{&PlainCookedPan};
constexpr double kQuarterPi = 0.78539816339744830962;
} // namespace

double PlainCookedPan(double x, int side, QuendraPanLaw law, bool) {
    if (law == QuendraPanLawInvalid) {
        law = QuendraPanLawLegacy;
    }
    switch (law) {
    case QuendraPanLawLegacy:
        if (side == 0) {
            return x > 0 ? 1.0 - x : 1.0;
        }
        return x > 0 ? 1.0 : 1.0 + x;
    case QuendraPanLawConstantPower:
    case QuendraPanLawDepth: // at the default 3 dB depth
        if (side == 0) {
            return x == 1.0 ? 0.0 : x == -1.0 ? 1.0 : std::cos((x + 1.0) * kQuarterPi);
        }
        if (side == 1) {
            return x == 1.0 ? 1.0 : x == -1.0 ? 0.0 : std::sin((x + 1.0) * kQuarterPi);
        }
        return 1.0;
    case QuendraPanLawLinear:
        return side == 0 ? 1.0 - (x + 1.0) / 2.0 : (x + 1.0) / 2.0;
    default:
        return 1.0;
    }
}

void SetCookedPanFunction(CookedPanFunction function) {
    cookedPan.store(function ? function : &PlainCookedPan);
}

CookedPanFunction GetCookedPanFunction() {
    return cookedPan.load(std::memory_order_relaxed);
}

} // namespace Quendra::Mixing
