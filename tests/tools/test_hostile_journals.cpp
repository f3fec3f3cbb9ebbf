// A journal left in an installation folder is input from whoever could write there. Planted or
// damaged, it is never followed by drovak's start, by drovak-tool recover or by drovak-tool
// extract: nothing outside the folder changes, no file of the folder is lost (the hidden ones
// included), and the box or message says why.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Two different tokens; hidden() names the staged files after them, so a case can plant the files
// that a journal line points at.
constexpr const char* token_a = "0123456789abcdef";
constexpr const char* token_b = "fedcba9876543210";

// A journal with a plan that checks out: `lines` are its entries, `marks` its states.
std::string journal(const std::vector<std::string>& lines, const std::vector<std::string>& marks) {
    // The CRC covers the header and every entry line with its newline, but not the plan or mark
    // lines.
    std::string text = "drovak journal 2\n";
    for (const auto& line : lines) text += line + "\n";
    const auto crc =
        ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    // Eight lowercase hex digits and the terminator, because %08lx zero-pads the CRC.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lx", crc);
    text += "plan " + std::to_string(lines.size()) + " " + digits + "\n";
    // Each mark repeats the plan's checksum, so every state line agrees with the entries above it.
    for (const auto& mark : marks) text += mark + " " + digits + "\n";
    return text;
}

// One entry line: token, target, restore name and prior state, separated by tabs, with an empty
// restore name and "replace" by default.
std::string entry(const std::string& token, const std::string& target,
                  const std::string& restore = "", const char* before = "replace") {
    return token + "\t" + target + "\t" + restore + "\t" + before;
}

// For example, hidden(token_a, ".old") gives ".drovak-0123456789abcdef.old".
std::string hidden(const std::string& token, const char* suffix) {
    return ".drovak-" + token + suffix;
}

struct paths {
    fs::path folder, outside;
};

// One hostile state: plant writes it into the folders, says is text that drovak-tool's standard
// error must hold, and needs_root marks the cases that change file owners.
struct hostile_case {
    const char* label;
    std::function<void(const paths&)> plant;
    const char* says;  // in drovak-tool's message
    bool needs_root = false;
};

// A change of config.ini and nuevo.txt killed while renaming: config.ini is new already, its
// original set aside; nuevo.txt is still staged.
void killed_while_renaming(const paths& at, std::string& text) {
    test_support::write_file(at.folder / "config.ini", "new config");
    test_support::write_file(at.folder / hidden(token_a, ".old"), "the only old config");
    test_support::write_file(at.folder / hidden(token_b, ".part"), "new nuevo");
    text = journal({entry(token_a, "config.ini"), entry(token_b, "nuevo.txt", "", "new")},
                   {"committed"});
}

void give_to_nobody(const fs::path& file) {
    // -h changes the owner of a link itself rather than its target; a failing chown fails the
    // test, though ASSERT only returns from this helper.
    ASSERT_EQ(test_support::shell("chown -h 65534:65534 '" + file.string() + "'").exit_code, 0);
}

// Every case is planted into a fresh folder once for each of the three ways in.
const std::vector<hostile_case> cases = {
    {"NameLeavesByDots",
     [](const paths& at) {
         // The target climbs out of the folder with ../ while the marks ask for a rollback.
         test_support::write_file(
             at.folder / ".drovak.journal",
             journal({entry(token_a, "../outside/victim.txt")}, {"committed", "rolling-back"}));
     },
     "damaged"},
    {"NameLeavesByBackslash",
     [](const paths& at) {
         // The same climb written with backslashes, which Windows takes as separators.
         test_support::write_file(
             at.folder / ".drovak.journal",
             journal({entry(token_a, "..\\outside\\victim.txt")}, {"committed", "rolling-back"}));
     },
     "damaged"},
    {"AbsoluteName",
     [](const paths& at) {
         // An absolute target outside the folder, with a staged .part ready to be moved there.
         test_support::write_file(
             at.folder / ".drovak.journal",
             journal({entry(token_a, (at.outside / "victim.txt").string())}, {"committed"}));
         test_support::write_file(at.folder / hidden(token_a, ".part"), "planted");
     },
     "damaged"},
    {"DriveName",
     [](const paths& at) {
         // A drive letter with no separator names victim.txt in drive C's current folder on
         // Windows.
         test_support::write_file(at.folder / ".drovak.journal",
                                  journal({entry(token_a, "C:victim.txt")}, {"committed"}));
         test_support::write_file(at.folder / hidden(token_a, ".part"), "planted");
     },
     "damaged"},
    {"RestoreNameLeaves",
     [](const paths& at) {
         // The target stays inside, but the restore name leaves the folder; a .old file is planted
         // for a rollback to move.
         test_support::write_file(at.folder / hidden(token_a, ".old"), "planted");
         test_support::write_file(at.folder / ".drovak.journal",
                                  journal({entry(token_a, "gone.txt", "../outside/planted.txt")},
                                          {"committed", "rolling-back"}));
     },
     "damaged"},
    {"FolderOwnName",
     [](const paths& at) {
         // The target is a hidden name of the kind the folder keeps for its own staged files.
         test_support::write_file(
             at.folder / ".drovak.journal",
             journal({entry(token_a, hidden(token_b, ".old"))}, {"committed", "rolling-back"}));
     },
     "damaged"},
    {"LinkAtTheJournal",
     [](const paths& at) {
         // The journal's text lives outside; the folder holds only a symbolic link to it.
         test_support::write_file(at.outside / "journal",
                                  journal({entry(token_a, "config.ini")}, {"committed"}));
         test_support::write_file(at.folder / hidden(token_a, ".part"), "planted");
         std::error_code failed;
         fs::create_symlink(at.outside / "journal", at.folder / ".drovak.journal", failed);
         // Without the link the folder has no journal at all, so the case is skipped rather than
         // run.
         if (failed) GTEST_SKIP() << "no symbolic link can be made here: " << failed.message();
     },
     "damaged"},
    {"DamagedMiddleLine",
     [](const paths& at) {
         std::string text;
         killed_while_renaming(at, text);
         // The inserted line lands right after "drovak journal 2", before the entries, so the
         // plan's CRC no longer matches.
         text.insert(text.find('\n') + 1, "not an entry at all\n");
         test_support::write_file(at.folder / ".drovak.journal", text);
     },
     "damaged"},
    {"HugeLine",
     [](const paths& at) {
         // 8 << 20 is 8388608 bytes of x on a single line, with no plan after it.
         test_support::write_file(at.folder / ".drovak.journal",
                                  "drovak journal 2\n" + std::string(8 << 20, 'x') + "\n");
     },
     "damaged"},
    {"CommittedPlanWithAFlippedByte",
     [](const paths& at) {
         std::string text;
         killed_while_renaming(at, text);
         // The first "config.ini" is in the first entry; XOR 0x01 turns its c into b, which breaks
         // the CRC.
         text[text.find("config.ini")] ^= 0x01;
         test_support::write_file(at.folder / ".drovak.journal", text);
     },
     "damaged"},
    {"AnotherUsersJournal",
     [](const paths& at) {
         // Both the journal and its staged file belong to another user, although the plan checks
         // out.
         test_support::write_file(at.folder / hidden(token_a, ".part"), "that user's config");
         test_support::write_file(at.folder / ".drovak.journal",
                                  journal({entry(token_a, "config.ini")}, {"committed"}));
         give_to_nobody(at.folder / ".drovak.journal");
         give_to_nobody(at.folder / hidden(token_a, ".part"));
     },
     "the user 'nobody'", true},
    {"AnotherUsersStage",
     [](const paths& at) {
         // Only the staged file is given away; the journal stays the running user's.
         test_support::write_file(at.folder / hidden(token_a, ".part"), "that user's config");
         test_support::write_file(at.folder / ".drovak.journal",
                                  journal({entry(token_a, "config.ini")}, {"committed"}));
         give_to_nobody(at.folder / hidden(token_a, ".part"));
     },
     "the user 'nobody'", true},
};

enum class way_in { drovak_start, tool_recover, tool_extract };

class HostileJournal : public ::testing::TestWithParam<std::tuple<hostile_case, way_in>> {
  protected:
    void SetUp() override {
        const hostile_case& c = std::get<0>(GetParam());
        // Skipped under Wine, and wherever the shell's test of id -u exits non-zero.
        if (c.needs_root &&
            (test_support::under_wine() || test_support::shell("test \"$(id -u)\" = 0").exit_code))
            GTEST_SKIP() << "giving a file to another user needs root on a POSIX system";
        for (const auto& made : {at.folder, at.outside, dir / "temp"}) fs::create_directories(made);
        test_support::write_file(at.folder / "config.ini", "the installation's config");
        test_support::write_file(at.folder / "datos.txt", "the installation's data");
        test_support::write_file(at.outside / "victim.txt", "outside the installation");
        archive_test::python_zip(dir / "update.zip", {{"config.ini", "the update's config"}});
        // The planting comes last, so the test's snapshots include the planted files.
        c.plant(at);
    }

    test_support::command_result enter() {
        switch (std::get<1>(GetParam())) {
            case way_in::drovak_start:
                // Nothing serves the address: the update stops before any download.
                return test_support::run(
                    {DROVAK_BIN, "http://127.0.0.1:9/update.zip -n:2.5 -v:2.4"}, "\n",
                    {"DROVAK_HOST=terminal", "TEMP=" + (dir / "temp").string()}, at.folder, 60,
                    test_support::input_end::at_exit);
            case way_in::tool_recover:
                return test_support::run({DROVAK_TOOL_BIN, "recover", at.folder.string()});
            case way_in::tool_extract:
                break;
        }
        // The update's archive, holding only config.ini, is aimed at the planted folder.
        return test_support::run(
            {DROVAK_TOOL_BIN, "extract", (dir / "update.zip").string(), at.folder.string()});
    }

    test_support::temp_dir dir;
    // Declared after dir, so dir is already made when these paths are built from it.
    paths at{dir / "install", dir / "outside"};
};

TEST_P(HostileJournal, ChangesNothingAndSaysWhy) {
    // The snapshots are taken after SetUp, so a planted file that is removed or rewritten shows.
    const auto folder_before = archive_test::snapshot(at.folder);
    const auto outside_before = archive_test::snapshot(at.outside);
    const auto run = enter();
    EXPECT_EQ(archive_test::snapshot(at.folder), folder_before);
    EXPECT_EQ(archive_test::snapshot(at.outside), outside_before);
    // drovak's start is checked by its box title in standard error; the tool is checked by its
    // exit status and message.
    if (std::get<1>(GetParam()) == way_in::drovak_start) {
        EXPECT_NE(run.err.find("No se Pudo Terminar la Actualización Anterior"), std::string::npos)
            << run.err;
    } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(std::get<0>(GetParam()).says), std::string::npos) << run.err;
    }
}

// Indexed by way_in's value, so its order must follow the enum.
constexpr const char* way_names[] = {"DrovakStart", "ToolRecover", "ToolExtract"};

INSTANTIATE_TEST_SUITE_P(Cases, HostileJournal,
                         ::testing::Combine(::testing::ValuesIn(cases),
                                            ::testing::Values(way_in::drovak_start,
                                                              way_in::tool_recover,
                                                              way_in::tool_extract)),
                         [](const auto& test) {
                             // The label, then the way, for example HugeLineToolRecover.
                             return std::string(std::get<0>(test.param).label) +
                                    way_names[static_cast<int>(std::get<1>(test.param))];
                         });

}  // namespace
