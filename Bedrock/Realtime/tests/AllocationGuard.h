#pragma once

// Proves that audio-path code does not allocate. The test binary replaces the
// global operator new and delete (AllocationGuard.cpp); while a guard is
// alive on a thread, every allocation and release on that thread is counted,
// and the guard fails the running test when it ends with a non-zero count.
//
//   {
//       Quendra::Testing::NoAllocationScope audio;
//       effect.ProcessNoninterleaved(...);
//   } // fails the test if processing allocated or freed

#include <cstddef>

namespace Quendra::Testing {

class NoAllocationScope {
public:
    NoAllocationScope();
    ~NoAllocationScope();
    NoAllocationScope(const NoAllocationScope&) = delete;
    NoAllocationScope& operator=(const NoAllocationScope&) = delete;

    std::size_t Allocations() const;
    std::size_t Releases() const;

private:
    bool wasArmed_;
    std::size_t allocationsBefore_;
    std::size_t releasesBefore_;
};

// Makes the next `count` allocations through the non-throwing operator new
// on this thread fail (return null), to test allocation-failure paths.
class NothrowFailureScope {
public:
    explicit NothrowFailureScope(std::size_t count);
    ~NothrowFailureScope();
    NothrowFailureScope(const NothrowFailureScope&) = delete;
    NothrowFailureScope& operator=(const NothrowFailureScope&) = delete;

private:
    std::size_t before_;
};

} // namespace Quendra::Testing
