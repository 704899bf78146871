#pragma once

// Test support: the heap bytes in use right now, from the sanitizer's
// allocator in a sanitized build and from the C library otherwise, and a
// stream that remembers the most heap seen in use while it was read (so a
// reader that reserves memory before reading shows up).

#include "Bedrock/FrameworkBase/FileBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count of bytes handed out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace Quendra::Testing {

inline std::size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class HeapWatchingFile : public BrixFiles::CMemoryFile {
public:
    explicit HeapWatchingFile(std::string bytes) : bytes_(std::move(bytes)) {
        Assign(bytes_.data(), static_cast<std::int64_t>(bytes_.size()));
        baseline_ = HeapBytesInUse();
    }
    std::int64_t Read(void* buffer, std::int64_t length) override {
        peak_ = std::max(peak_, HeapBytesInUse());
        return CMemoryFile::Read(buffer, length);
    }
    // The most heap in use during a read beyond what was in use at the start.
    std::size_t PeakGrowth() const { return peak_ > baseline_ ? peak_ - baseline_ : 0; }

private:
    std::string bytes_;
    std::size_t baseline_ = 0;
    std::size_t peak_ = 0;
};

} // namespace Quendra::Testing
