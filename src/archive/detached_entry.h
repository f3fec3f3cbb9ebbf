#pragma once
// One entry of an open archive read on its own, by any thread, with what an extraction says
// when it cannot be read.

#include <memory>
#include <string>

#include "archive/entry_facts.h"
#include "archive/entry_reader.h"
#include "host/text.h"

namespace archive {

// The entry of `facts`, stored as `fullname`, open for reading; null with `problem` set when it
// cannot be opened: no password or the wrong one for an encrypted entry, or a method this
// library does not read. `password` (null: none was given) is used only when it is encrypted.
std::unique_ptr<entry_reader> open_detached_entry(const entry_facts& facts,
                                                  const std::string* password,
                                                  host::ustring_view fullname,
                                                  host::ustring& problem);

// What an extraction says when the entry `fullname` does not open: with the password given;
// without one, because it is `encrypted`, or for another reason (a method or an encryption this
// library does not read).
host::ustring unopenable_entry(host::ustring_view fullname, bool with_password, bool encrypted);

// What an extraction says when the entry `fullname` does not read to its end as it must.
host::ustring unreadable_entry(host::ustring_view fullname);

}  // namespace archive
