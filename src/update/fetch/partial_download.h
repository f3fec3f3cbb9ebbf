#pragma once
// A download that ended early, kept to be resumed by the next run: the partial archive stays
// under its own name in the temporary folder, and beside it a record of its address and of the
// validator the server gave it, both private to the user. The next run for the same address
// goes on from where it stopped, when the server still has the same archive.

#include <cstdint>
#include <optional>

#include "host/text.h"

namespace update {

struct partial_download {
    int file = -1;  // open for writing at its end
    std::uint64_t length = 0;
    host::ustring validator;
};

// The partial archive `archive` of the download of `url`, when the record beside it says it
// is one and it can be had again as the private file it was made. The record is deleted once
// read; without a partial download neither it nor the archive is kept.
std::optional<partial_download> take_partial_download(host::ustring_view archive,
                                                      host::ustring_view url);

// Keeps the closed partial archive `archive` of the download of `url` for the next run.
void keep_partial_download(host::ustring_view archive, host::ustring_view url,
                           host::ustring_view validator);

}  // namespace update
