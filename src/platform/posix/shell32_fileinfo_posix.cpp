// SHGetFileInfoW: the type description of a name's extension from shared-mime-info, the text a
// Linux file manager shows as the file's type. Descriptions are kept per extension, since a
// listing asks for the same few again and again.

#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/shell32.h"

namespace platform {
namespace {

host::ustring describe(const std::string& name) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (!type) return {};
    host::ustring text;
    // A name that matches no pattern gives the generic type; Windows shows nothing for it.
    if (!uncertain || g_strcmp0(type, "application/octet-stream") != 0) {
        gchar* description = g_content_type_get_description(type);
        if (description) text = host::from_utf8(description);
        g_free(description);
    }
    g_free(type);
    return text;
}

std::string extension_of(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

std::uintptr_t SHGetFileInfoW(host::ustring_view path, dword, shfileinfo& info, dword info_size,
                              dword flags) {
    if (info_size < sizeof(shfileinfo) || (flags & (shgfi_typename | shgfi_usefileattributes)) !=
                                              (shgfi_typename | shgfi_usefileattributes)) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    const std::string name = host::to_utf8(path);
    const std::string extension = extension_of(name);
    static std::mutex mutex;
    static std::map<std::string, host::ustring> by_extension;
    host::ustring text;
    {
        std::lock_guard lock(mutex);
        const auto it = by_extension.find(extension);
        if (it != by_extension.end()) {
            text = it->second;
        } else {
            // Names are described by their extension only, like Windows does.
            text = describe(extension.empty() ? name : "x" + extension);
            if (!extension.empty()) by_extension.emplace(extension, text);
        }
    }
    const std::size_t length = std::min<std::size_t>(text.size(), std::size(info.sztypename) - 1);
    std::copy_n(text.begin(), length, info.sztypename);
    info.sztypename[length] = u'\0';
    return 1;
}

}  // namespace platform
