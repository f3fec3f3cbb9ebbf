#pragma once
// Whether an entry's bare name can be the name of a file of its own in a folder, the same for
// every user of an archive: names that a Windows file system takes for another file (a stream
// of one, a name it cuts short) or for no file at all (a device) are refused on every system,
// and so is a name that the system would receive as something else.

#include "host/text.h"

namespace transaction {

// Empty when `name` (the target of an entry, as the listing gives it) can be extracted under
// `stored` (the last part of the entry's name as the archive stores it); otherwise why not,
// as the end of a sentence that starts with the entry's name.
host::ustring portable_name_problem(host::ustring_view name, host::ustring_view stored);

}  // namespace transaction
