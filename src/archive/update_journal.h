#pragma once
// The journal of a folder transaction: a hidden file in the folder that names every file the
// change will create, replace or set aside, and how far the change got. It is written whole and
// made durable before anything in the folder is touched; later states are appended as short
// marks, each durable before the step it allows. Whoever finds a journal in the folder (the
// next update, any user) can finish the change from it alone.
//
// The file is UTF-8 text:
//   drovak journal 1
//   <16 hex digits> TAB <target name> TAB <name to restore a set-aside file under, or empty>
//   ...                                                               (one line per entry)
//   plan <entries> <CRC-32 of every byte before this line, 8 hex digits>
//   committed <that CRC>        appended once every entry is staged and durable
//   rolling-back <that CRC>     appended when a committed change is undone instead
//   rolled-back <that CRC>      appended once it is undone
// A plan without its last line was never complete, so nothing of it was done; a mark that is
// cut short was never made.

#include <cstdint>
#include <optional>
#include <vector>

#include "host/text.h"

namespace archive {

// One file of the change. Its hidden names are ".drovak-<token>.part" (the new content, until
// it is put in place) and ".drovak-<token>.old" (the file it replaces, until the change is
// done).
struct journal_entry {
    host::ustring token;    // 16 hexadecimal digits
    host::ustring target;   // the file's bare name in the folder
    host::ustring restore;  // the name a set-aside file goes back under; empty: `target`
};

enum class journal_state { planned, committed, rolling_back, rolled_back };

struct journal_contents {
    std::vector<journal_entry> entries;
    journal_state state = journal_state::planned;
    std::uint32_t plan_crc = 0;  // ties the marks to this plan
};

// Whether the journal can hold `name`: text that reads back as itself, without line breaks
// or tabs.
bool journal_can_name(host::ustring_view name);

// What a journal file holds. `missing` when there is none; `incomplete` when its plan was never
// finished (so nothing of it was done); `unreadable` when it cannot be read or makes no sense.
enum class journal_reading { read, missing, incomplete, unreadable };
journal_reading journal_read(host::ustring_view path, journal_contents& contents);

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
    // Opens the existing journal `path`, whose contents journal_read found, for more marks.
    bool reopen(host::ustring_view path, const journal_contents& contents);
    // Appends the mark of `state` and makes it durable.
    bool mark(journal_state state);
    // Closes the file; false when closing reports a failure.
    bool close();

  private:
    int file_ = -1;
    std::uint32_t plan_crc_ = 0;
};

}  // namespace archive
