// The download of the built drovak under the terminal backend against a loopback server that
// sends slowly: progress on the status line while it runs, and two updates started together.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/archive_builders.h"
#include "support/test_support.h"
#include "ui/update_procedure.h"

namespace {

using update_test::UpdateProcedure;
using clock_type = std::chrono::steady_clock;

// Splits `text` at each '\n' and keeps the lines that begin with `start`, without their newline. A
// last piece with no newline is kept too, and text ending in '\n' gives no empty last line. For
// example, "a\nab\nb" with "a" gives {"a", "ab"}.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        // When no newline is left, `end` is npos and is used as the length, so substr takes the
        // rest of the text.
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        if (line.starts_with(start)) found.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return found;
}

// One download pace: the slow route's query and a regex that each progress line after the first
// must match whole.
struct pace_case {
    const char* name;
    const char* query;     // of the slow route
    const char* progress;  // what every progress line looks like after the status text
};

using UpdateDownloadPace = update_test::SlowUpdate<pace_case>;

TEST_P(UpdateDownloadPace, ShowsProgressOnTheStatusLineAtMostOnceASecond) {
    const auto started = clock_type::now();
    const auto result = update(slow_url(GetParam().query));
    // Truncated to whole seconds, so a run of 3.9 s counts as 3.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - started).count();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");

    const auto progress = lines_starting(result.out, "Actualizando. Por Favor Espere ");
    // The plain status line, then the download's own.
    ASSERT_GE(progress.size(), 3u) << result.out;
    EXPECT_EQ(progress.front(), "Actualizando. Por Favor Espere ");
    // The plain line and at most one progress line per second, plus one more for the truncated
    // second. A 3.9 s run allows 5 lines.
    EXPECT_LE(progress.size(), static_cast<std::size_t>(seconds) + 2) << result.out;
    // 31 is the length of the "Actualizando. Por Favor Espere " prefix, so only the progress text
    // after it is matched.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_TRUE(std::regex_match(progress[i].substr(31), std::regex(GetParam().progress)))
            << progress[i];
    // The summary must be a line of its own, and its seconds may use either '.' or ',' as the
    // decimal mark.
    EXPECT_TRUE(
        std::regex_search(result.out, std::regex("\nBytes Bajados: [0-9]+ en [0-9.,]+ Seg.\n")))
        << result.out;
}

// "announced_length" expects a percentage and the megabytes of a 1.0 MB total. "no_length" asks
// the route for length=0 and expects only the megabytes received so far.
INSTANTIATE_TEST_SUITE_P(
    cases, UpdateDownloadPace,
    ::testing::Values(pace_case{"announced_length", "piece=65536&pause=0.2",
                                R"([0-9]{1,3}% \([0-9]+[.,][0-9] de 1[.,]0 MB\))"},
                      pace_case{"no_length", "piece=65536&pause=0.2&length=0",
                                R"([0-9]+[.,][0-9] MB)"}),
    [](const auto& test) { return test.param.name; });

TEST_F(UpdateProcedure, OfTwoUpdatesStartedTogetherOneRunsAndTheOtherChangesNothing) {
    serve(update_test::large_update());
    const std::string url = slow_url("piece=65536&pause=0.4");
    test_support::command_result first;
    // `first` is written on this thread and read only after join().
    std::thread running([&] { first = update(url); });
    // The second starts once the first is downloading.
    for (int i = 0; i < 200 && !std::filesystem::exists(temp / "actualizacion.zip"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above lasts at most 200 × 50 ms = 10 s; if the archive never appears, the second
    // run starts anyway and the checks below fail.
    const auto second = update(url);
    // Read before join(): if the first run's temporary archive is still there, the second run
    // ended while the first was downloading.
    const bool first_still_downloading = std::filesystem::exists(temp / "actualizacion.zip");
    running.join();

    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err,
              "[Aviso] Error Actualizando. Otra Actualización está en Curso. Intente mas Tarde\n");
    EXPECT_EQ(second.out.find("Bytes Bajados"), std::string::npos);
    EXPECT_TRUE(first_still_downloading);  // the second did not delete the first one's archive
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n");
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
}

}  // namespace
