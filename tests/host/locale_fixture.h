#pragma once
// Spanish and English locales (and a Spanish Latin-1 one) for tests that read the user's
// conventions. They are generated with localedef and found through LOCPATH, so the tests do not
// depend on what the machine has installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace host_tests {

using test_support::scoped_env;

// The folder holding es_ES.UTF-8, en_US.UTF-8 and es_ES.ISO-8859-1, or empty when they cannot
// be made. CTest runs every test in a process of its own, so the locales are made once into a
// shared folder (built aside, then renamed into place) and reused.
inline const std::string& generated_locales() {
    static const std::string path = []() -> std::string {
        const auto shared = std::filesystem::temp_directory_path() /
                            ("drovak-test-locales-" + test_support::user_tag());
        // The Windows build takes the user's conventions from the system, not from LC_*.
        if (test_support::under_wine()) return {};
        if (std::filesystem::exists(shared / "ready")) return shared.string();
        if (!test_support::have_program("localedef")) return {};
        test_support::temp_dir building;
        const std::pair<const char*, const char*> locales[] = {
            {"es_ES", "UTF-8"}, {"en_US", "UTF-8"}, {"es_ES", "ISO-8859-1"}};
        for (const auto& [name, charset] : locales) {
            const std::string target = std::string(name) + "." + charset;
            const auto result = test_support::run(
                {"localedef", "-i", name, "-f", charset, (building.path() / target).string()});
            if (result.exit_code != 0) return {};
        }
        test_support::write_file(building / "ready", "");
        std::error_code taken;  // another test process may have put its folder there first
        std::filesystem::rename(building.path(), shared, taken);
        return std::filesystem::exists(shared / "ready") ? shared.string() : std::string();
    }();
    return path;
}

// Makes `locale` the user's locale for the scope of one test.
class user_locale {
  public:
    explicit user_locale(const std::string& locale)
        : locpath_("LOCPATH", generated_locales()), all_("LC_ALL", locale) {}

  private:
    scoped_env locpath_;
    scoped_env all_;
};

// Why generated_locales() is empty, for a skipped test to say.
inline std::string why_no_locales() {
    return test_support::under_wine()
               ? "Windows takes the user's conventions from the system's settings, not from "
                 "generated locales"
               : "localedef cannot make the test locales";
}

}  // namespace host_tests
