#pragma once
// How each system's client comes to trust the TLS tests' certificate authority.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tls_test {

// The folder of the authority (ca.pem, ca.key) that the system's own trust store holds;
// nullopt when a new one is to be made instead, or, with the reason in `why`, when the client
// can trust none.
std::optional<std::filesystem::path> system_trusted_authority(std::string& why);
// The environment entries that make a program trust the authority `ca_pem`.
std::vector<std::string> environment_trusting(const std::filesystem::path& ca_pem);

}  // namespace tls_test
