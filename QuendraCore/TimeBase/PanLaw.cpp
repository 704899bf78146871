#include "QuendraCore/TimeBase/PanLaw.h"

#include <atomic>

namespace Quendra::Mixing {

namespace {

double UnityPan(double, int, QuendraPanLaw, bool) {
    return 1.0;
}

std::atomic<CookedPanFunction> cookedPan{&UnityPan};

} // namespace

void SetCookedPanFunction(CookedPanFunction function) {
    cookedPan.store(function ? function : &UnityPan);
}

CookedPanFunction GetCookedPanFunction() {
    return cookedPan.load(std::memory_order_relaxed);
}

} // namespace Quendra::Mixing
