#include "QuendraCore/TimeBase/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::int32_t M(EnveloperIntepolation m) {
    return static_cast<std::int32_t>(m);
}

vol_evol_data Node(float value, EnveloperIntepolation mode) {
    return vol_evol_data(value, M(mode));
}

std::vector<std::uint8_t> Bytes(const BrixFiles::CMemoryFile& file) {
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

TEST(EnvelopeShapes, MatchTheirDefinitions) {
    struct Case {
        EnveloperIntepolation mode;
        float from, to;
        double x, expected;
    } cases[] = {
        {EnveloperIntepolation::linear, 0.0f, 2.0f, 0.25, 0.5},
        {EnveloperIntepolation::log, 1.0f, 4.0f, 0.5, 2.0},
        {EnveloperIntepolation::log, 0.0f, 1.0f, 0.5, 0.5}, // no geometric path through 0
        {EnveloperIntepolation::bezier, 0.0f, 1.0f, 0.0, 0.0},
        {EnveloperIntepolation::bezier, 0.0f, 1.0f, 1.0, 1.0},
        {EnveloperIntepolation::slowStart, 0.0f, 1.0f, 0.5, std::pow(0.5, 2.4)},
        {EnveloperIntepolation::slowEnd, 0.0f, 1.0f, 0.5, 1.0 - std::pow(0.5, 2.4)},
        {EnveloperIntepolation::hold, 3.0f, 1.0f, 0.99, 3.0},
        {EnveloperIntepolation::sine, 0.0f, 1.0f, 1.0 / 3.0, 1.0},     // 1.5 cycles: half a cycle at 1/3
        {EnveloperIntepolation::square, 0.0f, 1.0f, 0.3, 0.0},         // phase 0.45
        {EnveloperIntepolation::square, 0.0f, 1.0f, 0.4, 1.0},         // phase 0.6
        {EnveloperIntepolation::triangle, 0.0f, 2.0f, 1.0 / 6.0, 1.0}, // phase 0.25
        {EnveloperIntepolation::sawtooth, 0.0f, 1.0f, 0.5, 0.75},      // phase 0.75
    };
    for (const Case& c : cases) {
        const EnvelopeNode a(0, Node(c.from, c.mode));
        const EnvelopeNode b(1000, Node(c.to, EnveloperIntepolation::linear));
        EXPECT_NEAR(DoInterpolDouble(a, b, c.x, false, c.from, c.to), c.expected, 1e-9) << M(c.mode);
        EXPECT_NEAR(DoInterpol(a, b, static_cast<float>(c.x), 0, false, c.from, c.to), c.expected, 1e-5)
            << M(c.mode);
    }
    // Bezier with tension 0.5 is a straight line; the default 0.7 starts slowly.
    EnvelopeNode a(0, Node(0.0f, EnveloperIntepolation::bezier));
    a.second.tension = 500;
    const EnvelopeNode b(10, Node(1.0f, EnveloperIntepolation::linear));
    EXPECT_NEAR(DoInterpolDouble(a, b, 0.3, false, 0, 1), 0.3, 1e-12);
    a.second.tension = 700;
    EXPECT_LT(DoInterpolDouble(a, b, 0.3, false, 0, 1), 0.3);
}

TEST(EnvelopeShapes, AbsoluteFrequencyCountsCyclesAtTheEngineRate) {
    EnvelopeNode a(0, Node(0.0f, EnveloperIntepolation::sawtooth));
    a.second.absoluteFrequency = 2.0f; // 2 Hz over one second at 44100
    const EnvelopeNode b(44100, Node(1.0f, EnveloperIntepolation::linear));
    EXPECT_NEAR(DoInterpolDouble(a, b, 0.25, false, 0, 1), 0.5, 1e-9);
    EXPECT_NEAR(DoInterpolDouble(a, b, 0.5, false, 0, 1), 0.0, 1e-9);
}

TEST(VolEvol, DefaultsAndNodeAccess) {
    vol_evol volume;
    EXPECT_TRUE(volume.empty());
    const vol_evol_data created = volume[100];
    EXPECT_EQ(created, vol_evol_data());
    EXPECT_EQ(created.tension, 700);
    EXPECT_EQ(created.relativeFrequency, 1.5f);
    vol_evol pan(true);
    ASSERT_EQ(pan.size(), 1u);
    EXPECT_EQ(pan.nodes.at(0).value, 0.0f);
    EXPECT_TRUE(pan.IsPan());
    try {
        pan.nodes.at(5);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Accessing FlatMap out of range");
    }
    vol_evolSafe safe(false, EnveloperIntepolation::hold);
    ASSERT_EQ(safe.GetEnvelope().size(), 1u);
    EXPECT_EQ(safe.GetEnvelope().nodes.at(0).interpolation, M(EnveloperIntepolation::hold));
    vol_evol copy(pan);
    EXPECT_TRUE(copy.nodes == pan.nodes);
    volume = pan;
    EXPECT_TRUE(volume.IsPan());
}

TEST(VolEvol, ValuesThroughCursorAndOffline) {
    vol_evol e;
    e.nodes[0] = Node(0.0f, EnveloperIntepolation::linear);
    e.nodes[100] = Node(1.0f, EnveloperIntepolation::hold);
    e.nodes[200] = Node(0.5f, EnveloperIntepolation::linear);
    e.RepositionAutomation(0);
    for (long long t : {-5ll, 0ll, 50ll, 99ll, 100ll, 150ll, 200ll, 5000ll}) {
        long long position = t;
        const float expected = t <= 0 ? 0.0f : t < 100 ? t / 100.0f : t < 200 ? 1.0f : 0.5f;
        EXPECT_FLOAT_EQ(e.GetInterpolatedValueInternal(position), expected) << t;
        EXPECT_FLOAT_EQ(e.Valore_offline(t), expected) << t;
    }
    long long back = 25; // the cursor follows a jump backwards too
    EXPECT_FLOAT_EQ(e.GetInterpolatedValueInternal(back), 0.25f);
}

TEST(VolEvol, DeleteNodesAndSanityCheck) {
    vol_evol e;
    e.nodes[0] = Node(0.0f, EnveloperIntepolation::linear);
    e.nodes[100] = Node(1.0f, EnveloperIntepolation::linear);
    e.nodes[200] = Node(0.0f, EnveloperIntepolation::linear);
    e.DeleteNodes(TimeUnitSpan(50, 150));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_FLOAT_EQ(e.nodes.at(50).value, 0.5f);
    EXPECT_FLOAT_EQ(e.nodes.at(150).value, 0.5f);
    EXPECT_FALSE(e.nodes.contains(100));

    e.DeleteNodes(0.8f, 0, 160, true);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_FLOAT_EQ(e.nodes.at(0).value, 0.8f);
    EXPECT_FLOAT_EQ(e.nodes.at(160).value, 0.8f);

    vol_evol single;
    single.nodes[10] = Node(0.3f, EnveloperIntepolation::hold);
    single.DeleteNodes(0.7f, 0, 5, true); // fewer than two nodes: no edges
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single.nodes.at(0), single.nodes.at(10)); // first node's data copied to 0
    vol_evol empty;
    empty.SanityCheck(0.25f);
    EXPECT_EQ(empty.nodes.at(0), vol_evol_data(0.25f));
}

TEST(VolEvol, ShiftsAndMoves) {
    vol_evol e;
    e.nodes[-10] = Node(0.1f, EnveloperIntepolation::linear);
    e.nodes[0] = Node(0.2f, EnveloperIntepolation::linear);
    e.nodes[3] = Node(0.3f, EnveloperIntepolation::linear);
    e.nodes[4] = Node(0.4f, EnveloperIntepolation::linear);
    e.ShiftByFactor(0.5); // 3 -> 2 (1.5 rounds up), 4 -> 2: the later wins
    ASSERT_EQ(e.size(), 3u);
    EXPECT_FLOAT_EQ(e.nodes.at(-10).value, 0.1f);
    EXPECT_FLOAT_EQ(e.nodes.at(2).value, 0.4f);

    e.ShiftBySamples(3000000000ll); // saturates at the 32-bit limit
    EXPECT_EQ(e.nodes.back().first, std::numeric_limits<int>::max());
    EXPECT_EQ(e.size(), 1u);

    vol_evol m;
    for (int t : {0, 10, 20, 30}) {
        m.nodes[t] = Node(static_cast<float>(t), EnveloperIntepolation::linear);
    }
    m.sposta_nodi_evoluzione(10, 20, 5);
    EXPECT_TRUE(m.nodes.contains(15) && m.nodes.contains(25) && m.nodes.contains(30) &&
                !m.nodes.contains(10));
    m.sposta_nodi_evoluzione(25, -1, -25); // lands on 0 and replaces it
    EXPECT_FLOAT_EQ(m.nodes.at(0).value, 20.0f);
}

TEST(VolEvol, SelectionAndNearestDeletion) {
    vol_evol e;
    for (int t : {0, 100, 200, 300}) {
        e.nodes[t] = Node(1.0f, EnveloperIntepolation::linear);
    }
    e.select(0, 200);
    EXPECT_TRUE(e.AnySelected());
    EXPECT_FALSE(e.OnlyOneNodeSelected());
    EXPECT_TRUE(e.cancella_selected());
    EXPECT_EQ(e.size(), 3u); // node 0 stays
    e.select_reset();
    e.select(300, 301);
    EXPECT_TRUE(e.OnlyOneNodeSelected());
    e.DeleteNodeNear(250); // equally near 200 and 300: the later goes
    EXPECT_FALSE(e.nodes.contains(300));
    e.DeleteNodeNear(9999);
    EXPECT_FALSE(e.nodes.contains(200));
}

TEST(VolEvol, ProductAndLinearized) {
    vol_evol a, b;
    a.nodes[0] = Node(1.0f, EnveloperIntepolation::linear);
    a.nodes[100] = Node(0.0f, EnveloperIntepolation::linear);
    b.nodes[50] = Node(0.5f, EnveloperIntepolation::hold);
    const vol_evol p = a.MultiplyByEnvelope(b);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p.nodes.at(50).value, 0.25f);
    EXPECT_FLOAT_EQ(p.Valore_offline(100), 0.0f);

    vol_evol curve;
    curve.nodes[0] = Node(1.0f, EnveloperIntepolation::log);
    curve.nodes[1000] = Node(4.0f, EnveloperIntepolation::linear);
    const vol_evol lin = curve.LinearizeEvol(100);
    EXPECT_EQ(lin.size(), 11u);
    EXPECT_NEAR(lin.Valore_offline(500), 2.0f, 1e-6);
    EXPECT_NEAR(lin.Valore_offline(550), curve.Valore_offline(550), 0.02);
}

class EnvelopeFormat : public ::testing::Test {
protected:
    void SetUp() override {
        envelope.isPan = true;
        envelope.flags = 7;
        envelope.defaultInterpolation = M(EnveloperIntepolation::hold);
        vol_evol_data first = Node(0.5f, EnveloperIntepolation::bezier);
        first.tension = 300;
        first.angle = -2;
        first.absoluteFrequency = 3.0f;
        first.relativeFrequency = 4.0f;
        envelope.nodes.insert_or_assign(0, first);
        envelope.nodes.insert_or_assign(480, Node(-1.0f, EnveloperIntepolation::linear));
    }

    std::vector<std::uint8_t> Golden(unsigned version) {
        std::vector<std::uint8_t> g;
        if (version >= 2) {
            Put<std::int32_t>(g, static_cast<std::int32_t>(version));
            Put<std::int32_t>(g, 1);
        }
        Put<std::int32_t>(g, 2);
        Put<std::int32_t>(g, 0);
        Put<float>(g, 0.5f);
        if (version >= 2) {
            Put<std::int32_t>(g, 2);
            Put<std::int16_t>(g, 300);
            Put<std::int16_t>(g, -2);
        }
        Put<std::int32_t>(g, 480);
        Put<float>(g, -1.0f);
        if (version >= 2) {
            Put<std::int32_t>(g, 0);
            Put<std::int16_t>(g, 700);
            Put<std::int16_t>(g, 0);
        }
        if (version >= 3) {
            Put<std::int32_t>(g, 7);
            Put<std::int32_t>(g, 5);
            Put<float>(g, 4.0f); // relative, then absolute frequency
            Put<float>(g, 3.0f);
            Put<float>(g, 1.5f);
            Put<float>(g, -1.0f);
        }
        return g;
    }

    vol_evol envelope;
};

TEST_F(EnvelopeFormat, WritesEveryVersionByteForByteAndReadsItBack) {
    for (unsigned version : {1u, 2u, 3u}) {
        BrixFiles::CMemoryFile file;
        file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
        SerializeEnvelope(&file, &envelope, version);
        ASSERT_EQ(Bytes(file), Golden(version)) << version;
        file.Seek(0, BrixFiles::kSeekBegin);
        vol_evol read;
        DeSerializeEnvelope(&file, &read, version == 1);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_FLOAT_EQ(read.nodes.at(0).value, 0.5f);
        EXPECT_FLOAT_EQ(read.nodes.at(480).value, -1.0f);
        if (version >= 2) {
            EXPECT_TRUE(read.isPan);
            EXPECT_EQ(read.nodes.at(0).tension, 300);
            EXPECT_EQ(read.nodes.at(0).angle, -2);
        }
        if (version == 3) {
            EXPECT_TRUE(read.nodes == envelope.nodes);
            EXPECT_EQ(read.flags, 7);
            EXPECT_EQ(read.defaultInterpolation, 5);
        }
    }
}

TEST_F(EnvelopeFormat, DamagedDataIsRefusedAndKeepsTheEnvelope) {
    const std::vector<std::uint8_t> good = Golden(3);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"unknown version",
         [&] {
             auto b = good;
             b[0] = 9;
             return b;
         }()},
        {"negative count",
         [&] {
             auto b = good;
             b[11] = 0x80;
             return b;
         }()},
        {"huge count",
         [&] {
             auto b = good;
             b[10] = 0x7F;
             return b;
         }()},
        {"bad interpolation",
         [&] {
             auto b = good;
             b[20] = 42;
             return b;
         }()},
        {"empty", {}},
    };
    for (Case& c : cases) {
        BrixFiles::CMemoryFile file;
        file.Assign(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
        vol_evol target = envelope;
        target.nodes[12345] = vol_evol_data(0.125f);
        const vol_evol before = target;
        EXPECT_THROW(DeSerializeEnvelope(&file, &target, false), QuendraException) << c.what;
        EXPECT_TRUE(target.nodes == before.nodes) << c.what;
    }
    EXPECT_THROW(SerializeEnvelope(nullptr, nullptr, 3), QuendraException);
}

} // namespace
