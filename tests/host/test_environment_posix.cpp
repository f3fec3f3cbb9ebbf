// The host's environment and what only POSIX systems have: private temporary folders by the
// XDG conventions, a removed working folder, working folders beyond the path limit of Windows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/environment.h"
#include "locale_fixture.h"

namespace {

using host_tests::scoped_env;

// Without TEMP the archive goes to a folder of the user's alone, never to a fixed name in the
// shared /tmp that another user could plant first.
struct private_folder_case {
    const char* label;
    bool runtime, cache;   // which of XDG_RUNTIME_DIR and XDG_CACHE_HOME are set
    bool plant_link;       // a link (to a folder of the attacker's choice) at runtime/drovak
    const char* expected;  // below the test folder
};

class environment_temp_fallback : public testing::TestWithParam<private_folder_case> {};

TEST_P(environment_temp_fallback, is_a_private_folder_of_the_user) {
    const auto& c = GetParam();
    test_support::temp_dir root;
    for (const char* sub : {"runtime", "cache", "home", "elsewhere"})
        std::filesystem::create_directory(root / sub);
    if (c.plant_link)
        std::filesystem::create_directory_symlink(root / "elsewhere", root / "runtime/drovak");
    scoped_env temp("TEMP", "");
    scoped_env runtime("XDG_RUNTIME_DIR", c.runtime ? (root / "runtime").string() : "");
    scoped_env cache("XDG_CACHE_HOME", c.cache ? (root / "cache").string() : "");
    scoped_env home("HOME", (root / "home").string());
    const auto expected = root / c.expected;
    EXPECT_EQ(host::environment_values(u"TEMP"),
              std::vector<host::ustring>{host::from_utf8(expected.string())});
    struct stat info {};
    ASSERT_EQ(lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    cases, environment_temp_fallback,
    testing::Values(private_folder_case{"runtime", true, true, false, "runtime/drovak"},
                    private_folder_case{"cache", false, true, false, "cache/drovak"},
                    private_folder_case{"home_cache", false, false, false, "home/.cache/drovak"},
                    private_folder_case{"planted_link", true, false, true, "home/.cache/drovak"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(environment_temp, an_existing_private_folder_is_tightened) {
    test_support::temp_dir root;
    std::filesystem::create_directory(root / "drovak");
    chmod((root / "drovak").c_str(), 0777);
    scoped_env temp("TEMP", "");
    scoped_env runtime("XDG_RUNTIME_DIR", root.path().string());
    EXPECT_EQ(host::environment_values(u"TEMP"),
              std::vector<host::ustring>{host::from_utf8((root / "drovak").string())});
    struct stat info {};
    ASSERT_EQ(stat((root / "drovak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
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
