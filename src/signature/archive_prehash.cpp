/*
 * Keeps a libsodium BLAKE2b state behind an opaque pointer. add feeds it, digest finishes a copy
 * so hashing can go on, and restart begins again from nothing.
 */
#include "signature/archive_prehash.h"

#include <sodium.h>

namespace signature {

struct archive_prehash::state {
    crypto_generichash_state sodium;
    bool started = false;
};

archive_prehash::archive_prehash() : state_(std::make_unique<state>()) {
    restart();
}

archive_prehash::~archive_prehash() = default;

void archive_prehash::restart() {
    // When sodium_init or the hash start fails, started is false. Pieces are then ignored and
    // digest gives nullopt until a later restart succeeds. The hash uses no key and a 64-byte
    // output.
    state_->started = sodium_init() >= 0 && crypto_generichash_init(&state_->sodium, nullptr, 0,
                                                                    prehash_digest().size()) == 0;
}

void archive_prehash::add(std::span<const std::uint8_t> piece) {
    if (state_->started) crypto_generichash_update(&state_->sodium, piece.data(), piece.size());
}

std::optional<prehash_digest> archive_prehash::digest() const {
    if (!state_->started) return std::nullopt;
    // Finishing consumes the state: a copy is finished, so that the hash can go on.
    crypto_generichash_state copy = state_->sodium;
    prehash_digest hash{};
    if (crypto_generichash_final(&copy, hash.data(), hash.size()) != 0) return std::nullopt;
    return hash;
}

}  // namespace signature
