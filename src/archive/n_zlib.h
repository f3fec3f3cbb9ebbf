#pragma once
// n_zlib: zip archives (reading, listing, extraction, writing), buffer compression and gzip
// files over zlib and minizip. Archive, zip and gzip handles are 32-bit numbers owned by the
// caller; failures are results, and most are also shown to the user in a message box.
//
// The class body is split by concern:
//   n_zlib_*.cpp for each group of operations below.

#include <cstdint>
#include <optional>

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

    // As of_unzopen, for the archive in the host's open file `file`: it is read through that
    // file alone, never opened again by name. The file must stay open until the archive is
    // closed (of_unzclose leaves it open).
    std::uint32_t open_archive_file(int file);
    // As of_directory, for an archive that is open already; the walk's position is left at
    // its end.
    host::ustring directory_listing(std::uint32_t aul_unzfile, bool ab_subdir);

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

    // How an extraction finds its entry: by its stored name, compared byte for byte, or the
    // archive's current entry (the name then only labels the boxes).
    enum class entry_choice { by_name, current };
    // Writes the entry into the host's open file `file` (stream mode, empty, left open); false
    // after the boxes of of_extractfile. What was written of a failed entry stays in the file.
    bool extract_to_file(std::uint32_t aul_unzfile, int file, host::ustring_view as_nameinzip,
                         entry_choice choice);

    // --- Writing, buffer compression, gzip files -----------------------------------------------

    // A new archive replacing any file of that name; 0 after the "ZLib Error in of_zipOpen" box.
    std::uint32_t of_zipopen(host::ustring_view as_filename);
    // Writes the central directory with `as_comment` as the archive's comment; the library's
    // status.
    int of_zipclose(std::uint32_t aul_zipfile, host::ustring_view as_comment);
    // Opens an entry `as_nameinzip` ("\" becomes "/") with the time, attributes and text flag
    // of the file `as_filename`, encrypted when a password is set; -1 when the file is missing.
    int of_zipopennewfileinzip(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                               host::ustring_view as_nameinzip);
    // 1 when the file's first bytes sniff as text, 0 otherwise, 2 when it cannot be read.
    int of_internal_fa(host::ustring_view as_filename);
    // The MIME type sniffed from `ablob_data` with the name as hint; nullopt when none.
    std::optional<host::ustring> of_findmimefromdata(host::ustring_view as_filename,
                                                     const host::blob& ablob_data);
    int of_zipwriteinfileinzip(std::uint32_t aul_zipfile, const host::blob& ablob_data);
    int of_zipclosefileinzip(std::uint32_t aul_zipfile);
    // Adds the file as the entry `as_nameinzip`: -1 when it cannot be opened or read, the
    // library's first failing status, or the status of closing the entry.
    int of_importfile(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                      host::ustring_view as_nameinzip);
    // Adds the bytes as the entry `as_filename` (name kept as given), dated now.
    int of_importblob(std::uint32_t aul_zipfile, host::ustring_view as_filename,
                      const host::blob& ablob_data);
    // Adds every file below `as_folder` + "\" + `as_subfolder`, named relative to `as_folder`.
    // Linked folders are not entered and the archive being written is never added to itself.
    // 0 when the folder was walked (failures of single files are not reported), -1 when it
    // cannot be searched.
    int of_importfolder(std::uint32_t aul_zipfile, host::ustring_view as_folder,
                        host::ustring_view as_subfolder);
    int of_importfolder(std::uint32_t aul_zipfile, host::ustring_view as_folder);

    // zlib streams of whole buffers; text travels as UTF-8. False after a
    // "ZLib Error in of_Compress" / "of_Compress2" / "of_UnCompress" box, with `ablob_dest`
    // null (`as_dest` empty).
    bool of_compress(const host::blob& ablob_source, host::blob& ablob_dest);
    bool of_compress(host::ustring_view as_source, host::blob& ablob_dest);
    bool of_compress2(const host::blob& ablob_source, host::blob& ablob_dest,
                      std::uint32_t aul_level);
    bool of_compress2(host::ustring_view as_source, host::blob& ablob_dest,
                      std::uint32_t aul_level);
    // `aul_destlen` is the largest size accepted; memory grows only as the data arrives.
    bool of_uncompress(const host::blob& ablob_src, std::uint32_t aul_destlen,
                       host::blob& ablob_dest);
    bool of_uncompress(const host::blob& ablob_src, std::uint32_t aul_destlen,
                       host::ustring& as_dest);

    // A gzip file opened with zlib's mode text; 0 after the "ZLib Error in of_gzOpen" box.
    std::uint32_t of_gzopen(host::ustring_view as_filename, host::ustring_view as_mode);
    // Reads the rest of the stream into `ablob_data` (exactly the bytes read; `aul_destlen`
    // is only the expected size): the count, or the library's negative result when the data
    // is corrupt or cut short (the bytes before the fault stay in `ablob_data`).
    std::int64_t of_gzread(std::uint32_t aul_unzfile, host::blob& ablob_data,
                           std::uint32_t aul_destlen);
    // The count of bytes compressed, 0 on error.
    int of_gzwrite(std::uint32_t aul_gzipfile, const host::blob& ablob_data);
    int of_gzclose(std::uint32_t aul_unzfile);

    host::ustring is_password;
};

}  // namespace archive
