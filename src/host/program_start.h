#pragma once
// What every program does first.

#include <vector>

#include "host/text.h"

namespace host {

// Sets the standard streams to pass bytes as they are (Windows would put a CR before every
// LF), and returns the program's arguments after its own name as the system hands them over:
// main's `argv` in the code page where that is the system's form, the UTF-16 command line
// where the system keeps one (then `argv` is not consulted).
std::vector<ustring> start_program(int argc, char** argv);

}  // namespace host
