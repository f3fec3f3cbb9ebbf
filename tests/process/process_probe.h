#pragma once
// What a test needs to see of this process's children and descriptors.

#include <string>
#include <vector>

namespace process_probe {

// Pids of this process's children (running or zombie), read from /proc.
std::vector<int> children();
// Waits up to `seconds` for all children to be gone (reaped); true when they are.
bool no_children_within(double seconds);
// Number of open file descriptors of this process.
int open_descriptors();
// Waits up to `seconds` for this process to hold exactly `expected` descriptors; true when it
// does. Whoever lets go of a descriptor on another thread may do so a moment after the event
// a test can see.
bool descriptors_within(int expected, double seconds);
// True while the process `pid` exists (zombies included).
bool alive(int pid);
// Polls until `path` exists and is non-empty, up to `seconds`; its content then, else "".
std::string wait_for_file(const std::string& path, double seconds);

}  // namespace process_probe
