#pragma once

// Positioned 64-bit file I/O under every audio and peak file. Reads and
// writes name their absolute offset (pread/pwrite), so files past 2 and 4 GiB
// seek correctly and one object needs no shared file position. A scrambled
// file (the content store's ".sxw"/".sxf") is unscrambled on read and
// scrambled on write by its absolute offset, so everything above sees plain
// bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quendra::AudioFiles {

class RawAudioFile {
public:
    enum class Mode { Read, ReadWrite, Create };

    RawAudioFile() = default;
    RawAudioFile(const RawAudioFile&) = delete;
    RawAudioFile& operator=(const RawAudioFile&) = delete;
    ~RawAudioFile() { Close(); }

    bool Open(const std::string& path, Mode mode, bool scrambled = false);
    // Reopens a file opened for reading with write access as well.
    bool EnsureWritable();
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool IsWritable() const { return writable_; }
    bool IsScrambled() const { return scrambled_; }
    const std::string& Path() const { return path_; }

    // Bytes read (fewer at the end of the file), or -1 on error.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t bytes) const;
    // Bytes written, or -1 on error.
    std::int64_t WriteAt(std::int64_t offset, const void* data, std::int64_t bytes);
    std::int64_t Size() const;
    bool Truncate(std::int64_t size);
    bool Flush();

    // Reads exactly `bytes` or fails.
    bool ReadExact(std::int64_t offset, void* buffer, std::int64_t bytes) const {
        return ReadAt(offset, buffer, bytes) == bytes;
    }
    bool WriteExact(std::int64_t offset, const void* data, std::int64_t bytes) {
        return WriteAt(offset, data, bytes) == bytes;
    }

private:
    int fd_ = -1;
    bool writable_ = false;
    bool scrambled_ = false;
    std::string path_;
};

// The one scrambling routine of the content store's sample files: an XOR
// with a fixed key stream that depends only on the absolute byte offset, so
// the same call scrambles and unscrambles, and any slice can be processed on
// its own. Changing the table makes every shipped file unreadable.
void ScrambleBytes(std::uint8_t* data, std::size_t bytes, std::uint64_t fileOffset);

} // namespace Quendra::AudioFiles
