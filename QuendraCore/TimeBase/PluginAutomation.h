#pragma once

// The parameter automations of one plug-in instance: one envelope per
// automated parameter (values normalised 0..1), recorded from the user's
// gestures and played back as timed parameter changes per audio block. The
// UI thread edits and hands snapshots to the audio thread by an atomic
// exchange; the audio-thread members never allocate, lock or free.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/Notification.h"
#include "SignalCore/EffectFramework/EffectRecords.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Quendra::TimeBase {
// The one "all envelopes and name bars changed" event, known under two names.
Notification<>& AllEnvelopesAndNamebarChanged();
} // namespace Quendra::TimeBase

namespace Quendra::MIDI {
// The automation faders (flying faders) as the automation layer sees them.
class FlyingFadersBase {
public:
    virtual bool rec() const = 0;
    virtual bool GetPlaying(int type) const = 0;
    virtual bool released() const = 0;
    virtual void SetPlayAutomationsAndMoveFaders(bool on) = 0;
    virtual ~FlyingFadersBase() = default;
    Quendra::TimeBase::Notification<> OnChanged;
};
} // namespace Quendra::MIDI

namespace Quendra::PluginAutomation {

// One parameter's automation.
class Automation {
public:
    // The value last sent to the plug-in (-1 none yet).
    mutable float lastSentValue = -1.0f;
    // A parameter recorded together with this one, -1 none.
    std::int32_t coupledParam = -1;
    vol_evol envelope;
    // -1 for an empty automation.
    std::int32_t paramIndex = -1;
    bool playEnabled = true;

    Automation() = default;
    explicit Automation(std::int32_t index) : paramIndex(index) {}

    // int32 byte count of the rest, int32 version 1, int32 index, float last
    // value, int32 coupled, int32 play flag, the envelope (current form).
    void Serialize(BrixFiles::CFileBase& file) const;
    // Reads within the record's own byte count (skipping what a newer writer
    // added); throws QuendraException on damage and leaves this unchanged.
    void DeSerialize(BrixFiles::CFileBase& file);
};

// What the automations need of their plug-in instance and of the song.
class PluginAutomationHost {
public:
    virtual int GetUniqueId() const = 0;
    virtual bool IsParameterAutomatable(int index) const = 0;
    // Normalised 0..1.
    virtual float GetParameterValue(int index) const = 0;
    virtual bool IsParameterStepped(int) const { return false; }
    virtual void RefreshLastManuallyModifiedParameter(int) {}
    // The edit cursor and the transport.
    virtual TimeUnit GetCursorPosition() const { return 0; }
    virtual bool IsSongPlaying() const { return false; }
    // The flying faders' write mode.
    virtual bool IsAutomationWriteMode() const { return false; }
    virtual void StartFlyingFaderRefresh() {}
    // Records the undo step of an automation edit.
    virtual void PrepareUndo(int) {}
    virtual ~PluginAutomationHost() = default;
};

class PluginAutomations {
public:
    // Recorded nodes fall on multiples of this many frames.
    static constexpr TimeUnit kRecordQuantum = 8192;
    // Between nodes, played values are sent every this many frames.
    static constexpr int kPlaybackQuantum = 128;
    // Changes smaller than this are not sent again.
    static constexpr double kMinChange = 0.001;
    // Room for the changes of one block (more are dropped, never allocated).
    static constexpr std::size_t kQueueCapacity = 8192;

    static Quendra::TimeBase::Notification<int, int, bool> OnEnvelopeChanged; // unique id, parameter, force
    static Quendra::TimeBase::Notification<>& OnAllEnvelopesAndNamebarChanged;
    static Quendra::TimeBase::Notification<int> OnPluginEnvelopesAndNamebarChanged;
    static Quendra::TimeBase::Notification<int, int> OnEfxAutomationEditPrepareUndo;

    explicit PluginAutomations(PluginAutomationHost* host);
    ~PluginAutomations();
    PluginAutomations(const PluginAutomations&) = delete;
    PluginAutomations& operator=(const PluginAutomations&) = delete;

    bool AutomationExists(int index) const;
    // The automation and its envelope keep their address until the
    // parameter's automation is erased or the automations are read anew.
    Automation* GetAutomation(int index);
    vol_evol* GetEnvelopeData(int index);
    // A copy of the parameter's envelope (empty when none).
    vol_evol GetAutomationByValue(int index) const;
    std::vector<int> GetAutomationsIds() const;
    std::size_t size() const { return automations_.size(); }

    // Adds one point at 0 with the parameter's current value (hold for
    // stepped parameters, else linear); nothing when not automatable or
    // already there.
    void AddAutomation(int index);
    void AddOrEnableAutomation(int index);
    void EraseAutomation(int index);
    void SetPluginEnvelope(const Automation& automation);
    // Leaves one flat point at the current value.
    void FlattenAutomation(int index);
    bool IsPlayAutomationEnabled(int index) const;
    void SetPlayAutomation(int index, bool on);
    bool IsRecordAutomationEnabled(int index) const;
    // Hands the envelopes to the audio thread and tells listeners.
    void EnvelopeHasChanged(int index, bool force);
    void PluginEnvelopesAndNamebarChanged();

    void RecordAutomationNode(int index, float value, TimeUnit position, bool);
    void OnTouchedParam(int index);
    void OnBeginParameterRecording(int index);
    void OnEndParameterRecording(int index, bool writeLast, float value);
    // Marks (at the cursor) or unmarks a parameter as overridden by the
    // user's hand, which playback then leaves alone.
    void SetParameterBeingEditedForBridge(int index, bool editing);

    // Audio thread: the changes of the block [position, position + frames)
    // for every enabled, not overridden automation of the last snapshot.
    const std::vector<ParamTimedChange>& BuildParamChangesQueueFromAutomation_AudioThread(long long position,
                                                                                          int frames);

    // Adds an automation's values of one block to a parameter queue (any
    // type with addPoint(int32 offset, double value, int32& index)); true
    // when at least one point was added.
    template <typename Q>
    static bool AddCurrentAutomatedValuesToQueue(const Automation& automation, Q* queue, long long position,
                                                 int frames);
    // Adds one point when the value lies in 0..1, the offset is not negative
    // and it moved by at least kMinChange since the last one sent.
    template <typename Q>
    static bool AddAutomationNodeToQueue(int offset, double value, Q* queue, const Automation& automation);

    // Scales every envelope by newRate / oldRate (the remembered rate
    // replaces oldRate when there is one) and hands them over again.
    void ConformToSamplingFrequency(int newRate, int oldRate);

    // int32 version 1, int32 count, the automations.
    void Serialize(BrixFiles::CFileBase& file) const;
    // Throws QuendraException on damage, keeping the automations.
    void DeSerialize(BrixFiles::CFileBase& file);

    // Calls visit(offset, value) for the block's points of an envelope: the
    // value at offset 0, the nodes inside, every kPlaybackQuantum frames
    // between nodes that change, and the value at frames - 1.
    template <typename F>
    static void ForEachBlockPoint(const vol_evol& envelope, long long position, int frames, F&& visit);

    bool undoEnabled = true;
    bool refreshEnabled = true;

private:
    struct Snapshot;
    void Publish();
    void CollectRetired();
    void DoRefresh();
    const Automation* FindAutomation(int index) const;

    PluginAutomationHost* host_;
    // Each automation on the heap of its own: editors keep pointers to an
    // envelope while other parameters gain or lose automations.
    std::vector<std::unique_ptr<Automation>> automations_;
    std::map<int, TimeUnit> lastRecorded_;
    std::map<int, std::vector<EnvelopeNode>> savedAfterCursor_;
    std::vector<int> overridden_;
    int rememberedRate_ = 0;

    std::atomic<Snapshot*> pending_{nullptr};
    std::atomic<Snapshot*> retired_{nullptr};
    Snapshot* current_ = nullptr;
    std::vector<ParamTimedChange> queue_;
};

// Clears the automations' undo flag (mode 0), refresh flag (mode 1) or both
// (mode 2) for its lifetime.
class UndoAndRefreshSkipper {
public:
    enum Mode { Undo = 0, Refresh = 1, Both = 2 };
    UndoAndRefreshSkipper(PluginAutomations& automations, Mode mode);
    ~UndoAndRefreshSkipper();
    UndoAndRefreshSkipper(const UndoAndRefreshSkipper&) = delete;
    UndoAndRefreshSkipper& operator=(const UndoAndRefreshSkipper&) = delete;

private:
    PluginAutomations& automations_;
    bool undo_;
    bool refresh_;
};

template <typename F>
void PluginAutomations::ForEachBlockPoint(const vol_evol& envelope, long long position, int frames,
                                          F&& visit) {
    if (frames <= 0 || envelope.empty()) {
        return;
    }
    const long long last = position + frames - 1;
    visit(0, static_cast<double>(envelope.ValueNoLock(position)));
    auto it = envelope.nodes.upper_bound(vol_evol::ClampTime(position));
    long long t = position;
    while (t < last) {
        const long long nextNode = it == envelope.nodes.end() ? last : std::min<long long>(it->first, last);
        const bool moving =
            it != envelope.nodes.end() && it != envelope.nodes.begin() &&
            (it - 1)->second.interpolation != static_cast<std::int32_t>(EnveloperIntepolation::hold) &&
            (it - 1)->second.value != it->second.value;
        if (moving) {
            // Quantum steps on absolute multiples, strictly between t and the next node.
            const long long below =
                t >= 0 ? t / kPlaybackQuantum : -((-t + kPlaybackQuantum - 1) / kPlaybackQuantum);
            for (long long q = (below + 1) * kPlaybackQuantum; q < nextNode; q += kPlaybackQuantum) {
                visit(static_cast<int>(q - position), static_cast<double>(envelope.ValueNoLock(q)));
            }
        }
        if (nextNode < last) {
            visit(static_cast<int>(nextNode - position), static_cast<double>(it->second.value));
            ++it;
        }
        t = nextNode;
    }
    if (frames > 1) {
        visit(frames - 1, static_cast<double>(envelope.ValueNoLock(last)));
    }
}

template <typename Q>
bool PluginAutomations::AddAutomationNodeToQueue(int offset, double value, Q* queue,
                                                 const Automation& automation) {
    if (!queue || value > 1.0 || value < 0.0 || offset < 0 ||
        std::fabs(value - automation.lastSentValue) < kMinChange) {
        return false;
    }
    std::int32_t index = 0;
    queue->addPoint(offset, value, index);
    automation.lastSentValue = static_cast<float>(value);
    return true;
}

template <typename Q>
bool PluginAutomations::AddCurrentAutomatedValuesToQueue(const Automation& automation, Q* queue,
                                                         long long position, int frames) {
    bool added = false;
    ForEachBlockPoint(automation.envelope, position, frames, [&](int offset, double value) {
        added = AddAutomationNodeToQueue(offset, value, queue, automation) || added;
    });
    return added;
}

} // namespace Quendra::PluginAutomation
