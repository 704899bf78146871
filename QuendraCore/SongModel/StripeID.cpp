#include "QuendraCore/SongModel/StripeID.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelIterators.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/GroupChannels.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

const char* const StripeTypeDescriptions[11] = {
    "Track_Audio",         "Track_Pianoroll", "Master",          "Aux",        "Group",
    "Instrument",          "ReWire",          "Surround_Output", "Side Chain", "Instrument_BuiltIn",
    "Track_StepSequencer",
};

const StripeIDType StripeIDType::Invalid{StripeTypes::Invalid, -1};

std::string StripeTypeName(StripeType type) {
    switch (type) {
    case 0:
    case 1:
    case 10:
        return "Track";
    case 2:
        return "Master";
    case 3:
        return "Aux";
    case 4:
        return "Group";
    case 5:
        return "Instrument";
    case 6:
        return "ReWire";
    case 8:
        return "Side Chain";
    default:
        return {};
    }
}

namespace {

constexpr int kMaxMasterOutputs = 32;

bool IsOutputEnabled(const std::int32_t* enabled, int output) {
    return enabled == nullptr || enabled[output] != 0;
}

const std::int32_t* EnabledOutputs() {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return facade ? facade->GetChannelsEnabledRec() : nullptr;
}

bool SlotIsRewire(ChannelManager* manager, int index) {
    Channel* channel = manager->GetChannel(StripeModes::Groups, index);
    return channel != nullptr && channel->IsReWire();
}

enum class FailPolicy { FailSafe, Report, Throw };

StripeID Fallback(FailPolicy policy, bool* exists, const char* what) {
    if (policy == FailPolicy::Throw) {
        throw std::runtime_error(what);
    }
    if (exists != nullptr) {
        *exists = false;
    }
    return MasterStripeIDFromEnabledOnlyOrder(0);
}

// Walks the mode-3 slots counting those `counts` accepts; returns the slot
// where the count reaches `order`, or -1 when the walk ends first (with the
// index one past the last slot in `pastEnd`).
template <typename Counts>
int FindGroupSlot(ChannelManager* manager, int order, Counts counts, int& pastEnd) {
    int counter = -1;
    pastEnd = 0;
    std::unique_ptr<Quendra::Model::Iterator<StripeID>, void (*)(Quendra::Model::Iterator<StripeID>*)> walk(
        new ChannelsIteratorGroupRoot(manager),
        [](Quendra::Model::Iterator<StripeID>* it) { it->Release(); });
    for (walk->First(); !walk->IsDone(); walk->Next()) {
        const int slot = walk->CurrentItem().GetIndex();
        pastEnd = slot + 1;
        if (counts(slot) && ++counter == order) {
            return slot;
        }
    }
    return -1;
}

StripeID Convert(const StripeIDType& ref, ChannelManager* manager, bool perInstrument, FailPolicy policy,
                 bool* exists) {
    switch (ref.type) {
    case 0:
    case 1:
    case 10:
        return StripeID(StripeModes::Tracks, ref.order);
    case 2:
        return MasterStripeIDFromEnabledOnlyOrder(ref.order);
    case 3:
        return StripeID(StripeModes::Aux, ref.order);
    case 4: {
        if (manager == nullptr) {
            return Fallback(policy, exists, "no channel manager");
        }
        int pastEnd = 0;
        const int slot = FindGroupSlot(
            manager, ref.order, [&](int j) { return Quendra::group_only_group(manager, j); }, pastEnd);
        return StripeID(StripeModes::Groups, slot >= 0 ? slot : pastEnd);
    }
    case 5:
    case 6: {
        if (manager == nullptr) {
            return Fallback(policy, exists, "no channel manager");
        }
        const bool rewire = ref.type == 6;
        int pastEnd = 0;
        const int slot = FindGroupSlot(
            manager, ref.order,
            [&](int j) {
                if (rewire) {
                    return SlotIsRewire(manager, j);
                }
                const int v = Quendra::group_and_vsti_static(manager, j);
                return perInstrument ? v == 1 : v != 0;
            },
            pastEnd);
        if (slot >= 0) {
            return StripeID(StripeModes::Groups, slot);
        }
        return Fallback(policy, exists, "instrument channel not found");
    }
    default:
        return Fallback(policy, exists, "unknown stripe type");
    }
}

} // namespace

StripeID MasterStripeIDFromEnabledOnlyOrder(int order) {
    if (order < 0) {
        return StripeID(StripeModes::Masters, order);
    }
    const std::int32_t* enabled = EnabledOutputs();
    int result = order;
    for (int k = 0; k <= result && k < kMaxMasterOutputs; ++k) {
        if (!IsOutputEnabled(enabled, k)) {
            result = std::min(result, kMaxMasterOutputs - 2) + 1;
        }
    }
    return StripeID(StripeModes::Masters, result);
}

StripeIDType GetStripeIdTypeForTrack(StripeID id, Channel* track) {
    if (id.GetSignedValue() < 0) {
        return StripeIDType(StripeTypes::Master, 0);
    }
    StripeType type = StripeTypes::AudioTrack;
    if (track != nullptr) {
        const int subtype = track->GetTrackSubtype();
        type = subtype == 1 ? StripeTypes::PianorollTrack
                            : (subtype == 2 ? StripeTypes::StepSequencerTrack : StripeTypes::AudioTrack);
    }
    return StripeIDType(type, id.GetIndex());
}

bool StripeID::MatchesWildcard(const StripeID& other) const {
    if (GetMode() == StripeModes::Any || other.GetMode() == StripeModes::Any) {
        return true;
    }
    if (GetMode() != other.GetMode()) {
        return false;
    }
    return GetIndex() == -1 || other.GetIndex() == -1 || GetIndex() == other.GetIndex();
}

std::string StripeID::StripeModeName(StripeMode mode) {
    switch (mode) {
    case 0:
        return "Track";
    case 1:
        return "Master";
    case 2:
        return "Aux";
    case 3:
        return "Group";
    default:
        return {};
    }
}

bool StripeID::CheckExists(ChannelManager* manager) const {
    return GetIndex() >= 0 && manager != nullptr && manager->ChannelExists(*this);
}

bool StripeID::Fix(ChannelManager* manager) {
    if (CheckExists(manager)) {
        return true;
    }
    *this = StripeID(StripeModes::Masters, 0);
    return false;
}

StripeIDType StripeID::ToStripeIDType(StripeID id, ChannelManager* manager, bool perInstrument) {
    if (manager == nullptr) {
        return StripeIDType(StripeTypes::Master, 0);
    }
    const int index = id.GetIndex();
    switch (id.GetMode()) {
    case StripeModes::Tracks:
        if (id.GetSignedValue() < 0 ||
            index >= static_cast<int>(manager->ChannelCount(StripeModes::Tracks))) {
            return StripeIDType(StripeTypes::Master, 0);
        }
        return GetStripeIdTypeForTrack(id, manager->GetChannel(id));
    case StripeModes::Masters: {
        const std::int32_t* enabled = EnabledOutputs();
        int disabled = 0;
        for (int k = 0; k < index && k < kMaxMasterOutputs; ++k) {
            disabled += IsOutputEnabled(enabled, k) ? 0 : 1;
        }
        return StripeIDType(StripeTypes::Master, index - disabled);
    }
    case StripeModes::Aux:
        return StripeIDType(StripeTypes::Aux, index);
    case StripeModes::Groups: {
        const int v = Quendra::group_and_vsti_static(manager, index);
        if (v == 0) {
            return StripeIDType(StripeTypes::Group, Quendra::group_only_order(manager, index));
        }
        const int first = std::max(0, index - v + 1);
        const bool rewire = SlotIsRewire(manager, first);
        const StripeType type = rewire ? StripeTypes::Rewire : StripeTypes::Instrument;
        int order = perInstrument ? -1 : 0;
        const int last = perInstrument ? index : index - 1;
        for (int j = 0; j <= last; ++j) {
            const int vj = Quendra::group_and_vsti_static(manager, j);
            const bool counted = perInstrument ? vj == 1 : vj != 0;
            if (counted && (!rewire || SlotIsRewire(manager, j))) {
                ++order;
            }
        }
        return StripeIDType(type, std::max(order, 0));
    }
    default:
        return StripeIDType(StripeTypes::Master, 0);
    }
}

std::string StripeID::ToString() const {
    std::string text = GetMode() < StripeModes::Any ? StripeModeName(GetMode()) : std::string();
    return text + " " + std::to_string(GetIndex() + 1);
}

void StripeID::SerializeToFile(Quendra::SerializeChunkInfo& chunk) const {
    Quendra::WriteNestedChunk(chunk.file, 1, [this](Quendra::SerializeChunkInfo& nested) {
        nested.file->WriteData<std::int32_t>(GetMode());
        nested.file->WriteData<std::int32_t>(GetIndex());
    });
}

StripeID* StripeID::DeSerializeFromFile(Quendra::DeSerializeChunkInfo& chunk) {
    Quendra::DeSerializeChunkInfo nested(chunk.file);
    nested.ReadHeader();
    std::int32_t mode = 0;
    std::int32_t index = 0;
    nested.file->ReadData(mode);
    nested.file->ReadData(index);
    return new StripeID(static_cast<StripeMode>(mode & 0xFFFF), static_cast<std::int16_t>(index & 0xFFFF));
}

StripeID StripeIDType::ToStripeID(ChannelManager* manager, bool perInstrument) const {
    return Convert(*this, manager, perInstrument, FailPolicy::FailSafe, nullptr);
}

StripeID StripeIDType::ToStripeIDCheckExists(ChannelManager* manager, bool perInstrument) const {
    return Convert(*this, manager, perInstrument, FailPolicy::Throw, nullptr);
}

StripeID StripeIDType::ToStripeIDCheckExists(ChannelManager* manager, bool perInstrument,
                                             bool& exists) const {
    exists = true;
    return Convert(*this, manager, perInstrument, FailPolicy::Report, &exists);
}

std::string StripeIDType::ToString(ChannelManager* manager) const {
    return ToStripeID(manager, true).ToString();
}

void StripeIDType::DoSerializeToFile(BrixFiles::CFileBase* file) const {
    file->WriteData<std::int32_t>(type);
    file->WriteData<std::int32_t>(order);
}

StripeIDType* StripeIDType::DoDeSerializeFromFile(BrixFiles::CFileBase* file) {
    auto result = std::make_unique<StripeIDType>(StripeTypes::Master, 0);
    file->ReadData(result->type);
    file->ReadData(result->order);
    return result.release();
}

void StripeIDType::SerializeToFile(Quendra::SerializeChunkInfo& chunk) const {
    Quendra::WriteNestedChunk(
        chunk.file, 1, [this](Quendra::SerializeChunkInfo& nested) { DoSerializeToFile(nested.file); });
}

StripeIDType* StripeIDType::DeSerializeFromFile(Quendra::DeSerializeChunkInfo& chunk) {
    Quendra::DeSerializeChunkInfo nested(chunk.file);
    nested.ReadHeader();
    return DoDeSerializeFromFile(nested.file);
}
