#pragma once

// Settings chunks of the built-in effects are fixed records of 32-bit
// little-endian words; older records are told by their size. These helpers
// write and read such records and turn damaged data (a size that is no known
// record, a read past the end) into a QuendraException naming the effect.
// They allocate: use them on the main thread only.

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Quendra::DSP {

class ChunkWriter {
public:
    // Starts a new record: the chunk's old contents are dropped.
    explicit ChunkWriter(std::vector<char>& chunk) : chunk_(chunk) { chunk_.clear(); }

    void Int(std::int32_t value) {
        const std::uint32_t bits = static_cast<std::uint32_t>(value);
        const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                               static_cast<char>((bits >> 16) & 0xFF), static_cast<char>(bits >> 24)};
        chunk_.insert(chunk_.end(), bytes, bytes + 4);
    }
    void Float(float value) { Int(std::bit_cast<std::int32_t>(value)); }

private:
    std::vector<char>& chunk_;
};

class ChunkReader {
public:
    // Throws unless the chunk's size is one of the allowed record sizes (in
    // bytes); an empty list allows any multiple of four.
    ChunkReader(const std::vector<char>& chunk, const std::string& effectName,
                std::initializer_list<std::size_t> allowedSizes = {})
        : chunk_(chunk), name_(effectName) {
        bool allowed = allowedSizes.size() == 0 && chunk.size() % 4 == 0;
        for (std::size_t size : allowedSizes) {
            allowed = allowed || chunk.size() == size;
        }
        if (!allowed) {
            throw QuendraException(name_ + ": damaged settings data (" + std::to_string(chunk.size()) +
                                   " bytes)");
        }
    }

    std::size_t Size() const { return chunk_.size(); }
    std::size_t WordsLeft() const { return (chunk_.size() - position_) / 4; }

    std::int32_t Int() {
        if (position_ + 4 > chunk_.size()) {
            throw QuendraException(name_ + ": settings data ends too early");
        }
        const auto* p = reinterpret_cast<const unsigned char*>(chunk_.data() + position_);
        position_ += 4;
        const std::uint32_t bits =
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return static_cast<std::int32_t>(bits);
    }
    float Float() { return std::bit_cast<float>(Int()); }

private:
    const std::vector<char>& chunk_;
    std::string name_;
    std::size_t position_ = 0;
};

} // namespace Quendra::DSP
