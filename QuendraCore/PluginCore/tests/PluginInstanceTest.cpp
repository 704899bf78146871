// The instance core: factories, identity, gains, bypass, the processing lock
// and the built-in instance's handling of effect numbers and presets.

#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

using namespace plugintest;

namespace {

// A pass-through effect that counts its blocks, standing in for a real one.
class PassThrough : public Quendra::DSP::QuendraEffectBase {
public:
    bool DoSetParam(int, float value, bool) override {
        param_ = value;
        return true;
    }
    void ProcessInternalNoninterleaved(double**, int, tWAVEFORMATEX* format,
                                       Quendra::DSP::ProcessFlags&) override {
        lastBits = format->wBitsPerSample;
        ++blocks;
    }
    float GetParam(int) override { return param_; }
    int GetParamCountReal() override { return 1; }
    std::string GetName() override { return "Pass"; }
    const Quendra::DSP::EffectParamInfo* GetParametersInfo() const override { return &info_; }
    int NumPresets() override { return 3; }
    std::string GetPresetName(int i) override { return i == 2 ? "Default" : "Other"; }

    static inline int blocks = 0;
    static inline int lastBits = 0;

private:
    float param_ = 0.5f;
    Quendra::DSP::EffectParamInfo info_;
};

// A pass-through that wants MIDI and keeps the offsets it was handed. An
// event on the offset of the one handed before it (after that one's move)
// moves one sample later.
class MidiListener : public PassThrough {
public:
    bool WantsMidiInput() override { return true; }
    void SetMidiEvents(std::vector<Quendra::DSP::QuendraMidiEvent>& events) override {
        offsets.clear();
        for (const auto& event : events) {
            offsets.push_back(event.deltaFrames);
        }
    }
    std::vector<int> offsets;
};

constexpr int kStandInNumber = 1009;

class StandInEffect : public testing::Test {
protected:
    void SetUp() override {
        PassThrough::blocks = 0;
        previous_ = Quendra::DSP::ReplaceBuiltinEffect(kStandInNumber, [] {
            return std::unique_ptr<Quendra::DSP::QuendraEffectBase>(new PassThrough());
        });
    }
    void TearDown() override { Quendra::DSP::ReplaceBuiltinEffect(kStandInNumber, previous_); }

    PluginInstanceBuiltin* Make() {
        auto* instance = static_cast<PluginInstanceBuiltin*>(
            PluginInstance::CreateInstance(BuiltinIdent(kStandInNumber, "Gain")));
        EXPECT_TRUE(instance->Instantiate(instance->GetIdent(), 0, 64, 44100, nullptr));
        return instance;
    }

    Quendra::DSP::BuiltinEffectCreator previous_;
};

struct GainCase {
    int pre;
    int post;
    double factor;
};

TEST_F(StandInEffect, GainsScaleInputAndOutputInBothPrecisions) {
    const GainCase cases[] = {
        {1500, 1500, 1.0}, {1550, 1500, std::pow(10.0, 0.05)}, {1500, 1450, std::pow(10.0, -0.05)},
        {1550, 1450, 1.0}, {1000, 1500, std::pow(10.0, -0.5)}, {1500, 2100, std::pow(10.0, 0.6)},
    };
    for (int bits : {32, 64}) {
        MixerPrecisionScope precision(bits);
        for (const GainCase& c : cases) {
            InstanceRef instance(Make());
            instance->SetPreGain(c.pre);
            instance->SetPostGain(c.post);
            ASSERT_TRUE(instance->InitProcessing(StereoFormat(bits), 64, false, false, nullptr, true));
            TestBlock block(64, bits);
            TestBlock original(64, bits);
            instance->Process(&block.block, 64, 1, 0, nullptr);
            EXPECT_EQ(PassThrough::lastBits, bits);
            const double tolerance = bits == 32 ? 1e-6 : 1e-12;
            for (int ch = 0; ch < 2; ++ch) {
                for (int i = 0; i < 64; ++i) {
                    ASSERT_NEAR(block.Sample(ch, i), original.Sample(ch, i) * c.factor, tolerance)
                        << "pre " << c.pre << " post " << c.post << " bits " << bits;
                }
            }
            if (c.pre == 1500 && c.post == 1500) {
                EXPECT_EQ(
                    std::memcmp(block.doubles[0].data(), original.doubles[0].data(), 64 * sizeof(double)), 0);
            }
        }
    }
}

TEST_F(StandInEffect, DecibelGainsAreStoredInFiftiethsOfADecibel) {
    InstanceRef instance(Make());
    instance->SetPreGainNorm(1.0);
    instance->SetPostGainNorm(-6.0);
    EXPECT_EQ(instance->GetPreGain(), 1550);
    EXPECT_EQ(instance->GetPostGain(), 1200);
}

TEST_F(StandInEffect, ProgramsNamedDefaultDoNotCountAndPresetsResetGains) {
    // Only a factory file named "Default" overrides the effect's own choice.
    InstanceRef instance(Make());
    EXPECT_EQ(instance->GetCurrentPreset(), 0);
    instance->SetPreGain(1700);
    instance->SetPostGain(1300);
    instance->SetPreset(2);
    EXPECT_EQ(instance->GetPreGain(), 1500);
    EXPECT_EQ(instance->GetPostGain(), 1500);
}

TEST_F(StandInEffect, BlockFindingTheLockTakenPassesAsBypassedAndIsCounted) {
    InstanceRef instance(Make());
    instance->SetPreGain(2000);
    ASSERT_TRUE(instance->InitProcessing(StereoFormat(64), 64, false, false, nullptr, true));
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool done = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> state(instance->ProcessingLock());
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    TestBlock block(64, 64);
    TestBlock original(64, 64);
    const int blocksBefore = PassThrough::blocks;
    EXPECT_EQ(instance->Process(&block.block, 64, 1, 0, nullptr), 1);
    EXPECT_EQ(instance->GetSkippedBlocks(), 1u);
    EXPECT_EQ(PassThrough::blocks, blocksBefore);
    EXPECT_EQ(block.doubles[0], original.doubles[0]);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    instance->Process(&block.block, 64, 1, 64, nullptr);
    EXPECT_EQ(PassThrough::blocks, blocksBefore + 1);
    EXPECT_EQ(instance->GetSkippedBlocks(), 1u);
}

TEST_F(StandInEffect, ProcessBeforeInitialisationLeavesTheBlock) {
    InstanceRef instance(Make());
    instance->SetPreGain(2000);
    TestBlock block(64, 64);
    TestBlock original(64, 64);
    instance->Process(&block.block, 64, 1, 0, nullptr);
    EXPECT_EQ(block.doubles[0], original.doubles[0]);
    EXPECT_EQ(PassThrough::blocks, 0);
}

TEST_F(StandInEffect, FrozenInstanceIgnoresBypassChangesAndStaysBypassed) {
    InstanceRef instance(Make());
    instance->SetFrozen(true);
    EXPECT_TRUE(instance->Bypass());
    instance->SetBypass(true, nullptr);
    instance->SetFrozen(false);
    EXPECT_FALSE(instance->Bypass()) << "the bypass set while frozen was ignored";
    instance->SetBypass(true, nullptr);
    EXPECT_TRUE(instance->Bypass());
    EXPECT_TRUE(instance->IsDirty());
    instance->ResetDirty();
    EXPECT_FALSE(instance->IsDirty());
    EXPECT_TRUE(instance->HasEverBeenDirty());
}

TEST_F(StandInEffect, MidiEventsSharingAnOffsetMoveOneSampleLater) {
    Quendra::DSP::ReplaceBuiltinEffect(
        kStandInNumber, [] { return std::unique_ptr<Quendra::DSP::QuendraEffectBase>(new MidiListener()); });
    const struct {
        std::vector<int> in;
        std::vector<int> out;
    } cases[] = {{{0, 0, 0}, {0, 1, 0}}, {{5, 5, 6}, {5, 6, 7}}, {{7, 3}, {3, 7}}};
    for (const auto& c : cases) {
        InstanceRef instance(Make());
        ASSERT_TRUE(instance->InitProcessing(StereoFormat(64), 64, false, false, nullptr, true));
        Quendra::DSP::QuendraMidiEvent event;
        // Clear what initialising queued.
        instance->RegisterNumInputMidiEvents();
        for (int offset : c.in) {
            event.deltaFrames = offset;
            instance->DoEnqueueInputMidiEvent(event, 1, false);
        }
        TestBlock block(64, 64);
        instance->Process(&block.block, 64, 1, 0, nullptr);
        EXPECT_EQ(static_cast<MidiListener*>(instance->GetEffect())->offsets, c.out);
    }
}

TEST(PluginFactories, UnknownTypesGiveNoInstanceAndIdsIncrease) {
    EffectIdent ident;
    ident.SetType(static_cast<Quendra::EffectType>(11));
    EXPECT_EQ(PluginInstance::CreateInstance(ident), nullptr);
    InstanceRef a(PluginInstance::CreateInstance(BuiltinIdent(1001)));
    InstanceRef b(PluginInstance::CreateInstance(BuiltinIdent(1001)));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->GetUniqueId(), a->GetUniqueId() + 1);
    EXPECT_GE(a->GetUniqueId(), 10);
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(BuiltinNumbers, UnknownNumbersFailToInstantiate) {
    const std::pair<int, Quendra::EffectType> cases[] = {
        {999, Quendra::EffectType::Builtin},      {1024, Quendra::EffectType::Builtin},
        {2000, Quendra::EffectType::Builtin},     {2002, Quendra::EffectType::BuiltinMidi},
        {1001, Quendra::EffectType::BuiltinMidi},
    };
    for (const auto& [number, type] : cases) {
        EffectIdent ident = BuiltinIdent(number);
        ident.SetType(type);
        InstanceRef instance(PluginInstance::CreateInstance(ident));
        ASSERT_NE(instance.get(), nullptr);
        EXPECT_FALSE(instance->Instantiate(ident, 0, 512, 44100, nullptr)) << number;
        EXPECT_TRUE(instance->IsMissingOrInError());
        EXPECT_FALSE(instance->InitProcessing(StereoFormat(64), 512, false, false, nullptr, true));
        EXPECT_TRUE(instance->InitFailed());
        EXPECT_FALSE(instance->CanSerialize());
        EXPECT_EQ(instance->GetParamValueNormalizedFromText(0, "1"), -1.0f);
    }
}

TEST(BuiltinNumbers, TheSavedNameDecidesAmongTheThreeNeighbours) {
    const auto registered = RegisteredEffectNumbers();
    const auto has = [&](int n) {
        return std::find(registered.begin(), registered.end(), n) != registered.end();
    };
    const struct {
        int number;
        const char* name;
        int expected;
    } cases[] = {
        {1009, "DIderuzi", 1008}, {1010, "Gain", 1009}, {1008, "Reverb", 1008}, {1008, "Aurelind", 1010}};
    for (const auto& c : cases) {
        if (!has(c.expected)) {
            continue;
        }
        InstanceRef instance(PluginInstance::CreateInstance(BuiltinIdent(c.number, c.name)));
        ASSERT_TRUE(instance->Instantiate(instance->GetIdent(), 0, 512, 44100, nullptr));
        EXPECT_EQ(instance->GetEffect()->GetEffectId(), c.expected) << c.number << " " << c.name;
    }
}

TEST(PluginCategory, OnlyTheMetronomeKeepsCategoryTwo) {
    InstanceRef plain(PluginInstance::CreateInstance(BuiltinIdent(1001, "Chorus")));
    plain->SetCategory(2);
    EXPECT_EQ(plain->GetCategory(), 1);
    plain->SetCategory(3);
    EXPECT_EQ(plain->GetCategory(), 3);
    InstanceRef metronome(PluginInstance::CreateInstance(BuiltinIdent(1001, "Quendra Metronome")));
    metronome->SetCategory(2);
    EXPECT_EQ(metronome->GetCategory(), 2);
}

} // namespace
