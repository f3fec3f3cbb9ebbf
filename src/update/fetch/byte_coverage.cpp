/*
 * Keeps a sorted vector of disjoint, non-touching byte ranges together with a running byte total.
 * add merges a new range into its neighbours, covers and gaps binary-search the vector, and joined
 * merges a caller's ordered list across small gaps.
 */
#include "update/fetch/byte_coverage.h"

#include <algorithm>

namespace update {
namespace {

std::uint64_t end_of(const byte_range& range) {
    return range.offset + range.length;
}

}  // namespace

// lower_bound picks the first range ending at or after the new start, so touching ranges merge
// too; with [0,10) and [20,30), adding [10,20) absorbs both into [0,30) and the total goes from 20
// to 30.
void byte_coverage::add(byte_range range) {
    if (range.length == 0) return;
    // The first range that ends at or after the new one's start may touch it.
    auto first = std::lower_bound(
        ranges_.begin(), ranges_.end(), range.offset,
        [](const byte_range& there, std::uint64_t offset) { return end_of(there) < offset; });
    std::uint64_t start = range.offset;
    std::uint64_t end = end_of(range);
    auto last = first;
    for (; last != ranges_.end() && last->offset <= end; ++last) {
        start = std::min(start, last->offset);
        end = std::max(end, end_of(*last));
        total_ -= last->length;
    }
    const auto at = ranges_.erase(first, last);
    ranges_.insert(at, byte_range{start, end - start});
    total_ += end - start;
}

bool byte_coverage::covers(byte_range range) const {
    if (range.length == 0) return true;
    // The range just before the first one starting after range.offset is the only one that can
    // hold that start, since the ranges are disjoint.
    const auto there = std::upper_bound(
        ranges_.begin(), ranges_.end(), range.offset,
        [](std::uint64_t offset, const byte_range& next) { return offset < next.offset; });
    if (there == ranges_.begin()) return false;
    return end_of(*std::prev(there)) >= end_of(range);
}

std::vector<byte_range> byte_coverage::gaps(byte_range within) const {
    std::vector<byte_range> missing;
    std::uint64_t at = within.offset;
    const std::uint64_t end = end_of(within);
    // Ranges ending at or before the start are skipped; within [0,100), with [10,20) and [50,120)
    // there, the gaps are [0,10) and [20,50).
    auto range = std::lower_bound(
        ranges_.begin(), ranges_.end(), at,
        [](const byte_range& there, std::uint64_t offset) { return end_of(there) <= offset; });
    for (; range != ranges_.end() && range->offset < end; ++range) {
        if (range->offset > at) missing.push_back({at, range->offset - at});
        at = std::max(at, end_of(*range));
    }
    if (at < end) missing.push_back({at, end - at});
    return missing;
}

std::vector<byte_range> joined(const std::vector<byte_range>& ranges, std::uint64_t gap) {
    std::vector<byte_range> result;
    for (const byte_range& range : ranges) {
        // The input must be ordered and not overlapping, so this unsigned difference is the gap;
        // [0,10) and [15,20) with a gap of 5 become [0,20).
        if (!result.empty() && range.offset - end_of(result.back()) <= gap)
            result.back().length = end_of(range) - result.back().offset;
        else
            result.push_back(range);
    }
    return result;
}

}  // namespace update
