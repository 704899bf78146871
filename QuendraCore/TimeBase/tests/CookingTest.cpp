#include "QuendraCore/TimeBase/CookVolEvol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Quendra::Mixing::cook_vol_evol;

vol_evol_data Node(float value, EnveloperIntepolation mode) {
    return vol_evol_data(value, static_cast<std::int32_t>(mode));
}

// A volume envelope through every shape and a pan envelope with its own times.
void MakeEnvelopes(vol_evol& volume, vol_evol& pan) {
    const EnveloperIntepolation shapes[] = {
        EnveloperIntepolation::linear,    EnveloperIntepolation::log,     EnveloperIntepolation::bezier,
        EnveloperIntepolation::slowStart, EnveloperIntepolation::slowEnd, EnveloperIntepolation::hold,
        EnveloperIntepolation::sine,      EnveloperIntepolation::square,  EnveloperIntepolation::triangle,
        EnveloperIntepolation::sawtooth,
    };
    int t = 100;
    float value = 0.2f;
    for (EnveloperIntepolation shape : shapes) {
        volume.nodes.insert_or_assign(t, Node(value, shape));
        t += 257;
        value = value > 1.0f ? 0.3f : value + 0.45f;
    }
    volume.nodes.insert_or_assign(t, Node(0.9f, EnveloperIntepolation::linear));
    pan.isPan = true;
    pan.nodes.insert_or_assign(0, Node(0.0f, EnveloperIntepolation::linear));
    pan.nodes.insert_or_assign(900, Node(0.5f, EnveloperIntepolation::hold));
    pan.nodes.insert_or_assign(1500, Node(-0.7f, EnveloperIntepolation::log));
    pan.nodes.insert_or_assign(2400, Node(1.0f, EnveloperIntepolation::linear));
}

// A linear ramp from `from` at 0 to `to` at `length`.
template <typename T>
cook_vol_evol<T> Ramp(float from, float to, int length) {
    vol_evol volume;
    volume.nodes.insert_or_assign(0, Node(from, EnveloperIntepolation::linear));
    volume.nodes.insert_or_assign(length, Node(to, EnveloperIntepolation::linear));
    cook_vol_evol<T> cooked;
    cooked.Cook(&volume, nullptr, 1, 1, 0, 0, QuendraPanLawLinear);
    return cooked;
}

template <typename T>
class Cooking : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Cooking, Precisions);

TYPED_TEST(Cooking, ConstantEnvelope) {
    cook_vol_evol<TypeParam> constant(TypeParam(0.5), TypeParam(0.25), 0, 0);
    EXPECT_EQ(constant.GetNumSteps(), 0u);
    EXPECT_TRUE(constant.IsConstant());
    EXPECT_EQ(constant.VolFact(), TypeParam(0.5));
    TypeParam l[4] = {1, 1, 1, 1}, r[4] = {2, 2, 2, 2};
    constant.ApplyStereo(l, r, 4);
    EXPECT_EQ(l[3], TypeParam(0.5));
    EXPECT_EQ(r[3], TypeParam(0.5));
    vol_evol empty;
    constant.Cook(&empty, nullptr, 1, 1, 0, 0, QuendraPanLawLinear);
    EXPECT_EQ(constant.GetNumSteps(), 0u);
    EXPECT_EQ(constant.VolFact(), TypeParam(1));
    // Envelopes holding only constant values cook to no steps.
    vol_evol flat;
    flat.nodes.insert_or_assign(0, Node(0.5f, EnveloperIntepolation::log));
    flat.nodes.insert_or_assign(900, Node(0.5f, EnveloperIntepolation::linear));
    vol_evol centre(true);
    constant.Cook(&flat, &centre, 1, 1, 0, 0, QuendraPanLawLinear);
    EXPECT_EQ(constant.GetNumSteps(), 0u);
    EXPECT_TRUE(constant.IsConstant());
    EXPECT_NEAR(constant.VolFact(), 0.25, 1e-7); // half the linear law's centre
}

TYPED_TEST(Cooking, PerSampleGainsMatchDirectInterpolation) {
    vol_evol volume, pan;
    MakeEnvelopes(volume, pan);
    // Long logarithmic stretches without panning take the geometric path.
    vol_evol longLog;
    longLog.nodes.insert_or_assign(0, Node(0.001f, EnveloperIntepolation::log));
    longLog.nodes.insert_or_assign(3000, Node(2.0f, EnveloperIntepolation::log));
    longLog.nodes.insert_or_assign(3400, Node(0.5f, EnveloperIntepolation::linear));
    struct Pair {
        vol_evol* volume;
        vol_evol* pan;
    } pairs[] = {{&volume, &pan}, {&volume, nullptr}, {&longLog, nullptr}, {&longLog, &pan}};
    for (const Pair& p : pairs) {
        for (QuendraPanLaw law : {QuendraPanLawLegacy, QuendraPanLawConstantPower, QuendraPanLawLinear}) {
            cook_vol_evol<TypeParam> cooked;
            cooked.Cook(p.volume, p.pan, TypeParam(0.8), TypeParam(1.1), 0, 0, law);
            EXPECT_GE(cooked.GetNumSteps(), 3u);
            if (p.volume == &longLog && !p.pan) {
                EXPECT_EQ(cooked.GetSteps()[1].curve, cook_vol_evol<TypeParam>::kGeometric);
            }
            const int frames = 512;
            std::vector<TypeParam> left(frames), right(frames);
            cooked.RepositionAutomation(-300);
            for (long long block = -300; block < 3500; block += frames) {
                cooked.GetGains(left.data(), right.data(), frames);
                for (int i = 0; i < frames; ++i) {
                    const long long t = block + i;
                    const double v = p.volume->Valore_offline(t);
                    const double x = p.pan ? -p.pan->Valore_offline(t) : 0.0;
                    const double pl = p.pan ? Quendra::Mixing::GetCookedPanFunction()(x, 0, law, false) : 1.0;
                    const double pr = p.pan ? Quendra::Mixing::GetCookedPanFunction()(x, 1, law, false) : 1.0;
                    ASSERT_NEAR(left[i], 0.8 * v * pl, 1e-6) << t << " law " << law;
                    ASSERT_NEAR(right[i], 1.1 * v * pr, 1e-6) << t << " law " << law;
                }
            }
            EXPECT_TRUE(cooked.IsFinished());
            EXPECT_TRUE(cooked.IsConstant());
        }
    }
}

TYPED_TEST(Cooking, CursorMovesAndContainersCookAlike) {
    vol_evol volume;
    volume.nodes.insert_or_assign(0, Node(0.0f, EnveloperIntepolation::linear));
    volume.nodes.insert_or_assign(1000, Node(1.0f, EnveloperIntepolation::linear));
    cook_vol_evol<TypeParam> cooked;
    cooked.Cook(&volume, nullptr, 1, 1, 0, 0, QuendraPanLawLinear);
    cooked.RepositionAutomation(500);
    EXPECT_NEAR(cooked.VolFact(), 0.5, 1e-7);
    cooked.RepositionForward(250); // backwards: ignored
    EXPECT_NEAR(cooked.VolFact(), 0.5, 1e-7);
    cooked.SetOffset(750);
    EXPECT_NEAR(cooked.VolFact(), 0.75, 1e-7);
    EXPECT_FALSE(cooked.IsConstant());
    cooked.RepositionAutomation(2000);
    EXPECT_TRUE(cooked.IsConstant());

    EnvelopeDataContainerVolEvol container(&volume);
    cook_vol_evol<TypeParam> fromContainer;
    fromContainer.Cook(&container, nullptr, 1, 1, 0, 0, QuendraPanLawLinear);
    fromContainer.RepositionAutomation(333);
    cooked.RepositionAutomation(333);
    EXPECT_EQ(fromContainer.VolFact(), cooked.VolFact());
    cook_vol_evol<TypeParam> copy = fromContainer;
    EXPECT_EQ(copy.GetNumSteps(), fromContainer.GetNumSteps());
}

TYPED_TEST(Cooking, SoftMergeRampsIntoTheSource) {
    cook_vol_evol<TypeParam> source = Ramp<TypeParam>(1.0f, 0.0f, 1000);
    const TypeParam old[2] = {TypeParam(0), TypeParam(0.2)};
    cook_vol_evol<TypeParam> merged;
    merged.SoftMergeFrom(old, 100, source, 100);
    TypeParam l, r;
    merged.GainsAt(100, l, r);
    EXPECT_NEAR(l, 0.0, 1e-7);
    EXPECT_NEAR(r, 0.2, 1e-7);
    merged.GainsAt(150, l, r);
    EXPECT_NEAR(l, 0.4, 1e-6); // halfway to the source's 0.8 at 200
    EXPECT_NEAR(r, 0.5, 1e-6);
    for (long long t : {200ll, 500ll, 999ll, 5000ll}) {
        TypeParam sl, sr;
        source.GainsAt(t, sl, sr);
        merged.GainsAt(t, l, r);
        EXPECT_NEAR(l, sl, 1e-7) << t;
    }
}

TYPED_TEST(Cooking, MultiplyAndDivideFromAPosition) {
    cook_vol_evol<TypeParam> ramp = Ramp<TypeParam>(0.0f, 1.0f, 100);
    cook_vol_evol<TypeParam> half(TypeParam(0.5), TypeParam(0.5), 0, 0);
    cook_vol_evol<TypeParam> product = ramp;
    product.MultiplyByEvol(ramp, 50);
    product.DivideByEvol(half, 0);
    std::vector<TypeParam> l(100), r(100);
    product.RepositionAutomation(0);
    product.GetGains(l.data(), r.data(), 100);
    EXPECT_NEAR(l[40], 0.8, 1e-6);           // 0.4 / 0.5
    EXPECT_NEAR(l[60], 0.6 * 0.6 * 2, 1e-6); // squared from 50 on
    cook_vol_evol<TypeParam> zero(0, 0, 0, 0);
    cook_vol_evol<TypeParam> safe = ramp;
    safe.DivideByEvol(zero, 0);
    safe.RepositionAutomation(50);
    EXPECT_EQ(safe.VolFact(), TypeParam(0));
}

TEST(EnvelopeContainer, EditsTheEnvelopeItWraps) {
    vol_evol volume;
    EnvelopeDataContainerVolEvol container(&volume);
    EXPECT_FALSE(container.NotEmpty());
    container.AddNode(TimeUnitMulti(0, 0), 0.5f, false, false);
    container.AddNode(TimeUnitMulti(0, 100), 1.0f, true, false);
    container.AddNode(TimeUnitMulti(0, 100), 0.1f, false, true); // kept
    container.AddNode(TimeUnitMulti(0, 200), vol_evol_data(0.25f), true, false);
    EXPECT_EQ(volume.size(), 3u);
    EXPECT_FLOAT_EQ(volume.nodes.at(100).value, 1.0f);
    EXPECT_TRUE(container.AnySelected());
    EXPECT_FALSE(container.OnlyOneNodeSelected());
    EXPECT_TRUE(container.SelectedNodesHaveInterpolationMode(EnveloperIntepolation::log));
    container.SetNodeCurve(TimeUnitMulti(0, 200), EnveloperIntepolation::hold);
    EXPECT_FALSE(container.SelectedNodesHaveInterpolationMode(EnveloperIntepolation::log));
    EXPECT_TRUE(container.ContainsNode(TimeUnitMulti(0, 150)));
    EXPECT_FALSE(container.ContainsNode(TimeUnitMulti(0, 201)));
    EXPECT_FLOAT_EQ(container.Valore_offline(TimeUnitMulti(0, 50), nullptr, nullptr),
                    volume.Valore_offline(50));

    int visited = 0;
    for (auto it = container.GetIterator(); !it->IsDone(); it->Advance()) {
        EXPECT_EQ(it->GetIndex(), visited++);
    }
    EXPECT_EQ(visited, 3);
    auto last = container.FindLast();
    EXPECT_EQ(last->CurrentItem().first.GetValue(), 200);
    auto prev = last->PrevItem();
    ASSERT_TRUE(prev);
    EXPECT_EQ(prev->CurrentItem().first.GetValue(), 100);
    EXPECT_EQ(prev->NextItem()->CurrentItem().second, &volume.nodes.at(200));
    EXPECT_TRUE(container.UpperBound(TimeUnitMulti(0, 200))->IsDone());
    EXPECT_EQ(container.LowerBound(TimeUnitMulti(0, 150))->GetIndex(), 2);

    EXPECT_TRUE(container.GetDraggingLimit().IsVoid());
    container.SetDraggingUpperLimit(TimeUnitMulti(0, 500));
    EXPECT_EQ(container.GetDraggingLimit().end.GetValue(), 500);

    auto clone = container.Clone();
    EXPECT_TRUE(container.cancella_selected());
    EXPECT_EQ(volume.size(), 1u);
    EXPECT_TRUE(clone->NodeExists(TimeUnitMulti(0, 200))); // the clone owns its copy
    EXPECT_FALSE(container.Factory()->NotEmpty());
    container.SetDefaultInterpolationMode(EnveloperIntepolation::sine, true);
    EXPECT_EQ(volume.nodes.at(0).interpolation, 6);
    container.Clear(true);
    EXPECT_EQ(volume.size(), 1u);
}

} // namespace
