#pragma once

// The model's change notification: a Subject hands each event to its
// observers; MixerObserverEvents describe a change by a few numbers and
// match each other with per-field wildcards.

#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>
#include <functional>
#include <list>

class Subject;

// Events end themselves in DoneNotifying, so there is no virtual destructor
// to call through the base.
class ObserverNotifyEvent {
public:
    virtual void DoneNotifying() {}
    virtual bool Match(ObserverNotifyEvent* other) = 0;

protected:
    ~ObserverNotifyEvent() = default;
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void Update(Subject* subject, ObserverNotifyEvent* event) = 0;
};

// Not locked: subjects are used from the main thread only.
class Subject {
public:
    virtual std::list<Observer*>& GetObservers() { return observers_; }
    virtual ~Subject() = default;
    virtual void Attach(Observer* observer);
    virtual void Detach(Observer* observer);
    virtual bool IsNotifySuspended();
    // Notifies every observer unless suspended; then, in every case, ends the
    // event.
    virtual void Notify(ObserverNotifyEvent* event);

    // Silences every subject while the outermost guard lives; notifications
    // made meanwhile are dropped.
    class NotifySuspend {
    public:
        NotifySuspend() { Suspend(); }
        ~NotifySuspend() { Restart(); }
        NotifySuspend(const NotifySuspend&) = delete;
        NotifySuspend& operator=(const NotifySuspend&) = delete;
        void Suspend();
        void Restart();

    private:
        bool owner_ = false;
    };

    static bool isNotifySuspended;

protected:
    void NotifyObservers(ObserverNotifyEvent* event);

private:
    std::list<Observer*> observers_;
};

// Passes events on without ending them; the last subject on the way ends it.
class SubjectDeferDoneNotify : public Subject {
public:
    void Notify(ObserverNotifyEvent* event) override;
};

// A channel's output target changed.
class OutToChanNotifyEvent : public ObserverNotifyEvent {
public:
    bool Match(ObserverNotifyEvent* other) override;
    virtual ~OutToChanNotifyEvent() = default;
};

namespace Quendra::ObserverEvents {

using MixerObserverEventType = std::int32_t;
using MixerObserverLevelType = std::int32_t;
using MixerObserverClass = std::int32_t;
using MixerObserverEventMode = std::int32_t;

// The event numbers the engine sends; the rest of the catalogue belongs to
// the mixer windows. A level means something only together with its type.
namespace EventTypes {
inline constexpr MixerObserverEventType Equalizer = 2;
inline constexpr MixerObserverEventType ChannelSettings = 3;
inline constexpr MixerObserverEventType AuxSends = 4;
inline constexpr MixerObserverEventType FrozenViews = 6;
inline constexpr MixerObserverEventType ChannelLabels = 8;
inline constexpr MixerObserverEventType Parts = 9;
inline constexpr MixerObserverEventType Surround = 10;
inline constexpr MixerObserverEventType ChannelAddedOrRemoved = 11;
inline constexpr MixerObserverEventType RecreateMixer = 12;
} // namespace EventTypes

namespace EventLevels {
// ChannelSettings, and Volume and Pan also for AuxSends (Volume with the aux
// index as value for an aux mode or bypass change).
inline constexpr MixerObserverLevelType Volume = 1;
inline constexpr MixerObserverLevelType Pan = 2;
inline constexpr MixerObserverLevelType MuteSolo = 3;
inline constexpr MixerObserverLevelType RecordArm = 4;
inline constexpr MixerObserverLevelType OutputOrSendTarget = 5;
inline constexpr MixerObserverLevelType Frozen = 15;
inline constexpr MixerObserverLevelType ExclusiveSolo = 24;
inline constexpr MixerObserverLevelType LiveDomainChanged = 26;
// Equalizer, with the band index as value.
inline constexpr MixerObserverLevelType EqBandBoost = 6;
inline constexpr MixerObserverLevelType EqBandFrequency = 7;
inline constexpr MixerObserverLevelType EqBandQ = 8;
inline constexpr MixerObserverLevelType EqBypass = 10;
// FrozenViews, after a Frozen change.
inline constexpr MixerObserverLevelType FrozenRefresh = 10;
// ChannelLabels.
inline constexpr MixerObserverLevelType NameOrComments = 14;
inline constexpr MixerObserverLevelType Colour = 18;
inline constexpr MixerObserverLevelType StereoMonoMode = 19;
inline constexpr MixerObserverLevelType InstrumentIcon = 25;
// Parts.
inline constexpr MixerObserverLevelType PartZOrder = 16;
inline constexpr MixerObserverLevelType PartsReplaced = 17;
} // namespace EventLevels

namespace EventClasses {
// Also the class wildcard of a filter.
inline constexpr MixerObserverClass Plain = 0;
// A name, colour, icon or parts change, an exclusive solo, a live domain.
inline constexpr MixerObserverClass ChannelWide = 1;
// An effective mute; the output-route listener's filter.
inline constexpr MixerObserverClass Derived = 2;
} // namespace EventClasses

// Bits asked of WantWildcards.
enum WildcardField : unsigned { kType = 1, kLevel = 2, kClass = 4, kMode = 8, kValue = 16 };

class MixerObserverEvent : public ObserverNotifyEvent {
public:
    MixerObserverEventType type = 0;
    MixerObserverLevelType level = 0;
    MixerObserverClass observerClass = 0;
    MixerObserverEventMode mode = 0;
    std::int32_t value = -1;
    StripeID channel = kAnyStripe;
    // Widens the channel test: a channel it accepts matches.
    std::function<bool(StripeID)> channelFilter;

    MixerObserverEvent() = default;
    MixerObserverEvent(MixerObserverEventType t, MixerObserverLevelType l, MixerObserverClass c, StripeID id,
                       std::int32_t v = -1) {
        Init(c, 0, t, l, id, v);
    }
    virtual ~MixerObserverEvent() = default;

    void Init(MixerObserverClass c, MixerObserverEventMode m, MixerObserverEventType t,
              MixerObserverLevelType l, StripeID id, std::int32_t v);

    // Events are made on the heap by the code that notifies them.
    void DoneNotifying() override { delete this; }
    bool Match(ObserverNotifyEvent* other) override;
    virtual bool WantWildcards(unsigned fieldBit) { return true; }
    bool MatchID(MixerObserverEvent* other);
};

class MixerObserverEventNoWildcards : public MixerObserverEvent {
public:
    using MixerObserverEvent::MixerObserverEvent;
    bool WantWildcards(unsigned) override { return false; }
};

class MixerObserverEventNoWildcardsType : public MixerObserverEvent {
public:
    using MixerObserverEvent::MixerObserverEvent;
    bool WantWildcards(unsigned fieldBit) override { return fieldBit != kType; }
};

// Keeps one control up to date: reacts to the first filter that matches.
class ControlUpdater : public Observer {
public:
    ~ControlUpdater() override;
    void Update(Subject* subject, ObserverNotifyEvent* event) override;
    virtual void UpdateControl(Subject* subject, ObserverNotifyEvent* event) = 0;
    virtual void Attach(bool) {}

    // Takes ownership of the filter.
    void AddFilter(MixerObserverEvent* filter) { filters_.push_back(filter); }

protected:
    std::list<MixerObserverEvent*> filters_;
};

} // namespace Quendra::ObserverEvents
