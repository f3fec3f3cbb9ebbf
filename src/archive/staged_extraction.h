#pragma once
// Extraction of many entries as one change of a folder. An entry whose target does not exist
// yet is written straight to it; an entry whose target exists is written to a new file beside
// it and swapped in only when every entry checked out. If anything fails, the files this run
// created are removed and the replaced ones put back: the folder ends either with every entry
// or exactly as it was. The updater and `drovak-tool extract` both extract through here.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "archive/n_zlib.h"
#include "host/table.h"

namespace archive {

class staged_extraction {
  public:
    explicit staged_extraction(n_zlib& zlib) : zlib_(zlib) {}
    ~staged_extraction();  // undoes everything unless committed
    staged_extraction(const staged_extraction&) = delete;
    staged_extraction& operator=(const staged_extraction&) = delete;

    // Extracts the entry (`nameinzip`, or the current one) as the file `name` directly inside
    // `folder`. `name` must be one plain file name (no separators, not "." or ".."). False
    // after the entry's box.
    bool stage(std::uint32_t unzfile, host::ustring_view folder, host::ustring_view name,
               host::ustring_view nameinzip, n_zlib::entry_choice choice);
    // Moves every staged file over its target, later entries of the same target winning.
    // False after a box when a target cannot be replaced; the folder is then restored.
    bool commit();

  private:
    struct staged_file {
        host::ustring stage;
        host::ustring target;
    };
    // A target this run changed, and what it held before: its original moved aside (to go
    // back under the name as the folder spelled it), or nothing (the target is this run's own
    // file).
    struct touched_target {
        host::ustring target;
        host::ustring backup;
        host::ustring original_name;
    };
    bool move_into_place(const staged_file& file);
    void roll_back();
    void discard_stages();
    bool touched(const host::ustring& target) const { return touched_names_.count(target) != 0; }
    void touch(const host::ustring& target, host::ustring backup = {},
               host::ustring original_name = {});

    n_zlib& zlib_;
    std::vector<staged_file> staged_;
    std::size_t moved_ = 0;  // staged_[0, moved_) are in place
    // In the order touched, undone in reverse: where two names reach one file (names that
    // differ only in case, on Windows), each step undoes the one after it.
    std::vector<touched_target> touched_;
    std::unordered_set<host::ustring> touched_names_;
    bool committed_ = false;
};

// Extracts the entry of every row of `rows` (a table of the zip-directory listing) as the
// row's "name" inside `folder`, all or nothing. Rows are matched to the archive's entries by
// position, so each row gets its own entry's bytes; every file entry must be listed. False
// after the boxes of the failing entry.
bool extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                    host::ustring_view folder);

// Looks at the imported listing before anything is written; false stops the extraction (the
// check shows its own box).
using listing_check = std::function<bool(const host::table& rows)>;

// The whole extraction of the updater and `drovak-tool extract`: checks the archive at `path`,
// imports its listing into `rows`, runs `check` on it when given, and extracts every listed
// entry flat into `folder`, all or nothing. False after the boxes that say what failed.
bool extract_archive(n_zlib& zlib, host::ustring_view path, host::table& rows,
                     host::ustring_view folder, const listing_check& check = {});

}  // namespace archive
