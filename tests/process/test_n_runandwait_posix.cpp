// n_runandwait's shell run of a script, which runs through its "#!" line: POSIX only.

#include <gtest/gtest.h>

#include <filesystem>

#include "process/n_runandwait.h"
#include "process/process_probe.h"
#include "support/test_support.h"

namespace {

using process::n_runandwait;
using process::windowstate;

host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}

// The script sleeps 0.3 s and exits 9. That code comes back both with no verb and with "open". A
// 0.05 s limit with termination returns 258 before the script ends, and a script that does not
// exist gives -1.
TEST(n_runandwait, shellrun_of_an_executable_waits_for_it) {
    test_support::temp_dir dir;
    const auto script = dir / "job.sh";
    test_support::write_file(script, "#!/bin/sh\nsleep 0.3\nexit 9\n");
    // Gives the owner execute permission, which running the script directly through its "#!" line
    // needs.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    n_runandwait launcher;
    EXPECT_EQ(launcher.of_shellrun(u(script.string()), u"", windowstate::normal), 9);
    EXPECT_EQ(launcher.of_shellrun(u(script.string()), u"open", n_runandwait::sw_hide), 9);
    launcher.of_set_options(true, 0.05);
    EXPECT_EQ(launcher.of_shellrun(u(script.string()), u"", 1), 258);
    EXPECT_EQ(launcher.of_shellrun(u((dir / "missing.sh").string()), u"", 1), -1);
    EXPECT_TRUE(process_probe::no_children_within(5));
}

}  // namespace
