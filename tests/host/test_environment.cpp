/*
 * Checks host::environment_values and host::current_directory on any platform. A set TEMP comes
 * back unchanged, another keyword has no fallback once it is unset, and the working folder has no
 * trailing separator except at the root. scoped_env puts each variable back when the test ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/environment.h"
#include "locale_fixture.h"

namespace {

using host_tests::scoped_env;

TEST(environment_temp, is_taken_unchanged_when_set) {
    scoped_env temp("TEMP", "/var/tmp/");
    // The trailing slash of "/var/tmp/" is kept as it stands.
    EXPECT_EQ(host::environment_values(u"TEMP"), std::vector<host::ustring>{u"/var/tmp/"});
}

TEST(environment_values, other_keywords_have_no_fallback) {
    scoped_env set("DROVAK_TEST_VALUE", "uno");
    EXPECT_EQ(host::environment_values(u"DROVAK_TEST_VALUE"), std::vector<host::ustring>{u"uno"});
    test_support::set_environment("DROVAK_TEST_VALUE", std::nullopt);
    EXPECT_TRUE(host::environment_values(u"DROVAK_TEST_VALUE").empty());
    // An empty keyword gives an empty list, not an error.
    EXPECT_TRUE(host::environment_values(u"").empty());
}

TEST(environment_directory, has_no_trailing_separator_except_at_the_root) {
    const auto old = std::filesystem::current_path();
    test_support::temp_dir folder;
    std::filesystem::current_path(folder.path());
    // Compared with the canonical path because the temporary folder may be reached through links,
    // and current_directory is expected to give the resolved name.
    EXPECT_EQ(host::to_utf8(host::current_directory()),
              std::filesystem::canonical(folder.path()).string());
    const auto root = folder.path().root_path();
    std::filesystem::current_path(root);
    EXPECT_EQ(host::current_directory(), host::from_utf8(root.string()));
    std::filesystem::current_path(old);
}

}  // namespace
