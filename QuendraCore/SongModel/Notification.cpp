#include "QuendraCore/SongModel/Notification.h"

bool Subject::isNotifySuspended = false;

void Subject::Attach(Observer* observer) {
    GetObservers().push_back(observer);
}

void Subject::Detach(Observer* observer) {
    GetObservers().remove(observer);
}

bool Subject::IsNotifySuspended() {
    return isNotifySuspended;
}

void Subject::NotifyObservers(ObserverNotifyEvent* event) {
    if (IsNotifySuspended()) {
        return;
    }
    // An observer may detach itself while it is notified: walk a snapshot.
    auto& observers = GetObservers();
    for (auto it = observers.begin(); it != observers.end();) {
        Observer* observer = *it;
        ++it;
        observer->Update(this, event);
    }
}

void Subject::Notify(ObserverNotifyEvent* event) {
    NotifyObservers(event);
    if (event != nullptr) {
        event->DoneNotifying();
    }
}

void SubjectDeferDoneNotify::Notify(ObserverNotifyEvent* event) {
    NotifyObservers(event);
}

void Subject::NotifySuspend::Suspend() {
    if (!isNotifySuspended) {
        isNotifySuspended = true;
        owner_ = true;
    }
}

void Subject::NotifySuspend::Restart() {
    if (owner_) {
        isNotifySuspended = false;
        owner_ = false;
    }
}

bool OutToChanNotifyEvent::Match(ObserverNotifyEvent* other) {
    return dynamic_cast<OutToChanNotifyEvent*>(other) != nullptr;
}

namespace Quendra::ObserverEvents {

void MixerObserverEvent::Init(MixerObserverClass c, MixerObserverEventMode m, MixerObserverEventType t,
                              MixerObserverLevelType l, StripeID id, std::int32_t v) {
    observerClass = c;
    mode = m;
    type = t;
    level = l;
    channel = id;
    value = v;
}

bool MixerObserverEvent::MatchID(MixerObserverEvent* other) {
    if (WantWildcards(kType) && (type == 0 || other->type == 0)) {
        return true;
    }
    const StripeID a = channel;
    const StripeID b = other->channel;
    if (a.GetMode() == b.GetMode()) {
        return a.GetIndex() == b.GetIndex() || a.GetIndex() == -1 || b.GetIndex() == -1;
    }
    return a.GetMode() == StripeModes::Any || b.GetMode() == StripeModes::Any;
}

bool MixerObserverEvent::Match(ObserverNotifyEvent* notified) {
    auto* other = dynamic_cast<MixerObserverEvent*>(notified);
    if (other == nullptr) {
        return false;
    }
    if (!MatchID(other) && !(channelFilter && channelFilter(other->channel))) {
        return false;
    }
    if (mode != other->mode && !(WantWildcards(kMode) && (mode == 2 || other->mode == 2))) {
        return false;
    }
    if (observerClass != other->observerClass &&
        !(WantWildcards(kClass) && (observerClass == 0 || other->observerClass == 0))) {
        return false;
    }
    if (type != other->type && !(WantWildcards(kType) && (type < 2 || other->type < 2))) {
        return false;
    }
    if (level != other->level && !(WantWildcards(kLevel) && (level == 0 || other->level == 0))) {
        return false;
    }
    if (value != other->value && !(WantWildcards(kValue) && (value == -1 || other->value == -1))) {
        return false;
    }
    return true;
}

ControlUpdater::~ControlUpdater() {
    for (MixerObserverEvent* filter : filters_) {
        delete filter;
    }
    filters_.clear();
}

void ControlUpdater::Update(Subject* subject, ObserverNotifyEvent* event) {
    for (MixerObserverEvent* filter : filters_) {
        if (filter->Match(event)) {
            UpdateControl(subject, event);
            return;
        }
    }
}

} // namespace Quendra::ObserverEvents
