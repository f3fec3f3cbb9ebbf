/*
 * Converts main's arguments after the program's own name from the code page to host text.
 */
#include "host/program_arguments.h"

namespace host {

std::vector<ustring> program_arguments(int argc, char** argv) {
    std::vector<ustring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(from_codepage(argv[i]));
    return arguments;
}

}  // namespace host
