#pragma once
// An extraction that goes on while its archive arrives. Once the end records and the central
// directory are in the archive's file, the entries that will change a file are known, the
// change of the folder is planned, and each entry is staged under its hidden name as soon as
// its bytes are in, on the entry workers, while the rest of the archive still comes. Nothing
// takes a target's name before complete(): the archive whole, checked as any extraction checks
// it, and the directory still the one the entries were staged from. Whatever does not hold on
// the way leaves the folder as it was; complete() then says so, and the caller extracts the
// archive as it would have without any of this.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "archive/zip_catalog.h"
#include "host/table.h"
#include "host/text.h"

namespace archive {

// Blocks until the archive's first `offset` bytes are in its file: true, or false when they
// will not come.
using arrival_wait = std::function<bool(std::uint64_t offset)>;
// Whether the folder has room for files of these sizes, all at once.
using room_check = std::function<bool(std::span<const std::uint64_t> sizes)>;

class arriving_extraction {
  public:
    // Starts extracting the archive of `length` bytes that is arriving in the host's open file
    // `archive` (its last bytes, from `directory` on, are in it and read as `entries`) into
    // `folder`, with files named `added` last. nullptr when it cannot go on before the archive
    // is whole (its listing does not read, an entry is encrypted or of a method not read
    // here); the extraction after the download then says why.
    static std::unique_ptr<arriving_extraction> start(int archive, std::uint64_t length,
                                                      const directory_place& directory,
                                                      std::vector<catalog_entry> entries,
                                                      host::ustring_view folder,
                                                      std::vector<host::ustring> added,
                                                      room_check fits, arrival_wait arrived);
    // Stops the staging (the arrival wait must have returned, or return, by then) and gives
    // the change up unless it was completed.
    ~arriving_extraction();
    arriving_extraction(const arriving_extraction&) = delete;
    arriving_extraction& operator=(const arriving_extraction&) = delete;

    // Once the whole archive is in its file: waits for the staging, checks the archive, imports
    // its listing into `rows` and puts every staged entry and the `added` files (their contents,
    // in the order of the names given to start) in place. nullopt when the staged entries
    // cannot be taken (the archive does not check out, its directory changed, a file changed
    // in the folder, the staging failed): the folder is then as it was, and the caller extracts
    // the archive after the download as it would have anyway, with its boxes.
    std::optional<extraction_outcome> complete(n_zlib& zlib, host::table& rows,
                                               const std::vector<added_file>& added);

  private:
    struct work;
    explicit arriving_extraction(std::unique_ptr<work> started);
    std::unique_ptr<work> work_;
};

}  // namespace archive
