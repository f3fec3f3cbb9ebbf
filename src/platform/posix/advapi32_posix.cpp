// The read-only registry view of HKEY_CLASSES_ROOT over the desktop's file associations,
// through GIO. Nothing is cached here: every call asks GIO, which keeps its own caches of the
// MIME database and the .desktop entries.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/handle_table.h"
#include "platform/advapi32.h"

namespace platform {
namespace {

// Deleters that let unique_ptr drop a GObject reference or g_free a GLib string when it goes out
// of scope.
struct gobject_release {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using app_info_ptr = std::unique_ptr<GAppInfo, gobject_release>;

struct gfree_release {
    void operator()(gpointer memory) const { g_free(memory); }
};
using gchar_ptr = std::unique_ptr<gchar, gfree_release>;

// The sizes are compared first, so the case-insensitive compare covers exactly both strings; only
// ASCII letters fold.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// True when the text is non-empty and each character is an ASCII letter or digit or appears in
// `extra`.
bool valid_token(std::string_view text, std::string_view extra) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!g_ascii_isalnum(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = g_ascii_tolower(c);
    return lower;
}

// "text/plain": a MIME type. "http": a URL scheme, whose handlers are x-scheme-handler/http.
std::optional<std::string> content_type_of_class(std::string_view name) {
    constexpr std::string_view mime_marks = "!#$&^_.+-";
    const auto slash = name.find('/');
    if (slash != std::string_view::npos) {
        // Both sides of the slash must be tokens: "text/" fails on its empty subtype and "a/b/c"
        // on the second slash, which is not among the marks. "Text/Plain" comes back as
        // "text/plain".
        if (!valid_token(name.substr(0, slash), mime_marks) ||
            !valid_token(name.substr(slash + 1), mime_marks))
            return std::nullopt;
        return ascii_lower(name);
    }
    // A scheme must start with a letter: "HTTP" becomes "x-scheme-handler/http", while "1abc" or
    // "mail to" is refused.
    if (name.empty() || !g_ascii_isalpha(name[0]) || !valid_token(name, "+.-")) return std::nullopt;
    return "x-scheme-handler/" + ascii_lower(name);
}

std::string mime_type_of_name(const std::string& file_name) {
    gboolean uncertain = FALSE;
    // The guess uses the name alone (no data, size 0); an uncertain guess is treated as no type.
    const gchar_ptr type(g_content_type_guess(file_name.c_str(), nullptr, 0, &uncertain));
    if (!type || uncertain) return {};
    const gchar_ptr mime(g_content_type_get_mime_type(type.get()));
    return mime ? std::string(mime.get()) : std::string();
}

// The MIME type that shared-mime-info gives the extension, "" when it knows none. An
// extension with a dot of its own ("tar.gz", "a.c") counts only when some pattern covers all
// of it, not merely the part after its last dot.
std::string mime_type_for_extension(std::string_view extension) {
    // The extension goes into a file name, so path separators and NUL characters are refused
    // rather than guessed on.
    if (extension.empty() || extension.find_first_of("/\\") != std::string_view::npos ||
        extension.find('\0') != std::string_view::npos)
        return {};
    const std::string type = mime_type_of_name("file." + std::string(extension));
    const auto dot = extension.rfind('.');
    // With "tar.gz" the type of "file.tar.gz" is compared with that of "file.gz"; equal types mean
    // only the last part matched, so "" is returned.
    if (type.empty() || dot == std::string_view::npos) return type;
    const std::string last_part =
        mime_type_of_name("file." + std::string(extension.substr(dot + 1)));
    return type == last_part ? std::string() : type;
}

app_info_ptr default_application(const std::string& content_type) {
    // FALSE does not ask that the application accept URIs; the result is null when the type has no
    // default application.
    return app_info_ptr(g_app_info_get_default_for_type(content_type.c_str(), FALSE));
}

// "open" for the application itself, then the ids of its desktop actions.
std::vector<std::string> verbs_of(GAppInfo* application) {
    // "open" is always first, so RegEnumKeyExW lists it at index 0 before any action ids.
    std::vector<std::string> verbs{"open"};
    if (G_IS_DESKTOP_APP_INFO(application)) {
        const gchar* const* actions =
            g_desktop_app_info_list_actions(G_DESKTOP_APP_INFO(application));
        // The action list ends with a null entry, and may itself be null.
        for (; actions && *actions; ++actions) verbs.emplace_back(*actions);
    }
    return verbs;
}

std::string exec_line_of(GAppInfo* application, const std::string& verb) {
    if (verb == "open") {
        // The command line belongs to the app info and is copied into the returned string.
        const char* exec = g_app_info_get_commandline(application);
        return exec ? exec : "";
    }
    if (!G_IS_DESKTOP_APP_INFO(application)) return {};
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(application));
    if (!file) return {};
    // The .desktop file is read again on each call; actions keep their Exec in a "Desktop Action
    // <id>" group of that file.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> keys(g_key_file_new(),
                                                                &g_key_file_unref);
    if (!g_key_file_load_from_file(keys.get(), file, G_KEY_FILE_NONE, nullptr)) return {};
    const std::string group = "Desktop Action " + verb;
    const gchar_ptr exec(g_key_file_get_string(keys.get(), group.c_str(), "Exec", nullptr));
    return exec ? std::string(exec.get()) : std::string();
}

// The Exec line as a Windows command: the file and URL codes become %1, "%%" a plain '%',
// and every other field code (%i %c %k and the deprecated ones) is dropped.
std::string command_from_exec(std::string_view exec) {
    std::string command;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        // A '%' at the very end has no code after it and is kept as is.
        if (exec[i] != '%' || i + 1 == exec.size()) {
            command.push_back(exec[i]);
            continue;
        }
        // Advancing i here consumes the code, so the loop does not read it again; "app %U --x %i"
        // becomes "app %1 --x ".
        const char code = exec[++i];
        if (code == '%')
            command.push_back('%');
        else if (code == 'f' || code == 'F' || code == 'u' || code == 'U')
            command += "%1";
    }
    return command;
}

// Where a key path points in the view.
struct view_node {
    // The levels below HKEY_CLASSES_ROOT, in the order resolve walks them; root also stands for
    // any predefined key opened with no path.
    enum class kind { root, extension, type, shell, verb, command } what = kind::root;
    std::string mime_type;     // extension: its type; type and below: the class's content type
    app_info_ptr application;  // shell and below: the default application, if any
    std::string verb;          // verb and command: the verb as the view names it
};

std::optional<view_node> resolve(hkey root, const std::vector<std::string>& path) {
    view_node node;
    // An empty path is the root itself, for any root; other roots hold no keys, so a non-empty
    // path under them fails.
    if (path.empty()) return node;
    if (root != hkey_classes_root) return std::nullopt;
    if (path[0].starts_with('.')) {
        // An extension key has no subkeys, so "\.txt\shell" resolves to nothing.
        if (path.size() != 1) return std::nullopt;
        node.what = view_node::kind::extension;
        node.mime_type = mime_type_for_extension(std::string_view(path[0]).substr(1));
        if (node.mime_type.empty()) return std::nullopt;
        return node;
    }
    const auto type = content_type_of_class(path[0]);
    if (!type) return std::nullopt;
    node.what = view_node::kind::type;
    node.mime_type = *type;
    if (path.size() == 1) return node;
    // Each later level is named case-insensitively: {"http", "Shell", "OPEN", "Command"} reaches
    // the command node.
    if (!equal_ignoring_case(path[1], "shell")) return std::nullopt;
    node.what = view_node::kind::shell;
    // The shell node resolves even with no default application; only the verb and command levels
    // require one.
    node.application = default_application(node.mime_type);
    if (path.size() == 2) return node;
    if (!node.application) return std::nullopt;
    for (const auto& verb : verbs_of(node.application.get()))
        if (equal_ignoring_case(verb, path[2])) node.verb = verb;
    if (node.verb.empty()) return std::nullopt;
    node.what = view_node::kind::verb;
    if (path.size() == 3) return node;
    if (path.size() != 4 || !equal_ignoring_case(path[3], "command")) return std::nullopt;
    node.what = view_node::kind::command;
    return node;
}

// An open key holds its root and path names, not a resolved node, so every later call resolves the
// path again against the current associations.
struct registry_key {
    hkey root = 0;
    std::vector<std::string> path;
};

host::handle_table<registry_key>& open_keys() {
    // A function-local static, built on first use and shared by all open keys.
    static host::handle_table<registry_key> table;
    return table;
}

bool predefined(hkey key) {
    return key == hkey_classes_root || key == hkey_current_user || key == hkey_local_machine ||
           key == hkey_users || key == hkey_current_config;
}

std::optional<registry_key> find_key(hkey key) {
    // Predefined roots are never in the table; each lookup gives a fresh key with an empty path.
    if (predefined(key)) return registry_key{key, {}};
    const auto found = open_keys().find(key);
    if (!found) return std::nullopt;
    return *found;
}

}  // namespace

lstatus RegOpenKeyExW(hkey key, host::ustring_view sub_key, dword, dword, hkey& result) {
    auto base = find_key(key);
    if (!base) return static_cast<lstatus>(error_invalid_handle);
    if (!sub_key.empty()) {
        const std::string names = host::to_utf8(sub_key);
        std::size_t start = 0;
        for (;;) {
            const auto end = names.find('\\', start);
            // For the last name `end` is npos and substr takes the rest; a leading, trailing or
            // doubled backslash makes an empty name and gives 2.
            std::string name = names.substr(start, end - start);
            if (name.empty()) return static_cast<lstatus>(error_file_not_found);
            base->path.push_back(std::move(name));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // The path is checked when the key is opened; later calls resolve it again and can still
    // return 2 if the associations have changed.
    if (!resolve(base->root, base->path)) return static_cast<lstatus>(error_file_not_found);
    result = open_keys().add(std::make_shared<registry_key>(std::move(*base)));
    return 0;
}

lstatus RegQueryValueExW(hkey key, host::ustring_view value_name, dword& type,
                         host::ustring& data) {
    const auto found = find_key(key);
    if (!found) return static_cast<lstatus>(error_invalid_handle);
    const auto node = resolve(found->root, found->path);
    if (!node) return static_cast<lstatus>(error_file_not_found);
    // Only the default value exists in this view; any named value is reported as absent.
    if (!value_name.empty()) return static_cast<lstatus>(error_file_not_found);
    std::string value;
    switch (node->what) {
        case view_node::kind::extension:
            value = node->mime_type;
            break;
        case view_node::kind::shell:
            if (node->application) value = "open";
            break;
        case view_node::kind::command:
            value = command_from_exec(exec_line_of(node->application.get(), node->verb));
            break;
        default:
            break;
    }
    // An empty value counts as absent: type and verb keys, a shell key without an application, and
    // a command with no Exec line all give 2.
    if (value.empty()) return static_cast<lstatus>(error_file_not_found);
    // Every value is reported as REG_SZ, converted from UTF-8.
    type = reg_sz;
    data = host::from_utf8(value);
    return 0;
}

lstatus RegEnumKeyExW(hkey key, dword index, host::ustring& name) {
    const auto found = find_key(key);
    if (!found) return static_cast<lstatus>(error_invalid_handle);
    const auto node = resolve(found->root, found->path);
    if (!node) return static_cast<lstatus>(error_file_not_found);
    std::vector<std::string> names;
    switch (node->what) {
        case view_node::kind::type:
            names = {"shell"};
            break;
        case view_node::kind::shell:
            if (node->application) names = verbs_of(node->application.get());
            break;
        case view_node::kind::verb:
            names = {"command"};
            break;
        default:
            break;
    }
    // Indexes past the end give 259; root, extension and command nodes have no subkeys, so any
    // index gives 259 there.
    if (index >= names.size()) return error_no_more_items;
    name = host::from_utf8(names[index]);
    return 0;
}

lstatus RegCloseKey(hkey key) {
    // Closing a predefined root succeeds without touching the table; closing the same opened key
    // twice fails with 6 the second time, because the first close removed it.
    if (predefined(key)) return 0;
    return open_keys().remove(key) ? 0 : static_cast<lstatus>(error_invalid_handle);
}

}  // namespace platform
