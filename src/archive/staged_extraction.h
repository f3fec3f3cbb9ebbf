#pragma once
// Extraction of many entries as one change of a folder. Every entry is first written to a new
// file beside its target; only when all of them checked out are they moved into place, and if
// a move fails the files already replaced are put back. The folder ends either with every
// entry or exactly as it was. The updater and `drovak-tool extract` both extract through here.

#include <cstdint>
#include <map>
#include <vector>

#include "archive/n_zlib.h"
#include "host/table.h"

namespace archive {

class staged_extraction {
  public:
    explicit staged_extraction(n_zlib& zlib) : zlib_(zlib) {}
    ~staged_extraction();  // removes whatever was staged but not committed
    staged_extraction(const staged_extraction&) = delete;
    staged_extraction& operator=(const staged_extraction&) = delete;

    // Stages the entry `nameinzip` as the file `name` directly inside `folder`. `name` must be
    // one plain file name (no separators, not "." or ".."). False after the entry's box.
    bool stage(std::uint32_t unzfile, host::ustring_view folder, host::ustring_view name,
               host::ustring_view nameinzip);
    // Moves every staged file over its target, later entries of the same target winning.
    // False after a box when a target cannot be replaced; the folder is then restored.
    bool commit();

  private:
    struct staged_file {
        host::ustring stage;
        host::ustring target;
    };
    // What a target held before the commit: its original moved aside, or nothing.
    struct replaced_target {
        host::ustring backup;  // empty when the target did not exist
    };
    bool move_into_place(const staged_file& file);
    void roll_back();
    void discard_stages();

    n_zlib& zlib_;
    std::vector<staged_file> staged_;
    std::size_t moved_ = 0;  // staged_[0, moved_) are in place
    std::map<host::ustring, replaced_target> replaced_;
};

// Extracts the entry of every row of `rows` (a table of the zip-directory listing) as the
// row's "name" inside `folder`, all or nothing. False after the boxes of the failing entry.
bool extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                    host::ustring_view folder);

}  // namespace archive
