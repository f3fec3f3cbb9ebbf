// CreateFileW where POSIX lets anyone plant a symbolic link: a writer never follows one.

#include <gtest/gtest.h>

#include "platform/kernel32.h"
#include "support/test_support.h"

namespace {

using namespace platform;

TEST(Kernel32FilePosix, WritersDoNotFollowPlantedSymlinks) {
    const test_support::temp_dir dir;
    test_support::write_file(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", dir / "f.bin");
    EXPECT_EQ(CreateFileW(host::from_utf8((dir / "f.bin").string()), generic_write, 0, 0,
                          create_always, 0, 0),
              invalid_handle_value);
    EXPECT_EQ(test_support::read_file(dir / "victim"), "precious");
}

}  // namespace
