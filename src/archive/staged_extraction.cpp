#include "archive/staged_extraction.h"

#include <vector>

#include "archive/archive_structure.h"
#include "archive/folder_transaction.h"
#include "archive/zlib_bindings.h"
#include "host/message_box.h"

namespace archive {
namespace {

void extract_box(host::ustring_view text) {
    host::message_box(u"ZLib Error in of_ExtractFile", text, host::icon::stop_sign);
}

void output_error_box() {
    extract_box(u"Unable to open the output file!");
}

bool plain_file_name(host::ustring_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(host::ustring_view(u"\\/\0", 3)) == host::ustring_view::npos;
}

// The current entry's stored name and whether it is a folder.
struct entry_name {
    host::ustring fullname;
    bool folder = false;
};

// Reads the current entry's name; unz_ok, or the library's error after a box.
int read_entry_name(n_zlib& zlib, std::uint32_t unzfile, entry_name& entry) {
    host::ustring name, path;
    std::uint32_t usize = 0, csize = 0;
    host::date_time modified;
    bool password = false, readonly = false, hidden = false, system = false, archive_bit = false;
    const int result = zlib.of_unzgetcurrentfileinfo(unzfile, entry.fullname, name, path, usize,
                                                     csize, modified, password, readonly, hidden,
                                                     system, entry.folder, archive_bit);
    if (result != unz_ok) extract_box(u"Unable to read the information of an entry!");
    return result;
}

// Moves from the walk's position (`code` is its last result) to the next file entry, past
// folder entries as the listing passes them; unz_ok with `entry` filled, or the walk's end
// or error.
int next_file_entry(n_zlib& zlib, std::uint32_t unzfile, int code, entry_name& entry) {
    while (code == unz_ok) {
        code = read_entry_name(zlib, unzfile, entry);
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

// Writes every listed entry into its stage; false after the boxes of the failing entry.
bool stage_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                  folder_transaction& change) {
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
                                  host::ustring_view folder) {
    // Entries land flat in the folder: a name that would lead elsewhere is refused.
    std::vector<host::ustring> targets;
    targets.reserve(rows.row_count());
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        targets.push_back(rows.get_item_string(row, u"name"));
        if (!plain_file_name(targets.back())) {
            output_error_box();
            return extraction_outcome::failed;
        }
    }
    folder_transaction change(folder);
    if (!change.plan(targets)) {
        output_error_box();
        return extraction_outcome::failed;
    }
    if (!stage_listed(zlib, unzfile, rows, change))
        return change.abandon() == change_outcome::unfinished ? extraction_outcome::unfinished
                                                              : extraction_outcome::failed;
    switch (change.commit()) {
        case change_outcome::done:
            return extraction_outcome::extracted;
        case change_outcome::undone:
            output_error_box();
            return extraction_outcome::failed;
        case change_outcome::unfinished:
            break;
    }
    return extraction_outcome::unfinished;
}

extraction_outcome extract_archive(n_zlib& zlib, int archive, host::table& rows,
                                   host::ustring_view folder, const listing_check& check) {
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
    if (going && check) going = check(rows);
    const extraction_outcome outcome =
        going ? extract_listed(zlib, unzfile, rows, folder) : extraction_outcome::failed;
    zlib.of_unzclose(unzfile);
    return outcome;
}

}  // namespace archive
