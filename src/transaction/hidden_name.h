#pragma once
// Names for the files that an update keeps beside its targets for a while: a staged entry
// before it takes its target's place, a replaced file until the change is done, a probe. They
// are ".drovak-" + 16 random hexadecimal digits (the token) + a suffix, hidden on every system.

#include "host/text.h"

namespace transaction {

// The suffixes of the hidden files: a staged entry, the file it replaces until the change is
// done, a replaced file no change needs but that could not be deleted yet (a running program
// on Windows), and the probe of a folder that may be written.
inline constexpr host::ustring_view stage_suffix = u".part";
inline constexpr host::ustring_view aside_suffix = u".old";
inline constexpr host::ustring_view replaced_suffix = u".del";
inline constexpr host::ustring_view probe_suffix = u".probe";

// 16 random hexadecimal digits.
host::ustring hidden_token();

// ".drovak-" + `token` + `suffix`.
host::ustring hidden_name(host::ustring_view token, host::ustring_view suffix);

// A fresh name in the folder of `path`, with a new token. The caller creates it exclusively
// and asks again when it is taken.
host::ustring hidden_name_beside(host::ustring_view path, host::ustring_view suffix);

// True when `name` (a bare file name) has the form hidden_name gives with `suffix`.
bool is_hidden_name(host::ustring_view name, host::ustring_view suffix);

}  // namespace transaction
