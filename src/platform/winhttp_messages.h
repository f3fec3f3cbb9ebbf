#pragma once
// English texts of the WinHTTP error codes, as winhttp.dll words them. The system's message
// texts do not cover these codes, and Wine's winhttp.dll carries none.

#include "platform/kernel32.h"

namespace platform {

// The text of a 12xxx WinHTTP code, without a line end; null for codes it does not know.
const char16_t* winhttp_message_text(dword code);

}  // namespace platform
