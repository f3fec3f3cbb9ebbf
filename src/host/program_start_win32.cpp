// main's argv would come in the ANSI code page, which cannot carry every name: the arguments
// are split again from the UTF-16 command line, by the rules the C runtime uses. The standard
// streams go to binary mode, so that line ends stay what the program writes.

// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "host/program_start.h"

namespace host {

std::vector<ustring> start_program(int, char**) {
    for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    std::vector<ustring> arguments;
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!words) return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(words[i]));
    ::LocalFree(words);
    return arguments;
}

}  // namespace host
