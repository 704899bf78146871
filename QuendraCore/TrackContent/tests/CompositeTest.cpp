#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using trackcontent::Describe;
using trackcontent::MakePart;
using trackcontent::SpanOf;

namespace {

std::vector<SpanOf> Spans(const TrackItemComposite& container) {
    std::vector<SpanOf> spans;
    for (const TrackItem* item : container.Items()) {
        spans.push_back(Describe(item));
    }
    return spans;
}

std::vector<std::int32_t> ZOrders(const TrackItemComposite& container) {
    std::vector<std::int32_t> z;
    for (const TrackItem* item : container.Items()) {
        z.push_back(item->GetZOrder());
    }
    return z;
}

std::unique_ptr<TrackItemComposite> Flatten(TrackItemComposite& container) {
    return std::unique_ptr<TrackItemComposite>(
        container.GetVersionWithoutOverlap(false, -1, nullptr, nullptr, false));
}

} // namespace

TEST(TrackItemComposite, AddRemoveAndReplaceKeepOwnershipStraight) {
    TrackItemComposite container;
    TrackItemPart* a = MakePart(0, 100);
    TrackItemPart* b = MakePart(200, 100);
    container.AddItem(a);
    container.AddItem(b, 0);
    container.AddItem(MakePart(50, 10), 99);
    EXPECT_EQ(container.GetItemOrder(b), 0);
    EXPECT_EQ(container.GetItemOrder(a), 1);
    EXPECT_EQ(container.GetLength(), 300);
    EXPECT_EQ(container.GetItem(7), nullptr);

    std::unique_ptr<TrackItemPart> outside(MakePart(400, 10));
    EXPECT_EQ(container.AddItemAtPosition(outside.get()), 3);
    std::unique_ptr<TrackItem> replaced(container.GetItem(0));
    container.ReplaceItem(0, outside.get());
    EXPECT_EQ(container.GetItem(0)->GetOffset(), 400);
    EXPECT_NE(container.GetItem(0), outside.get());
    container.ReplaceItem(9, outside.get());
    EXPECT_EQ(container.GetItemCount(), 4);

    EXPECT_TRUE(container.Remove(a));
    EXPECT_FALSE(container.Remove(static_cast<TrackItem*>(nullptr)));
    container.Remove(17);
    EXPECT_EQ(container.GetItemCount(), 3);
    container.Sort();
    EXPECT_EQ(container.GetItem(0)->GetOffset(), 50);
}

TEST(TrackItemComposite, IteratorsKeepTheirOrdersAndTieBreaks) {
    TrackItemComposite container;
    container.AddItem(MakePart(300, 10, 1));
    container.AddItem(MakePart(100, 10, 1));
    container.AddItem(MakePart(200, 10, 0));
    auto nested = std::make_unique<TrackItemComposite>();
    nested->AddItem(MakePart(900, 10, 5));
    container.AddItem(nested.release());

    auto offsets = [](Quendra::Model::Iterator<TrackItem*>* raw) {
        Quendra::Model::IteratorPtr<TrackItem*> it(raw);
        std::vector<TimeUnit> out;
        for (it->First(); !it->IsDone(); it->Next()) {
            out.push_back(it->CurrentItem()->GetOffset());
        }
        return out;
    };
    EXPECT_EQ(offsets(container.GetIteratorSorted()), (std::vector<TimeUnit>{0, 100, 200, 300}));
    EXPECT_EQ(offsets(container.GetIteratorByZOrder()), (std::vector<TimeUnit>{0, 200, 100, 300}));
    EXPECT_EQ(offsets(container.GetIteratorByInverseZOrder()), (std::vector<TimeUnit>{300, 100, 200, 0}));

    Quendra::Model::IteratorPtr<TrackItemPart*> parts(container.GetIteratorWavefiles());
    std::vector<TimeUnit> partOffsets;
    for (parts->First(); !parts->IsDone(); parts->Next()) {
        partOffsets.push_back(parts->CurrentItem()->GetOffset());
    }
    EXPECT_EQ(partOffsets, (std::vector<TimeUnit>{300, 100, 200, 900}));

    Quendra::Model::IteratorConcatenate<TrackItem*> both(new Quendra::Model::IteratorNULL<TrackItem*>(),
                                                         container.GetIterator());
    int count = 0;
    for (both.First(); !both.IsDone(); both.Next()) {
        ++count;
    }
    EXPECT_EQ(count, 4);
}

TEST(TrackItemComposite, FlattenedVersionCutsLowerPartsByTheFourCases) {
    struct Case {
        const char* what;
        std::vector<std::tuple<TimeUnit, TimeUnit, std::int32_t>> parts; // offset, length, z
        std::vector<SpanOf> expected;
    };
    const Case cases[] = {
        {"the higher part starts inside the lower one",
         {{0, 1000, 0}, {500, 1000, 1}},
         {{0, 499, 0}, {500, 1499, 0}}},
        {"the higher part ends inside the lower one",
         {{500, 1000, 0}, {0, 1000, 1}},
         {{0, 999, 0}, {1000, 1499, 500}}},
        {"the higher part lies inside the lower one",
         {{0, 2000, 0}, {500, 500, 1}},
         {{0, 498, 0}, {500, 999, 0}, {1000, 1999, 1000}}},
        {"the lower part lies inside the higher one", {{500, 100, 0}, {0, 2000, 1}}, {{0, 1999, 0}}},
        {"equal z-orders: the later offset wins",
         {{600, 1000, 0}, {0, 1000, 0}},
         {{0, 599, 0}, {600, 1599, 0}}},
        {"an identical span survives with no length after the new part",
         {{0, 1000, 0}, {0, 1000, 1}},
         {{0, 999, 0}, {1000, 1000, 1000}}},
    };
    for (const Case& c : cases) {
        TrackItemComposite container;
        for (const auto& [offset, length, z] : c.parts) {
            container.AddItem(MakePart(offset, length, z));
        }
        auto flat = Flatten(container);
        EXPECT_EQ(Spans(*flat), c.expected) << c.what;
    }
}

TEST(TrackItemComposite, FlattenedVersionAtSpeedContinuesTheSource) {
    TrackItemComposite container;
    container.AddItem(MakePart(0, 4000, 0, 2.0f)); // 0..1999 on the timeline
    container.AddItem(MakePart(500, 500, 1));
    auto flat = Flatten(container);
    ASSERT_EQ(flat->GetItemCount(), 3);
    EXPECT_EQ(Describe(flat->GetItem(2)), (SpanOf{1000, 1999, 2000}));
    EXPECT_EQ(Describe(flat->GetItem(0)), (SpanOf{0, 498, 0}));
}

TEST(TrackItemComposite, SingleSamplePartsTakeNoPartInPlayback) {
    TrackItemComposite container;
    container.AddItem(MakePart(0, 1000, 0));
    container.AddItem(MakePart(500, 1, 1));
    auto flat = Flatten(container);
    EXPECT_EQ(Spans(*flat), (std::vector<SpanOf>{{0, 999, 0}}));
}

TEST(TrackItemComposite, NormalizeZOrdersClosesGapsAndKeepsTies) {
    TrackItemComposite container;
    for (std::int32_t z : {-2, 0, 5, 5}) {
        container.AddItem(MakePart(0, 10, z));
    }
    container.NormalizeZOrders();
    EXPECT_EQ(ZOrders(container), (std::vector<std::int32_t>{0, 1, 2, 2}));
}

TEST(TrackItemComposite, SpeedAdjustedVersionScalesOffsetsAndKeepsAMinimumSpeed) {
    TrackItemComposite container;
    container.AddItem(MakePart(1000, 10, 0, 1.0f));
    container.AddItem(MakePart(1000, 10, 0, 2.0f));
    std::unique_ptr<TrackItemComposite> slow(container.GetVersionSpeedAdjusted(0.1, false));
    EXPECT_EQ(slow->GetItem(0)->GetOffset(), 10000);
    EXPECT_FLOAT_EQ(slow->GetItem(0)->GetDirection().speed, 0.25f);
    EXPECT_FLOAT_EQ(slow->GetItem(1)->GetDirection().speed, 0.25f);
    std::unique_ptr<TrackItemComposite> fast(container.GetVersionSpeedAdjusted(2.0, false));
    EXPECT_EQ(fast->GetItem(1)->GetOffset(), 500);
    EXPECT_FLOAT_EQ(fast->GetItem(1)->GetDirection().cookedSpeed, 4.0f);
    std::unique_ptr<TrackItemComposite> copy(container.GetVersionSpeedAdjusted(2.0, true));
    EXPECT_EQ(copy->GetItem(1)->GetOffset(), 1000);
}

namespace {

TrackItemPart* CrossfadingPart(TimeUnit offset, TimeUnit length) {
    TrackItemPart* part = MakePart(offset, length);
    part->SetCrossfade(Quendra::CrossfadeStart, Quendra::CrossfadeData(Quendra::CrossfadeLinear, 10.0f));
    part->SetCrossfade(Quendra::CrossfadeEnd, Quendra::CrossfadeData(Quendra::CrossfadeLinear, 10.0f));
    return part;
}

struct Layers {
    std::unique_ptr<TrackItemComposite> first, second;
    vol_evol firstGain, secondGain;
    bool needsSecond = false;
};

Layers LayersOf(TrackItemComposite& container) {
    Layers layers;
    layers.first.reset(
        container.GetVersionWithoutOverlap(false, 0, &layers.needsSecond, &layers.firstGain, false));
    layers.second.reset(container.GetVersionWithoutOverlap(false, 1, nullptr, &layers.secondGain, false));
    return layers;
}

} // namespace

TEST(TrackItemCompositeLayers, PartsWithoutCrossfadeSettingsShareOneLayer) {
    TrackItemComposite container;
    container.AddItem(MakePart(0, 1000));
    container.AddItem(MakePart(500, 1000));
    Layers layers = LayersOf(container);
    EXPECT_FALSE(layers.needsSecond);
    EXPECT_EQ(Spans(*layers.first), (std::vector<SpanOf>{{0, 499, 0}, {500, 1499, 0}}));
    EXPECT_EQ(layers.second->GetItemCount(), 0);
}

TEST(TrackItemCompositeLayers, OverlappingPartsCrossfadeBetweenTheTwoLayers) {
    TrackItemComposite container;
    container.AddItem(CrossfadingPart(0, 1000));
    container.AddItem(CrossfadingPart(800, 1000));
    container.AddItem(CrossfadingPart(3000, 500));
    Layers layers = LayersOf(container);
    EXPECT_TRUE(layers.needsSecond);
    EXPECT_EQ(Spans(*layers.first), (std::vector<SpanOf>{{0, 999, 0}, {3000, 3499, 0}}));
    EXPECT_EQ(Spans(*layers.second), (std::vector<SpanOf>{{800, 1799, 0}}));
    // The earlier layer falls over the overlap 800..999 and is back at unity
    // one sample after it; the two gains add up to one throughout.
    EXPECT_NEAR(layers.firstGain.Valore_offline(700), 1.0f, 1e-6);
    EXPECT_NEAR(layers.firstGain.Valore_offline(900), 0.5f, 0.01);
    EXPECT_LT(layers.firstGain.Valore_offline(999), 1e-6);
    EXPECT_NEAR(layers.firstGain.Valore_offline(1000), 1.0f, 1e-6);
    EXPECT_NEAR(layers.firstGain.Valore_offline(3200), 1.0f, 1e-6);
    for (TimeUnit t = 800; t <= 999; t += 7) {
        EXPECT_NEAR(layers.firstGain.Valore_offline(t) + layers.secondGain.Valore_offline(t), 1.0f, 1e-4)
            << t;
    }
    EXPECT_NEAR(layers.secondGain.Valore_offline(1500), 1.0f, 1e-6);
}

TEST(TrackItemCompositeLayers, APartCrossfadingWithBothLayersIsPlacedInNeither) {
    TrackItemComposite container;
    container.AddItem(CrossfadingPart(0, 1000));
    container.AddItem(CrossfadingPart(800, 1000));
    container.AddItem(CrossfadingPart(900, 2000));
    Layers layers = LayersOf(container);
    EXPECT_EQ(layers.first->GetItemCount() + layers.second->GetItemCount(), 2);
}
