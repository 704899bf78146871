#include "Bedrock/FrameworkBase/FileBase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace BrixFiles {

namespace {

// Counted strings are read in steps of this many bytes, so that memory grows
// with the bytes that actually arrive and never with a damaged count alone.
constexpr std::size_t kStringReadStep = 64 * 1024;

// Reads the count bytes of a counted string into text, cut at the first zero
// byte. False when fewer than count bytes arrive.
bool ReadStringBody(CFileBase& file, std::int32_t count, std::string& text) {
    const auto total = static_cast<std::size_t>(count);
    text.clear();
    while (text.size() < total) {
        const std::size_t old = text.size();
        const std::size_t step = std::min(total - old, kStringReadStep);
        text.resize(old + step);
        if (file.Read(text.data() + old, static_cast<std::int64_t>(step)) < static_cast<std::int64_t>(step)) {
            return false;
        }
    }
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    return true;
}

} // namespace

std::string DeSerializeString(CFileBase& file) {
    try {
        std::int32_t count = 0;
        if (file.Read(&count, sizeof count) < static_cast<std::int64_t>(sizeof count) || count < 0) {
            return {};
        }
        std::string text;
        return ReadStringBody(file, count, text) ? text : std::string();
    } catch (const std::exception&) {
        return {};
    } catch (const QuendraException&) {
        return {};
    }
}

std::string DeSerializeCheckedString(CFileBase& file) {
    std::int32_t count = 0;
    file.ReadData(count);
    std::string text;
    if (count < 0 || !ReadStringBody(file, count, text)) {
        throw QuendraException("Error reading data");
    }
    return text;
}

void CFile::DoCreate(const char* path, std::uint32_t access, std::uint32_t shareMode,
                     std::uint32_t disposition) {
    FILE* handle = CreateFile(path, access, shareMode, 0, disposition, kFileAttributeNormal);
    if (!IsValidHandle(handle)) {
        throw QuendraException("Error opening file");
    }
    handle_ = handle;
}

std::int64_t CFile::Write(const void* data, std::int64_t length) {
    std::uint32_t written = 0;
    const bool ok = WriteFile(handle_, data, length, &written, 0);
    if (!ok || (length != 0 && static_cast<std::int64_t>(written) != length)) {
        throw QuendraException("Error writing to file");
    }
    return length;
}

std::int64_t CFile::Read(void* buffer, std::int64_t length) {
    if (!IsValidHandle(handle_) || length <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(length), handle_));
}

std::int64_t CFile::Seek(std::int64_t offset, std::uint32_t origin) {
    if (!IsValidHandle(handle_)) {
        return kSeekFailed;
    }
    const int whence = origin == kSeekBegin ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
    if (origin > kSeekEnd || fseeko(handle_, static_cast<off_t>(offset), whence) != 0) {
        return kSeekFailed;
    }
    return static_cast<std::int64_t>(ftello(handle_));
}

bool CFile::Close() {
    FILE* handle = handle_;
    handle_ = nullptr;
    return CloseHandle(handle);
}

bool CFile::Flush() {
    if (IsValidHandle(handle_)) {
        std::fflush(handle_);
    }
    return true;
}

void CMemoryFile::Release() {
    if (owned_) {
        std::free(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    position_ = 0;
    growable_ = false;
    owned_ = false;
}

void CMemoryFile::Assign(void* buffer, std::int64_t size) {
    Release();
    if (size == kNewWritable) {
        if (buffer != nullptr) {
            throw QuendraException("A new writable memory file takes no buffer");
        }
        growable_ = true;
        owned_ = true;
        length_ = 0;
        Prealloc();
    } else {
        data_ = static_cast<std::uint8_t*>(buffer);
        length_ = size < 0 ? 0 : size;
        capacity_ = length_;
    }
    position_ = 0;
}

void CMemoryFile::InitWithFile(CFileBase* file) {
    const std::int64_t saved = file->GetCurrentPosition();
    const std::int64_t size = file->GetSizeLeft();
    if (size < 1) {
        throw QuendraException("Error loading file into memory file");
    }
    void* buffer = std::malloc(static_cast<std::size_t>(size));
    if (buffer == nullptr) {
        throw QuendraException("Error loading file into memory file");
    }
    const std::int64_t got = file->Read(buffer, size);
    Assign(buffer, got < 0 ? 0 : got);
    owned_ = true;
    file->Seek(saved, kSeekBegin);
}

void CMemoryFile::Prealloc() {
    const std::int64_t capacity = capacity_ + kGrowthStep;
    void* grown = std::realloc(data_, static_cast<std::size_t>(capacity));
    if (grown == nullptr) {
        throw QuendraException(std::strerror(errno ? errno : ENOMEM));
    }
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
}

std::int64_t CMemoryFile::Write(const void* data, std::int64_t length) {
    if (length <= 0 || position_ < 0) {
        return 0;
    }
    std::int64_t end = position_ + length;
    if (!growable_) {
        // A borrowed buffer keeps its size: what does not fit is not written,
        // and the short count tells the caller.
        end = std::min(end, capacity_);
        length = end - position_;
        if (length <= 0) {
            return 0;
        }
    }
    const std::int64_t oldLength = length_;
    if (end > length_) {
        length_ = end;
    }
    while (capacity_ < length_) {
        Prealloc();
    }
    if (position_ > oldLength) {
        // A write past the end after a seek leaves no stale bytes behind.
        std::memset(data_ + oldLength, 0, static_cast<std::size_t>(position_ - oldLength));
    }
    std::memcpy(data_ + position_, data, static_cast<std::size_t>(length));
    position_ += length;
    return length;
}

std::int64_t CMemoryFile::Read(void* buffer, std::int64_t length) {
    if (position_ < 0) {
        return 0;
    }
    const std::int64_t n = std::min(length, length_ - position_);
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t CMemoryFile::Seek(std::int64_t offset, std::uint32_t origin) {
    switch (origin) {
    case kSeekBegin:
        position_ = offset;
        break;
    case kSeekCurrent:
        position_ += offset;
        break;
    case kSeekEnd:
        if (!growable_) {
            position_ = length_ - offset;
        }
        break;
    default:
        break;
    }
    return position_;
}

} // namespace BrixFiles
