// minizip's reading interface behind 32-bit handles. Entries are opened raw and read through
// entry_reader, which does the decryption, inflation and checks.

#include <minizip/unzip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/buffered_archive_input.h"
#include "archive/entry_reader.h"
#include "archive/zip64_extra.h"
#include "archive/zip_text.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/handle_table.h"

namespace archive::bindings {
namespace {

constexpr std::uint32_t flag_encrypted = 0x1;
constexpr std::uint32_t flag_data_descriptor = 0x8;
constexpr std::uint32_t flag_strong_encryption = 0x40;
constexpr std::uint32_t flag_utf8 = 0x800;
constexpr uLong longest_field = 0xFFFF;  // the zip format's limit for names, extras, comments

// Name of an entry as a C string: minizip and its callers stop at the first NUL byte.
std::string c_string(const char* bytes, std::size_t length) {
    return std::string(bytes, std::find(bytes, bytes + length, '\0'));
}

// Reusable buffers for names, extra fields and comments: a listing reads one name per entry, and a
// fresh 64 KiB buffer for each would cost more than the reading itself.
enum scratch_use { name_buffer, comment_buffer, extra_buffer };
char* scratch(scratch_use which, std::size_t size) {
    thread_local std::vector<char> buffers[3];
    if (buffers[which].size() < size + 1) buffers[which].resize(size + 1);
    return buffers[which].data();
}

std::string ascii_upper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Where the first entry of each name is, so that locating an entry does not walk the whole
// central directory each time (an archive of n entries extracted by name would cost n^2).
struct name_index {
    std::unordered_map<std::string, unz64_file_pos> exact;
    std::unordered_map<std::string, unz64_file_pos> folded;
};

// The current entry's record as last read, with its whole name and comment: an extraction asks
// for the same entry's record several times (its name, then its flags and sizes to open it),
// and minizip reads it afresh from the central directory each time.
struct entry_record {
    ZPOS64_T at = ~ZPOS64_T{0};  // where in the central directory; ~0 for none yet
    unz_file_info64 info{};
    std::string name, comment;
};

struct unz_archive {
    unzFile file = nullptr;  // null for an archive without entries, which minizip cannot open
    entry_record current;
    std::string empty_archive_comment;
    std::unique_ptr<entry_reader> reader;
    std::optional<name_index> index;
    // The host's file that minizip reads through; closed with the archive when opened here.
    int source = -1;
    bool owns_source = false;

    ~unz_archive() {
        reader.reset();
        if (file) unzClose(file);
        if (owns_source) host::file_close(source);
    }
    void drop_reader() { reader.reset(); }
};

// minizip never finds an end record at the very start of the file, so an archive with no
// entries (nothing but that record and its comment) is recognised here; its comment or nothing.
std::optional<std::string> empty_archive(int source) {
    constexpr std::size_t record_size = 22;
    std::string bytes(record_size + 0xFFFF + 1, '\0');
    const long got = host::file_read_at(source, 0, bytes.data(), bytes.size());
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    if (bytes.size() < record_size || bytes.compare(0, 4, "PK\x05\x06") != 0) return std::nullopt;
    const auto field = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // No disks, no entries, no central directory, and the comment runs to the file's end.
    for (std::size_t at = 4; at < 20; at += 2)
        if (field(at) != 0) return std::nullopt;
    if (record_size + field(20) != bytes.size()) return std::nullopt;
    return bytes.substr(record_size);
}

host::handle_table<unz_archive>& archives() {
    static host::handle_table<unz_archive> table;
    return table;
}

// The current entry's record with its zip64 sizes applied, or null with minizip's error in
// `result`. minizip reads the zip64 field only where a size equals (unsigned long)-1, which on
// 64-bit systems no 32-bit field ever does, so an entry written with zip64 sizes would keep
// 0xFFFFFFFF as its size. A marked size without a zip64 value stays as stated, as other
// readers take it.
const entry_record* current_record(unz_archive& archive, int& result) {
    unz64_file_pos position{};
    result = unzGetFilePos64(archive.file, &position);
    if (result != UNZ_OK) return nullptr;
    entry_record& record = archive.current;
    if (record.at == position.pos_in_zip_directory) return &record;
    record.at = ~ZPOS64_T{0};
    char* name = scratch(name_buffer, longest_field);
    char* extra = scratch(extra_buffer, longest_field);
    char* comment = scratch(comment_buffer, longest_field);
    unz_file_info64 info{};
    result = unzGetCurrentFileInfo64(archive.file, &info, name, longest_field, extra, longest_field,
                                     comment, longest_field);
    if (result != UNZ_OK) return nullptr;
    zip64_fields fields;
    fields.uncompressed_size = info.uncompressed_size;
    fields.compressed_size = info.compressed_size;
    const auto extra_size = std::min<uLong>(info.size_file_extra, longest_field);
    const std::span<const std::uint8_t> block(reinterpret_cast<const std::uint8_t*>(extra),
                                              extra_size);
    // The sizes come first in the zip64 field; the offset is minizip's business.
    resolve_zip64(block, fields, has_offset_and_disk::no);
    info.uncompressed_size = fields.uncompressed_size;
    info.compressed_size = fields.compressed_size;
    record.info = info;
    record.name.assign(name, std::min<uLong>(info.size_filename, longest_field));
    record.comment.assign(comment, std::min<uLong>(info.size_file_comment, longest_field));
    record.at = position.pos_in_zip_directory;
    return &record;
}

name_index build_index(unz_archive& archive) {
    name_index index;
    unzFile file = archive.file;
    unz64_file_pos saved{};
    const bool had_current = unzGetFilePos64(file, &saved) == UNZ_OK;
    for (int result = unzGoToFirstFile(file); result == UNZ_OK; result = unzGoToNextFile(file)) {
        const entry_record* record = current_record(archive, result);
        unz64_file_pos position{};
        if (!record || unzGetFilePos64(file, &position) != UNZ_OK) break;
        const std::string name = c_string(record->name.data(), record->name.size());
        index.exact.try_emplace(name, position);
        index.folded.try_emplace(ascii_upper(name), position);
    }
    if (had_current) unzGoToFilePos64(file, &saved);
    return index;
}

const unz64_file_pos* find_in(const std::unordered_map<std::string, unz64_file_pos>& map,
                              const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

std::uint16_t low_half(uInt value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

void copy_record(const unz_file_info64& from, unz_fileinfo& to) {
    const auto clip = [](ZPOS64_T value) {
        return static_cast<std::uint32_t>(std::min<ZPOS64_T>(value, 0xFFFFFFFFu));
    };
    to.version = static_cast<std::uint32_t>(from.version);
    to.version_needed = static_cast<std::uint32_t>(from.version_needed);
    to.flag = static_cast<std::uint32_t>(from.flag);
    to.compression_method = static_cast<std::uint32_t>(from.compression_method);
    to.dosdate = static_cast<std::uint32_t>(from.dosDate);
    to.crc = static_cast<std::uint32_t>(from.crc);
    to.compressed_size = clip(from.compressed_size);
    to.uncompressed_size = clip(from.uncompressed_size);
    to.size_filename = static_cast<std::uint32_t>(from.size_filename);
    to.size_file_extra = static_cast<std::uint32_t>(from.size_file_extra);
    to.size_file_comment = static_cast<std::uint32_t>(from.size_file_comment);
    to.disk_num_start = static_cast<std::uint32_t>(from.disk_num_start);
    to.internal_fa = static_cast<std::uint32_t>(from.internal_fa);
    to.external_fa = static_cast<std::uint32_t>(from.external_fa);
    to.tmu_date = tm_unz{};
    to.tmu_date.tm_sec = low_half(from.tmu_date.tm_sec);
    to.tmu_date.tm_min = low_half(from.tmu_date.tm_min);
    to.tmu_date.tm_hour = low_half(from.tmu_date.tm_hour);
    to.tmu_date.tm_mday = low_half(from.tmu_date.tm_mday);
    to.tmu_date.tm_mon = low_half(from.tmu_date.tm_mon);
    to.tmu_date.tm_year = low_half(from.tmu_date.tm_year);
}

// Opens the current entry raw in minizip, which finds where its data starts behind the local
// header, and tells its facts; unz_ok or the library's error, and then nothing is open.
int open_current_raw(unz_archive& archive, entry_facts& facts) {
    archive.drop_reader();
    int info_result = UNZ_OK;
    const entry_record* record = current_record(archive, info_result);
    if (!record) return info_result;
    const unz_file_info64& info = record->info;
    if (info.flag & flag_strong_encryption) return unz_badzipfile;
    int method = 0;
    const int opened = unzOpenCurrentFile2(archive.file, &method, nullptr, 1);
    if (opened != UNZ_OK) return opened;
    facts.source = archive.source;
    facts.data_at = unzGetCurrentFileZStreamPos64(archive.file);
    facts.method = method;
    facts.crc = static_cast<std::uint32_t>(info.crc);
    facts.uncompressed_size = info.uncompressed_size;
    facts.compressed_size = info.compressed_size;
    facts.encrypted = (info.flag & flag_encrypted) != 0;
    facts.password_check = static_cast<std::uint8_t>(
        (info.flag & flag_data_descriptor) ? (info.dosDate >> 8) & 0xFF : (info.crc >> 24) & 0xFF);
    return UNZ_OK;
}

int open_current(std::uint32_t unzfile, const std::string* password) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->file) return unz_paramerror;
    entry_facts facts;
    const int opened = open_current_raw(*archive, facts);
    if (opened != UNZ_OK) return opened;
    if (facts.encrypted && !password) {
        unzCloseCurrentFile(archive->file);
        return unz_badpassword;
    }
    return entry_reader::open(archive->file, facts, facts.encrypted ? password : nullptr,
                              archive->reader);
}

}  // namespace

namespace {

std::uint32_t open_archive(int source, bool owns_source) {
    auto archive = std::make_shared<unz_archive>();
    archive->source = source;
    archive->owns_source = owns_source;
    zlib_filefunc64_def functions = buffered_archive_input();
    archive->file = unzOpen2_64(&archive->source, &functions);
    if (!archive->file) {
        auto comment = empty_archive(source);
        if (!comment) return 0;
        archive->empty_archive_comment = std::move(*comment);
    }
    return archives().add(std::move(archive));
}

}  // namespace

std::uint32_t unzopen(host::ustring_view filename) {
    if (filename.empty()) return 0;
    const int source = host::file_open(filename, host::file_mode::stream, host::file_access::read,
                                       host::file_lock::shared);
    if (source < 1) return 0;
    return open_archive(source, true);
}

std::uint32_t unzopen_file(int file) {
    return open_archive(file, false);
}

int unzclose(std::uint32_t unzfile) {
    auto archive = archives().remove(unzfile);
    if (!archive) return unz_paramerror;
    archive->drop_reader();
    const int result = archive->file ? unzClose(archive->file) : unz_ok;
    archive->file = nullptr;
    return result;
}

int unzgetglobalcomment(std::uint32_t unzfile, host::ustring& szcomment, std::uint32_t usizebuf) {
    const auto archive = archives().find(unzfile);
    if (!archive) return unz_paramerror;
    std::string buffer(usizebuf, '\0');
    const int result =
        archive->file
            ? unzGetGlobalComment(archive->file, buffer.data(), usizebuf)
            : static_cast<int>(archive->empty_archive_comment.copy(buffer.data(), usizebuf));
    if (result < 0) return result;
    szcomment = decode_zip_text(
        c_string(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(result), usizebuf)),
        false);
    return result;
}

int unzgotofirstfile(std::uint32_t unzfile) {
    const auto archive = archives().find(unzfile);
    if (!archive) return unz_paramerror;
    archive->drop_reader();
    return archive->file ? unzGoToFirstFile(archive->file) : unz_end_of_list_of_file;
}

int unzgotonextfile(std::uint32_t unzfile) {
    const auto archive = archives().find(unzfile);
    if (!archive) return unz_paramerror;
    archive->drop_reader();
    if (!archive->file) return unz_end_of_list_of_file;
    // minizip takes a count of 65,535 for "more than fit" and walks on until a header fails
    // to read, so an archive of exactly 65,535 entries would end its walk with an error.
    unz_global_info64 global{};
    unz64_file_pos position{};
    if (unzGetGlobalInfo64(archive->file, &global) == UNZ_OK && global.number_entry == 0xFFFF &&
        unzGetFilePos64(archive->file, &position) == UNZ_OK &&
        position.num_of_file + 1 == global.number_entry)
        return unz_end_of_list_of_file;
    return unzGoToNextFile(archive->file);
}

int unzgetcurrentfileinfo(std::uint32_t unzfile, unz_fileinfo& file_info, host::ustring& szfilename,
                          std::uint32_t filenamesize, host::ustring& comment,
                          std::uint32_t cmtsize) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->file) return unz_paramerror;
    int result = UNZ_OK;
    const entry_record* record = current_record(*archive, result);
    if (!record) return result;
    copy_record(record->info, file_info);
    const bool utf8 = (file_info.flag & flag_utf8) != 0;
    szfilename = decode_zip_text(
        c_string(record->name.data(), std::min<std::size_t>(record->name.size(), filenamesize)),
        utf8);
    comment = decode_zip_text(
        c_string(record->comment.data(), std::min<std::size_t>(record->comment.size(), cmtsize)),
        utf8);
    return UNZ_OK;
}

int unzgetcurrentsize(std::uint32_t unzfile, std::uint64_t& uncompressed_size) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->file) return unz_paramerror;
    int result = UNZ_OK;
    const entry_record* record = current_record(*archive, result);
    if (record) uncompressed_size = record->info.uncompressed_size;
    return result;
}

int unzlocatefile(std::uint32_t unzfile, host::ustring_view szfilename, int icase) {
    const auto archive = archives().find(unzfile);
    if (!archive) return unz_paramerror;
    archive->drop_reader();
    if (!archive->file) return unz_end_of_list_of_file;
    if (!archive->index) archive->index = build_index(*archive);
    const bool fold = icase == 2;
    const auto& map = fold ? archive->index->folded : archive->index->exact;
    // The name as the listing shows it may have come from UTF-8 or from the code page.
    const unz64_file_pos* position = nullptr;
    for (const std::string& bytes : {host::to_codepage(szfilename), host::to_utf8(szfilename)}) {
        position = find_in(map, fold ? ascii_upper(bytes) : bytes);
        if (position) break;
    }
    if (!position) return unz_end_of_list_of_file;
    return unzGoToFilePos64(archive->file, position);
}

int unzopencurrentfile(std::uint32_t unzfile) {
    return open_current(unzfile, nullptr);
}

int unzgetcurrentfacts(std::uint32_t unzfile, entry_facts& facts) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->file) return unz_paramerror;
    const int opened = open_current_raw(*archive, facts);
    if (opened == UNZ_OK) unzCloseCurrentFile(archive->file);
    return opened;
}

int unzopencurrentfilepassword(std::uint32_t unzfile, host::ustring_view password) {
    const std::string bytes = host::to_codepage(password);
    return open_current(unzfile, &bytes);
}

int unzreadcurrentfile(std::uint32_t unzfile, host::blob& data, std::uint32_t datalen) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->reader) return unz_paramerror;
    const auto length = static_cast<unsigned>(std::min<std::size_t>(datalen, data.size()));
    return archive->reader->read(data.data(), length);
}

int unzclosecurrentfile(std::uint32_t unzfile) {
    const auto archive = archives().find(unzfile);
    if (!archive || !archive->reader) return unz_paramerror;
    const int result = archive->reader->close();
    archive->reader.reset();
    return result;
}

}  // namespace archive::bindings
