#pragma once

// A small multicast notification for the time base's class-wide events
// (time format changed, envelope lanes changed). Handlers run in the order
// they were added, on the calling thread. Add and Remove allocate.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Quendra::TimeBase {

template <typename... Args>
class Notification {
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

    void operator()(Args... args) const {
        // A handler may add or remove handlers: walk a copy.
        const auto handlers = handlers_;
        for (const auto& entry : handlers) {
            entry.second(args...);
        }
    }

private:
    std::vector<std::pair<std::uint64_t, Handler>> handlers_;
    std::uint64_t lastToken_ = 0;
};

} // namespace Quendra::TimeBase
