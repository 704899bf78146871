#pragma once

// A multicast delegate with a fixed number of slots that the audio thread
// fires: invoking calls every handler in place, without allocating, locking
// or waiting. Handlers are added on the main thread (which may allocate),
// also while the audio thread fires the delegate: a handler becomes visible
// whole or not at all. A handler is removed only while no thread can fire
// the delegate (a subscriber leaves while streaming is stopped, or when its
// owner is torn down).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

namespace Quendra {

template <typename... Args>
class FixedDelegate {
public:
    static constexpr std::size_t kSlots = 8;

    FixedDelegate() = default;
    FixedDelegate(const FixedDelegate&) = delete;
    FixedDelegate& operator=(const FixedDelegate&) = delete;

    // Returns the token that removes the handler again (never 0). Throws
    // std::length_error when every slot is taken.
    std::uint64_t AddFromMainThread(std::function<void(Args...)> handler) {
        for (Slot& slot : slots_) {
            if (slot.token.load(std::memory_order_relaxed) == 0) {
                slot.handler = std::move(handler);
                const std::uint64_t token = ++lastToken_;
                slot.token.store(token, std::memory_order_release);
                return token;
            }
        }
        throw std::length_error("every slot of the delegate is taken");
    }

    // Unknown tokens are ignored.
    void RemoveFromMainThread(std::uint64_t token) {
        if (token == 0) {
            return;
        }
        for (Slot& slot : slots_) {
            if (slot.token.load(std::memory_order_relaxed) == token) {
                slot.token.store(0, std::memory_order_release);
                slot.handler = nullptr;
            }
        }
    }

    void InvokeOnAudioThread(Args... args) const {
        for (const Slot& slot : slots_) {
            if (slot.token.load(std::memory_order_acquire) != 0) {
                slot.handler(args...);
            }
        }
    }

private:
    struct Slot {
        std::function<void(Args...)> handler;
        std::atomic<std::uint64_t> token{0};
    };

    std::array<Slot, kSlots> slots_{};
    std::uint64_t lastToken_ = 0; // main thread only
};

} // namespace Quendra
