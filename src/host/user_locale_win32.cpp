#include <windows.h>

#include "host/user_locale.h"

namespace host {
namespace {

// One text of the user's locale; empty when the system has none.
ustring locale_text(LCTYPE type) {
    wchar_t buffer[16];
    const int length = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer,
                                         static_cast<int>(std::size(buffer)));
    if (length <= 1) return {};
    return ustring(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length - 1));
}

}  // namespace

numeric_conventions user_numeric_conventions() {
    numeric_conventions conventions;
    if (ustring point = locale_text(LOCALE_SDECIMAL); !point.empty())
        conventions.decimal_point = point;
    if (ustring separator = locale_text(LOCALE_STHOUSAND); !separator.empty())
        conventions.thousands_separator = separator;
    // Windows writes group sizes as "3;0" or "3;2;0": sizes from the right, 0 = the one
    // before repeats.
    std::string sizes;
    for (char16_t c : locale_text(LOCALE_SGROUPING)) {
        if (c >= u'1' && c <= u'9') sizes.push_back(static_cast<char>(c - u'0'));
    }
    if (!sizes.empty()) conventions.grouping = sizes;
    return conventions;
}

}  // namespace host
