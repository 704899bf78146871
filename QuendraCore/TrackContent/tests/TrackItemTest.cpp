#include "QuendraCore/AudioFiles/tests/TestSupport.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <memory>

using trackcontent::MakePart;

TEST(TrackItem, EmptyItemSpansTheSampleAtItsOffset) {
    std::unique_ptr<TrackItemPart> part(MakePart(100, 0));
    EXPECT_EQ(part->GetEnd(), 100);
    EXPECT_EQ(part->GetEndWithSpeed(), 100);
    EXPECT_EQ(part->GetSpan(), TimeUnitSpan(100, 100));
}

TEST(TrackItem, MoveLeftOnlyTrimsForPositiveAmounts) {
    struct Case {
        TimeUnit delta, offset, indent, length;
    };
    const Case cases[] = {{10, 90, 10, 490}, {0, 100, 0, 500}, {-20, 120, 0, 500}};
    for (const Case& c : cases) {
        std::unique_ptr<TrackItemPart> part(MakePart(100, 500));
        part->MoveLeft(c.delta);
        EXPECT_EQ(part->GetOffset(), c.offset) << c.delta;
        EXPECT_EQ(part->GetIndent(), c.indent) << c.delta;
        EXPECT_EQ(part->GetLength(), c.length) << c.delta;
    }
}

TEST(TrackItem, LengthSetInTimelineSamplesIsReproducedAtAnySpeed) {
    std::unique_ptr<TrackItemPart> part(MakePart(0, 0, 0, 1.5f));
    part->SetLengthAdjustSpeed(101);
    EXPECT_EQ(part->GetLength(), 151);
    EXPECT_EQ(part->GetSpeedLengthRemainder(), 1);
    EXPECT_EQ(part->GetLengthWithSpeed(), 101);

    std::unique_ptr<TrackItemPart> normal(MakePart(0, 0));
    normal->SetLengthAdjustSpeed(101);
    EXPECT_EQ(normal->GetLength(), 101);
    EXPECT_EQ(normal->GetSpeedLengthRemainder(), 0);

    for (float speed : {0.25f, 0.7f, 1.3f, 3.9f}) {
        for (TimeUnit length : {1, 99, 44100, 123457}) {
            std::unique_ptr<TrackItemPart> p(MakePart(0, 0, 0, speed));
            p->SetLengthAdjustSpeed(length);
            EXPECT_EQ(p->GetLengthWithSpeed(), length) << speed << " " << length;
        }
    }
}

TEST(TrackItem, DamagedSpeedCountsAsNormalSpeed) {
    std::unique_ptr<TrackItemPart> part(MakePart(0, 1000));
    part->GetDirection().cookedSpeed = 0.0f;
    EXPECT_EQ(part->GetLengthWithSpeed(), 1000);
    part->GetDirection().cookedSpeed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(part->GetEndWithSpeed(), 999);
}

TEST(TrackItemPart, FadeLengthChecksKeepBothFadesInsideThePart) {
    struct Case {
        TimeUnit in, out, length;
        bool checkIn;
        TimeUnit newIn, newOut;
    };
    const Case cases[] = {
        {300, 300, 500, true, 199, 300}, {300, 300, 500, false, 300, 199}, {100, 100, 500, true, 100, 100},
        {0, 0, 500, true, 0, 0},         {600, 0, 500, false, 499, 0},     {0, 700, 500, true, 0, 499},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TrackItemPart> part(MakePart(0, c.length));
        const ChannelPart address;
        part->SetFadeIn(c.in, address, false);
        part->SetFadeOut(c.out, address, false);
        if (c.checkIn) {
            part->CheckFadeInLength(address);
        } else {
            part->CheckFadeOutLength(address);
        }
        EXPECT_EQ(part->GetFadeInRaw(), c.newIn) << c.in << "/" << c.out << " " << c.checkIn;
        EXPECT_EQ(part->GetFadeOutRaw(), c.newOut) << c.in << "/" << c.out << " " << c.checkIn;
    }
}

TEST(TrackItemPart, VolumeChangesNotifyByTheRulesOfEachSetter) {
    int fired = 0;
    const auto handle = TrackItemPart::OnPartVolumeChanged().Add([&fired](ChannelPart&) { ++fired; });
    std::unique_ptr<TrackItemPart> part(MakePart(0, 1000));
    ChannelPart unaddressed;
    ChannelPart addressed;
    addressed.part = 3;
    addressed.channel = StripeID(StripeModes::Tracks, 0);

    part->SetVolume(-60, unaddressed, true);
    EXPECT_EQ(fired, 1);
    part->SetVolume(-30, unaddressed, false);
    EXPECT_EQ(fired, 1);
    part->SetFadeIn(100, unaddressed, true);
    EXPECT_EQ(fired, 1) << "a fade change of a part without an address is silent";
    part->SetFadeIn(200, addressed, true);
    EXPECT_EQ(fired, 2);
    part->SetFadeCurve(FadeKind::In, EnveloperIntepolation::linear, addressed);
    EXPECT_EQ(fired, 2) << "an unchanged curve is silent";
    part->SetFadeCurve(FadeKind::In, EnveloperIntepolation::log, addressed);
    part->SetIsMuted(true, unaddressed);
    EXPECT_EQ(fired, 4);
    TrackItemPart::OnPartVolumeChanged().Remove(handle);
}

TEST(TrackItemPart, VolumeBelowTheFloorIsSilence) {
    std::unique_ptr<TrackItemPart> part(MakePart(0, 1000));
    part->SetPerPixelPartGainCache({0.5f, 0.5f});
    part->SetVolume(-10000, ChannelPart(), false);
    part->ClearFades();
    EXPECT_EQ(part->GetPerPixelPartGainCache(), (std::vector<float>{0.0f, 0.0f}));
    part->SetVolume(-60, ChannelPart(), false);
    EXPECT_NEAR(part->GetVolumeGain(), 0.5012, 1e-4);
}

TEST(TrackItemPart, CloneKeepsTheIdAndCloneChangeUniqueIdTakesTheNext) {
    std::unique_ptr<TrackItemPart> part(MakePart(10, 1000));
    part->SetVolume(-12, ChannelPart(), false);
    part->SetColor(0x123456);
    part->SetColorEnabled(true);
    std::unique_ptr<TrackItem> same(part->Clone());
    std::unique_ptr<TrackItem> fresh(part->CloneChangeUniqueId());
    EXPECT_EQ(same->GetWavefile()->GetUniqueId(), part->GetUniqueId());
    EXPECT_NE(fresh->GetWavefile()->GetUniqueId(), part->GetUniqueId());
    EXPECT_EQ(fresh->GetWavefile()->GetVolume(), -12);
    EXPECT_EQ(fresh->GetWavefile()->GetColor(), 0xFF123456u);
    EXPECT_EQ(fresh->GetOffset(), 10);
}

TEST(TrackItemPart, CustomBpmOfZeroIsCustomButDoesNotFollowTheTempo) {
    std::unique_ptr<TrackItemPart> part(MakePart(0, 1000));
    part->SetCustomBpm(0.0f, false);
    EXPECT_TRUE(part->HasCustomBpm());
    EXPECT_FALSE(part->GetBpm() > 0);
    EXPECT_FALSE(part->GetFollowGlobalBpmForSpeed());
    EXPECT_EQ(part->GetDirection().tempoFactor, 1.0f);
}

TEST(TrackItemPart, FadeEnvelopesCoverTheFadeAndReturnToUnity) {
    std::unique_ptr<TrackItemPart> part(MakePart(1000, 1000));
    part->SetFadeIn(100, ChannelPart(), false);
    part->SetFadeOut(200, ChannelPart(), false);
    vol_evol in;
    ASSERT_TRUE(part->GetPartFadeInEvol(in, false));
    EXPECT_LT(in.Valore_offline(1000), 0.001f);
    EXPECT_NEAR(in.Valore_offline(1100), 1.0f, 1e-6);
    vol_evol out;
    ASSERT_TRUE(part->GetPartFadeOutEvol(out, false));
    EXPECT_NEAR(out.Valore_offline(1800), 1.0f, 1e-6);
    EXPECT_LT(out.Valore_offline(1999), 0.001f);
    EXPECT_NEAR(out.Valore_offline(2000), 1.0f, 1e-6);
    part->SetFadeIn(1, ChannelPart(), false);
    vol_evol none;
    EXPECT_FALSE(part->GetPartFadeInEvol(none, false));
}

class TrackItemPartFile : public AudioFilesTest::TempDirTest {};

TEST_F(TrackItemPartFile, ClampedLengthsFollowTheSourceFile) {
    const std::string path = PathOf("source.wav");
    const auto format = AudioFilesTest::MakeFormat(1, 16, false, 44100);
    ASSERT_TRUE(AudioFilesTest::WriteFile(path, format, std::vector<std::uint8_t>(2400, 0)));

    std::unique_ptr<TrackItemPart> part(MakePart(0, 0, 0, 1.0f, path));
    part->SetLength(-1, true);
    EXPECT_EQ(part->GetLength(), 1200);
    part->SetIndent(500);
    part->SetLength(5000, true);
    EXPECT_EQ(part->GetLength(), 700);
    EXPECT_EQ(part->GetWaveformat().nSamplesPerSec, 44100u);

    std::unique_ptr<TrackItemPart> missing(MakePart(0, 0));
    missing->SetLength(-1, true);
    EXPECT_EQ(missing->GetLength(), 0);
    missing->SetLength(5000, true);
    EXPECT_EQ(missing->GetLength(), 5000);
}

TEST_F(TrackItemPartFile, TrimWritesTheVisibleStretchToANumberedFile) {
    const std::string path = PathOf("take.wav");
    std::vector<std::uint8_t> samples(2400);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        samples[i] = static_cast<std::uint8_t>(i / 2);
    }
    ASSERT_TRUE(AudioFilesTest::WriteFile(path, AudioFilesTest::MakeFormat(1, 16, false, 44100), samples));
    std::unique_ptr<TrackItemPart> part(MakePart(0, 200, 0, 1.0f, path));
    part->SetIndent(100);
    part->Trim();
    EXPECT_EQ(part->GetName(), PathOf("take_trim1.wav"));
    EXPECT_EQ(part->GetIndent(), 0);
    EXPECT_EQ(CFileWave::GetLengthSamples(part->GetName()), 200);
    CFileWave trimmed(1, part->GetName(), CFileWave::kOpenRead);
    const auto bytes = AudioFilesTest::ReadAll(trimmed);
    ASSERT_EQ(bytes.size(), 400u);
    EXPECT_EQ(bytes[0], 100);

    std::unique_ptr<TrackItemPart> again(MakePart(0, 10, 0, 1.0f, path));
    again->Trim();
    EXPECT_EQ(again->GetName(), PathOf("take_trim2.wav"));
    std::unique_ptr<TrackItemPart> missing(MakePart(0, 10, 0, 1.0f, PathOf("none.wav")));
    EXPECT_THROW(missing->Trim(), QuendraException);
}
