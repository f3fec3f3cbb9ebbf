// minizip's writing interface behind 32-bit handles. Every entry goes through minizip's raw
// interface: compressed (and encrypted, with a password) by the archive's entry_deflater,
// then closed with its real CRC and size. minizip's own encryption is not usable, and its own
// deflate would allocate a new zlib stream for every entry.

#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive/entry_deflater.h"
#include "archive/zip64_end_records.h"
#include "archive/zip_text.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/handle_table.h"

namespace archive::bindings {
namespace {

constexpr uLong flag_encrypted = 0x1;
constexpr uLong flag_utf8 = 0x800;
constexpr uLong made_by_dos = 0;  // external attributes are Windows attribute bits
constexpr std::size_t longest_field = 0xFFFF;

struct zip_archive {
    zipFile file = nullptr;
    std::filesystem::path path;
    std::filesystem::path replaces;  // the file the archive will take the place of, if any
    std::uint64_t entries = 0;
    bool entry_open = false;
    std::unique_ptr<entry_deflater> deflater;
    int write_status = ZIP_OK;  // first failure writing the open entry

    ~zip_archive() {
        if (file) zipClose(file, nullptr);
    }
};

host::handle_table<zip_archive>& archives() {
    static host::handle_table<zip_archive> table;
    return table;
}

// The DOS date of `info`: moments before 1980 or after 2107 become the format's first or last.
uLong dos_date(const zip_fileinfo& info) {
    if (info.dos_date != 0) return info.dos_date;
    const tm_unz& t = info.tmz_date;
    if (t.tm_year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
    if (t.tm_year > 2107)
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    const uLong date =
        static_cast<uLong>((t.tm_year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    const uLong time = static_cast<uLong>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    return date << 16 | time;
}

int open_entry(std::uint32_t handle, host::ustring_view filename, const zip_fileinfo& zipfi,
               const entry_deflater::tuning& tuning, host::ustring_view password,
               std::uint32_t crcforcrypting) {
    const auto archive = archives().find(handle);
    if (!archive) return ZIP_PARAMERROR;
    const zip_text name = encode_zip_text(filename);
    if (name.bytes.size() > longest_field) return ZIP_PARAMERROR;
    if (archive->entry_open) {
        // minizip would close the open entry itself, unaware of how it was written.
        if (const int status = zipclosefileinzip(handle); status != ZIP_OK) return status;
    }
    if (const int status = archive->deflater->prepare(tuning); status != ZIP_OK) return status;

    ::zip_fileinfo info{};
    info.dosDate = dos_date(zipfi);
    info.internal_fa = zipfi.internal_fa;
    info.external_fa = zipfi.external_fa;
    const uLong flags = (password.empty() ? 0 : flag_encrypted) | (name.utf8 ? flag_utf8 : 0);
    int status =
        zipOpenNewFileInZip4(archive->file, name.bytes.c_str(), &info, nullptr, 0, nullptr, 0,
                             nullptr, tuning.method, tuning.level, 1, tuning.window_bits,
                             tuning.mem_level, tuning.strategy, nullptr, 0, made_by_dos, flags);
    if (status != ZIP_OK) return status;
    archive->entry_open = true;
    ++archive->entries;
    status = archive->deflater->begin(host::to_codepage(password), crcforcrypting);
    archive->write_status = status;
    return status;
}

}  // namespace

std::uint32_t zipopen(host::ustring_view filename, int append) {
    // "\" separates folders in host names on every system.
    const std::string path = host::native_path(filename);
    if (path.empty()) return 0;
    zipFile file = zipOpen(path.c_str(), append);
    if (!file) return 0;
    auto archive = std::make_shared<zip_archive>();
    archive->file = file;
    archive->deflater =
        std::make_unique<entry_deflater>([file](const std::uint8_t* data, std::size_t size) {
            return zipWriteInFileInZip(file, data, static_cast<unsigned>(size));
        });
    // Kept absolute: the working folder may change while the archive is written.
    std::error_code error;
    archive->path = std::filesystem::absolute(host::file_system_path(filename), error);
    return archives().add(std::move(archive));
}

int zipclose(std::uint32_t zipfile, host::ustring_view szcomment) {
    const auto archive = archives().find(zipfile);
    if (!archive) return ZIP_PARAMERROR;
    int status = ZIP_OK;
    if (archive->entry_open) status = zipclosefileinzip(zipfile);
    archives().remove(zipfile);
    // The format holds a comment of at most 65,535 bytes; minizip would write a longer one
    // with a wrong length, and no reader would find the archive's end.
    std::string comment = encode_zip_text(szcomment).bytes;
    if (comment.size() > longest_field) comment.resize(longest_field);
    const int closed = zipClose(archive->file, comment.c_str());
    archive->file = nullptr;
    if (status == ZIP_OK) status = closed;
    if (status == ZIP_OK && archive->entries >= longest_field &&
        !add_zip64_end_records(archive->path, archive->entries, comment.size()))
        status = ZIP_ERRNO;
    return status;
}

int zipopennewfileinzip(std::uint32_t file, host::ustring_view filename, const zip_fileinfo& zipfi,
                        int method, int level) {
    const entry_deflater::tuning tuning{method, level, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY};
    return open_entry(file, filename, zipfi, tuning, {}, 0);
}

int zipopennewfileinzip3(std::uint32_t file, host::ustring_view filename, const zip_fileinfo& zipfi,
                         int method, int level, int windowbits, int memlevel, int strategy,
                         host::ustring_view password, std::uint32_t crcforcrypting) {
    const entry_deflater::tuning tuning{method, level, windowbits, memlevel, strategy};
    return open_entry(file, filename, zipfi, tuning, password, crcforcrypting);
}

int zipwriteinfileinzip(std::uint32_t zipfile, const host::blob& buffer, std::int32_t usizebuf) {
    const auto archive = archives().find(zipfile);
    if (!archive || !archive->entry_open) return ZIP_PARAMERROR;
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(usizebuf, 0)), buffer.size());
    const int status = archive->deflater->write(buffer.data(), count);
    if (status != ZIP_OK && archive->write_status == ZIP_OK) archive->write_status = status;
    return status;
}

int zipclosefileinzip(std::uint32_t zipfile) {
    const auto archive = archives().find(zipfile);
    if (!archive || !archive->entry_open) return ZIP_PARAMERROR;
    archive->entry_open = false;
    entry_deflater& deflater = *archive->deflater;
    int status = archive->write_status;
    if (const int finished = deflater.finish(); status == ZIP_OK) status = finished;
    const int closed = zipCloseFileInZipRaw64(archive->file, deflater.size(), deflater.crc());
    if (status == ZIP_OK) status = closed;
    if (status == ZIP_OK && !deflater.header_matches()) status = ZIP_ERRNO;
    return status;
}

bool zip_writes_to(std::uint32_t zipfile, host::ustring_view filename) {
    const auto archive = archives().find(zipfile);
    if (!archive) return false;
    std::error_code error;
    const std::filesystem::path path = host::file_system_path(filename);
    return std::filesystem::equivalent(archive->path, path, error) ||
           (!archive->replaces.empty() &&
            std::filesystem::equivalent(archive->replaces, path, error));
}

void zip_replaces(std::uint32_t zipfile, host::ustring_view filename) {
    const auto archive = archives().find(zipfile);
    if (!archive) return;
    std::error_code error;
    archive->replaces = std::filesystem::absolute(host::file_system_path(filename), error);
}

}  // namespace archive::bindings
