// Hostile entry names through drovak-tool extract, which extracts as the updater does: whatever
// the stored name, the entry lands flat inside the folder as a file of its own, or the whole
// extraction is refused with a box that names the entry, the folder left as it was. A name
// that a Windows file system takes for another file or for none is refused on every system.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

struct name_case {
    const char* label;
    const char* stored;            // the entry's name in the archive (UTF-8)
    const char* on_disk;           // the file it becomes in the folder; null when it is refused
    const char* reason;            // a part of the refusal's box
    const char* locale = nullptr;  // the user's locale (a code page of its own), made for the case
};

class ToolExtractNames : public ::testing::TestWithParam<name_case> {
  protected:
    // A private LOCPATH holding `locale` (NAME.CHARSET), made by localedef; empty, with the
    // reason in `why`, where that cannot be.
    std::string make_locale(const std::string& locale, std::string& why) {
        if (test_support::under_wine()) {
            why =
                "Windows programs take names in UTF-16: a Unix locale's code page never reaches "
                "them";
            return {};
        }
        if (!test_support::have_program("localedef")) {
            why = "localedef is not installed";
            return {};
        }
        const auto dot = locale.find('.');
        const auto made =
            test_support::run({"localedef", "--no-warnings=ascii", "-i", locale.substr(0, dot),
                               "-f", locale.substr(dot + 1), (locales / locale).string()});
        if (made.exit_code != 0) {
            why = "localedef cannot make " + locale + ": " + made.err;
            return {};
        }
        return locales.path().string();
    }
    test_support::temp_dir dir, locales;
};

TEST_P(ToolExtractNames, LandInsideTheFolderAsOneFileOrAreRefused) {
    const name_case& c = GetParam();
    std::vector<std::string> environment{"DROVAK_HOST=terminal"};
    if (c.locale) {
        std::string why;
        const std::string locpath = make_locale(c.locale, why);
        if (locpath.empty()) GTEST_SKIP() << why;
        environment.push_back("LOCPATH=" + locpath);
        environment.push_back(std::string("LC_ALL=") + c.locale);
    }
    const auto folder = dir / "install";
    std::filesystem::create_directories(folder);
    archive_test::python_zip(dir / "h.zip", {{"fine.txt", "fine"}, {c.stored, "payload"}});
    const auto run = test_support::run(
        {DROVAK_TOOL_BIN, "extract", (dir / "h.zip").string(), folder.string()}, "", environment);

    using files = std::vector<std::pair<std::string, std::string>>;
    if (c.on_disk) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        files expected{{"fine.txt", "fine"}, {c.on_disk, "payload"}};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(archive_test::snapshot(folder), expected);
    } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(archive_test::snapshot(folder).empty());
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // The box names the entry (in the user's code page, which is UTF-8 but for the
        // locale cases).
        if (!c.locale) {
            EXPECT_NE(run.err.find(std::string("'") + c.stored + "'"), std::string::npos);
        }
    }
    // Nothing was written next to the folder or above it.
    std::vector<std::string> around;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        around.push_back(item.path().filename().string());
    std::sort(around.begin(), around.end());
    EXPECT_EQ(around, (std::vector<std::string>{"h.zip", "install"}));
}

constexpr const char* outside = "would be written outside the folder";
constexpr const char* device = "is the name of a device on Windows";
constexpr const char* dropped_end = "ends in a dot or a blank";
constexpr const char* stream = "names a stream of another file";
constexpr const char* refused_character = "holds a character that Windows does not take";
constexpr const char* own_file = "the updater keeps for itself";
constexpr const char* code_page = "would reach the system as another name";

INSTANTIATE_TEST_SUITE_P(
    Names, ToolExtractNames,
    ::testing::Values(
        // Folders of the stored name are dropped: the bare name lands in the folder.
        name_case{"parent", "../evil.txt", "evil.txt", nullptr},
        name_case{"far_up", "../../../../../../tmp/evil.txt", "evil.txt", nullptr},
        name_case{"absolute", "/abs/path.txt", "path.txt", nullptr},
        name_case{"backslashes", "win\\..\\..\\back.txt", "back.txt", nullptr},
        name_case{"dot_dot_last", "dir/..", nullptr, outside},
        name_case{"dot_dot", "..", nullptr, outside}, name_case{"dot", ".", nullptr, outside},
        name_case{"empty", "", nullptr, outside},
        // Devices, in any case and with any extension.
        name_case{"con", "CON", nullptr, device},
        name_case{"nul_with_extension", "nul.txt", nullptr, device},
        name_case{"port_in_mixed_case", "Com1.log", nullptr, device},
        name_case{"printer_port", "LPT9", nullptr, device},
        name_case{"blank_before_the_extension", "prn .txt", nullptr, device},
        name_case{"port_with_a_superscript", "COM\u00b9", nullptr, device},
        name_case{"not_a_device", "CONSOLE.txt", "CONSOLE.txt", nullptr},
        // Names Windows reads as another file.
        name_case{"trailing_dot", "informe.", nullptr, dropped_end},
        name_case{"trailing_blank", "informe ", nullptr, dropped_end},
        name_case{"stream", "a:b", nullptr, stream},
        name_case{"less_than", "a<b", nullptr, refused_character},
        name_case{"star", "star*", nullptr, refused_character},
        name_case{"control_characters", "ctl\x01\x1f.txt", nullptr, refused_character},
        // The folder's own files.
        name_case{"journal", ".drovak.journal", nullptr, own_file},
        name_case{"state_in_capitals", "sub/.DROVAK.STATE", nullptr, own_file},
        // "¥" is a name of its own where the code page has it, and the byte of "\" where
        // a Japanese code page puts it there: the entry would become a path.
        name_case{"yen_in_utf8", "\u00a5..\u00a5escaped.txt", "\u00a5..\u00a5escaped.txt", nullptr},
        name_case{"yen_in_euc_jp", "\u00a5..\u00a5escaped.txt", nullptr, code_page, "ja_JP.EUC-JP"},
        name_case{"yen_in_shift_jis", "\u00a5..\u00a5escaped.txt", nullptr, code_page,
                  "ja_JP.SHIFT_JIS"},
        name_case{"letters_latin1_lacks", "\u65e5\u672c.txt", nullptr, code_page,
                  "es_ES.ISO-8859-1"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
