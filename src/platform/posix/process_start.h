#pragma once
// No code but the posix kernel32 and shell32 stand-ins should include this. Both start
// programs the same way, so a process started by the shell stand-ins is a kernel object that
// WaitForSingleObject, GetExitCodeProcess, TerminateProcess and CloseHandle understand.

#include <string>
#include <vector>

#include "platform/kernel32.h"

namespace platform::posix {

struct process_start {
    std::vector<std::string> arguments;  // arguments[0] is the program
    bool search_path = true;             // look the program up on PATH unless it has a '/'
    std::string directory;               // working folder; empty: the caller's
    bool inherit_handles = false;        // false: only stdin, stdout and stderr are passed on
};

// Starts the program and fills `info` with new process and thread handles (its main thread
// stands for the process). Returns 0, or the Windows error code; then `info` stays untouched.
dword start_process(const process_start& request, process_information& info);

}  // namespace platform::posix
