// The built drovak under the terminal backend, closed by a signal as a terminal closes it:
// SIGINT and SIGTERM are the closed window. Before the download the program ends without an
// update, during it the transfer stops within a second and nothing is left behind, during the
// extraction the update completes first; a close shows no box of its own. The input ends at
// once after the Enter (or without any Enter), which is no close.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>

#include "support/archive_builders.h"
#include "support/test_support.h"
#include "ui/update_procedure.h"

namespace {

struct close_case {
    const char* name;
    const char* input;
    const char* cue;  // what drovak has shown when the signal goes
    int signal_number;
    const char* query;  // of the slow route: the whole archive takes about 30 s at 4096
    bool updated;
};

void PrintTo(const close_case& c, std::ostream* out) {
    *out << c.name;
}

using UpdateClosedBySignal = update_test::SlowUpdate<close_case>;

TEST_P(UpdateClosedBySignal, EndsAsAClosedWindowDoes) {
    const auto& c = GetParam();
    const auto before = archive_test::snapshot(work);
    const auto result = test_support::run_signalled(
        drovak(slow_url(c.query)), c.input, {c.cue, c.signal_number}, environment(), work, 60);
    ASSERT_TRUE(result.signalled) << result.out << result.err;
    EXPECT_LT(result.after_signal, std::chrono::milliseconds(1500));
    EXPECT_FALSE(std::filesystem::exists(temp / "actualizacion.zip"));
    if (c.updated) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, update_test::success_box);
        EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
        return;
    }
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find("Bytes Bajados"), std::string::npos) << result.out;
    EXPECT_EQ(archive_test::snapshot(work), before);
}

INSTANTIATE_TEST_SUITE_P(cases, UpdateClosedBySignal,
                         ::testing::Values(close_case{"interrupt_in_the_countdown", "",
                                                      "[Actualizar]", SIGINT, "", false},
                                           close_case{"interrupt_in_the_download", "\n", " MB)",
                                                      SIGINT, "piece=4096&pause=0.1", false},
                                           close_case{"terminate_in_the_download", "\n", " MB)",
                                                      SIGTERM, "piece=4096&pause=0.1", false},
                                           close_case{"terminate_after_the_download", "\n",
                                                      "Bytes Bajados", SIGTERM, "pause=0", true}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
