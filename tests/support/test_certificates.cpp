/*
 * Builds the TLS tests' certificate folders by running the fixture script make_certificates.sh
 * once per folder, then hands out paths into them. The constructor asks the per-system
 * system_trusted_authority() first. A reason set there leaves both folders unmade, so callers
 * check unavailable() before starting servers. Otherwise the trusted folder is signed by the
 * authority that call returned, if any, and the untrusted one is made with no authority argument.
 */
#include "support/test_certificates.h"

#include <stdexcept>

namespace tls_test {
namespace {

// Runs the script without a shell, on the target folder and, when given, an existing authority's
// folder; a nonzero exit throws with the script's stderr, so set-up stops rather than leaving
// files missing.
void make(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& ca) {
    std::vector<std::string> argv{"sh", DROVAK_FIXTURES "/http/make_certificates.sh",
                                  folder.string()};
    if (ca) argv.push_back(ca->string());
    const auto made = test_support::run(argv);
    if (made.exit_code != 0) throw std::runtime_error("make_certificates.sh: " + made.err);
}

}  // namespace

certificates::certificates() {
    const auto authority = system_trusted_authority(unavailable_);
    // With a reason set nothing is made; the server getters still return paths, but to files that
    // do not exist.
    if (!unavailable_.empty()) return;
    make(folder_ / "trusted", authority);
    make(folder_ / "untrusted", std::nullopt);
}

http_test::server_options certificates::trusted_server(const std::filesystem::path& root) const {
    return {.root = root,
            .certificate = folder_ / "trusted/server.pem",
            .key = folder_ / "trusted/server.key"};
}

http_test::server_options certificates::untrusted_server(const std::filesystem::path& root) const {
    return {.root = root,
            .certificate = folder_ / "untrusted/server.pem",
            .key = folder_ / "untrusted/server.key"};
}

// On POSIX this is one CURL_CA_BUNDLE entry; on Windows it is empty.
std::vector<std::string> certificates::trusting_environment() const {
    return environment_trusting(folder_ / "trusted/ca.pem");
}

}  // namespace tls_test
