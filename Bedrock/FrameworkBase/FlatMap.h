#pragma once

// A map kept as one vector of pairs sorted by key: cache-friendly iteration
// and binary search, which is what envelope reading on the mixing threads and
// the effects' per-buffer scratch maps want. Inserting moves the later pairs
// up and allocates only when the reserved room is used up, so a map reserved
// beforehand can be filled on the audio thread; erasing never allocates.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

template <typename K, typename V>
class FlatMap {
public:
    using value_type = std::pair<K, V>;
    using container = std::vector<value_type>;
    using iterator = typename container::iterator;
    using const_iterator = typename container::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    // May allocate.
    void reserve(std::size_t n) { items_.reserve(n); }
    std::size_t capacity() const { return items_.capacity(); }
    value_type& front() { return items_.front(); }
    value_type& back() { return items_.back(); }
    const value_type& front() const { return items_.front(); }
    const value_type& back() const { return items_.back(); }

    iterator lower_bound(const K& key) { return std::lower_bound(begin(), end(), key, KeyLess()); }
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(begin(), end(), key, KeyLess());
    }
    iterator upper_bound(const K& key) { return std::upper_bound(begin(), end(), key, KeyGreater()); }
    const_iterator upper_bound(const K& key) const {
        return std::upper_bound(begin(), end(), key, KeyGreater());
    }

    iterator find(const K& key) {
        auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    const_iterator find(const K& key) const {
        auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // Inserts a default value when the key is absent.
    V& operator[](const K& key) {
        auto it = lower_bound(key);
        if (it == end() || it->first != key) {
            it = items_.insert(it, value_type(key, V()));
        }
        return it->second;
    }
    V& at(const K& key) {
        auto it = find(key);
        if (it == end()) {
            throw std::out_of_range("Accessing FlatMap out of range");
        }
        return it->second;
    }
    const V& at(const K& key) const {
        auto it = find(key);
        if (it == end()) {
            throw std::out_of_range("Accessing FlatMap out of range");
        }
        return it->second;
    }
    // Inserts or replaces.
    iterator insert_or_assign(const K& key, const V& value) {
        auto it = lower_bound(key);
        if (it != end() && it->first == key) {
            it->second = value;
            return it;
        }
        return items_.insert(it, value_type(key, value));
    }
    iterator erase(iterator it) { return items_.erase(it); }
    iterator erase(iterator first, iterator last) { return items_.erase(first, last); }
    std::size_t erase(const K& key) {
        auto it = find(key);
        if (it == end()) {
            return 0;
        }
        items_.erase(it);
        return 1;
    }
    template <typename Pred>
    void erase_if(Pred pred) {
        items_.erase(std::remove_if(items_.begin(), items_.end(), pred), items_.end());
    }

    bool operator==(const FlatMap& o) const { return items_ == o.items_; }

private:
    struct KeyLess {
        bool operator()(const value_type& item, const K& key) const { return item.first < key; }
    };
    struct KeyGreater {
        bool operator()(const K& key, const value_type& item) const { return key < item.first; }
    };
    container items_;
};
