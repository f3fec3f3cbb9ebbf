// The structure check: archives whose parts disagree are refused with a sentence that says
// what is wrong; archives as zip, 7-Zip and Python's zipfile write them pass.

#include <gtest/gtest.h>

#include "archive/archive_structure.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;

// Checks archive::structure_problem against archives built to break one rule each and against
// archives from real writers. Each archive is written by an outside tool: the fixture script for
// the hostile kinds, or a shell command run in a prepared folder for the sound ones. problem_of
// opens the file and turns the returned sentence into UTF-8. An empty sentence means the archive
// passed, and any other text names the first thing found wrong. The hostile cases only look for a
// fragment of that sentence, so the rest of its wording can change without breaking them.
const std::string structure_script = std::string(DROVAK_FIXTURES) + "/zip_structure.py";

// Writes the archive `kind` of the fixture script to `archive`.
void build(const std::string& kind, const std::filesystem::path& archive) {
    // The fixture script takes the kind and the output path; a non-zero exit stops the test before
    // any archive is checked.
    const auto result = test_support::run({"python3", structure_script, kind, archive.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Opens the archive and passes the file's number to the check; an empty result is the only sign of
// a sound archive.
std::string problem_of(const std::filesystem::path& archive) {
    const archive_test::open_file file(archive);
    return host::to_utf8(archive::structure_problem(file.number()));
}

// One hostile archive: the fixture script's kind, and a fragment its refusal must contain.
struct hostile_case {
    const char* kind;
    const char* problem;  // a part of the expected sentence
};

class HostileArchive : public ::testing::TestWithParam<hostile_case> {};

// The streamed message calls problem_of a second time, but gtest evaluates it only when the
// expectation fails.
TEST_P(HostileArchive, IsRefusedWithItsReason) {
    test_support::temp_dir dir;
    build(GetParam().kind, dir / "a.zip");
    EXPECT_NE(problem_of(dir / "a.zip").find(GetParam().problem), std::string::npos)
        << GetParam().kind << ": " << problem_of(dir / "a.zip");
}

// The lambda names each test after its kind, so every kind must be a valid test-name identifier.
// directory_smaller and bytes_before_end expect the same fragment. nul_in_name expects the name
// 'sec', the part of the name before the NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchive,
    ::testing::Values(
        hostile_case{"bad_central_signature", "header of entry 2 has a wrong signature"},
        hostile_case{"directory_smaller", "bytes between the central directory and the end"},
        hostile_case{"directory_larger", "runs past the end record"},
        hostile_case{"bytes_before_end", "bytes between the central directory and the end"},
        hostile_case{"count_lower", "holds 2 entries, but the end record counts 1"},
        hostile_case{"local_name_differs", "entry 'second.txt' gives another name"},
        hostile_case{"local_method_differs", "entry 'first.txt' gives another compression"},
        hostile_case{"local_crc_differs", "entry 'second.txt' gives another CRC"},
        hostile_case{"local_size_differs", "entry 'second.txt' gives other sizes"},
        hostile_case{"nul_in_name", "name of entry 'sec' holds a NUL byte"},
        hostile_case{"hidden_end_record", "comment hides a second end-of-central-directory"},
        hostile_case{"local_header_missing", "'second.txt' has no local header"},
        hostile_case{"data_into_directory", "data of entry 'second.txt' runs into the central"},
        hostile_case{"zip64_value_missing", "'second.txt' marks a size or its offset as zip64"},
        hostile_case{"comment_cut_short", "comment runs past the end of the file"},
        hostile_case{"several_disks", "spans several disks"},
        hostile_case{"descriptor_crc_differs", "descriptor of entry 'first.txt' disagrees"},
        hostile_case{"shared_local_header", "'first.txt' overlaps entry 'first.txt'"}),
    [](const auto& each) { return std::string(each.param.kind); });

// Shell commands run in a folder holding src/ (a file, an empty file, a folder with noise);
// each writes a.zip beside src/.
struct sound_case {
    // name labels the case in test names and failure messages; command is run by the shell and
    // must leave a.zip beside src/.
    const char* name;
    const char* command;
};

class SoundArchive : public ::testing::TestWithParam<sound_case> {};

// src/ holds a 3000-byte text file, an empty file and a 40000-byte noise file one folder down, so
// writers produce stored, deflated, empty and nested entries.
TEST_P(SoundArchive, Passes) {
    test_support::temp_dir dir;
    std::filesystem::create_directories(dir / "src" / "sub");
    test_support::write_file(dir / "src" / "a.txt", std::string(3000, 'a'));
    test_support::write_file(dir / "src" / "empty", "");
    test_support::write_file(dir / "src" / "sub" / "noise.bin", archive_test::noise(40000));
    const std::string command = GetParam().command;
    // SCRIPT is set in the same shell line, so the commands of the Python cases can call the
    // fixture script as "$SCRIPT".
    const auto written = test_support::shell("cd '" + dir.path().string() + "' && SCRIPT='" +
                                             structure_script + "' && " + command);
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // An empty problem is a pass; the case name in the message tells which writer failed.
    EXPECT_EQ(problem_of(dir / "a.zip"), "") << GetParam().name;
}

// zip -fz with "-" forces zip64 fields on one entry read from standard input. The 70000-entry case
// passes more than 65535 entries, a count that does not fit the end record's 16-bit field.
INSTANTIATE_TEST_SUITE_P(
    Writers, SoundArchive,
    ::testing::Values(
        sound_case{"zip", "cd src && echo 'a comment' | zip -qr -z ../a.zip ."},
        sound_case{"zip_stored_encrypted", "cd src && zip -qr0 -P pw ../a.zip ."},
        sound_case{"zip_zip64_from_a_pipe", "zip -q -fz a.zip - < src/sub/noise.bin"},
        sound_case{"zip_into_a_pipe", "cd src && zip -qr - . | cat > ../a.zip"},
        sound_case{"sevenzip", "cd src && 7z a -tzip ../a.zip . > /dev/null"},
        sound_case{"sevenzip_encrypted",
                   "cd src && 7z a -tzip -ppw -mem=ZipCrypto ../a.zip . > /dev/null"},
        sound_case{"python", "python3 \"$SCRIPT\" python a.zip"},
        sound_case{"python_data_descriptors", "python3 \"$SCRIPT\" python_streamed a.zip"},
        sound_case{"python_zip64_sizes", "python3 \"$SCRIPT\" python_zip64_sizes a.zip"},
        sound_case{"python_empty", "python3 \"$SCRIPT\" python_empty a.zip"},
        sound_case{"python_70000_entries", "python3 \"$SCRIPT\" python_many a.zip"}),
    [](const auto& each) { return std::string(each.param.name); });

// A missing file only has to be refused with some sentence; a text file must be refused for
// lacking the end record.
TEST(ArchiveStructure, MissingOrForeignFile) {
    test_support::temp_dir dir;
    EXPECT_NE(problem_of(dir / "missing.zip"), "");
    test_support::write_file(dir / "text.zip", "not an archive at all");
    EXPECT_NE(problem_of(dir / "text.zip").find("no end-of-central-directory"), std::string::npos);
}

}  // namespace
