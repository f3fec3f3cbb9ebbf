/*
 * Opens one entry of an archive for reading on its own and words the messages an extraction gives
 * when an entry cannot be opened or read.
 */
#include "archive/detached_entry.h"

#include "archive/zlib_bindings.h"

namespace archive {

std::unique_ptr<entry_reader> open_detached_entry(const entry_facts& facts,
                                                  const std::string* password,
                                                  host::ustring_view fullname,
                                                  host::ustring& problem) {
    std::unique_ptr<entry_reader> reader;
    // An encrypted entry with no password fails before any open is tried.
    if (facts.encrypted && !password) {
        problem = unopenable_entry(fullname, false, true);
        return nullptr;
    }
    // The password is passed only for an encrypted entry.
    if (entry_reader::open(nullptr, facts, facts.encrypted ? password : nullptr, reader) == unz_ok)
        return reader;
    // Any other failure gets the password message when one was given, otherwise the generic one.
    problem = unopenable_entry(fullname, password != nullptr, false);
    return nullptr;
}

host::ustring unopenable_entry(host::ustring_view fullname, bool with_password, bool encrypted) {
    const host::ustring name(fullname);
    // The password case is checked first, so the encrypted flag matters only without one.
    if (with_password)
        return u"Error opening password protected file '" + name + u"' within archive!";
    if (encrypted) return u"The file '" + name + u"' requires a password!";
    return u"Error opening file '" + name + u"' within archive!";
}

host::ustring unreadable_entry(host::ustring_view fullname) {
    return u"Error extracting file '" + host::ustring(fullname) + u"' within archive!";
}

}  // namespace archive
