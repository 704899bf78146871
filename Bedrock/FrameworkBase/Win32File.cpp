#include "Bedrock/FrameworkBase/Win32File.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

using namespace BrixFiles;

namespace {

FILE* OpenOrInvalid(const char* path, const char* mode) {
    FILE* file = std::fopen(path, mode);
    return file ? file : InvalidHandle();
}

} // namespace

FILE* CreateFile(const char* path, std::uint32_t access, std::uint32_t /*shareMode*/,
                 std::uint32_t /*security*/, std::uint32_t disposition, std::uint32_t /*flags*/) {
    if (path == nullptr) {
        return InvalidHandle();
    }
    const char* mode = nullptr;
    if (access >= (kGenericRead | kGenericWrite)) {
        switch (disposition) {
        case kCreateAlways:
            mode = "w+b";
            break;
        case kOpenExisting:
        case kOpenAlways:
            mode = "r+b";
            break;
        default:
            throw QuendraException("Unsupported");
        }
    } else if (access & kGenericWrite) {
        switch (disposition) {
        case kCreateAlways:
            mode = "wb";
            break;
        case kOpenExisting:
            mode = "r+b";
            break;
        default:
            throw QuendraException("Unsupported");
        }
    } else {
        mode = "rb";
    }

    FILE* file = OpenOrInvalid(path, mode);
    if (file == InvalidHandle() && disposition == kOpenAlways) {
        // Open-always never truncates an existing file: only a file that could
        // not be opened at all is created afresh.
        file = OpenOrInvalid(path, "w+b");
    }
    return file;
}

bool WriteFile(FILE* file, const void* data, std::int64_t length, std::uint32_t* written,
               std::uint32_t /*overlapped*/) {
    if (length == 0) {
        return true;
    }
    if (file == nullptr || file == InvalidHandle() || length < 0) {
        return false;
    }
    const std::size_t count = std::fwrite(data, 1, static_cast<std::size_t>(length), file);
    if (written) {
        *written = static_cast<std::uint32_t>(count);
    }
    return count != 0;
}

bool CloseHandle(FILE* file) {
    if (!IsValidHandle(file)) {
        return false;
    }
    return std::fclose(file) == 0;
}

bool QuendraFlushFileBuffers(FILE* file) {
    if (IsValidHandle(file)) {
        std::fflush(file);
    }
    return true;
}

bool BrixFiles::FileExists(const char* path) {
    FILE* file = CreateFile(path, kGenericRead, kFileShareReadWrite, 0, kOpenExisting, kFileAttributeNormal);
    if (file == InvalidHandle()) {
        return false;
    }
    CloseHandle(file);
    return true;
}
