#pragma once

// The work items of the UI dispatcher. A subclass that captures an exception
// in Run answers true from HasThrown and throws it again in ReThrow, which
// carries the exception back to the thread that called Invoke.

#include <functional>

namespace Quendra::ThreadUtils {

class Dispatch {
public:
    virtual void Run() = 0;
    virtual ~Dispatch() = default;
    virtual bool HasThrown() { return false; }
    virtual void ReThrow() {}
    // Called once the item is done with; the base keeps the item alive.
    virtual void DoDelete() {}
};

// An item that frees itself when done with.
class DispatchAutoDelete : public Dispatch {
public:
    void DoDelete() override { delete this; }
};

// Wraps one std::function; running an empty one throws std::bad_function_call.
class VoidDelegateDispatchedValue : public DispatchAutoDelete {
public:
    explicit VoidDelegateDispatchedValue(std::function<void()> fn) : fn_(std::move(fn)) {}
    void Run() override { fn_(); }

private:
    std::function<void()> fn_;
};

} // namespace Quendra::ThreadUtils
