#include "QuendraCore/TimeBase/PluginAutomation.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Quendra::TimeBase {
Notification<>& AllEnvelopesAndNamebarChanged() {
    static Notification<> event;
    return event;
}
} // namespace Quendra::TimeBase

namespace Quendra::PluginAutomation {

// What the audio thread reads: copies of the playable automations and the
// overridden parameters. Retired snapshots wait in a lock-free list for the
// UI thread to free them.
struct PluginAutomations::Snapshot {
    std::vector<Automation> automations;
    std::vector<int> overridden;
    Snapshot* nextRetired = nullptr;
};

Quendra::TimeBase::Notification<int, int, bool> PluginAutomations::OnEnvelopeChanged;
Quendra::TimeBase::Notification<>& PluginAutomations::OnAllEnvelopesAndNamebarChanged =
    Quendra::TimeBase::AllEnvelopesAndNamebarChanged();
Quendra::TimeBase::Notification<int> PluginAutomations::OnPluginEnvelopesAndNamebarChanged;
Quendra::TimeBase::Notification<int, int> PluginAutomations::OnEfxAutomationEditPrepareUndo;

void Automation::Serialize(BrixFiles::CFileBase& file) const {
    BrixFiles::CMemoryFile body;
    body.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    body.WriteData(std::int32_t{1});
    body.WriteData(paramIndex);
    body.WriteData(lastSentValue);
    body.WriteData(coupledParam);
    body.WriteBool(playEnabled);
    SerializeEnvelope(&body, &envelope, kEnvelopeFormatCurrent);
    const std::int32_t length = static_cast<std::int32_t>(body.GetLength());
    file.WriteData(length);
    if (file.Write(body.GetData(), length) < length) {
        throw QuendraException("Error writing data");
    }
}

void Automation::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t length = 0;
    file.ReadData(length);
    if (length < 4) {
        throw QuendraException("Damaged automation data: bad record length");
    }
    // The record is read from its own bytes only; memory grows with the data
    // actually there, never with a damaged length alone.
    std::vector<std::uint8_t> bytes;
    while (static_cast<std::int64_t>(bytes.size()) < length) {
        const std::size_t old = bytes.size();
        const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(length) - old, 65536);
        bytes.resize(old + chunk);
        if (file.Read(bytes.data() + old, static_cast<std::int64_t>(chunk)) <
            static_cast<std::int64_t>(chunk)) {
            throw QuendraException("Damaged automation data: truncated record");
        }
    }
    BrixFiles::CMemoryFile record;
    record.Assign(bytes.data(), length);
    Automation read;
    try {
        std::int32_t version = 0;
        record.ReadData(version);
        if (version < 1) {
            throw QuendraException("Damaged automation data: unknown version");
        }
        record.ReadData(read.paramIndex);
        record.ReadData(read.lastSentValue);
        record.ReadData(read.coupledParam);
        record.ReadBool(read.playEnabled);
        DeSerializeEnvelope(&record, &read.envelope, false);
    } catch (const QuendraException& e) {
        throw QuendraException(e.GetMessage().rfind("Damaged", 0) == 0
                                   ? e.GetMessage()
                                   : "Damaged automation data: " + e.GetMessage());
    }
    lastSentValue = read.lastSentValue;
    coupledParam = read.coupledParam;
    envelope = read.envelope;
    paramIndex = read.paramIndex;
    playEnabled = read.playEnabled;
}

PluginAutomations::PluginAutomations(PluginAutomationHost* host) : host_(host) {
    queue_.reserve(kQueueCapacity);
}

PluginAutomations::~PluginAutomations() {
    delete pending_.exchange(nullptr);
    delete current_;
    CollectRetired();
}

void PluginAutomations::CollectRetired() {
    Snapshot* s = retired_.exchange(nullptr);
    while (s) {
        Snapshot* next = s->nextRetired;
        delete s;
        s = next;
    }
}

void PluginAutomations::Publish() {
    CollectRetired();
    auto* snapshot = new Snapshot;
    for (const auto& a : automations_) {
        if (a->playEnabled) {
            std::lock_guard<std::recursive_mutex> guard(a->envelope.GetLock());
            snapshot->automations.push_back(*a);
        }
    }
    snapshot->overridden = overridden_;
    delete pending_.exchange(snapshot);
}

const std::vector<ParamTimedChange>&
PluginAutomations::BuildParamChangesQueueFromAutomation_AudioThread(long long position, int frames) {
    if (Snapshot* fresh = pending_.exchange(nullptr)) {
        if (Snapshot* old = current_) {
            old->nextRetired = retired_.load();
            while (!retired_.compare_exchange_weak(old->nextRetired, old)) {
            }
        }
        current_ = fresh;
    }
    queue_.clear();
    if (!current_) {
        return queue_;
    }
    for (const Automation& a : current_->automations) {
        if (std::find(current_->overridden.begin(), current_->overridden.end(), a.paramIndex) !=
            current_->overridden.end()) {
            continue;
        }
        int previous = 0;
        ForEachBlockPoint(a.envelope, position, frames, [&](int offset, double value) {
            if (queue_.size() >= queue_.capacity() || value > 1.0 || value < 0.0 || offset < 0 ||
                std::fabs(value - a.lastSentValue) < kMinChange) {
                return;
            }
            queue_.push_back(ParamTimedChange{a.paramIndex, value, offset, offset - previous});
            previous = offset;
            a.lastSentValue = static_cast<float>(value);
        });
    }
    return queue_;
}

const Automation* PluginAutomations::FindAutomation(int index) const {
    for (const auto& a : automations_) {
        if (a->paramIndex == index) {
            return a.get();
        }
    }
    return nullptr;
}

bool PluginAutomations::AutomationExists(int index) const {
    return FindAutomation(index) != nullptr;
}

Automation* PluginAutomations::GetAutomation(int index) {
    return const_cast<Automation*>(FindAutomation(index));
}

vol_evol* PluginAutomations::GetEnvelopeData(int index) {
    Automation* a = GetAutomation(index);
    return a ? &a->envelope : nullptr;
}

vol_evol PluginAutomations::GetAutomationByValue(int index) const {
    const Automation* a = FindAutomation(index);
    return a ? a->envelope : vol_evol(false);
}

std::vector<int> PluginAutomations::GetAutomationsIds() const {
    std::vector<int> ids;
    for (const auto& a : automations_) {
        ids.push_back(a->paramIndex);
    }
    return ids;
}

void PluginAutomations::DoRefresh() {
    if (refreshEnabled) {
        PluginEnvelopesAndNamebarChanged();
    }
}

void PluginAutomations::AddAutomation(int index) {
    if (!host_ || !host_->IsParameterAutomatable(index) || AutomationExists(index)) {
        return;
    }
    if (undoEnabled) {
        OnEfxAutomationEditPrepareUndo(host_->GetUniqueId(), index);
        host_->PrepareUndo(index);
    }
    Automation automation(index);
    const auto mode =
        host_->IsParameterStepped(index) ? EnveloperIntepolation::hold : EnveloperIntepolation::linear;
    automation.envelope.nodes.insert_or_assign(
        0, vol_evol_data(host_->GetParameterValue(index), static_cast<std::int32_t>(mode)));
    automations_.push_back(std::make_unique<Automation>(std::move(automation)));
    Publish();
    DoRefresh();
}

void PluginAutomations::AddOrEnableAutomation(int index) {
    if (Automation* a = GetAutomation(index)) {
        a->playEnabled = true;
        Publish();
        DoRefresh();
    } else {
        AddAutomation(index);
    }
}

void PluginAutomations::EraseAutomation(int index) {
    std::erase_if(automations_, [index](const auto& a) { return a->paramIndex == index; });
    Publish();
}

void PluginAutomations::SetPluginEnvelope(const Automation& automation) {
    if (Automation* a = GetAutomation(automation.paramIndex)) {
        *a = automation;
    } else {
        automations_.push_back(std::make_unique<Automation>(automation));
    }
    Publish();
}

void PluginAutomations::FlattenAutomation(int index) {
    Automation* a = GetAutomation(index);
    if (!a) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(a->envelope.GetLock());
    const float value = host_ ? host_->GetParameterValue(index) : a->envelope.Valore_offline(0);
    a->envelope.Clear();
    a->envelope.SanityCheck(value);
    EnvelopeHasChanged(index, true);
}

bool PluginAutomations::IsPlayAutomationEnabled(int index) const {
    const Automation* a = FindAutomation(index);
    return a && a->playEnabled;
}

void PluginAutomations::SetPlayAutomation(int index, bool on) {
    if (Automation* a = GetAutomation(index)) {
        a->playEnabled = on;
        Publish();
    }
}

bool PluginAutomations::IsRecordAutomationEnabled(int index) const {
    return host_ && host_->IsAutomationWriteMode() && host_->IsParameterAutomatable(index);
}

void PluginAutomations::EnvelopeHasChanged(int index, bool force) {
    Publish();
    OnEnvelopeChanged(host_ ? host_->GetUniqueId() : -1, index, force);
}

void PluginAutomations::PluginEnvelopesAndNamebarChanged() {
    OnPluginEnvelopesAndNamebarChanged(host_ ? host_->GetUniqueId() : -1);
}

void PluginAutomations::RecordAutomationNode(int index, float value, TimeUnit position, bool) {
    Automation* a = GetAutomation(index);
    if (!a) {
        a = automations_.emplace_back(std::make_unique<Automation>(index)).get();
    }
    a->playEnabled = true;
    position = position < kRecordQuantum ? 0 : position / kRecordQuantum * kRecordQuantum;
    auto last = lastRecorded_.find(index);
    // From just after the previous recorded node (which stays) on.
    const TimeUnit from = last == lastRecorded_.end() ? position : std::min(last->second + 1, position);
    {
        std::lock_guard<std::recursive_mutex> guard(a->envelope.GetLock());
        const TimeUnit to = position + kRecordQuantum;
        const bool playing = host_ && host_->IsSongPlaying();
        const int key = vol_evol::ClampTime(position);
        const bool keepExisting = playing && a->envelope.nodes.contains(key);
        a->envelope.nodes.erase_if([from, to, key, keepExisting](const EnvelopeNode& n) {
            return n.first >= from && n.first < to && !(keepExisting && n.first == key);
        });
        if (!keepExisting) {
            a->envelope.nodes.insert_or_assign(
                key, vol_evol_data(value, static_cast<std::int32_t>(EnveloperIntepolation::linear)));
        }
    }
    lastRecorded_[index] = position;
    if (host_) {
        host_->StartFlyingFaderRefresh();
    }
    EnvelopeHasChanged(index, false);
}

void PluginAutomations::OnTouchedParam(int index) {
    if (host_) {
        host_->RefreshLastManuallyModifiedParameter(index);
    }
    Automation* a = GetAutomation(index);
    if (a && a->playEnabled) {
        a->playEnabled = false;
        Publish();
    }
}

void PluginAutomations::OnBeginParameterRecording(int index) {
    if (!host_ || !host_->IsAutomationWriteMode()) {
        OnTouchedParam(index);
        return;
    }
    if (!host_->IsParameterAutomatable(index)) {
        return;
    }
    Automation* a = GetAutomation(index);
    if (!a) {
        a = automations_.emplace_back(std::make_unique<Automation>(index)).get();
    }
    const TimeUnit cursor = host_->GetCursorPosition();
    std::vector<EnvelopeNode>& saved = savedAfterCursor_[index];
    saved.clear();
    {
        std::lock_guard<std::recursive_mutex> guard(a->envelope.GetLock());
        for (const EnvelopeNode& n : a->envelope.nodes) {
            if (n.first > cursor) {
                saved.push_back(n);
            }
        }
        a->envelope.nodes.erase_if([cursor](const EnvelopeNode& n) { return n.first > cursor; });
        if (host_->IsSongPlaying()) {
            a->envelope.nodes.insert_or_assign(vol_evol::ClampTime(cursor),
                                               vol_evol_data(host_->GetParameterValue(index)));
        }
    }
    SetParameterBeingEditedForBridge(index, true);
    PluginEnvelopesAndNamebarChanged();
}

void PluginAutomations::OnEndParameterRecording(int index, bool writeLast, float value) {
    Automation* a = GetAutomation(index);
    if (!host_ || !host_->IsAutomationWriteMode() || !a || !host_->IsParameterAutomatable(index)) {
        return;
    }
    const TimeUnit cursor = host_->GetCursorPosition();
    {
        std::lock_guard<std::recursive_mutex> guard(a->envelope.GetLock());
        if (writeLast && host_->IsSongPlaying()) {
            a->envelope.nodes.insert_or_assign(vol_evol::ClampTime(cursor), vol_evol_data(value));
        }
        for (const EnvelopeNode& n : savedAfterCursor_[index]) {
            if (n.first > cursor) {
                a->envelope.nodes.insert_or_assign(n.first, n.second);
            }
        }
    }
    savedAfterCursor_.erase(index);
    lastRecorded_.erase(index);
    SetParameterBeingEditedForBridge(index, false);
    EnvelopeHasChanged(index, false);
}

void PluginAutomations::SetParameterBeingEditedForBridge(int index, bool editing) {
    auto it = std::find(overridden_.begin(), overridden_.end(), index);
    if (editing && it == overridden_.end()) {
        overridden_.push_back(index);
    } else if (!editing && it != overridden_.end()) {
        overridden_.erase(it);
    }
    Publish();
}

void PluginAutomations::ConformToSamplingFrequency(int newRate, int oldRate) {
    if (rememberedRate_ > 0) {
        oldRate = rememberedRate_;
    }
    if (newRate > 0 && oldRate > 0 && newRate != oldRate) {
        for (const auto& a : automations_) {
            a->envelope.ShiftByFactor(static_cast<double>(newRate) / oldRate);
        }
        Publish();
    }
    rememberedRate_ = newRate;
}

void PluginAutomations::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(std::int32_t{1});
    file.WriteData(static_cast<std::int32_t>(automations_.size()));
    for (const auto& a : automations_) {
        a->Serialize(file);
    }
}

void PluginAutomations::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0, count = 0;
    file.ReadData(version);
    file.ReadData(count);
    if (version != 1 || count < 0) {
        throw QuendraException("Damaged automation data");
    }
    std::vector<std::unique_ptr<Automation>> read;
    for (std::int32_t i = 0; i < count; ++i) {
        auto a = std::make_unique<Automation>();
        a->DeSerialize(file);
        read.push_back(std::move(a));
    }
    automations_ = std::move(read);
    lastRecorded_.clear();
    savedAfterCursor_.clear();
    Publish();
}

UndoAndRefreshSkipper::UndoAndRefreshSkipper(PluginAutomations& automations, Mode mode)
    : automations_(automations), undo_(automations.undoEnabled), refresh_(automations.refreshEnabled) {
    if (mode == Undo || mode == Both) {
        automations_.undoEnabled = false;
    }
    if (mode == Refresh || mode == Both) {
        automations_.refreshEnabled = false;
    }
}

UndoAndRefreshSkipper::~UndoAndRefreshSkipper() {
    automations_.undoEnabled = undo_;
    automations_.refreshEnabled = refresh_;
}

} // namespace Quendra::PluginAutomation
