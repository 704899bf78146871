// Saved forms of MIDI events and event lists, as written now and as read
// from files of older and newer builds.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <memory>

namespace {

// The first build that saves node data with every event.
constexpr int kNodeDataBuild = 10744;
constexpr int kCurrentBuild = 11580;

int SavingBuild() {
    const int build = Quendra::engine::GetBuildNumberThatSavedTheSong();
    return build < 0 ? kCurrentBuild : build;
}

template <typename T>
void Write(BrixFiles::CFileBase& file, const T& value) {
    file.WriteData(value);
}

template <typename T>
T Read(BrixFiles::CFileBase& file) {
    T value{};
    file.ReadData(value);
    return value;
}

std::vector<std::uint8_t> ReadBytes(BrixFiles::CFileBase& file) {
    return Quendra::SavedForm::ReadBytesChecked(file, Read<std::int32_t>(file));
}

void WriteBytes(BrixFiles::CFileBase& file, const std::vector<std::uint8_t>& bytes) {
    Write<std::int32_t>(file, static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty() && file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) !=
                              static_cast<std::int64_t>(bytes.size())) {
        throw QuendraException("Error writing data");
    }
}

// Writes the flags word last on every path of a body.
template <typename Body>
void WithFlags(BrixFiles::CFileBase& file, std::uint32_t flags, Body&& body) {
    body();
    Write(file, flags);
}

void ReadTrailingFlags(BrixFiles::CFileBase& file, std::int32_t version, std::uint32_t& flags) {
    if (version >= 2) {
        flags = Read<std::uint32_t>(file);
    }
}

} // namespace

bool MidiEvent::IsOldBuildForm() const {
    return objectVersion_ <= 3 && SavingBuild() < kNodeDataBuild;
}

void MidiEvent::WriteEventHeader(BrixFiles::CFileBase& file) const {
    Write<std::int32_t>(file, 1);
    Write(file, position_);
}

void MidiEvent::ReadEventHeader(BrixFiles::CFileBase& file) {
    const auto layer = Read<std::int32_t>(file);
    position_ = Read<MBT>(file);
    if (layer >= 2) {
        flags = Read<std::uint32_t>(file);
    }
}

void MidiEvent::WriteNode(BrixFiles::CFileBase& file) const {
    Write(file, node.value);
    Write(file, node.interpolation);
    if (node.interpolation >= 2 && node.interpolation <= 4) {
        Write(file, node.tension);
        Write(file, node.angle);
    }
    if (node.interpolation >= 6 && node.interpolation <= 9) {
        Write(file, node.absoluteFrequency);
        Write(file, node.relativeFrequency);
    }
}

void MidiEvent::ReadNode(BrixFiles::CFileBase& file) {
    node.interpolation = kHold;
    if (!(objectVersion_ > 2 || SavingBuild() >= kNodeDataBuild)) {
        return;
    }
    node.value = Read<float>(file);
    node.interpolation = Read<std::int32_t>(file);
    if (objectVersion_ == 3) {
        node.tension = Read<std::int16_t>(file);
        node.angle = Read<std::int16_t>(file);
        node.absoluteFrequency = Read<float>(file);
        node.relativeFrequency = Read<float>(file);
        node.selected = Read<std::uint8_t>(file) != 0;
        return;
    }
    if (node.interpolation >= 2 && node.interpolation <= 4) {
        node.tension = Read<std::int16_t>(file);
        node.angle = Read<std::int16_t>(file);
    }
    if (node.interpolation >= 6 && node.interpolation <= 9) {
        node.absoluteFrequency = Read<float>(file);
        node.relativeFrequency = Read<float>(file);
    }
}

void MidiEventWithChannel::WriteChannelHeader(BrixFiles::CFileBase& file) const {
    Write<std::int32_t>(file, 1);
    WriteEventHeader(file);
    Write(file, channel);
}

void MidiEventWithChannel::ReadChannelHeader(BrixFiles::CFileBase& file) {
    Read<std::int32_t>(file);
    ReadEventHeader(file);
    channel = Read<std::int32_t>(file);
}

// ---------------------------------------------------------------- note

void MidiEventNote::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    WithFlags(file, flags, [&] {
        Write<std::int32_t>(file, 2);
        WriteChannelHeader(file);
        Write(file, length);
        Write(file, pitch);
        Write(file, node.value);
        const bool hasPerNote = !perNote_->IsEmpty();
        Write<std::uint8_t>(file, hasPerNote ? 1 : 0);
        if (hasPerNote) {
            Quendra::SerializeChunkInfo inner(chunk.file, 1);
            perNote_->Serialize(inner);
        }
    });
}

void MidiEventNote::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    Read<std::int32_t>(file);
    ReadChannelHeader(file);
    length = Read<std::int32_t>(file);
    pitch = Read<std::int32_t>(file);
    node.value = Read<float>(file);
    if (objectVersion_ > 2 || SavingBuild() >= kNodeDataBuild) {
        perNote_ = std::make_unique<MidiList>();
        if (objectVersion_ == 3) {
            std::unique_ptr<Serializable> object(Serializable::DeSerializeItem(chunk.file));
            if (auto* list = dynamic_cast<MidiList*>(object.get())) {
                object.release();
                perNote_.reset(list);
            }
            ReadNode(file);
        } else if (Read<std::uint8_t>(file) == 1) {
            Quendra::DeSerializeChunkInfo inner(chunk.file, true);
            perNote_->DeSerialize(inner);
        }
    }
    ReadTrailingFlags(file, objectVersion_, flags);
}

// ------------------------------------------------------ no-length kinds

void MidiEventWithChannel::WriteChannelBody(Quendra::SerializeChunkInfo& chunk, const std::int32_t* number,
                                            bool withNode) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    WithFlags(file, flags, [&] {
        Write<std::int32_t>(file, 1);
        WriteChannelHeader(file);
        if (number != nullptr) {
            Write(file, *number);
        }
        if (withNode) {
            WriteNode(file);
        }
    });
}

void MidiEventWithChannel::ReadChannelBody(Quendra::DeSerializeChunkInfo& chunk, std::int32_t* number,
                                           bool oldValueFirst, bool nodeOnlyInOldForm) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    Read<std::int32_t>(file);
    ReadChannelHeader(file);
    if (number != nullptr) {
        *number = Read<std::int32_t>(file);
    }
    if (oldValueFirst && IsOldBuildForm()) {
        node.value = Read<float>(file);
    }
    if (!nodeOnlyInOldForm || IsOldBuildForm()) {
        ReadNode(file);
    }
    ReadTrailingFlags(file, objectVersion_, flags);
}

void MidiEventController::Serialize(Quendra::SerializeChunkInfo& chunk) {
    WriteChannelBody(chunk, &controller, true);
}

void MidiEventController::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadChannelBody(chunk, &controller, true, false);
}

void MidiEventPitchBend::Serialize(Quendra::SerializeChunkInfo& chunk) {
    WriteChannelBody(chunk, nullptr, true);
}

void MidiEventPitchBend::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadChannelBody(chunk, nullptr, true, false);
}

void MidiEventProgramChange::Serialize(Quendra::SerializeChunkInfo& chunk) {
    WriteChannelBody(chunk, &program, false);
}

void MidiEventProgramChange::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadChannelBody(chunk, &program, false, true);
}

void MidiEventAftertouch::Serialize(Quendra::SerializeChunkInfo& chunk) {
    WriteChannelBody(chunk, nullptr, true);
}

void MidiEventAftertouch::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadChannelBody(chunk, nullptr, false, false);
}

void MidiEventPolyAftertouch::Serialize(Quendra::SerializeChunkInfo& chunk) {
    WriteChannelBody(chunk, &key, true);
}

void MidiEventPolyAftertouch::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    ReadChannelBody(chunk, &key, false, false);
}

// ------------------------------------------------------ sysex and raw

void MidiEventSysEx::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    WithFlags(file, flags, [&] {
        WriteEventHeader(file);
        WriteBytes(file, data);
    });
}

void MidiEventSysEx::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    ReadEventHeader(file);
    data = ReadBytes(file);
    if (IsOldBuildForm()) {
        ReadNode(file);
    }
    ReadTrailingFlags(file, objectVersion_, flags);
}

void MidiEventRaw::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    WriteEventHeader(file);
    Write(file, record.sysexIndicator);
    if (record.sysexIndicator != 0) {
        WriteBytes(file, record.bytes);
    } else {
        Write(file, record.message);
    }
    Write(file, record.position);
}

void MidiEventRaw::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    ReadEventHeader(file);
    record.sysexIndicator = Read<std::int32_t>(file);
    if (record.sysexIndicator != 0) {
        record.bytes = ReadBytes(file);
    } else {
        record.message = Read<std::uint32_t>(file);
    }
    record.position = Read<MBT>(file);
    if (IsOldBuildForm()) {
        ReadNode(file);
    }
}

// ---------------------------------------------------------------- list

void MidiList::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    Write<std::int32_t>(file, GetCount());
    for (const auto& event : events_) {
        event->SerializeToFile(chunk.file);
    }
}

void MidiList::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    BrixFiles::CFileBase& file = *chunk.file;
    const auto count = Read<std::int32_t>(file);
    // The smallest event object: two frames, the ids and a header.
    Quendra::SavedForm::CheckCount(file, count, 40);
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<Serializable> object(Serializable::DeSerializeItem(chunk.file));
        if (auto* event = dynamic_cast<MidiEvent*>(object.get())) {
            object.release();
            AddEvent(event, false, true);
        }
    }
    FixPolyAftertouchEvents(true);
}

namespace {
Quendra::SerializableRegistration<MidiEventNote> registerNote(MidiClassIds::Note);
Quendra::SerializableRegistration<MidiEventController> registerController(MidiClassIds::Controller);
Quendra::SerializableRegistration<MidiEventSysEx> registerSysEx(MidiClassIds::SysEx);
Quendra::SerializableRegistration<MidiEventPitchBend> registerPitchBend(MidiClassIds::PitchBend);
Quendra::SerializableRegistration<MidiEventProgramChange> registerProgram(MidiClassIds::ProgramChange);
Quendra::SerializableRegistration<MidiEventRaw> registerRaw(MidiClassIds::Raw);
Quendra::SerializableRegistration<MidiList> registerList(MidiClassIds::List);
Quendra::SerializableRegistration<MidiEventAftertouch> registerAftertouch(MidiClassIds::Aftertouch);
Quendra::SerializableRegistration<MidiEventPolyAftertouch>
    registerPolyAftertouch(MidiClassIds::PolyAftertouch);
} // namespace
