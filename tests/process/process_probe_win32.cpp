// What a test sees of this process's children and handles on Windows: the system's process
// snapshot. An ended process leaves the snapshot at once (Windows has no zombies).

// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include "process/process_probe.h"

namespace process_probe {

std::vector<int> children() {
    std::vector<int> found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == self)
            found.push_back(static_cast<int>(entry.th32ProcessID));
    ::CloseHandle(snapshot);
    return found;
}

int open_descriptors() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

bool alive(int pid) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

}  // namespace process_probe
