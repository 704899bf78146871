#pragma once

// Walks over a song's channels in the fixed order: tracks, masters, aux
// channels, then groups and instruments, each list from first to last.
// The iterators yield StripeIDs; adapters turn them into Channel* or
// StripeIDType. Iterators are valid while the song's lists do not change.

#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/SongModel/StripeID.h"

class Channel;

template <typename T>
class IteratorCacheBase {
public:
    virtual ~IteratorCacheBase() = default;
    virtual void ReturnIterator(Quendra::Model::Iterator<T>* iterator) = 0;
};

template <typename T>
class IteratorCached : public Quendra::Model::Iterator<T> {
public:
    explicit IteratorCached(IteratorCacheBase<T>* cache) : cache_(cache) {}
    void Release() override {
        if (cache_ != nullptr) {
            cache_->ReturnIterator(this);
        } else {
            delete this;
        }
    }

protected:
    IteratorCacheBase<T>* cache_;
};

struct ChannelPolicySkipMasterDisabled {
    static constexpr bool kSkipDisabled = true;
    static void CheckChannelDisabled(ChannelManager* manager, StripeID& current);
};

struct ChannelPolicyDontCheck {
    static constexpr bool kSkipDisabled = false;
};

template <typename Policy>
class ChannelsIteratorBase : public IteratorCached<StripeID> {
public:
    ChannelsIteratorBase(ChannelManager* manager, bool start, IteratorCacheBase<StripeID>* cache = nullptr)
        : IteratorCached<StripeID>(cache), current_(0, 0), manager_(manager) {
        if (start) {
            current_ = StripeID(0, -1);
            done_ = false;
            // The subclass does not exist yet: the base's filter applies.
            Next();
        }
    }
    ChannelsIteratorBase(ChannelManager* manager, StripeID startPosition)
        : IteratorCached<StripeID>(nullptr), current_(startPosition), manager_(manager) {}

    void First() override { StartFrom(StripeModes::Tracks); }
    void StartFrom(StripeMode mode) {
        current_ = StripeID(mode, -1);
        done_ = false;
        Next();
    }
    void Next() override;
    bool IsDone() const override { return done_; }
    StripeID CurrentItem() const override { return current_; }
    virtual bool IsDesiredChannelType() { return true; }
    bool IsChannelBad(int subtype) const;

protected:
    void SetDone() { done_ = true; }
    Channel* CurrentChannel() const { return manager_->GetChannel(current_); }

    StripeID current_;
    bool done_ = false;
    ChannelManager* manager_;

private:
    // Moves to the next position in any list; false when the walk is over.
    bool Advance();
};

using ChannelsIterator = ChannelsIteratorBase<ChannelPolicySkipMasterDisabled>;

// Every existing track and every enabled master, aux, group and instrument.
class ChannelsIteratorAudio : public ChannelsIterator {
public:
    explicit ChannelsIteratorAudio(ChannelManager* manager) : ChannelsIterator(manager, false) { First(); }
    bool IsDesiredChannelType() override;
};

#define QUENDRA_TRACK_ITERATOR(Name)                                                                         \
    class Name : public ChannelsIterator {                                                                   \
    public:                                                                                                  \
        explicit Name(ChannelManager* manager) : ChannelsIterator(manager, false) { First(); }               \
        bool IsDesiredChannelType() override;                                                                \
    };

QUENDRA_TRACK_ITERATOR(ChannelsIteratorAudioTrack)
QUENDRA_TRACK_ITERATOR(ChannelsIteratorTrack)
QUENDRA_TRACK_ITERATOR(ChannelsIteratorMidiTrack)
QUENDRA_TRACK_ITERATOR(ChannelsIteratorPianoroll)
QUENDRA_TRACK_ITERATOR(ChannelsIteratorStepSequencer)
#undef QUENDRA_TRACK_ITERATOR

class ChannelsIteratorMaster : public ChannelsIterator {
public:
    explicit ChannelsIteratorMaster(ChannelManager* manager) : ChannelsIterator(manager, false) { First(); }
    void First() override { StartFrom(StripeModes::Masters); }
    bool IsDesiredChannelType() override;
};

class ChannelsIteratorAux : public ChannelsIterator {
public:
    explicit ChannelsIteratorAux(ChannelManager* manager) : ChannelsIterator(manager, false) { First(); }
    void First() override { StartFrom(StripeModes::Aux); }
    bool IsDesiredChannelType() override;
};

// Every entry of the groups-and-instruments list.
class ChannelsIteratorGroupRoot : public ChannelsIterator {
public:
    explicit ChannelsIteratorGroupRoot(ChannelManager* manager) : ChannelsIterator(manager, false) {
        First();
    }
    void First() override { StartFrom(StripeModes::Groups); }
};

class ChannelsIteratorGroupType : public ChannelsIteratorGroupRoot {
public:
    using ChannelsIteratorGroupRoot::ChannelsIteratorGroupRoot;
    bool IsDesiredChannelType() override;
    virtual int GroupType() = 0;
};

class ChannelsIteratorGroup : public ChannelsIteratorGroupType {
public:
    explicit ChannelsIteratorGroup(ChannelManager* manager) : ChannelsIteratorGroupType(manager) { First(); }
    int GroupType() override { return StripeTypes::Group; }
};

class ChannelsIteratorInstrument : public ChannelsIteratorGroupType {
public:
    ChannelsIteratorInstrument(ChannelManager* manager, bool includeChildren)
        : ChannelsIteratorGroupType(manager), includeChildren_(includeChildren) {
        First();
    }
    int GroupType() override { return StripeTypes::Instrument; }
    bool IsDesiredChannelType() override;

private:
    bool includeChildren_;
};

class ChannelsIteratorRewire : public ChannelsIteratorGroupType {
public:
    explicit ChannelsIteratorRewire(ChannelManager* manager) : ChannelsIteratorGroupType(manager) { First(); }
    int GroupType() override { return StripeTypes::Rewire; }
};

// Channel* over a StripeID iterator; owns and releases the wrapped one.
class PChannelsIterator : public Quendra::Model::Iterator<Channel*> {
public:
    PChannelsIterator(Quendra::Model::Iterator<StripeID>* wrapped, ChannelManager* manager)
        : wrapped_(wrapped), manager_(manager) {}
    ~PChannelsIterator() override { wrapped_->Release(); }
    void First() override {}
    void Next() override { wrapped_->Next(); }
    bool IsDone() const override { return wrapped_->IsDone(); }
    Channel* CurrentItem() const override { return manager_->GetChannel(wrapped_->CurrentItem()); }

private:
    Quendra::Model::Iterator<StripeID>* wrapped_;
    ChannelManager* manager_;
};

// StripeIDType over a StripeID iterator; owns and releases the wrapped one.
class ChannelsIteratorType : public Quendra::Model::Iterator<StripeIDType> {
public:
    ChannelsIteratorType(Quendra::Model::Iterator<StripeID>* wrapped, ChannelManager* manager)
        : wrapped_(wrapped), manager_(manager) {}
    ~ChannelsIteratorType() override { wrapped_->Release(); }
    void First() override { wrapped_->First(); }
    void Next() override { wrapped_->Next(); }
    bool IsDone() const override { return wrapped_->IsDone(); }
    StripeIDType CurrentItem() const override {
        return StripeID::ToStripeIDType(wrapped_->CurrentItem(), manager_, false);
    }

private:
    Quendra::Model::Iterator<StripeID>* wrapped_;
    ChannelManager* manager_;
};

extern template class ChannelsIteratorBase<ChannelPolicySkipMasterDisabled>;
extern template class ChannelsIteratorBase<ChannelPolicyDontCheck>;
