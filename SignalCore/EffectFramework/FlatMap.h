#pragma once

// A small map kept as a vector of pairs sorted by key and searched by binary
// search. Inserting stays allocation-free while the reserved room lasts.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Quendra::DSP {

template <typename Key, typename Value>
class FlatMap {
public:
    using value_type = std::pair<Key, Value>;

    void reserve(std::size_t count) { items_.reserve(count); }
    void clear() { items_.clear(); }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    std::size_t capacity() const { return items_.capacity(); }

    // The value of key; a missing key is inserted with a default value.
    Value& operator[](const Key& key) {
        auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                   [](const value_type& item, const Key& k) { return item.first < k; });
        if (it == items_.end() || it->first != key) {
            it = items_.insert(it, value_type(key, Value()));
        }
        return it->second;
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<value_type> items_;
};

} // namespace Quendra::DSP
