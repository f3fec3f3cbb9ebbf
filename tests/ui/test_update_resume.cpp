// A download that breaks off, with the built drovak against the loopback server's byte ranges:
// continued within the run, or kept in the temporary folder when the server stays away and
// resumed by the next run for the same address, unless the archive changed meanwhile. The
// server writes down what it sent for each answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "archive/zip_catalog.h"
#include "ui/update_procedure.h"

namespace update_test {
namespace {

enum class second_run { none, same_archive, changed_archive, other_address };

struct resume_case {
    const char* label;
    bool server_stays_away;  // every continuation of the first run is refused
    second_run then;
    bool resumed;  // the second run asks for the rest only
};

class UpdateResume : public UpdateProcedure, public ::testing::WithParamInterface<resume_case> {
  protected:
    // The bytes the server sent for each answer so far.
    std::vector<std::uint64_t> sent() const {
        std::istringstream lines(test_support::read_file(record));
        std::vector<std::uint64_t> counts;
        for (std::uint64_t count = 0; lines >> count;) counts.push_back(count);
        return counts;
    }
    // The server's record of what it sent, in the folder it serves.
    std::filesystem::path record = site / "sent";
};

TEST_P(UpdateResume, EndsWithTheWholeArchiveAndKeepsNothingOnceDone) {
    const resume_case& c = GetParam();
    serve(large_update());
    const std::uint64_t size = std::filesystem::file_size(site / "update.zip");
    // While the server stays away every request after the drop is refused: the first run fails.
    const std::filesystem::path away = site / "away";
    if (c.server_stays_away) test_support::write_file(away, "");
    const std::string query = "?drop=" + std::to_string(size / 2) + "&down=away&sent=sent";
    const std::string url = server().url("/_/ranges/update.zip" + query);

    const auto first = update(url);
    if (!c.server_stays_away) {
        EXPECT_EQ(first.err, success_box);
        EXPECT_EQ(archive_test::snapshot(work).size(), 3u);
        EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.partial"));
        return;
    }
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_NE(first.err.find("Sin Conexión al Servidor"), std::string::npos) << first.err;
    EXPECT_EQ(std::filesystem::file_size(temp / "actualizacion.zip"), size / 2);
    EXPECT_TRUE(std::filesystem::exists(temp / "actualizacion.partial"));
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.4");

    std::filesystem::remove(away);
    if (c.then == second_run::changed_archive)
        serve(
            {{"programa.exe", "version 2.5 rebuilt"}, {"datos.bin", archive_test::noise(1 << 19)}});
    const std::size_t answers = sent().size();
    const auto second = update(server().url(
        "/_/ranges/update.zip" + query + (c.then == second_run::other_address ? "&other=1" : "")));
    EXPECT_EQ(second.err, success_box);
    const std::string expected_program =
        c.then == second_run::changed_archive ? "version 2.5 rebuilt" : "version 2.5";
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), expected_program);
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.partial"));
    const std::vector<std::uint64_t> counts = sent();
    const std::uint64_t second_bytes = std::accumulate(
        counts.begin() + static_cast<std::ptrdiff_t>(answers), counts.end(), std::uint64_t{0});
    const std::uint64_t second_size = std::filesystem::file_size(site / "update.zip");
    // The second run asks for the archive's end before the rest of its body.
    const std::uint64_t end_first = std::min(second_size, archive::end_records_span);
    EXPECT_EQ(second_bytes, (c.resumed ? size - size / 2 : second_size) + end_first)
        << test_support::read_file(record) << second.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateResume,
    ::testing::Values(
        resume_case{"ContinuedWithinTheRun", false, second_run::none, false},
        resume_case{"ResumedByTheNextRun", true, second_run::same_archive, true},
        resume_case{"ChangedArchiveStartsOver", true, second_run::changed_archive, false},
        resume_case{"OtherAddressStartsAfresh", true, second_run::other_address, false}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace update_test
