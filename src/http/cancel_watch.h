#pragma once
// Watches a caller's cancel flag while a transfer blocks, and closes the transfer's request
// handle as soon as the flag turns true: closing a request from another thread is how WinHTTP
// aborts the call blocked on it, which then fails with 12017. For n_winhttp's transfers only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace http {

class cancel_watch {
  public:
    // Watches `flag` for `request` on a thread of its own; without a flag nothing runs.
    cancel_watch(const std::atomic<bool>* flag, std::uint32_t request);
    ~cancel_watch();
    cancel_watch(const cancel_watch&) = delete;
    cancel_watch& operator=(const cancel_watch&) = delete;

    // Ends the watch; once it returns, the request handle is never touched by the watch.
    void stop();
    // True when the watch closed the request handle.
    bool fired() const { return fired_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> fired_{false};
    std::thread watcher_;
};

// Waits `pause`, or less when `flag` (may be null) turns true meanwhile: true when the whole
// pause passed, false as soon as the flag is set.
bool pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>* flag);

}  // namespace http
