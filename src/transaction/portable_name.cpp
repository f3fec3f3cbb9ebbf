#include "transaction/portable_name.h"

#include <array>

#include "host/file.h"
#include "transaction/folder_transaction.h"

namespace transaction {
namespace {

// Windows opens these as devices in any folder, with any extension and in any letter case.
constexpr std::array<host::ustring_view, 6> device_names = {u"con", u"prn",    u"aux",
                                                            u"nul", u"conin$", u"conout$"};
// Followed by one digit (or a superscript 1, 2 or 3) these are ports.
constexpr std::array<host::ustring_view, 2> port_names = {u"com", u"lpt"};

bool is_port_digit(char16_t c) {
    return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Windows reads the part before the first dot, blanks at its end dropped, for the device.
bool is_device_name(host::ustring_view name) {
    host::ustring base = host::lower(name.substr(0, name.find(u'.')));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (const host::ustring_view device : device_names)
        if (base == device) return true;
    for (const host::ustring_view port : port_names)
        if (base.size() == port.size() + 1 && base.starts_with(port) && is_port_digit(base.back()))
            return true;
    return false;
}

bool leads_elsewhere(host::ustring_view name) {
    return name.empty() || name == u"." || name == u".." ||
           name.find_first_of(host::ustring_view(u"\\/\0", 3)) != host::ustring_view::npos;
}

bool has_character_windows_refuses(host::ustring_view name) {
    for (const char16_t c : name)
        if (c < 0x20 || host::ustring_view(u"<>\"|?*").find(c) != host::ustring_view::npos)
            return true;
    return false;
}

}  // namespace

host::ustring portable_name_problem(host::ustring_view name, host::ustring_view stored) {
    if (leads_elsewhere(name)) return u"would be written outside the folder";
    if (is_own_file_name(name)) return u"is the name of a file the updater keeps for itself";
    if (is_device_name(name)) return u"is the name of a device on Windows";
    // Windows drops the dots and blanks at the end: "informe." is the file "informe".
    if (stored.ends_with(u'.') || stored.ends_with(u' ') || name.ends_with(u'.'))
        return u"ends in a dot or a blank, which Windows drops";
    // "a:b" is a stream of the file "a" on Windows.
    if (name.find(u':') != host::ustring_view::npos)
        return u"holds a colon, which names a stream of another file on Windows";
    if (has_character_windows_refuses(name))
        return u"holds a character that Windows does not take in a name";
    if (!host::file_name_reaches_system_as_itself(name))
        return u"would reach the system as another name in its code page";
    return {};
}

}  // namespace transaction
