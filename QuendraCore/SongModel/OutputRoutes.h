#pragma once

// Which channel's (non-surround) output reaches which channel, cached per
// cooked song for the mixer, and adapters that let one algorithm treat a
// channel's main output and its sends alike.

#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/SongModel/SignalPin.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Channel;
class ChannelManager;
class Song;

class ChannelsOutputNonSurroundCache {
public:
    // Sets the cache dirty when an output-routing event passes.
    class CacheUpdater : public Quendra::ObserverEvents::ControlUpdater {
    public:
        explicit CacheUpdater(ChannelsOutputNonSurroundCache* cache);
        void UpdateControl(Subject*, ObserverNotifyEvent*) override { cache_->dirty_ = true; }

    private:
        ChannelsOutputNonSurroundCache* cache_;
    };

    ChannelsOutputNonSurroundCache();
    // Copies only the routes; the copy gets its own updater.
    ChannelsOutputNonSurroundCache(const ChannelsOutputNonSurroundCache& other);
    ChannelsOutputNonSurroundCache& operator=(const ChannelsOutputNonSurroundCache& other);

    // May allocate: main thread, on a cooked copy.
    void ComputeRoutes(Song* song);
    void ClearRoutes();
    void Set(Channel* source, Channel* target, bool routes);
    // False when the pair is not cached (out left alone). Reads only: safe on
    // the audio threads once the song was handed over.
    bool Routes(Channel* source, Channel* target, bool* out) const;
    static bool CheckNonSurroundRoutingCalculate(Channel* source, Channel* target);

    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }
    bool IsEmpty() const { return ids_.empty(); }
    CacheUpdater* GetUpdater() { return updater_.get(); }

private:
    // The channels known to the cache, sorted, and a square table of answers
    // (row: source, column: target; 0 unknown, 1 no, 2 yes).
    std::ptrdiff_t IndexOf(StripeID id) const;
    std::size_t Insert(StripeID id);
    std::vector<StripeID> ids_;
    std::vector<std::uint8_t> table_;
    bool dirty_ = false;
    std::unique_ptr<CacheUpdater> updater_;
};

namespace Quendra {

// The application's song services used when sends are added.
class SongServices {
public:
    virtual ~SongServices() = default;
    virtual void AddNewSendOutput(Channel* channel, ChannelManager* manager) = 0;
    virtual void AppendNewChannel(StripeType type) = 0;
};

class ChannelWithOutput {
public:
    explicit ChannelWithOutput(Channel* channel);
    virtual ~ChannelWithOutput() = default;
    const StripeIDType& GetChannelId() const { return id_; }
    virtual SignalPinID GetOutputChannelID() const = 0;
    virtual void SetOutputChannelID(const SignalPinID& pin, bool toInstrument) = 0;
    bool IsMIDI() const;
    bool IsMIDIHybrid() const;
    void AddNewSendOutput(SongServices* services, ChannelManager* manager);
    void AddNewSendOutputAndAddAux(SongServices* services, ChannelManager* manager);
    virtual bool ShowDeleteOutput() const = 0;
    virtual void DeleteSendOutput(ChannelManager* manager) = 0;
    Channel* GetChannel() const { return channel_; }
    // A new adapter (owned by the caller) for another channel's main output;
    // null for a send.
    virtual ChannelWithOutput* SameOutputOfChannel(Channel* channel) const = 0;
    static void RecreateMixer(ChannelManager* manager);

protected:
    Channel* channel_;
    StripeIDType id_;
};

class ChannelWithOutputChannel : public ChannelWithOutput {
public:
    using ChannelWithOutput::ChannelWithOutput;
    SignalPinID GetOutputChannelID() const override;
    void SetOutputChannelID(const SignalPinID& pin, bool toInstrument) override;
    bool ShowDeleteOutput() const override { return false; }
    void DeleteSendOutput(ChannelManager*) override {}
    ChannelWithOutput* SameOutputOfChannel(Channel* channel) const override {
        return new ChannelWithOutputChannel(channel);
    }
};

class ChannelWithOutputChannelSend : public ChannelWithOutput {
public:
    ChannelWithOutputChannelSend(Channel* channel, int send) : ChannelWithOutput(channel), send_(send) {}
    SignalPinID GetOutputChannelID() const override;
    void SetOutputChannelID(const SignalPinID& pin, bool toInstrument) override;
    bool ShowDeleteOutput() const override { return true; }
    void DeleteSendOutput(ChannelManager* manager) override;
    ChannelWithOutput* SameOutputOfChannel(Channel*) const override { return nullptr; }

private:
    std::int32_t send_;
};

} // namespace Quendra
