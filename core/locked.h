#pragma once

#include <mutex>
#include <utility>

namespace quendal {

// A value behind its own mutex. Take it for one short copy, test or update and never hold it across
// a wait, a window operation or another member's lock.
template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    T get() const
    {
        std::lock_guard guard(mutex_);
        return value_;
    }

    void set(T value)
    {
        std::lock_guard guard(mutex_);
        value_ = std::move(value);
    }

    // Runs `f` with the value while the lock is held and returns what it returns.
    template <class F>
    decltype(auto) with(F&& f)
    {
        std::lock_guard guard(mutex_);
        return std::forward<F>(f)(value_);
    }

    template <class F>
    decltype(auto) with(F&& f) const
    {
        std::lock_guard guard(mutex_);
        return std::forward<F>(f)(std::as_const(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace quendal
