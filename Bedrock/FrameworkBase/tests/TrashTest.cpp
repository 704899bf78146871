#include "Bedrock/FrameworkBase/Trash.h"
#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/tests/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace Quendra::FileNames;
using CorvaneNative::Utility::DateTime;
namespace fs = std::filesystem;

namespace {

// The test's clock: trash times are whatever the test says "now" is.
std::int64_t fakeNow = 0;
DateTime FakeClock() {
    return DateTime(fakeNow);
}
constexpr std::int64_t kDay = DateTime::kTicksPerDay;
constexpr std::int64_t kStart = 134000000000000000; // a day in 2025

struct Record {
    std::string key;
    std::int64_t ticks;
    std::string original;
    bool operator==(const Record&) const = default;
};

struct Database {
    std::int32_t version = 0;
    std::vector<Record> records;
};

// The database bytes, built and parsed here independently of the code under
// test, so the two cannot agree on a wrong format.
void PutInt32(std::string& bytes, std::int32_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void PutString(std::string& bytes, const std::string& text) {
    PutInt32(bytes, static_cast<std::int32_t>(text.size() + 1));
    bytes += text;
    bytes += '\0';
}
std::string DatabaseBytes(std::int32_t version, const std::vector<Record>& records) {
    std::string bytes;
    PutInt32(bytes, version);
    PutInt32(bytes, static_cast<std::int32_t>(records.size()));
    for (const Record& record : records) {
        PutString(bytes, record.key);
        bytes.append(reinterpret_cast<const char*>(&record.ticks), sizeof record.ticks);
        if (version > 1) {
            PutString(bytes, record.original);
        }
    }
    return bytes;
}

class Reader {
public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    template <typename T>
    T Get() {
        T value{};
        if (position_ + sizeof value > bytes_.size()) {
            ADD_FAILURE() << "database ends early";
            return value;
        }
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return value;
    }
    std::string GetString() {
        const std::int32_t count = Get<std::int32_t>();
        if (count < 1 || position_ + count > bytes_.size() || bytes_[position_ + count - 1] != '\0') {
            ADD_FAILURE() << "bad counted string";
            return {};
        }
        std::string text = bytes_.substr(position_, count - 1);
        position_ += count;
        return text;
    }
    bool AtEnd() const { return position_ == bytes_.size(); }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

} // namespace

class TrashTest : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        trash_ = GetTrashFolderPath();
        fs::remove_all(trash_);
        fakeNow = kStart;
        TrashDB::Instance().SetClock(&FakeClock);
    }
    void TearDown() override {
        TrashDB::Instance().SetClock(nullptr);
        fs::remove_all(trash_);
        TempDir::TearDown();
    }

    std::string InTrash(const std::string& name) const { return ComposePath(trash_, name); }
    std::string DatabasePath() const { return InTrash(".trash.db"); }

    Database ReadDatabase() const {
        Reader reader(ReadText(DatabasePath()));
        Database database;
        database.version = reader.Get<std::int32_t>();
        const std::int32_t count = reader.Get<std::int32_t>();
        for (std::int32_t i = 0; i < count; ++i) {
            Record record;
            record.key = reader.GetString();
            record.ticks = reader.Get<std::int64_t>();
            record.original = reader.GetString();
            database.records.push_back(record);
        }
        EXPECT_TRUE(reader.AtEnd()) << "bytes after the last record";
        return database;
    }
    void WriteDatabase(const std::string& bytes) const {
        fs::create_directories(trash_);
        WriteText(DatabasePath(), bytes);
    }
    // A user file in the test folder, with its own name as content.
    std::string UserFile(const std::string& name) {
        const std::string path = PathOf(name.c_str());
        fs::create_directories(fs::path(path).parent_path());
        WriteText(path, name);
        return path;
    }
    std::vector<std::string> TrashNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(trash_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string trash_;
};

// ---------------------------------------------------------------- moving in and putting back

TEST_F(TrashTest, RoundTripWithPutBack) {
    EXPECT_TRUE(IsTrashEmpty());
    const std::string take = UserFile("song/take.wav");
    EXPECT_TRUE(DeleteFileToRecycleBin(take, true));
    EXPECT_FALSE(fs::exists(take));
    EXPECT_EQ(ReadText(InTrash("take.wav")), "song/take.wav");
    EXPECT_EQ(TrashDB::Instance().GetEntryCount(), 0u) << "the map is only a working copy";
    EXPECT_FALSE(IsTrashEmpty());

    Database database = ReadDatabase();
    EXPECT_EQ(database.version, 2);
    EXPECT_EQ(database.records, (std::vector<Record>{{InTrash("take.wav"), kStart, take}}));

    EXPECT_TRUE(CanPutBack(InTrash("take.wav")));
    EXPECT_TRUE(PutBack(InTrash("take.wav")));
    EXPECT_EQ(ReadText(take), "song/take.wav");
    EXPECT_FALSE(fs::exists(InTrash("take.wav")));
    EXPECT_TRUE(ReadDatabase().records.empty());
    EXPECT_FALSE(CanPutBack(InTrash("take.wav")));
    EXPECT_FALSE(PutBack(InTrash("take.wav")));
    EXPECT_TRUE(IsTrashEmpty());
}

TEST_F(TrashTest, TakenNamesAreNumbered) {
    struct Case {
        const char* name;
        bool isFolder;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"take.wav", false, "take.wav", "take1.wav"}, {"README", false, "README", "README1"},
        {".hidden", false, ".hidden", ".hidden1"},    {"Song", true, "Song", "Song1"},
        {"a.b.wav", false, "a.b.wav", "a.b1.wav"},
    };
    for (const Case& c : cases) {
        for (const char* expected : {c.first, c.second}) {
            const std::string path = PathOf(c.name);
            if (c.isFolder) {
                fs::create_directories(path + "/inner");
            } else {
                WriteText(path, expected);
            }
            fakeNow += 1;
            EXPECT_TRUE(DeleteFileToRecycleBin(c.isFolder ? path + "/" : path, true)) << c.name;
            EXPECT_TRUE(fs::exists(InTrash(expected))) << c.name << " -> " << expected;
            std::string original;
            TrashDB::Instance().Load(trash_);
            EXPECT_TRUE(TrashDB::Instance().GetFileOriginalPath(InTrash(expected), original));
            DateTime added;
            EXPECT_TRUE(TrashDB::Instance().GetFileAdded(InTrash(expected), added));
            TrashDB::Instance().Unload();
            EXPECT_EQ(original.substr(0, path.size()), path);
            EXPECT_EQ(added.Ticks(), fakeNow);
        }
    }
    EXPECT_EQ(ReadDatabase().records.size(), 10u) << "one record more per move";
    EXPECT_TRUE(fs::is_directory(InTrash("Song1/inner")));
}

TEST_F(TrashTest, FoldersGoToTheTrashOrAwayForGood) {
    UserFile("song/Audio/t.wav");
    DeleteFolderWithContents(PathOf("song").c_str(), false, false);
    EXPECT_FALSE(fs::exists(PathOf("song")));
    EXPECT_EQ(ReadText(InTrash("song/Audio/t.wav")), "song/Audio/t.wav");
    EXPECT_TRUE(PutBack(InTrash("song")));
    EXPECT_EQ(ReadText(PathOf("song/Audio/t.wav")), "song/Audio/t.wav");

    DeleteFolderWithContents(PathOf("song").c_str(), false, true);
    EXPECT_FALSE(fs::exists(PathOf("song")));
    EXPECT_TRUE(IsTrashEmpty());
}

TEST_F(TrashTest, PutBackNeverReplacesWhatIsNowThere) {
    const std::string take = UserFile("take.wav");
    const std::string other = UserFile("gone/other.wav");
    DeleteFileToRecycleBin(take, true);
    DeleteFileToRecycleBin(other, true);
    WriteText(take, "recorded since");
    fs::remove_all(PathOf("gone"));

    // Known places, but the moves cannot be done: the items stay put back-able.
    EXPECT_TRUE(PutBack(InTrash("take.wav")));
    EXPECT_TRUE(PutBack(InTrash("other.wav")));
    EXPECT_EQ(ReadText(take), "recorded since");
    EXPECT_EQ(ReadText(InTrash("take.wav")), "take.wav");
    EXPECT_EQ(ReadText(InTrash("other.wav")), "gone/other.wav");
    EXPECT_TRUE(CanPutBack(InTrash("take.wav")));
    EXPECT_TRUE(CanPutBack(InTrash("other.wav")));
}

TEST_F(TrashTest, TheFolderHoldingTheTrashCannotGoIntoIt) {
    const std::string dataFolder = GetHomeFolderBase();
    UserFile("x.wav");
    DeleteFileToRecycleBin(PathOf("x.wav"), true);
    EXPECT_FALSE(DeleteFileToRecycleBin(dataFolder, true));
    EXPECT_FALSE(DeleteFileToRecycleBin(trash_, true));
    EXPECT_EQ(ReadText(InTrash("x.wav")), "x.wav");
    EXPECT_TRUE(fs::is_directory(trash_));
}

TEST_F(TrashTest, IsTrashEmptyIgnoresOnlyTheDatabase) {
    EXPECT_TRUE(IsTrashEmpty());
    WriteDatabase(DatabaseBytes(2, {}));
    EXPECT_TRUE(IsTrashEmpty());
    fs::create_directories(InTrash("empty"));
    EXPECT_FALSE(IsTrashEmpty());
    fs::remove(InTrash("empty"));
    WriteText(InTrash("f"), "");
    EXPECT_FALSE(IsTrashEmpty());
}

TEST_F(TrashTest, TouchFolderRecordsEveryFileWithItsName) {
    fs::create_directories(InTrash("a/b"));
    WriteText(InTrash("a/x.wav"), "");
    WriteText(InTrash("a/b/y.wav"), "");
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    TouchFolder(InTrash("a"));
    database.Unload();
    EXPECT_EQ(ReadDatabase().records, (std::vector<Record>{{InTrash("a/b/y.wav"), kStart, "y.wav"},
                                                           {InTrash("a/x.wav"), kStart, "x.wav"}}));
}

// ---------------------------------------------------------------- clean-up

TEST_F(TrashTest, CleanupDeletesWhatIsOlderThanThirtyDays) {
    // Records made at chosen times through the real move.
    const std::int64_t now = kStart + 100 * kDay;
    struct Item {
        const char* name;
        std::int64_t added;
    };
    const Item items[] = {
        {"old.wav", now - 30 * kDay - 1},    {"edge.wav", now - 30 * kDay}, {"fresh.wav", now - kDay},
        {"folder/old.wav", now - 31 * kDay}, {"folder/fresh.wav", now},
    };
    fs::create_directories(InTrash("folder"));
    for (const Item& item : items) {
        fakeNow = item.added;
        const std::string path = UserFile(std::string("user/") + item.name);
        TrashDB::Instance().Load(trash_);
        TrashDB::Instance().InsertFile(InTrash(item.name), path);
        TrashDB::Instance().Unload();
        fs::rename(path, InTrash(item.name));
    }
    WriteText(InTrash("stray.wav"), "");
    fs::create_directories(InTrash("unknown/inner"));
    WriteText(InTrash("unknown/inner/u.wav"), "");

    fakeNow = now;
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    EXPECT_TRUE(CleanupTrashFolder(trash_, false));
    database.Unload();

    EXPECT_EQ(TrashNames(),
              (std::vector<std::string>{".trash.db", "edge.wav", "fresh.wav", "stray.wav", "unknown"}))
        << "the folder with an expired file goes whole";
    EXPECT_TRUE(fs::exists(InTrash("unknown/inner/u.wav")));
    const Database after = ReadDatabase();
    EXPECT_EQ(after.records,
              (std::vector<Record>{{InTrash("edge.wav"), now - 30 * kDay, PathOf("user/edge.wav")},
                                   {InTrash("folder/fresh.wav"), now, PathOf("user/folder/fresh.wav")},
                                   {InTrash("fresh.wav"), now - kDay, PathOf("user/fresh.wav")},
                                   {InTrash("stray.wav"), now, ""},
                                   {InTrash("unknown/inner/u.wav"), now, ""}}));
    EXPECT_FALSE(CanPutBack(InTrash("stray.wav")));

    // Nothing more to do a moment later; the strays expire 30 days after they were seen.
    database.Load(trash_);
    EXPECT_FALSE(CleanupTrashFolder(trash_, false));
    fakeNow = now + 30 * kDay + 1;
    EXPECT_TRUE(CleanupTrashFolder(trash_, false));
    database.Unload();
    EXPECT_EQ(TrashNames(), (std::vector<std::string>{".trash.db"}));
}

TEST_F(TrashTest, EmptyingDeletesRecordedFilesAndEveryFolder) {
    DeleteFileToRecycleBin(UserFile("a.wav"), true);
    WriteText(InTrash("stray.wav"), "");
    fs::create_directories(InTrash("folder/inner"));
    WriteText(InTrash("folder/inner/f.wav"), "");
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    EXPECT_TRUE(CleanupTrashFolder(trash_, true));
    database.Unload();
    // An unrecorded file is only recorded, even when emptying.
    EXPECT_EQ(TrashNames(), (std::vector<std::string>{".trash.db", "stray.wav"}));
    EXPECT_EQ(ReadDatabase().records, (std::vector<Record>{{InTrash("stray.wav"), kStart, ""}}));
}

TEST_F(TrashTest, CleanupThreadRunsTheWholePassAndCallsBack) {
    fakeNow = kStart - 40 * kDay;
    DeleteFileToRecycleBin(UserFile("old.wav"), true);
    fakeNow = kStart;
    DeleteFileToRecycleBin(UserFile("new.wav"), true);
    fs::create_directories(InTrash("empty/inner"));

    auto done = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> result = done->get_future();
    CleanupTrashFolder(false, [done] { done->set_value(std::this_thread::get_id()); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_NE(result.get(), std::this_thread::get_id());

    EXPECT_EQ(TrashNames(), (std::vector<std::string>{".trash.db", "new.wav"}));
    EXPECT_EQ(ReadDatabase().records, (std::vector<Record>{{InTrash("new.wav"), kStart, PathOf("new.wav")}}));
}

// ---------------------------------------------------------------- the database file

TEST_F(TrashTest, VersionOneDatabaseLoadsAndIsRewrittenAsVersionTwo) {
    WriteDatabase(DatabaseBytes(1, {{InTrash("a.wav"), 11, ""}, {InTrash("b.wav"), 22, ""}}));
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    DateTime added;
    ASSERT_TRUE(database.GetFileAdded(InTrash("b.wav"), added));
    EXPECT_EQ(added.Ticks(), 22);
    std::string original = "x";
    EXPECT_FALSE(database.GetFileOriginalPath(InTrash("a.wav"), original));
    EXPECT_EQ(original, "");
    database.Unload();
    const Database rewritten = ReadDatabase();
    EXPECT_EQ(rewritten.version, 2);
    EXPECT_EQ(rewritten.records,
              (std::vector<Record>{{InTrash("a.wav"), 11, ""}, {InTrash("b.wav"), 22, ""}}));
}

TEST_F(TrashTest, LoadAddsToWhatIsInMemory) {
    WriteDatabase(DatabaseBytes(2, {{InTrash("a.wav"), 11, "/old/a.wav"}}));
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    database.InsertFile(InTrash("b.wav"), "/old/b.wav");
    database.Load(trash_);
    EXPECT_EQ(database.GetEntryCount(), 2u);
    database.Unload();
    EXPECT_EQ(ReadDatabase().records.size(), 2u);
}

TEST_F(TrashTest, DamagedDatabasesLoadUpToTheDamageAndDeleteNothing) {
    const std::string whole = DatabaseBytes(2, {{InTrash("a.wav"), kStart, "/old/a.wav"}});
    std::string hugeCount;
    PutInt32(hugeCount, 2);
    PutInt32(hugeCount, 0x7FFFFFFF);
    std::string hugeString = whole.substr(0, 8);
    PutInt32(hugeString, 0x7FFFFFFF);
    std::string negativeString = whole.substr(0, 8);
    PutInt32(negativeString, -5);
    const std::string twoRecords = DatabaseBytes(
        2, {{InTrash("a.wav"), kStart, "/old/a.wav"}, {InTrash("b.wav"), kStart, "/old/b.wav"}});

    // A record pointing outside the trash must never lead to a deletion there.
    const std::string outside = PathOf("outside.wav");
    const std::string recordOutside = DatabaseBytes(2, {{outside, 1, "/old/outside.wav"}});

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t recordsLoaded;
        std::size_t recordsAfter;
    };
    const Case cases[] = {
        {"empty file", "", 0, 2},
        {"version only", whole.substr(0, 4), 0, 2},
        {"count beyond the records", hugeCount, 0, 2},
        {"string count beyond the file", hugeString, 0, 2},
        {"negative string count", negativeString, 0, 2},
        {"second record cut short", twoRecords.substr(0, twoRecords.size() - 6), 1, 2},
        {"garbage", std::string(100, '\xA5'), 0, 2},
        {"record outside the trash", recordOutside, 1, 3},
    };
    for (const Case& c : cases) {
        fs::remove_all(trash_);
        WriteDatabase(c.bytes);
        WriteText(InTrash("a.wav"), "a");
        WriteText(InTrash("b.wav"), "b");
        UserFile("outside.wav");

        TrashDB& database = TrashDB::Instance();
        database.Load(trash_);
        EXPECT_EQ(database.GetEntryCount(), c.recordsLoaded) << c.name;
        EXPECT_FALSE(CleanupTrashFolder(trash_, false)) << c.name;
        database.Unload();
        EXPECT_EQ(ReadText(InTrash("a.wav")), "a") << c.name;
        EXPECT_EQ(ReadText(InTrash("b.wav")), "b") << c.name;
        EXPECT_TRUE(fs::exists(outside)) << c.name;
        const Database rewritten = ReadDatabase();
        EXPECT_EQ(rewritten.version, 2) << c.name;
        EXPECT_EQ(rewritten.records.size(), c.recordsAfter) << c.name << ": both files recorded";
    }
}

TEST_F(TrashTest, AFailedWriteLeavesThePreviousDatabaseWhole) {
    const std::string before = DatabaseBytes(2, {{InTrash("a.wav"), 11, "/old/a.wav"}});
    WriteDatabase(before);
    TrashDB& database = TrashDB::Instance();
    database.Load(trash_);
    // Far more than the file size limit below lets through.
    for (int i = 0; i < 2000; ++i) {
        database.InsertFile(InTrash("take" + std::to_string(i) + ".wav"), "/some/long/original/path.wav");
    }

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    database.Unload();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadText(DatabasePath()), before);
    EXPECT_EQ(database.GetEntryCount(), 2001u) << "entries stay in memory";
    EXPECT_EQ(TrashNames(), (std::vector<std::string>{".trash.db"})) << "no half-written file is left";
    database.Unload();
    EXPECT_EQ(ReadDatabase().records.size(), 2001u);
}
