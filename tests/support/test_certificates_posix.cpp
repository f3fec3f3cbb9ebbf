// libcurl trusts the bundle that CURL_CA_BUNDLE names: a new authority serves each test.
#include "support/test_certificates.h"

namespace tls_test {

std::optional<std::filesystem::path> system_trusted_authority(std::string&) {
    return std::nullopt;
}

std::vector<std::string> environment_trusting(const std::filesystem::path& ca_pem) {
    return {"CURL_CA_BUNDLE=" + ca_pem.string()};
}

}  // namespace tls_test
