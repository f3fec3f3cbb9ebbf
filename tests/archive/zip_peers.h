#pragma once
// What the tools people already use make of an archive we wrote: Python's zipfile listing,
// `unzip -t`, `7z t`, and extraction with a password.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zip_peers {

struct listed_entry {
    std::string name;  // as Python decodes it (UTF-8 when flagged, else code page 437)
    std::uint64_t size = 0;
    std::array<int, 6> date_time{};  // year, month, day, hour, minute, second
    std::uint32_t external_attr = 0;
    std::uint32_t internal_attr = 0;
    std::uint32_t flag_bits = 0;
    int compress_type = 0;
};

// Every entry as Python's zipfile lists it, in archive order; throws when it cannot read it.
std::vector<listed_entry> python_entries(const std::filesystem::path& archive);
// The entries' names as Python decodes them, sorted.
std::vector<std::string> sorted_names(const std::filesystem::path& archive);
// How many entries Python finds (cheap for large archives); -1 when it cannot read it.
long python_count(const std::filesystem::path& archive);
// The archive comment's bytes as Python reads them.
std::string python_comment(const std::filesystem::path& archive);
// One entry's content through Python, with `password` when not empty; empty on failure.
bool python_read(const std::filesystem::path& archive, const std::string& name,
                 const std::string& password, std::string& content);

bool unzip_tests_ok(const std::filesystem::path& archive);
bool sevenzip_tests_ok(const std::filesystem::path& archive, const std::string& password = "");
// `unzip -p` of one entry; false when unzip refuses (wrong password, damage).
bool unzip_extract(const std::filesystem::path& archive, const std::string& name,
                   const std::string& password, std::string& content);
// `7z x` of the whole archive into `folder`; false when 7-Zip refuses.
bool sevenzip_extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::string& password);

}  // namespace zip_peers
