#pragma once
// Spanish and English locales (and a Spanish Latin-1 one) for tests that read the user's number
// conventions. They are generated once per run with localedef into a temporary folder (LOCPATH), so
// the tests do not depend on what the machine has installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace host_tests {

class scoped_env {
  public:
    scoped_env(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The folder holding es_ES.UTF-8, en_US.UTF-8 and es_ES.ISO-8859-1, or empty when they cannot be
// made.
inline const std::string& generated_locales() {
    static test_support::temp_dir folder;
    static const std::string path = [] {
        if (!test_support::have_program("localedef")) return std::string();
        const std::pair<const char*, const char*> locales[] = {
            {"es_ES", "UTF-8"}, {"en_US", "UTF-8"}, {"es_ES", "ISO-8859-1"}};
        for (const auto& [name, charset] : locales) {
            const std::string target = std::string(name) + "." + charset;
            const auto result = test_support::run(
                {"localedef", "-i", name, "-f", charset, (folder.path() / target).string()});
            if (result.exit_code != 0) return std::string();
        }
        return folder.path().string();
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

}  // namespace host_tests
