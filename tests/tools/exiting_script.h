#pragma once
// A script of the system's own shell that the shell starts by its name.

#include <filesystem>

namespace tool_test {

// A new script in `folder` that ends with `code`: "job.sh" with its execute bits on POSIX,
// "job.cmd" on Windows.
std::filesystem::path script_exiting_with(const std::filesystem::path& folder, int code);

}  // namespace tool_test
