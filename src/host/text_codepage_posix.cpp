// The C library's side of text: the locale's 8-bit code set and case mapping.

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cwctype>
#include <mutex>

#include "host/text.h"

namespace host {
namespace {

// The locale's code set, read once. Empty means UTF-8 (or plain ASCII, which UTF-8 covers).
const std::string& codeset() {
    static const std::string set = [] {
        std::string name = nl_langinfo(CODESET);
        std::string upper_name;
        for (char c : name) upper_name.push_back(static_cast<char>(std::toupper(c)));
        if (upper_name == "UTF-8" || upper_name == "UTF8" || upper_name == "ANSI_X3.4-1968" ||
            upper_name == "ASCII" || upper_name.empty())
            return std::string();
        return name;
    }();
    return set;
}

// One direction of conversion between UTF-8 and the code set, opened once and shared.
class converter {
  public:
    converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    // Converts one character (or one byte); false when the target cannot express it.
    bool one(std::string_view in, std::string& out) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        std::lock_guard lock(mutex_);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        char buffer[16];
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        const bool ok =
            iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) &&
            in_left == 0;
        if (ok) out.assign(buffer, static_cast<std::size_t>(out_ptr - buffer));
        return ok;
    }

  private:
    iconv_t cd_;
    std::mutex mutex_;
};

converter& to_utf8_converter() {
    static converter instance("UTF-8", codeset().c_str());
    return instance;
}

converter& from_utf8_converter() {
    static converter instance(codeset().c_str(), "UTF-8");
    return instance;
}

locale_t utf8_locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

template <typename Map>
ustring map_case(ustring_view text, Map map) {
    ustring out(text);
    for (auto& c : out) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates: no case of their own
        c = static_cast<char16_t>(map(static_cast<wint_t>(c)));
    }
    return out;
}

}  // namespace

ustring from_codepage(std::string_view bytes) {
    if (codeset().empty()) return from_utf8(bytes);
    // Byte by byte: the 8-bit code sets map each byte on its own, and a byte the code set
    // does not define is escaped like an invalid UTF-8 byte.
    ustring out;
    for (char b : bytes) {
        std::string utf8;
        if (to_utf8_converter().one(std::string_view(&b, 1), utf8))
            out += from_utf8(utf8);
        else
            out.push_back(static_cast<char16_t>(escape_base + static_cast<unsigned char>(b)));
    }
    return out;
}

std::string to_codepage(ustring_view text) {
    if (codeset().empty()) return to_utf8(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (is_escaped_byte(c)) {
            out.push_back(static_cast<char>(c - escape_base));
            continue;
        }
        // A surrogate pair is one character.
        const std::size_t length = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                                           text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF
                                       ? 2
                                       : 1;
        std::string converted;
        out +=
            from_utf8_converter().one(to_utf8(text.substr(i, length)), converted) ? converted : "?";
        i += length - 1;
    }
    return out;
}

ustring upper(ustring_view text) {
    return map_case(text, [](wint_t c) { return towupper_l(c, utf8_locale()); });
}

ustring lower(ustring_view text) {
    return map_case(text, [](wint_t c) { return towlower_l(c, utf8_locale()); });
}

}  // namespace host
