/*
 * Holds one output_case for each drovak-tool command that writes an output file, each with a run
 * that fails and one that works, plus the fixture those cases run in. SetUp fills the test folder
 * with the shared inputs: data, data.gz made by the system's gzip, cut.gz as a truncated copy of
 * it, and data.z made by Python's zlib. It starts the HTTP fixture server only for the "get" case.
 * argv expands the case's placeholders into a command line, tool runs it with TEMP pointed at the
 * folder's "temp", and decoded turns an output back into the content it holds.
 */
#include "tools/tool_outputs.h"

#include <sys/stat.h>

#include "support/archive_builders.h"

namespace tool_outputs {

namespace fs = std::filesystem;

namespace {
// Python one-liner that zlib-inflates the file named by its first argument and writes the raw
// bytes to standard output.
constexpr const char* inflate_script =
    "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))";
}  // namespace

// An empty decode list means the output is compared as it is. uncompress works with 400000, which
// is above the 300000 bytes of data, and fails with 100.
const std::vector<output_case> cases = {
    {"gunzip", {"@cut.gz", "OUT"}, {"@data.gz", "OUT"}, {}},
    // Reading /proc/self/mem from its start fails once the output is open (where there is no
    // such file, before).
    {"gzip", {"/proc/self/mem", "OUT"}, {"@data", "OUT"}, {"gzip", "-dc", "FILE"}},
    {"zip", {"OUT", "@data", "@missing"}, {"OUT", "@data"}, {"unzip", "-p", "FILE", "data"}},
    {"compress",
     {"@data", "OUT", "--level", "10"},
     {"@data", "OUT"},
     {"python3", "-c", inflate_script, "FILE"}},
    {"uncompress", {"@data.z", "OUT", "100"}, {"@data.z", "OUT", "400000"}, {}},
    {"get", {"URL/_/reset", "-o", "OUT"}, {"URL/data", "-o", "OUT"}, {}},
};

// Lets googletest print a case by its command name.
void PrintTo(const output_case& c, std::ostream* out) {
    *out << c.command;
}

// Masking with perms::mask keeps only the permission bits of the status.
int permissions(const fs::path& file) {
    return static_cast<int>(fs::status(file).permissions() & fs::perms::mask);
}

// Writes an empty probe, applies `bits`, and reads back what stuck. Owner write is added back
// before the removal, since `bits` may have left the probe read-only.
int kept_of(const fs::path& folder, int bits) {
    const fs::path scratch = folder / "permission-probe";
    test_support::write_file(scratch, "");
    fs::permissions(scratch, fs::perms(bits));
    const int kept = permissions(scratch);
    fs::permissions(scratch, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(scratch);
    return kept;
}

// A umask can only be read by setting one, so 022 is set briefly and the old mask restored. With a
// mask of 027, for example, 0644 & ~027 gives 0640.
int new_file_permissions() {
    const auto mask = umask(022);
    umask(mask);
    return static_cast<int>(0644 & ~mask);
}

// Lists only the top level of the folder, by file name; a set keeps the names sorted.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void ToolOutputs::SetUp() {
    // 150000 noise bytes and 150000 'k's: 300000 bytes in all.
    content_ = archive_test::noise(150000) + std::string(150000, 'k');
    test_support::write_file(dir_ / "data", content_);
    ASSERT_EQ(test_support::shell("gzip -c '" + (dir_ / "data").string() + "' > '" +
                                  (dir_ / "data.gz").string() + "'")
                  .exit_code,
              0);
    test_support::write_file(dir_ / "cut.gz", test_support::read_file(dir_ / "data.gz"));
    // cut.gz keeps only the first 100000 bytes of data.gz.
    archive_test::truncate_file(dir_ / "cut.gz", 100000);
    ASSERT_EQ(test_support::run({"python3", "-c",
                                 "import sys,zlib; open(sys.argv[2],'wb').write("
                                 "zlib.compress(open(sys.argv[1],'rb').read()))",
                                 (dir_ / "data").string(), (dir_ / "data.z").string()})
                  .exit_code,
              0);
    fs::create_directories(dir_ / "temp");
    // Only "get" needs the server. Its root is the test folder, so "URL/data" serves the data
    // file.
    if (std::string(GetParam().command) == "get")
        server_ = std::make_unique<http_test::fixture_server>(
            http_test::server_options{.root = dir_.path()});
}

std::vector<std::string> ToolOutputs::argv(const std::vector<std::string>& args,
                                           const std::string& out) {
    std::vector<std::string> line{DROVAK_TOOL_BIN, GetParam().command};
    for (const auto& arg : args) {
        // "OUT" is replaced first, then "@NAME" becomes a file in dir_, then a leading "URL"
        // becomes the server URL of the rest ("URL/data" becomes url("/data")). Anything else
        // passes through unchanged.
        if (arg == "OUT")
            line.push_back(out);
        else if (arg[0] == '@')
            line.push_back((dir_ / arg.substr(1)).string());
        else if (arg.rfind("URL", 0) == 0)
            line.push_back(server_->url(arg.substr(3)));
        else
            line.push_back(arg);
    }
    return line;
}

test_support::command_result ToolOutputs::tool(const std::vector<std::string>& args,
                                               const std::string& out) {
    return test_support::run(argv(args, out), "",
                             {"DROVAK_HOST=terminal", "TEMP=" + (dir_ / "temp").string()});
}

std::string ToolOutputs::decoded(const fs::path& file) {
    // Every "FILE" in the decode command becomes the output's path, and its standard output is the
    // decoded content.
    if (GetParam().decode.empty()) return test_support::read_file(file);
    std::vector<std::string> line = GetParam().decode;
    for (auto& arg : line)
        if (arg == "FILE") arg = file.string();
    return test_support::run(line).out;
}

}  // namespace tool_outputs
