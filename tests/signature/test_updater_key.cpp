// Where the updater's key comes from: the built-in line, else drovak.pub in a folder.

#include <gtest/gtest.h>

#include "signature/updater_key.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

using signature::key_origin;
using signature::key_status;

// none leaves the built-in line empty; damaged drops the first character of a valid line.
enum class built_in { none, mine, mine_between_blanks, damaged };
// Says what sits at program/drovak.pub: nothing, a copy of either public key, a broken key file,
// or a directory.
enum class beside { nothing, mine, other, damaged, folder };
enum class expected_key { none, mine, other };

// folder_known false passes an empty folder string, meaning the program folder is unknown.
struct key_case {
    const char* name;
    built_in line;
    beside file;
    bool folder_known;
    key_status status;
    key_origin origin;
    expected_key key;
};

// Parameters are named by their case in the test names and in failures.
void PrintTo(const key_case& tested, std::ostream* out) {
    *out << tested.name;
}

// The table sets the precedence. A non-empty built-in line decides alone, even when it is damaged.
// The file beside the program is read only when the line is empty. With no known folder, the
// outcome is unreadable.
const key_case cases[] = {
    {"no_key_anywhere", built_in::none, beside::nothing, true, key_status::absent, key_origin::none,
     expected_key::none},
    {"key_file_beside", built_in::none, beside::mine, true, key_status::found,
     key_origin::program_folder, expected_key::mine},
    {"damaged_key_file", built_in::none, beside::damaged, true, key_status::malformed,
     key_origin::program_folder, expected_key::none},
    {"folder_at_the_key_file_name", built_in::none, beside::folder, true, key_status::unreadable,
     key_origin::program_folder, expected_key::none},
    {"unknown_program_folder", built_in::none, beside::nothing, false, key_status::unreadable,
     key_origin::program_folder, expected_key::none},
    {"built_in", built_in::mine, beside::nothing, true, key_status::found, key_origin::embedded,
     expected_key::mine},
    {"built_in_between_blanks", built_in::mine_between_blanks, beside::nothing, true,
     key_status::found, key_origin::embedded, expected_key::mine},
    {"built_in_wins_over_the_file", built_in::mine, beside::other, true, key_status::found,
     key_origin::embedded, expected_key::mine},
    {"built_in_wins_even_without_a_folder", built_in::mine, beside::nothing, false,
     key_status::found, key_origin::embedded, expected_key::mine},
    {"damaged_built_in_is_not_replaced_by_the_file", built_in::damaged, beside::mine, true,
     key_status::malformed, key_origin::embedded, expected_key::none},
};

class UpdaterKey : public ::testing::TestWithParam<key_case> {
  protected:
    test_support::temp_dir dir;
};

TEST_P(UpdaterKey, ComesFromWhereTheTableSays) {
    const key_case& c = GetParam();
    std::filesystem::create_directory(dir / "keys");
    std::filesystem::create_directory(dir / "program");
    // Both pairs live in keys, apart from program, so the only key the lookup can find is the one
    // copied to drovak.pub.
    const auto mine = signing_test::make_key_pair(dir / "keys", "mine");
    const auto other = signing_test::make_key_pair(dir / "keys", "other");
    const std::string mine_line = signing_test::public_key_line(mine);

    std::string line;
    if (c.line == built_in::mine) line = mine_line;
    // Leading spaces and a trailing CRLF around the line must be tolerated.
    if (c.line == built_in::mine_between_blanks) line = "  " + mine_line + " \r\n";
    if (c.line == built_in::damaged) line = mine_line.substr(1);
    const auto key_file = dir / "program" / "drovak.pub";
    if (c.file == beside::mine) std::filesystem::copy_file(mine.public_file, key_file);
    if (c.file == beside::other) std::filesystem::copy_file(other.public_file, key_file);
    // The broken file keeps its comment line but loses the first four characters of the key line.
    if (c.file == beside::damaged)
        test_support::write_file(key_file, "untrusted comment: x\n" + mine_line.substr(4) + "\n");
    // A directory at the key file's path makes reading fail, which yields unreadable rather than
    // absent.
    if (c.file == beside::folder) std::filesystem::create_directory(key_file);

    const auto folder = c.folder_known ? host::from_utf8((dir / "program").string()) : u"";
    const auto result = signature::updater_key_from(line, folder);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.origin, c.origin);
    // The found key is compared by id and bytes with the key parsed from the expected pair's own
    // public file.
    if (c.key == expected_key::none) return;
    const auto& wanted = c.key == expected_key::mine ? mine : other;
    const auto key = signature::parse_public_key_file(test_support::read_file(wanted.public_file));
    ASSERT_TRUE(key);
    EXPECT_EQ(result.key.id, key->id);
    EXPECT_EQ(result.key.bytes, key->bytes);
}

// gtest test names may hold only letters, digits and underscores, so every name in the table keeps
// to those.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterKey, ::testing::ValuesIn(cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
