/*
 * Turns the classic end of a closed archive into zip64 end records without touching anything
 * before it. It reads the last end_size + comment_size bytes and checks that they are an end
 * record carrying exactly that comment. If a zip64 locator already stands right before that end
 * record, the file is left alone. Otherwise it takes the directory's size and offset from the end
 * record and writes a zip64 end record, a locator and a new classic end record over the old one,
 * with the same comment. The file grows by the length of the zip64 records.
 */
#include "archive/zip64_end_records.h"

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "archive/zip_record_writer.h"

namespace archive {
namespace {

using namespace zip_format;

// A failed seek leaves the stream failed, so the read is skipped and the result is false.
bool read_at(std::fstream& file, std::uint64_t at, std::uint8_t* into, std::size_t count) {
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<bool>(file);
}

}  // namespace

bool add_zip64_end_records(const std::filesystem::path& path, std::uint64_t entries,
                           std::size_t comment_size) {
    std::error_code error;
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    // This also keeps the subtraction below from wrapping when the file is shorter than an end
    // record plus its comment.
    if (error || file_size < end_size + comment_size) return false;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return false;

    const std::uint64_t end_at = file_size - end_size - comment_size;
    std::vector<std::uint8_t> tail(end_size + comment_size);
    if (!read_at(file, end_at, tail.data(), tail.size())) return false;
    // The end record is found by its position, not by a search. The stored comment length at
    // offset 20 must match, which confirms that the position is right.
    if (read_le(tail.data(), 4) != end_signature || read_le(tail.data() + 20, 2) != comment_size)
        return false;
    if (end_at >= locator_size) {
        std::array<std::uint8_t, 4> signature{};
        if (!read_at(file, end_at - locator_size, signature.data(), signature.size())) return false;
        if (read_le(signature.data(), 4) == zip64_locator_signature) return true;
    }

    const std::uint64_t directory_size = read_le(tail.data() + 12, 4);
    const std::uint64_t directory_at = read_le(tail.data() + 16, 4);
    // The directory must end exactly where the end record starts, so that the new records can take
    // the end record's place. For example, a 1,000-byte directory at 5,000 needs the end record at
    // 6,000.
    if (directory_at + directory_size != end_at) return false;

    // With 65,535 entries or more, the records written are the zip64 ones.
    std::vector<std::uint8_t> records;
    // The comment is the tail's bytes after the end record, copied unchanged into the new classic
    // end record.
    zip_record_writer::append_end_records(records, entries, directory_size, directory_at,
                                          std::string(tail.begin() + end_size, tail.end()));

    // Writing starts over the old end record. The new bytes are longer than the old ones, so the
    // file is extended and nothing after them needs keeping.
    file.seekp(static_cast<std::streamoff>(end_at));
    file.write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size()));
    // The flush makes buffered write errors show in the stream state before it is returned.
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace archive
