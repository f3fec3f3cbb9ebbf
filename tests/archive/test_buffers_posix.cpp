// A size the caller claims for n_zlib's uncompress costs no memory until the data proves it,
// checked in a child process whose address space is too small for the claim.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "archive/n_zlib.h"
#include "support/test_support.h"

namespace {

// Run in a child limited to 512 MiB of address space: exits 0 when a 4 GiB claim on a
// 100-byte stream still gives its 100 bytes.
[[noreturn, maybe_unused]] void uncompress_with_small_address_space(const std::string& packed) {
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    archive::n_zlib zlib;
    host::blob dest;
    const bool done = zlib.of_uncompress(host::blob::from_string(packed), 0xFFFFFFFFu, dest);
    std::_Exit(done && dest.size() == 100 ? 0 : 1);
}

TEST(BuffersInLittleMemory, AClaimedSizeIsNotAllocatedBeforeTheDataProvesIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    const auto packed = test_support::run(
        {"python3", "-c", "import sys,zlib; sys.stdout.buffer.write(zlib.compress(b'q' * 100))"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EXIT(uncompress_with_small_address_space(packed.out), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
