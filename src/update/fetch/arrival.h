#pragma once
// How far an archive being downloaded into its file has arrived, for those who work on it
// meanwhile: the bytes from its first one on that are written and will not change again, the
// hashes of exactly those bytes (the signature's pre-hash, and the hash that the record of a
// kept archive holds), and a wait for a place in it to arrive. The download tells
// it of every piece (on its own thread); any other thread may wait.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include "signature/archive_prehash.h"
#include "signature/file_hash.h"

namespace update {

class arrival {
  public:
    // The archive written into the host's open file `file`.
    explicit arrival(int file);
    arrival(const arrival&) = delete;
    arrival& operator=(const arrival&) = delete;

    // The archive's first `received` bytes are in the file. Fewer than before means it is
    // being written again from its start: what was taken of it before is void (`restarted`).
    void advance(std::uint64_t received);
    // No more bytes come of this download, whatever the reason.
    void end();
    // Blocks until the archive's first `offset` bytes are in: true, or false when the download
    // ended or started over before that.
    bool wait_for(std::uint64_t offset);

    std::uint64_t arrived() const;
    bool restarted() const;
    // The pre-hash of the archive's first `length` bytes, taken as they came; nullopt when
    // they did not all come in one go from the first byte, or could not be read back.
    std::optional<signature::prehash_digest> prehash(std::uint64_t length) const;
    // The hex digits of file_hash over the archive's first `length` bytes, taken as they came;
    // "" where prehash would be nullopt. Once only: the hash ends with it.
    std::string kept_hash(std::uint64_t length);

  private:
    const int file_;
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    std::uint64_t arrived_ = 0;
    bool ended_ = false;
    bool restarted_ = false;
    bool hash_failed_ = false;
    signature::archive_prehash hash_;  // of the first arrived_ bytes
    std::unique_ptr<signature::file_hash> kept_hash_ = std::make_unique<signature::file_hash>();
};

}  // namespace update
