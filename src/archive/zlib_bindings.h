#pragma once
// The records, constants and library bindings that n_zlib works through. The bindings keep
// the zlib and minizip names (lower case) and results; text crosses the library boundary as
// 8-bit text in the system code page. Archive, zip and gzip handles are 32-bit numbers (0 =
// none) kept in handle tables: an unknown or closed handle gets the library's parameter error
// (unz_paramerror, zip_paramerror, z_stream_error), never a crash.

#include <cstdint>

#include "archive/entry_facts.h"
#include "host/blob.h"
#include "host/text.h"
#include "platform/kernel32.h"
#include "platform/shell32.h"

namespace archive {

// --- Constants ----------------------------------------------------------------------------
// zlib results
inline constexpr int z_ok = 0;
inline constexpr int z_stream_end = 1;
inline constexpr int z_need_dict = 2;
inline constexpr int z_errno = -1;
inline constexpr int z_stream_error = -2;
inline constexpr int z_data_error = -3;
inline constexpr int z_mem_error = -4;
inline constexpr int z_buf_error = -5;
inline constexpr int z_version_error = -6;
// zlib levels
inline constexpr int z_no_compression = 0;
inline constexpr int z_best_speed = 1;
inline constexpr int z_best_compression = 9;
inline constexpr int z_default_compression = -1;
// zlib strategies
inline constexpr int z_filtered = 1;
inline constexpr int z_huffman_only = 2;
inline constexpr int z_rle = 3;
inline constexpr int z_fixed = 4;
inline constexpr int z_default_strategy = 0;
// zlib data types
inline constexpr int z_binary = 0;
inline constexpr int z_text = 1;
inline constexpr int z_ascii = 1;
inline constexpr int z_unknown = 2;
// zlib method
inline constexpr int z_deflated = 8;
// unzip results
inline constexpr int unz_ok = 0;
inline constexpr int unz_end_of_list_of_file = -100;
inline constexpr int unz_errno = -1;
inline constexpr int unz_eof = 0;
inline constexpr int unz_paramerror = -102;
inline constexpr int unz_badzipfile = -103;
inline constexpr int unz_internalerror = -104;
inline constexpr int unz_crcerror = -105;
// A traditionally encrypted entry whose header does not check out with the password given
// (the value later minizip releases use).
inline constexpr int unz_badpassword = -106;
// zip results
inline constexpr int zip_ok = 0;
inline constexpr int zip_errno = -1;
inline constexpr int zip_paramerror = -102;
inline constexpr int zip_internalerror = -104;
// deflate tuning
inline constexpr int def_mem_level = 8;
inline constexpr int max_wbits = 15;
// Windows files, access, sharing and creation
inline constexpr long invalid_handle_value = -1;
inline constexpr std::uint32_t generic_read = platform::generic_read;
inline constexpr std::uint32_t generic_write = platform::generic_write;
inline constexpr std::uint32_t file_share_read = platform::file_share_read;
inline constexpr std::uint32_t file_share_write = platform::file_share_write;
inline constexpr std::uint32_t create_new = platform::create_new;
inline constexpr std::uint32_t create_always = platform::create_always;
inline constexpr std::uint32_t open_existing = platform::open_existing;
inline constexpr std::uint32_t open_always = platform::open_always;
inline constexpr std::uint32_t truncate_existing = platform::truncate_existing;

// --- Records --------------------------------------------------------------------------------
// minizip's date record: each value shares a 32-bit field with the gap after it (value low).
struct tm_unz {
    std::uint16_t tm_sec = 0, tm_gap1 = 0;
    std::uint16_t tm_min = 0, tm_gap2 = 0;
    std::uint16_t tm_hour = 0, tm_gap3 = 0;
    std::uint16_t tm_mday = 0, tm_gap4 = 0;
    std::uint16_t tm_mon = 0, tm_gap5 = 0;   // months since January
    std::uint16_t tm_year = 0, tm_gap6 = 0;  // full year
};

// minizip's per-entry information when reading.
struct unz_fileinfo {
    std::uint32_t version = 0;
    std::uint32_t version_needed = 0;
    std::uint32_t flag = 0;
    std::uint32_t compression_method = 0;
    std::uint32_t dosdate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t size_filename = 0;
    std::uint32_t size_file_extra = 0;
    std::uint32_t size_file_comment = 0;
    std::uint32_t disk_num_start = 0;
    std::uint32_t internal_fa = 0;
    std::uint32_t external_fa = 0;
    tm_unz tmu_date;
};

// minizip's per-entry information when writing.
struct zip_fileinfo {
    tm_unz tmz_date;
    std::uint32_t dos_date = 0;
    std::uint32_t internal_fa = 0;
    std::uint32_t external_fa = 0;
};

using filetime = platform::filetime;
using systemtime = platform::systemtime;
using win32_find_data = platform::win32_find_data;
using shfileinfo = platform::shfileinfo;

// An entry is a folder when its DOS attributes say so, or when its name ends in a separator:
// writers that store no DOS attributes still mark folders that way.
bool names_a_folder(host::ustring_view fullname, std::uint32_t external_fa);

// --- Library bindings -------------------------------------------------------------------------
namespace bindings {

// zlib
// CRC-32 of the first `len` bytes of `buf` (never beyond its end), continuing from `crc`.
std::uint32_t crc32(std::uint32_t crc, const host::blob& buf, std::int32_t len);
host::ustring zlibversion();

// minizip, reading. Every entry (encrypted or not) is read through minizip's raw interface
// and inflated here, so sizes and CRC are checked the same way for all of them.
std::uint32_t unzopen(host::ustring_view filename);
// The archive in the host's open file `file`, read through that file alone; the file must stay
// open until the archive is closed, which leaves it open.
std::uint32_t unzopen_file(int file);
int unzclose(std::uint32_t unzfile);
// The archive's comment, at most `usizebuf` bytes of it; the comment's length or an error.
int unzgetglobalcomment(std::uint32_t unzfile, host::ustring& szcomment, std::uint32_t usizebuf);
int unzgotofirstfile(std::uint32_t unzfile);
int unzgotonextfile(std::uint32_t unzfile);
// The current entry's record, name (at most `filenamesize` bytes) and comment (at most
// `cmtsize` bytes). A name flagged as UTF-8 is decoded as UTF-8, any other in the code page.
int unzgetcurrentfileinfo(std::uint32_t unzfile, unz_fileinfo& file_info, host::ustring& szfilename,
                          std::uint32_t filenamesize, host::ustring& comment,
                          std::uint32_t cmtsize);
// The current entry's uncompressed size in full, its zip64 size applied; unz_ok or the
// library's error.
int unzgetcurrentsize(std::uint32_t unzfile, std::uint64_t& uncompressed_size);
// Makes the first entry stored under `szfilename` current; `icase` 2 ignores ASCII letter case.
// unz_end_of_list_of_file when there is none.
int unzlocatefile(std::uint32_t unzfile, host::ustring_view szfilename, int icase);
// Opens the current entry; unz_badpassword, without opening it, when it is encrypted.
int unzopencurrentfile(std::uint32_t unzfile);
// The facts of the current entry that an entry_reader of its own needs to read it on any
// thread, without opening it; unz_ok or the library's error (unz_badzipfile for an encryption
// this library cannot read).
int unzgetcurrentfacts(std::uint32_t unzfile, entry_facts& facts);
// Opens the current entry with `password` (used only when the entry is encrypted);
// unz_badpassword when the password does not fit, unz_badzipfile for an encryption this
// library cannot read (strong or AES encryption).
int unzopencurrentfilepassword(std::uint32_t unzfile, host::ustring_view password);
// Up to `datalen` bytes (never more than `data` holds) of the open entry into `data`: the
// count, 0 at its end, or a negative error. Data beyond the entry's recorded size is an error.
int unzreadcurrentfile(std::uint32_t unzfile, host::blob& data, std::uint32_t datalen);
// unz_crcerror when the entry was read to its end but its CRC or size does not match.
int unzclosecurrentfile(std::uint32_t unzfile);

// zlib, whole buffers. `destlen` is the room in `dest` on the way in (never more than `dest`
// holds) and the size of the result on the way out.
int compress(host::blob& dest, std::uint32_t& destlen, const host::blob& src, std::uint32_t srclen);
int compress2(host::blob& dest, std::uint32_t& destlen, const host::blob& src, std::uint32_t srclen,
              std::uint32_t level);
// Inflates a zlib stream of at most `destlen` bytes into `dest`, which grows as the data
// arrives: a size that only the caller claims is never allocated up front. z_buf_error when
// the data is longer than `destlen`, z_data_error when it is corrupt or cut short.
int uncompress(host::blob& dest, std::uint32_t& destlen, const host::blob& src,
               std::uint32_t srclen);

// zlib, gzip files. `mode` is zlib's mode text ("rb", "wb9", ...).
std::uint32_t gzopen(host::ustring_view filename, host::ustring_view mode);
// Up to `datalen` bytes into `data` from byte `offset` on (never beyond what `data` holds):
// the count, 0 at the end of the data, or -1 when the file cannot be read or its data is
// corrupt or cut short (zlib itself would end a cut stream like a whole one).
int gzread(std::uint32_t gzfile, host::blob& data, std::uint32_t datalen, std::size_t offset = 0);
// Compresses the first `usizebuf` bytes of `buffer`: the count, 0 on error.
int gzwrite(std::uint32_t gzfile, const host::blob& buffer, std::uint32_t usizebuf);
int gzclose(std::uint32_t gzfile);

// minizip, writing. Names, comments and passwords cross as 8-bit text; a name that is
// UTF-8 (and not plain ASCII) is flagged as such, so other tools show it right. Dates outside
// the zip format's range (1980 to 2107) are stored as its first or last moment. An archive of
// 65,535 entries or more gets the zip64 end records that other tools need to read it.
std::uint32_t zipopen(host::ustring_view filename, int append);
int zipclose(std::uint32_t zipfile, host::ustring_view szcomment);
// Opens a new entry compressed with `method` (0 store, 8 deflate) at `level`.
int zipopennewfileinzip(std::uint32_t file, host::ustring_view filename, const zip_fileinfo& zipfi,
                        int method, int level);
// As zipopennewfileinzip; with a non-empty `password` the entry is deflated with the given
// tuning and encrypted with the traditional cipher, its header checked by `crcforcrypting`
// (the CRC-32 of the content that will be written).
int zipopennewfileinzip3(std::uint32_t file, host::ustring_view filename, const zip_fileinfo& zipfi,
                         int method, int level, int windowbits, int memlevel, int strategy,
                         host::ustring_view password, std::uint32_t crcforcrypting);
// Writes the first `usizebuf` bytes of `buffer` into the open entry.
int zipwriteinfileinzip(std::uint32_t zipfile, const host::blob& buffer, std::int32_t usizebuf);
// Closes the open entry. For an encrypted entry, zip_errno when its content's CRC turned out
// not to be `crcforcrypting` (the file changed meanwhile): that entry cannot be decrypted.
int zipclosefileinzip(std::uint32_t zipfile);
// True when `filename` is the very file that `zipfile` is being written to.
bool zip_writes_to(std::uint32_t zipfile, host::ustring_view filename);
// Declares that the archive will take the place of the file `filename` once written (it is
// written under another name until then): zip_writes_to counts that file as the archive too.
void zip_replaces(std::uint32_t zipfile, host::ustring_view filename);

}  // namespace bindings
}  // namespace archive
