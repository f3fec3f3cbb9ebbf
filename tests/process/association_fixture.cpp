/*
 * Builds, once for the whole test program, a temporary tree of XDG data and configuration, then
 * points the XDG variables at it. The tree holds a MIME glob list, desktop entries that run a
 * recording script or /bin/echo, and a list of default applications. A global gtest environment
 * creates the tree in SetUp, before any test runs, and deletes it in TearDown. root() and
 * record_script() read the shared folder, so they work only between those two calls; SetUp itself
 * calls record_script() only after the folder exists.
 */
#include "process/association_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "support/test_support.h"

namespace association_fixture {
namespace {

// A function-local static, so SetUp, TearDown and the accessors all reach the same holder, which
// stays empty until SetUp fills it.
std::unique_ptr<test_support::temp_dir>& folder() {
    static std::unique_ptr<test_support::temp_dir> dir;
    return dir;
}

void write(const std::filesystem::path& path, const std::string& text) {
    // The tree starts empty, so parent folders such as data/applications are created before each
    // write.
    std::filesystem::create_directories(path.parent_path());
    test_support::write_file(path, text);
}

// Builds an entry with one MIME type. `extra` goes after the MimeType line, which lets the quoted
// entry add its Actions key and its action groups.
std::string desktop_entry(const std::string& name, const std::string& mime_type,
                          const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
           "\nMimeType=" + mime_type + ";\n" + extra;
}

class environment : public ::testing::Environment {
  public:
    void SetUp() override {
        folder() = std::make_unique<test_support::temp_dir>();
        const auto& base = folder()->path();
        // The script is run through /bin/sh, so it needs no execute bit.
        const std::string record = "/bin/sh " + record_script();
        write(record_script(),
              "sleep 0.3\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> "
              "\"$DROVAK_RECORD\"\nexit 7\n");
        // Each globs2 line reads weight:type:pattern. The last pattern has a two-part extension.
        write(base / "data/mime/globs2",
              "50:application/x-drovak-quoted:*.dq1\n"
              "50:application/x-drovak-plain:*.dp1\n"
              "50:application/x-drovak-bare:*.db1\n"
              "50:application/x-drovak-noapp:*.dn1\n"
              "50:application/x-drovak-env:*.de1\n"
              "50:text/x-drovak-tml:*.tml\n"
              "50:text/x-drovak-c:*.c\n"
              "50:application/x-drovak-double:*.ab.cd\n");
        const auto apps = base / "data/applications";
        write(apps / "drovak-quoted.desktop",
              desktop_entry("Quoted", "application/x-drovak-quoted", record + " \"%f\"",
                            "Actions=print;Edit-Me;\n\n[Desktop Action print]\nName=Print\n"
                            "Exec=" +
                                record +
                                " --print %f\n\n[Desktop Action Edit-Me]\n"
                                "Name=Edit\nExec=" +
                                record + " --edit %U %i %c\n"));
        write(apps / "drovak-plain.desktop",
              desktop_entry("Plain", "application/x-drovak-plain", record + " %u --flag"));
        write(apps / "drovak-bare.desktop",
              desktop_entry("Bare", "application/x-drovak-bare", record + " 100%%"));
        write(apps / "drovak-env.desktop",
              desktop_entry("Env", "application/x-drovak-env", "/bin/echo %%DROVAK_LONG%% %f"));
        write(apps / "drovak-tml.desktop",
              desktop_entry("Tml", "text/x-drovak-tml", "/bin/echo %F"));
        write(apps / "drovak-web.desktop",
              desktop_entry("Web", "x-scheme-handler/drovaktest", record + " %u"));
        write(base / "config/mimeapps.list",
              "[Default Applications]\n"
              "application/x-drovak-quoted=drovak-quoted.desktop\n"
              "application/x-drovak-plain=drovak-plain.desktop\n"
              "application/x-drovak-bare=drovak-bare.desktop\n"
              "application/x-drovak-env=drovak-env.desktop\n"
              "text/x-drovak-tml=drovak-tml.desktop\n"
              "x-scheme-handler/drovaktest=drovak-web.desktop\n");
        // Created although empty, so the folders named by XDG_DATA_DIRS and XDG_CONFIG_DIRS exist.
        std::filesystem::create_directories(base / "system-data");
        std::filesystem::create_directories(base / "system-config");
        test_support::set_environment("XDG_DATA_HOME", (base / "data").string());
        test_support::set_environment("XDG_CONFIG_HOME", (base / "config").string());
        test_support::set_environment("XDG_DATA_DIRS", (base / "system-data").string());
        test_support::set_environment("XDG_CONFIG_DIRS", (base / "system-config").string());
        // Unset, so no desktop-specific mimeapps list is looked for.
        test_support::set_environment("XDG_CURRENT_DESKTOP", std::nullopt);
    }
    void TearDown() override { folder().reset(); }
};

// Registering at namespace scope happens before main runs, and gtest takes ownership of the
// environment.
const auto* const installed = ::testing::AddGlobalTestEnvironment(new environment);

}  // namespace

// folder() is null before SetUp and after TearDown.
std::string root() {
    return folder()->path().string();
}

std::string record_script() {
    return (folder()->path() / "record.sh").string();
}

}  // namespace association_fixture
