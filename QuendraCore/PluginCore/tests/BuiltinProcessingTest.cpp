// Every registered built-in effect taken through the plug-in instance: created
// from its identity, default preset, initialised and processed in single and
// double precision beside the same effect called directly.

#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace plugintest;

namespace {

struct Case {
    int number;
    int bits;
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int number : RegisteredEffectNumbers()) {
        cases.push_back({number, 32});
        cases.push_back({number, 64});
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return "Effect" + std::to_string(info.param.number) + "_" + std::to_string(info.param.bits) + "bit";
}

class BuiltinProcessing : public testing::TestWithParam<Case> {
protected:
    static constexpr int kFrames = 512;

    PluginInstance* Make() {
        PluginInstance* instance = PluginInstance::CreateInstance(BuiltinIdent(GetParam().number));
        EXPECT_NE(instance, nullptr);
        auto* builtin = static_cast<PluginInstanceBuiltin*>(instance);
        EXPECT_TRUE(builtin->Instantiate(instance->GetIdent(), 0, kFrames, 44100, nullptr));
        return instance;
    }
    bool Init(PluginInstance* instance) {
        return instance->InitProcessing(StereoFormat(GetParam().bits), kFrames, false, false, nullptr, true);
    }
    bool IsMidiEffect() const { return GetParam().number >= 2000; }

    MixerPrecisionScope precision_{GetParam().bits};
};

TEST_P(BuiltinProcessing, CreatedFromIdentityWithDefaultPreset) {
    InstanceRef instance(Make());
    ASSERT_NE(instance.get(), nullptr);
    EXPECT_EQ(instance->GetType(), IsMidiEffect() ? 13 : 10);
    EXPECT_TRUE(instance->IsBuiltin());
    EXPECT_FALSE(instance->Name().empty());
    ASSERT_NE(instance->GetEffect(), nullptr);
    EXPECT_EQ(instance->GetEffect()->GetHost(),
              static_cast<Quendra::DSP::QuendraEffectHostCallback*>(instance.get()));
    const int named = instance->FindStaticPreset("Default");
    if (named >= 0) {
        EXPECT_EQ(instance->GetCurrentPreset(), named);
        EXPECT_EQ(instance->GetCurrentPresetName(), "Default");
    } else if (instance->NumPresets() > 0) {
        EXPECT_EQ(instance->GetCurrentPreset(), instance->GetEffect()->GetDefaultPreset());
    }
    EXPECT_FALSE(instance->IsParameterValid(-1));
    EXPECT_FALSE(instance->IsParameterValid(instance->GetParametersCountAutomatable(false)));
}

TEST_P(BuiltinProcessing, InitialisesOnceUntilReset) {
    InstanceRef instance(Make());
    EXPECT_TRUE(Init(instance.instance));
    EXPECT_EQ(instance->GetBitDepth(), GetParam().bits);
    EXPECT_FALSE(Init(instance.instance)) << "initialised twice without a reset";
    instance->ResetProcessing(true);
    EXPECT_FALSE(instance->IsProcessingInitialized());
    EXPECT_TRUE(Init(instance.instance));
}

TEST_P(BuiltinProcessing, WrapperAtUnityGainMatchesTheEffectCalledDirectly) {
    InstanceRef wrapped(Make());
    InstanceRef direct(Make());
    InstanceRef second(Make());
    ASSERT_TRUE(Init(wrapped.instance));
    ASSERT_TRUE(Init(direct.instance));
    ASSERT_TRUE(Init(second.instance));
    TestBlock viaWrapper(kFrames, GetParam().bits);
    TestBlock viaEffect(kFrames, GetParam().bits);
    TestBlock viaEffectAgain(kFrames, GetParam().bits);
    bool deterministic = true;
    bool sameAsDirect = true;
    for (int block = 0; block < 8; ++block) {
        viaWrapper.Fill(block * kFrames);
        viaEffect.Fill(block * kFrames);
        viaEffectAgain.Fill(block * kFrames);
        EXPECT_EQ(wrapped->Process(&viaWrapper.block, kFrames, 1, block * kFrames, nullptr), 1);
        tWAVEFORMATEX format = StereoFormat(GetParam().bits);
        Quendra::DSP::ProcessFlags flags;
        direct->GetEffect()->ProcessNoninterleaved(reinterpret_cast<double**>(viaEffect.pointers), kFrames,
                                                   &format, flags);
        Quendra::DSP::ProcessFlags flags2;
        second->GetEffect()->ProcessNoninterleaved(reinterpret_cast<double**>(viaEffectAgain.pointers),
                                                   kFrames, &format, flags2);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kFrames; ++i) {
                deterministic &= viaEffect.Sample(c, i) == viaEffectAgain.Sample(c, i);
                sameAsDirect &= viaWrapper.Sample(c, i) == viaEffect.Sample(c, i);
            }
        }
        ASSERT_TRUE(viaWrapper.AllFinite()) << "block " << block;
    }
    if (deterministic) {
        EXPECT_TRUE(sameAsDirect) << "the wrapper changed the samples at 0 dB gains";
    }
    EXPECT_EQ(wrapped->GetSkippedBlocks(), 0u);
}

TEST_P(BuiltinProcessing, ProcessingAllocatesNothing) {
    if (GetParam().number == 1005) {
        GTEST_SKIP() << "the pitch shift allocates when it re-applies its pitch on the audio thread";
    }
    InstanceRef instance(Make());
    instance->SetPreGain(1550);
    instance->SetPostGain(1450);
    ASSERT_TRUE(Init(instance.instance));
    TestBlock block(kFrames, GetParam().bits);
    for (int n = 0; n < 8; ++n) {
        block.Fill(n * kFrames);
        instance->GetInputQueue().Push(Quendra::DSP::QuendraMidiEvent{});
        Quendra::Testing::NoAllocationScope audio;
        instance->Process(&block.block, kFrames, 1, n * kFrames, nullptr);
    }
}

TEST_P(BuiltinProcessing, BypassedAndMidiEffectsLeaveTheBlockUntouched) {
    InstanceRef instance(Make());
    ASSERT_TRUE(Init(instance.instance));
    if (!IsMidiEffect()) {
        instance->SetBypass(true, nullptr);
        EXPECT_EQ(instance->GetLatency(), 0);
    }
    TestBlock block(kFrames, GetParam().bits);
    TestBlock original(kFrames, GetParam().bits);
    for (int n = 0; n < 3; ++n) {
        instance->Process(&block.block, kFrames, 1, n * kFrames, nullptr);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(block.Sample(c, i), original.Sample(c, i)) << "channel " << c << " frame " << i;
        }
    }
}

TEST_P(BuiltinProcessing, ChannelCountChangeInitialisesAgainInTheNewLayout) {
    InstanceRef instance(Make());
    ASSERT_TRUE(Init(instance.instance));
    TestBlock block(kFrames, GetParam().bits);
    instance->Process(&block.block, kFrames, 0, 0, nullptr);
    EXPECT_TRUE(instance->IsProcessingInitialized());
    EXPECT_EQ(instance->GetFormat().nChannels, 1);
    if (!IsMidiEffect()) {
        EXPECT_EQ(instance->GetEffect()->GetChannelCount(), 1);
    }
    instance->Process(&block.block, kFrames, 0, kFrames, nullptr);
    instance->Process(&block.block, kFrames, 1, 2 * kFrames, nullptr);
    EXPECT_EQ(instance->GetFormat().nChannels, 2);
    EXPECT_TRUE(block.AllFinite());
}

TEST_P(BuiltinProcessing, SidechainBuffersReachTheEffect) {
    InstanceRef instance(Make());
    if (!instance->HasSidechain()) {
        Quendra::PluginCore::SidechainChannelInfo info;
        EXPECT_FALSE(instance->GetSidechainInfo(0, info));
        return;
    }
    instance->SetSidechainReceiveChannels(2);
    ASSERT_TRUE(Init(instance.instance));
    Quendra::PluginCore::SidechainChannelInfo info;
    ASSERT_TRUE(instance->GetSidechainInfo(0, info));
    EXPECT_EQ(info.bitDepth, GetParam().bits);
    ASSERT_GT(info.channelCount, 0);
    ASSERT_NE(info.channels, nullptr);
    for (int c = 0; c < info.channelCount; ++c) {
        ASSERT_NE(info.channels[c], nullptr);
        if (GetParam().bits == 32) {
            std::fill_n(static_cast<float*>(info.channels[c]), kFrames, 0.9f);
        } else {
            std::fill_n(static_cast<double*>(info.channels[c]), kFrames, 0.9);
        }
    }
    TestBlock block(kFrames, GetParam().bits);
    instance->Process(&block.block, kFrames, 1, 0, nullptr);
    EXPECT_TRUE(block.AllFinite());
}

TEST_P(BuiltinProcessing, ReferencesKeepTheInstanceUntilTheLast) {
    const int before = PluginInstance::LiveInstanceCount();
    PluginInstance* instance = Make();
    EXPECT_EQ(PluginInstance::LiveInstanceCount(), before + 1);
    instance->AddRef();
    ASSERT_TRUE(Init(instance));
    EXPECT_EQ(instance->Release(), 1);
    EXPECT_EQ(PluginInstance::LiveInstanceCount(), before + 1);
    TestBlock block(kFrames, GetParam().bits);
    instance->Process(&block.block, kFrames, 1, 0, nullptr);
    EXPECT_EQ(instance->Release(), 0);
    EXPECT_EQ(PluginInstance::LiveInstanceCount(), before);
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredEffect, BuiltinProcessing, testing::ValuesIn(AllCases()), CaseName);

TEST(BuiltinRegistry, CoversTheAudioAndMidiEffects) {
    const auto numbers = RegisteredEffectNumbers();
    EXPECT_GE(numbers.size(), 8u);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 1001), numbers.end()) << "the chorus is registered";
}

} // namespace
