#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Win32File.h"
#include "Bedrock/FrameworkBase/tests/HeapProbe.h"
#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace BrixFiles;
namespace fs = std::filesystem;

namespace {

std::string BytesOf(const CMemoryFile& file) {
    const auto bytes = file.ToVector();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// ---------------------------------------------------------------- CreateFile

struct ModeCase {
    const char* name;
    std::uint32_t access;
    std::uint32_t disposition;
    bool fileExists;
    // Expected outcome: "throw", "fail", or the content left after writing "X"
    // (for readable-only handles, the content read back).
    const char* outcome;
};

class CreateFileModes : public TempDir, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CreateFileModes, FollowsTheModeTable) {
    const ModeCase& c = GetParam();
    const std::string path = PathOf("target.bin");
    if (c.fileExists) {
        WriteText(path, "old");
    }
    if (std::string(c.outcome) == "throw") {
        try {
            CreateFile(path.c_str(), c.access, 0, 0, c.disposition, 0);
            FAIL() << "expected Unsupported";
        } catch (const QuendraException& e) {
            EXPECT_EQ(e.GetMessage(), "Unsupported");
        }
        return;
    }
    FILE* handle = CreateFile(path.c_str(), c.access, 0, 0, c.disposition, 0);
    ASSERT_NE(handle, nullptr) << "CreateFile never returns null";
    if (std::string(c.outcome) == "fail") {
        EXPECT_EQ(handle, InvalidHandle());
        EXPECT_EQ(fs::exists(path), c.fileExists);
        return;
    }
    ASSERT_NE(handle, InvalidHandle());
    std::fwrite("X", 1, 1, handle);
    CloseHandle(handle);
    EXPECT_EQ(ReadText(path), c.outcome);
}

constexpr std::uint32_t kBoth = kGenericRead | kGenericWrite;

INSTANTIATE_TEST_SUITE_P(
    Table, CreateFileModes,
    ::testing::Values(ModeCase{"BothCreateAlwaysTruncates", kBoth, kCreateAlways, true, "X"},
                      ModeCase{"BothOpenExistingKeeps", kBoth, kOpenExisting, true, "Xld"},
                      ModeCase{"BothOpenExistingMissing", kBoth, kOpenExisting, false, "fail"},
                      ModeCase{"BothOpenAlwaysKeeps", kBoth, kOpenAlways, true, "Xld"},
                      ModeCase{"BothOpenAlwaysCreates", kBoth, kOpenAlways, false, "X"},
                      ModeCase{"BothOtherThrows", kBoth, 1, false, "throw"},
                      ModeCase{"WriteCreateAlways", kGenericWrite, kCreateAlways, true, "X"},
                      ModeCase{"WriteOpenExisting", kGenericWrite, kOpenExisting, true, "Xld"},
                      ModeCase{"WriteOpenExistingMissing", kGenericWrite, kOpenExisting, false, "fail"},
                      ModeCase{"WriteOpenAlwaysThrows", kGenericWrite, kOpenAlways, false, "throw"},
                      ModeCase{"ReadCreateAlwaysMissingFails", kGenericRead, kCreateAlways, false, "fail"},
                      ModeCase{"ReadOpenExistingMissing", kGenericRead, kOpenExisting, false, "fail"},
                      ModeCase{"ReadOpenAlwaysCreates", kGenericRead, kOpenAlways, false, "X"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempDir, ReadOnlyHandleReadsExistingFileWithoutWriting) {
    const std::string path = PathOf("r.bin");
    WriteText(path, "abc");
    FILE* handle = CreateFile(path.c_str(), kGenericRead, 0, 0, kCreateAlways, 0);
    ASSERT_NE(handle, InvalidHandle());
    char buffer[4] = {};
    EXPECT_EQ(std::fread(buffer, 1, 3, handle), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_FALSE(FileExists(PathOf("missing").c_str()));
}

TEST(Win32FileCalls, HandleEdgeCases) {
    std::uint32_t written = 77;
    EXPECT_TRUE(WriteFile(nullptr, "x", 0, &written, 0));
    EXPECT_EQ(written, 77u) << "a zero-length write touches nothing";
    EXPECT_FALSE(WriteFile(nullptr, "x", 1, &written, 0));
    EXPECT_FALSE(WriteFile(InvalidHandle(), "x", 1, nullptr, 0));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(InvalidHandle()));
    EXPECT_TRUE(QuendraFlushFileBuffers(nullptr));
    EXPECT_TRUE(QuendraFlushFileBuffers(InvalidHandle()));
}

// ---------------------------------------------------------------- CFile

TEST_F(TempDir, CFileRoundTripsTypedValuesAndStrings) {
    const std::string path = PathOf("values.bin");
    {
        CFile out;
        out.DoCreate(path.c_str(), kGenericWrite, 0, kCreateAlways);
        out.WriteData<std::int32_t>(-7);
        out.WriteData<std::uint64_t>(0x0102030405060708ull);
        out.WriteData<double>(0.25);
        out.WriteData<bool>(true);
        out.WriteBool(true);
        SerializeString(out, "h\xC3\xA9llo");
        SerializeString(out, "");
        EXPECT_TRUE(out.Close());
    }
    CFile in;
    in.DoCreate(path.c_str(), kGenericRead, 0, kOpenExisting);
    std::int32_t a = 0;
    std::uint64_t b = 0;
    double c = 0;
    bool d = false, e = false;
    in.ReadData(a);
    in.ReadData(b);
    in.ReadData(c);
    in.ReadData(d);
    in.ReadBool(e);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 0x0102030405060708ull);
    EXPECT_EQ(c, 0.25);
    EXPECT_TRUE(d);
    EXPECT_TRUE(e);
    EXPECT_EQ(DeSerializeString(in), "h\xC3\xA9llo");
    EXPECT_EQ(DeSerializeString(in), "");
    EXPECT_EQ(in.GetSizeLeft(), 0);
    EXPECT_EQ(in.GetCurrentPosition(), 4 + 8 + 8 + 1 + 4 + (4 + 7) + (4 + 1));
    in.Close();
}

TEST_F(TempDir, CFileFailuresAreReportedAsThePartsSay) {
    CFile missing;
    try {
        missing.DoCreate(PathOf("none").c_str(), kGenericRead, 0, kOpenExisting);
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error opening file");
    }
    EXPECT_EQ(missing.Seek(0, kSeekBegin), 4294967295ll);
    EXPECT_EQ(missing.Read(nullptr, 4), 0);
    EXPECT_THROW(missing.Write("x", 1), QuendraException);

    // A read-only handle refuses writes with the file's own message.
    const std::string path = PathOf("ro.bin");
    WriteText(path, "abc");
    CFile ro;
    ro.DoCreate(path.c_str(), kGenericRead, 0, kOpenExisting);
    try {
        ro.WriteData<std::int32_t>(1);
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error writing to file");
    }
    // Short read at end of file: the three bytes are consumed.
    ro.Seek(0, kSeekBegin);
    std::int32_t value = 0;
    try {
        ro.ReadData(value);
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error reading data");
    }
    EXPECT_EQ(ro.GetCurrentPosition(), 3);
    ro.Close();
}

TEST_F(TempDir, CFileCloneSharesHandleAndPosition) {
    const std::string path = PathOf("clone.bin");
    WriteText(path, "0123456789");
    CFile file;
    file.DoCreate(path.c_str(), kGenericRead, 0, kOpenExisting);
    std::unique_ptr<CFileBase> clone(file.Clone());
    clone->Seek(4, kSeekBegin);
    char c = 0;
    file.ReadData(c);
    EXPECT_EQ(c, '4');
    // Closing either closes both: the original must not be closed again.
    EXPECT_TRUE(clone->Close());
}

// ---------------------------------------------------------------- strings

TEST(CountedStrings, ExactBytes) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    SerializeString(file, "");
    SerializeString(file, "abc");
    EXPECT_EQ(BytesOf(file), std::string("\x01\x00\x00\x00\x00"
                                         "\x04\x00\x00\x00"
                                         "abc\x00",
                                         13));
}

TEST(CountedStrings, DamagedInputGivesEmptyString) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
        std::int64_t positionAfter;
    };
    const Case cases[] = {
        {"negative count reads only the count", std::string("\xFB\xFF\xFF\xFFxxxxxx", 10), "", 4},
        {"count beyond the data",
         std::string("\x0A\x00\x00\x00"
                     "abcdef",
                     10),
         "", 10},
        {"truncated count", std::string("\x01\x00", 2), "", 2},
        {"stops at the first zero",
         std::string("\x05\x00\x00\x00"
                     "ab\0cd",
                     9),
         "ab", 9},
        {"no zero keeps every byte",
         std::string("\x03\x00\x00\x00"
                     "xyz",
                     7),
         "xyz", 7},
        {"zero count", std::string("\x00\x00\x00\x00", 4), "", 4},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        CMemoryFile file;
        file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(DeSerializeString(file), c.expected) << c.name;
        EXPECT_EQ(file.GetCurrentPosition(), c.positionAfter) << c.name;
    }
}

TEST(CountedStrings, HugeCountDoesNotThrow) {
    std::string bytes("\xFF\xFF\xFF\x7F", 4);
    CMemoryFile file;
    file.Assign(bytes.data(), 4);
    EXPECT_EQ(DeSerializeString(file), "");
}

TEST(CountedStrings, DamagedCountReservesNothingAndTheCheckedReaderThrows) {
    // 7 bytes declaring 2 GiB: neither reader may ask for that memory.
    const std::string declaresTwoGiB("\xFF\xFF\xFF\x7F"
                                     "abc",
                                     7);
    constexpr std::size_t kMostHeapGrowth = 1 << 20;
    {
        Quendra::Testing::HeapWatchingFile file(declaresTwoGiB);
        EXPECT_EQ(DeSerializeString(file), "");
        EXPECT_EQ(file.GetCurrentPosition(), 7);
        EXPECT_LT(file.PeakGrowth(), kMostHeapGrowth);
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case damaged[] = {
        {"count beyond the data", declaresTwoGiB},
        {"negative count", std::string("\xFB\xFF\xFF\xFFxxxxxx", 10)},
        {"truncated count", std::string("\x01\x00", 2)},
    };
    for (const Case& c : damaged) {
        Quendra::Testing::HeapWatchingFile file(c.bytes);
        EXPECT_THROW(DeSerializeCheckedString(file), QuendraException) << c.name;
        EXPECT_LT(file.PeakGrowth(), kMostHeapGrowth) << c.name;
    }
}

TEST(CountedStrings, CheckedReaderReadsWhatTheWriterWrote) {
    const std::string longText(200000, 'q');
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    SerializeString(file, "h\xC3\xA9llo");
    SerializeString(file, "");
    SerializeString(file, longText);
    file.Seek(0, kSeekBegin);
    EXPECT_EQ(DeSerializeCheckedString(file), "h\xC3\xA9llo");
    EXPECT_EQ(DeSerializeCheckedString(file), "");
    EXPECT_EQ(DeSerializeCheckedString(file), longText);
    EXPECT_THROW(DeSerializeCheckedString(file), QuendraException) << "nothing left";
}

// ---------------------------------------------------------------- CMemoryFile

TEST(MemoryFile, BorrowedBufferReadsAndSeeks) {
    char buffer[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    CMemoryFile file;
    file.Assign(buffer, 10);
    EXPECT_FALSE(file.IsOwned());
    EXPECT_FALSE(file.IsGrowable());
    file.Seek(8, kSeekBegin);
    char out[5] = {};
    EXPECT_EQ(file.Read(out, 5), 2);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_EQ(file.Read(out, 5), 0);
    EXPECT_EQ(file.Seek(3, kSeekEnd), 7);
    EXPECT_EQ(file.Seek(-2, kSeekCurrent), 5);
    EXPECT_EQ(file.Seek(99, 7), 5) << "an unknown origin changes nothing";
    EXPECT_EQ(file.GetSizeLeft(), 5);
    EXPECT_EQ(file.Seek(20, kSeekBegin), 20) << "the position is not clamped";
    EXPECT_EQ(file.Read(out, 1), 0);
}

TEST(MemoryFile, BorrowedBufferNeverGrowsOrMoves) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    CMemoryFile file;
    file.Assign(buffer, 4);
    file.Seek(2, kSeekBegin);
    EXPECT_EQ(file.Write("XYZ", 3), 2) << "only what fits in the caller's buffer is written";
    EXPECT_EQ(file.GetData(), reinterpret_cast<std::uint8_t*>(buffer));
    EXPECT_EQ(std::string(buffer, 4), "abXY");
    file.Seek(3, kSeekBegin);
    EXPECT_THROW(file.WriteData<std::int32_t>(5), QuendraException);
}

TEST(MemoryFile, GrowableBufferGrowsInSteps) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    EXPECT_TRUE(file.IsGrowable());
    EXPECT_TRUE(file.IsOwned());
    EXPECT_EQ(file.GetCapacity(), CMemoryFile::kGrowthStep);
    std::vector<char> big(250000, 'q');
    EXPECT_EQ(file.Write(big.data(), 250000), 250000);
    EXPECT_EQ(file.GetLength(), 250000);
    EXPECT_EQ(file.GetCapacity(), 3 * CMemoryFile::kGrowthStep);
    // Seeking from the end of a growable buffer leaves the position alone.
    EXPECT_EQ(file.Seek(10, kSeekEnd), 250000);
    file.Seek(0, kSeekBegin);
    std::vector<char> back(250000);
    EXPECT_EQ(file.Read(back.data(), 250000), 250000);
    EXPECT_EQ(back, big);
}

TEST(MemoryFile, WritePastEndAfterSeekZeroFillsTheGap) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    file.WriteData<char>('a');
    file.Seek(4, kSeekBegin);
    file.WriteData<char>('b');
    EXPECT_EQ(BytesOf(file), std::string("a\0\0\0b", 5));
    // Overwriting inside the data keeps the length.
    file.Seek(1, kSeekBegin);
    file.WriteData<char>('z');
    EXPECT_EQ(file.GetLength(), 5);
}

TEST(MemoryFile, ReassignFreesOwnedBufferAndResets) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    file.WriteData<std::int64_t>(42);
    char borrowed[3] = {1, 2, 3};
    file.Assign(borrowed, 3);
    EXPECT_EQ(file.GetLength(), 3);
    EXPECT_EQ(file.GetCurrentPosition(), 0);
    EXPECT_FALSE(file.IsOwned());
}

TEST_F(TempDir, MemoryFileInitWithFileCopiesTheRestAndRestoresSource) {
    const std::string path = PathOf("src.bin");
    WriteText(path, "headerBODY");
    CFile source;
    source.DoCreate(path.c_str(), kGenericRead, 0, kOpenExisting);
    source.Seek(6, kSeekBegin);
    CMemoryFile memory;
    memory.InitWithFile(&source);
    EXPECT_EQ(BytesOf(memory), "BODY");
    EXPECT_TRUE(memory.IsOwned());
    EXPECT_EQ(source.GetCurrentPosition(), 6);
    source.Seek(0, kSeekEnd);
    CMemoryFile empty;
    try {
        empty.InitWithFile(&source);
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error loading file into memory file");
    }
    source.Close();
}

TEST(MemoryFile, CloneIsNotImplemented) {
    CMemoryFile file;
    try {
        delete file.Clone();
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Not implemented");
    }
}
