#include "host/program_start.h"

namespace host {

// POSIX streams pass bytes unchanged already.
std::vector<ustring> start_program(int argc, char** argv) {
    std::vector<ustring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(from_codepage(argv[i]));
    return arguments;
}

}  // namespace host
