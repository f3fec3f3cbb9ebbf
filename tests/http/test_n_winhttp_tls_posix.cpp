// Where libcurl takes the authorities it trusts from: the bundle that CURL_CA_BUNDLE or
// SSL_CERT_FILE names, else the system's store, which does not hold the test authority.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "http/n_winhttp.h"
#include "support/http_fixture_server.h"
#include "support/test_certificates.h"
#include "support/test_support.h"

namespace {

// variable names the environment variable that is pointed at the test bundle; bytes and error are
// the expected result of the download.
struct bundle_case {
    const char* variable;  // null: none named
    std::uint32_t bytes;
    std::uint32_t error;
};

// Lets gtest print a case by its variable name.
void PrintTo(const bundle_case& c, std::ostream* out) {
    *out << (c.variable ? c.variable : "no variable");
}

class tls_bundle : public testing::TestWithParam<bundle_case> {
  protected:
    // Both variables are cleared before and after each test, so neither the machine's own settings
    // nor an earlier case affects the outcome.
    void SetUp() override {
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
            test_support::set_environment(name, std::nullopt);
    }
    void TearDown() override { SetUp(); }
};

// Certificates, server and bundle are made afresh for each case. The first trusting_environment
// entry is "NAME=path", and only the path after '=' is put into the case's variable.
TEST_P(tls_bundle, DecidesWhichAuthorityIsTrusted) {
    const auto& c = GetParam();
    test_support::temp_dir site;
    const tls_test::certificates made;
    http_test::fixture_server server(made.trusted_server(site.path()));
    const std::string bundle = made.trusting_environment().front();
    if (c.variable) test_support::set_environment(c.variable, bundle.substr(bundle.find('=') + 1));
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(
        client.geturl(host::from_utf8(server.url("/_/status/200?size=5", "https", "localhost")),
                      response),
        c.bytes);
    EXPECT_EQ(client.lasterrornum, c.error);
    // With no variable set, libcurl falls back to the system store, which lacks the test
    // authority. The send fails with 12175 and this security text.
    if (c.error) {
        EXPECT_EQ(host::to_utf8(client.lasterrortext),
                  "WinHttpSendRequest:\r\n\r\nA security error occurred\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(variables, tls_bundle,
                         testing::Values(bundle_case{"CURL_CA_BUNDLE", 5, 0},
                                         bundle_case{"SSL_CERT_FILE", 5, 0},
                                         bundle_case{nullptr, 0, 12175}),
                         [](const auto& test) {
                             return std::string(test.param.variable ? test.param.variable : "none");
                         });

}  // namespace
