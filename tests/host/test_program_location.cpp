/*
 * Checks that the reported program folder is a nonempty absolute path which, joined with the test
 * binary's file name, names that same running binary.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/file.h"
#include "host/program_location.h"

namespace {

TEST(program_folder, holds_the_running_program) {
    const std::filesystem::path self = ::testing::internal::GetArgvs().front();
    const host::ustring folder = host::program_folder();
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path named(host::native_path(folder));
    EXPECT_TRUE(named.is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(named / self.filename(), self));
}

}  // namespace
