#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/SongModel/ProgramVersionData.h"

#include "Bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Quendra;
using BrixFiles::CMemoryFile;
using songtest::Append;
using songtest::AppendString;

namespace {

std::vector<std::uint8_t> Bytes(const CMemoryFile& file) {
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// A test object with one nested chunk of its own: an int32 and a string.
class Sample : public Serializable {
public:
    std::int32_t number = 0;
    std::string text;
    int extraBytes = 0;
    int throwAfter = -1;

    std::int32_t GetClassId() override { return 9001; }
    std::int32_t GetVersion() override { return 3; }
    void Serialize(SerializeChunkInfo& chunk) override {
        Serializable::Serialize(chunk);
        WriteNestedChunk(chunk.file, 1, [this](SerializeChunkInfo& own) {
            own.file->WriteData(number);
            if (throwAfter >= 0) {
                own.file->WriteData<std::int32_t>(0);
                own.file->WriteData<std::int16_t>(0);
                throw QuendraException("interrupted");
            }
            BrixFiles::SerializeString(*own.file, text);
            for (int i = 0; i < extraBytes; ++i) {
                own.file->WriteData<std::uint8_t>(0xEE);
            }
        });
    }
    void DeSerialize(DeSerializeChunkInfo& chunk) override {
        Serializable::DeSerialize(chunk);
        DeSerializeChunkInfo own(chunk.file);
        own.ReadHeader();
        own.file->ReadData(number);
        text = BrixFiles::DeSerializeString(*own.file);
    }
};

class Empty : public Serializable {
public:
    std::int32_t GetClassId() override { return 9002; }
};

SerializableRegistration<Sample> registerSample(9001);

CMemoryFile& Fresh(CMemoryFile& file) {
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    return file;
}

} // namespace

TEST(SerializableFrames, EmptyObjectIsThirtyTwoGoldenBytes) {
    CMemoryFile file;
    Empty().SerializeToFile(&Fresh(file));
    std::vector<std::uint8_t> golden;
    Append<std::int64_t>(golden, 32);
    Append<std::int32_t>(golden, 1);
    Append<std::int64_t>(golden, 20);
    Append<std::int32_t>(golden, 1);
    Append<std::int32_t>(golden, 9002);
    Append<std::int32_t>(golden, 1);
    EXPECT_EQ(Bytes(file), golden);
}

TEST(SerializableFrames, RoundTripThroughRegistryAndSkipNewerTail) {
    CMemoryFile file;
    Sample written;
    written.number = 42;
    written.text = "chorus";
    written.extraBytes = 8; // a newer writer's trailing field
    written.SerializeToFile(&Fresh(file));
    file.WriteData<std::int32_t>(0x7777); // what follows the object

    file.Seek(0, BrixFiles::kSeekBegin);
    std::unique_ptr<Serializable> read(Serializable::DeSerializeItem(&file));
    auto* sample = dynamic_cast<Sample*>(read.get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->number, 42);
    EXPECT_EQ(sample->text, "chorus");
    EXPECT_EQ(sample->GetObjectVersion(), 3);
    std::int32_t after = 0;
    file.ReadData(after);
    EXPECT_EQ(after, 0x7777);
}

TEST(SerializableFrames, OuterChunkSkipsUnreadBytes) {
    CMemoryFile file;
    Sample written;
    written.extraBytes = 0;
    written.SerializeToFile(&Fresh(file));
    const std::int64_t objectEnd = file.GetLength();
    // Grow the outer chunk by 8 bytes a reader does not know.
    file.Seek(objectEnd, BrixFiles::kSeekBegin);
    file.WriteData<std::int64_t>(0);
    file.Seek(0, BrixFiles::kSeekBegin);
    file.WriteData<std::int64_t>(objectEnd + 8);

    file.Seek(0, BrixFiles::kSeekBegin);
    Sample read;
    read.DeSerializeFromFile(&file);
    EXPECT_EQ(file.GetCurrentPosition(), objectEnd + 8);
}

TEST(SerializableFrames, UnknownClassIdGivesNullAndSkipsObject) {
    CMemoryFile file;
    Fresh(file);
    SerializeChunkInfo outer(&file, 1);
    outer.WriteHeader();
    WriteNestedChunk(&file, 1, [](SerializeChunkInfo& base) {
        base.file->WriteData<std::int32_t>(9999);
        base.file->WriteData<std::int32_t>(1);
    });
    file.WriteData<std::int64_t>(123);
    outer.WriteFooter();
    const std::int64_t end = file.GetLength();

    file.Seek(0, BrixFiles::kSeekBegin);
    EXPECT_EQ(Serializable::DeSerializeItem(&file), nullptr);
    EXPECT_EQ(file.GetCurrentPosition(), end);
    EXPECT_EQ(SerializableCreateObject(9999), nullptr);
}

TEST(SerializableFrames, ExceptionInBodyStillPatchesLengths) {
    CMemoryFile file;
    Sample written;
    written.throwAfter = 0;
    EXPECT_THROW(written.SerializeToFile(&Fresh(file)), QuendraException);
    // Outer 12 + base 20 + own header 12 + 10 bytes of fields.
    std::int64_t outerLength = 0;
    file.Seek(0, BrixFiles::kSeekBegin);
    file.ReadData(outerLength);
    EXPECT_EQ(outerLength, 54);
}

struct DamagedCase;
void PrintTo(const DamagedCase& c, std::ostream* os);

struct DamagedCase {
    const char* name;
    std::int64_t outerLength; // patched into the saved object
    std::int64_t truncateTo;  // bytes kept; -1 keeps all
    std::size_t patchAt = 0;  // where the length is patched: 0 the outer chunk, 12 the base chunk
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFrames : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFrames, ThrowOrGiveNullButNeverCrash) {
    CMemoryFile file;
    Sample written;
    written.number = 7;
    written.text = "abc";
    written.SerializeToFile(&Fresh(file));
    auto bytes = Bytes(file);
    if (GetParam().outerLength != 0) {
        std::memcpy(bytes.data() + GetParam().patchAt, &GetParam().outerLength, 8);
    }
    if (GetParam().truncateTo >= 0) {
        bytes.resize(static_cast<std::size_t>(GetParam().truncateTo));
    }
    CMemoryFile damaged;
    damaged.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_THROW(delete Serializable::DeSerializeItem(&damaged), QuendraException);
    damaged.Seek(0, BrixFiles::kSeekBegin);
    EXPECT_EQ(Serializable::DeSerializeItemNoThrow(&damaged), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFrames,
                         ::testing::Values(DamagedCase{"Truncated", 0, 30}, DamagedCase{"HeaderOnly", 0, 10},
                                           DamagedCase{"NegativeLength", -5, -1},
                                           DamagedCase{"LengthBelowHeader", 4, -1},
                                           DamagedCase{"BaseLengthPastTheLargestPosition",
                                                       std::numeric_limits<std::int64_t>::max(), -1, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- program version

TEST(ProgramVersion, SavedFormIsFortyEightGoldenBytesAndRoundTrips) {
    CMemoryFile file;
    SerializeProgramVersionData(&Fresh(file), 1);
    std::vector<std::uint8_t> golden;
    Append<std::int32_t>(golden, 1);
    Append<std::int32_t>(golden, 64);
    Append<std::int32_t>(golden, 1);
    AppendString(golden, "11.0.0");
    AppendString(golden, "11580");
    AppendString(golden, "20/11/2026");
    EXPECT_EQ(golden.size(), 48u);
    EXPECT_EQ(Bytes(file), golden);

    file.Seek(0, BrixFiles::kSeekBegin);
    std::unique_ptr<ProgramVersionData> read(DeSerializeProgramVersionData(&file, 1));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ToString(), "11.0.0 Build 11580 [20/11/2026]");
    EXPECT_EQ(read->GetBuildNumber(), 11580);
    EXPECT_EQ(read->firstNumber, 64);
    EXPECT_EQ(read->secondNumber, 1);
}

TEST(ProgramVersion, FormatZeroWritesAndReadsNothing) {
    CMemoryFile file;
    SerializeProgramVersionData(&Fresh(file), 0);
    EXPECT_EQ(file.GetLength(), 0);
    file.WriteData<std::int32_t>(5);
    file.Seek(0, BrixFiles::kSeekBegin);
    EXPECT_EQ(DeSerializeProgramVersionData(&file, 0), nullptr);
    EXPECT_EQ(file.GetCurrentPosition(), 0);
}

TEST(ProgramVersion, FreshRecordTextsAndBuildNumbers) {
    ProgramVersionData fresh;
    EXPECT_EQ(fresh.ToString(), " Build  []");
    EXPECT_EQ(fresh.GetBuildNumber(), 0);
    fresh.build = "x12";
    EXPECT_EQ(fresh.GetBuildNumber(), 0);
    fresh.version = "11.1 BETA";
    fresh.build = "11580";
    ProgramVersionData current;
    current.InitWithCurrent();
    EXPECT_FALSE(current.isBeta);
}

TEST(ProgramVersion, ShortStreamThrows) {
    std::uint8_t bytes[6] = {1, 0, 0, 0, 64, 0};
    CMemoryFile file;
    file.Assign(bytes, sizeof bytes);
    EXPECT_THROW(DeSerializeProgramVersionData(&file, 1), QuendraException);
}
