#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool tArmed = false;
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tReleases = 0;
thread_local std::size_t tFailNothrow = 0;

bool FailThisNothrowAllocation() {
    if (tFailNothrow == 0) {
        return false;
    }
    --tFailNothrow;
    return true;
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (tArmed) {
        ++tAllocations;
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

void Release(void* p) {
    if (!p) {
        return;
    }
    if (tArmed) {
        ++tReleases;
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (FailThisNothrowAllocation()) {
        return nullptr;
    }
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (FailThisNothrowAllocation()) {
        return nullptr;
    }
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}

namespace Quendra::Testing {

NoAllocationScope::NoAllocationScope()
    : wasArmed_(tArmed), allocationsBefore_(tAllocations), releasesBefore_(tReleases) {
    tArmed = true;
}

NoAllocationScope::~NoAllocationScope() {
    tArmed = wasArmed_;
    const std::size_t allocations = Allocations();
    const std::size_t releases = Releases();
    if (allocations != 0 || releases != 0) {
        ADD_FAILURE() << "the audio path allocated " << allocations << " and freed " << releases << " blocks";
    }
}

NothrowFailureScope::NothrowFailureScope(std::size_t count) : before_(tFailNothrow) {
    tFailNothrow = count;
}

NothrowFailureScope::~NothrowFailureScope() {
    tFailNothrow = before_;
}

std::size_t NoAllocationScope::Allocations() const {
    return tAllocations - allocationsBefore_;
}
std::size_t NoAllocationScope::Releases() const {
    return tReleases - releasesBefore_;
}

} // namespace Quendra::Testing
