#pragma once
// Archives for the tests, written at test time by Python's zipfile, Info-ZIP zip and
// 7-Zip, and small byte-level surgery on them to make corrupt or hostile archives.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/text.h"

namespace archive_test {

struct entry {
    std::string name;     // UTF-8
    std::string content;  // bytes
    std::uint32_t external_attr = 0x20;
    bool deflate = true;
    int year = 2021, month = 6, day = 15, hour = 10, minute = 30, second = 44;
};

// Writes `entries` with Python's zipfile, in order.
void python_zip(const std::filesystem::path& archive, const std::vector<entry>& entries);

// Writes an archive of one entry `name` of `size` zero bytes with Python's zipfile (a few MB for
// gigabytes: zeros deflate a thousand to one).
void python_zip_of_zeros(const std::filesystem::path& archive, const std::string& name,
                         std::uint64_t size);

// What Python's zipfile reports for each entry: name, sizes, CRC, encryption flag.
struct reported_entry {
    std::string name;
    std::uint32_t size = 0, packed = 0, crc = 0;
    bool encrypted = false, folder = false;
};
std::vector<reported_entry> python_infolist(const std::filesystem::path& archive);

// Replaces every occurrence of `from` by `to` (same length) in the file's bytes; the count.
int patch_bytes(const std::filesystem::path& file, const std::string& from, const std::string& to);

// A file's content cut to its first `size` bytes.
void truncate_file(const std::filesystem::path& file, std::size_t size);

// Bytes that deflate poorly, so that compressed data is about as long as the content.
std::string noise(std::size_t size, std::uint32_t seed = 1);

// The UTF-16 form of a path, as n_zlib takes it.
host::ustring u(const std::filesystem::path& path);

// Every file below `folder` with its content, relative names sorted. The update lock that an
// updated folder keeps for good (".drovak.lock", empty) is left out.
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& folder);

// `path` opened for reading through the host's file service, as the updater holds its
// archive; closed with this object.
class open_file {
  public:
    explicit open_file(const std::filesystem::path& path);
    ~open_file();
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    int number() const { return number_; }

  private:
    int number_ = -1;
};

}  // namespace archive_test
