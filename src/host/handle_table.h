#pragma once
// Maps 32-bit handle numbers to owned objects. 0 is never a handle; a number that was never
// given out, or whose object was released, finds nothing instead of crashing the caller.
// Numbers are not reused for a long while (they count up), so a stale handle stays stale.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace host {

template <typename T>
class handle_table {
public:
    // Takes ownership; returns the new handle (never 0).
    std::uint32_t add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        do {
            ++next_;
        } while (next_ == 0 || next_ == 0xFFFFFFFFu || objects_.count(next_) != 0);
        objects_.emplace(next_, std::move(object));
        return next_;
    }
    // The object of `handle`, or null when there is none.
    std::shared_ptr<T> find(std::uint32_t handle) const {
        std::lock_guard lock(mutex_);
        const auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Removes and returns the object (null when unknown); it is destroyed once the caller lets go.
    std::shared_ptr<T> remove(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        const auto it = objects_.find(handle);
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<T>> objects_;
    std::uint32_t next_ = 0;
};

}  // namespace host
