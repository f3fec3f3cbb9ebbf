#pragma once
// The command line a program was started with.

#include <vector>

#include "host/text.h"

namespace host {

// The program's arguments after its own name, as the system hands them over: main's
// `argv` in the code page where that is the system's form, the UTF-16 command line where
// the system keeps one (then `argv` is not consulted).
std::vector<ustring> program_arguments(int argc, char** argv);

}  // namespace host
