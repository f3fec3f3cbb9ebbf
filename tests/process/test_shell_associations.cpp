// The registry view of file associations, and everything built on it: the command lookup of
// n_runandwait, ShellExecuteW / ShellExecuteExW, of_shellrun and drovak-tool shellcmd.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "host/terminal/terminal_backend.h"
#include "platform/registry.h"
#include "platform/shell32.h"
#include "process/association_fixture.h"
#include "process/n_runandwait.h"
#include "process/process_probe.h"
#include "support/test_support.h"

namespace {

using platform::registry_value_type;

// Converts UTF-8 test text to the host string type.
host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}
// The command prefix that every association's command is expected to start with: /bin/sh running
// the fixture's record script.
std::string record() {
    return "/bin/sh " + association_fixture::record_script();
}

// Message boxes captured by the terminal backend instead of being shown. Tests clear this list and
// then inspect it.
auto& boxes() {
    return host::terminal::terminal_backend::recorded_boxes();
}

// A key path and the default string value expected under it. An empty expected string means
// registry_get must fail.
struct value_case {
    const char16_t* key;
    std::string expected;  // "" : no such value
};

// Extensions map to types, and types map to shell verbs and their commands. The root name and the
// extension match in any case. Other roots and unknown extensions yield nothing. The double
// extension ".ab.cd" has its own type. A doubled backslash, which leaves an empty path part, finds
// nothing.
TEST(registry_view, values_follow_the_desktop_associations) {
    for (const auto& [key, expected] : std::initializer_list<value_case>{
             {u"HKEY_CLASSES_ROOT\\.dq1", "application/x-drovak-quoted"},
             {u"hkey_classes_root\\.DQ1", "application/x-drovak-quoted"},  // any case
             {u"HKEY_CLASSES_ROOT\\.c", "text/x-drovak-c"},
             {u"HKEY_CLASSES_ROOT\\.ab.cd", "application/x-drovak-double"},
             {u"HKEY_CLASSES_ROOT\\.a.c", ""},  // only "*.c" covers it, not the whole "a.c"
             {u"HKEY_CLASSES_ROOT\\.zzz", ""},
             {u"HKEY_CLASSES_ROOT\\.", ""},
             {u"HKEY_LOCAL_MACHINE\\.dq1", ""},
             {u"HKEY_NOWHERE\\.dq1", ""},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\shell", "open"},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-noapp\\shell", ""},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\shell\\open\\command",
              record() + " \"%1\""},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\Shell\\PRINT\\Command",
              record() + " --print %1"},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\shell\\Edit-Me\\command",
              record() + " --edit %1  "},  // %i and %c dropped
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\shell\\nope\\command", ""},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-plain\\shell\\open\\command",
              record() + " %1 --flag"},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-bare\\shell\\open\\command",
              record() + " 100%"},
             {u"HKEY_CLASSES_ROOT\\drovaktest\\shell\\open\\command", record() + " %1"},
             {u"HKEY_CLASSES_ROOT\\application/x-drovak-plain\\\\shell", ""},
         }) {
        // The sentinel shows that a failed lookup leaves the output untouched.
        host::ustring value = u"untouched";
        // An empty value name asks for the key's default value. The return is 1 when the value is
        // found and -1 when it is not.
        const int rc = platform::registry_get(key, u"", registry_value_type::string, value);
        if (expected.empty()) {
            EXPECT_EQ(rc, -1) << host::to_utf8(key);
            EXPECT_EQ(value, u"untouched");
        } else {
            EXPECT_EQ(rc, 1) << host::to_utf8(key);
            EXPECT_EQ(host::to_utf8(value), expected);
        }
    }
    // The view holds plain strings only, and only default values.
    host::ustring value;
    EXPECT_EQ(platform::registry_get(u"HKEY_CLASSES_ROOT\\.dq1", u"",
                                     registry_value_type::expandable_string, value),
              -1);
    EXPECT_EQ(platform::registry_get(u"HKEY_CLASSES_ROOT\\.dq1", u"Content Type",
                                     registry_value_type::string, value),
              -1);
}

// Lists the subkeys of a type's shell key in order: open, then print, then Edit-Me. A type with no
// actions still succeeds and replaces the earlier contents with an empty list.
TEST(registry_view, shell_keys_list_open_and_the_desktop_actions) {
    std::vector<host::ustring> names;
    ASSERT_EQ(
        platform::registry_keys(u"HKEY_CLASSES_ROOT\\application/x-drovak-quoted\\shell", names),
        1);
    EXPECT_EQ(names, (std::vector<host::ustring>{u"open", u"print", u"Edit-Me"}));
    ASSERT_EQ(
        platform::registry_keys(u"HKEY_CLASSES_ROOT\\application/x-drovak-noapp\\shell", names), 1);
    EXPECT_TRUE(names.empty());
    // Filled first, to show that a failed call leaves the vector as it was.
    names = {u"kept"};
    EXPECT_EQ(platform::registry_keys(u"HKEY_CLASSES_ROOT\\.zzz", names), -1);
    EXPECT_EQ(names, std::vector<host::ustring>{u"kept"});
}

// One lookup: the file name and verb passed in, the command expected back, and the box text
// expected, if any.
struct lookup_case {
    const char* file;
    const char16_t* verb;
    std::string command;  // expected result
    const char16_t* box;  // expected box text, or null for none
};

// DROVAK_LONG holds 600 L's, so the ".de1" command expands past 500 characters. Verbs match in any
// case, as "print" and "PRINT" show. Each failure returns an empty command and raises one message
// box that names the reason.
TEST(of_get_shellexecute, builds_the_command_or_explains_the_failure) {
    test_support::set_environment("DROVAK_LONG", std::string(600, 'L'));
    const std::string r = record();
    const std::initializer_list<lookup_case> cases{
        // A quoted placeholder gets the bare name; an unquoted one gets it quoted.
        {"notes.dq1", u"", r + " \"notes.dq1\"", nullptr},
        {"my notes.dp1", u"", r + " \"my notes.dp1\" --flag", nullptr},
        // No placeholder: a blank and the quoted name are appended.
        {"x.db1", u"", r + " 100% \"x.db1\"", nullptr},
        {"x.dq1", u"print", r + " --print \"x.dq1\"", nullptr},
        {"x.dq1", u"PRINT", r + " --print \"x.dq1\"", nullptr},
        // The type is the name's last three characters: "page.html" is a ".tml" file.
        {"page.html", u"", "/bin/echo \"page.html\"", nullptr},
        // An expansion longer than 500 characters is kept whole.
        {"x.de1", u"", "/bin/echo " + std::string(600, 'L') + " \"x.de1\"", nullptr},
        // "a.c" is looked up as ".a.c", which no type claims (".c" would).
        {"a.c", u"", "", u"There is no association for the file type!"},
        {"file.zzz", u"", "", u"There is no association for the file type!"},
        {"", u"", "", u"There is no association for the file type!"},
        {"x.dn1", u"", "", u"There are no shell verbs for the file type!"},
        {"x.dq1", u"frobnicate", "", u"The verb is invalid for the file type!"},
    };
    // Boxes are cleared and a fresh launcher is made for each case, so the box count reflects this
    // lookup alone.
    for (const auto& [file, verb, command, box] : cases) {
        boxes().clear();
        process::n_runandwait launcher;
        const host::ustring result = launcher.of_get_shellexecute(u(file), verb);
        EXPECT_EQ(host::to_utf8(result), command) << file;
        // A success must raise no box. A failure raises exactly one box, with the fixed title and
        // a stop-sign icon.
        if (box == nullptr) {
            EXPECT_TRUE(boxes().empty()) << file;
            continue;
        }
        ASSERT_EQ(boxes().size(), 1u) << file;
        EXPECT_EQ(boxes()[0].title, u"of_Get_ShellExecute Error");
        EXPECT_EQ(boxes()[0].text, box);
        EXPECT_EQ(boxes()[0].kind, host::icon::stop_sign);
    }
}

// The tool prints the found command with a line end and exits 0. On failure it exits 1, writes
// nothing to stdout, and writes the box to stderr as "[title] text".
TEST(drovak_tool, shellcmd_prints_the_command_and_boxes_go_to_stderr) {
    auto found = test_support::run({DROVAK_TOOL_BIN, "shellcmd", "notes.dq1", "print"});
    EXPECT_EQ(found.exit_code, 0);
    EXPECT_EQ(found.out, record() + " --print \"notes.dq1\"\n");
    auto missing = test_support::run({DROVAK_TOOL_BIN, "shellcmd", "file.zzz"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("[of_Get_ShellExecute Error] There is no association for the "
                               "file type!"),
              std::string::npos)
        << missing.err;
}

// Launches in a fresh folder with its own record file.
class shell_launch : public ::testing::Test {
  protected:
    // Points DROVAK_RECORD at this test's own record file. Launched programs that append to it, as
    // prog.sh below does, then write into this test's folder.
    void SetUp() override { test_support::set_environment("DROVAK_RECORD", record_file()); }
    // Fails the test if any launched program is still around after it.
    void TearDown() override { EXPECT_TRUE(process_probe::no_children_within(10)); }
    std::string record_file() const { return (dir_ / "record").string(); }
    // Writes a small file under the test folder and returns its full path, for the cases that need
    // the document to exist.
    std::string document(const std::string& name) const {
        test_support::write_file(dir_ / name, "content\n");
        return (dir_ / name).string();
    }
    test_support::temp_dir dir_;
};

// As with the Windows call of the same name, a result above 32 means success. Returning in under
// 250 ms shows the call does not wait for the program. The ".dp1" command has an unquoted %1, so
// the lookup quotes the name and "a b.dp1" arrives as one argument.
TEST_F(shell_launch, shellexecute_starts_the_associated_program_without_waiting) {
    const std::string file = document("a b.dp1");
    const host::ustring name = u(file);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_GT(platform::ShellExecuteW(0, nullptr, &name, nullptr, nullptr, 3), 32);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(process_probe::wait_for_file(record_file(), 10), "[" + file + "][--flag]\n");
}

// A name full of quotes, semicolons, $() and backticks must arrive as one argument. The absence of
// a "pwned" file shows that no shell interpreted it.
TEST_F(shell_launch, a_hostile_name_stays_one_argument) {
    const std::string file = document("\"'; touch pwned; $(x) `y`.dq1");
    const host::ustring name = u(file);
    ASSERT_GT(platform::ShellExecuteW(0, nullptr, &name, nullptr, nullptr, 1), 32);
    EXPECT_EQ(process_probe::wait_for_file(record_file(), 10), "[" + file + "]\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

// The print verb's program exits 7. Later, the default-verb program outlasts 0.05 s, so that wait
// times out with 258.
TEST_F(shell_launch, shellrun_waits_for_the_program_itself_and_returns_its_code) {
    const std::string file = document("doc.dq1");
    process::n_runandwait launcher;
    EXPECT_EQ(launcher.of_shellrun(u(file), u"print", process::windowstate::normal), 7);
    // The record is there at once: the wait was for the program, not a launcher.
    EXPECT_EQ(test_support::read_file(record_file()), "[--print][" + file + "]\n");
    launcher.of_set_options(true, 0.05);
    EXPECT_EQ(launcher.of_shellrun(u(file), u"", 1), 258);
}

// The drovaktest scheme resolves through its own shell key. The query with "&" arrives as one
// argument. see_mask_nocloseprocess makes the call hand back hprocess, which the caller must wait
// on and close.
TEST_F(shell_launch, urls_go_to_the_scheme_handler) {
    const host::ustring url = u"drovaktest://host/path?q=1&r=2";
    platform::shellexecuteinfo info;
    info.fmask = platform::see_mask_nocloseprocess;
    info.lpfile = &url;
    ASSERT_EQ(platform::ShellExecuteExW(info), 1);
    EXPECT_GT(info.hinstapp, 32);
    ASSERT_NE(info.hprocess, 0u);
    EXPECT_EQ(platform::WaitForSingleObject(info.hprocess, 10000), platform::wait_object_0);
    platform::CloseHandle(info.hprocess);
    EXPECT_EQ(test_support::read_file(record_file()), "[drovaktest://host/path?q=1&r=2]\n");
}

// The relative "prog.sh" is resolved against lpdirectory. The parameters are split shell-style
// into "a" and "b c". The script writes $PWD and each argument in brackets, with no line end.
TEST_F(shell_launch, an_executable_gets_the_parameters_and_runs_in_the_directory) {
    const auto folder = dir_.path() / "work";
    std::filesystem::create_directory(folder);
    test_support::write_file(folder / "prog.sh",
                             "#!/bin/sh\nprintf '[%s]' \"$PWD\" \"$@\" >> \"$DROVAK_RECORD\"\n");
    std::filesystem::permissions(folder / "prog.sh", std::filesystem::perms::owner_all);
    const host::ustring file = u"prog.sh", parameters = u"a 'b c'", directory = u(folder.string());
    platform::shellexecuteinfo info;
    info.fmask = platform::see_mask_nocloseprocess;
    info.lpfile = &file;  // relative to the directory
    info.lpparameters = &parameters;
    info.lpdirectory = &directory;
    ASSERT_EQ(platform::ShellExecuteExW(info), 1);
    EXPECT_EQ(platform::WaitForSingleObject(info.hprocess, 10000), platform::wait_object_0);
    platform::CloseHandle(info.hprocess);
    EXPECT_EQ(test_support::read_file(record_file()), "[" + folder.string() + "][a][b c]");
}

// One refusal: the name, whether it is created, the verb, the expected shell code, and the
// expected last error.
struct refusal_case {
    const char* name;  // relative to the test folder; created when `exists`
    bool exists;
    const char16_t* verb;  // null: default verb
    std::intptr_t code;
    platform::dword error;
};

// Every refusal is checked three ways. ShellExecuteW returns the code. ShellExecuteExW returns 0,
// copies the code into hinstapp, sets the last error and leaves hprocess at 0. of_shellrun returns
// -1. A missing file gives 2, a missing folder gives 3, and everything else gives 31. The record
// file never appears, so nothing ran.
TEST_F(shell_launch, refusals_give_the_shell_s_codes) {
    for (const auto& [name, exists, verb, code, error] : std::initializer_list<refusal_case>{
             {"missing.dp1", false, nullptr, 2, platform::error_file_not_found},
             {"no-folder/missing.dp1", false, nullptr, 3, platform::error_path_not_found},
             {"data.zzz", true, nullptr, 31, platform::error_no_association},
             {"no-extension", true, nullptr, 31, platform::error_no_association},
             {"orphan.dn1", true, nullptr, 31, platform::error_no_association},
             {"doc.dq1", true, u"frobnicate", 31, platform::error_no_association},
         }) {
        const std::string path = exists ? document(name) : (dir_ / name).string();
        const host::ustring file = u(path);
        // A null verb means the default verb. ShellExecuteW gets nullptr for it, while of_shellrun
        // gets the empty string.
        const host::ustring verb_text = verb ? verb : u"";
        EXPECT_EQ(
            platform::ShellExecuteW(0, verb ? &verb_text : nullptr, &file, nullptr, nullptr, 1),
            code)
            << name;
        platform::shellexecuteinfo info;
        info.fmask = platform::see_mask_nocloseprocess;
        info.lpfile = &file;
        info.lpverb = verb ? &verb_text : nullptr;
        // Cleared first, so that a stale error cannot satisfy the check.
        platform::SetLastError(0);
        EXPECT_EQ(platform::ShellExecuteExW(info), 0) << name;
        EXPECT_EQ(info.hinstapp, code) << name;
        EXPECT_EQ(platform::GetLastError(), error) << name;
        EXPECT_EQ(info.hprocess, 0u);
        process::n_runandwait launcher;
        EXPECT_EQ(launcher.of_shellrun(file, verb_text, 1), -1) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(record_file()));
}

}  // namespace
