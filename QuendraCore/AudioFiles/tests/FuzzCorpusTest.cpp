// Replays the fuzzer's saved corpus through the readers, each file whole,
// cut at every length, and with bytes of its header overwritten.

#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

using namespace AudioFilesTest;

TEST(FuzzCorpusTest, EveryCutAndCorruptionOfTheCorpusIsHandled) {
    const fs::path corpus = fs::path(QUENDRA_SOURCE_DIR) / "QuendraCore/AudioFiles/fuzz/corpus";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const auto bytes = FileBytes(entry.path().string());
        ASSERT_FALSE(bytes.empty());
        ++files;
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            LLVMFuzzerTestOneInput(bytes.data(), length);
        }
        for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 96); ++at) {
            for (const std::uint8_t value : {0x00, 0x7F, 0xFF}) {
                auto copy = bytes;
                copy[at] = value;
                LLVMFuzzerTestOneInput(copy.data(), copy.size());
            }
        }
    }
    EXPECT_GE(files, 6);
}
