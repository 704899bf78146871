#include "Bedrock/FrameworkBase/FlatMap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

TEST(FlatMapTest, KeepsKeysSortedAndUnique) {
    FlatMap<int, std::string> map;
    map[30] = "c";
    map[10] = "a";
    map[20] = "b";
    map[10] = "A";
    map.insert_or_assign(20, "B");
    std::vector<int> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(map.at(10), "A");
    EXPECT_EQ(map.at(20), "B");
    EXPECT_EQ(map.upper_bound(20)->first, 30);
    EXPECT_EQ(map.erase(20), 1u);
    EXPECT_EQ(map.erase(20), 0u);
    EXPECT_EQ(map.size(), 2u);
}

TEST(FlatMapTest, AtOnAMissingKeyThrowsAndInsertsNothing) {
    FlatMap<int, int> map;
    map[1] = 5;
    const FlatMap<int, int>& view = map;
    try {
        view.at(2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Accessing FlatMap out of range");
    }
    EXPECT_EQ(map.size(), 1u);
}

TEST(FlatMapTest, InsertingWithinTheReservedRoomKeepsTheStorage) {
    // The effects fill a reserved map on the audio thread: no reallocation.
    FlatMap<int, double> map;
    map.reserve(20);
    const std::size_t room = map.capacity();
    map[5] = 1.0;
    const auto* first = &*map.begin();
    for (int key = 19; key >= 0; --key) {
        map[key] += 1.0;
    }
    EXPECT_EQ(map.capacity(), room);
    EXPECT_EQ(&*map.begin(), first);
    EXPECT_EQ(map.size(), 20u);
    EXPECT_EQ(map.at(5), 2.0);
}
