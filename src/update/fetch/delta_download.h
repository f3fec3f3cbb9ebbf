#pragma once
// The download of an update as a delta: the new archive assembled in the archive's open file
// from ranges fetched from the server and the stored data of its unchanged entries copied from
// the installation's previous archive. Whatever does not fit (a server without ranges, an
// archive that changes meanwhile, more requests than are worth it) ends in a full download
// instead, which the caller makes.

#include <cstdint>

#include "host/text.h"
#include "http/n_winhttp.h"
#include "update/fetch/previous_archive.h"

namespace update {

enum class delta_outcome {
    assembled,   // the file holds the new archive as assembled (to be checked)
    downloaded,  // the server sent the whole archive at once: the file holds it, a full download
    fall_back,   // nothing usable: the caller makes a full download into the emptied file
};

struct delta_end {
    delta_outcome outcome = delta_outcome::fall_back;
    std::uint64_t bytes = 0;  // the archive's length in the file (assembled or downloaded)
};

// Range requests a delta may take before a full download is cheaper.
inline constexpr int most_range_requests = 64;

// Whether the copied entries' data is inflated and checked against its CRC-32 before the
// assembled archive is taken: needed where no signature will vouch for the archive's bytes.
enum class copies_check { none, crc };

// Assembles the archive at `as_url` into `ai_file` (a new, empty file open for writing) from
// `previous`; progress and cancel as `astr_options` says, the bytes counted being those the user
// waits for (fetched plus copied) out of the whole archive.
delta_end download_delta(http::n_winhttp& an_http, host::ustring_view as_url,
                         const previous_source& previous, int ai_file,
                         const http::download_options& astr_options, copies_check a_check);

}  // namespace update
