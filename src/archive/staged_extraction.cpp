#include "archive/staged_extraction.h"

#include <optional>
#include <vector>

#include "archive/archive_structure.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "transaction/folder_transaction.h"
#include "transaction/portable_name.h"

namespace archive {
namespace {

void extract_box(host::ustring_view text) {
    host::message_box(u"ZLib Error in of_ExtractFile", text, host::icon::stop_sign);
}

void output_error_box() {
    extract_box(u"Unable to open the output file!");
}

// The current entry's stored name and whether it is a folder.
struct entry_name {
    host::ustring fullname;
    bool folder = false;
};

// Reads the current entry's name; unz_ok, or the library's error after a box. Names are read
// whole, as the listing has them.
int read_entry_name(std::uint32_t unzfile, entry_name& entry) {
    unz_fileinfo info;
    host::ustring comment;
    const int result =
        bindings::unzgetcurrentfileinfo(unzfile, info, entry.fullname, 0xFFFF, comment, 0);
    if (result != unz_ok) {
        extract_box(u"Unable to read the information of an entry!");
        return result;
    }
    entry.folder = names_a_folder(entry.fullname, info.external_fa);
    return result;
}

// Moves from the walk's position (`code` is its last result) to the next file entry, past
// folder entries as the listing passes them; unz_ok with `entry` filled, or the walk's end
// or error.
int next_file_entry(n_zlib& zlib, std::uint32_t unzfile, int code, entry_name& entry) {
    while (code == unz_ok) {
        code = read_entry_name(unzfile, entry);
        if (code != unz_ok || !entry.folder) return code;
        code = zlib.of_unzgotonextfile(unzfile);
    }
    return code;
}

// A tab, CR or LF in a name would split the listing's row: such an archive cannot be
// extracted as listed. False after a box naming the entry, or after a walk error's box.
bool names_fit_the_listing(n_zlib& zlib, std::uint32_t unzfile) {
    entry_name entry;
    int code = zlib.of_unzgotofirstfile(unzfile);
    while ((code = next_file_entry(zlib, unzfile, code, entry)) == unz_ok) {
        if (entry.fullname.find_first_of(u"\t\r\n") != host::ustring::npos) {
            extract_box(u"The entry '" + entry.fullname +
                        u"' has a tab or a line break in its name and cannot be listed!");
            return false;
        }
        code = zlib.of_unzgotonextfile(unzfile);
    }
    return code == unz_end_of_list_of_file;
}

// The uncompressed size of every file entry, in the walk's order; nothing after a walk error's
// box.
std::optional<std::vector<std::uint64_t>> file_entry_sizes(n_zlib& zlib, std::uint32_t unzfile) {
    std::vector<std::uint64_t> sizes;
    entry_name entry;
    int code = zlib.of_unzgotofirstfile(unzfile);
    while ((code = next_file_entry(zlib, unzfile, code, entry)) == unz_ok) {
        std::uint64_t size = 0;
        if (bindings::unzgetcurrentsize(unzfile, size) != unz_ok) {
            extract_box(u"Unable to read the information of an entry!");
            return std::nullopt;
        }
        sizes.push_back(size);
        code = zlib.of_unzgotonextfile(unzfile);
    }
    if (code != unz_end_of_list_of_file) return std::nullopt;
    return sizes;
}

// The last part of a stored name, as the archive has it.
host::ustring_view stored_bare_name(host::ustring_view fullname) {
    const std::size_t last = fullname.find_last_of(u"/\\");
    return last == host::ustring_view::npos ? fullname : fullname.substr(last + 1);
}

// Writes the content of an added file into its stage; false after a box.
bool stage_added(transaction::folder_transaction& change, std::size_t index,
                 const added_file& file) {
    const int stage = change.create_stage(index);
    if (stage < 1) {
        output_error_box();
        return false;
    }
    const bool written =
        host::file_write(stage, file.content) == static_cast<long>(file.content.size());
    const bool closed = change.close_stage(index, stage);
    if (!written || !closed) output_error_box();
    return written && closed;
}

// Writes every listed entry into its stage; false after the boxes of the failing entry.
bool stage_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                  transaction::folder_transaction& change) {
    entry_name entry;
    int code = zlib.of_unzgotofirstfile(unzfile);
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        const host::ustring fullname = rows.get_item_string(row, u"fullname");
        code = next_file_entry(zlib, unzfile, code, entry);
        if (code != unz_ok || entry.fullname != fullname) {
            extract_box(u"The listing does not match the archive at the entry '" +
                        (code == unz_ok ? entry.fullname : fullname) + u"'!");
            return false;
        }
        const int stage = change.create_stage(row - 1);
        const bool extracted =
            zlib.extract_to_file(unzfile, stage, fullname, n_zlib::entry_choice::current);
        if (stage < 1) return false;
        // A file that does not close cleanly may not hold what was written to it.
        const bool closed = change.close_stage(row - 1, stage);
        if (extracted && !closed) output_error_box();
        if (!extracted || !closed) return false;
        code = zlib.of_unzgotonextfile(unzfile);
    }
    code = next_file_entry(zlib, unzfile, code, entry);
    if (code == unz_ok) extract_box(u"The entry '" + entry.fullname + u"' is not in the listing!");
    return code == unz_end_of_list_of_file;
}

}  // namespace

extraction_outcome extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                                  host::ustring_view folder, const std::vector<added_file>& added) {
    // Entries land flat in the folder, each as a file of its own on every system.
    std::vector<host::ustring> targets;
    targets.reserve(rows.row_count() + added.size());
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        targets.push_back(rows.get_item_string(row, u"name"));
        const host::ustring fullname = rows.get_item_string(row, u"fullname");
        const host::ustring problem =
            transaction::portable_name_problem(targets.back(), stored_bare_name(fullname));
        if (!problem.empty()) {
            extract_box(u"The entry '" + fullname + u"' " + problem + u"!");
            return extraction_outcome::failed;
        }
    }
    for (const added_file& file : added) targets.push_back(file.name);
    transaction::folder_transaction change(folder);
    if (!change.plan(targets)) {
        output_error_box();
        return extraction_outcome::failed;
    }
    bool staged = stage_listed(zlib, unzfile, rows, change);
    for (std::size_t i = 0; staged && i < added.size(); ++i)
        staged = stage_added(change, rows.row_count() + i, added[i]);
    if (!staged)
        return change.abandon() == transaction::change_outcome::unfinished
                   ? extraction_outcome::unfinished
                   : extraction_outcome::failed;
    switch (change.commit()) {
        case transaction::change_outcome::done:
            return extraction_outcome::extracted;
        case transaction::change_outcome::undone:
            output_error_box();
            return extraction_outcome::failed;
        case transaction::change_outcome::unfinished:
            break;
    }
    return extraction_outcome::unfinished;
}

extraction_outcome extract_archive(n_zlib& zlib, int archive, host::table& rows,
                                   host::ustring_view folder, const listing_check& check,
                                   const std::vector<added_file>& added) {
    const std::uint32_t unzfile = zlib.open_archive_file(archive);
    if (unzfile == 0) return extraction_outcome::failed;
    // minizip reads only what it needs; an archive that other readers would read otherwise is
    // refused before anything of it is taken.
    bool going = true;
    if (const host::ustring problem = structure_problem(archive); !problem.empty()) {
        host::message_box(u"ZLib Error in of_unzOpen", u"The zip file is invalid: " + problem,
                          host::icon::stop_sign);
        going = false;
    }
    // A listing that does not import is looked into only then: most often a name holds what
    // would split its row, and the box names that entry.
    if (going && rows.import_string(zlib.directory_listing(unzfile, false)) < 0) {
        if (names_fit_the_listing(zlib, unzfile))
            extract_box(u"The archive's listing could not be read!");
        going = false;
    }
    if (going && check) {
        const auto sizes = file_entry_sizes(zlib, unzfile);
        going = sizes && check(rows, *sizes);
    }
    const extraction_outcome outcome =
        going ? extract_listed(zlib, unzfile, rows, folder, added) : extraction_outcome::failed;
    zlib.of_unzclose(unzfile);
    return outcome;
}

}  // namespace archive
