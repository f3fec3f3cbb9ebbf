#pragma once
// The steps that an extraction into a folder takes whenever its entries are written: the
// listing's rows taken as targets, one entry written into its stage, the added files staged,
// and the change settled. The extraction after a download and the one while it arrives both
// go through them, so an entry lands alike either way.

#include <atomic>
#include <string>
#include <vector>

#include "archive/entry_facts.h"
#include "archive/staged_extraction.h"
#include "host/table.h"
#include "host/text.h"
#include "transaction/folder_transaction.h"

namespace archive {

void extract_box(host::ustring_view text);
inline constexpr host::ustring_view output_error = u"Unable to open the output file!";

// One listed file entry on its way into the folder.
struct listed_entry {
    host::ustring fullname;  // as stored
    host::ustring target;    // its bare name in the folder
    entry_facts facts;
    bool write = true;  // false: the installed file holds its bytes already
};

// What the workers share of one extraction.
struct extraction_work {
    host::ustring_view folder;
    const std::string* password;  // null: none was given
    unsigned workers;
    const std::atomic<bool>* cancel;

    bool cancelled() const { return cancel && *cancel; }
    host::ustring path_of(const listed_entry& entry) const {
        return host::ustring(folder) + u"\\" + entry.target;
    }
};

// The rows' targets, each a file of its own on every system: "" or what the box says of the
// first entry that is not.
host::ustring take_targets(const host::table& rows, std::vector<listed_entry>& entries);

// Writes the entry into the stage of target `index`; "" when it is staged (or the extraction
// was cancelled on the way), else what the box says.
host::ustring stage_entry(transaction::folder_transaction& change, std::size_t index,
                          const listed_entry& entry, const extraction_work& work);

// Stages the added files as the targets from `first` on, then commits the change; a change
// that is not `staged` whole (a failure after its box, or a cancel) is given up instead.
extraction_outcome settle_change(transaction::folder_transaction& change, bool staged,
                                 std::size_t first, const std::vector<added_file>& added,
                                 const extraction_work& work);

}  // namespace archive
