#pragma once
// Whether the file installed under an entry's target already holds the entry's bytes, so that
// an extraction can leave it alone: its inode, times and permissions stay.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/entry_facts.h"
#include "host/text.h"

namespace archive {

// same: `installed` is a plain regular file (no link) with the entry's bytes, compared byte
// for byte with the entry inflated in memory, and the entry read to its end checked out.
// differs: anything else that is there or not. damaged: the entry does not read (its data, its
// CRC or the password), and `problem` says so as an extraction would. `password` is used for
// an encrypted entry (null: none was given).
enum class installed_copy { same, differs, damaged };
installed_copy compare_installed(const entry_facts& entry, const std::string* password,
                                 host::ustring_view installed, host::ustring_view fullname,
                                 host::ustring& problem);

// The CRC-32 of `installed` when it is a plain regular file (no link) of `size` bytes that
// reads to its end: a different one proves that it does not hold an entry of that CRC, an
// equal one proves nothing until compare_installed said so.
std::optional<std::uint32_t> installed_crc(host::ustring_view installed, std::uint64_t size);

}  // namespace archive
