#include "update/fetch/arrival.h"

#include <memory>

#include "host/file.h"

namespace update {
namespace {
constexpr std::size_t hash_piece = 256 * 1024;
}  // namespace

arrival::arrival(int file) : file_(file) {}

void arrival::advance(std::uint64_t received) {
    std::unique_lock hold(mutex_);
    if (received < arrived_) {
        restarted_ = true;
        arrived_ = 0;
        hash_.restart();
        kept_hash_ = std::make_unique<signature::file_hash>();
    }
    const std::uint64_t from = arrived_;
    hold.unlock();
    // The new bytes are read back from the file they were written to, as any later reader
    // finds them; the download's own thread is the only one that moves arrived_.
    bool read = true;
    if (received > from) {
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(hash_piece);
        for (std::uint64_t at = from; read && at < received;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
                hash_piece, received - at));
            const long count = host::file_read_at(file_, at, buffer.get(), want);
            read = count == static_cast<long>(want);
            if (read) {
                hash_.add({buffer.get(), want});
                kept_hash_->add({buffer.get(), want});
            }
            at += want;
        }
        // Written back while the download goes on, the archive weighs little on the flush of
        // the change that installs it.
        host::file_start_flush(file_, from, received - from);
    }
    hold.lock();
    if (!read) hash_failed_ = true;
    arrived_ = received;
    hold.unlock();
    moved_.notify_all();
}

void arrival::end() {
    {
        const std::lock_guard hold(mutex_);
        ended_ = true;
    }
    moved_.notify_all();
}

bool arrival::wait_for(std::uint64_t offset) {
    std::unique_lock hold(mutex_);
    moved_.wait(hold, [&] { return arrived_ >= offset || ended_ || restarted_; });
    return arrived_ >= offset && !restarted_;
}

std::uint64_t arrival::arrived() const {
    const std::lock_guard hold(mutex_);
    return arrived_;
}

bool arrival::restarted() const {
    const std::lock_guard hold(mutex_);
    return restarted_;
}

std::optional<signature::prehash_digest> arrival::prehash(std::uint64_t length) const {
    const std::lock_guard hold(mutex_);
    if (hash_failed_ || arrived_ != length) return std::nullopt;
    return hash_.digest();
}

std::string arrival::kept_hash(std::uint64_t length) {
    const std::lock_guard hold(mutex_);
    if (hash_failed_ || arrived_ != length) return {};
    return kept_hash_->hex();
}

}  // namespace update
