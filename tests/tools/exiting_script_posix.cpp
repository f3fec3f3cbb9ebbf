/*
 * Writes an sh script that only exits with the given code, and lets its owner run it.
 */
#include <string>

#include "support/test_support.h"
#include "tools/exiting_script.h"

namespace tool_test {

std::filesystem::path script_exiting_with(const std::filesystem::path& folder, int code) {
    const auto script = folder / "job.sh";
    test_support::write_file(script, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    // owner_all replaces every bit: read, write and execute for the owner only.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

}  // namespace tool_test
