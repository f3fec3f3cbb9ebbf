#pragma once
// n_zlib: zip archives (reading, listing, extraction, writing), buffer compression and gzip
// files over zlib and minizip. Archive, zip and gzip handles are 32-bit numbers owned by the
// caller; failures are results, and most are also shown to the user in a message box.
//
// The class body is split by concern:
//   n_zlib_*.cpp for each group of operations below.

#include <cstdint>

#include "host/blob.h"
#include "host/conversions.h"
#include "host/text.h"

namespace archive {

class n_zlib {
public:
    // --- Reading, listing, extraction, file and text helpers ----------------------------------

    // Opens the archive; 0 after the "ZLib Error in of_unzOpen" box when it cannot be opened.
    std::uint32_t of_unzopen(host::ustring_view as_filename);
    int of_unzclose(std::uint32_t aul_unzfile);
    // The archive's comment (at most 500 bytes of it).
    host::ustring of_unzgetglobalcomment(std::uint32_t aul_unzfile);
    // The library's result; a box for parameter, bad-zip, internal and CRC errors.
    int of_unzgotofirstfile(std::uint32_t aul_unzfile);
    int of_unzgotonextfile(std::uint32_t aul_unzfile);
    // The current entry's information; 0, or the library's error with the outputs unchanged.
    int of_unzgetcurrentfileinfo(std::uint32_t aul_unzfile, host::ustring& as_fullname,
                                 host::ustring& as_name, host::ustring& as_path,
                                 std::uint32_t& aul_usize, std::uint32_t& aul_csize,
                                 host::date_time& adt_datetime, bool& ab_password,
                                 bool& ab_readonly, bool& ab_hidden, bool& ab_system,
                                 bool& ab_subdir, bool& ab_archive);
    // Bit `ai_bit` (1 = least significant) of `aul_number`; false for bits outside 1..32.
    bool of_checkbit(std::uint32_t aul_number, std::uint16_t ai_bit);
    // The desktop's type description of the name's extension; empty when there is none.
    host::ustring of_getfiledescription(host::ustring_view as_filename);
    // The zip-directory listing: one row of ten tab-separated fields per entry, rows joined by
    // CR LF; folder entries only with `ab_subdir`. Empty when the archive cannot be opened.
    host::ustring of_directory(host::ustring_view as_filename, bool ab_subdir);

    void of_setpassword(host::ustring_view as_password);
    host::ustring of_getpassword() const;
    bool of_currentfilehaspassword(std::uint32_t aul_unzfile);
    // The whole open current entry into `ablob_data` (exactly its bytes, whatever
    // `aul_destlen` says); 0 at its end or the library's negative result.
    int of_unzreadcurrentfile(std::uint32_t aul_unzfile, host::blob& ablob_data,
                              std::uint32_t aul_destlen);
    // 0, or unz_crcerror when the data read does not match the entry's CRC and size.
    int of_unzclosecurrentfile(std::uint32_t aul_unzfile);
    // Extracts `as_nameinzip` ("" = the current entry) into the file `as_filename`: written
    // beside it and moved over it only once the data checked out, so a failure leaves an
    // existing file as it was. False after a box on every failure.
    bool of_extractfile(std::uint32_t aul_unzfile, host::ustring_view as_filename,
                        host::ustring_view as_nameinzip);
    // Extracts the entry `as_filename` ("" = the current entry) into `ablob_data`, which is
    // left as it was on failure. False after a box on every failure.
    bool of_extractblob(std::uint32_t aul_unzfile, host::ustring_view as_filename,
                        host::blob& ablob_data);

    // Whole file into `ablob_data`; false (blob untouched) when it cannot be opened.
    bool of_readfile(host::ustring_view as_filename, host::blob& ablob_data);
    // The blob as the file's whole new content.
    bool of_writefile(host::ustring_view as_filename, const host::blob& ablob_data);
    host::ustring of_replaceall(host::ustring_view as_oldstring, host::ustring_view as_findstr,
                                host::ustring_view as_replace);
    // CRC-32 of the file's content; 0 when it cannot be read.
    std::uint32_t of_getfilecrc(host::ustring_view as_filename);
    // The system's text for the thread's last error code.
    host::ustring of_getlasterror();
    host::ustring of_zlibversion();

    // Stages the entry `as_nameinzip` in a new file beside `as_filename` without touching
    // `as_filename`; the staged file's name, or empty after the same boxes as of_extractfile.
    host::ustring extract_to_stage(std::uint32_t aul_unzfile, host::ustring_view as_filename,
                                   host::ustring_view as_nameinzip);

    // --- Writing, buffer compression, gzip files -----------------------------------------------

    host::ustring is_password;
};

}  // namespace archive
