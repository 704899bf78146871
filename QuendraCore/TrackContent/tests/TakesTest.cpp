#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/AudioFiles/BroadcastWave.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"
#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TrackContent/TakeLanes.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"
#include "QuendraCore/TrackContent/tests/Parts.h"

#include <gtest/gtest.h>

#include <memory>

using Quendra::AppLogic::TakesManager;
using trackcontent::Describe;
using trackcontent::MakePart;
using trackcontent::SpanOf;

namespace {

std::unique_ptr<Channel> MakeTrack() {
    return std::unique_ptr<Channel>(Channel::Create(StripeModes::Tracks, 0, 0));
}

void AddPart(Channel& channel, TimeUnit offset, TimeUnit length) {
    std::unique_ptr<TrackItemPart> part(MakePart(offset, length));
    channel.AddItem(part.get(), false, false);
}

// Two takes: take 0 with a part 0..999, take 1 with a part 500..1499.
std::unique_ptr<Channel> TwoTakes() {
    auto channel = MakeTrack();
    AddPart(*channel, 0, 1000);
    channel->GetTakesManager()->AddAndSelectEmptyTake();
    AddPart(*channel, 500, 1000);
    return channel;
}

using AudioLane = Quendra::TrackItemLane<TrackItemPart>;

std::vector<SpanOf> Spans(const TrackItemComposite& container) {
    std::vector<SpanOf> spans;
    for (const TrackItem* item : container.Items()) {
        spans.push_back(Describe(item));
    }
    return spans;
}

int DominantTake(TrackItem* item) {
    auto* lane = dynamic_cast<AudioLane*>(item);
    if (lane == nullptr) {
        return -1;
    }
    return lane->GetSubItems()[static_cast<std::size_t>(lane->GetDominantSubitem())].item->GetTakeIndex();
}

} // namespace

TEST(Takes, SelectingATakeStoresTheChannelPartsFirst) {
    auto channel = TwoTakes();
    TakesManager* takes = channel->GetTakesManager();
    ASSERT_EQ(takes->GetNumTakes(), 2);
    EXPECT_EQ(takes->GetCurrentTake(), 1);
    const std::int32_t idBefore = channel->GetNormalParts()->GetItem(0)->GetWavefile()->GetUniqueId();

    takes->SelectTake(1);
    EXPECT_EQ(channel->GetNormalParts()->GetItem(0)->GetWavefile()->GetUniqueId(), idBefore);

    takes->SelectTake(0);
    EXPECT_EQ(channel->GetNormalParts()->GetItem(0)->GetOffset(), 0);
    TrackItemComposite* stored = takes->GetParts(1);
    ASSERT_EQ(stored->GetItemCount(), 1);
    EXPECT_EQ(stored->GetItem(0)->GetOffset(), 500);
    EXPECT_NE(stored->GetItem(0)->GetWavefile()->GetUniqueId(), idBefore) << "stored with new unique ids";

    takes->SelectNextTake(true);
    EXPECT_EQ(takes->GetCurrentTake(), 0);
    takes->SelectNextTake(false);
    takes->SelectNextTake(false);
    EXPECT_EQ(takes->GetCurrentTake(), 1);
}

TEST(Takes, DeletingKeepsAtLeastOneTake) {
    auto channel = TwoTakes();
    TakesManager* takes = channel->GetTakesManager();
    takes->AddAndSelectEmptyTake();
    EXPECT_TRUE(takes->DeleteEmptyTakes());
    EXPECT_EQ(takes->GetNumTakes(), 2);
    takes->DeleteCurrent(false, true);
    EXPECT_EQ(takes->GetNumTakes(), 1);
    takes->DeleteCurrent(false, true);
    EXPECT_EQ(takes->GetNumTakes(), 1);
    EXPECT_FALSE(takes->AllTakesEmpty());
}

TEST(Takes, DominantSpansCutOtherTakesAndMergeTheirOwn) {
    TakesManager takes(nullptr);
    takes.SetDominantTakeSpan(TimeUnitSpan(0, 500), 0);
    takes.SetDominantTakeSpan(TimeUnitSpan(100, 200), 1);
    EXPECT_EQ(takes.GetDominantSpans().at(0), (std::vector<TimeUnitSpan>{{0, 99}, {201, 500}}));
    EXPECT_EQ(takes.GetDominantSpans().at(1), (std::vector<TimeUnitSpan>{{100, 200}}));

    takes.SetDominantTakeSpan(TimeUnitSpan(1000, 1100), 2);
    takes.SetDominantTakeSpan(TimeUnitSpan(1050, 1150), 2);
    EXPECT_EQ(takes.GetDominantSpans().at(2), (std::vector<TimeUnitSpan>{{1000, 1150}}));

    EXPECT_EQ(takes.GetSelectedTakeFromSpan(TimeUnitSpan(150, 160)), 1);
    EXPECT_EQ(takes.GetSelectedTakeFromSpan(TimeUnitSpan(5000, 6000)), 2);
    EXPECT_EQ(TakesManager(nullptr).GetSelectedTakeFromSpan(TimeUnitSpan(0, 1)), -1);
}

namespace {
std::vector<std::uint8_t> SaveTakes(TakesManager& takes, TrackItemComposite* container) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    takes.SerializeToFile(&file, container, true);
    return file.ToVector<std::uint8_t>();
}

std::unique_ptr<TakesManager> LoadTakes(std::vector<std::uint8_t> bytes,
                                        std::unique_ptr<TrackItemComposite>& container,
                                        bool& needsConversion) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TrackItemComposite* read = nullptr;
    std::unique_ptr<TakesManager> takes(TakesManager::DeSerializeFromFile(&file, read, needsConversion));
    container.reset(read);
    return takes;
}
} // namespace

TEST(TakesSavedForm, PartsChunkRoundTripsByteForByte) {
    auto channel = TwoTakes();
    TakesManager* takes = channel->GetTakesManager();
    takes->SetTakeName(0, "verse");
    takes->SetDominantTakeSpan(TimeUnitSpan(0, 700), 0);
    takes->SetTakeMode(TakesManager::MergeHideLanes);
    TrackItemComposite container;
    container.AddItem(channel->GetNormalParts()->Clone());
    const auto saved = SaveTakes(*takes, &container);

    std::unique_ptr<TrackItemComposite> read;
    bool needsConversion = true;
    auto loaded = LoadTakes(saved, read, needsConversion);
    EXPECT_FALSE(needsConversion);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(loaded->GetNumTakes(), 2);
    EXPECT_EQ(loaded->GetTakeName(0), "verse");
    EXPECT_EQ(loaded->GetCurrentTake(), 1);
    EXPECT_EQ(loaded->GetParts(1)->GetItem(0)->GetOffset(), 500);
    EXPECT_EQ(loaded->GetDominantSpans().at(0), (std::vector<TimeUnitSpan>{{0, 700}}));
    EXPECT_EQ(SaveTakes(*loaded, read.get()), saved);
}

TEST(TakesSavedForm, OlderVersionsAskForConversionAndPunchInModeIsDropped) {
    TakesManager takes(nullptr);
    takes.SetTakeMode(TakesManager::MergeShowLanes | TakesManager::PunchInRecording);
    auto saved = SaveTakes(takes, nullptr);
    std::unique_ptr<TrackItemComposite> read;
    bool needsConversion = false;
    EXPECT_EQ(LoadTakes(saved, read, needsConversion)->GetTakeMode(), 1);
    EXPECT_FALSE(needsConversion);
    saved[8] = 3; // the block version
    EXPECT_EQ(LoadTakes(saved, read, needsConversion)->GetNumTakes(), 1);
    EXPECT_TRUE(needsConversion);

    auto damaged = SaveTakes(takes, nullptr);
    const std::int32_t many = 1 << 29;
    std::memcpy(&damaged[12 + 4], &many, 4); // the take count
    EXPECT_THROW(LoadTakes(damaged, read, needsConversion), QuendraException);
}

TEST(TakesSavedForm, OldTakeChunksKeepNamesAndCheckTheirTags) {
    TakesManager takes(nullptr);
    takes.AppendNewTake();
    takes.SetTakeName(1, "second");
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    takes.Serialize(&file);
    auto bytes = file.ToVector<std::uint8_t>();
    {
        BrixFiles::CMemoryFile in;
        in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        std::unique_ptr<TakesManager> loaded(TakesManager::DeSerialize(&in));
        ASSERT_EQ(loaded->GetNumTakes(), 2);
        EXPECT_EQ(loaded->GetTakeName(1), "second");
        EXPECT_EQ(loaded->GetParts(1)->GetItemCount(), 0);
    }
    bytes[8] = 'X';
    BrixFiles::CMemoryFile in;
    in.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    try {
        std::unique_ptr<TakesManager> loaded(TakesManager::DeSerialize(&in));
        FAIL() << "a wrong tag must be reported";
    } catch (const QuendraException& e) {
        EXPECT_NE(
            std::string(e.what()).find("Requested chunk TROGALTTK different from chunk on file = XROGALTTK"),
            std::string::npos)
            << e.what();
    }
}

TEST(TakeLanes, TwoTakesMergeIntoPiecesWithTheLastTakeDominant) {
    auto channel = TwoTakes();
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
    EXPECT_EQ(Spans(*merged), (std::vector<SpanOf>{{0, 499, 0}, {500, 999, 0}, {1000, 1499, 500}}));
    EXPECT_EQ(DominantTake(merged->GetItem(0)), 0);
    EXPECT_EQ(DominantTake(merged->GetItem(1)), 1);
    EXPECT_EQ(dynamic_cast<AudioLane*>(merged->GetItem(1))->GetSubItems().size(), 2u);
    EXPECT_EQ(DominantTake(merged->GetItem(2)), 1);
    EXPECT_EQ(Quendra::TakeLanes::GetOriginalPartFromMerged(merged.get(), 1, 0, nullptr), 0);

    channel->GetTakesManager()->SetDominantTakeSpan(TimeUnitSpan(0, 1499), 0);
    merged.reset(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
    EXPECT_EQ(DominantTake(merged->GetItem(1)), 0);
    EXPECT_EQ(merged->GetItem(1)->GetIndent(), 500) << "the lane item plays its dominant take";
}

TEST(TakeLanes, DominantTakeIsFoundWhenOtherTakesAreMissingFromAPiece) {
    auto channel = TwoTakes();
    TakesManager* takes = channel->GetTakesManager();
    takes->AddAndSelectEmptyTake();
    AddPart(*channel, 1100, 200);
    // Piece 1100..1299 holds takes 1 and 2 only; take 1 is made dominant.
    takes->SetDominantTakeSpan(TimeUnitSpan(1100, 1299), 1);
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
    TrackItem* piece = Quendra::TakeLanes::GetItemWithSameSpan(merged.get(), TimeUnitSpan(1100, 1299));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(DominantTake(piece), 1);
}

TEST(TakeLanes, CollapsedMergesKeepOneSubItemAndConsolidationKeepsTheComp) {
    auto channel = TwoTakes();
    std::unique_ptr<TrackItemComposite> merged(
        Quendra::TakeLanes::GetMergedTrackTakes(channel.get(), -2, TakesManager::MergeHideLanes));
    for (TrackItem* item : merged->Items()) {
        EXPECT_EQ(dynamic_cast<AudioLane*>(item)->GetSubItems().size(), 1u);
    }

    Quendra::TakeLanes::ConsolidateIntoSingleTake(channel.get());
    EXPECT_EQ(channel->GetTakesManager()->GetNumTakes(), 1);
    ASSERT_EQ(channel->GetNormalParts()->GetItemCount(), 3);
    for (TrackItem* item : channel->GetNormalParts()->Items()) {
        EXPECT_EQ(dynamic_cast<AudioLane*>(item), nullptr) << "plain parts";
    }
    EXPECT_EQ(Spans(*channel->GetNormalParts()),
              (std::vector<SpanOf>{{0, 499, 0}, {500, 999, 0}, {1000, 1499, 500}}));
}

TEST(TakeLanes, OneTakeOrOverlapModeGiveOneItemPerPart) {
    auto channel = MakeTrack();
    AddPart(*channel, 0, 1000);
    AddPart(*channel, 500, 1000);
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
    EXPECT_EQ(merged->GetItemCount(), 2);
    EXPECT_EQ(dynamic_cast<AudioLane*>(merged->GetItem(0)), nullptr);

    auto two = TwoTakes();
    two->GetTakesManager()->SetTakeMode(TakesManager::OverlapHideLanes);
    merged.reset(Quendra::TakeLanes::GetMergedTrackTakes(two.get()));
    EXPECT_EQ(Spans(*merged), (std::vector<SpanOf>{{0, 999, 0}, {500, 1499, 0}}));
}

class ChannelParts : public AudioFilesTest::TempDirTest {};

TEST_F(ChannelParts, AudioFilesAreAddedWithTheirHeadCutBeforeTimeZero) {
    auto channel = MakeTrack();
    EXPECT_EQ(channel->AddWaveFile(PathOf("none.wav")), -1);
    EXPECT_TRUE(channel->IsEmpty());
    const std::string path = PathOf("long.wav");
    ASSERT_TRUE(AudioFilesTest::WriteFile(path, AudioFilesTest::MakeFormat(1, 16, false, 44100),
                                          std::vector<std::uint8_t>(12000, 0)));
    const std::int64_t start = 0;
    const std::int64_t length = 5000;
    EXPECT_EQ(channel->AddWaveFile(path, -1000, start, length, false), 0);
    TrackItem* part = channel->GetParts()->GetItem(0);
    EXPECT_EQ(part->GetOffset(), 0);
    EXPECT_EQ(part->GetIndent(), 1000);
    EXPECT_EQ(part->GetLength(), 4000);
    EXPECT_FALSE(part->GetDirection().GetCompensateSamplingFreq());
}

TEST(ChannelPartsEditing, RoomIsFreeUpToWherePartsBegin) {
    auto channel = MakeTrack();
    EXPECT_TRUE(channel->IsThereRoom(0, 1000));
    AddPart(*channel, 1000, 500);
    EXPECT_TRUE(channel->IsThereRoom(0, 1000));
    EXPECT_FALSE(channel->IsThereRoom(0, 1001));
    EXPECT_FALSE(channel->IsThereRoom(1200, 10));
    EXPECT_TRUE(channel->IsThereRoom(1500, 10));
}

TEST(ChannelPartsEditing, BringingAPartToTheFrontSplitsThePartUnderIt) {
    auto channel = MakeTrack();
    std::unique_ptr<TrackItemPart> big(MakePart(0, 2000));
    big->SetVolume(-35, ChannelPart(), false);
    big->SetIsMuted(true, ChannelPart());
    big->SetColor(0x336699);
    big->SetFadeIn(100, ChannelPart(), false);
    big->SetFadeOut(300, ChannelPart(), false);
    big->GetDirection().speed = 2.0f;
    big->GetDirection().CookSpeedAndTranspose(); // 0..999 on the timeline
    channel->AddItem(big.get(), false, false);
    AddPart(*channel, 400, 200);
    channel->in_primo_piano(1, 0);

    TrackItemComposite* parts = channel->GetParts();
    parts->Sort();
    ASSERT_EQ(parts->GetItemCount(), 3);
    EXPECT_EQ(Describe(parts->GetItem(0)), (SpanOf{0, 399, 0}));
    EXPECT_EQ(Describe(parts->GetItem(1)), (SpanOf{400, 599, 0}));
    EXPECT_EQ(Describe(parts->GetItem(2)), (SpanOf{600, 999, 1200}));
    TrackItemPart* head = parts->GetItem(0)->GetWavefile();
    TrackItemPart* tail = parts->GetItem(2)->GetWavefile();
    EXPECT_EQ(head->GetFadeInRaw(), 100);
    EXPECT_EQ(head->GetFadeOutRaw(), 0);
    EXPECT_EQ(tail->GetFadeInRaw(), 0);
    EXPECT_EQ(tail->GetFadeOutRaw(), 300);
    EXPECT_EQ(tail->GetVolume(), -35);
    EXPECT_TRUE(tail->IsMuted());
    EXPECT_EQ(tail->GetColor() & 0xFFFFFF, 0x336699u);
    EXPECT_FLOAT_EQ(tail->GetDirection().cookedSpeed, 2.0f);
    EXPECT_NE(tail->GetUniqueId(), head->GetUniqueId());
}

TEST(ChannelPartsEditing, ZOrdersGoToFrontAndBackAndTheTopValueIncrements) {
    auto channel = MakeTrack();
    AddPart(*channel, 0, 100);
    AddPart(*channel, 50, 100);
    channel->SendToBack(1, false);
    EXPECT_EQ(channel->GetParts()->GetItem(1)->GetZOrder(), 0);
    EXPECT_EQ(channel->GetParts()->GetItem(0)->GetZOrder(), 1);
    const std::int32_t first = channel->GetMaxZorderIncremented();
    EXPECT_EQ(channel->GetMaxZorderIncremented(), first + 1);

    std::unique_ptr<Channel> copy(channel->Clone());
    EXPECT_EQ(copy->GetParts()->GetItemCount(), 2);
    EXPECT_NE(copy->GetParts()->GetItem(0), channel->GetParts()->GetItem(0));
    EXPECT_EQ(copy->GetTakesManager()->GetChannel(), copy.get());
}

TEST(TakeLanes, MidiTakesMergeAsMidiAndConsolidateWithTheirEvents) {
    std::unique_ptr<Channel> channel(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll));
    auto addMidi = [&](TimeUnit offset, int pitch) {
        TrackItemMIDI part;
        part.SetOffset(offset);
        part.GetMidilist()->AddEvent(
            new MidiEventNote(static_cast<float>(pitch), 100.0f, 0, MBT(1, 1, 0), MBT(1, 2, 0)), false,
            false);
        part.SetLength(44100);
        channel->AddItem(&part, false, false);
    };
    addMidi(0, 60);
    channel->GetTakesManager()->AddAndSelectEmptyTake();
    addMidi(22050, 64);
    std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
    ASSERT_EQ(merged->GetItemCount(), 3);
    for (TrackItem* item : merged->Items()) {
        EXPECT_NE(item->GetLanePart<TrackItemMIDI>(), nullptr);
        EXPECT_EQ(item->GetLanePart<TrackItemPart>(), nullptr);
    }
    Quendra::TakeLanes::ConsolidateIntoSingleTake(channel.get());
    ASSERT_EQ(channel->GetNormalParts()->GetItemCount(), 3);
    TrackItemMIDI* first = channel->GetNormalParts()->GetItem(0)->GetItemMIDI();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetMidilist()->GetFirst()->GetKey(), 60);
    TrackItemMIDI* last = channel->GetNormalParts()->GetItem(2)->GetItemMIDI();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetMidilist()->GetFirst()->GetKey(), 64);
}

TEST(TakeLanes, LaneItemsOfBothKindsAnswerAsLanes) {
    Quendra::TrackItemLane<TrackItemMIDI> midi;
    Quendra::TrackItemLane<TrackItemPart> audio;
    EXPECT_NE(static_cast<TrackItem&>(midi).GetLaneBase(), nullptr);
    EXPECT_NE(static_cast<TrackItem&>(audio).GetLaneBase(), nullptr);
    TrackItemMIDI source;
    std::unique_ptr<TrackItem> made(Quendra::TakeLanes::CreateCompositeFrom(&source, 0));
    EXPECT_NE(made->GetLaneBase(), nullptr);
    EXPECT_NE(made->GetLanePart<TrackItemMIDI>(), nullptr);
    TrackItemWithBackData<TrackItemMIDI> back;
    std::unique_ptr<TrackItem> fromBack(Quendra::TakeLanes::CreateCompositeFrom(&back, 0));
    EXPECT_NE(fromBack->GetLaneBase(), nullptr);
}

TEST(ChannelPartsEditing, SelectablePartsFollowTheTakesShownAndGroupIdsAreFree) {
    auto channel = TwoTakes();
    std::vector<std::pair<int, int>> seen;
    VisitChannelSelectableParts(channel.get(), [&seen](TrackItem*, ChannelPart address) {
        seen.emplace_back(address.lane, address.part);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    channel->GetTakesManager()->SetTakeMode(Quendra::AppLogic::TakesManager::KeepSeparate);
    seen.clear();
    VisitChannelSelectableParts(channel.get(), [&seen](TrackItem*, ChannelPart address) {
        seen.emplace_back(address.lane, address.part);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}}));

    const int first = Quendra::EditingEngine::GetNewGroupId(nullptr);
    EXPECT_NE(Quendra::EditingEngine::GetNewGroupId(nullptr), first);
    EXPECT_EQ(GetWaveOriginatorString(), "Quendra Studio (Linux)");
}

TEST(PartAddresses, CompareWithWildcardsAndSortByChannelThenPart) {
    const ChannelPart invalid = ChannelPart::Invalid;
    EXPECT_EQ(invalid, ChannelPart::Invalid);
    EXPECT_EQ(ChannelPart(2, StripeID(StripeModes::Any, 3), -1), ChannelPart(2, StripeID(0, 7), -1));
    EXPECT_LT(ChannelPart(3, StripeID(0, 1), -1), ChannelPart(0, StripeID(0, 2), -1));
    EXPECT_LT(ChannelPart(9, StripeID(0, 5), -1), ChannelPart(1, StripeID(1, 0), -1));
    EXPECT_LT(ChannelPart(1, StripeID(0, 1), 0), ChannelPart(1, StripeID(0, 1), 1));

    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    const ChannelPart address(4, StripeID(2, 6), 1);
    address.Serialize(&file);
    EXPECT_EQ(file.GetLength(), 12 + 20 + 8);
    file.Seek(0, BrixFiles::kSeekBegin);
    ChannelPart back;
    back.DeSerialize(&file);
    EXPECT_EQ(back.part, 4);
    EXPECT_EQ(back.channel, StripeID(2, 6));
    EXPECT_EQ(back.lane, 1);
    EXPECT_EQ(Quendra::UI::GetPartChecked(nullptr, ChannelPart::Invalid), nullptr);
}

TEST(PartAddresses, LoopedPartsShareSourceIndentAndGroup) {
    std::unique_ptr<TrackItemPart> a(MakePart(0, 1000, 0, 1.0f, "Loop.wav"));
    std::unique_ptr<TrackItemPart> b(MakePart(1000, 1000, 0, 1.0f, "loop.WAV"));
    a->SetGroupId(5);
    b->SetGroupId(5);
    EXPECT_TRUE(TrackPartsBase::AreBackToBack<TrackItem>(*a, *b));
    EXPECT_TRUE(TrackPartsBase::AreLooped({a.get()}, {b.get()}));
    b->SetOffset(1001);
    EXPECT_FALSE(TrackPartsBase::AreBackToBack<TrackItem>(*a, *b));
    b->SetOffset(1000);
    a->SetGroupId(-1);
    b->SetGroupId(-1);
    EXPECT_FALSE(TrackPartsBase::AreLooped({a.get()}, {b.get()}));

    TrackPartsItems empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.get_length(3), -1);
    auto channel = MakeTrack();
    AddPart(*channel, 0, 1000);
    AddPart(*channel, 500, 1000);
    TrackPartsChannel view(channel.get());
    EXPECT_EQ(view.get_length(7), 1500);
    EXPECT_TRUE(view.PartOverlapsWithAnyOtherPart(0));
    view.RemoveOverlapping();
    EXPECT_FALSE(view.PartOverlapsWithAnyOtherPart(0));
    EXPECT_EQ(view.Count(), 2);
}

TEST(ChannelEnvelopes, NumbersNameEnvelopesWithTheirDefaults) {
    auto channel = MakeTrack();
    float value = -5.0f;
    EXPECT_EQ(channel->prendi_evol(3, &value), channel->GetAutomation(Quendra::EnvelopeSendVolume, 1));
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(channel->prendi_evol(4, &value), channel->GetAutomation(Quendra::EnvelopeSendPan, 1));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(channel->prendi_evol(65), nullptr);
    EXPECT_EQ(channel->GetAutomation(Quendra::EnvelopeSendVolume, 32), nullptr);
    EXPECT_EQ(channel->GetAutomation(Quendra::EnvelopeSendPan, -1), nullptr);

    vol_evol* volume = channel->GetAutomation(Quendra::EnvelopeVolume, 0);
    (*volume)[100] = vol_evol_data(0.5f);
    (*volume)[900] = vol_evol_data(0.25f);
    channel->cancella_volumi();
    ASSERT_EQ(volume->size(), 1u);
    EXPECT_EQ(volume->nodes.begin()->first, 0);
    EXPECT_EQ(volume->nodes.begin()->second.value, 1.0f);
}

TEST(ChannelEnvelopes, CopiesTakeOnlyTheSendsInUse) {
    auto source = MakeTrack();
    auto target = MakeTrack();
    source->SetNumSendOutputs(2, false, false, false);
    (*source->GetAutomation(Quendra::EnvelopeSendVolume, 1))[10] = vol_evol_data(0.3f);
    (*source->GetAutomation(Quendra::EnvelopeSendVolume, 5))[10] = vol_evol_data(0.3f);
    (*target->GetAutomation(Quendra::EnvelopeSendVolume, 5))[20] = vol_evol_data(0.7f);
    target->CopyAutomations(*source);
    EXPECT_EQ(target->GetAutomation(Quendra::EnvelopeSendVolume, 1)->size(), 1u);
    EXPECT_EQ(target->GetAutomation(Quendra::EnvelopeSendVolume, 5)->nodes.begin()->first, 20);
}

TEST(ChannelEnvelopes, LanesFollowTheTakesViewAndRatesScaleEverything) {
    auto channel = TwoTakes();
    channel->AddEnvelopeSubtrack(Quendra::EnvelopePan);
    channel->AddEnvelopeSubtrack(Quendra::EnvelopePan);
    EXPECT_EQ(channel->GetEnvelopesNum(), 3);
    EXPECT_EQ(channel->GetEnvelopesMode(0), Quendra::EnvelopePan);
    channel->SetShowExpandedSubtracks(true);
    EXPECT_EQ(channel->GetTakesManager()->GetTakeMode(), TakesManager::MergeHideLanes);
    channel->EraseEnvelope(0);
    EXPECT_EQ(channel->EraseEnvelope(0), 1);
    EXPECT_FALSE(channel->GetShowExpandedSubtracks());
    EXPECT_EQ(channel->GetTakesManager()->GetTakeMode(), TakesManager::MergeShowLanes);

    (*channel->GetAutomation(Quendra::EnvelopeVolume, 0))[44100] = vol_evol_data(0.5f);
    channel->GetTakesManager()->SetDominantTakeSpan(TimeUnitSpan(100, 200), 0);
    channel->ConformToSamplingFrequencyEnvelopesAndPlugins(88200, 44100);
    EXPECT_EQ(channel->GetAutomation(Quendra::EnvelopeVolume, 0)->nodes.lower_bound(1)->first, 88200);
    EXPECT_EQ(channel->GetTakesManager()->GetDominantSpans().at(0).front(), TimeUnitSpan(200, 400));
}

TEST_F(ChannelParts, FrozenAudioPlaysInsteadOfThePartsAndBouncesIntoThem) {
    auto channel = TwoTakes();
    const std::string path = PathOf("frozen.wav");
    ASSERT_TRUE(AudioFilesTest::WriteFile(path, AudioFilesTest::MakeFormat(1, 16, false, 44100),
                                          std::vector<std::uint8_t>(4000, 0)));
    channel->FreezeWith(path, TimeUnitSpan(100, 1099), 300, true);
    EXPECT_TRUE(channel->IsFrozen());
    EXPECT_TRUE(channel->HasBeenFrozen());
    ASSERT_EQ(channel->GetParts(), channel->GetFrozenParts());
    TrackItem* rendered = channel->GetParts()->GetItem(0);
    EXPECT_EQ(rendered->GetOffset(), 0) << "the latency moves the file before time 0, where it is cut";
    EXPECT_EQ(rendered->GetIndent(), 200);
    EXPECT_EQ(rendered->GetLength(), 800);
    CFileWave file(1, path, CFileWave::kOpenRead);
    ASSERT_NE(file.get_bwf_chunk(), nullptr);
    const std::string chunk(reinterpret_cast<const char*>(file.get_bwf_chunk()), file.get_bwf_chunk_size());
    EXPECT_NE(chunk.find("Created by"), std::string::npos);
    EXPECT_NE(chunk.find("Quendra Studio (Linux)"), std::string::npos);

    channel->FreeFrozenResources();
    EXPECT_TRUE(channel->HasBeenFrozen()) << "a frozen channel keeps its rendered part";

    channel->BounceFrozen(true);
    EXPECT_FALSE(channel->HasBeenFrozen());
    channel->SetFrozen(false);
    EXPECT_EQ(channel->GetParts(), channel->GetNormalParts());
    EXPECT_EQ(channel->GetNormalParts()->GetItemCount(), 2);

    channel->FreezeWith(path, TimeUnitSpan(0, 999), 0, true);
    channel->BounceFrozen(false);
    EXPECT_EQ(channel->GetNormalParts()->GetItemCount(), 1);
    EXPECT_EQ(channel->GetTakesManager()->GetNumTakes(), 1);
}

TEST_F(ChannelParts, TracksAreStereoSourcesWhenAnAudioPartIsStereo) {
    auto channel = MakeTrack();
    EXPECT_FALSE(channel->IsStereoSource());
    const std::string mono = PathOf("mono.wav");
    const std::string stereo = PathOf("stereo.wav");
    ASSERT_TRUE(AudioFilesTest::WriteFile(mono, AudioFilesTest::MakeFormat(1, 16, false, 44100),
                                          std::vector<std::uint8_t>(400, 0)));
    ASSERT_TRUE(AudioFilesTest::WriteFile(stereo, AudioFilesTest::MakeFormat(2, 16, false, 44100),
                                          std::vector<std::uint8_t>(800, 0)));
    channel->AddWaveFile(mono);
    EXPECT_FALSE(channel->IsStereoSource());
    channel->GetTakesManager()->AddAndSelectEmptyTake();
    channel->AddWaveFile(stereo, 1000);
    channel->GetTakesManager()->SelectTake(0);
    EXPECT_TRUE(channel->IsStereoSource()) << "a stereo part of another take counts";
}

TEST(SongParts, ChannelsPlayWhereTheirPartsOrTheirSourcesPlay) {
    Song song;
    Channel* track = Channel::Create(StripeModes::Tracks, 0, 0);
    song.AddChannel(track, false, true);
    AddPart(*track, 1000, 500);
    Channel* aux = Channel::Create(StripeModes::Aux, 0, 0);
    song.AddChannel(aux, false, true);
    EXPECT_EQ(song.GetSongLength(), 1500);
    EXPECT_EQ(song.GetChannelPlayingSpan(track), TimeUnitSpan(1000, 1499));
    EXPECT_EQ(song.GetChannelPlayingSpan(aux), TimeUnitSpan(0, 1500));
}
