// The watch looks at the flag every 50 ms: the caller's flag is a plain atomic that nobody
// signals, and a look at it costs nothing next to the transfer it guards.

#include "http/cancel_watch.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/winhttp.h"

namespace http {
namespace {
constexpr std::chrono::milliseconds look_interval{50};
// A pause looks at the flag more often: its end is what a closing window waits for.
constexpr std::chrono::milliseconds pause_look_interval{10};
}  // namespace

cancel_watch::cancel_watch(const std::atomic<bool>* flag, std::uint32_t request) {
    if (flag == nullptr) return;
    try {
        watcher_ = std::thread([this, flag, request] {
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                if (flag->load()) {
                    platform::WinHttpCloseHandle(request);
                    fired_ = true;
                    return;
                }
                wake_.wait_for(lock, look_interval, [this] { return stopping_; });
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the transfer still stops at the flag between pieces, only a
        // stalled server is then waited for up to the receive timeout.
    }
}

cancel_watch::~cancel_watch() {
    stop();
}

void cancel_watch::stop() {
    if (!watcher_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    watcher_.join();
}

bool pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>* flag) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (flag != nullptr && flag->load()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, pause_look_interval));
    }
}

}  // namespace http
