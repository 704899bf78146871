#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"
#include "SignalCore/EffectFramework/tests/ProbeEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

using namespace Quendra::DSP;
using namespace Quendra::Testing;

namespace {

constexpr int kProbeId = 1011;

// Installs the level probe as the effect of kProbeId for one test.
class ProbeRegistered : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ReplaceBuiltinEffect(kProbeId, [] { return std::make_unique<LevelProbe>(); });
    }
    void TearDown() override { ReplaceBuiltinEffect(kProbeId, previous_); }

private:
    BuiltinEffectCreator previous_;
};

// Runs the probe through the host over `total` samples in blocks chosen by
// nextBlock, with one automation lane on the level; returns channel 0.
template <typename T>
std::vector<T> RunAutomated(FakeBuiltinHost& host, AutomationLane& lane, long long total, int maxFrames,
                            const std::function<int()>& nextBlock) {
    std::vector<T> out;
    std::vector<T> left(static_cast<std::size_t>(maxFrames)), right(static_cast<std::size_t>(maxFrames));
    T* channels[2] = {left.data(), right.data()};
    std::vector<ParamTimedChange> changes;
    changes.reserve(256);
    long long position = 0;
    while (position < total) {
        const int frames = static_cast<int>(std::min<long long>(nextBlock(), total - position));
        changes.clear();
        lane.BuildBuffer(position, frames, changes);
        {
            NoAllocationScope audioThread;
            host.ProcessBuffer(channels, frames, changes);
        }
        out.insert(out.end(), left.begin(), left.begin() + frames);
        // Every queued change (after the first buffer, which the stopped
        // flags of the previous call apply at once) lands on its own sample.
        if (position > 0) {
            for (const ParamTimedChange& change : changes) {
                EXPECT_EQ(left[change.sampleOffset], static_cast<T>(static_cast<float>(change.value)))
                    << position + change.sampleOffset;
            }
        }
        position += frames;
    }
    return out;
}

} // namespace

TEST(EffectFactory, ResolvesIdsAndNamesLikeTheEngine) {
    EXPECT_EQ(ResolveBuiltinEffectId(1008, "Aurelind"), 1010);
    EXPECT_EQ(ResolveBuiltinEffectId(1010, "DIderuzi"), 1008);
    EXPECT_EQ(ResolveBuiltinEffectId(1008, "Gain"), 1009);
    EXPECT_EQ(ResolveBuiltinEffectId(1001, "Gain"), 1001);
    EXPECT_EQ(ResolveBuiltinEffectId(1009, "Other"), 1009);
    EXPECT_EQ(BuiltinEffectClassName(1015), "Compressor");
    EXPECT_EQ(BuiltinEffectClassName(1023), "GlitchEfx");
    EXPECT_EQ(BuiltinEffectClassName(999), "");
    for (int id : {999, 1024, 1999, 2002, -1}) {
        EXPECT_FALSE(IsBuiltinEffectId(id)) << id;
        EXPECT_EQ(CreateBuiltinEffect(id), nullptr) << id;
        EXPECT_FALSE(RegisterBuiltinEffect(id, [] { return std::make_unique<LevelProbe>(); })) << id;
    }
}

TEST_F(ProbeRegistered, EffectIsCreatedByIdGetsItsDefaultPresetAndProcesses) {
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kProbeId));
    EXPECT_FALSE(RegisterBuiltinEffect(kProbeId, [] { return std::make_unique<LevelProbe>(); }));
    QuendraEffectBase* effect = host.Effect();
    EXPECT_EQ(effect->GetEffectId(), kProbeId);
    EXPECT_EQ(effect->GetName(), "Level probe");

    // The effect's own default (preset 2) when asked for it; the preset
    // named "Default" otherwise.
    EXPECT_EQ(host.OnEffectInstantiation(true), 2);
    EXPECT_FLOAT_EQ(effect->GetParam(0), 0.9f);
    EXPECT_EQ(effect->GetHost(), &host);
    EXPECT_EQ(host.OnEffectInstantiation(false), 1);
    EXPECT_FLOAT_EQ(effect->GetParam(0), 0.5f);

    host.InitProcessing(48000, 2, 512, 64);
    EXPECT_FALSE(effect->NeedsCook());
    EXPECT_EQ(effect->GetChannelCount(), 2);
    EXPECT_EQ(effect->GetSampleRate(), 48000);

    EXPECT_TRUE(host.SetParameter(0, 0.25f));
    std::vector<double> left(512, 1.0), right(512, 1.0);
    double* channels[2] = {left.data(), right.data()};
    for (int buffer = 0; buffer < 4; ++buffer) {
        NoAllocationScope audioThread;
        host.ProcessBuffer(channels, 512, {});
    }
    EXPECT_FALSE(effect->NeedsCook());
    EXPECT_DOUBLE_EQ(left[511], 0.25);
    EXPECT_DOUBLE_EQ(right[0], 0.25);
    EXPECT_EQ(host.Effect()->GetLastProcessFlags().isPlaying, true);

    EXPECT_TRUE(host.SetParameter(0, 0.75f));
    host.InitProcessing(44100, 1, 64, 32);
    std::vector<float> mono(64, 0.0f);
    float* monoChannels[1] = {mono.data()};
    host.ProcessBuffer(monoChannels, 64, {});
    EXPECT_FLOAT_EQ(mono[63], 0.75f);
}

// Sample rate, block size (0 = random sizes up to 4096).
class AutomationAcrossFormats : public ProbeRegistered,
                                public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(AutomationAcrossFormats, ParameterFollowsTheAutomationAtTheExactSample) {
    const auto [rate, block] = GetParam();
    constexpr int kMaxFrames = 4096;
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kProbeId));
    host.OnEffectInstantiation(false);
    host.InitProcessing(rate, 2, kMaxFrames, 64);

    // Hold, a slow rise over a quarter second, a hold, a jump, and a fall.
    const long long q = rate / 4;
    const std::vector<std::pair<long long, double>> points = {{0, 0.2},     {q, 0.2},         {2 * q, 0.8},
                                                              {3 * q, 0.8}, {3 * q + 1, 0.3}, {4 * q, 0.0}};
    // A step of 64 keeps a 4096-frame buffer within the queue's reserved 100 changes.
    AutomationLane lane(0, points, 64);
    std::mt19937 random(static_cast<unsigned>(rate + block));
    std::uniform_int_distribution<int> sizes(1, kMaxFrames);
    const auto next = [&] { return block > 0 ? block : sizes(random); };
    const std::vector<double> out = RunAutomated<double>(host, lane, 5 * q, kMaxFrames, next);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(5 * q));

    // Inside the rise and the fall the output follows the envelope within the
    // automation's 0.001 quantisation, whatever the block size; the jump
    // lands on its sample.
    for (long long n = q + 64; n < 2 * q - 64; n += 97) {
        EXPECT_NEAR(out[n], lane.ValueAt(n), 1.01e-3) << n;
    }
    EXPECT_NEAR(out[2 * q + 100], 0.8, 1.01e-3);
    EXPECT_NEAR(out[3 * q + 1], 0.3, 1e-6);
    for (long long n = 3 * q + 64; n < 4 * q - 64; n += 89) {
        EXPECT_NEAR(out[n], lane.ValueAt(n), 1.01e-3) << n;
    }
    EXPECT_NEAR(out.back(), 0.0, 1.01e-3);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, AutomationAcrossFormats,
                         ::testing::Combine(::testing::Values(44100, 48000, 96000),
                                            ::testing::Values(1, 7, 512, 4096, 0)));

TEST_F(ProbeRegistered, StoppedTransportAppliesAutomationAtOnce) {
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kProbeId));
    host.OnEffectInstantiation(false);
    host.InitProcessing(48000, 1, 64, 32);
    host.SetPlaying(false);
    std::vector<float> mono(64);
    float* channels[1] = {mono.data()};
    // The host does not hand automation over while stopped; the effect's own
    // rule, used when the engine still calls it, applies the last value.
    std::vector<ParamTimedChange> changes = {{0, 0.2, 0, 0}, {0, 0.6, 40, 40}};
    EXPECT_TRUE(host.Effect()->SetParametersFromInterpolatedValues(changes));
    host.ProcessBuffer(channels, 64, {});
    EXPECT_FLOAT_EQ(mono[0], 0.6f);
    EXPECT_FLOAT_EQ(mono[63], 0.6f);
}

TEST_F(ProbeRegistered, PresetsAndStateRoundTripByteForByte) {
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kProbeId));
    host.OnEffectInstantiation(true);
    auto* probe = static_cast<LevelProbe*>(host.Effect());
    for (int preset = 0; preset < probe->NumPresets(); ++preset) {
        probe->SetPreset(preset);
        const std::vector<float> values = probe->GetPresetValues(preset);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_FLOAT_EQ(values[0], probe->GetParam(0));
        EXPECT_FLOAT_EQ(values[1], probe->GetParam(1));
        probe->SetEffectWord(0x12345678 + preset);

        const std::vector<char> saved = host.GetDataChunk();
        FakeBuiltinHost other;
        ASSERT_TRUE(other.InstantiateEffect(kProbeId));
        other.OnEffectInstantiation(true);
        ASSERT_TRUE(other.SetDataChunk(saved));
        EXPECT_EQ(other.GetDataChunk(), saved) << preset;
        EXPECT_EQ(static_cast<LevelProbe*>(other.Effect())->GetEffectWord(), 0x12345678 + preset);
        EXPECT_TRUE(other.Effect()->NeedsCook());
    }
    const PluginParamXYGroupInfo group = probe->MakeGroup("Levels", 7, {2, 0}, {0});
    ASSERT_EQ(group.presets.size(), 2u);
    EXPECT_EQ(group.presets[0].name, "Loud");
    EXPECT_EQ(group.presets[0].number, 2);
    EXPECT_FLOAT_EQ(group.presets[1].values[0], 0.1f);
    EXPECT_EQ(group.groupNumber, 7);
    EXPECT_FLOAT_EQ(group.positions[3], 0.5f);
}

TEST_F(ProbeRegistered, DamagedStateGivesAClearErrorNeverACrash) {
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(kProbeId));
    host.OnEffectInstantiation(true);
    const std::vector<char> good = host.GetDataChunk();

    // An older record (8 bytes, without the mode) is still read.
    std::vector<char> older(good.begin() + 4, good.begin() + 12);
    host.Effect()->SetSettingsChunk(older);
    EXPECT_FLOAT_EQ(host.Effect()->GetParam(0), 0.9f);

    // The host drops empty and truncated data without calling the effect.
    EXPECT_FALSE(host.SetDataChunk({}));
    EXPECT_FALSE(host.SetDataChunk({0, 0, 0, 0}));
    EXPECT_FALSE(host.SetDataChunk(std::vector<char>(good.begin(), good.end() - 1)));

    for (std::size_t size : {1u, 5u, 11u, 13u, 400u}) {
        std::vector<char> chunk(size, '\x7f');
        try {
            host.Effect()->SetSettingsChunk(chunk);
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const QuendraException& error) {
            EXPECT_NE(error.GetMessage().find("Level probe"), std::string::npos) << error.GetMessage();
        }
    }
    // Random bytes of a valid size give values within range.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<char> chunk(12);
        for (char& byte : chunk) {
            byte = static_cast<char>(random());
        }
        host.Effect()->SetSettingsChunk(chunk);
        EXPECT_GE(host.Effect()->GetParam(0), 0.0f);
        EXPECT_LE(host.Effect()->GetParam(0), 1.0f);
    }
}

TEST(EffectParameters, PairedParametersFoldIntoOnePublicIndex) {
    PairedProbe probe;
    EXPECT_EQ(probe.GetParamCountReal(), 10);
    EXPECT_EQ(probe.GetParamCount(), 5);
    probe.SetParam(3, 0.4f, true);
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[0].realIndex, 6);
    EXPECT_EQ(probe.calls[1].realIndex, 7);
    EXPECT_TRUE(probe.calls[1].notify);
    EXPECT_EQ(probe.GetParamName(1, false), L"Frequency L");
    EXPECT_EQ(probe.GetParamName(1, true), L"Frequency");
    EXPECT_EQ(probe.GetParamName(4, true), L"Wet level");
    EXPECT_EQ(probe.GetParamName(3, true), L" L"); // too short to strip
    EXPECT_EQ(probe.GetParamUnitsText(0), L"ms");
    EXPECT_EQ(probe.GetParameterTypeAutomatable(1), 1);
    EXPECT_EQ(probe.GetParameterTypeAutomatable(0), 0);
    EXPECT_EQ(probe.GetParamInfo(1)->type, 2);

    // Only the second member's answer decides the needs-cook flag.
    probe.ClearNeedsCook();
    probe.oddNeedsCook = 0;
    probe.SetParam(0, 0.1f, true);
    EXPECT_FALSE(probe.NeedsCook());
    probe.oddNeedsCook = 1;
    probe.SetParam(0, 0.1f, true);
    EXPECT_TRUE(probe.NeedsCook());

    // Out of range public indices never reach the effect.
    probe.calls.clear();
    probe.SetParam(5, 0.5f, true);
    probe.SetParam(-1, 0.5f, true);
    EXPECT_TRUE(probe.calls.empty());
}

TEST(EffectParameters, ReversedOrderMapsFromTheEnd) {
    PairedProbe probe(true);
    probe.SetParam(0, 0.3f, true);
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[0].realIndex, 8);
    EXPECT_TRUE(probe.calls[0].notify);
    EXPECT_EQ(probe.calls[1].realIndex, 9);
    EXPECT_FALSE(probe.calls[1].notify);
    EXPECT_EQ(probe.GetParamName(0, false), L"Wet level R");
    // GetParamInfo folds pairs but does not reverse.
    EXPECT_EQ(probe.GetParamInfo(0)->name, std::wstring(L"Delay L"));
    probe.values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

TEST(EffectParameters, InterpolatedValuesCoalescePerParameter) {
    PairedProbe probe;
    probe.ClearNeedsCook();
    EXPECT_FALSE(probe.SetParametersFromInterpolatedValues({}));
    EXPECT_TRUE(probe.calls.empty());

    // Public 2: the greatest offset wins; public 0: of equal offsets the
    // earlier in the list wins. Applied in ascending parameter order.
    const std::vector<ParamTimedChange> changes = {
        {2, 0.1, 0, 0}, {0, 0.3, 5, 5}, {2, 0.7, 9, 4}, {0, 0.4, 5, 0}, {2, 0.2, 3, 0}};
    EXPECT_TRUE(probe.SetParametersFromInterpolatedValues(changes));
    ASSERT_EQ(probe.calls.size(), 4u);
    EXPECT_EQ(probe.calls[0].realIndex, 0);
    EXPECT_FLOAT_EQ(probe.calls[0].value, 0.3f);
    EXPECT_EQ(probe.calls[2].realIndex, 4);
    EXPECT_FLOAT_EQ(probe.calls[2].value, 0.7f);
}

TEST(EffectParameters, StringIsValidFloat) {
    const std::pair<const char*, bool> cases[] = {
        {"0.5", true},  {"-12", true},       {"1e3", true},  {"", false},     {"3x", false},
        {"inf", false}, {"infinity", false}, {"nan", false}, {"1e60", false}, {" ", false}};
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(StringIsValidFloat(text), valid) << text;
    }
}

TEST(EffectBaseDefaults, AnEffectThatOverridesNothingGetsTheDefaults) {
    BareEffect effect;
    EXPECT_EQ(effect.GetLatency(), 0);
    EXPECT_EQ(effect.GetNumSidechainBusses(), 0);
    EXPECT_FALSE(effect.SupportsAra());
    EXPECT_EQ(effect.GetAraFactory(), nullptr);
    EXPECT_FALSE(effect.HasNativeEditor());
    EXPECT_FALSE(effect.WantsMidiInput());
    EXPECT_EQ(effect.GetHelpURLTopic(), -1);
    EXPECT_EQ(effect.GetDefaultPreset(), 0);
    EXPECT_FLOAT_EQ(effect.GetParamDefaultValueNormalized(2), -1.0f);
    EXPECT_TRUE(effect.GetParameterAvailableValues(1).empty());
    EXPECT_TRUE(effect.NeedsCook());
    EXPECT_TRUE(effect.SeparateLeftRightControls() == false);
    EXPECT_EQ(effect.GetParamCount(), 3);
    int width = 321, height = 123;
    effect.CheckEditorSizeConstraints(nullptr, width, height);
    EXPECT_EQ(width, 321);
    EXPECT_EQ(height, 123);

    // A missing table gives the all-zero description, never null.
    const EffectParamInfo* info = effect.GetParamInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, 0);
    EXPECT_FLOAT_EQ(info->maximum, 0.0f);
    EXPECT_TRUE(info->automatable);
    EXPECT_EQ(QuendraEffectBase::GetDefaultParamInfo().secondWord, 1);
    EXPECT_FLOAT_EQ(QuendraEffectBase::GetDefaultParamInfo().defaultValue, 0.5f);
    EXPECT_EQ(effect.GetAllSupportedParameterIds(), (std::vector<int>{0, 1, 2}));
}

TEST(EffectBaseDefaults, SidechainCountsEditorAndColours) {
    BareEffect effect;
    effect.SetSidechainBusNumChannels(2, 1);
    effect.SetSidechainBusNumChannels(0, 2);
    EXPECT_EQ(effect.GetSidechainBusNumChannels(0), 2);
    effect.SetSidechainBusNumChannels(1, 4);
    EXPECT_EQ(effect.GetSidechainBusNumChannels(1), 4);

    auto* editor = reinterpret_cast<BuiltinEditor*>(&effect);
    effect.SetEditor(editor);
    EXPECT_EQ(effect.GetEditor(), editor);
    effect.SetEditor(nullptr);
    EXPECT_EQ(effect.GetEditor(), nullptr);

    SetDspColors([](Quendra::ColorId::UIColors id) { return 0x100u + static_cast<unsigned>(id); });
    EXPECT_EQ(effect.GetColor(static_cast<Quendra::ColorId::UIColors>(5)), 0x105u);
    SetDspColors({});

    int updates = 0;
    effect.SetEditorUpdateCallback([&] { ++updates; });
    effect.UpdateEditor();
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(effect.CheckRefreshAllParams());
    effect.SetRefreshAllParams();
    EXPECT_TRUE(effect.CheckRefreshAllParams());
    EXPECT_FALSE(effect.CheckRefreshAllParams());
    EXPECT_FALSE(effect.ExchangeUpdateUiFromScratch(true));
    EXPECT_TRUE(effect.WantsUpdateUiFromScratch());
}

TEST(EffectBaseDefaults, SidechainBuffersReachTheEffectOnlyWhenFed) {
    BuiltinEffectCreator previous =
        ReplaceBuiltinEffect(1002, [] { return std::make_unique<SidechainProbe>(); });
    FakeBuiltinHost host;
    ASSERT_TRUE(host.InstantiateEffect(1002));
    host.OnEffectInstantiation(true);
    host.InitProcessing(44100, 2, 32, 64);
    for (auto& channel : host.SidechainBus(0)) {
        std::fill(channel.begin(), channel.end(), 0.25);
    }
    std::vector<double> left(32, 0.0), right(32, 0.0);
    double* channels[2] = {left.data(), right.data()};
    host.ProcessBuffer(channels, 32, {});
    EXPECT_EQ(left[0], 0.0); // no signal feeds the sidechain yet
    host.OnSidechainReceiveUpdate(2);
    {
        NoAllocationScope audioThread;
        host.ProcessBuffer(channels, 32, {});
    }
    EXPECT_EQ(left[31], 0.25);
    EXPECT_EQ(right[0], 0.25);
    ReplaceBuiltinEffect(1002, previous);
}
