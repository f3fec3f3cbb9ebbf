/*
 * Plans a delta download from the new archive's directory and the previous archive's catalog. The
 * constructor pairs each new entry with a previous entry of the same name and the same data. For
 * each pair it notes the span from its local header to the next entry or the directory.
 * first_fetch asks for every unknown byte except the data beyond each such entry's header window.
 * Once those bytes are in, copies reads each fetched local header to find where the data really
 * starts, and lists the still-unknown parts of that data as pieces to copy from the previous
 * archive.
 */
#include "update/fetch/delta_plan.h"

#include <algorithm>
#include <unordered_map>

#include "archive/zip_format.h"

namespace update {
namespace {

// Fetched of an unchanged entry beyond its central name and extra field: room for a local
// extra field that is longer than the central one (Info-ZIP adds an access time). An entry
// whose local header is longer still is fetched whole.
constexpr std::uint64_t local_header_allowance = 256;

}  // namespace

delta_plan::delta_plan(std::uint64_t size, std::vector<archive::catalog_entry> entries,
                       std::uint64_t directory_offset, const archive::archive_catalog& previous)
    : size_(size), entries_(std::move(entries)) {
    // A multimap because the previous archive may hold several entries of one name; the first of
    // them with the same data is the one copied from.
    std::unordered_multimap<std::string_view, std::size_t> by_name;
    for (std::size_t i = 0; i < previous.entries.size(); ++i)
        by_name.emplace(previous.entries[i].name, i);
    // Sorted starts of all new entries, so each unchanged entry's span can end at the first start
    // above its own.
    std::vector<std::uint64_t> starts;
    for (const auto& entry : entries_) starts.push_back(entry.local_offset);
    std::sort(starts.begin(), starts.end());
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const archive::catalog_entry& entry = entries_[index];
        const auto [first, last] = by_name.equal_range(entry.name);
        const auto match = std::find_if(first, last, [&](const auto& candidate) {
            return previous.entries[candidate.second].same_data(entry);
        });
        // An entry with no stored data has nothing to copy, so it is left to be fetched whole.
        if (match == last || entry.compressed_size == 0) continue;
        // upper_bound takes the first start strictly greater: with starts {0, 500, 9000}, the
        // entry at 500 gets region_end 9000. The last entry's span ends at the directory.
        const auto next = std::upper_bound(starts.begin(), starts.end(), entry.local_offset);
        unchanged_entry kept;
        kept.index = index;
        kept.offset = entry.local_offset;
        kept.region_end = next == starts.end() ? directory_offset : *next;
        // The header window is the fixed header, the name and the allowance, capped at the span. A
        // span shorter than that is fetched whole.
        kept.window =
            std::min(kept.region_end - kept.offset,
                     archive::zip_format::local_size + entry.name.size() + local_header_allowance);
        kept.data_size = entry.compressed_size;
        kept.previous_data = previous.data_offsets[match->second];
        unchanged_.push_back(kept);
    }
}

std::size_t delta_plan::unchanged() const {
    return unchanged_.size();
}

std::vector<byte_range> delta_plan::first_fetch(const byte_coverage& known) const {
    byte_coverage left_out = known;
    for (const unchanged_entry& entry : unchanged_)
        left_out.add({entry.offset + entry.window, entry.region_end - entry.offset - entry.window});
    return left_out.gaps(size_);
}

std::vector<copy_piece> delta_plan::copies(const archive::archive_reader& read,
                                           const byte_coverage& known) const {
    std::vector<copy_piece> pieces;
    std::vector<std::uint8_t> header;
    for (const unchanged_entry& entry : unchanged_) {
        header.resize(static_cast<std::size_t>(entry.window));
        // An entry whose window was not all fetched, or could not be read, gets no pieces, so its
        // data stays unknown and is fetched in the second round.
        if (!known.covers({entry.offset, entry.window}) ||
            !read(entry.offset, header.size(), header.data()))
            continue;
        const auto length = archive::local_header_length(header);
        // The real header length must parse, fit in the window, and leave room for the data before
        // the span ends; otherwise the data is fetched instead.
        if (!length || *length > entry.window ||
            entry.data_size > entry.region_end - entry.offset - *length)
            continue;
        // What is not there of the entry's data is copied.
        const std::uint64_t data = entry.offset + *length;
        // Only the uncovered parts of the data become pieces. With data at 560 of 8000 bytes and
        // 560..800 known, one piece starts at 800, is 7760 bytes long and comes from previous_data
        // + 240.
        for (const byte_range& gap : known.gaps(byte_range{data, entry.data_size}))
            pieces.push_back({gap.offset, entry.previous_data + (gap.offset - data), gap.length,
                              entry.index, data});
    }
    return pieces;
}

}  // namespace update
