#pragma once

// Sample-accurate automation for built-in effects that let parameters move
// inside a buffer. The effect's SetParametersFromInterpolatedValues fills
// the queue (QuendraEffect::SetParametersFromInterpolatedValues_SampleAccurate);
// at the start of the buffer the effect re-seeds the last points from its
// parameter array (SeedLastPoints); then, before each sample n, it calls
// UpdatePluginParametersFromQueue(n, values), which writes the value that lies
// on a straight line between the last value reached and the next queued
// change; after the buffer it empties the queue.
//
// Everything runs on the audio thread. The queue (100 changes) and the
// per-parameter vectors are allocated at construction, so buffers with up to
// 100 changes do not allocate.

#include "SignalCore/EffectFramework/EffectRecords.h"

#include <array>
#include <cstddef>
#include <vector>

namespace Quendra::DSP {

class SampleAccurateAutomation {
public:
    using ParamTimedChange = Quendra::PluginAutomation::ParamTimedChange;
    static constexpr std::size_t kQueueReserve = 100;

    explicit SampleAccurateAutomation(int paramCount);

    int GetParamCount() const { return paramCount_; }
    const std::vector<ParamTimedChange>& GetQueue() const { return queue_; }
    const std::vector<ParamTimedChange>& GetLastPoints() const { return lastPoints_; }
    bool IsQueueEmpty() const { return queue_.empty(); }
    void ClearQueue() { queue_.clear(); }

    // Replaces the queue with the valid changes of the list (index within the
    // parameter count, value within 0..1), keeping their order.
    void FillQueue(const std::vector<ParamTimedChange>& changes);

    // Sets every last point i to parameter i, values[i], offset 0.
    void SeedLastPoints(const float* values, int count);
    template <std::size_t N>
    void SeedLastPoints(const std::array<float, N>& values) {
        SeedLastPoints(values.data(), static_cast<int>(N));
    }

    // Writes the interpolated values for one sample position; true when at
    // least one value was written. values holds at least the parameter count.
    bool UpdatePluginParametersFromQueue(int position, float* values);
    template <std::size_t N>
    bool UpdatePluginParametersFromQueue(int position, std::array<float, N>& values) {
        static_assert(N > 0);
        return UpdatePluginParametersFromQueue(position, values.data());
    }

    // Rewrites every queued value in place, f(parameter, value) giving the
    // new value (for effects that interpolate their plain values).
    template <typename F>
    void TransformQueueValues(F&& f) {
        for (ParamTimedChange& change : queue_) {
            change.value = f(change.paramIndex, change.value);
        }
    }

    // The distinct parameter indices of the queue, ascending. May allocate.
    std::vector<int> GetAutomatedParams() const;

private:
    int paramCount_;
    std::vector<char> updated_;
    std::vector<ParamTimedChange> lastPoints_;
    std::vector<ParamTimedChange> queue_;
};

} // namespace Quendra::DSP
