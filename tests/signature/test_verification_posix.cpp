// A legacy signature covers the archive's bytes themselves, which are checked where the file
// lies: a process that may take far less memory than the archive's size still verifies it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "signature/public_key.h"
#include "signature/verification.h"
#include "support/archive_builders.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

// The process's data segment and private maps so far, in bytes (the sanitizers' maps count).
rlim_t data_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

TEST(LegacyVerification, TakesNoCopyOfTheArchive) {
    test_support::temp_dir dir;
    const auto keys = signing_test::make_key_pair(dir.path(), "k");
    test_support::write_file(dir / "a.zip", archive_test::noise(1 << 20));
    std::filesystem::resize_file(dir / "a.zip", std::uintmax_t{256} << 20);
    signing_test::sign(keys, dir / "a.zip", "timestamp:1796724000",
                       signing_test::signature_form::legacy);
    const auto key = signature::parse_public_key_file(test_support::read_file(keys.public_file));
    ASSERT_TRUE(key);
    const archive_test::open_file archive(dir / "a.zip");
    const host::ustring signature_file = host::from_utf8((dir / "a.zip.minisig").string());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 32 MiB more than the process holds already: an eighth of the archive.
        const rlim_t limit = data_in_use() + (rlim_t{32} << 20);
        const rlimit data{limit, limit};
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(2);
        const auto result =
            signature::verify_signature_file(archive.number(), signature_file, *key);
        _exit(result.check == signature::signature_check::good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
