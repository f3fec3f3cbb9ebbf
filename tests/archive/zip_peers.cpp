/*
 * Checks what other tools make of an archive by running them: Python's zipfile through python3 -c,
 * plus unzip and 7z, each through test_support::run, and turning their exit status and standard
 * output into results. Names and the archive comment travel as hex text, so bytes that are not
 * valid UTF-8 survive the pipe, and unhex turns them back. python_entries reads the listing as
 * whitespace-separated tokens in the order list_script prints them, so the script's field order
 * and the reads below must stay in step.
 */
#include "archive/zip_peers.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace zip_peers {
namespace {

// Each entry prints as one line of twelve fields: hex name, size, six date fields, external and
// internal attributes, flag bits and compression type. surrogateescape turns names Python could
// not decode back into their raw bytes.
constexpr const char* list_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        d = i.date_time
        print(i.filename.encode('utf-8', 'surrogateescape').hex(), i.file_size,
              d[0], d[1], d[2], d[3], d[4], d[5], i.external_attr, i.internal_attr,
              i.flag_bits, i.compress_type)
)";

// Takes the digits two at a time and drops a lone trailing character such as the newline print
// adds: "6869\n" has five characters, pairs start at 0 and 2, and 4 + 1 is not below 5, so the
// result is "hi". std::stoi throws on a pair that is not hex.
std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

std::vector<listed_entry> python_entries(const std::filesystem::path& archive) {
    const auto result = test_support::run({"python3", "-c", list_script, archive.string()});
    if (result.exit_code != 0) throw std::runtime_error("zipfile refused: " + result.err);
    std::vector<listed_entry> entries;
    std::istringstream lines(result.out);
    std::string hex;
    // Each pass reads one printed line, starting with its hex name; the loop ends when no further
    // token is found.
    while (lines >> hex) {
        listed_entry entry;
        entry.name = unhex(hex);
        lines >> entry.size;
        for (int& part : entry.date_time) lines >> part;
        lines >> entry.external_attr >> entry.internal_attr >> entry.flag_bits >>
            entry.compress_type;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> sorted_names(const std::filesystem::path& archive) {
    std::vector<std::string> names;
    for (const listed_entry& entry : python_entries(archive)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

long python_count(const std::filesystem::path& archive) {
    const auto result = test_support::run(
        {"python3", "-c", "import sys,zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
         archive.string()});
    // std::stol skips the trailing newline; any failure of Python gives -1 instead of a count.
    return result.exit_code == 0 ? std::stol(result.out) : -1;
}

std::string python_comment(const std::filesystem::path& archive) {
    const auto result = test_support::run(
        {"python3", "-c", "import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.hex())",
         archive.string()});
    // unhex drops the newline Python prints after the hex text.
    return unhex(result.out);
}

bool python_read(const std::filesystem::path& archive, const std::string& name,
                 const std::string& password, std::string& content) {
    // Python's `or None` turns an empty password into no password at all. content receives
    // standard output whether or not the read worked.
    const auto result = test_support::run(
        {"python3", "-c",
         "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
         "sys.stdout.buffer.write(z.read(sys.argv[2], pwd=sys.argv[3].encode() or None))",
         archive.string(), name, password});
    content = result.out;
    return result.exit_code == 0;
}

bool unzip_tests_ok(const std::filesystem::path& archive) {
    // -tqq tests every entry without printing, so only the exit status counts.
    return test_support::run({"unzip", "-tqq", archive.string()}).exit_code == 0;
}

bool sevenzip_tests_ok(const std::filesystem::path& archive, const std::string& password) {
    return test_support::run({"7z", "t", "-p" + password, archive.string()}).exit_code == 0;
}

bool unzip_extract(const std::filesystem::path& archive, const std::string& name,
                   const std::string& password, std::string& content) {
    // unzip -p writes the entry's bytes to standard output, and those become content even when
    // unzip fails.
    const auto result = test_support::run({"unzip", "-p", "-P", password, archive.string(), name});
    content = result.out;
    return result.exit_code == 0;
}

bool sevenzip_extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::string& password) {
    // Into the working folder: a path glued to "-o" would not be recognised as one where the
    // peer runs beside Wine and needs its host's name.
    return test_support::run({"7z", "x", "-y", "-p" + password, archive.string()}, "", {}, folder)
               .exit_code == 0;
}

}  // namespace zip_peers
