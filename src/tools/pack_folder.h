#pragma once
// The files of a folder that `drovak-tool pack` puts into an archive, refused as the updater
// would refuse them: every regular file, folders walked, links refused rather than followed,
// and no name the updater cannot extract (checked on every part of the entry's name), nor two
// files that it would extract to one file, since it extracts every entry into one folder.

#include <string>
#include <vector>

#include "archive/reproducible_zip.h"
#include "host/text.h"

namespace tools {

enum class file_times { fixed, kept };

struct folder_files {
    std::vector<archive::pack_input> files;
    std::string problem;  // empty when every file can be packed; else the first reason not to
};

// The files below `folder` (a command-line argument), with the files' own times as entry
// times when `times` is kept. The files named in `left_out` (the archive being written) are
// not taken.
folder_files files_to_pack(const std::string& folder, file_times times,
                           const std::vector<host::ustring>& left_out);

}  // namespace tools
