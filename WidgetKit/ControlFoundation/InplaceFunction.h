#pragma once

// A callable wrapper with fixed inline storage that never allocates: the
// callable must fit the capacity and alignment, which is checked when it is
// stored. Copying and moving copy the stored callable in place. Calling an
// empty one throws std::bad_function_call.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace stdext {

template <typename Signature, std::size_t Capacity = 32, std::size_t Alignment = alignof(std::max_align_t)>
class inplace_function;

template <typename R, typename... Args, std::size_t Capacity, std::size_t Alignment>
class inplace_function<R(Args...), Capacity, Alignment> {
public:
    inplace_function() noexcept = default;
    inplace_function(std::nullptr_t) noexcept {}

    template <typename F, typename D = std::decay_t<F>,
              typename = std::enable_if_t<!std::is_same_v<D, inplace_function> &&
                                          std::is_invocable_r_v<R, D&, Args...>>>
    inplace_function(F&& f) {
        static_assert(sizeof(D) <= Capacity, "the callable does not fit the inline storage");
        static_assert(Alignment % alignof(D) == 0, "the callable needs a stricter alignment");
        static_assert(std::is_copy_constructible_v<D>, "the callable must be copyable");
        new (&storage_) D(std::forward<F>(f));
        ops_ = &OpsFor<D>::table;
    }

    inplace_function(const inplace_function& other) {
        if (other.ops_) {
            other.ops_->copy(&storage_, &other.storage_);
            ops_ = other.ops_;
        }
    }

    inplace_function(inplace_function&& other) noexcept {
        if (other.ops_) {
            other.ops_->move(&storage_, &other.storage_);
            ops_ = other.ops_;
            other.reset();
        }
    }

    inplace_function& operator=(const inplace_function& other) {
        if (this != &other) {
            reset();
            if (other.ops_) {
                other.ops_->copy(&storage_, &other.storage_);
                ops_ = other.ops_;
            }
        }
        return *this;
    }

    inplace_function& operator=(inplace_function&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.ops_) {
                other.ops_->move(&storage_, &other.storage_);
                ops_ = other.ops_;
                other.reset();
            }
        }
        return *this;
    }

    inplace_function& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    ~inplace_function() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    R operator()(Args... args) const {
        if (!ops_) {
            throw std::bad_function_call();
        }
        return ops_->invoke(const_cast<void*>(static_cast<const void*>(&storage_)),
                            std::forward<Args>(args)...);
    }

private:
    struct Ops {
        R (*invoke)(void*, Args&&...);
        void (*copy)(void*, const void*);
        void (*move)(void*, void*);
        void (*destroy)(void*);
    };

    template <typename D>
    struct OpsFor {
        static R Invoke(void* p, Args&&... args) {
            return (*static_cast<D*>(p))(std::forward<Args>(args)...);
        }
        static void Copy(void* to, const void* from) { new (to) D(*static_cast<const D*>(from)); }
        static void Move(void* to, void* from) { new (to) D(std::move(*static_cast<D*>(from))); }
        static void Destroy(void* p) { static_cast<D*>(p)->~D(); }
        static constexpr Ops table{&Invoke, &Copy, &Move, &Destroy};
    };

    void reset() noexcept {
        if (ops_) {
            ops_->destroy(&storage_);
            ops_ = nullptr;
        }
    }

    alignas(Alignment) unsigned char storage_[Capacity];
    const Ops* ops_ = nullptr;
};

} // namespace stdext
