#pragma once

// Multicast delegate: a list of bound callables invoked in the order they
// were added. Adding, removing and invoking happen on one thread (the thread
// that owns the object the delegate belongs to). Invoke walks a copy of the
// list, so a handler may add or remove handlers; it allocates.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vov {

template <typename... Args>
class Delegate {
public:
    using Handler = std::function<void(Args...)>;

    // Returns a token for Remove.
    std::uint64_t Add(Handler handler) {
        handlers_.emplace_back(++lastToken_, std::move(handler));
        return lastToken_;
    }
    void Remove(std::uint64_t token) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == token) {
                handlers_.erase(it);
                return;
            }
        }
    }
    void Clear() { handlers_.clear(); }
    bool IsEmpty() const { return handlers_.empty(); }

    void Invoke(Args... args) const {
        const auto handlers = handlers_;
        for (const auto& entry : handlers) {
            entry.second(args...);
        }
    }
    void operator()(Args... args) const { Invoke(args...); }

private:
    std::vector<std::pair<std::uint64_t, Handler>> handlers_;
    std::uint64_t lastToken_ = 0;
};

} // namespace Vov
