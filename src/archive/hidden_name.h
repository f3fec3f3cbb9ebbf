#pragma once
// Names for the files that an extraction keeps beside its targets for a while: a staged entry
// before it replaces its target, a replaced file kept for the roll-back.

#include "host/text.h"

namespace archive {

// A fresh name in the folder of `path`: ".drovak-" + 16 random hexadecimal digits + `suffix`.
// The caller creates it exclusively and asks again when it is taken.
host::ustring hidden_name_beside(host::ustring_view path, host::ustring_view suffix);

// True when `name` (a bare file name) has the form hidden_name_beside gives with `suffix`.
bool is_hidden_name(host::ustring_view name, host::ustring_view suffix);

}  // namespace archive
