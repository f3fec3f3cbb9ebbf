// n_zlib adding a folder tree that holds symbolic links.

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/n_zlib.h"
#include "archive/zip_peers.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
namespace fs = std::filesystem;

TEST(ZipWriteLinks, LinkedFoldersAreSkippedAndALinkedFileGivesItsContent) {
    const test_support::temp_dir dir;
    fs::create_directories(dir / "tree/a");
    test_support::write_file(dir / "tree/top.txt", "top");
    test_support::write_file(dir / "tree/a/one.txt", "one");
    fs::create_directory_symlink("..", dir / "tree/a/loop");         // would never end
    fs::create_directory_symlink(dir.path(), dir / "tree/outside");  // would add the world
    fs::create_symlink("top.txt", dir / "tree/link.txt");
    const fs::path archive = dir / "out.zip";

    archive::n_zlib zlib;
    const std::uint32_t zip = zlib.of_zipopen(u(archive));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib.of_importfolder(zip, u(dir / "tree")), 0);
    EXPECT_EQ(zlib.of_zipclose(zip, u""), 0);

    EXPECT_EQ(zip_peers::sorted_names(archive),
              (std::vector<std::string>{"a/one.txt", "link.txt", "top.txt"}));
    std::string content;
    ASSERT_TRUE(zip_peers::unzip_extract(archive, "link.txt", "", content));
    EXPECT_EQ(content, "top");
}

}  // namespace
