// FindMimeFromData over GIO's content-type guessing, which reads the shared-mime-info
// database: magic rules on the data, glob rules on the name hint.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/kernel32.h"
#include "platform/urlmon.h"

namespace platform {
namespace {

constexpr std::uint32_t e_invalidarg = 0x80070057u;
constexpr std::uint32_t e_fail = 0x80004005u;

struct g_free_deleter {
    void operator()(gchar* text) const { g_free(text); }
};
using g_text = std::unique_ptr<gchar, g_free_deleter>;

}  // namespace

std::uint32_t FindMimeFromData(std::uintptr_t, const host::ustring* url, const void* buffer,
                               std::uint32_t size, const host::ustring* mime_proposed,
                               std::uint32_t, std::uintptr_t& mime_out, std::uint32_t) {
    thread_local host::ustring result;
    mime_out = 0;
    if ((size > 0 && !buffer) || (!url && size == 0)) {
        SetLastError(error_invalid_parameter);
        return e_invalidarg;
    }
    // Only the last path segment is a file name; a URL's query or fragment is no part of it.
    std::string name = url ? host::to_utf8(*url) : std::string();
    name = name.substr(0, name.find_first_of("?#"));
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);

    gboolean uncertain = FALSE;
    const g_text content_type(g_content_type_guess(name.empty() ? nullptr : name.c_str(),
                                                   static_cast<const guchar*>(buffer), size,
                                                   &uncertain));
    if (!content_type) {
        SetLastError(error_invalid_parameter);
        return e_fail;
    }
    g_text mime(g_content_type_get_mime_type(content_type.get()));
    // A type that neither the data nor the name settles keeps what the caller proposed.
    if (uncertain && mime_proposed && !mime_proposed->empty()) {
        result = *mime_proposed;
    } else if (mime) {
        result = host::from_utf8(mime.get());
    } else {
        SetLastError(error_invalid_parameter);
        return e_fail;
    }
    mime_out = reinterpret_cast<std::uintptr_t>(result.c_str());
    return 0;
}

}  // namespace platform
