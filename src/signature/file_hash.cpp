/*
 * Streams bytes into an unkeyed libsodium BLAKE2b-256 state kept behind an opaque pointer, then
 * turns the finished hash into hexadecimal once.
 */
#include "signature/file_hash.h"

#include <sodium.h>

#include <array>

namespace signature {
namespace {

constexpr std::size_t hash_size = 32;  // BLAKE2b-256

}  // namespace

struct file_hash::state {
    crypto_generichash_state sodium;
    bool started = false;
};

file_hash::file_hash() : state_(std::make_unique<state>()) {
    state_->started =
        sodium_init() >= 0 && crypto_generichash_init(&state_->sodium, nullptr, 0, hash_size) == 0;
}

file_hash::~file_hash() = default;

void file_hash::add(std::span<const std::uint8_t> piece) {
    if (state_->started) crypto_generichash_update(&state_->sodium, piece.data(), piece.size());
}

std::string file_hash::hex() {
    if (!state_->started) return {};
    // Finishing consumes the state, so started is cleared first. A later add is then ignored, and
    // a second hex call returns "".
    state_->started = false;
    std::array<std::uint8_t, hash_size> hash{};
    if (crypto_generichash_final(&state_->sodium, hash.data(), hash.size()) != 0) return {};
    // The 32 hash bytes give 64 digits plus the terminating zero that sodium_bin2hex writes. The
    // returned string leaves the zero out.
    std::array<char, hash.size() * 2 + 1> digits{};
    sodium_bin2hex(digits.data(), digits.size(), hash.data(), hash.size());
    return std::string(digits.data(), hash.size() * 2);
}

}  // namespace signature
