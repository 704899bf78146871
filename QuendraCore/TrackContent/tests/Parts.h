#pragma once

// Builders of parts and containers for the track-content tests.

#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <memory>
#include <string>

namespace trackcontent {

// A part on a missing file (so its source is unbounded) at `offset`,
// `length` source samples long.
inline TrackItemPart* MakePart(TimeUnit offset, TimeUnit length, std::int32_t z = 0, float speed = 1.0f,
                               const std::string& name = "missing.wav") {
    auto* part = new TrackItemPart();
    part->SetName(name);
    part->SetOffset(offset);
    part->SetLength(length);
    part->SetZOrder(z);
    part->GetDirection().speed = speed;
    part->GetDirection().CookSpeedAndTranspose();
    return part;
}

struct SpanOf {
    TimeUnit start;
    TimeUnit end;
    TimeUnit indent;
};

inline SpanOf Describe(const TrackItem* item) {
    return {item->GetSpanWithSpeed().start, item->GetSpanWithSpeed().end, item->GetIndent()};
}

inline bool operator==(const SpanOf& a, const SpanOf& b) {
    return a.start == b.start && a.end == b.end && a.indent == b.indent;
}

inline std::ostream& operator<<(std::ostream& out, const SpanOf& s) {
    return out << "[" << s.start << ".." << s.end << " indent " << s.indent << "]";
}

} // namespace trackcontent
