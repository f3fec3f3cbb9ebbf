/*
 * Builds test zip archives and reads them back by running python3 with the zipfile scripts below,
 * passing one entry per line over stdin and stdout. Names and contents travel as lowercase hex,
 * and "-" stands for an empty value so that each line keeps its fields for split() and for stream
 * extraction. The other helpers edit a file's bytes in memory, make repeatable pseudo-random
 * content, snapshot a folder tree for comparison, and hold a file opened through the host's file
 * service.
 */
#include "support/archive_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "host/file.h"
#include "support/test_support.h"

namespace archive_test {
namespace {

// Each byte becomes two digits, high nibble first, so "\x1f" becomes "1f". The "-" for empty input
// keeps a field in place that the scripts would otherwise lose when splitting on whitespace.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// Reads ten fields per line: hex name, hex content, external attributes, a deflate flag, then year
// through second as ZipInfo's date_time tuple (f[4:10]). Entries are written in input order.
constexpr const char* writer_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for line in sys.stdin:
        f = line.split()
        name = bytes.fromhex(f[0]).decode('utf-8') if f[0] != '-' else ''
        data = bytes.fromhex(f[1]) if f[1] != '-' else b''
        info = zipfile.ZipInfo(name, tuple(int(x) for x in f[4:10]))
        info.external_attr = int(f[2])
        info.compress_type = zipfile.ZIP_DEFLATED if f[3] == '1' else zipfile.ZIP_STORED
        z.writestr(info, data)
)";

// Turns each name back into the bytes stored in the archive: UTF-8 when flag bit 0x800 is set,
// else cp437. The C++ side therefore compares raw bytes, not Python's decoding. flag_bits & 1 is
// the encryption bit.
constexpr const char* reader_script = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    print(raw.hex() or '-', i.file_size,
          i.compress_size, i.CRC, i.flag_bits & 1, int(i.is_dir()))
)";

}  // namespace

void python_zip(const std::filesystem::path& archive, const std::vector<entry>& entries) {
    std::ostringstream input;
    for (const auto& e : entries) {
        // The field order must match f[0]..f[9] in writer_script; unset dates come from entry's
        // defaults.
        input << hex(e.name) << ' ' << hex(e.content) << ' ' << e.external_attr << ' '
              << (e.deflate ? 1 : 0) << ' ' << e.year << ' ' << e.month << ' ' << e.day << ' '
              << e.hour << ' ' << e.minute << ' ' << e.second << '\n';
    }
    const auto result =
        test_support::run({"python3", "-c", writer_script, archive.string()}, input.str());
    // A fatal assertion here returns only from this helper, so the calling test goes on unless it
    // checks for fatal failures.
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

void python_zip_of_zeros(const std::filesystem::path& archive, const std::string& name,
                         std::uint64_t size) {
    // Deflated as it streams, with zip64 sizes from the start: nothing of it is ever whole.
    static constexpr const char* script = R"(import sys, zipfile
name, size = sys.argv[2], int(sys.argv[3])
block = bytes(1 << 24)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open(name, "w", force_zip64=True) as f:
        while size > 0:
            f.write(block[: min(size, len(block))])
            size -= len(block)
)";
    // The script writes 16 MiB zero blocks and trims the last one to what remains; 40 MiB is
    // written as 16 + 16 + 8. force_zip64 lets the size pass 4 GiB without being declared up
    // front.
    const auto result = test_support::run(
        {"python3", "-c", script, archive.string(), name, std::to_string(size)}, "", {}, {}, 300);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

std::vector<reported_entry> python_infolist(const std::filesystem::path& archive) {
    const auto result = test_support::run({"python3", "-c", reader_script, archive.string()});
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value; on failure the output is empty and no entries come back.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<reported_entry> entries;
    std::istringstream lines(result.out);
    std::string name_hex;
    int encrypted = 0, folder = 0;
    reported_entry e;
    // Reads six whitespace-separated fields per entry and stops at the first line that does not
    // parse.
    while (lines >> name_hex >> e.size >> e.packed >> e.crc >> encrypted >> folder) {
        // e is reused across lines; every other field is overwritten by the extraction, but the
        // name is built by appending.
        e.name.clear();
        // Hex pairs are decoded back to bytes, and "-" leaves the name empty.
        if (name_hex != "-")
            for (std::size_t i = 0; i + 1 < name_hex.size(); i += 2)
                e.name += static_cast<char>(std::stoi(name_hex.substr(i, 2), nullptr, 16));
        e.encrypted = encrypted != 0;
        e.folder = folder != 0;
        entries.push_back(e);
    }
    return entries;
}

// The whole file is read, patched in memory and written back, even when nothing matched.
int patch_bytes(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string bytes = test_support::read_file(file);
    int count = 0;
    // After each hit the search resumes one byte later in the already patched text, so a match may
    // overlap the bytes just replaced.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    test_support::write_file(file, bytes);
    return count;
}

void truncate_file(const std::filesystem::path& file, std::size_t size) {
    // substr clamps, so a size at or past the file's length rewrites the file unchanged.
    test_support::write_file(file, test_support::read_file(file).substr(0, size));
}

// A fixed seed gives the same bytes on every run for the same size; each byte is the low 8 bits of
// one 32-bit draw.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

host::ustring u(const std::filesystem::path& path) {
    return host::from_utf8(path.string());
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const auto relative = std::filesystem::relative(item.path(), folder).string();
        // The lock is skipped only while empty, so a lock with content still shows up in the
        // snapshot.
        if (relative == ".drovak.lock" && std::filesystem::file_size(item.path()) == 0) continue;
        // Tested before is_regular_file, which follows the link; a symlink is recorded by its
        // target, not by the target's content.
        if (item.is_symlink())
            files.emplace_back(relative,
                               "-> " + std::filesystem::read_symlink(item.path()).string());
        else if (item.is_regular_file())
            files.emplace_back(relative, test_support::read_file(item.path()));
        else
            files.emplace_back(relative + "/", "");
    }
    // Sorting makes the result independent of the order in which the directory iterator visits
    // entries.
    std::sort(files.begin(), files.end());
    return files;
}

open_file::open_file(const std::filesystem::path& path)
    : number_(host::file_open(u(path), host::file_mode::stream, host::file_access::read,
                              host::file_lock::shared)) {}

// Only numbers of 1 and above count as open; any other number is never passed to file_close.
open_file::~open_file() {
    if (number_ >= 1) host::file_close(number_);
}

}  // namespace archive_test
