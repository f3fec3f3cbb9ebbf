/*
 * Runs the steps of one extraction into a folder: checking each listed row's target name, copying
 * one entry through a detached reader into its stage, staging the added files, and then committing
 * or abandoning the folder change. stage_entry runs per entry and may run on worker threads, while
 * settle_change comes once after all of them. Failures come back as the text of a box, or are
 * shown with extract_box directly where the step has no caller to report to.
 */
#include "archive/extraction_steps.h"

#include <memory>

#include "archive/detached_entry.h"
#include "archive/entry_reader.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "transaction/portable_name.h"

namespace archive {
namespace {

constexpr std::size_t stage_piece = 64 * 1024;

// The last part of a stored name, as the archive has it.
host::ustring_view stored_bare_name(host::ustring_view fullname) {
    // Both separators count, so "a\\b/c.txt" gives "c.txt".
    const std::size_t last = fullname.find_last_of(u"/\\");
    return last == host::ustring_view::npos ? fullname : fullname.substr(last + 1);
}

// Writes the content of an added file into its stage; false after a box.
bool stage_added(transaction::folder_transaction& change, std::size_t index,
                 const added_file& file) {
    const int stage = change.create_stage(index);
    if (stage < 1) {
        extract_box(output_error);
        return false;
    }
    const bool written =
        host::file_write(stage, file.content) == static_cast<long>(file.content.size());
    const bool closed = change.close_stage(index, stage);
    if (!written || !closed) extract_box(output_error);
    return written && closed;
}

}  // namespace

void extract_box(host::ustring_view text) {
    host::message_box(u"ZLib Error in of_ExtractFile", text, host::icon::stop_sign);
}

host::ustring take_targets(const host::table& rows, std::vector<listed_entry>& entries) {
    entries.resize(rows.row_count());
    // Table rows are numbered from 1, while entries are numbered from 0.
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        listed_entry& entry = entries[row - 1];
        entry.fullname = rows.get_item_string(row, u"fullname");
        entry.target = rows.get_item_string(row, u"name");
        const host::ustring problem =
            transaction::portable_name_problem(entry.target, stored_bare_name(entry.fullname));
        // Stops at the first bad target; the entries after it keep their defaults.
        if (!problem.empty()) return u"The entry '" + entry.fullname + u"' " + problem + u"!";
    }
    return {};
}

host::ustring stage_entry(transaction::folder_transaction& change, std::size_t index,
                          const listed_entry& entry, const extraction_work& work) {
    const int stage = change.create_stage(index);
    if (stage < 1) return host::ustring(output_error);
    host::ustring problem;
    const std::unique_ptr<entry_reader> reader =
        open_detached_entry(entry.facts, work.password, entry.fullname, problem);
    bool read = reader != nullptr;
    if (reader) {
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(stage_piece);
        int n = 0;
        bool written = true;
        // The loop ends on a short write, a cancel, the end of the entry (0) or a read error
        // (negative).
        while (written && !work.cancelled() &&
               (n = reader->read(buffer.get(), static_cast<unsigned>(stage_piece))) > 0)
            written = host::file_write_bytes(stage, buffer.get(), static_cast<std::size_t>(n)) == n;
        // Only a read that ended at 0 and whose close checked the CRC and size counts as read;
        // after a cancel the close is skipped and the reader's destructor closes it.
        read = written && n == 0 && (work.cancelled() || reader->close() == unz_ok);
        if (!read && !work.cancelled()) problem = unreadable_entry(entry.fullname);
    }
    // A file that does not close cleanly may not hold what was written to it.
    const bool closed = change.close_stage(index, stage);
    // A cancel reports no problem, whatever else went wrong.
    if (work.cancelled()) return {};
    if (!read) return problem;
    return closed ? host::ustring() : host::ustring(output_error);
}

extraction_outcome settle_change(transaction::folder_transaction& change, bool staged,
                                 std::size_t first, const std::vector<added_file>& added,
                                 const extraction_work& work) {
    staged = staged && !work.cancelled();
    // Added files are staged only when every entry was, stopping at the first that fails; that one
    // has shown its box already.
    for (std::size_t i = 0; staged && i < added.size(); ++i)
        staged = stage_added(change, first + i, added[i]);
    if (!staged) {
        // A change that could not be undone whole is reported as unfinished, ahead of cancel or
        // failure.
        if (change.abandon() == transaction::change_outcome::unfinished)
            return extraction_outcome::unfinished;
        return work.cancelled() ? extraction_outcome::cancelled : extraction_outcome::failed;
    }
    switch (change.commit()) {
        case transaction::change_outcome::done:
            return extraction_outcome::extracted;
        case transaction::change_outcome::undone:
            // The commit was rolled back, so the box is shown here.
            extract_box(output_error);
            return extraction_outcome::failed;
        case transaction::change_outcome::unfinished:
            break;
    }
    return extraction_outcome::unfinished;
}

}  // namespace archive
