#include "SignalCore/ChannelEQ/EqData.h"
#include "Bedrock/FrameworkBase/FileBase.h"
#include "SignalCore/ChannelEQ/EqPresetHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records every notification of a settings record as "name(argument)".
struct Listener {
    explicit Listener(builtin_effects_data& d) {
        d.OnQChanged.Add([this](int b) { log.push_back("Q" + std::to_string(b)); });
        d.OnFreqChanged.Add([this](int b) { log.push_back("Freq" + std::to_string(b)); });
        d.OnBoostChanged.Add([this](int b) { log.push_back("Boost" + std::to_string(b)); });
        d.OnBypassChanged.Add([this] { log.push_back("Bypass"); });
        d.OnBandChanged.Add([this](int b) { log.push_back("Band" + std::to_string(b)); });
        d.OnDynamicsChanged.Add([this](int b) { log.push_back("Dyn" + std::to_string(b)); });
        d.OnDynamicOnChanged.Add([this](int b) { log.push_back("DynOn" + std::to_string(b)); });
    }
    std::vector<std::string> log;
};

std::vector<char> Stored(const builtin_effects_data& d) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    d.Serialize(&file);
    return file.ToVector();
}

} // namespace

TEST(ChannelEqData, NewRecordAndDefaults) {
    builtin_effects_data d;
    EXPECT_EQ(d.GetNumBands(), 3);
    const int types[3] = {LowShelf, Peak, HighShelf}, freqs[3] = {100, 2500, 6000}, qs[3] = {116, 191, 116};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(d.GetEqBandType(b), types[b]);
        EXPECT_EQ(d.GetEqFreq(b), freqs[b]);
        EXPECT_EQ(d.GetEqQ(b), qs[b]);
        EXPECT_EQ(d.GetEqBoost(b), 0);
        EXPECT_EQ(d.GetBypass(b), 0);
        EXPECT_FLOAT_EQ(d.getEqDynamicThreshold(b), -20.0f);
        EXPECT_EQ(d.getEqEnvelopeGain(b), -30);
    }
    EXPECT_EQ(d.GetBypass(3), 1);
    d.SetNumBands(25, true);
    EXPECT_EQ(d.GetNumBands(), 20);
    d.SetNumBands(-3, true);
    EXPECT_EQ(d.GetNumBands(), 0);
    builtin_effects_data grow;
    grow.SetNumBands(5, true);
    EXPECT_EQ(grow.GetEqBandType(4), Peak);
    EXPECT_EQ(grow.GetEqFreq(3), 2500);
    EXPECT_EQ(grow.GetEqQ(3), 191);
    EXPECT_EQ(grow.GetBypass(4), 0);
}

TEST(ChannelEqData, SettersKeepTheirLimitsAndNotify) {
    builtin_effects_data d;
    Listener l(d);
    d.SetEqFreq(0, 0, true);
    EXPECT_EQ(d.GetEqFreq(0), 1);
    d.SetEqQ(1, 1, true); // differs from 191: stored as 1
    d.SetEqQ(1, 0, true); // differs from 1 as given: stored as 1, still notifies
    EXPECT_EQ(d.GetEqQ(1), 1);
    d.SetAttack(0, 0.0f);
    EXPECT_FLOAT_EQ(d.GetAttack(0), 0.1f);
    d.setEqDynamicOn(0, 0.7f, true);
    EXPECT_EQ(d.getEqDynamicOn(0), 0.0f);
    d.SetEqBoost(2, 0, true);        // unchanged: silent
    d.SetEqType(2, HighShelf, true); // unchanged: still notifies
    d.SetEqBoost(2, 15, false);      // notify false: silent
    EXPECT_EQ(l.log, (std::vector<std::string>{"Freq0", "Q1", "Q1", "Dyn0", "DynOn0", "Band2"}));
    l.log.clear();
    d.notificationsSuspended = 1;
    d.SetEqFreq(0, 400, true);
    d.SetBypassChannel(true);
    EXPECT_TRUE(l.log.empty());
    EXPECT_EQ(d.GetBypassChannel(), 1);
    d.notificationsSuspended = 0;
    d.SetEqType(0, LowShelf, true); // a plain type word clears the channel bypass
    EXPECT_EQ(d.GetBypassChannel(), 0);
    d.SetDefaultQ(1); // peak: 191
    EXPECT_EQ(d.GetEqQ(1), 191);
    d.SetDefaultQ(0); // low shelf already 116: silent
    _eq_data pass;
    pass.eqType = LowPass;
    pass.eqBoost = 30;
    d.SetEqData(3, pass);
    EXPECT_EQ(d.GetEqTypeRaw(3), LowPass | kEqGainUnlockBit);
    pass.eqBoost = 0;
    d.SetEqData(3, pass);
    EXPECT_EQ(d.GetEqTypeRaw(3), LowPass);
    EXPECT_EQ(l.log, (std::vector<std::string>{"Band0", "Q1", "Band3", "Band3"}));
}

TEST(ChannelEqData, DeleteAndSqueezeBands) {
    builtin_effects_data d;
    Listener l(d);
    d.DeleteBand(3);
    EXPECT_TRUE(l.log.empty());
    d.DeleteBand(0);
    EXPECT_EQ(d.GetNumBands(), 2);
    EXPECT_EQ(d.GetEqFreq(0), 2500);
    EXPECT_EQ(l.log, (std::vector<std::string>{"Band-1", "Band0"}));

    builtin_effects_data s;
    s.SetBypass(1, true, false);
    s.squeeze();
    EXPECT_EQ(s.GetNumBands(), 2);
    EXPECT_EQ(s.GetEqFreq(0), 100);
    EXPECT_EQ(s.GetEqFreq(1), 6000);
    EXPECT_EQ(s.GetEqBandType(2), HighShelf);
    EXPECT_EQ(s.GetBypass(2), 1);
    // An active record left behind the count by a shrink stays out of use.
    builtin_effects_data shrunk;
    shrunk.SetNumBands(5, false);
    shrunk.SetNumBands(2, false);
    shrunk.squeeze();
    EXPECT_EQ(shrunk.GetNumBands(), 2);
    EXPECT_EQ(shrunk.GetBypass(4), 1);
}

TEST(ChannelEqData, StoredFormRoundTripsAndReadsOldBands) {
    builtin_effects_data d;
    EXPECT_EQ(Stored(d).size(), 149u);
    d.SetNumBands(0, false);
    EXPECT_EQ(Stored(d).size(), 5u);

    builtin_effects_data full;
    full.SetNumBands(7, false);
    full.SetEqBoost(4, -45, false);
    full.setEqOrder(5, 1, false);
    full.SetPhaseShift(1, false);
    full.SetRelease(6, 42.5f);
    full.SetBypass(2, true, false);
    const std::vector<char> bytes = Stored(full);
    BrixFiles::CMemoryFile in;
    std::vector<char> copy = bytes;
    in.Assign(copy.data(), static_cast<std::int64_t>(copy.size()));
    builtin_effects_data back;
    ASSERT_TRUE(builtin_effects_data::DeSerialize(&in, back));
    EXPECT_EQ(Stored(back), bytes);
    EXPECT_EQ(back.GetPhaseShift(), 1);

    // Version 1 bands: attack and release 5, bypass from a fresh record.
    std::vector<char> old;
    auto put = [&old](std::int32_t v) {
        old.insert(old.end(), reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 4);
    };
    put(5);
    old.push_back(0);
    for (int b = 0; b < 5; ++b) {
        put(1);
        for (int w = 0; w < 8; ++w) {
            put(w == 1 ? 1000 + b : 0);
        }
    }
    in.Assign(old.data(), static_cast<std::int64_t>(old.size()));
    ASSERT_TRUE(builtin_effects_data::DeSerialize(&in, back));
    EXPECT_EQ(back.GetEqFreq(4), 1004);
    EXPECT_FLOAT_EQ(back.GetAttack(4), 5.0f);
    EXPECT_EQ(back.GetBypass(4), 1);
    EXPECT_EQ(back.GetBypass(1), 0);

    // A count of 25 reads 20 bands; a stream ending inside a band fails and
    // leaves the target unchanged.
    builtin_effects_data twenty;
    twenty.SetNumBands(20, false);
    std::vector<char> many = Stored(twenty);
    const std::int32_t count25 = 25;
    std::memcpy(many.data(), &count25, 4);
    in.Assign(many.data(), static_cast<std::int64_t>(many.size()));
    ASSERT_TRUE(builtin_effects_data::DeSerialize(&in, back));
    EXPECT_EQ(back.GetNumBands(), 20);
    EXPECT_EQ(in.GetSizeLeft(), 0);
    std::vector<char> cut(bytes.begin(), bytes.end() - 7);
    in.Assign(cut.data(), static_cast<std::int64_t>(cut.size()));
    builtin_effects_data target;
    Listener kept(target);
    EXPECT_FALSE(builtin_effects_data::DeSerialize(&in, target));
    EXPECT_EQ(Stored(target), Stored(builtin_effects_data()));
    target.SetEqFreq(0, 300, true);
    EXPECT_EQ(kept.log.size(), 1u);
}

TEST(ChannelEqData, CopiesCloneListenersAndCookCopyLimitsTheCount) {
    builtin_effects_data d;
    int calls = 0;
    d.OnBoostChanged.Add([&calls](int) { ++calls; });
    builtin_effects_data copy(d);
    builtin_effects_data moved(std::move(d));
    copy.SetEqBoost(0, 10, true);
    moved.SetEqBoost(0, 10, true);
    d.SetEqBoost(0, 10, true);
    EXPECT_EQ(calls, 3);

    builtin_effects_data source;
    source.numBands = 30;
    source.phaseShift = 1;
    eq_data_for_cook cook;
    cook.SetFromBuiltinEffectData(&source);
    EXPECT_EQ(cook.GetNumBands(), 20);
    EXPECT_EQ(cook.GetPhaseShift(), 1);
    EXPECT_EQ(cook.GetEqFreq(2), 6000);
}

// ---------------------------------------------------------------- presets ----

namespace {

TrackEQPresets::_eq_data_preset MakePreset(int count, std::initializer_list<int> bypassed) {
    TrackEQPresets::_eq_data_preset preset;
    for (int b = 0; b < 20; ++b) {
        preset.bands[b] = EqPositionDefault(b);
        preset.bands[b].eqFreq = 200 + b;
    }
    for (int b : bypassed) {
        preset.bands[b].bypass = 1;
    }
    preset.numBands = count;
    return preset;
}

} // namespace

TEST(ChannelEqPresets, ApplyKeepsActiveBandsInOrderAndNotifiesOnce) {
    builtin_effects_data d;
    Listener l(d);
    auto preset = MakePreset(5, {1});
    preset.bands[3].eqType = LowPass;
    preset.bands[3].eqBoost = 50;
    ApplyEqPreset(&d, preset);
    EXPECT_EQ(d.GetNumBands(), 4);
    EXPECT_EQ(d.GetEqFreq(0), 200);
    EXPECT_EQ(d.GetEqFreq(1), 202);
    EXPECT_EQ(d.GetEqFreq(2), 203);
    EXPECT_EQ(d.GetEqFreq(3), 204);
    EXPECT_EQ(d.GetEqTypeRaw(2), LowPass | kEqGainUnlockBit);
    EXPECT_EQ(l.log, std::vector<std::string>{"Band-1"});
    EXPECT_EQ(d.notificationsSuspended, 0);

    auto allBypassed = MakePreset(3, {0, 1, 2});
    ApplyEqPreset(&d, allBypassed);
    EXPECT_EQ(d.GetNumBands(), 0);
    EXPECT_EQ(d.GetEqBandType(0), LowShelf);
    EXPECT_EQ(d.GetBypass(0), 1);
    auto empty = MakePreset(0, {});
    ApplyEqPreset(&d, empty);
    EXPECT_EQ(d.GetNumBands(), 0);
}

TEST(ChannelEqPresets, HooksStartEmptyAndCanBeFilled) {
    std::string saved;
    const auto token =
        GetEqPluginSavePreset().Add([&saved](TrackEQPresets::_eq_data_preset& p, std::string name) {
            saved = name + std::to_string(p.numBands);
        });
    TrackEQPresets::_eq_data_preset preset;
    preset.numBands = 4;
    GetEqPluginSavePreset().Invoke(preset, "Warm");
    EXPECT_EQ(saved, "Warm4");
    GetEqPluginSavePreset().Remove(token);
    EXPECT_TRUE(GetEqPluginSavePreset().IsEmpty());
    EXPECT_EQ(offsetof(TrackEQPresets::_eq_data_preset, numBands), 1760u);
}
