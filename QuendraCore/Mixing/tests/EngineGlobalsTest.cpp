#include "QuendraCore/Mixing/EngineGlobals.h"

#include <gtest/gtest.h>

// The preload ring of two channels stays within 10 MiB whatever the block
// size and the precision, and always holds at least one block.
TEST(EngineGlobals, PreloadBlocksStayWithinTheRingLimit) {
    struct Case {
        bool wide;
        int frames;
        int blocks;
        int expected;
    };
    const Case cases[] = {
        {false, 512, 0, 1},       {false, 512, -3, 1},      {false, 512, 10, 10},
        {false, 512, 2560, 2560}, {false, 512, 2561, 2560}, {false, 512, 100000, 2560},
        {true, 512, 2560, 1280},  {true, 512, 1280, 1280},  {true, 1024, 700, 640},
        {false, 1000000, 5, 1},   {true, 44100, 40, 14},    {false, 0, 2000000, 1310720},
    };
    const bool before = MixingConfiguration::_instance->mixUsing64bits;
    for (const Case& c : cases) {
        MixingConfiguration::_instance->mixUsing64bits = c.wide;
        int blocks = c.blocks;
        PreloadBufferSanityCheck(blocks, c.frames);
        EXPECT_EQ(blocks, c.expected) << c.wide << " " << c.frames << " " << c.blocks;
    }
    MixingConfiguration::_instance->mixUsing64bits = before;
}

TEST(EngineGlobals, ProcessingThreadCountComesFromTheHookWithinBounds) {
    auto* const before = GetNumProcessingThreadsHook;
    GetNumProcessingThreadsHook = nullptr;
    EXPECT_EQ(Quendra::Mixing::GetNumProcessingThreads(true), 1);
    GetNumProcessingThreadsHook = [](bool offline) { return offline ? 16 : 4; };
    EXPECT_EQ(Quendra::Mixing::GetNumProcessingThreads(true), 16);
    EXPECT_EQ(Quendra::Mixing::GetNumProcessingThreads(false), 4);
    GetNumProcessingThreadsHook = [](bool offline) { return offline ? 0 : 100000; };
    EXPECT_EQ(Quendra::Mixing::GetNumProcessingThreads(true), 1);
    EXPECT_EQ(Quendra::Mixing::GetNumProcessingThreads(false), Quendra::Mixing::kMaxProcessingThreads);
    GetNumProcessingThreadsHook = before;
}
