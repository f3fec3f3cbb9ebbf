#pragma once
// English texts of the system's error codes, as Windows words them, for every code these
// stand-ins produce (the WinHTTP codes have their own table). Where the system has no text of
// its own for a code (POSIX systems, and some codes under Wine) these answer.

#include "platform/kernel32.h"

namespace platform {

// The text of a system error code, without a line end; null for codes it does not know.
const char16_t* system_message_text(dword code);

}  // namespace platform
