#pragma once
// The installation's previous archive: the archive of its last update, kept in this user's
// cache folder so that the next update fetches only what changed. One per installation folder,
// each replacing the one before; deleting them costs nothing but bandwidth. Beside it lies the
// record of its BLAKE2b-256 hash, so that no other bytes are ever copied from it.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/zip_catalog.h"
#include "host/text.h"

namespace update {

// The previous archive: its open file and its catalog.
struct previous_source {
    int file = -1;
    archive::archive_catalog catalog;
};

// Archives larger than this are not kept: the cache is no place for them.
inline constexpr std::uint64_t largest_kept_archive = std::uint64_t{2} << 30;

// What vouches for the bytes copied from the previous archive: its record, hashed anew before
// anything is copied; or the signature of the archive assembled from it, checked before that
// archive is taken (the record is not hashed then: reading the whole file would only repeat
// the signature's check).
enum class previous_vouch { record, signature };

// The previous archive of the installation in `folder`, open for reading, with its catalog;
// nullopt when there is none or no record beside it, when its bytes are not those its record
// tells (where the record vouches), or when it does not read as an archive (the archive and its
// record are deleted then). The caller closes the file.
std::optional<previous_source> open_previous_archive(host::ustring_view folder,
                                                     previous_vouch vouch);

// Keeps the archive in the open file `archive` as the previous archive of `folder`, hashed for
// its record: that very file given a further name in the cache where the system can (same file
// system), else its bytes copied from that file into a new one; then put with their record in
// the place of the archive before. An archive too large to keep removes the one before, which
// no longer is the previous one.
// `hash`, when not empty, is the file_hash digits of the archive, taken as its bytes arrived.
void keep_previous_archive(int archive, host::ustring_view folder, const std::string& hash = {});

}  // namespace update
