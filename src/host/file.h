#pragma once
// The host's file service: files opened by name get a file number (>= 1) or -1. Line mode reads
// and writes lines of 8-bit text (code page) ending in CR LF; stream mode moves raw bytes.
// Locks are real between processes: a write lock keeps other writers out, a full lock keeps
// everybody out, shared keeps nobody out. New files get mode 0644 less the umask, and a new
// file is never created through a symlink planted at its name. "\" in names is a separator.
// Any thread may use the service; one file number is used by one thread at a time. Test builds
// can make any call of the service fail, or end the process in it (host/failure_point.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/blob.h"
#include "host/text.h"

namespace host {

enum class file_mode { line, stream };
enum class file_access { read, write };
enum class file_lock { shared, lock_write, lock_read_write };
enum class file_write_mode { append, replace };
enum class file_failure { none, not_open, disk_full, device };

int file_open(ustring_view name, file_mode mode = file_mode::line,
              file_access access = file_access::read, file_lock lock = file_lock::lock_read_write,
              file_write_mode write_mode = file_write_mode::append);
// Writes `text` plus CR LF in line mode (in stream mode, the bytes only). Bytes written or -1.
long file_write_line(int file, ustring_view text);
// Writes all of `data`. Bytes written or -1.
long file_write(int file, const blob& data);
// Why the calling thread's last file_write or file_write_line failed (none after a success):
// no such open file, no space left (disk or quota), or any other refusal of the system.
file_failure file_write_failure();
// Stream mode: the next piece (up to 32,765 bytes) into `data`; its count, 0 at end, -1 on error.
// Line mode: the next line without its end; its length, -100 at end, -1 on error.
long file_read(int file, blob& data);
long file_read_line(int file, ustring& line);
int file_close(int file);  // 1 or -1
bool file_delete(ustring_view name);
bool file_exists(ustring_view name);
// Length in bytes, -1 when the file cannot be examined.
std::int64_t file_length(ustring_view name);
// Creates `name` as a new file, readable and writable only by the user, open for writing in
// stream mode and fully locked; -1 when anything (file, symlink, folder) is already there.
int file_create_private(ustring_view name);
// Opens again a file that file_create_private made, to go on writing it: open for writing in
// stream mode at its end, fully locked. -1 unless `name` itself is a plain file (no link, no
// folder, one name only) of this user that nobody else may read or write.
int file_reopen_private(ustring_view name);

// What a name leads to, symlinks followed. `symlink` tells whether the name itself is one;
// `permissions` holds the 0777 bits of what it leads to.
enum class file_kind { missing, regular, folder, other };
struct file_facts {
    file_kind kind = file_kind::missing;
    bool symlink = false;
    int permissions = 0;
};
file_facts file_examine(ustring_view name);
// The absolute name without symlinks of what `name` leads to; "" when it leads nowhere.
ustring file_resolved_name(ustring_view name);
// `name` with its last component spelled as the folder keeps it: where names that differ only
// in case lead to one file (Windows), the spelling the file got when it was made. `name` as it
// is when nothing is there, and on systems that compare names exactly. No link is followed.
ustring file_stored_name(ustring_view name);
// Sets the 0777 permission bits of a file (other bits of `permissions` are ignored).
bool file_set_permissions(ustring_view name, int permissions);
// The permission bits a new file gets: 0644 less the umask.
int file_new_permissions();
// Opens an existing file that is neither a regular file nor a folder (a device such as
// /dev/null, a FIFO, a terminal) for writing in stream mode, without truncating or creating
// anything; waits for a FIFO's reader. -1 for anything else.
int file_open_device(ustring_view name);
// The process's standard output as a file number for writing in stream mode; closing it leaves
// standard output open. Output buffered by the C library is flushed first.
int file_open_standard_output();

// --- Reading an open file in place, and changing a folder as one transaction ----------------

// Up to `length` bytes of the open file from `offset` into `out`: the count (fewer only at the
// end of the file), 0 at or beyond its end, -1 on failure. The position that file_read and
// file_write use stays where it was. Unlike the other calls, several threads may read one file
// number this way at once, also while one thread writes it in stream mode.
long file_read_at(int file, std::uint64_t offset, void* out, std::size_t length);
// The length of an open file; -1 on failure.
std::int64_t file_size(int file);
// Writes all of the `length` bytes at `data` (stream mode). Bytes written or -1.
long file_write_bytes(int file, const void* data, std::size_t length);
// Writes all of the `length` bytes at `data` at `offset` of the open file, which grows as
// needed. Bytes written or -1 (file_write_failure tells why). The position that file_read and
// file_write use stays where it was.
long file_write_at(int file, std::uint64_t offset, const void* data, std::size_t length);
// Returns once what was written to the open file is on stable storage.
bool file_sync(int file);
// Starts writing what is written of `length` bytes from `offset` of the open file (0: to its
// end) to stable storage, without waiting: a later flush then finds little left. Where the
// system has no such call, nothing starts and the later flush does it all. A hint only: it
// neither fails nor promises anything.
void file_start_flush(int file, std::uint64_t offset, std::uint64_t length);
// Cuts or extends the open file to `length` bytes and moves its position to that end, where
// the next file_write goes.
bool file_set_length(int file, std::uint64_t length);

// Creates `name` as a new file, open for writing in stream mode, without locks, with the
// permissions new files get. `name_taken` tells a name that is already there (a file, a
// folder, a link) from any other failure.
struct created_file {
    int file = -1;
    bool name_taken = false;
};
created_file file_create_new(ustring_view name);

// What is at `name` itself (a link is not followed): nothing, a file (also a link or a
// device), a folder; unknown when the system cannot say.
enum class name_state { free, file, folder, unknown };
name_state file_name_state(ustring_view name);
// What is at `name` itself, as recovery must know it before it renames or removes anything it
// did not make in this run: `plain` for a regular file with one name that is no link (on
// Windows: no reparse point), `mine` when the running user owns it (on Windows also when its
// owner is the one that user's new files get, as an elevated administrator's Administrators
// group), `owner` the owner's account name for messages (its number or SID when it has none),
// only where it is not `mine`.
struct name_look {
    name_state state = name_state::unknown;
    bool plain = false;
    bool mine = false;
    ustring owner;
};
name_look file_look(ustring_view name);
// The same of an open file: exactly the file that is read through `file`.
name_look file_look_at(int file);
// Opens the plain file `name` in stream mode, without a lock, never through a link at the name
// and never creating anything: for reading and appending, or (`read`) for reading only, which
// also a file that the system runs or that others hold open for writing allows. -1 when
// nothing, a link or anything but a regular file is there.
int file_open_existing(ustring_view name, file_access access = file_access::write);
// True when another opener holds the file `name` open in a way that lets Windows refuse to
// move or delete it (a lock of this service or a share mode of the platform's files).
bool file_in_use(ustring_view name);

// Gives the open file `file` the further name `name`: exactly the file read through `file`,
// whatever its first name leads to by then. False when anything is at `name`, and where the
// system cannot (another file system, or no such call: Windows).
bool file_link_open(int file, ustring_view name);

// Renames `from` to `to` in the same folder. keep_existing fails when anything is at `to`;
// replace puts the file in the place of a file at `to`, never of a folder.
enum class rename_mode { replace, keep_existing };
bool file_rename(ustring_view from, ustring_view to, rename_mode mode);

// The names in `folder` (bare names, "." and ".." left out); nullopt when it cannot be read.
std::optional<std::vector<ustring>> folder_names(ustring_view folder);
// Returns once the names created, renamed or deleted in `folder` are on stable storage.
bool folder_sync(ustring_view folder);

// How written files reach stable storage at least cost: one call for the whole file system
// that holds their folder (file_system_sync), or each file before it is closed (file_sync).
enum class durability { whole_file_system, each_file };
durability cheapest_durability();
// Returns once everything written to the file system that holds `folder` is on stable storage.
// False where the system has no such call (cheapest_durability() is each_file there).
bool file_system_sync(ustring_view folder);

// Opens the file `name`, creating it when it is missing (never through a link), and locks it
// exclusively between processes without waiting. Only those who may change the folder may
// read or write the file: its owner, the group where the folder is group-writable, everybody
// only where the folder is world-writable; an existing lock of ours with wider bits is
// narrowed, and emptied when something was written into it. The lock lasts while the file number is
// open and ends with the process.
enum class lock_state { held, taken_by_another, cannot_create };
struct locked_file {
    int file = -1;
    lock_state state = lock_state::cannot_create;
};
locked_file file_lock_exclusive(ustring_view name);

// The OS form of a host path: "\" becomes the system's separator.
std::string native_path(ustring_view name);
// Whether the bare file name `name` reaches the system as itself: where names are bytes, its
// bytes in the code page hold no separator and read back as `name`.
bool file_name_reaches_system_as_itself(ustring_view name);
// The same as the standard library's path. On Windows it keeps the UTF-16 name: a character
// that the 8-bit code page lacks (a user's name in another script) is not lost to a "?".
std::filesystem::path file_system_path(ustring_view name);

}  // namespace host
