// The status line while the update downloads, and how often it may change.

#include <gtest/gtest.h>

#include <clocale>

#include "ui/download_progress.h"

namespace {

// 1 MiB; the "MB" in the status text counts in these units.
constexpr std::uint64_t mib = 1024 * 1024;

struct status_case {
    const char* name;
    std::uint64_t received;
    // No value means the server announced no length.
    std::optional<std::uint64_t> total;
    const char16_t* shown;  // after "Actualizando. Por Favor Espere "
};

class download_status : public ::testing::TestWithParam<status_case> {};

TEST_P(download_status, reads_as_percent_and_megabytes) {
    // Fixes the numeric locale, so the expected text doesn't depend on the environment's.
    std::setlocale(LC_NUMERIC, "C");
    const auto& c = GetParam();
    EXPECT_EQ(ui::download_status_text(c.received, c.total),
              host::ustring(u"Actualizando. Por Favor Espere ") + c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    cases, download_status,
    ::testing::Values(status_case{"part", 12 * mib + 3 * mib / 10, 27 * mib + 4 * mib / 10,
                                  u"44% (12.3 de 27.4 MB)"},
                      // Whole percents are rounded down: 100 only once everything is in.
                      status_case{"one_byte_short", 1000 * mib - 1, 1000 * mib,
                                  u"99% (1,000.0 de 1,000.0 MB)"},
                      status_case{"all", 3 * mib, 3 * mib, u"100% (3.0 de 3.0 MB)"},
                      status_case{"more_than_announced", 3 * mib, 2 * mib, u"100% (3.0 de 2.0 MB)"},
                      status_case{"no_length", 5 * mib + mib / 2, std::nullopt, u"5.5 MB"},
                      status_case{"empty_length", 0, 0, u"0.0 MB"}),
    [](const auto& test) { return test.param.name; });

// 5 of 1000 is still 0%, so it waits for the second to pass; 10 of 1000 is a new percent (1%) and
// goes through. With no total, only the first report goes through at once.
TEST(progress_pacer, lets_through_new_percents_and_otherwise_one_report_a_second) {
    ui::progress_pacer pacer;
    EXPECT_TRUE(pacer.due(0, 1000));
    EXPECT_FALSE(pacer.due(5, 1000));  // still 0%, well within the second
    EXPECT_TRUE(pacer.due(10, 1000));  // 1%
    EXPECT_FALSE(pacer.due(11, 1000));
    ui::progress_pacer unknown;
    EXPECT_TRUE(unknown.due(1, std::nullopt));
    EXPECT_FALSE(unknown.due(2, std::nullopt));
}

// The second is measured from the last report let through: at 1 s the gate opens, and 1500 ms is
// only 500 ms after that, so it stays closed.
TEST(once_a_second, passes_the_first_change_and_then_one_a_second) {
    ui::once_a_second gate;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(gate.due(start));
    EXPECT_FALSE(gate.due(start + std::chrono::milliseconds(999)));
    EXPECT_TRUE(gate.due(start + std::chrono::seconds(1)));
    EXPECT_FALSE(gate.due(start + std::chrono::milliseconds(1500)));
}

}  // namespace
