#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstring>

#include "host/user_locale.h"

namespace host {
namespace {

// Separators come in the locale's own code set; non-UTF-8 locales only ever carry ASCII ones
// that matter here, so anything else there keeps the default.
ustring separator_text(const char* bytes, bool utf8, ustring_view fallback) {
    if (!bytes || !*bytes) return ustring(fallback);
    for (const char* p = bytes; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80 && !utf8) return ustring(fallback);
    return from_utf8(bytes);
}

}  // namespace

numeric_conventions user_numeric_conventions() {
    numeric_conventions conventions;
    // "" takes the locale from the environment, independent of the process's global locale.
    locale_t user = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) return conventions;
    const char* codeset = nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0);
    const char* thousands = nl_langinfo_l(THOUSEP, user);
    conventions.decimal_point =
        separator_text(nl_langinfo_l(RADIXCHAR, user), utf8, conventions.decimal_point);
    if (thousands && *thousands) {
        conventions.thousands_separator =
            separator_text(thousands, utf8, conventions.thousands_separator);
        std::string grouping = nl_langinfo_l(GROUPING, user);
        // CHAR_MAX (or a non-positive size) ends grouping; keep sizes up to it.
        std::string sizes;
        for (char size : grouping) {
            if (size <= 0 || size == CHAR_MAX) break;
            sizes.push_back(size);
        }
        if (!sizes.empty()) conventions.grouping = sizes;
    }
    freelocale(user);
    return conventions;
}

}  // namespace host
