#pragma once
// Which bytes of a file being assembled from pieces are there: a set of disjoint ranges.

#include <cstdint>
#include <vector>

#include "http/n_winhttp.h"

namespace update {

using http::byte_range;

class byte_coverage {
  public:
    // Adds `range` (an empty one adds nothing).
    void add(byte_range range);
    // True when every byte of `range` is there.
    bool covers(byte_range range) const;
    // The bytes there, counted once.
    std::uint64_t total() const { return total_; }
    // The ranges of [0, size) that are not there, in order.
    std::vector<byte_range> gaps(std::uint64_t size) const { return gaps(byte_range{0, size}); }
    // The ranges of `within` that are not there, in order.
    std::vector<byte_range> gaps(byte_range within) const;

  private:
    std::vector<byte_range> ranges_;  // in order, neither overlapping nor touching
    std::uint64_t total_ = 0;
};

// `ranges` (in order, not overlapping) with those whose gap is at most `gap` joined into one,
// the gap's bytes included.
std::vector<byte_range> joined(const std::vector<byte_range>& ranges, std::uint64_t gap);

}  // namespace update
