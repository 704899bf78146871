#include "SignalCore/ChannelEQ/BandCascade.h"

#include "SignalCore/ChannelEQ/DynEqShapes.h"

#include <algorithm>

namespace {

// Samples per stage before the next stage takes them: short enough that the
// processor overlaps several stages' recurrences, long enough to carry the
// cost of loading and storing a stage's states.
constexpr int kStretch = 4;
// Frames gathered from an interleaved buffer at a time.
constexpr int kChunk = 256;

// One stage over n samples (N when fixed): coefficients and states in
// locals, so the stores to x cannot be taken to touch them.
template <typename Shape, int N, typename T>
inline void RunKernel(CascadeStage<T>& stage, T* x, int n) {
    T c[Shape::kInlineCoefficients];
    T s[Shape::kInlineStates];
    for (int i = 0; i < Shape::kInlineCoefficients; ++i) {
        c[i] = stage.c[i];
    }
    for (int i = 0; i < Shape::kInlineStates; ++i) {
        s[i] = stage.s[i];
    }
    const int count = N > 0 ? N : n;
    for (int i = 0; i < count; ++i) {
        x[i] = Shape::InlineStep(c, s, x[i]);
    }
    for (int i = 0; i < Shape::kInlineStates; ++i) {
        stage.s[i] = s[i];
    }
}

template <int N, typename T>
inline void RunStage(CascadeStage<T>& stage, T* x, int n) {
    switch (stage.kind) {
    case InlineKind::Peak2:
        RunKernel<SecondOrderPeak<T>, N>(stage, x, n);
        break;
    case InlineKind::Peak4:
        RunKernel<FourthOrderPeak<T>, N>(stage, x, n);
        break;
    case InlineKind::LowShelf2:
        RunKernel<ShelfFilter<T, false, 1>, N>(stage, x, n);
        break;
    case InlineKind::LowShelf4:
        RunKernel<ShelfFilter<T, false, 2>, N>(stage, x, n);
        break;
    case InlineKind::HighShelf2:
        RunKernel<ShelfFilter<T, true, 1>, N>(stage, x, n);
        break;
    case InlineKind::HighShelf4:
        RunKernel<ShelfFilter<T, true, 2>, N>(stage, x, n);
        break;
    case InlineKind::HighPass2:
        RunKernel<PassFilter<T, true, 1>, N>(stage, x, n);
        break;
    case InlineKind::HighPass4:
        RunKernel<PassFilter<T, true, 2>, N>(stage, x, n);
        break;
    case InlineKind::LowPass2:
        RunKernel<PassFilter<T, false, 1>, N>(stage, x, n);
        break;
    case InlineKind::LowPass4:
        RunKernel<PassFilter<T, false, 2>, N>(stage, x, n);
        break;
    case InlineKind::WidePeak2:
        RunKernel<SecondOrderWidePeak<T>, N>(stage, x, n);
        break;
    case InlineKind::WidePeak4:
        RunKernel<FourthOrderWidePeak<T>, N>(stage, x, n);
        break;
    case InlineKind::None:
        break;
    }
}

} // namespace

template <typename T>
void BandCascade<T>::Build(DynEqBase<T>* const* bands, const bool* bypassed, int bandCount) {
    count_ = 0;
    for (int i = 0; i < bandCount; ++i) {
        DynEqBase<T>* band = bands[i];
        if (!band || bypassed[i]) {
            continue;
        }
        CascadeStage<T>& stage = stages_[count_];
        stage = CascadeStage<T>{};
        if (band->ExportInline(stage)) {
            if (!band->hasToBeProcessed()) {
                continue;
            }
        } else {
            stage.kind = InlineKind::None;
        }
        bands_[count_] = band;
        bandIndex_[count_++] = i;
    }
    stale_ = false;
}

template <typename T>
int BandCascade<T>::InlineCount() const {
    return static_cast<int>(std::count_if(
        stages_, stages_ + count_, [](const CascadeStage<T>& s) { return s.kind != InlineKind::None; }));
}

template <typename T>
void BandCascade<T>::Process(T* samples, int frameCount, int stride, int offset, float* dynamicGains) {
    // This block's stages: every inline one, and each other band that
    // changes the signal now.
    int running[kEqMaxBands];
    int runningCount = 0;
    for (int k = 0; k < count_; ++k) {
        if (stages_[k].kind != InlineKind::None || bands_[k]->hasToBeProcessed()) {
            running[runningCount++] = k;
        }
    }
    if (runningCount == 0 || frameCount <= 0) {
        return;
    }
    for (int k = 0; k < count_; ++k) {
        CascadeStage<T>& stage = stages_[k];
        for (int i = 0; i < stage.stateCount; ++i) {
            stage.s[i] = *stage.home[i];
        }
    }
    if (stride == 1) {
        Run(samples + offset, frameCount, running, runningCount);
    } else {
        T buffer[kChunk];
        for (int start = 0; start < frameCount; start += kChunk) {
            const int frames = std::min(kChunk, frameCount - start);
            T* first = samples + offset + static_cast<long>(start) * stride;
            for (int i = 0; i < frames; ++i) {
                buffer[i] = first[static_cast<long>(i) * stride];
            }
            Run(buffer, frames, running, runningCount);
            for (int i = 0; i < frames; ++i) {
                first[static_cast<long>(i) * stride] = buffer[i];
            }
        }
    }
    for (int k = 0; k < count_; ++k) {
        const CascadeStage<T>& stage = stages_[k];
        for (int i = 0; i < stage.stateCount; ++i) {
            *stage.home[i] = stage.s[i];
        }
    }
    for (int r = 0; r < runningCount; ++r) {
        const int k = running[r];
        dynamicGains[bandIndex_[k]] =
            stages_[k].kind != InlineKind::None ? 0.0f : bands_[k]->getInstantDynamicGain();
    }
}

// Runs of inline stages go stretch by stretch; a band without an inline
// form takes the whole span at once (a band's output depends only on the
// sequence it is given, not on how it is split).
template <typename T>
void BandCascade<T>::Run(T* x, int n, const int* running, int runningCount) {
    int r = 0;
    while (r < runningCount) {
        if (stages_[running[r]].kind == InlineKind::None) {
            bands_[running[r]]->processInterleavedSingle(x, x, 1, 0, n, 0);
            ++r;
            continue;
        }
        int end = r + 1;
        while (end < runningCount && stages_[running[end]].kind != InlineKind::None) {
            ++end;
        }
        RunInline(x, n, running + r, end - r);
        r = end;
    }
}

template <typename T>
void BandCascade<T>::RunInline(T* x, int n, const int* stages, int stageCount) {
    int start = 0;
    for (; start + kStretch <= n; start += kStretch) {
        for (int k = 0; k < stageCount; ++k) {
            RunStage<kStretch>(stages_[stages[k]], x + start, kStretch);
        }
    }
    if (start < n) {
        for (int k = 0; k < stageCount; ++k) {
            RunStage<0>(stages_[stages[k]], x + start, n - start);
        }
    }
}

template class BandCascade<float>;
template class BandCascade<double>;
