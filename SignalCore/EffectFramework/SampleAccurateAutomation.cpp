#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Quendra::DSP {

SampleAccurateAutomation::SampleAccurateAutomation(int paramCount)
    : paramCount_(std::max(0, paramCount)), updated_(static_cast<std::size_t>(paramCount_), 0),
      lastPoints_(static_cast<std::size_t>(paramCount_)) {
    queue_.reserve(kQueueReserve);
}

void SampleAccurateAutomation::FillQueue(const std::vector<ParamTimedChange>& changes) {
    queue_.clear();
    for (const ParamTimedChange& change : changes) {
        // The comparison form also drops a value that is not a number.
        const bool validValue = change.value >= 0.0 && change.value <= 1.0;
        if (change.paramIndex >= 0 && change.paramIndex < paramCount_ && validValue) {
            queue_.push_back(change);
        }
    }
}

void SampleAccurateAutomation::SeedLastPoints(const float* values, int count) {
    const int n = std::min(count, paramCount_);
    for (int i = 0; i < n; ++i) {
        lastPoints_[i].paramIndex = i;
        lastPoints_[i].value = values[i];
        lastPoints_[i].sampleOffset = 0;
    }
}

bool SampleAccurateAutomation::UpdatePluginParametersFromQueue(int position, float* values) {
    std::fill(updated_.begin(), updated_.end(), 0);
    bool wrote = false;
    for (const ParamTimedChange& x : queue_) {
        const int p = x.paramIndex;
        if (p < 0 || p >= paramCount_) {
            continue;
        }
        ParamTimedChange& last = lastPoints_[p];
        int start = last.sampleOffset;
        double startValue = last.value;
        const int end = x.sampleOffset;
        // NaN compares unequal, so it counts as a different value.
        if (x.sampleOffset >= last.sampleOffset && position >= x.sampleOffset && !(x.value == last.value)) {
            last.value = x.value;
            last.sampleOffset = x.sampleOffset;
            start = x.sampleOffset;
            startValue = x.value;
        }
        if (position < start || updated_[p] || position > end) {
            continue;
        }
        float value;
        if (start == end) {
            value = static_cast<float>(x.value);
        } else {
            const float from = static_cast<float>(startValue);
            const float to = static_cast<float>(x.value);
            value = from + (to - from) * (static_cast<float>(position) - static_cast<float>(start)) /
                               (static_cast<float>(end) - static_cast<float>(start));
        }
        values[p] = value;
        updated_[p] = 1;
        wrote = true;
    }
    return wrote;
}

std::vector<int> SampleAccurateAutomation::GetAutomatedParams() const {
    std::set<int> params;
    for (const ParamTimedChange& change : queue_) {
        params.insert(change.paramIndex);
    }
    return {params.begin(), params.end()};
}

} // namespace Quendra::DSP
