#pragma once
// The journal of a folder transaction: a hidden file in the folder that names every file the
// change will create, replace or set aside, and how far the change got. It is written whole and
// made durable before anything in the folder is touched; later states are appended as short
// marks, each durable before the step it allows. Whoever finds a journal in the folder (the
// next update, any user) can finish the change from it alone.
//
// The file is UTF-8 text:
//   drovak journal 2
//   <16 hex digits> TAB <target name> TAB <name to restore a set-aside file under, or empty>
//       TAB new|replace                        (one line per entry: was a file at the target?)
//   ...
//   plan <entries> <CRC-32 of every byte before this line, 8 hex digits>
//   committed <that CRC>        appended once every entry is staged and durable
//   rolling-back <that CRC>     appended when a committed change is undone instead
//   rolled-back <that CRC>      appended once it is undone
// A plan without its last line was never complete, so nothing of it was done; a mark that is
// cut short at the end was never made. Anything else that does not read so is damage, never
// taken for a plan that did not start: whoever may write the folder may have written it.
// Journals of the first form ("drovak journal 1") have no last field.

#include <cstdint>
#include <optional>
#include <vector>

#include "host/text.h"

namespace transaction {

// One file of the change. Its hidden names are ".drovak-<token>.part" (the new content, until
// it is put in place) and ".drovak-<token>.old" (the file it replaces, until the change is
// done).
enum class target_was { absent, present, unknown };
struct journal_entry {
    host::ustring token;    // 16 hexadecimal digits
    host::ustring target;   // the file's bare name in the folder
    host::ustring restore;  // the name a set-aside file goes back under; empty: `target`
    target_was before = target_was::unknown;  // unknown only in journals of the first form
};

enum class journal_state { planned, committed, rolling_back, rolled_back };

struct journal_contents {
    std::vector<journal_entry> entries;
    journal_state state = journal_state::planned;
    std::uint32_t plan_crc = 0;  // ties the marks to this plan
};

// Whether the journal can hold `name` as a target: a bare name that leads to a file of the
// folder of its own (the rule an archive entry's name passes) or the installation's state.
bool journal_can_name(host::ustring_view name);

class journal_file;

// What a journal file holds. `missing` when there is none; `incomplete` when its plan was never
// finished (so nothing of it was done); `unreadable` when it cannot be read now (a failing
// disk); `damaged` when it makes no sense or is a link; `foreign` when another user owns it
// (`owner` names them): its author could do what we could not, so we do nothing of it.
enum class journal_reading { read, missing, incomplete, unreadable, damaged, foreign };
// The journal at `path`, opened once: `opened` keeps it open for the marks of a recovery.
journal_reading journal_read(host::ustring_view path, journal_contents& contents,
                             journal_file& opened, host::ustring& owner);

// The journal file of a change in progress, open for its marks.
class journal_file {
  public:
    journal_file() = default;
    ~journal_file();
    journal_file(const journal_file&) = delete;
    journal_file& operator=(const journal_file&) = delete;

    // Writes the plan into the new file `path` in `folder` (nothing may be at that name yet)
    // and makes it durable, its name included.
    bool create(host::ustring_view path, host::ustring_view folder,
                const std::vector<journal_entry>& entries);
    // Appends the mark of `state` and makes it durable.
    bool mark(journal_state state);
    // Closes the file; false when closing reports a failure.
    bool close();

  private:
    friend journal_reading journal_read(host::ustring_view, journal_contents&, journal_file&,
                                        host::ustring&);
    int file_ = -1;
    std::uint32_t plan_crc_ = 0;
    std::optional<std::uint64_t> cut_at_;  // where a mark cut short began, to write over it
};

}  // namespace transaction
