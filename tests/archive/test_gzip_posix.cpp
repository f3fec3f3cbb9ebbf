// An expected size given to n_zlib's gzread costs no memory until the file proves it, checked
// in a child process whose address space is too small for the expectation.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "archive/n_zlib.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
namespace fs = std::filesystem;

// Run in a child limited to 512 MiB of address space: exits 0 when a 4 GiB expectation on a
// 100-byte stream still gives its 100 bytes.
[[noreturn, maybe_unused]] void gzread_with_small_address_space(const fs::path& file) {
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    archive::n_zlib zlib;
    const std::uint32_t handle = zlib.of_gzopen(u(file), u"rb");
    host::blob data;
    const std::int64_t count = zlib.of_gzread(handle, data, 0xFFFFFFFFu);
    std::_Exit(count == 100 && data.size() == 100 ? 0 : 1);
}

TEST(GzipInLittleMemory, AClaimedSizeIsNotAllocatedBeforeTheDataProvesIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    const test_support::temp_dir dir;
    test_support::write_file(dir / "small", std::string(100, 's'));
    ASSERT_EQ(test_support::run({"gzip", "-f", (dir / "small").string()}).exit_code, 0);
    EXPECT_EXIT(gzread_with_small_address_space(dir / "small.gz"), ::testing::ExitedWithCode(0),
                "");
#endif
}

}  // namespace
