#pragma once

// The model's iterator interface. Iterators are heap objects handed to the
// caller, who ends them with Release().

#include <iterator>
#include <list>
#include <memory>

namespace Quendra::Model {

template <typename T>
class Iterator {
public:
    virtual ~Iterator() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() const = 0;
    virtual T CurrentItem() const = 0;
    virtual void Release() { delete this; }
    virtual int GetIndex() { return -1; }
    virtual Iterator* Prev() { return nullptr; }
    virtual Iterator* Last() { return nullptr; }
    virtual Iterator* Clone() { return nullptr; }
};

// Ends an iterator with Release() when the holder goes out of scope.
template <typename T>
struct IteratorReleaser {
    void operator()(Iterator<T>* it) const {
        if (it != nullptr) {
            it->Release();
        }
    }
};
template <typename T>
using IteratorPtr = std::unique_ptr<Iterator<T>, IteratorReleaser<T>>;

// Iterates a private copy of a list, built when the iterator is created.
template <typename T>
class ContainerIterator : public Iterator<T> {
public:
    explicit ContainerIterator(std::list<T> items) : items_(std::move(items)), current_(items_.begin()) {}
    void First() override { current_ = items_.begin(); }
    void Next() override {
        if (current_ != items_.end()) {
            ++current_;
        }
    }
    bool IsDone() const override { return current_ == items_.end(); }
    T CurrentItem() const override { return *current_; }
    int GetIndex() override { return static_cast<int>(std::distance(items_.begin(), current_)); }

private:
    std::list<T> items_;
    typename std::list<T>::iterator current_;
};

} // namespace Quendra::Model
