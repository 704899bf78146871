// Random layouts against a direct per-sample reference: the flattened
// version must play, at every sample away from part edges, the topmost part
// at the right place in its source; the crossfade layers must never overlap
// within a layer, must play their parts where they lie, and must sum to
// unity where two linear crossfades meet.

#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

using trackcontent::MakePart;

namespace {

constexpr TimeUnit kTimeline = 20000;
constexpr TimeUnit kEdgeMargin = 5;

struct Layout {
    TrackItemComposite container;
    std::vector<bool> nearEdge = std::vector<bool>(static_cast<std::size_t>(kTimeline + 64), false);
};

void MarkEdge(Layout& layout, TimeUnit at) {
    for (TimeUnit t = at - kEdgeMargin; t <= at + kEdgeMargin; ++t) {
        if (t >= 0 && t < static_cast<TimeUnit>(layout.nearEdge.size())) {
            layout.nearEdge[static_cast<std::size_t>(t)] = true;
        }
    }
}

void Fill(Layout& layout, std::mt19937& rng, bool withCrossfades) {
    const float speeds[] = {1.0f, 1.0f, 0.5f, 2.0f, 1.5f, 0.75f};
    const int count = std::uniform_int_distribution<int>(1, 50)(rng);
    for (int i = 0; i < count; ++i) {
        const TimeUnit offset = std::uniform_int_distribution<TimeUnit>(0, kTimeline - 3000)(rng);
        const TimeUnit length = std::uniform_int_distribution<TimeUnit>(2, 2500)(rng);
        const std::int32_t z = std::uniform_int_distribution<std::int32_t>(0, 4)(rng);
        const float speed = speeds[std::uniform_int_distribution<int>(0, 5)(rng)];
        TrackItemPart* part = MakePart(offset, length, z, speed);
        part->SetIndent(std::uniform_int_distribution<TimeUnit>(0, 5000)(rng));
        part->SetFadeIn(std::uniform_int_distribution<TimeUnit>(0, 300)(rng), ChannelPart(), false);
        part->SetFadeOut(std::uniform_int_distribution<TimeUnit>(0, 300)(rng), ChannelPart(), false);
        if (withCrossfades && std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
            part->SetCrossfade(Quendra::CrossfadeStart,
                               Quendra::CrossfadeData(Quendra::CrossfadeLinear, 20.0f));
            part->SetCrossfade(Quendra::CrossfadeEnd,
                               Quendra::CrossfadeData(Quendra::CrossfadeLinear, 20.0f));
        }
        layout.container.AddItem(part);
        MarkEdge(layout, part->GetSpanWithSpeed().start);
        MarkEdge(layout, part->GetSpanWithSpeed().end + 1);
    }
}

bool Sounds(const TrackItem* item, TimeUnit t) {
    return item->GetLength() > 0 && item->GetSpanWithSpeed().IncludesClosed(t);
}

double SourceAt(const TrackItem* item, TimeUnit t) {
    return static_cast<double>(item->GetIndent()) +
           static_cast<double>(t - item->GetOffset()) * item->GetSpeed();
}

std::int32_t IdOf(const TrackItem* item) {
    return const_cast<TrackItem*>(item)->GetWavefile()->GetUniqueId();
}

// The part a listener hears at t: highest z-order, then latest offset, then
// latest in stored order; parts of a single sample take no part.
const TrackItem* Topmost(const TrackItemComposite& container, TimeUnit t) {
    const TrackItem* best = nullptr;
    for (const TrackItem* item : container.Items()) {
        const TimeUnitSpan span = item->GetSpan();
        if (span.end - span.start + 1 <= 1 || !Sounds(item, t)) {
            continue;
        }
        if (best == nullptr || item->GetZOrder() > best->GetZOrder() ||
            (item->GetZOrder() == best->GetZOrder() && item->GetOffset() >= best->GetOffset())) {
            best = item;
        }
    }
    return best;
}

std::map<std::int32_t, const TrackItem*> ById(const TrackItemComposite& container) {
    std::map<std::int32_t, const TrackItem*> byId;
    for (const TrackItem* item : container.Items()) {
        byId[IdOf(item)] = item;
    }
    return byId;
}

} // namespace

TEST(PlaybackLayersProperty, FlattenedVersionPlaysTheTopmostPartEverywhere) {
    std::mt19937 rng(20261217);
    for (int trial = 0; trial < 40; ++trial) {
        Layout layout;
        Fill(layout, rng, false);
        std::unique_ptr<TrackItemComposite> flat(
            layout.container.GetVersionWithoutOverlap(false, -1, nullptr, nullptr, false));
        int failures = 0;
        for (TimeUnit t = 0; t < kTimeline && failures < 3; ++t) {
            if (layout.nearEdge[static_cast<std::size_t>(t)]) {
                continue;
            }
            const TrackItem* expected = Topmost(layout.container, t);
            std::vector<const TrackItem*> playing;
            for (const TrackItem* item : flat->Items()) {
                if (Sounds(item, t)) {
                    playing.push_back(item);
                }
            }
            if (expected == nullptr) {
                failures += playing.empty() ? 0 : 1;
                EXPECT_TRUE(playing.empty()) << "trial " << trial << " t " << t;
                continue;
            }
            const bool right = playing.size() == 1 && IdOf(playing[0]) == IdOf(expected) &&
                               std::fabs(SourceAt(playing[0], t) - SourceAt(expected, t)) <= 1.5;
            failures += right ? 0 : 1;
            EXPECT_TRUE(right) << "trial " << trial << " t " << t << " playing " << playing.size();
        }
    }
}

TEST(PlaybackLayersProperty, CrossfadeLayersNeverOverlapAndPlayTheirPartsInPlace) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        Layout layout;
        Fill(layout, rng, true);
        bool needsSecond = false;
        std::unique_ptr<TrackItemComposite> layers[2];
        layers[0].reset(layout.container.GetVersionWithoutOverlap(false, 0, &needsSecond, nullptr, false));
        layers[1].reset(layout.container.GetVersionWithoutOverlap(false, 1, nullptr, nullptr, false));
        const auto originals = ById(layout.container);
        int failures = 0;
        for (TimeUnit t = 0; t < kTimeline && failures < 3; ++t) {
            if (layout.nearEdge[static_cast<std::size_t>(t)]) {
                continue;
            }
            for (int layer = 0; layer < 2; ++layer) {
                int count = 0;
                for (const TrackItem* item : layers[layer]->Items()) {
                    if (!Sounds(item, t)) {
                        continue;
                    }
                    ++count;
                    const TrackItem* original = originals.at(IdOf(item));
                    const bool inPlace = std::fabs(SourceAt(item, t) - SourceAt(original, t)) <= 1.5;
                    failures += inPlace ? 0 : 1;
                    EXPECT_TRUE(inPlace) << "trial " << trial << " t " << t;
                }
                failures += count <= 1 ? 0 : 1;
                EXPECT_LE(count, 1) << "trial " << trial << " layer " << layer << " t " << t;
            }
        }
        if (!needsSecond) {
            EXPECT_EQ(layers[1]->GetItemCount(), 0) << "trial " << trial;
        }
    }
}

// A chain of parts where each overlaps only its neighbours: at every sample
// a listener hears one part at unity, or a crossfade pair whose gains add up
// to one with the earlier part fading out, or (without crossfade settings)
// the later part alone.
TEST(PlaybackLayersProperty, ChainedPartsPlayAsSinglePartsOrCrossfadePairs) {
    std::mt19937 rng(99);
    const float speeds[] = {1.0f, 0.5f, 2.0f, 1.5f};
    for (int trial = 0; trial < 40; ++trial) {
        Layout layout;
        TimeUnit start = std::uniform_int_distribution<TimeUnit>(0, 500)(rng);
        TimeUnit previousEnd = -1;
        TimeUnit beforePreviousEnd = -1;
        const int count = std::uniform_int_distribution<int>(2, 12)(rng);
        for (int i = 0; i < count; ++i) {
            const float speed = speeds[std::uniform_int_distribution<int>(0, 3)(rng)];
            const TimeUnit timelineLength = std::uniform_int_distribution<TimeUnit>(400, 1500)(rng);
            TrackItemPart* part = MakePart(start, 0, 0, speed);
            part->SetLengthAdjustSpeed(timelineLength);
            part->SetSpeedLengthRemainder(0);
            if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
                part->SetCrossfade(Quendra::CrossfadeStart,
                                   Quendra::CrossfadeData(Quendra::CrossfadeLinear, 20.0f));
                part->SetCrossfade(Quendra::CrossfadeEnd,
                                   Quendra::CrossfadeData(Quendra::CrossfadeLinear, 20.0f));
            }
            const TimeUnitSpan span = part->GetSpanWithSpeed();
            if (span.end >= kTimeline || (previousEnd >= 0 && span.end <= previousEnd + 20) ||
                (beforePreviousEnd >= 0 && span.start <= beforePreviousEnd + 20)) {
                delete part;
                break;
            }
            layout.container.AddItem(part);
            MarkEdge(layout, span.start);
            MarkEdge(layout, span.end + 1);
            beforePreviousEnd = previousEnd;
            previousEnd = span.end;
            // The next part starts inside this one or after a gap.
            start = span.start +
                    std::uniform_int_distribution<TimeUnit>(timelineLength / 2, timelineLength + 200)(rng);
        }
        vol_evol gains[2];
        std::unique_ptr<TrackItemComposite> layers[2];
        layers[0].reset(layout.container.GetVersionWithoutOverlap(false, 0, nullptr, &gains[0], false));
        layers[1].reset(layout.container.GetVersionWithoutOverlap(false, 1, nullptr, &gains[1], false));
        int failures = 0;
        for (TimeUnit t = 0; t < kTimeline && failures < 3; ++t) {
            if (layout.nearEdge[static_cast<std::size_t>(t)]) {
                continue;
            }
            std::vector<const TrackItem*> covering;
            for (const TrackItem* item : layout.container.Items()) {
                if (Sounds(item, t)) {
                    covering.push_back(item);
                }
            }
            const TrackItem* playing[2] = {nullptr, nullptr};
            float gain[2] = {0.0f, 0.0f};
            for (int layer = 0; layer < 2; ++layer) {
                for (const TrackItem* item : layers[layer]->Items()) {
                    if (Sounds(item, t)) {
                        playing[layer] = item;
                        gain[layer] = gains[layer].Valore_offline(t);
                    }
                }
            }
            bool right = false;
            if (covering.empty()) {
                right = playing[0] == nullptr && playing[1] == nullptr;
            } else if (covering.size() == 1) {
                const int layer = playing[0] != nullptr ? 0 : 1;
                right = playing[1 - layer] == nullptr && playing[layer] != nullptr &&
                        IdOf(playing[layer]) == IdOf(covering[0]) && std::fabs(gain[layer] - 1.0f) < 1e-4f;
            } else {
                const TrackItemPart* earlier = const_cast<TrackItem*>(covering[0])->GetWavefile();
                const TrackItemPart* later = const_cast<TrackItem*>(covering[1])->GetWavefile();
                const bool crossfades = !earlier->GetCrossfade(Quendra::CrossfadeEnd).IsZero() ||
                                        !later->GetCrossfade(Quendra::CrossfadeStart).IsZero();
                if (crossfades) {
                    right = playing[0] != nullptr && playing[1] != nullptr &&
                            std::fabs(gain[0] + gain[1] - 1.0f) < 1e-3f;
                } else {
                    const int layer = playing[0] != nullptr ? 0 : 1;
                    right = playing[1 - layer] == nullptr && playing[layer] != nullptr &&
                            IdOf(playing[layer]) == IdOf(later) && std::fabs(gain[layer] - 1.0f) < 1e-4f;
                }
            }
            failures += right ? 0 : 1;
            EXPECT_TRUE(right) << "trial " << trial << " t " << t << " covering " << covering.size()
                               << " gains " << gain[0] << " " << gain[1];
        }
    }
}
