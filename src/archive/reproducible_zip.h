#pragma once
// Writes a zip archive whose bytes depend only on the files' names, contents, permission bits
// and the settings: entries in byte order of their names, one fixed time unless the caller
// gives the files' own, no extra field but zip64 where a value needs it, the same deflate
// level and strategy, and stored data where deflating gains nothing. With a previous archive,
// a file whose content equals the previous entry of its name (compared byte for byte) is
// written as that entry was, its local header and stored data copied unchanged, so that the
// updater's delta copies it from the previous archive it keeps. The files are compressed in
// parts of 1 MiB on worker threads while the archive is written in order, in bounded memory.

#include <cstdint>
#include <vector>

#include "archive/zip_catalog.h"
#include "host/text.h"

namespace archive {

// The DOS time and date every entry has unless the files' own are kept: 1980-01-01 00:00.
inline constexpr std::uint16_t fixed_dos_time = 0;
inline constexpr std::uint16_t fixed_dos_date = 1 << 5 | 1;

struct pack_input {
    host::ustring file;  // the name the host's file service opens it by
    host::ustring name;  // its entry name, "/" between folders
    std::uint64_t size = 0;
    bool executable = false;  // 0755 in the archive, else 0644
    std::uint16_t dos_time = fixed_dos_time;
    std::uint16_t dos_date = fixed_dos_date;
};

// An archive whose entries may be copied: the host's open file and its catalog.
struct pack_previous {
    int file = -1;
    archive_catalog catalog;
};

struct pack_settings {
    int level = 6;         // deflate level 1-9; 0 stores every entry
    unsigned workers = 1;  // compressing threads
};

struct pack_summary {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;    // of the archive written
    std::uint64_t copied = 0;  // entries copied from the previous archive
    // What the updater's delta fetches of this archive for a user who has the previous one.
    std::uint64_t fetched = 0;
};

struct pack_outcome {
    host::ustring problem;  // empty when the archive was written; else why not, for the user
    pack_summary summary;
};

// Writes the archive of `inputs` into the host's open file `out` (from its first byte, cut to
// the archive's length). The entry names must differ.
pack_outcome write_reproducible_zip(int out, std::vector<pack_input> inputs,
                                    const pack_previous* previous, const pack_settings& settings);

}  // namespace archive
