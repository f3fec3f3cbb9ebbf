// n_zlib: opening archives, walking their entries and the zip-directory listing.

#include <algorithm>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/message_box.h"
#include "platform/shell32.h"

namespace archive {
namespace {

// Names are read whole: a name cut short could not be located again by the listing's text.
constexpr std::uint32_t name_buffer_size = 0xFFFF;
// Global comments longer than this come back cut to 500 bytes.
constexpr std::uint32_t comment_buffer_size = 500;

// The box of of_unzgotofirstfile / of_unzgotonextfile for the results worth telling.
void report_walk_error(host::ustring_view title, int result) {
    const char16_t* text = nullptr;
    switch (result) {
        case unz_paramerror:
            text = u"Parameter Error!";
            break;
        case unz_badzipfile:
            text = u"Bad zip file!";
            break;
        case unz_internalerror:
            text = u"Internal Error!";
            break;
        case unz_crcerror:
            text = u"CRC Error!";
            break;
        // Every other result, success and the end of the entry list included, passes without a
        // box, so a walk that simply runs out stays silent.
        default:
            return;
    }
    host::message_box(title, text, host::icon::stop_sign);
}

// The entry's date and time. A DOS date out of range (0 in archives that store no time, 62
// seconds) is brought to the nearest valid moment, so that the listing always reads back.
host::date_time entry_date_time(const tm_unz& date) {
    const auto clamp = [](int value, int low, int high) { return std::clamp(value, low, high); };
    host::date_time moment;
    moment.year = clamp(date.tm_year, 1980, 2107);
    // tm_mon counts months from 0, so 0 becomes January.
    moment.month = clamp(static_cast<std::int16_t>(date.tm_mon) + 1, 1, 12);
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 and 2100 are not.
    const bool leap = moment.year % 4 == 0 && (moment.year % 100 != 0 || moment.year % 400 == 0);
    const int days = month_days[moment.month - 1] + (moment.month == 2 && leap ? 1 : 0);
    // The day is clamped against the real length of the month: 30 February 2023 becomes the 28th,
    // and a stored day 0 becomes the 1st.
    moment.day = clamp(date.tm_mday, 1, days);
    moment.hour = clamp(date.tm_hour, 0, 23);
    moment.minute = clamp(date.tm_min, 0, 59);
    // A stored 62 seconds becomes 59.
    moment.second = clamp(date.tm_sec, 0, 59);
    return moment;
}

// The box of of_unzopen when `handle` is none; the handle.
std::uint32_t opened(std::uint32_t handle) {
    // A handle of 0 means the open failed.
    if (handle == 0) {
        host::message_box(u"ZLib Error in of_unzOpen",
                          u"The zip file is invalid or can't be found!", host::icon::stop_sign);
    }
    return handle;
}

}  // namespace

bool names_a_folder(host::ustring_view fullname, std::uint32_t external_fa) {
    // Bit 0x10 is the DOS directory attribute; a name ending in a separator counts too, so "docs/"
    // is a folder even with no attributes set.
    return (external_fa & 0x10) != 0 || fullname.ends_with(u'/') || fullname.ends_with(u'\\');
}

std::uint32_t n_zlib::of_unzopen(host::ustring_view as_filename) {
    return opened(bindings::unzopen(as_filename));
}

std::uint32_t n_zlib::open_archive_file(int file) {
    return opened(bindings::unzopen_file(file));
}

int n_zlib::of_unzclose(std::uint32_t aul_unzfile) {
    return bindings::unzclose(aul_unzfile);
}

host::ustring n_zlib::of_unzgetglobalcomment(std::uint32_t aul_unzfile) {
    host::ustring comment = host::space(comment_buffer_size);
    bindings::unzgetglobalcomment(aul_unzfile, comment, comment_buffer_size);
    return comment;
}

int n_zlib::of_unzgotofirstfile(std::uint32_t aul_unzfile) {
    // The library's result is returned unchanged; report_walk_error only adds a box for the listed
    // failures.
    const int result = bindings::unzgotofirstfile(aul_unzfile);
    report_walk_error(u"ZLib Error in of_unzGotoFirstFile", result);
    return result;
}

int n_zlib::of_unzgotonextfile(std::uint32_t aul_unzfile) {
    const int result = bindings::unzgotonextfile(aul_unzfile);
    report_walk_error(u"ZLib Error in of_unzGotoNextFile", result);
    return result;
}

int n_zlib::of_unzgetcurrentfileinfo(std::uint32_t aul_unzfile, host::ustring& as_fullname,
                                     host::ustring& as_name, host::ustring& as_path,
                                     std::uint32_t& aul_usize, std::uint32_t& aul_csize,
                                     host::date_time& adt_datetime, bool& ab_password,
                                     bool& ab_readonly, bool& ab_hidden, bool& ab_system,
                                     bool& ab_subdir, bool& ab_archive) {
    unz_fileinfo info;
    host::ustring comment;
    as_fullname = host::space(256);
    const int result = bindings::unzgetcurrentfileinfo(
        aul_unzfile, info, as_fullname, name_buffer_size, comment, comment_buffer_size);
    if (result != unz_ok) return result;

    // The leading backslash guarantees rfind finds one: "dir/sub/a.txt" becomes "\dir\sub\a.txt",
    // last = 8, name "a.txt", path "dir\sub\"; "a.txt" gives path "".
    host::ustring working(1, u'\\');
    working += of_replaceall(as_fullname, u"/", u"\\");
    // A folder entry "docs/" becomes "\docs", so its name is "docs" and its path is empty instead
    // of an empty name.
    if (working.size() > 1 && working.back() == u'\\') working.pop_back();
    const std::size_t last = working.rfind(u'\\');  // 0-based; the leading one at least
    as_name = working.substr(last + 1);
    as_path = working.substr(1, last);

    aul_usize = info.uncompressed_size;
    aul_csize = info.compressed_size;
    adt_datetime = entry_date_time(info.tmu_date);
    // Bit 1 of the general-purpose flag marks an encrypted entry.
    ab_password = of_checkbit(info.flag, 1);
    // Bits 1, 2, 3 and 6 are the DOS read-only, hidden, system and archive attributes carried in
    // the external attributes.
    ab_readonly = of_checkbit(info.external_fa, 1);
    ab_hidden = of_checkbit(info.external_fa, 2);
    ab_system = of_checkbit(info.external_fa, 3);
    ab_subdir = names_a_folder(as_fullname, info.external_fa);
    ab_archive = of_checkbit(info.external_fa, 6);
    return unz_ok;
}

bool n_zlib::of_checkbit(std::uint32_t aul_number, std::uint16_t ai_bit) {
    // Outside 1..32 the shift below would reach or pass the width of the value, so those bits are
    // simply reported as clear.
    if (ai_bit < 1 || ai_bit > 32) return false;
    return ((aul_number >> (ai_bit - 1)) & 1u) != 0;
}

host::ustring n_zlib::of_getfiledescription(host::ustring_view as_filename) {
    shfileinfo info;
    const auto result =
        platform::SHGetFileInfoW(as_filename, 0, info, sizeof info,
                                 platform::shgfi_typename | platform::shgfi_usefileattributes);
    if (result != 1) return {};
    return host::ustring(info.sztypename);
}

host::ustring n_zlib::of_directory(host::ustring_view as_filename, bool ab_subdir) {
    const std::uint32_t unzfile = of_unzopen(as_filename);
    // of_unzopen has already shown its box; the caller just gets an empty listing.
    if (unzfile == 0) return {};
    host::ustring listing = directory_listing(unzfile, ab_subdir);
    of_unzclose(unzfile);
    return listing;
}

host::ustring n_zlib::directory_listing(std::uint32_t unzfile, bool ab_subdir) {
    host::ustring listing;
    host::ustring fullname, name, path;
    std::uint32_t usize = 0, csize = 0;
    host::date_time modified;
    bool password = false, readonly = false, hidden = false, system = false, subdir = false,
         archive_bit = false;
    // The walk ends at the first result other than unz_ok, whether the list ran out or an error
    // was boxed.
    int code = of_unzgotofirstfile(unzfile);
    while (code == unz_ok) {
        of_unzgetcurrentfileinfo(unzfile, fullname, name, path, usize, csize, modified, password,
                                 readonly, hidden, system, subdir, archive_bit);
        if (subdir && !ab_subdir) {
            // Skipped folders must still advance the walk, or the loop would repeat the same
            // entry.
            code = of_unzgotonextfile(unzfile);
            continue;
        }
        // Fields in order: name, type, date, size, ratio, compressed size, attributes, password
        // Y/N, path, full stored name.
        host::ustring row = host::trim(name) + u"\t";
        row += subdir ? host::ustring(u"Folder\t") : of_getfiledescription(name) + u"\t";
        row += host::date_time_to_text(modified) + u"\t";
        row += host::from_ascii(std::to_string(usize)) + u"\t";
        // Ratio is compressed over uncompressed, e.g. 250 / 1000 gives 0.25; an empty entry writes
        // 0 instead of dividing by zero.
        row += usize == 0
                   ? host::ustring(u"0\t")
                   : host::number_to_text(static_cast<double>(csize) / static_cast<double>(usize)) +
                         u"\t";
        row += host::from_ascii(std::to_string(csize)) + u"\t";
        if (readonly) row += u"R";
        if (hidden) row += u"H";
        if (system) row += u"S";
        if (archive_bit) row += u"A";
        row += u"\t";
        row += password ? u"Y\t" : u"N\t";
        row += path + u"\t";
        row += fullname;
        // Rows are separated by CR LF, with none after the last.
        if (!listing.empty()) listing += u"\r\n";
        listing += row;
        code = of_unzgotonextfile(unzfile);
    }
    return listing;
}

}  // namespace archive
