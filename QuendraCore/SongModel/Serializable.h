#pragma once

// Objects saved polymorphically: a length-prefixed, versioned chunk that begins
// with the class id, so that a reader creates the right object by id and
// skips whatever it does not understand.
//
// A chunk in a stream: int64 length (from the length field to the end), int32
// version, body. While the body is written the length holds -1.

#include "Bedrock/FrameworkBase/FileBase.h"

#include <cstdint>

namespace Quendra {

struct SerializeChunkInfo {
    std::int32_t version = 1;
    std::int64_t start = 0;
    std::int64_t length = 0;
    BrixFiles::CFileBase* file = nullptr;
    // Tells the writers of MIDI and step data to leave out their legacy copy.
    bool detached = false;

    SerializeChunkInfo() = default;
    SerializeChunkInfo(BrixFiles::CFileBase* f, std::int32_t v) : version(v), file(f) {}

    void WriteHeader();
    void WriteFooter();
};

// The reader record repositions its stream at the end of its chunk when it
// is destroyed, unless it is detached.
struct DeSerializeChunkInfo {
    std::int32_t version = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    BrixFiles::CFileBase* file = nullptr;
    bool detached = false;

    DeSerializeChunkInfo() = default;
    explicit DeSerializeChunkInfo(BrixFiles::CFileBase* f, bool isDetached = false)
        : file(f), detached(isDetached) {}
    DeSerializeChunkInfo(const DeSerializeChunkInfo&) = delete;
    DeSerializeChunkInfo& operator=(const DeSerializeChunkInfo&) = delete;
    ~DeSerializeChunkInfo();

    // Throws QuendraException on a short stream or a length that cannot hold
    // the header itself.
    void ReadHeader();
    void SkipToEnd();
};

// Writes a nested chunk around `body`; the footer is written on every path,
// also while an exception from the body passes.
template <typename Body>
void WriteNestedChunk(BrixFiles::CFileBase* file, std::int32_t version, Body&& body) {
    SerializeChunkInfo nested(file, version);
    nested.WriteHeader();
    try {
        body(nested);
    } catch (...) {
        nested.WriteFooter();
        throw;
    }
    nested.WriteFooter();
}

class Serializable;

class SerializableObjectFactory {
public:
    virtual ~SerializableObjectFactory() = default;
    virtual Serializable* CreateObject() = 0;
};

class Serializable {
public:
    virtual void Serialize(SerializeChunkInfo& chunk);
    virtual ~Serializable() = default;
    virtual std::int32_t GetClassId() = 0;
    virtual std::int32_t GetVersion() { return 1; }
    virtual void DeSerialize(DeSerializeChunkInfo& chunk);

    void SerializeToFile(BrixFiles::CFileBase* file);
    void DeSerializeFromFile(BrixFiles::CFileBase* file);

    // The version found in the file by the last read; -1 in a fresh object.
    std::int32_t GetObjectVersion() const { return objectVersion_; }

    static void RegisterObjectFactor(std::int32_t classId, SerializableObjectFactory* factory);
    // Reads one whole object (outer chunk); null for an unknown class id.
    // The stream ends at the end of the outer chunk.
    static Serializable* DeSerializeItem(BrixFiles::CFileBase* file);
    // Reads the object whose base chunk starts at the chunk's stream position.
    static Serializable* DeSerializeItem(DeSerializeChunkInfo& chunk);
    // As DeSerializeItem, but a QuendraException gives null.
    static Serializable* DeSerializeItemNoThrow(BrixFiles::CFileBase* file);

protected:
    std::int32_t objectVersion_ = -1;
};

Serializable* SerializableCreateObject(std::int32_t classId);

// Registers a default-constructing factory for T at static initialisation:
//   static Quendra::SerializableRegistration<CMarker> registerMarker(14);
template <typename T>
class SerializableRegistration {
public:
    explicit SerializableRegistration(std::int32_t classId) {
        // The registry keeps factories for the whole process.
        Serializable::RegisterObjectFactor(classId, new Factory);
    }

private:
    class Factory : public SerializableObjectFactory {
    public:
        Serializable* CreateObject() override { return new T(); }
    };
};

} // namespace Quendra
