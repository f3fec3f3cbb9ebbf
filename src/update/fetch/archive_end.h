#pragma once
// The end of an archive fetched before its body, where the server answers byte ranges: its
// end records and central directory, written into the archive's file at their places, so that
// what the archive holds is known while the rest of it is still to come.

#include <cstdint>
#include <vector>

#include "archive/zip_catalog.h"
#include "host/text.h"
#include "http/n_winhttp.h"

namespace update {

struct archive_end {
    // fetched: the end is in the file and read as below; whole: the server sent the whole
    // archive instead, which is in the file; none: neither (no ranges, an end that does not
    // read plainly, a failure), and the file holds nothing to keep.
    enum class answer { fetched, whole, none } got = answer::none;
    std::uint64_t length = 0;  // of the whole archive
    archive::directory_place directory;
    std::vector<archive::catalog_entry> entries;
};

// The end of the archive at `url` into the host's open file `file`. With `validator` (that of
// a download that broke off, whose bytes the file holds) only the end of that same archive is
// taken, and an answer of the whole archive is left unread.
archive_end fetch_archive_end(http::n_winhttp& http, host::ustring_view url, int file,
                              const http::download_options& options,
                              host::ustring_view validator = {});

}  // namespace update
