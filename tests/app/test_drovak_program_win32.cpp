// The built drovak.exe updating the folder it runs from, itself included. Windows refuses to
// delete or overwrite a running program but lets it be renamed: the old program goes aside
// beside the new one, under a hidden ".drovak-<16 hex digits>.del" once the update is done
// (needed by no change), and the next update of that folder removes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The names in `folder` that an update leaves for a program it could not delete.
std::vector<std::string> left_overs(const fs::path& folder) {
    static const std::regex left_over(R"(\.drovak-[0-9a-f]{16}\.del)");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, left_over)) names.push_back(name);
    }
    return names;
}

TEST(drovak_program_win32, a_running_program_is_replaced_and_its_left_over_removed_later) {
    test_support::temp_dir work, temp, site;
    const fs::path program = work / fs::path(DROVAK_BIN).filename().string();
    fs::copy_file(DROVAK_BIN, program);
    const std::string new_program = "drovak 2.5, as the update brings it\n";
    archive_test::python_zip(site / "update.zip", {{program.filename().string(), new_program},
                                                   {"programa.txt", "version 2.5"}});
    http_test::fixture_server server({site.path()});
    const auto update = [&](const fs::path& started) {
        return test_support::run({started.string(), server.url("/update.zip") + " -n:2.5 -v:2.4"},
                                 "\n", {"DROVAK_HOST=terminal", "TEMP=" + temp.path().string()},
                                 work.path(), 60, test_support::input_end::at_exit);
    };

    const auto itself = update(program);
    EXPECT_EQ(itself.exit_code, 0) << itself.err;
    EXPECT_EQ(itself.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
    EXPECT_EQ(test_support::read_file(program), new_program);
    EXPECT_EQ(test_support::read_file(work / "programa.txt"), "version 2.5");
    const auto left = left_overs(work.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(test_support::read_file(work / left.front()) == test_support::read_file(DROVAK_BIN))
        << "the left-over is not the old program";

    // The old program has ended: an update of the same folder by another copy removes it.
    const auto again = update(DROVAK_BIN);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(test_support::read_file(program), new_program);
    EXPECT_EQ(left_overs(work.path()), std::vector<std::string>{});
}

}  // namespace
