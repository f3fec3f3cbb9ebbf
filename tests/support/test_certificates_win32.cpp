// WinHTTP trusts what the Root store holds, and nothing can be handed to it otherwise: the
// authority is the one a test run put there, named by DROVAK_TRUSTED_TEST_CA.
#include <cstdlib>

#include "support/test_certificates.h"

namespace tls_test {

std::optional<std::filesystem::path> system_trusted_authority(std::string& why) {
    const char* folder = std::getenv("DROVAK_TRUSTED_TEST_CA");
    if (folder && *folder) return std::filesystem::path(folder);
    why =
        "no test certificate authority in the Root store: scripts/test-windows trusts one in "
        "its Wine prefix and names its folder in DROVAK_TRUSTED_TEST_CA (on Windows: trust one "
        "made by tests/fixtures/http/make_certificates.sh in a throw-away machine, likewise)";
    return std::nullopt;
}

std::vector<std::string> environment_trusting(const std::filesystem::path&) {
    return {};
}

}  // namespace tls_test
