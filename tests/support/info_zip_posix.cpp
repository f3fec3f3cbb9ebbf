/*
 * Builds an archive with Info-ZIP from a freshly emptied folder, with every file given the same
 * fixed modification time so that only the access time set by the caller varies between archives.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/info_zip.h"
#include "support/test_support.h"

namespace archive_test {

void info_zip(const std::filesystem::path& archive, const std::vector<entry>& entries,
              const std::filesystem::path& folder, long access_time) {
    // Clearing the folder keeps files from earlier calls out of the archive; the old archive is
    // removed because zip would add to an existing one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& e : entries) test_support::write_file(folder / e.name, e.content);
    std::filesystem::remove(archive);
    // "@1600000000" is seconds since 1970. The * glob skips dotfiles, so entry names starting with
    // "." get no set times.
    const auto made = test_support::shell(
        "cd '" + folder.string() + "' && touch -m -d @1600000000 * && touch -a -d @" +
        std::to_string(access_time) + " * && zip -q -r '" + archive.string() + "' .");
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

}  // namespace archive_test
