#pragma once

// Little- and big-endian field access for chunk parsing and building. Every
// reader checks its bounds: a short buffer reads as zero.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Quendra::AudioFiles::Bytes {

inline std::uint32_t LE(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    if (at + static_cast<std::size_t>(width) > b.size()) {
        return 0;
    }
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}
inline std::uint32_t BE(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    if (at + static_cast<std::size_t>(width) > b.size()) {
        return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}
inline std::uint32_t LE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t BE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
           static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}
inline void PutLE(std::vector<std::uint8_t>& b, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
inline void PutBE(std::vector<std::uint8_t>& b, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
inline void PutId(std::vector<std::uint8_t>& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}
inline void PutBytes(std::vector<std::uint8_t>& b, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    b.insert(b.end(), p, p + n);
}
inline bool IdIs(const void* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// A fixed-width text field: up to the first zero byte.
inline std::string FixedText(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = at; i < at + width && i < b.size() && b[i] != 0; ++i) {
        text.push_back(static_cast<char>(b[i]));
    }
    return text;
}
inline void PutFixedText(std::vector<std::uint8_t>& b, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        b.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// The 80-bit IEEE extended value of AIFF's sample rate.
inline double FromExtended(const std::uint8_t* p) {
    const int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) {
        mantissa = mantissa << 8 | p[2 + i];
    }
    if (mantissa == 0 || exponent < -1000 || exponent > 1000) {
        return 0.0;
    }
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 63);
    return (p[0] & 0x80) ? -value : value;
}
inline void PutExtended(std::vector<std::uint8_t>& b, double value) {
    std::uint8_t out[10] = {};
    if (value > 0) {
        int exponent = 0;
        const double fraction =
            std::frexp(value, &exponent); // value = fraction * 2^exponent, fraction in [0.5,1)
        const std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        const int biased = exponent - 1 + 16383;
        out[0] = static_cast<std::uint8_t>(biased >> 8);
        out[1] = static_cast<std::uint8_t>(biased);
        for (int i = 0; i < 8; ++i) {
            out[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
        }
    }
    b.insert(b.end(), out, out + 10);
}

} // namespace Quendra::AudioFiles::Bytes
