#pragma once

// The binary stream under every file of the system (songs, undo data,
// preference archives, scan data, the trash database). Values are stored in
// native (little-endian) byte order at exactly their in-memory size, with no
// padding or tags. Counted strings are the one string format: a signed 32-bit
// count (bytes + 1), the UTF-8 bytes and a terminating zero.

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/FrameworkBase/Win32File.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace BrixFiles {

// Seek origins.
inline constexpr std::uint32_t kSeekBegin = 0;
inline constexpr std::uint32_t kSeekCurrent = 1;
inline constexpr std::uint32_t kSeekEnd = 2;

class CFileBase {
public:
    virtual std::int64_t Write(const void* data, std::int64_t length) = 0;
    virtual std::int64_t Read(void* buffer, std::int64_t length) = 0;
    virtual std::int64_t Seek(std::int64_t offset, std::uint32_t origin) = 0;
    virtual ~CFileBase() = default;
    virtual std::int64_t GetCurrentPosition() { return Seek(0, kSeekCurrent); }
    // Allocates a new stream of the same kind; the caller owns it.
    virtual CFileBase* Clone() = 0;
    virtual std::int64_t GetSizeLeft() {
        const std::int64_t position = Seek(0, kSeekCurrent);
        const std::int64_t end = Seek(0, kSeekEnd);
        Seek(position, kSeekBegin);
        return end - position;
    }
    virtual bool Close() { return true; }
    virtual bool Flush() { return true; }

    template <typename T>
    void WriteData(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are written as raw bytes");
        if (Write(&value, sizeof(T)) < static_cast<std::int64_t>(sizeof(T))) {
            throw QuendraException("Error writing data");
        }
    }

    template <typename T>
    void ReadData(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are read as raw bytes");
        if (Read(&value, sizeof(T)) < static_cast<std::int64_t>(sizeof(T))) {
            throw QuendraException("Error reading data");
        }
    }

    // A bool stored as a 32-bit 0 or 1; any non-zero value reads as true.
    void WriteBool(const bool& value) {
        const std::int32_t word = value ? 1 : 0;
        if (Write(&word, sizeof word) < static_cast<std::int64_t>(sizeof word)) {
            throw QuendraException("Error writing data");
        }
    }
    void ReadBool(bool& value) {
        std::int32_t word = 0;
        if (Read(&word, sizeof word) < static_cast<std::int64_t>(sizeof word)) {
            throw QuendraException("Error reading data");
        }
        value = word != 0;
    }
};

// Writes a counted string. Short writes are reported only where the stream
// itself throws (CFile does).
inline void SerializeString(CFileBase& file, std::string_view text) {
    const std::int32_t count = static_cast<std::int32_t>(text.size()) + 1;
    const char zero = 0;
    file.Write(&count, sizeof count);
    if (!text.empty()) {
        file.Write(text.data(), static_cast<std::int64_t>(text.size()));
    }
    file.Write(&zero, 1);
}

// Reads a counted string. Never throws: a negative or unreadable count, a
// short body or an allocation failure gives the empty string. The result
// stops at the first zero byte of the body. Memory follows the bytes read, so
// a damaged count never reserves more than the stream holds.
std::string DeSerializeString(CFileBase& file);

// Reads a counted string for a reader that treats damage as an error: a
// negative count, or one beyond what the stream still holds, throws
// QuendraException "Error reading data". Otherwise as DeSerializeString.
std::string DeSerializeCheckedString(CFileBase& file);

// A stream over a stdio handle. The handle is owned only through Close():
// the destructor leaves it open, and Clone() shares it (and its position).
class CFile : public CFileBase {
public:
    CFile() = default;
    explicit CFile(FILE* handle) : handle_(handle) {}

    // Opens through CreateFile (security 0, flags 128); throws "Error opening
    // file" when the file cannot be opened.
    void DoCreate(const char* path, std::uint32_t access, std::uint32_t shareMode, std::uint32_t disposition);

    std::int64_t Write(const void* data, std::int64_t length) override;
    std::int64_t Read(void* buffer, std::int64_t length) override;
    // Returns the new position, or 0xFFFFFFFF without a handle or on failure.
    std::int64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    CFileBase* Clone() override { return new CFile(handle_); }
    bool Close() override;
    bool Flush() override;

    FILE* GetHandle() const { return handle_; }
    bool IsOpen() const { return IsValidHandle(handle_); }

    static constexpr std::int64_t kSeekFailed = 0xFFFFFFFFll;

private:
    FILE* handle_ = nullptr;
};

// A stream over a memory buffer: either borrowed (fixed size, never freed,
// never grown) or owned and growable in steps of 100 KiB.
class CMemoryFile : public CFileBase {
public:
    // Size that asks Assign() for a new, owned, growable buffer.
    static constexpr std::int64_t kNewWritable = 0x7FFFFFFF;
    static constexpr std::int64_t kGrowthStep = 102400;

    CMemoryFile() = default;
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    ~CMemoryFile() override { Release(); }

    // Takes `buffer` of `size` bytes (borrowed), or with size kNewWritable
    // starts a new owned growable buffer. A previously owned buffer is freed.
    void Assign(void* buffer, std::int64_t size);
    // Copies what is left of `file` from its position into an owned buffer and
    // leaves `file` where it was. Throws "Error loading file into memory file".
    void InitWithFile(CFileBase* file);

    std::int64_t Write(const void* data, std::int64_t length) override;
    std::int64_t Read(void* buffer, std::int64_t length) override;
    std::int64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    CFileBase* Clone() override { throw QuendraException("Not implemented"); }

    template <typename T = char>
    std::vector<T> ToVector() const {
        static_assert(sizeof(T) == 1, "the data is a byte vector");
        const T* begin = reinterpret_cast<const T*>(data_);
        return data_ ? std::vector<T>(begin, begin + length_) : std::vector<T>();
    }

    const std::uint8_t* GetData() const { return data_; }
    std::int64_t GetLength() const { return length_; }
    std::int64_t GetCapacity() const { return capacity_; }
    bool IsGrowable() const { return growable_; }
    bool IsOwned() const { return owned_; }

private:
    void Prealloc();
    void Release();

    std::uint8_t* data_ = nullptr;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    bool growable_ = false;
    bool owned_ = false;
    // Allocated bytes of a growable buffer; the size of a borrowed one.
    std::int64_t capacity_ = 0;
};

} // namespace BrixFiles
