#include "archive/staged_extraction.h"

#include <filesystem>

#include "archive/archive_structure.h"
#include "archive/hidden_name.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "platform/kernel32.h"

namespace archive {
namespace {

constexpr int attempts_at_a_fresh_name = 16;
constexpr host::ustring_view left_over_suffix = u".old";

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

// Deletes a file that this extraction or an earlier one made or replaced. Windows refuses to
// delete a read-only file, and the attribute passes from a replaced file to its successor
// (keep_permissions): such a file is made writable first. A link is deleted as it is.
bool delete_file(const host::ustring& name) {
    if (platform::DeleteFileW(name)) return true;
    const platform::dword attributes = platform::GetFileAttributesW(name);
    const bool read_only_file = attributes != platform::invalid_file_attributes &&
                                (attributes & platform::file_attribute_readonly) != 0 &&
                                (attributes & (platform::file_attribute_directory |
                                               platform::file_attribute_reparse_point)) == 0;
    return read_only_file && host::file_set_permissions(name, 0600) && platform::DeleteFileW(name);
}

// Moves `target` aside to a new name beside it; that name, or empty when it cannot be moved.
host::ustring move_aside(const host::ustring& target) {
    for (int attempt = 0; attempt < attempts_at_a_fresh_name; ++attempt) {
        host::ustring backup = hidden_name_beside(target, u".orig");
        if (platform::MoveFileExW(target, backup, 0)) return backup;
        if (platform::GetLastError() != platform::error_already_exists) break;
    }
    return {};
}

// Removes a file this run replaced. Windows refuses to delete a running program or a loaded
// library but lets it be renamed: such a file is renamed once more, to a name that marks it as
// no longer needed by any roll-back, and the next extraction into its folder removes it (the
// system's list of files to delete at the next start takes it too, where the user may add to
// that list).
void remove_replaced(const host::ustring& backup) {
    if (delete_file(backup)) return;
    host::ustring left = backup;
    for (int attempt = 0; attempt < attempts_at_a_fresh_name; ++attempt) {
        host::ustring old = hidden_name_beside(backup, left_over_suffix);
        if (platform::MoveFileExW(backup, old, 0)) {
            left = std::move(old);
            break;
        }
        if (platform::GetLastError() != platform::error_already_exists) break;
    }
    platform::MoveFileExW(left, u"", platform::movefile_delay_until_reboot);
}

// Removes what earlier runs could not delete (remove_replaced) from `folder`; files still in
// use stay for a later run.
void remove_left_overs(host::ustring_view folder) {
    const host::ustring prefix = host::ustring(folder) + u"\\";
    platform::win32_find_data found;
    const platform::handle search =
        platform::FindFirstFileW(prefix + u".drovak-*" + host::ustring(left_over_suffix), found);
    if (search == platform::invalid_handle_value) return;
    do {
        const host::ustring name(found.cfilename);
        if (is_hidden_name(name, left_over_suffix)) delete_file(prefix + name);
    } while (platform::FindNextFileW(search, found));
    platform::FindClose(search);
}

// The replaced file's permission bits pass to its successor, so an updated program stays
// executable. Only a regular file passes them on, and only the read, write and execute bits:
// a link at the name is replaced by the new file without lending it its target's mode, and a
// setuid or setgid bit never lands on bytes that came from an archive. Where the system has
// no such bits this changes nothing; a failure here costs only the bits, never the update.
void keep_permissions(const host::ustring& replaced, const host::ustring& successor) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(host::file_system_path(replaced), failed);
    if (failed || status.type() != fs::file_type::regular) return;
    fs::permissions(host::file_system_path(successor), status.permissions() & fs::perms::all,
                    failed);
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

}  // namespace

staged_extraction::~staged_extraction() {
    if (!committed_) roll_back();
    discard_stages();
}

bool staged_extraction::stage(std::uint32_t unzfile, host::ustring_view folder,
                              host::ustring_view name, host::ustring_view nameinzip,
                              n_zlib::entry_choice choice) {
    // Entries land flat in the folder: a name that would lead elsewhere is refused.
    if (!plain_file_name(name)) {
        output_error_box();
        return false;
    }
    const host::ustring target = host::ustring(folder) + u"\\" + host::ustring(name);
    // A target that does not exist yet is written in place: nothing needs to be moved later,
    // and the roll-back only removes it. Creating it exclusively is the test of its absence.
    if (!touched(target)) {
        switch (zlib_.extract_to_new_file(unzfile, target, nameinzip, choice)) {
            case n_zlib::new_file_result::written:
                touch(target);
                return true;
            case n_zlib::new_file_result::failed:
                return false;
            case n_zlib::new_file_result::name_taken:
                break;
        }
    }
    for (int attempt = 0; attempt < attempts_at_a_fresh_name; ++attempt) {
        host::ustring stage = hidden_name_beside(target, u".part");
        switch (zlib_.extract_to_new_file(unzfile, stage, nameinzip, choice)) {
            case n_zlib::new_file_result::written:
                staged_.push_back({std::move(stage), target});
                return true;
            case n_zlib::new_file_result::failed:
                return false;
            case n_zlib::new_file_result::name_taken:
                break;
        }
    }
    output_error_box();
    return false;
}

void staged_extraction::touch(const host::ustring& target, host::ustring backup,
                              host::ustring original_name) {
    touched_.push_back({target, std::move(backup), std::move(original_name)});
    touched_names_.insert(target);
}

bool staged_extraction::move_into_place(const staged_file& file) {
    if (!touched(file.target)) {
        const platform::dword attributes = platform::GetFileAttributesW(file.target);
        if (attributes == platform::invalid_file_attributes) {
            touch(file.target);
        } else {
            if (attributes & platform::file_attribute_directory) return false;
            host::ustring original_name = host::file_stored_name(file.target);
            host::ustring backup = move_aside(file.target);
            if (backup.empty()) return false;
            keep_permissions(backup, file.stage);
            touch(file.target, std::move(backup), std::move(original_name));
        }
    }
    return platform::MoveFileExW(file.stage, file.target, platform::movefile_replace_existing) != 0;
}

bool staged_extraction::commit() {
    for (; moved_ < staged_.size(); ++moved_) {
        if (!move_into_place(staged_[moved_])) {
            roll_back();
            discard_stages();
            output_error_box();
            return false;
        }
    }
    for (const touched_target& done : touched_)
        if (!done.backup.empty()) remove_replaced(done.backup);
    committed_ = true;
    return true;
}

void staged_extraction::roll_back() {
    for (auto undo = touched_.rbegin(); undo != touched_.rend(); ++undo) {
        // Removed first: a file replaced in place would keep this run's spelling of the name.
        delete_file(undo->target);
        if (!undo->backup.empty())
            platform::MoveFileExW(undo->backup, undo->original_name,
                                  platform::movefile_replace_existing);
    }
    touched_.clear();
    touched_names_.clear();
}

void staged_extraction::discard_stages() {
    // Stages already moved into place are no longer there.
    for (std::size_t i = moved_; i < staged_.size(); ++i) delete_file(staged_[i].stage);
    staged_.clear();
    moved_ = 0;
}

bool extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                    host::ustring_view folder) {
    remove_left_overs(folder);
    staged_extraction batch(zlib);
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
        if (!batch.stage(unzfile, folder, rows.get_item_string(row, u"name"), fullname,
                         n_zlib::entry_choice::current))
            return false;
        code = zlib.of_unzgotonextfile(unzfile);
    }
    code = next_file_entry(zlib, unzfile, code, entry);
    if (code == unz_ok) extract_box(u"The entry '" + entry.fullname + u"' is not in the listing!");
    return code == unz_end_of_list_of_file && batch.commit();
}

bool extract_archive(n_zlib& zlib, host::ustring_view path, host::table& rows,
                     host::ustring_view folder, const listing_check& check) {
    const host::ustring listing = zlib.of_directory(path, false);
    const std::uint32_t unzfile = zlib.of_unzopen(path);
    if (unzfile == 0) return false;
    // minizip reads only what it needs; an archive that other readers would read otherwise is
    // refused before anything of it is taken.
    bool extracted = true;
    if (const host::ustring problem = structure_problem(path); !problem.empty()) {
        host::message_box(u"ZLib Error in of_unzOpen", u"The zip file is invalid: " + problem,
                          host::icon::stop_sign);
        extracted = false;
    }
    // A listing that does not import is looked into only then: most often a name holds what
    // would split its row, and the box names that entry.
    if (extracted && rows.import_string(listing) < 0) {
        if (names_fit_the_listing(zlib, unzfile))
            extract_box(u"The archive's listing could not be read!");
        extracted = false;
    }
    if (extracted && check) extracted = check(rows);
    extracted = extracted && extract_listed(zlib, unzfile, rows, folder);
    zlib.of_unzclose(unzfile);
    return extracted;
}

}  // namespace archive
