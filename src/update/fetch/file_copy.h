#pragma once
// Bytes copied from one open file into another at given places, in pieces of a bounded size,
// each piece handed on as it is copied (to count it, hash it or stop the copy).

#include <cstdint>
#include <functional>
#include <span>

namespace update {

// Called with each piece once it is copied; false stops the copy.
using copied_piece = std::function<bool(std::span<const std::uint8_t> piece)>;

// Copies the `length` bytes at `from_at` of the open file `from` to `to_at` of the open file
// `to` (only reads them when `to` is -1). False when a read or a write fails, or `each` stops
// the copy.
bool copy_at(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length,
             const copied_piece& each = {});

}  // namespace update
