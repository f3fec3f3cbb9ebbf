/*
 * Writes a cmd script whose only line exits with the given code; Windows needs no execute bit to
 * run it.
 */
#include <string>

#include "support/test_support.h"
#include "tools/exiting_script.h"

namespace tool_test {

std::filesystem::path script_exiting_with(const std::filesystem::path& folder, int code) {
    const auto script = folder / "job.cmd";
    test_support::write_file(script, "@exit " + std::to_string(code) + "\r\n");
    return script;
}

}  // namespace tool_test
