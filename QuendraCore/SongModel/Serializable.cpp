#include "QuendraCore/SongModel/Serializable.h"

#include <limits>
#include <map>
#include <memory>

namespace Quendra {

namespace {

constexpr std::int64_t kChunkHeaderSize = 12;

std::map<std::int32_t, SerializableObjectFactory*>& Registry() {
    // Created on first use and never freed: factories register during static
    // initialisation in any order.
    static auto* registry = new std::map<std::int32_t, SerializableObjectFactory*>();
    return *registry;
}

} // namespace

void SerializeChunkInfo::WriteHeader() {
    start = file->GetCurrentPosition();
    file->WriteData<std::int64_t>(-1);
    file->WriteData<std::int32_t>(version);
}

void SerializeChunkInfo::WriteFooter() {
    const std::int64_t end = file->GetCurrentPosition();
    file->Seek(start, BrixFiles::kSeekBegin);
    file->WriteData<std::int64_t>(end - start);
    file->Seek(end, BrixFiles::kSeekBegin);
}

DeSerializeChunkInfo::~DeSerializeChunkInfo() {
    if (!detached && file != nullptr && length >= kChunkHeaderSize) {
        SkipToEnd();
    }
}

void DeSerializeChunkInfo::ReadHeader() {
    start = file->GetCurrentPosition();
    file->ReadData(length);
    file->ReadData(version);
    // A damaged length may be near the largest int64: the end is compared
    // without computing start + length.
    const bool endOverflows = start > 0 && length > std::numeric_limits<std::int64_t>::max() - start;
    if (length < kChunkHeaderSize || endOverflows) {
        length = 0;
        throw QuendraException("Error reading data");
    }
}

void DeSerializeChunkInfo::SkipToEnd() {
    file->Seek(start + length, BrixFiles::kSeekBegin);
}

void Serializable::Serialize(SerializeChunkInfo& chunk) {
    WriteNestedChunk(chunk.file, 1, [this](SerializeChunkInfo& base) {
        base.file->WriteData<std::int32_t>(GetClassId());
        base.file->WriteData<std::int32_t>(GetVersion());
    });
}

void Serializable::DeSerialize(DeSerializeChunkInfo& chunk) {
    DeSerializeChunkInfo base(chunk.file);
    base.ReadHeader();
    std::int32_t classId = 0;
    base.file->ReadData(classId);
    base.file->ReadData(objectVersion_);
}

void Serializable::SerializeToFile(BrixFiles::CFileBase* file) {
    WriteNestedChunk(file, 1, [this](SerializeChunkInfo& outer) { Serialize(outer); });
}

void Serializable::DeSerializeFromFile(BrixFiles::CFileBase* file) {
    DeSerializeChunkInfo outer(file);
    outer.ReadHeader();
    DeSerialize(outer);
}

void Serializable::RegisterObjectFactor(std::int32_t classId, SerializableObjectFactory* factory) {
    Registry()[classId] = factory;
}

Serializable* SerializableCreateObject(std::int32_t classId) {
    auto& registry = Registry();
    const auto found = registry.find(classId);
    return found == registry.end() ? nullptr : found->second->CreateObject();
}

Serializable* Serializable::DeSerializeItem(BrixFiles::CFileBase* file) {
    DeSerializeChunkInfo outer(file);
    outer.ReadHeader();
    return DeSerializeItem(outer);
}

Serializable* Serializable::DeSerializeItem(DeSerializeChunkInfo& chunk) {
    BrixFiles::CFileBase* file = chunk.file;
    const std::int64_t position = file->GetCurrentPosition();
    std::int32_t classId = 0;
    {
        DeSerializeChunkInfo base(file, true);
        base.ReadHeader();
        file->ReadData(classId);
    }
    file->Seek(position, BrixFiles::kSeekBegin);
    std::unique_ptr<Serializable> object(SerializableCreateObject(classId));
    if (object) {
        DeSerializeChunkInfo detached(file, true);
        object->DeSerialize(detached);
    }
    return object.release();
}

Serializable* Serializable::DeSerializeItemNoThrow(BrixFiles::CFileBase* file) {
    try {
        return DeSerializeItem(file);
    } catch (const QuendraException&) {
        return nullptr;
    }
}

} // namespace Quendra
