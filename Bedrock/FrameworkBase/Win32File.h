#pragma once

// Win32-style file calls over stdio. Code written against the Windows file
// API keeps these names; the handle is a stdio FILE*, and the invalid handle
// is the pointer value -1 (INVALID_HANDLE_VALUE), never null.

#include <cstdint>
#include <cstdio>

namespace BrixFiles {

inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;

inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;

inline constexpr std::uint32_t kFileShareReadWrite = 3;
inline constexpr std::uint32_t kFileAttributeNormal = 128;

inline FILE* InvalidHandle() {
    return reinterpret_cast<FILE*>(static_cast<std::intptr_t>(-1));
}
inline bool IsValidHandle(FILE* file) {
    return file != nullptr && file != InvalidHandle();
}

} // namespace BrixFiles

// Opens a file with the fopen mode the access/disposition pair selects; share
// mode, security and flags are accepted and ignored. Returns the handle or -1,
// never null; an access/disposition pair with no meaning throws "Unsupported".
FILE* CreateFile(const char* path, std::uint32_t access, std::uint32_t shareMode, std::uint32_t security,
                 std::uint32_t disposition, std::uint32_t flags);

// fwrite with element size 1. A zero length succeeds without writing, even on
// a null handle; a null handle otherwise fails. Stores the count in `written`
// when given; returns whether anything was written.
bool WriteFile(FILE* file, const void* data, std::int64_t length, std::uint32_t* written,
               std::uint32_t overlapped);

// fclose for a valid handle; false for null and -1.
bool CloseHandle(FILE* file);

// fflush for a valid handle; always true.
bool QuendraFlushFileBuffers(FILE* file);

namespace BrixFiles {
// The system's existence test: the file opens for reading.
bool FileExists(const char* path);
} // namespace BrixFiles
