#pragma once
// The host's file service: files opened by name get a file number (>= 1) or -1. Line mode reads
// and writes lines of 8-bit text (code page) ending in CR LF; stream mode moves raw bytes.
// Locks are real between processes: a write lock keeps other writers out, a full lock keeps
// everybody out, shared keeps nobody out. New files get mode 0644 less the umask, and a new
// file is never created through a symlink planted at its name. "\" in names is a separator.
// Any thread may use the service; one file number is used by one thread at a time.

#include <cstdint>
#include <filesystem>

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

// The OS form of a host path: "\" becomes the system's separator.
std::string native_path(ustring_view name);
// The same as the standard library's path. On Windows it keeps the UTF-16 name: a character
// that the 8-bit code page lacks (a user's name in another script) is not lost to a "?".
std::filesystem::path file_system_path(ustring_view name);

}  // namespace host
