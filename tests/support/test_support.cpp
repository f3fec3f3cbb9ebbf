/*
 * Implements the test helpers that are the same on every system: the self-removing temporary
 * folder, whole-file reads and writes, and the scoped environment variable, which relies on the
 * per-system set_environment().
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

temp_dir::temp_dir() {
    // A name nobody else has made yet: create_directory reports whether this call made it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    // Tries up to 100 random eight-character names from 36 symbols; a name that already exists
    // only makes create_directory return false, and 100 misses throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "drovak-test-";
        for (int i = 0; i < 8; ++i)
            name.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36]);
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            // Owner-only access; a failure here is ignored and the folder is still used.
            std::filesystem::permissions(base / name, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // Folders a test made read-only must become writable again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links to folders are skipped so that permissions outside the tree stay untouched.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// A missing or unreadable file yields an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// old_ stays nullopt when the variable was unset, so the destructor removes it rather than leaving
// it set to an empty value.
scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment(name, value);
}

scoped_env::~scoped_env() {
    set_environment(name_, old_);
}

}  // namespace test_support
