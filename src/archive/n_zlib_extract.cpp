// n_zlib: passwords and extraction of single entries into files and byte buffers.

#include "archive/detached_entry.h"
#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/message_box.h"
#include "transaction/hidden_name.h"

namespace archive {
namespace {

constexpr std::uint32_t chunk_size = 8192;
constexpr std::uint32_t output_chunk_size = 64 * 1024;
constexpr char16_t extract_file_title[] = u"ZLib Error in of_ExtractFile";
constexpr char16_t extract_blob_title[] = u"ZLib Error in of_ExtractBlob";

void error_box(host::ustring_view title, host::ustring_view text) {
    host::message_box(title, text, host::icon::stop_sign);
}

host::ustring quoted(host::ustring_view before, host::ustring_view name, host::ustring_view after) {
    return host::ustring(before) + host::ustring(name) + host::ustring(after);
}

// The folder part of a path, with its trailing separator ("" for a bare name).
host::ustring folder_of(host::ustring_view path) {
    const auto last = path.find_last_of(u"\\/");
    return last == host::ustring_view::npos ? host::ustring()
                                            : host::ustring(path.substr(0, last + 1));
}

// A file name that names a file of its own: not empty, not "." or "..", no NUL.
bool names_a_file(host::ustring_view path) {
    const host::ustring_view name = path.substr(folder_of(path).size());
    return !name.empty() && name != u"." && name != u".." &&
           name.find(u'\0') == host::ustring_view::npos;
}

// Locates (by its exact stored name, unless the current entry is wanted or the name is empty)
// and opens an entry with the password rules shared by both extraction paths; false after the
// matching box. Names are compared byte for byte: a case-folded match could hand one entry's
// bytes to another entry's file.
bool open_entry(n_zlib& zlib, std::uint32_t unzfile, host::ustring_view nameinzip,
                n_zlib::entry_choice choice, host::ustring_view title) {
    if (choice == n_zlib::entry_choice::by_name && !nameinzip.empty() &&
        bindings::unzlocatefile(unzfile, nameinzip, 1) < 0) {
        error_box(title, quoted(u"Unable to locate file '", nameinzip, u"' within archive!"));
        return false;
    }
    const host::ustring password = zlib.of_getpassword();
    if (!password.empty()) {
        if (bindings::unzopencurrentfilepassword(unzfile, password) < 0) {
            error_box(title, unopenable_entry(nameinzip, true, false));
            return false;
        }
        return true;
    }
    // Without a password the binding opens no encrypted entry: it says so, having read the
    // entry's flags once for both questions.
    const int opened = bindings::unzopencurrentfile(unzfile);
    if (opened == unz_badpassword) {
        error_box(title, unopenable_entry(nameinzip, false, true));
        return false;
    }
    if (opened < 0) {
        error_box(title, unopenable_entry(nameinzip, false, false));
        return false;
    }
    return true;
}

}  // namespace

void n_zlib::of_setpassword(host::ustring_view as_password) {
    is_password = as_password;
}

host::ustring n_zlib::of_getpassword() const {
    return is_password;
}

bool n_zlib::of_currentfilehaspassword(std::uint32_t aul_unzfile) {
    unz_fileinfo info;
    host::ustring name = host::space(256);
    host::ustring comment = host::space(500);
    bindings::unzgetcurrentfileinfo(aul_unzfile, info, name, 256, comment, 500);
    return of_checkbit(info.flag, 1);
}

int n_zlib::of_unzreadcurrentfile(std::uint32_t aul_unzfile, host::blob& ablob_data,
                                  std::uint32_t) {
    // The result grows with the data really read: a size claimed by the header is no reason
    // to allocate, and data beyond it is kept.
    host::blob chunk{std::vector<std::uint8_t>(chunk_size)};
    host::blob data = host::blob::empty();
    int n = bindings::unzreadcurrentfile(aul_unzfile, chunk, chunk_size);
    while (n > 0) {
        data.append(chunk.data(), static_cast<std::size_t>(n));
        n = bindings::unzreadcurrentfile(aul_unzfile, chunk, chunk_size);
    }
    ablob_data = std::move(data);
    return n;
}

int n_zlib::of_unzclosecurrentfile(std::uint32_t aul_unzfile) {
    return bindings::unzclosecurrentfile(aul_unzfile);
}

bool n_zlib::extract_to_file(std::uint32_t aul_unzfile, int file, host::ustring_view as_nameinzip,
                             entry_choice choice) {
    if (!open_entry(*this, aul_unzfile, as_nameinzip, choice, extract_file_title)) return false;
    if (file < 1) {
        of_unzclosecurrentfile(aul_unzfile);
        error_box(extract_file_title, u"Unable to open the output file!");
        return false;
    }
    // One buffer for every entry of a run, larger than of_extractfile's chunks: fewer writes.
    thread_local host::blob chunk{std::vector<std::uint8_t>(output_chunk_size)};
    bool written = true;
    int n = bindings::unzreadcurrentfile(aul_unzfile, chunk, output_chunk_size);
    while (n > 0 && written) {
        written = host::file_write_bytes(file, chunk.data(), static_cast<std::size_t>(n)) == n;
        if (written) n = bindings::unzreadcurrentfile(aul_unzfile, chunk, output_chunk_size);
    }
    const int closed = of_unzclosecurrentfile(aul_unzfile);
    if (n < 0 || !written || closed < 0) {
        error_box(extract_file_title, unreadable_entry(as_nameinzip));
        return false;
    }
    return true;
}

bool n_zlib::of_extractfile(std::uint32_t aul_unzfile, host::ustring_view as_filename,
                            host::ustring_view as_nameinzip) {
    // Written beside the target and moved over it only once the data checked out. The file is
    // made first, but its failure is told after the entry's own checks.
    host::ustring stage;
    host::created_file output;
    for (int attempt = 0; attempt < 16 && names_a_file(as_filename); ++attempt) {
        stage = transaction::hidden_name_beside(as_filename, transaction::stage_suffix);
        output = host::file_create_new(stage);
        if (!output.name_taken) break;
    }
    const bool extracted =
        extract_to_file(aul_unzfile, output.file, as_nameinzip, entry_choice::by_name);
    if (output.file < 1) return false;
    const bool closed = host::file_close(output.file) == 1;
    if (extracted && closed && host::file_rename(stage, as_filename, host::rename_mode::replace))
        return true;
    host::file_delete(stage);
    if (extracted) error_box(extract_file_title, u"Unable to open the output file!");
    return false;
}

bool n_zlib::of_extractblob(std::uint32_t aul_unzfile, host::ustring_view as_filename,
                            host::blob& ablob_data) {
    if (!open_entry(*this, aul_unzfile, as_filename, entry_choice::by_name, extract_blob_title))
        return false;
    host::blob data;
    const int read = of_unzreadcurrentfile(aul_unzfile, data, 0);
    const int closed = of_unzclosecurrentfile(aul_unzfile);
    if (read < 0 || closed < 0) {
        error_box(extract_blob_title, unreadable_entry(as_filename));
        return false;
    }
    ablob_data = std::move(data);
    return true;
}

}  // namespace archive
