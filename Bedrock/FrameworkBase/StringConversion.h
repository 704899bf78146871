#pragma once

#include <string>

namespace Quendra::Strings {

// UTF-8 to 32-bit wide characters. Text that is not valid UTF-8 gives an
// empty result.
std::wstring wstringFromS(const char* text);

// 32-bit wide characters (up to the terminating zero) to UTF-8. Inputs of
// 2000 characters or more, and characters that are not Unicode scalar values,
// give an empty result.
std::string stringFromW(const wchar_t* text);

inline constexpr std::size_t kMaxWideInput = 2000;

} // namespace Quendra::Strings
