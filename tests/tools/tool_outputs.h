#pragma once
// The commands of drovak-tool that write an output file, each with a run that fails and one
// that works, and the test fixture that runs them on data of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace tool_outputs {

// Arguments: "OUT" is the output, "@NAME" a file of the test's folder, "URL/PATH" the test's
// server. `decode` prints the content back from the output "FILE" (nothing: it is the content).
struct output_case {
    const char* command;
    std::vector<std::string> failing;  // fails after the output has been started, or before
    std::vector<std::string> working;
    std::vector<std::string> decode;
};
void PrintTo(const output_case& c, std::ostream* out);

extern const std::vector<output_case> cases;

// The permission bits of `file` as the system reports them.
int permissions(const std::filesystem::path& file);
// The bits the system keeps for a file that is given `bits` (Windows keeps only whether the
// owner may write).
int kept_of(const std::filesystem::path& folder, int bits);
// The bits the system gives a new file that asks for 0644.
int new_file_permissions();
std::set<std::string> names_in(const std::filesystem::path& folder);

class ToolOutputs : public ::testing::TestWithParam<output_case> {
  protected:
    void SetUp() override;
    std::vector<std::string> argv(const std::vector<std::string>& args, const std::string& out);
    test_support::command_result tool(const std::vector<std::string>& args, const std::string& out);
    // The content an output holds, decoded as the case says.
    std::string decoded(const std::filesystem::path& file);

    test_support::temp_dir dir_;
    std::string content_;
    std::unique_ptr<http_test::fixture_server> server_;
};

}  // namespace tool_outputs
