// The output files of drovak-tool: made whole or not at all, wherever they go.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* inflate_script =
    "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))";

// Arguments: "OUT" is the output, "@NAME" a file of the test's folder, "URL/PATH" the test's
// server. `decode` prints the content back from the output "FILE" (nothing: it is the content).
struct output_case {
    const char* command;
    std::vector<std::string> failing;  // fails after the output has been started, or before
    std::vector<std::string> working;
    std::vector<std::string> decode;
};

const output_case cases[] = {
    {"gunzip", {"@cut.gz", "OUT"}, {"@data.gz", "OUT"}, {}},
    // Reading /proc/self/mem from its start fails once the output is open.
    {"gzip", {"/proc/self/mem", "OUT"}, {"@data", "OUT"}, {"gzip", "-dc", "FILE"}},
    {"zip", {"OUT", "@data", "@missing"}, {"OUT", "@data"}, {"unzip", "-p", "FILE", "data"}},
    {"compress",
     {"@data", "OUT", "--level", "10"},
     {"@data", "OUT"},
     {"python3", "-c", inflate_script, "FILE"}},
    {"uncompress", {"@data.z", "OUT", "100"}, {"@data.z", "OUT", "400000"}, {}},
    {"get", {"URL/_/reset", "-o", "OUT"}, {"URL/data", "-o", "OUT"}, {}},
};

void PrintTo(const output_case& c, std::ostream* out) {
    *out << c.command;
}

int permissions(const fs::path& file) {
    return static_cast<int>(fs::status(file).permissions() & fs::perms::mask);
}

// The bits the system gives a new file that asks for 0644.
int new_file_permissions() {
    const auto mask = umask(022);
    umask(mask);
    return static_cast<int>(0644 & ~mask);
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class ToolOutputs : public ::testing::TestWithParam<output_case> {
  protected:
    void SetUp() override {
        content_ = archive_test::noise(150000) + std::string(150000, 'k');
        test_support::write_file(dir_ / "data", content_);
        ASSERT_EQ(test_support::shell("gzip -c '" + (dir_ / "data").string() + "' > '" +
                                      (dir_ / "data.gz").string() + "'")
                      .exit_code,
                  0);
        test_support::write_file(dir_ / "cut.gz", test_support::read_file(dir_ / "data.gz"));
        archive_test::truncate_file(dir_ / "cut.gz", 100000);
        ASSERT_EQ(test_support::run({"python3", "-c",
                                     "import sys,zlib; open(sys.argv[2],'wb').write("
                                     "zlib.compress(open(sys.argv[1],'rb').read()))",
                                     (dir_ / "data").string(), (dir_ / "data.z").string()})
                      .exit_code,
                  0);
        fs::create_directories(dir_ / "temp");
        if (std::string(GetParam().command) == "get")
            server_ = std::make_unique<http_test::fixture_server>(
                http_test::server_options{.root = dir_.path()});
    }

    std::vector<std::string> argv(const std::vector<std::string>& args, const std::string& out) {
        std::vector<std::string> line{DROVAK_TOOL_BIN, GetParam().command};
        for (const auto& arg : args) {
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

    test_support::command_result tool(const std::vector<std::string>& args,
                                      const std::string& out) {
        return test_support::run(argv(args, out), "",
                                 {"DROVAK_HOST=terminal", "TEMP=" + (dir_ / "temp").string()});
    }

    // The content an output holds, decoded as the case says.
    std::string decoded(const fs::path& file) {
        if (GetParam().decode.empty()) return test_support::read_file(file);
        std::vector<std::string> line = GetParam().decode;
        for (auto& arg : line)
            if (arg == "FILE") arg = file.string();
        return test_support::run(line).out;
    }

    test_support::temp_dir dir_;
    std::string content_;
    std::unique_ptr<http_test::fixture_server> server_;
};

TEST_P(ToolOutputs, AFailedRunLeavesTheOutputAsItWas) {
    const fs::path out = dir_ / "out";
    test_support::write_file(out, "precious old bytes");
    fs::permissions(out, fs::perms(0640));
    const auto before = names_in(dir_.path());
    const auto result = tool(GetParam().failing, out.string());
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(test_support::read_file(out), "precious old bytes");
    EXPECT_EQ(permissions(out), 0640);
    EXPECT_EQ(names_in(dir_.path()), before);  // no temporary file left behind
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

TEST_P(ToolOutputs, ASuccessfulRunReplacesTheOutputKeepingItsPermissions) {
    const fs::path out = dir_ / "out";
    test_support::write_file(out, "old");
    fs::permissions(out, fs::perms(0604));
    const auto before = names_in(dir_.path());
    const auto result = tool(GetParam().working, out.string());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(decoded(out) == content_);
    EXPECT_EQ(permissions(out), 0604);
    EXPECT_EQ(names_in(dir_.path()), before);

    // Through a link the file it leads to gets the content; the link stays.
    fs::create_directories(dir_ / "real");
    test_support::write_file(dir_ / "real" / "file", "old");
    fs::permissions(dir_ / "real" / "file", fs::perms(0600));
    fs::create_symlink("real/file", dir_ / "link");
    const auto linked = tool(GetParam().working, (dir_ / "link").string());
    ASSERT_EQ(linked.exit_code, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_TRUE(decoded(dir_ / "real" / "file") == content_);
    EXPECT_EQ(permissions(dir_ / "real" / "file"), 0600);
    EXPECT_EQ(names_in(dir_ / "real"), std::set<std::string>{"file"});

    // A new output gets the permissions of any new file.
    const auto fresh = tool(GetParam().working, (dir_ / "fresh").string());
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_TRUE(decoded(dir_ / "fresh") == content_);
    EXPECT_EQ(permissions(dir_ / "fresh"), new_file_permissions());
}

TEST_P(ToolOutputs, StandardOutputAndAFifoAreWrittenInto) {
    const auto to_stdout = tool(GetParam().working, "-");
    ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    test_support::write_file(dir_ / "from-stdout", to_stdout.out);
    EXPECT_TRUE(decoded(dir_ / "from-stdout") == content_);
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));

    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(test_support::run({"mkfifo", fifo.string()}).exit_code, 0);
    std::string line = "timeout 60 cat '" + fifo.string() + "' > '" + (dir_ / "got").string() +
                       "' & TEMP='" + (dir_ / "temp").string() + "' DROVAK_HOST=terminal";
    for (const auto& arg : argv(GetParam().working, fifo.string())) line += " '" + arg + "'";
    const auto through_fifo = test_support::shell(line + "; s=$?; wait; exit $s", 90);
    ASSERT_EQ(through_fifo.exit_code, 0) << through_fifo.err;
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(decoded(dir_ / "got") == content_);
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

TEST_P(ToolOutputs, DevNullIsWrittenIntoNotReplaced) {
    // /dev/null is bound over itself in a mount namespace of the run's own: a mount point
    // cannot be renamed over, so even a tool that tried would leave the machine's intact.
    const std::vector<std::string> isolate{
        "unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null && exec \"$@\"", "sh"};
    if (test_support::run({"unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null"})
            .exit_code != 0)
        GTEST_SKIP() << "no private mount namespace here to shield /dev/null";
    std::vector<std::string> line = isolate;
    for (const auto& arg : argv(GetParam().working, "/dev/null")) line.push_back(arg);
    const auto result =
        test_support::run(line, "", {"DROVAK_HOST=terminal", "TEMP=" + (dir_ / "temp").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutputs, ::testing::ValuesIn(cases),
                         [](const auto& param_info) {
                             return std::string(param_info.param.command);
                         });

// Outputs that are refused before any work, each left as it was.
TEST(ToolOutputRefusals, FoldersReadOnlyFilesAndDanglingLinks) {
    test_support::temp_dir dir;
    test_support::write_file(dir / "data", "some data");
    fs::create_directories(dir / "folder");
    test_support::write_file(dir / "readonly", "keep");
    fs::permissions(dir / "readonly", fs::perms(0444));
    fs::create_symlink("nowhere", dir / "dangling");
    const std::pair<const char*, const char*> refusals[] = {
        {"folder", "is a folder"},
        {"readonly", "is read-only"},
        {"dangling", "is a symbolic link to nothing"},
    };
    const auto before = names_in(dir.path());
    for (const auto& [name, message] : refusals) {
        const auto result = test_support::run(
            {DROVAK_TOOL_BIN, "compress", (dir / "data").string(), (dir / name).string()});
        EXPECT_EQ(result.exit_code, 1) << name;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(test_support::read_file(dir / "readonly"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// The archive replaced is not taken into its successor when its folder is added.
TEST(ToolOutputZip, TheOldArchiveIsNotAddedToTheNewOne) {
    test_support::temp_dir dir;
    fs::create_directories(dir / "tree");
    test_support::write_file(dir / "tree" / "a.txt", "a");
    const auto archive = (dir / "tree" / "out.zip").string();
    for (int run = 0; run < 2; ++run) {
        const auto result =
            test_support::run({DROVAK_TOOL_BIN, "zip", archive, (dir / "tree").string()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : archive_test::python_infolist(archive)) names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::string>{"tree/a.txt"});
}

}  // namespace
