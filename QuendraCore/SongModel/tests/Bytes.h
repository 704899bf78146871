#pragma once

// Builds expected saved forms byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace songtest {

template <typename T>
void Append(std::vector<std::uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// A counted string: int32 length + 1, the bytes, one zero byte.
inline void AppendString(std::vector<std::uint8_t>& out, const std::string& text) {
    Append<std::int32_t>(out, static_cast<std::int32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace songtest
