#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

TEST(AllocationGuard, CatchesAnAllocationOnTheGuardedThread) {
    EXPECT_NONFATAL_FAILURE(
        {
            Quendra::Testing::NoAllocationScope audioThread;
            auto* leak = new std::vector<int>(3);
            delete leak;
        },
        "allocated 2 and freed 2");
}
