#pragma once

// A small process-wide multicast notification: a list of handlers called in
// the order they were added. Adding, removing and raising may happen on any
// thread; handlers run on the raising thread. Raising allocates (it copies the
// handler list), so it is never done from the audio thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Quendra::AudioFiles {

template <typename Signature>
class MulticastEvent;

template <typename... Args>
class MulticastEvent<void(Args...)> {
public:
    using Handler = std::function<void(Args...)>;

    // Returns a token for Remove().
    std::uint64_t Add(Handler handler) {
        std::lock_guard<std::mutex> guard(mutex_);
        handlers_.emplace_back(++nextToken_, std::move(handler));
        return nextToken_;
    }
    std::uint64_t operator+=(Handler handler) { return Add(std::move(handler)); }
    void Remove(std::uint64_t token) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        handlers_.clear();
    }
    bool Empty() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return handlers_.empty();
    }
    template <typename... CallArgs>
    void operator()(CallArgs&&... args) const {
        std::vector<std::pair<std::uint64_t, Handler>> copy;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            copy = handlers_;
        }
        for (auto& entry : copy) {
            entry.second(args...);
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, Handler>> handlers_;
    std::uint64_t nextToken_ = 0;
};

} // namespace Quendra::AudioFiles
