#include "SignalCore/ChannelEQ/DynEq.h"

#include "SignalCore/ChannelEQ/BandFilterTable.h"
#include "SignalCore/ChannelEQ/CrashLog.h"

#include <new>

template class DynEq<float, SecondOrderHighPass<float>>;
template class DynEq<float, FourthOrderHighPass<float>>;
template class DynEq<float, SecondOrderLowShelf<float>>;
template class DynEq<float, FourthOrderLowShelf<float>>;
template class DynEq<float, SecondOrderPeak<float>>;
template class DynEq<float, FourthOrderPeak<float>>;
template class DynEq<float, SecondOrderHighShelf<float>>;
template class DynEq<float, FourthOrderHighShelf<float>>;
template class DynEq<float, SecondOrderLowPass<float>>;
template class DynEq<float, FourthOrderLowPass<float>>;
template class DynEq<float, SecondOrderWidePeak<float>>;
template class DynEq<float, FourthOrderWidePeak<float>>;
template class DynEq<double, SecondOrderHighPass<double>>;
template class DynEq<double, FourthOrderHighPass<double>>;
template class DynEq<double, SecondOrderLowShelf<double>>;
template class DynEq<double, FourthOrderLowShelf<double>>;
template class DynEq<double, SecondOrderPeak<double>>;
template class DynEq<double, FourthOrderPeak<double>>;
template class DynEq<double, SecondOrderHighShelf<double>>;
template class DynEq<double, FourthOrderHighShelf<double>>;
template class DynEq<double, SecondOrderLowPass<double>>;
template class DynEq<double, FourthOrderLowPass<double>>;
template class DynEq<double, SecondOrderWidePeak<double>>;
template class DynEq<double, FourthOrderWidePeak<double>>;

namespace {

template <typename T, template <typename> class Second, template <typename> class Fourth>
DynEqBase<T>* Make(int order) {
    if (order == 0) {
        return new (std::nothrow) DynEq<T, Second<T>>();
    }
    return new (std::nothrow) DynEq<T, Fourth<T>>();
}

} // namespace

template <typename T>
DynEqBase<T>* CreateBandFilter(int shape, int order) {
    if (order != 0 && order != 1) {
        return nullptr;
    }
    switch (shape) {
    case kShapeHighPass:
        return Make<T, SecondOrderHighPass, FourthOrderHighPass>(order);
    case kShapeLowShelf:
        return Make<T, SecondOrderLowShelf, FourthOrderLowShelf>(order);
    case kShapePeak:
        return Make<T, SecondOrderPeak, FourthOrderPeak>(order);
    case kShapeHighShelf:
        return Make<T, SecondOrderHighShelf, FourthOrderHighShelf>(order);
    case kShapeLowPass:
        return Make<T, SecondOrderLowPass, FourthOrderLowPass>(order);
    case kShapeWidePeak:
        return Make<T, SecondOrderWidePeak, FourthOrderWidePeak>(order);
    default:
        return nullptr;
    }
}

template <typename T>
void DoAllocateFilters(BandFilterTable<T>& table, int band, int shape, int order) {
    int firstShape = shape, lastShape = shape;
    if (shape == -1) {
        firstShape = 0;
        lastShape = kEqShapes - 1;
    } else if (shape < 0 || shape >= kEqShapes) {
        return;
    }
    for (int s = firstShape; s <= lastShape; ++s) {
        for (int o = 0; o < kEqOrders; ++o) {
            if (order != -1 && order != o) {
                continue;
            }
            std::atomic<DynEqBase<T>*>& slot = table[band][s][o];
            if (slot.load(std::memory_order_acquire)) {
                continue;
            }
            DynEqBase<T>* filter = CreateBandFilter<T>(s, o);
            if (!filter) {
                Quendra::DSP::EqBreadcrumb("EQ CRASH construction of EQ object FAILED!");
                continue;
            }
            slot.store(filter, std::memory_order_release);
        }
    }
}

template <typename T>
void FreeBandFilters(BandFilterTable<T>& table) {
    for (auto& band : table) {
        for (auto& shape : band) {
            for (auto& slot : shape) {
                delete slot.exchange(nullptr, std::memory_order_acq_rel);
            }
        }
    }
}

template DynEqBase<float>* CreateBandFilter<float>(int, int);
template DynEqBase<double>* CreateBandFilter<double>(int, int);
template void DoAllocateFilters<float>(BandFilterTable<float>&, int, int, int);
template void DoAllocateFilters<double>(BandFilterTable<double>&, int, int, int);
template void FreeBandFilters<float>(BandFilterTable<float>&);
template void FreeBandFilters<double>(BandFilterTable<double>&);
