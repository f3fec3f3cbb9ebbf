// main's argv would come in the ANSI code page, which cannot carry every name: the arguments
// are split again from the UTF-16 command line, by the rules the C runtime uses.

#include <shellapi.h>
#include <windows.h>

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
