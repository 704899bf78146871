#include "UndoFixture.h"

#include "QuendraCore/TrackContent/TrackItemComposite.h"
#include "QuendraCore/TrackContent/tests/Parts.h"
#include "QuendraCore/Undo/SongTrackSelection.h"
#include "QuendraCore/Undo/Undo.h"

#include <memory>

#include <string>
#include <vector>

using namespace undotest;

namespace {

StripeID Master(int i) {
    return StripeID(StripeModes::Masters, i);
}

std::vector<StripeID> List(Quendra::Model::Iterator<StripeID>* iterator) {
    std::vector<StripeID> ids;
    for (; !iterator->IsDone(); iterator->Next()) {
        ids.push_back(iterator->CurrentItem());
    }
    iterator->Release();
    return ids;
}

// Counts every delegate of the selection.
class SelectionFixture : public UndoFixture {
protected:
    void SetUp() override {
        host.properties.outputs = 6;
        UndoFixture::SetUp();
        for (int i = 4; i < 8; ++i) {
            songtest::Add(*song, StripeModes::Tracks);
        }
        view = Song::CurrentView();
        view->ResetSelection();
        view->SetSingleSelection(false);
        tokens.push_back(
            view->OnCurrentChannelChanged.Add([this](StripeIDType id) { current.push_back(id); }));
        tokens.push_back(
            view->OnChannelSelectionChanged.Add([this](StripeIDType id) { selectionChanged.push_back(id); }));
        tokens.push_back(view->OnCurrentPartChanged.Add([this](ChannelPart part) { parts.push_back(part); }));
        tokens.push_back(view->OnTrackAndPartSelected.Add([this] { ++trackAndPart; }));
        tokens.push_back(view->OnChannelSelected.Add([this] { ++channelSelected; }));
        Quendra::TimeSelection::inizio_selezione = 0;
        Quendra::TimeSelection::fine_selezione = 0;
    }
    void TearDown() override {
        view->OnCurrentChannelChanged.Remove(tokens[0]);
        view->OnChannelSelectionChanged.Remove(tokens[1]);
        view->OnCurrentPartChanged.Remove(tokens[2]);
        view->OnTrackAndPartSelected.Remove(tokens[3]);
        view->OnChannelSelected.Remove(tokens[4]);
        view->ResetSelection();
        view->SetSingleSelection(false);
        Quendra::TimeSelection::inizio_selezione = 0;
        Quendra::TimeSelection::fine_selezione = 0;
        UndoFixture::TearDown();
    }
    void ClearCounts() {
        current.clear();
        selectionChanged.clear();
        parts.clear();
        trackAndPart = 0;
        channelSelected = 0;
    }
    StripeIDType Type(StripeID id) { return StripeID::ToStripeIDType(id, song->GetChannelManager(), false); }
    // What a channel header's own click does.
    std::function<void(StripeID, bool)> Click() {
        return [this](StripeID id, bool add) { view->SelectChannel(id, false, add); };
    }

    SongTrackSelection* view = nullptr;
    std::vector<std::uint64_t> tokens;
    std::vector<StripeIDType> current;
    std::vector<StripeIDType> selectionChanged;
    std::vector<ChannelPart> parts;
    int trackAndPart = 0;
    int channelSelected = 0;
};

} // namespace

TEST_F(SelectionFixture, AFreshSelectionHasNoCurrentTrack) {
    EXPECT_EQ(view->GetSelectedTrack(), 0);
    EXPECT_TRUE(view->NoTrackSelected());
    EXPECT_TRUE(view->GetSelectedChannelSet().empty());
    EXPECT_FALSE(view->IsAnyPartSelected());
    view->SetTracciacorrente(SongTrackSelection::kNoChannel);
    EXPECT_EQ(view->GetSelectedChannel(), Type(Master(0)));
    EXPECT_TRUE(current.empty());
}

TEST_F(SelectionFixture, SettingTheCurrentChannelNotifiesChanges) {
    view->SetTracciacorrente(2);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0], Type(TrackId(2)));
    EXPECT_EQ(selectionChanged, std::vector<StripeIDType>{StripeIDType::Invalid});
    EXPECT_EQ(view->GetSelectedTrackID(), Type(TrackId(2)));

    view->SetTracciacorrente(2);
    EXPECT_EQ(current.size(), 1u);

    view->SetTracciacorrente(Master(1));
    EXPECT_EQ(view->GetSelectedTrackNoCheck(), -1);
    EXPECT_EQ(selectionChanged.back(), Type(TrackId(2)));
    EXPECT_EQ(current.back(), Type(Master(1)));
    EXPECT_EQ(view->GetSelectedChannel(), Type(Master(1)));

    // From a channel that is not a track the previous one is not named.
    view->SetTracciacorrente(3);
    EXPECT_EQ(selectionChanged.back(), StripeIDType::Invalid);

    view->SetQuiet(true);
    view->SetTracciacorrente(5);
    EXPECT_EQ(current.size(), 3u);
    view->SetQuiet(false);

    view->SetTracciacorrente(-1);
    EXPECT_EQ(current.back(), StripeIDType::Invalid);
    const std::size_t fired = current.size();
    view->SetTracciacorrente(-1);
    EXPECT_EQ(current.size(), fired);
}

TEST_F(SelectionFixture, ClicksReplaceOrToggleTheSelection) {
    view->SelectTrack(2, false);
    view->SelectTrack(5, false);
    EXPECT_TRUE(view->IsTrackSelectedNoPart(TrackId(2)));
    EXPECT_EQ(view->GetSelectedTrack(), 5);
    EXPECT_FALSE(view->IsSingleSelection());
    EXPECT_EQ(List(view->GetSelectedTracksEx(true)).size(), 8u);
    EXPECT_TRUE(List(view->GetSelectedTracksEx(false)).empty());

    // A click on a track already selected keeps the others.
    ClearCounts();
    view->SelectTrack(2, false, false);
    EXPECT_EQ(view->GetSelectedChannelSet().size(), 2u);
    EXPECT_EQ(channelSelected, 1);
    // A click on another one replaces them.
    view->SelectTrack(3, false, false);
    EXPECT_EQ(view->GetSelectedChannelSet(), std::set<StripeID>{TrackId(3)});
    EXPECT_EQ(parts.size(), 3u); // the part cleared, then the current part of 2 and of 3
    EXPECT_EQ(parts.back().part, -1);

    // With the shortcut key a second click deselects.
    host.facade.shortcut = true;
    view->SelectTrack(6, false, false);
    EXPECT_EQ(view->GetSelectedChannelSet().size(), 2u);
    view->SelectTrack(6, false, false);
    EXPECT_EQ(view->GetSelectedChannelSet(), std::set<StripeID>{TrackId(3)});
    EXPECT_EQ(view->GetSelectedTrack(), 3);
    host.facade.shortcut = false;

    EXPECT_EQ(view->GetChannelsForGroupEdit(TrackId(3)), std::vector<StripeID>{TrackId(3)});
    EXPECT_EQ(view->GetChannelsForGroupEdit(TrackId(4)), std::vector<StripeID>{TrackId(4)});
}

TEST_F(SelectionFixture, RangeClicksSelectTheChannelsBetween) {
    const std::vector<StripeID> order = {Master(0), Master(1), Master(2), Master(3), Master(4), Master(5)};
    view->SelectChannelClicked(Master(0), false, order, Click());
    view->SelectChannelClicked(Master(3), true, order, Click());
    EXPECT_EQ(view->GetSelectedChannelSet(),
              (std::set<StripeID>{Master(0), Master(1), Master(2), Master(3)}));
    EXPECT_EQ(view->GetCurrentChannel(), Master(3));
    EXPECT_EQ(view->GetChannelsForGroupEdit(Master(1)).size(), 4u);

    // The current channel missing from the order: the clicked one alone.
    view->SelectChannelClicked(TrackId(1), false, order, Click());
    view->SelectChannelClicked(Master(4), true, order, Click());
    EXPECT_EQ(view->GetSelectedChannelSet(), (std::set<StripeID>{TrackId(1), Master(4)}));

    EXPECT_EQ(SongTrackSelection::ChannelsBetween(order, Master(4), Master(2)),
              (std::vector<StripeID>{Master(2), Master(3), Master(4)}));
    EXPECT_TRUE(SongTrackSelection::ChannelsBetween(order, Master(4), TrackId(0)).empty());
}

TEST_F(SelectionFixture, DeselectingTheCurrentChannelMovesTheCurrentOne) {
    view->SelectTrack(1, false);
    view->SelectTrack(4, false);
    ClearCounts();
    view->DeSelectChannel(TrackId(4));
    EXPECT_EQ(view->GetSelectedTrack(), 1);
    EXPECT_EQ(selectionChanged.back(), Type(TrackId(4)));
    ClearCounts();
    view->DeSelectTrack(1);
    EXPECT_TRUE(view->NoTrackSelected());
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(selectionChanged, std::vector<StripeIDType>{Type(TrackId(1))});
}

TEST_F(SelectionFixture, AskingForTheSelectedTracksSelectsTheCurrentOne) {
    view->SetTracciacorrente(1);
    EXPECT_TRUE(view->GetSelectedChannelSet().empty());
    EXPECT_EQ(List(view->GetSelectedTracks(false)), std::vector<StripeID>{TrackId(1)});
    EXPECT_EQ(view->GetSelectedChannelSet(), std::set<StripeID>{TrackId(1)});
    EXPECT_TRUE(view->IsAnyTrackSelected());
    EXPECT_TRUE(view->IsTrackSelectedAlsoSingle(1));
    EXPECT_TRUE(view->IsChannelSelected(TrackId(1), false));
    EXPECT_FALSE(view->IsChannelSelected(TrackId(2), true));
}

TEST_F(SelectionFixture, SelectAllMakesTheLastTrackCurrent) {
    view->SelectAll();
    EXPECT_EQ(view->GetSelectedChannelSet().size(), 8u);
    EXPECT_EQ(view->GetSelectedTrack(), 7);
    EXPECT_EQ(channelSelected, 8);
}

TEST_F(SelectionFixture, PartsOutsideTheTrackLeaveNoCurrentPart) {
    view->SetTracciacorrente(2);
    ClearCounts();
    view->SelectPart(7, -1);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, -1);
    EXPECT_EQ(parts[0].channel, TrackId(2));
    EXPECT_EQ(view->GetSelectedPart().part, -1);
}

TEST_F(SelectionFixture, TrackAndPartSelection) {
    struct Case {
        int track;
        bool exclusive;
        bool add;
        bool keep;
        std::set<StripeID> selected;
        int fired;
    };
    const Case cases[] = {
        {3, true, true, false, {TrackId(1)}, 0},
        {-1, false, false, true, {TrackId(1)}, 0},
        {-1, false, false, false, {}, 1},
        {3, false, false, false, {TrackId(3)}, 1},
        {3, false, true, false, {TrackId(1), TrackId(3)}, 1},
        {3, true, false, false, {TrackId(3)}, 1},
    };
    for (const Case& c : cases) {
        view->ResetSelection();
        view->SelectTrack(1, true);
        ClearCounts();
        view->SelectTrackAndPart(c.track, -1, -1, c.exclusive, c.add, c.keep);
        EXPECT_EQ(view->GetSelectedChannelSet(), c.selected) << c.track << c.exclusive << c.add << c.keep;
        EXPECT_EQ(trackAndPart, c.fired);
    }
}

TEST_F(SelectionFixture, MissingChannelsResetTheSelection) {
    view->SelectTrack(6, false);
    view->SelectTrack(7, false);
    song->DeleteChannel(StripeModes::Tracks, 7, false, false, false);
    EXPECT_TRUE(view->ResetSelectedChannelsIfNotValid());
    EXPECT_TRUE(view->GetSelectedChannelSet().empty());
    EXPECT_TRUE(view->NoTrackSelected());

    view->SetTracciacorrente(6);
    song->DeleteChannel(StripeModes::Tracks, 6, false, false, false);
    view->SanityCheck();
    EXPECT_EQ(view->GetSelectedTrackNoCheck(), 5);
}

TEST_F(SelectionFixture, TheRestoreGuardSelectsTheChannelsAgain) {
    view->SelectTrack(2, false);
    view->SelectTrack(4, false);
    {
        AutoRestoreSongTrackSelection guard;
        view->ResetSelection();
        view->SelectTrack(0, true);
    }
    EXPECT_TRUE(view->IsTrackSelectedNoPart(TrackId(2)));
    EXPECT_TRUE(view->IsTrackSelectedNoPart(TrackId(4)));
}

TEST_F(SelectionFixture, ANewTrackAddedAfterTheSelectionIsSelected) {
    view->SelectTrack(2, true);
    SetMoveNewChannelAfterSelected(true);
    const int index =
        song->AddChannelAndMoveItUp(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Audio), true);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(view->GetSelectedTrack(), 3);
    EXPECT_EQ(view->GetSelectedChannelSet(), std::set<StripeID>{TrackId(3)});
}

TEST_F(SelectionFixture, TheTimeSelectionChangesThroughOneUndoableStepPerDrag) {
    Quendra::TimeSelection& time = view->GetTimeSelection();
    EXPECT_TRUE(time.IsSelectionNull());
    int changes = 0;
    const auto token = time.OnSelectionChanged.Add([&](bool) { ++changes; });

    time.SetSelectionSpan(TimeUnitSpan(1000, 2000), false, true);
    EXPECT_EQ(changes, 1);
    time.SetSelectionSpan(TimeUnitSpan(1000, 2000), true, true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(host.facade.selectionChanges.empty());

    time.OnBeginSelectionDrag();
    time.SetSelectionSpan(TimeUnitSpan(1000, 5000), false, false);
    time.DoSetSelectionSpan(TimeUnitSpan(1000, 8000), false);
    time.SetSelectionSpanEndDragging(TimeUnitSpan(1000, 8000));
    EXPECT_FALSE(time.IsDragging());
    using Range = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(host.facade.selectionChanges, (std::vector<Range>{{1000, 2000}, {1000, 8000}}));
    // The application's command applies the range; until then the range
    // before the drag stands.
    EXPECT_EQ(time.GetSpan(), TimeUnitSpan(1000, 2000));
    int ended = 0;
    time.OnDragEnded.Add([&] { ++ended; });
    time.OnEndSelectionDrag();
    EXPECT_EQ(ended, 1);
    time.OnSelectionChanged.Remove(token);
    time.OnDragEnded.Clear();
}

TEST_F(SelectionFixture, PartsToProcessFallBackToWholeTracksAndSelectedParts) {
    EXPECT_TRUE(view->GetSelectedPartsWithSpan().empty());
    view->SelectTrack(1, true);
    // A track the range does not touch counts as a whole when asked for.
    Quendra::TimeSelection::inizio_selezione = 100;
    Quendra::TimeSelection::fine_selezione = 48000;
    auto entries = view->GetSelectedPartsWithSpan();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].part.part, -1);
    EXPECT_EQ(entries[0].part.channel, TrackId(1));
    EXPECT_TRUE(entries[0].span.IsVoid());
    Quendra::Model::IteratorPtr<ChannelPart> untouched(
        view->GetSelectedParts(TimeUnitSpan(100, 48000), false));
    EXPECT_TRUE(untouched->IsDone());
    // A null range lists the selected parts (none here).
    Quendra::TimeSelection::inizio_selezione = 48000;
    EXPECT_TRUE(view->GetSelectedPartsWithSpan().empty());
}

namespace {

TrackItem* AddPart(Song* song, int track, TimeUnit offset, const std::string& name = "missing.wav") {
    Channel* channel = song->GetChannelManager()->GetChannel(StripeModes::Tracks, track);
    std::unique_ptr<TrackItemPart> part(trackcontent::MakePart(offset, 1000, 0, 1.0f, name));
    return channel->GetParts()->GetItem(channel->AddItem(part.get(), false, false));
}

} // namespace

TEST_F(SelectionFixture, SelectedPartsAreTheFlagsOfTheTracksParts) {
    TrackItem* first = AddPart(song, 1, 0);
    TrackItem* second = AddPart(song, 1, 5000);
    EXPECT_FALSE(view->IsAnyPartSelected());

    view->AddSelectedPart(ChannelPart(1, TrackId(1), -1));
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(view->IsPartSelected(ChannelPart(1, TrackId(1), -1)));
    EXPECT_TRUE(view->IsAnyPartSelected());
    std::vector<ChannelPart> listed;
    Quendra::Model::IteratorPtr<ChannelPart> selected(view->GetSelectedParts());
    for (selected->First(); !selected->IsDone(); selected->Next()) {
        listed.push_back(selected->CurrentItem());
    }
    EXPECT_EQ(listed, std::vector<ChannelPart>{ChannelPart(1, TrackId(1), -1)});

    // A part that does not exist is never selected.
    view->AddSelectedPart(ChannelPart(5, TrackId(1), -1));
    EXPECT_FALSE(view->IsPartSelected(ChannelPart(5, TrackId(1), -1)));

    view->RemoveSelectedPart(ChannelPart(1, TrackId(1), -1));
    EXPECT_FALSE(second->IsSelected());
    EXPECT_FALSE(view->IsAnyPartSelected());
}

TEST_F(SelectionFixture, PartsToProcessAreThePartsTheRangeCrosses) {
    AddPart(song, 1, 0);
    AddPart(song, 1, 5000);
    AddPart(song, 1, 9000);
    view->SelectTrack(1, true);
    std::vector<std::pair<int, TimeUnitSpan>> entries;
    Quendra::Model::IteratorPtr<Quendra::PartToProcess> parts(
        view->GetSelectedPartsWithSpan(TimeUnitSpan(500, 5500), false));
    for (parts->First(); !parts->IsDone(); parts->Next()) {
        entries.emplace_back(parts->CurrentItem().part.part, parts->CurrentItem().span);
    }
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, 0);
    EXPECT_EQ(entries[0].second.start, 500);
    EXPECT_EQ(entries[0].second.end, 999);
    EXPECT_EQ(entries[1].first, 1);
    EXPECT_EQ(entries[1].second.start, 5000);
    EXPECT_EQ(entries[1].second.end, 5500);
}

TEST_F(SelectionFixture, RenamingAFileRenamesItsPartsWithoutRegardToCase) {
    TrackItem* a = AddPart(song, 1, 0, "Take 1.wav");
    TrackItem* b = AddPart(song, 2, 0, "take 1.WAV");
    TrackItem* other = AddPart(song, 2, 3000, "Take 10.wav");
    EXPECT_EQ(sostituisci_nome("Comp.wav", "TAKE 1.wav", song), 2);
    EXPECT_EQ(a->GetName(), "Comp.wav");
    EXPECT_EQ(b->GetName(), "Comp.wav");
    EXPECT_EQ(other->GetName(), "Take 10.wav");
    EXPECT_EQ(sostituisci_nome("x.wav", "TAKE 1.wav", song), 0);
}
