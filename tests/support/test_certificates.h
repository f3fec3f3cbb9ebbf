#pragma once
// The certificates of the TLS tests, made at test time: a server certificate for "localhost"
// signed by a certificate authority that the client trusts, and one signed by an authority
// nobody trusts. On Windows the trusted authority is the one the system's Root store holds
// (scripts/test-windows puts it into the Wine prefix); elsewhere it is made afresh and handed
// to the client through the environment.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace tls_test {

class certificates {
  public:
    certificates();
    // Why no client here trusts a test authority (nothing is made then), or "".
    const std::string& unavailable() const { return unavailable_; }
    // A fixture server on `root` that shows the trusted, or the untrusted, certificate.
    http_test::server_options trusted_server(const std::filesystem::path& root) const;
    http_test::server_options untrusted_server(const std::filesystem::path& root) const;
    // "NAME=VALUE" entries under which a program trusts the authority (none where the
    // system's store already does).
    std::vector<std::string> trusting_environment() const;

  private:
    test_support::temp_dir folder_;
    std::string unavailable_;
};

// Per system (test_certificates_posix.cpp, _win32.cpp):
// The folder of the authority (ca.pem, ca.key) that the system's own trust store holds;
// nullopt when a new one is to be made instead, or, with the reason in `why`, when the client
// can trust none.
std::optional<std::filesystem::path> system_trusted_authority(std::string& why);
// The environment entries that make a program trust the authority `ca_pem`.
std::vector<std::string> environment_trusting(const std::filesystem::path& ca_pem);

}  // namespace tls_test
