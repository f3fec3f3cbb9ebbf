#include "archive/staged_extraction.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive_structure.h"
#include "archive/detached_entry.h"
#include "archive/entry_workers.h"
#include "archive/extraction_steps.h"
#include "archive/installed_copy.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "transaction/folder_transaction.h"

namespace archive {
namespace {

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

// Matches every listed entry with its file entry of the archive, by position, and reads the
// facts its workers need; false after the box of the first one that does not match or open.
bool read_facts(n_zlib& zlib, std::uint32_t unzfile, std::vector<listed_entry>& entries) {
    entry_name entry;
    int code = zlib.of_unzgotofirstfile(unzfile);
    for (listed_entry& listed : entries) {
        code = next_file_entry(zlib, unzfile, code, entry);
        if (code != unz_ok || entry.fullname != listed.fullname) {
            extract_box(u"The listing does not match the archive at the entry '" +
                        (code == unz_ok ? entry.fullname : listed.fullname) + u"'!");
            return false;
        }
        if (bindings::unzgetcurrentfacts(unzfile, listed.facts) != unz_ok) {
            extract_box(unopenable_entry(listed.fullname, !zlib.of_getpassword().empty(), false));
            return false;
        }
        code = zlib.of_unzgotonextfile(unzfile);
    }
    code = next_file_entry(zlib, unzfile, code, entry);
    if (code == unz_ok) extract_box(u"The entry '" + entry.fullname + u"' is not in the listing!");
    return code == unz_end_of_list_of_file;
}

// Marks every entry whose installed file holds its bytes already, so that it is not written;
// false after the box of an entry that does not read. Of several entries with one target the
// last one wins, so none of them is left out: which one the file holds decides nothing.
bool leave_unchanged_alone(std::vector<listed_entry>& entries, const extraction_work& work) {
    std::unordered_map<host::ustring, std::size_t> uses;
    for (const listed_entry& entry : entries) ++uses[host::lower(entry.target)];
    // One look at the folder spares a look for each target that is not there.
    const auto names = host::folder_names(work.folder);
    const std::unordered_set<host::ustring> present =
        names ? std::unordered_set<host::ustring>(names->begin(), names->end())
              : std::unordered_set<host::ustring>{};
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (uses[host::lower(entries[i].target)] == 1 &&
            (!names || present.count(entries[i].target)))
            candidates.push_back(i);
    const auto failure = run_entry_jobs(
        candidates.size(), work.workers,
        [&](std::size_t k) {
            listed_entry& entry = entries[candidates[k]];
            host::ustring problem;
            const installed_copy copy = compare_installed(
                entry.facts, work.password, work.path_of(entry), entry.fullname, problem);
            if (copy == installed_copy::same) entry.write = false;
            return problem;
        },
        work.cancel);
    if (failure) extract_box(failure->problem);
    return !failure;
}

// Every changed entry and the added files under their hidden names, then in their places:
// all or nothing.
extraction_outcome stage_and_commit(const std::vector<listed_entry>& entries,
                                    const std::vector<added_file>& added,
                                    const extraction_work& work) {
    std::vector<const listed_entry*> written;
    std::vector<host::ustring> targets;
    for (const listed_entry& entry : entries) {
        if (!entry.write) continue;
        written.push_back(&entry);
        targets.push_back(entry.target);
    }
    for (const added_file& file : added) targets.push_back(file.name);
    transaction::folder_transaction change(work.folder);
    if (!change.plan(targets)) {
        extract_box(output_error);
        return extraction_outcome::failed;
    }
    const auto failure = run_entry_jobs(
        written.size(), work.workers,
        [&](std::size_t i) { return stage_entry(change, i, *written[i], work); }, work.cancel);
    if (failure) extract_box(failure->problem);
    return settle_change(change, !failure, written.size(), added, work);
}

extraction_outcome extract_listed(n_zlib& zlib, std::uint32_t unzfile, const host::table& rows,
                                  host::ustring_view folder, const listing_check& check,
                                  const std::vector<added_file>& added,
                                  const std::atomic<bool>* cancel) {
    std::vector<listed_entry> entries;
    if (const host::ustring problem = take_targets(rows, entries); !problem.empty()) {
        extract_box(problem);
        return extraction_outcome::failed;
    }
    if (!read_facts(zlib, unzfile, entries)) return extraction_outcome::failed;
    const std::string password = host::to_codepage(zlib.of_getpassword());
    const extraction_work work{folder, zlib.of_getpassword().empty() ? nullptr : &password,
                               entry_workers(), cancel};
    if (!leave_unchanged_alone(entries, work)) return extraction_outcome::failed;
    if (work.cancelled()) return extraction_outcome::cancelled;
    if (check) {
        // Only what will be written has to fit.
        std::vector<std::uint64_t> sizes;
        for (const listed_entry& entry : entries)
            if (entry.write) sizes.push_back(entry.facts.uncompressed_size);
        if (!check(rows, sizes)) return extraction_outcome::failed;
    }
    return stage_and_commit(entries, added, work);
}

}  // namespace

extraction_outcome extract_archive(n_zlib& zlib, int archive, host::table& rows,
                                   host::ustring_view folder, const listing_check& check,
                                   const std::vector<added_file>& added,
                                   const std::atomic<bool>* cancel) {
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
    const extraction_outcome outcome =
        going ? extract_listed(zlib, unzfile, rows, folder, check, added, cancel)
              : extraction_outcome::failed;
    zlib.of_unzclose(unzfile);
    return outcome;
}

}  // namespace archive
