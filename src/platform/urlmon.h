#pragma once
// Stand-in for urlmon.dll's content sniffer.

#include <cstdint>

#include "host/text.h"

namespace platform {

// Sniffs the MIME type of `buffer` (size bytes; may be null when size is 0), with `url` as the
// name hint. On success returns 0 (S_OK) and sets `mime_out` to the address of a zero-terminated
// UTF-16 text that stays valid until the next call on this thread. Otherwise a failure HRESULT
// with the thread's last error set.
std::uint32_t FindMimeFromData(std::uintptr_t bind_context, const host::ustring* url,
                               const void* buffer, std::uint32_t size,
                               const host::ustring* mime_proposed, std::uint32_t mime_flags,
                               std::uintptr_t& mime_out, std::uint32_t reserved);

}  // namespace platform
