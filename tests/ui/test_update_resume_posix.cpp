// A partial archive that is no longer the one a failed run left is never written again: a link
// planted at its name, or a file others may read or write, is set aside and the download made
// afresh, and whatever the link leads to stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/update_procedure.h"

namespace update_test {
namespace {

enum class tampering { link_to_elsewhere, readable_by_others };

class TamperedPartial : public UpdateProcedure, public ::testing::WithParamInterface<tampering> {};

TEST_P(TamperedPartial, IsNeverResumed) {
    serve(large_update());
    const std::uint64_t size = std::filesystem::file_size(site / "update.zip");
    test_support::write_file(site / "away", "");
    const std::string url =
        server().url("/_/ranges/update.zip?drop=" + std::to_string(size / 2) + "&down=away");
    ASSERT_EQ(update(url).exit_code, 1);
    const auto partial = temp / "actualizacion.zip";
    ASSERT_EQ(std::filesystem::file_size(partial), size / 2);

    const auto elsewhere = root / "elsewhere.zip";
    if (GetParam() == tampering::link_to_elsewhere) {
        std::filesystem::copy_file(partial, elsewhere);
        std::filesystem::remove(partial);
        std::filesystem::create_symlink(elsewhere, partial);
    } else {
        std::filesystem::permissions(partial, std::filesystem::perms(0644));
    }
    std::filesystem::remove(site / "away");
    const auto second = update(url);
    EXPECT_EQ(second.err, success_box);
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
    if (GetParam() == tampering::link_to_elsewhere) {
        EXPECT_EQ(std::filesystem::file_size(elsewhere), size / 2);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(partial)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TamperedPartial,
                         ::testing::Values(tampering::link_to_elsewhere,
                                           tampering::readable_by_others));

}  // namespace
}  // namespace update_test
