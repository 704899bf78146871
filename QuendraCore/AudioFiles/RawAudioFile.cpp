#include "QuendraCore/AudioFiles/RawAudioFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quendra::AudioFiles {

namespace {

constexpr std::array<std::uint8_t, 256> MakeKeyTable() {
    std::array<std::uint8_t, 256> table{};
    std::uint32_t state = 0x51ED270Bu;
    for (auto& value : table) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>(state >> 24);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kKeyTable = MakeKeyTable();

} // namespace

void ScrambleBytes(std::uint8_t* data, std::size_t bytes, std::uint64_t fileOffset) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint64_t position = fileOffset + i;
        data[i] ^= static_cast<std::uint8_t>(kKeyTable[position & 0xFF] ^ (position >> 8) * 0x9Du);
    }
}

bool RawAudioFile::Open(const std::string& path, Mode mode, bool scrambled) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    // A file another program holds for a moment (or an interrupted call)
    // gets a second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        do {
            fd_ = ::open(path.c_str(), flags, 0644);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0 || (errno != EAGAIN && errno != EBUSY && errno != ETXTBSY)) {
            break;
        }
        ::usleep(20000);
    }
    if (fd_ < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    writable_ = mode != Mode::Read;
    scrambled_ = scrambled;
    path_ = path;
    return true;
}

bool RawAudioFile::EnsureWritable() {
    if (fd_ < 0) {
        return false;
    }
    if (writable_) {
        return true;
    }
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    writable_ = true;
    return true;
}

bool RawAudioFile::Close() {
    if (fd_ < 0) {
        return true;
    }
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    writable_ = false;
    return ok;
}

std::int64_t RawAudioFile::ReadAt(std::int64_t offset, void* buffer, std::int64_t bytes) const {
    if (fd_ < 0 || offset < 0 || bytes < 0) {
        return -1;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(bytes - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    if (scrambled_) {
        ScrambleBytes(out, static_cast<std::size_t>(done), static_cast<std::uint64_t>(offset));
    }
    return done;
}

std::int64_t RawAudioFile::WriteAt(std::int64_t offset, const void* data, std::int64_t bytes) {
    if (fd_ < 0 || !writable_ || offset < 0 || bytes < 0) {
        return -1;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::int64_t done = 0;
    std::uint8_t scratch[16384];
    while (done < bytes) {
        const std::uint8_t* source = in + done;
        std::int64_t chunk = bytes - done;
        if (scrambled_) {
            chunk = std::min<std::int64_t>(chunk, sizeof scratch);
            std::copy(source, source + chunk, scratch);
            ScrambleBytes(scratch, static_cast<std::size_t>(chunk),
                          static_cast<std::uint64_t>(offset + done));
            source = scratch;
        }
        const ssize_t n = ::pwrite(fd_, source, static_cast<std::size_t>(chunk), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

std::int64_t RawAudioFile::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool RawAudioFile::Truncate(std::int64_t size) {
    return fd_ >= 0 && writable_ && ::ftruncate(fd_, size) == 0;
}

// Data reaches the page cache with every write; forcing it to the disk would
// stall recording for no gain in what survives a crash of the program.
bool RawAudioFile::Flush() {
    return fd_ >= 0;
}

} // namespace Quendra::AudioFiles
