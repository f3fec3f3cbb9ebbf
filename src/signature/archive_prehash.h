#pragma once
// The BLAKE2b-512 hash that a pre-hashed minisign signature signs, taken of an archive piece by
// piece as its bytes arrive, so that checking the signature at the end is one verification of
// a hash already made rather than a second read of the whole file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace signature {

using prehash_digest = std::array<std::uint8_t, 64>;

class archive_prehash {
  public:
    archive_prehash();
    ~archive_prehash();
    archive_prehash(const archive_prehash&) = delete;
    archive_prehash& operator=(const archive_prehash&) = delete;

    // Starts over, as for an archive that is written again from its first byte.
    void restart();
    void add(std::span<const std::uint8_t> piece);
    // The hash of every piece added since the last start; nullopt when the library could not
    // be started. Pieces may still be added afterwards.
    std::optional<prehash_digest> digest() const;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace signature
