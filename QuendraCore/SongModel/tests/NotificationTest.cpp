#include "QuendraCore/SongModel/Notification.h"

#include <gtest/gtest.h>

using namespace Quendra::ObserverEvents;

namespace {

class Counter : public Observer {
public:
    int updates = 0;
    void Update(Subject*, ObserverNotifyEvent*) override { ++updates; }
};

class CountingUpdater : public ControlUpdater {
public:
    int controls = 0;
    void UpdateControl(Subject*, ObserverNotifyEvent*) override { ++controls; }
};

// Counts deletions so the test sees every event ended exactly once.
int deleted = 0;
class TrackedEvent : public MixerObserverEvent {
public:
    using MixerObserverEvent::MixerObserverEvent;
    ~TrackedEvent() override { ++deleted; }
};

} // namespace

TEST(MixerEvents, WildcardTypeAndChannelRules) {
    MixerObserverEvent filter(11, 0, 0, kAnyStripe);
    MixerObserverEvent event(11, 0, 0, StripeID(0, 3));
    EXPECT_TRUE(filter.Match(&event));
    EXPECT_FALSE(filter.Match(nullptr));

    MixerObserverEventNoWildcardsType strict(5, 0, 0, kAnyStripe);
    MixerObserverEvent typeZero(0, 0, 0, kAnyStripe);
    EXPECT_FALSE(strict.Match(&typeZero));
}

TEST(MixerEvents, ChannelMatchingTable) {
    MixerObserverEvent filter(3, 0, 0, StripeID(0, 2));
    struct Case {
        StripeID channel;
        bool matches;
    };
    const Case cases[] = {
        {StripeID(0, 2), true},  {StripeID(0, -1), true}, {StripeID(4, 7), true},
        {StripeID(0, 3), false}, {StripeID(1, 2), false},
    };
    for (const Case& c : cases) {
        MixerObserverEvent event(3, 0, 0, c.channel);
        EXPECT_EQ(filter.Match(&event), c.matches) << c.channel.ToString();
    }
    filter.channelFilter = [](StripeID id) { return id.GetIndex() == 3; };
    MixerObserverEvent three(3, 0, 0, StripeID(0, 3));
    EXPECT_TRUE(filter.Match(&three));

    MixerObserverEvent anyType(0, 0, 0, StripeID(2, 5));
    MixerObserverEvent other(3, 0, 0, StripeID(0, 1));
    EXPECT_TRUE(anyType.Match(&other));
}

TEST(MixerEvents, FieldWildcardsAndNoWildcardKind) {
    MixerObserverEvent filter(3, 5, 2, kAnyStripe);
    MixerObserverEvent levelOnly(3, 0, 2, kAnyStripe, 4);
    EXPECT_TRUE(filter.Match(&levelOnly));
    MixerObserverEvent otherLevel(3, 6, 2, kAnyStripe);
    EXPECT_FALSE(filter.Match(&otherLevel));

    MixerObserverEventNoWildcards exact(3, 24, 1, kAnyStripe);
    MixerObserverEvent wild(3, 0, 1, kAnyStripe);
    EXPECT_FALSE(exact.Match(&wild));
    MixerObserverEvent same(3, 24, 1, StripeID(0, 1));
    EXPECT_TRUE(exact.Match(&same));
}

TEST(Subjects, NestedSuspensionAndEventsEndedOnce) {
    Subject subject;
    Counter counter;
    subject.Attach(&counter);
    subject.Attach(&counter);
    deleted = 0;
    {
        Subject::NotifySuspend outer;
        { Subject::NotifySuspend inner; }
        subject.Notify(new TrackedEvent(3, 0, 0, kAnyStripe));
        EXPECT_EQ(counter.updates, 0);
        EXPECT_EQ(deleted, 1);
    }
    subject.Notify(new TrackedEvent(3, 0, 0, kAnyStripe));
    EXPECT_EQ(counter.updates, 2); // attached twice
    EXPECT_EQ(deleted, 2);
    subject.Detach(&counter);
    subject.Notify(nullptr);
    EXPECT_EQ(counter.updates, 2);
}

TEST(Subjects, DeferringSubjectLeavesEventAliveAndUpdaterTakesFirstMatch) {
    SubjectDeferDoneNotify relay;
    CountingUpdater updater;
    updater.AddFilter(new MixerObserverEvent(3, 5, 2, kAnyStripe));
    updater.AddFilter(new MixerObserverEvent(3, 0, 0, kAnyStripe));
    relay.Attach(&updater);
    deleted = 0;
    auto* event = new TrackedEvent(3, 5, 2, StripeID(0, 1));
    relay.Notify(event);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(updater.controls, 1);
    event->DoneNotifying();
    EXPECT_EQ(deleted, 1);

    OutToChanNotifyEvent a;
    OutToChanNotifyEvent b;
    MixerObserverEvent c;
    EXPECT_TRUE(a.Match(&b));
    EXPECT_FALSE(a.Match(&c));
}
