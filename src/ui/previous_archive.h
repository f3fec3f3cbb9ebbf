#pragma once
// The installation's previous archive: the archive of its last update, kept in this user's
// cache folder so that the next update fetches only what changed. One per installation folder,
// each replacing the one before; deleting them costs nothing but bandwidth.

#include <cstdint>
#include <optional>

#include "host/text.h"
#include "ui/delta_download.h"

namespace ui {

// Archives larger than this are not kept: the cache is no place for them.
inline constexpr std::uint64_t largest_kept_archive = std::uint64_t{2} << 30;

// Where the previous archive of the installation in `folder` is kept; empty when this user has
// no cache folder.
host::ustring previous_archive_name(host::ustring_view folder);

// The previous archive of the installation in `folder`, open for reading, with its catalog;
// nullopt when there is none or it does not read as an archive. The caller closes the file.
std::optional<previous_source> open_previous_archive(host::ustring_view folder);

// Keeps the archive in the open file `archive`, saved as `name`, as the previous archive of
// `folder`: moved there under its name where the two folders share a file system (the name is
// then gone), else copied under a new name and put in the place of the one before. An archive
// too large to keep removes the one before, which no longer is the previous one.
void keep_previous_archive(int archive, host::ustring_view name, host::ustring_view folder);

}  // namespace ui
