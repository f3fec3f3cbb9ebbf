#pragma once
// Extraction of a whole archive flat into a folder, as one change of the folder
// (folder_transaction): every entry is written under a hidden name beside its target, and
// the entries take their places only once every one of them checked out. The folder ends either
// with every entry or exactly as it was, also when the program dies on the way. The updater
// and `drovak-tool extract` both extract through here; the caller holds the folder's lock and
// has recovered the folder (recover_folder).

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "archive/n_zlib.h"
#include "host/blob.h"
#include "host/table.h"

namespace archive {

// How an extraction ended: every entry in place; nothing changed (after the boxes that say
// why); nothing changed since it was cancelled (no box); or the change could neither be
// finished nor undone now, and the next recovery of the folder finishes it.
enum class extraction_outcome { extracted, failed, cancelled, unfinished };

// A file written in the same change as the entries, after them (the state an updater keeps
// in the folder): its bare name and its whole content.
struct added_file {
    host::ustring name;
    host::blob content;
};

// Looks at the imported listing before anything is written: its rows, and the uncompressed
// size in full (the listing's column stops at 4 GiB) of every file entry that will be written,
// in the archive's order. False stops the extraction (the check shows its own box).
using listing_check =
    std::function<bool(const host::table& rows, std::span<const std::uint64_t> sizes)>;

// The whole extraction of the updater and `drovak-tool extract`: checks the archive in the
// host's open file `archive` (read through that file alone, from check to end), imports its
// listing into `rows`, and extracts every listed entry as the row's "name" flat into `folder`
// together with the `added` files, all or nothing. Rows are matched to the archive's entries
// by position, so each row gets its own entry's bytes; every file entry must be listed. An
// entry whose name would not be one file of its own on every system is refused with a box
// naming it. A file already installed with an entry's bytes is left as it is (its times and
// permissions too); only the others are written, on entry_workers() threads, after `check`
// passed on them. `cancel`, when set, stops the extraction at once with nothing changed.
extraction_outcome extract_archive(n_zlib& zlib, int archive, host::table& rows,
                                   host::ustring_view folder, const listing_check& check = {},
                                   const std::vector<added_file>& added = {},
                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace archive
