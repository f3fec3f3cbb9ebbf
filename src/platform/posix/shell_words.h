#pragma once
// No code but the posix process and shell stand-ins should include this. Command lines are
// split the way a POSIX shell splits words, but nothing is ever expanded or run by a shell.

#include <optional>
#include <vector>

#include "host/text.h"

namespace platform::posix {

// Words of `command_line`: blanks, tabs and line ends separate words; '...' keeps everything
// literally; "..." keeps everything except that \ escapes $ ` " \ and a line end; outside
// quotes \ escapes any character. Null when a quote is left open or a \ ends the text.
std::optional<std::vector<host::ustring>> split_shell_words(host::ustring_view command_line);

}  // namespace platform::posix
