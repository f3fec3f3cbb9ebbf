// main's argv would come in the ANSI code page, which cannot carry every name: the arguments
// are split again from the UTF-16 command line, by the rules the C runtime uses.

// clang-format off: <windows.h> must come first
// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
// clang-format on

#include "host/program_arguments.h"

namespace host {

std::vector<ustring> program_arguments(int, char**) {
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
