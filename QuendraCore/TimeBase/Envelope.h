#pragma once

// Automation envelopes: nodes keyed by a 32-bit time (sample frames, or
// ticks for tick-based envelopes), each with a value, an interpolation shape
// and its curve data. The envelope's recursive lock guards the nodes against
// the mixing threads; editing members take it themselves. Every member that
// adds or removes nodes may allocate; reading values does not.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/TimeBase/FlatMap.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <mutex>
#include <utility>

enum class EnveloperIntepolation : std::int32_t {
    linear = 0,
    log = 1,
    bezier = 2,
    slowStart = 3,
    slowEnd = 4,
    hold = 5,
    sine = 6,
    square = 7,
    triangle = 8,
    sawtooth = 9,
};
inline constexpr std::int32_t kEnvelopeInterpolationCount = 10;

namespace AutomationConstants {
inline constexpr std::int16_t TensionDefault = 700;
}

// One node's data. Curve integers (tension and angle, thousandths) shape
// modes 2 to 4; curve reals (absolute frequency in Hz, -1 unset, and cycles
// per segment) shape modes 6 to 9.
struct vol_evol_data {
    float value = 1.0f;
    std::int32_t interpolation = static_cast<std::int32_t>(EnveloperIntepolation::log);
    std::int16_t tension = AutomationConstants::TensionDefault;
    std::int16_t angle = 0;
    float absoluteFrequency = -1.0f;
    float relativeFrequency = 1.5f;
    bool selected = false;

    vol_evol_data() = default;
    explicit vol_evol_data(float v) : value(v) {}
    vol_evol_data(float v, std::int32_t mode) : value(v), interpolation(mode) {}

    bool operator==(const vol_evol_data& o) const {
        return value == o.value && interpolation == o.interpolation && tension == o.tension &&
               angle == o.angle && absoluteFrequency == o.absoluteFrequency &&
               relativeFrequency == o.relativeFrequency && selected == o.selected;
    }
};

using EnvelopeNode = std::pair<int, vol_evol_data>;

// The value between node `a` and node `b` at `time` (fraction = how far the
// time lies from a to b, 0..1), shaped by a's interpolation and curve data,
// going from `from` to `to` (usually the two node values). A pan envelope
// takes the linear form where the logarithmic one needs positive values.
// Absolute frequencies are counted at the engine's sample rate.
float DoInterpol(const EnvelopeNode& a, const EnvelopeNode& b, float fraction, long long time, bool isPan,
                 float from, float to);
// The same in double precision, for the cooking.
double DoInterpolDouble(const EnvelopeNode& a, const EnvelopeNode& b, double fraction, bool isPan,
                        double from, double to);

class vol_evol {
public:
    using NodeMap = FlatMap<int, vol_evol_data>;

    // Empty; a pan envelope starts with one node at time 0 holding 0.
    explicit vol_evol(bool pan = false);
    vol_evol(const vol_evol& other);
    vol_evol& operator=(const vol_evol& other);

    std::recursive_mutex& GetLock() const { return lock_; }
    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

    bool IsPan() const { return isPan; }
    std::size_t size() const { return nodes.size(); }
    bool empty() const { return nodes.empty(); }
    // The node at a time, inserted with the default data when absent.
    vol_evol_data& operator[](int time) { return nodes[time]; }
    // Removes every node (the caller holds the lock).
    void Clear() { nodes.clear(); }

    // Keeps a node at time 0: an empty envelope gets `value` with the
    // default data; otherwise the first node's data is copied to time 0.
    void SanityCheck(float value);

    // Removes the nodes with from <= t < to; with `keepEdges` and at least two
    // nodes before, writes nodes of `value` at from and to; then SanityCheck.
    void DeleteNodes(float value, long long from, long long to, bool keepEdges);
    // Removes the nodes with start <= t < end, keeping the envelope's values
    // at both ends as nodes when it had at least two; then SanityCheck.
    void DeleteNodes(const TimeUnitSpan& span);
    // Multiplies every non-negative node time by `factor` (nearest frame);
    // of nodes landing on one time the later wins; then SanityCheck(1.0).
    void ShiftByFactor(double factor);
    // Moves every node; times saturate at the 32-bit limits and colliding
    // nodes keep the later.
    void ShiftBySamples(long long delta);
    // Moves by `delta` every node at or after `from` and, unless `to` is -1,
    // at or before `to`.
    void sposta_nodi_evoluzione(int from, int to, int delta);

    // The product of this envelope and `other`, with nodes at the times of
    // both (linear between them).
    vol_evol MultiplyByEnvelope(vol_evol& other);
    static vol_evol MultiplyByEnvelope(vol_evol& a, vol_evol& b);
    // A copy whose curved segments are sampled every `step` frames into
    // linear nodes.
    vol_evol LinearizeEvol(int step = 256) const;

    // Reading by a cursor: RepositionAutomation places it, then
    // GetInterpolatedValueInternal gives the value at a time at or after it
    // (moving it forward). Neither allocates.
    void RepositionAutomation(long long position);
    float GetInterpolatedValueInternal(long long& position);
    // The value at a time without touching the cursor.
    float Valore_offline(long long time) const;
    // The same without taking the lock, for private copies read on the
    // audio thread.
    float ValueNoLock(long long time) const;

    // Selection.
    void select(long long from, long long to);
    void select_reset();
    bool AnySelected() const;
    bool OnlyOneNodeSelected() const;
    // Removes every selected node except one at time 0 or before; true when a
    // selected node after time 0 was removed.
    bool cancella_selected();
    // Removes the node nearest `time` (the later of two equally near; the
    // last when the time lies after every node), then SanityCheck.
    void DeleteNodeNear(long long time);

    static int ClampTime(long long time);

    NodeMap nodes;
    bool isPan = false;
    std::int32_t defaultInterpolation = static_cast<std::int32_t>(EnveloperIntepolation::log);
    // Spare envelope word, saved and restored as it stands.
    std::int32_t flags = 0;

private:
    float ValueAt(NodeMap::const_iterator after, long long time) const;

    mutable std::recursive_mutex lock_;
    std::size_t cursor_ = 0;
};

// An envelope that starts with one node at time 0 (value 1.0, the given
// interpolation) and owns it.
class vol_evolSafe {
public:
    vol_evolSafe(bool pan, EnveloperIntepolation interpolation);
    vol_evol& GetEnvelope() { return envelope_; }
    const vol_evol& GetEnvelope() const { return envelope_; }
    vol_evol* operator->() { return &envelope_; }

private:
    vol_evol envelope_;
};

// Saved forms. Version 1: int32 count, per node int32 time and float value.
// Version 2: int32 version, int32 pan marker, int32 count, per node int32
// time, float value, int32 interpolation, int16 tension, int16 angle.
// Version 3: version 2, then int32 flags, int32 default interpolation, then
// per node the relative then the absolute frequency (float each).
// `envelope` must exist.
inline constexpr unsigned kEnvelopeFormatCurrent = 3;
void SerializeEnvelope(BrixFiles::CFileBase* file, const vol_evol* envelope, unsigned version);
// With `oldLayout` reads the bare version-1 form; otherwise the version and
// marker first. Throws QuendraException on damaged data, leaving the envelope
// as it was.
void DeSerializeEnvelope(BrixFiles::CFileBase* file, vol_evol* envelope, bool oldLayout);
