// n_runandwait::of_get_shellexecute: the command a shell verb runs for a file type, read from
// the registry's class root.

#include <vector>

#include "host/message_box.h"
#include "platform/kernel32.h"
#include "platform/registry.h"
#include "process/n_runandwait.h"

namespace process {
namespace {

void show_lookup_error(host::ustring_view text) {
    host::message_box(u"of_Get_ShellExecute Error", text, host::icon::stop_sign);
}

// Environment references expanded. The command is first expanded into a 500-character buffer;
// a longer expansion is redone with the size it needs instead of leaving the buffer unfilled.
host::ustring expanded(const host::ustring& ls_regcmdex) {
    constexpr platform::dword buffer_size = 500;
    host::ustring ls_regcmd = host::space(buffer_size);
    const platform::dword needed =
        platform::ExpandEnvironmentStringsW(ls_regcmdex, ls_regcmd, buffer_size);
    if (needed > buffer_size) platform::ExpandEnvironmentStringsW(ls_regcmdex, ls_regcmd, needed);
    return ls_regcmd;
}

}  // namespace

host::ustring n_runandwait::of_get_shellexecute(host::ustring_view as_filename,
                                                host::ustring_view as_shellverb) {
    using platform::registry_value_type;
    // The file type is always the name's last three characters; no dot is looked for.
    host::ustring ls_regkey = u"HKEY_CLASSES_ROOT\\." + host::right(as_filename, 3);
    host::ustring ls_class;
    platform::registry_get(ls_regkey, u"", registry_value_type::string, ls_class);
    if (ls_class.empty()) {
        show_lookup_error(u"There is no association for the file type!");
        return {};
    }

    ls_regkey = u"HKEY_CLASSES_ROOT\\" + ls_class + u"\\shell";
    host::ustring ls_shellverb(as_shellverb);
    if (ls_shellverb.empty()) {
        platform::registry_get(ls_regkey, u"", registry_value_type::string, ls_shellverb);
        if (ls_shellverb.empty()) {
            std::vector<host::ustring> ls_subkeys;
            platform::registry_keys(ls_regkey, ls_subkeys);
            if (ls_subkeys.empty()) {
                show_lookup_error(u"There are no shell verbs for the file type!");
                return {};
            }
            ls_shellverb = ls_subkeys.front();
        }
    }

    ls_regkey += u"\\" + ls_shellverb + u"\\command";
    host::ustring ls_regcmdex;
    int li_rc = platform::registry_get(ls_regkey, u"", registry_value_type::string, ls_regcmdex);
    if (li_rc != 1)
        li_rc = platform::registry_get(ls_regkey, u"", registry_value_type::expandable_string,
                                       ls_regcmdex);
    if (li_rc != 1) {
        show_lookup_error(u"The verb is invalid for the file type!");
        return {};
    }

    host::ustring ls_runcmd = expanded(ls_regcmdex);
    const std::size_t li_pos1 = host::pos(ls_runcmd, u"%1");
    if (li_pos1 == 0) return ls_runcmd + u" \"" + host::ustring(as_filename) + u"\"";
    // Only the first "%1" is replaced; a quoted one anywhere means the command quotes it.
    const std::size_t li_pos2 = host::pos(ls_runcmd, u"\"%1\"");
    const host::ustring file =
        li_pos2 != 0 ? host::ustring(as_filename) : u"\"" + host::ustring(as_filename) + u"\"";
    ls_runcmd.replace(li_pos1 - 1, 2, file);
    return ls_runcmd;
}

}  // namespace process
