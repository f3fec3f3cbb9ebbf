// Text and MIME helpers of n_winhttp: URL encoding, hexadecimal digits, content sniffing.

#include <cmath>

#include "http/n_winhttp.h"
#include "platform/urlmon.h"

namespace http {

host::ustring n_winhttp::urlencode(host::ustring_view as_string) {
    host::ustring ls_result;
    for (std::size_t ll_index = 0; ll_index < as_string.size(); ++ll_index) {
        const char16_t lc_char = as_string[ll_index];
        if ((lc_char >= u'0' && lc_char <= u'9') || (lc_char >= u'A' && lc_char <= u'Z') ||
            (lc_char >= u'a' && lc_char <= u'z')) {
            ls_result += lc_char;
        } else if (lc_char == u' ') {
            ls_result += u'+';
        } else if (lc_char < 256) {
            ls_result += u'%' + hex(lc_char, 2);
        } else {
            // Beyond Latin-1 one code has no two-digit form: its UTF-8 bytes are encoded, a
            // surrogate pair as the one character it makes.
            std::size_t ll_units = 1;
            if (lc_char >= 0xD800 && lc_char <= 0xDBFF && ll_index + 1 < as_string.size() &&
                as_string[ll_index + 1] >= 0xDC00 && as_string[ll_index + 1] <= 0xDFFF)
                ll_units = 2;
            for (const char lc_byte : host::to_utf8(as_string.substr(ll_index, ll_units)))
                ls_result += u'%' + hex(static_cast<unsigned char>(lc_byte), 2);
            ll_index += ll_units - 1;
        }
    }
    return ls_result;
}

// Most significant digit first; a number too large for the digits gives a leading character
// past "F" (256 in two digits is "G0"), the remaining digits stay right.
host::ustring n_winhttp::hex(std::uint32_t aul_number, std::int16_t ai_digit) {
    host::ustring ls_result;
    double ld_rest = aul_number;
    for (int li_digit = ai_digit; li_digit > 0; --li_digit) {
        const double ld_weight = std::trunc(std::pow(16.0, li_digit - 1));
        const double ld_q = std::trunc(ld_rest / ld_weight);
        const auto lul_q = static_cast<std::uint32_t>(ld_q);
        ls_result += static_cast<char16_t>(lul_q <= 9 ? lul_q + 48 : lul_q + 55);
        if (ld_q > 0) ld_rest -= ld_q * ld_weight;  // a weight past double's range has q 0
    }
    return ls_result;
}

std::optional<host::ustring> n_winhttp::getmimetype(host::ustring_view as_filename,
                                                    const host::blob& ablob_filedata) {
    const host::ustring ls_filename(as_filename);
    std::uintptr_t lul_address = 0;
    if (platform::FindMimeFromData(0, &ls_filename, ablob_filedata.data(),
                                   static_cast<std::uint32_t>(ablob_filedata.size()), nullptr, 0,
                                   lul_address, 0) != 0) {
        lasterrornum = geterrormsg(u"FindMimeFromData", lasterrortext);
        return std::nullopt;
    }
    return stringfromptr(lul_address);
}

// The text is inspected as UTF-8, the form text files have on this system.
std::optional<host::ustring> n_winhttp::getmimetype(host::ustring_view as_filename,
                                                    const host::ustring& as_filedata) {
    return getmimetype(as_filename, host::blob::from_string(host::to_utf8(as_filedata)));
}

host::ustring n_winhttp::stringfromptr(std::uintptr_t aul_ptr) {
    if (aul_ptr == 0) return {};
    return host::ustring(reinterpret_cast<const char16_t*>(aul_ptr));
}

}  // namespace http
