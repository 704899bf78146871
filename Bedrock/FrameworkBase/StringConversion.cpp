#include "Bedrock/FrameworkBase/StringConversion.h"

#include <cstdint>
#include <cstring>

namespace Quendra::Strings {

namespace {

bool IsScalarValue(std::uint32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above
// U+10FFFF. Returns false on the first bad sequence.
bool DecodeUtf8(const unsigned char* s, std::size_t n, std::wstring& out) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < minimum || !IsScalarValue(cp)) {
            return false;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

} // namespace

std::wstring wstringFromS(const char* text) {
    if (text == nullptr) {
        return {};
    }
    std::wstring result;
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), std::strlen(text), result)) {
        return {};
    }
    return result;
}

std::string stringFromW(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::size_t count = 0;
    while (text[count] != 0) {
        if (++count >= kMaxWideInput) {
            return {};
        }
    }
    std::string result;
    result.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cp = static_cast<std::uint32_t>(text[i]);
        if (!IsScalarValue(cp)) {
            return {};
        }
        if (cp < 0x80) {
            result.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return result;
}

} // namespace Quendra::Strings
