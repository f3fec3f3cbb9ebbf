#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/environment.h"
#include "locale_fixture.h"

namespace {

using host_tests::scoped_env;

TEST(environment_temp, is_taken_unchanged_when_set) {
    scoped_env temp("TEMP", "/var/tmp/");
    EXPECT_EQ(host::environment_values(u"TEMP"), std::vector<host::ustring>{u"/var/tmp/"});
}

TEST(environment_temp, falls_back_to_the_temporary_folder) {
    // Unset or empty TEMP would put the archive at the drive root, which is not writable.
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        scoped_env temp("TEMP", value ? value : "");
        if (!value) unsetenv("TEMP");
        {
            scoped_env tmpdir("TMPDIR", "/custom/tmp");
            EXPECT_EQ(host::environment_values(u"TEMP"),
                      std::vector<host::ustring>{u"/custom/tmp"});
        }
        scoped_env tmpdir("TMPDIR", "");
        EXPECT_EQ(host::environment_values(u"TEMP"), std::vector<host::ustring>{u"/tmp"});
    }
}

TEST(environment_values, other_keywords_have_no_fallback) {
    scoped_env set("DROVAK_TEST_VALUE", "uno");
    EXPECT_EQ(host::environment_values(u"DROVAK_TEST_VALUE"), std::vector<host::ustring>{u"uno"});
    unsetenv("DROVAK_TEST_VALUE");
    EXPECT_TRUE(host::environment_values(u"DROVAK_TEST_VALUE").empty());
    EXPECT_TRUE(host::environment_values(u"").empty());
}

TEST(environment_directory, has_no_trailing_separator_except_at_the_root) {
    const auto old = std::filesystem::current_path();
    test_support::temp_dir folder;
    std::filesystem::current_path(folder.path());
    EXPECT_EQ(host::to_utf8(host::current_directory()),
              std::filesystem::canonical(folder.path()).string());
    std::filesystem::current_path("/");
    EXPECT_EQ(host::current_directory(), u"/");
    std::filesystem::current_path(old);
}

TEST(environment_directory, a_removed_folder_reads_as_dot) {
    // An empty name would put "\\" + file at the root of the file system.
    const auto old = std::filesystem::current_path();
    test_support::temp_dir folder;
    std::filesystem::create_directory(folder / "gone");
    std::filesystem::current_path(folder / "gone");
    std::filesystem::remove(folder / "gone");
    EXPECT_EQ(host::current_directory(), u".");
    std::filesystem::current_path(old);
}

TEST(environment_directory, reads_long_paths) {
    const auto old = std::filesystem::current_path();
    test_support::temp_dir folder;
    auto deep = std::filesystem::canonical(folder.path());
    for (int i = 0; i < 30; ++i) deep /= std::string(20, static_cast<char>('a' + i % 26));
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    EXPECT_EQ(host::to_utf8(host::current_directory()), deep.string());
    std::filesystem::current_path(old);
}

}  // namespace
