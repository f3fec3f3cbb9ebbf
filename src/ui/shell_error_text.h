#pragma once
// What the update window tells the user when the shell refuses to open something.

#include <cstdint>

#include "host/text.h"

namespace ui {

// The message for a failure code of ShellExecuteW (32 or less); "Error desconocido" for a
// code without a message of its own.
host::ustring_view shell_error_text(std::intptr_t code);

}  // namespace ui
