// ShellExecuteW and ShellExecuteExW. An executable file is started itself; a document, a
// folder or a URL is handed to the program that the registry view (advapi32.h) names for its
// type and verb, so a launch runs exactly the command that a lookup there shows. The program
// is started directly, never through a shell or a launcher, so its process handle waits for
// the program itself.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/file.h"
#include "platform/posix/process_start.h"
#include "platform/posix/shell_words.h"
#include "platform/registry.h"
#include "platform/shell32.h"

namespace platform {
namespace {

// ShellExecuteW's own failure codes (Windows values).
constexpr std::intptr_t se_err_oom = 0;
constexpr std::intptr_t se_err_fnf = 2;
constexpr std::intptr_t se_err_pnf = 3;
constexpr std::intptr_t se_err_accessdenied = 5;
constexpr std::intptr_t se_err_bad_format = 11;
constexpr std::intptr_t se_err_share = 26;
constexpr std::intptr_t se_err_associncomplete = 27;
constexpr std::intptr_t se_err_noassoc = 31;
// Any value above 32 means success; Windows gives this one.
constexpr std::intptr_t se_success = 42;

std::intptr_t shell_code_from_error(dword error) {
    switch (error) {
        case error_file_not_found:
            return se_err_fnf;
        case error_path_not_found:
            return se_err_pnf;
        case error_access_denied:
            return se_err_accessdenied;
        case error_bad_exe_format:
            return se_err_bad_format;
        case error_sharing_violation:
            return se_err_share;
        default:
            return se_err_oom;
    }
}

dword error_from_shell_code(std::intptr_t code) {
    switch (code) {
        case se_err_fnf:
            return error_file_not_found;
        case se_err_pnf:
            return error_path_not_found;
        case se_err_accessdenied:
            return error_access_denied;
        case se_err_bad_format:
            return error_bad_exe_format;
        case se_err_share:
            return error_sharing_violation;
        case se_err_associncomplete:
        case se_err_noassoc:
            return error_no_association;
        default:
            return error_not_enough_memory;
    }
}

bool equal_ignoring_case(host::ustring_view a, host::ustring_view b) {
    return host::lower(a) == host::lower(b);
}

// "http://...", "mailto:..." : a scheme of two or more characters (so "C:\..." is a path).
std::optional<host::ustring> url_scheme(host::ustring_view target) {
    const auto colon = target.find(u':');
    if (colon == host::ustring_view::npos || colon < 2) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char16_t c = target[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
        if (!letter && (i == 0 || !other)) return std::nullopt;
    }
    return host::lower(target.substr(0, colon));
}

struct request {
    host::ustring verb;  // "" for the type's default verb
    host::ustring target;
    std::vector<host::ustring> parameters;  // given to an executable; documents take none
    std::string directory;
};

// The command stored for the class and verb, with the verb chosen as Windows does when none
// is given: the "shell" key's default, else "open", else its first subkey.
std::optional<host::ustring> class_command(host::ustring_view class_name, host::ustring verb) {
    const host::ustring shell_key = u"HKEY_CLASSES_ROOT\\" + host::ustring(class_name) + u"\\shell";
    if (verb.empty()) {
        registry_get(shell_key, u"", registry_value_type::string, verb);
        std::vector<host::ustring> verbs;
        if (verb.empty() && registry_keys(shell_key, verbs) == 1 && !verbs.empty()) {
            verb = verbs.front();
            for (const auto& name : verbs)
                if (equal_ignoring_case(name, u"open")) verb = name;
        }
        if (verb.empty()) return std::nullopt;
    }
    host::ustring command;
    if (registry_get(shell_key + u"\\" + verb + u"\\command", u"", registry_value_type::string,
                     command) != 1)
        return std::nullopt;
    return command;
}

// Turns the stored command into the program's arguments. The words are split before the
// target goes in, so a name with blanks or quotes stays one argument whatever it holds.
std::optional<std::vector<std::string>> command_arguments(host::ustring_view command,
                                                          host::ustring_view target) {
    const auto words = posix::split_shell_words(command);
    if (!words || words->empty()) return std::nullopt;
    std::vector<std::string> arguments;
    bool placed = false;
    for (const auto& word : *words) {
        placed = placed || host::pos(word, u"%1") != 0;
        arguments.push_back(host::to_codepage(host::replace_all(word, u"%1", target)));
    }
    if (!placed) arguments.push_back(host::to_codepage(target));
    return arguments;
}

std::intptr_t start(posix::process_start& start_request, process_information& info) {
    const dword error = posix::start_process(start_request, info);
    return error == error_success ? se_success : shell_code_from_error(error);
}

std::intptr_t start_with_class(const request& what, host::ustring_view class_name,
                               host::ustring_view target, process_information& info) {
    const auto command = class_command(class_name, what.verb);
    if (!command) return se_err_noassoc;
    const auto arguments = command_arguments(*command, target);
    if (!arguments) return se_err_associncomplete;
    posix::process_start start_request{*arguments, true, what.directory, false};
    return start(start_request, info);
}

// Starts what the request names; se_success and `info` filled, or a failure code.
std::intptr_t shell_execute(const request& what, process_information& info) {
    if (what.target.empty()) return se_err_fnf;
    if (const auto scheme = url_scheme(what.target))
        return start_with_class(what, *scheme, what.target, info);

    std::string path = host::native_path(what.target);
    if (!path.starts_with('/')) {
        const std::string base = what.directory.empty() ? std::string(".") : what.directory;
        path = base + "/" + path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        if (errno == EACCES) return se_err_accessdenied;
        // The name is missing: a missing folder above it is a wrong path, not a wrong name.
        const auto slash = path.rfind('/');
        struct stat folder {};
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        return ::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) ? se_err_fnf
                                                                               : se_err_pnf;
    }
    const std::string absolute(resolved);
    std::free(resolved);
    struct stat info_of_target {};
    if (::stat(absolute.c_str(), &info_of_target) != 0) return se_err_fnf;
    const host::ustring target = host::from_codepage(absolute);

    if (S_ISDIR(info_of_target.st_mode))
        return start_with_class(what, u"inode/directory", target, info);
    const bool runs = what.verb.empty() || equal_ignoring_case(what.verb, u"open");
    if (runs && S_ISREG(info_of_target.st_mode) && (info_of_target.st_mode & 0111) != 0 &&
        ::access(absolute.c_str(), X_OK) == 0) {
        posix::process_start start_request{{absolute}, false, what.directory, false};
        for (const auto& parameter : what.parameters)
            start_request.arguments.push_back(host::to_codepage(parameter));
        return start(start_request, info);
    }
    // A document: its type comes from its extension, as on Windows.
    const auto slash = absolute.rfind('/');
    const auto dot = absolute.rfind('.');
    if (dot == std::string::npos || dot < slash + 2) return se_err_noassoc;
    host::ustring class_name;
    if (registry_get(u"HKEY_CLASSES_ROOT\\." + host::from_codepage(absolute.substr(dot + 1)), u"",
                     registry_value_type::string, class_name) != 1)
        return se_err_noassoc;
    return start_with_class(what, class_name, target, info);
}

// Null when the parameters cannot be split into words (a quote left open).
std::optional<request> make_request(const host::ustring* verb, const host::ustring* file,
                                    const host::ustring* parameters,
                                    const host::ustring* directory) {
    request what;
    if (verb) what.verb = *verb;
    if (file) what.target = *file;
    if (parameters) {
        auto words = posix::split_shell_words(*parameters);
        if (!words) return std::nullopt;
        what.parameters = std::move(*words);
    }
    if (directory) what.directory = host::native_path(*directory);
    return what;
}

}  // namespace

std::intptr_t ShellExecuteW(std::uint32_t, const host::ustring* operation,
                            const host::ustring* file, const host::ustring* parameters,
                            const host::ustring* directory, std::int32_t) {
    const auto what = make_request(operation, file, parameters, directory);
    if (!what) return se_err_oom;
    process_information info;
    const std::intptr_t result = shell_execute(*what, info);
    if (result > 32) {
        // Nobody waits for the program: closing its handles leaves it running, and it is
        // reaped when it ends.
        CloseHandle(info.hthread);
        CloseHandle(info.hprocess);
    }
    return result;
}

win_bool ShellExecuteExW(shellexecuteinfo& info) {
    info.hprocess = 0;
    const auto what = make_request(info.lpverb, info.lpfile, info.lpparameters, info.lpdirectory);
    if (!what) {
        info.hinstapp = se_err_oom;
        SetLastError(error_invalid_parameter);
        return 0;
    }
    process_information started;
    const std::intptr_t result = shell_execute(*what, started);
    info.hinstapp = result;
    if (result <= 32) {
        SetLastError(error_from_shell_code(result));
        return 0;
    }
    CloseHandle(started.hthread);
    if ((info.fmask & see_mask_nocloseprocess) != 0)
        info.hprocess = started.hprocess;
    else
        CloseHandle(started.hprocess);
    return 1;
}

}  // namespace platform
