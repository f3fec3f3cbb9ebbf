#pragma once
// The certificates of the TLS tests, made at test time: a server certificate for "localhost"
// signed by a certificate authority that the client trusts, and one signed by an authority
// nobody trusts. On Windows the trusted authority is the one the system's Root store holds
// (scripts/test-windows puts it into the Wine prefix); elsewhere it is made afresh and handed
// to the client through the environment.

#include <filesystem>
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

}  // namespace tls_test
