/*
 * Maps WinHTTP error codes to fixed English texts for callers that need a message the system's own
 * tables lack; the function is a lookup and keeps no state between calls.
 */
#include "platform/winhttp_messages.h"

#include <map>

namespace platform {

const char16_t* winhttp_message_text(dword code) {
    // Built once, on the first call. The texts are string literals, so the pointers handed out
    // stay valid for the whole run of the program.
    static const std::map<dword, const char16_t*> texts = {
        {12002, u"The operation timed out"},
        {12005, u"The URL is invalid."},
        {12006, u"The URL does not use a recognized protocol"},
        {12007, u"The server name or address could not be resolved"},
        {12017, u"The operation has been canceled"},
        {12018, u"The type of handle supplied is incorrect for this operation."},
        {12019,
         u"The requested operation cannot be carried out because the handle supplied is "
         u"not in the correct state."},
        {12029, u"A connection with the server could not be established"},
        {12030, u"The connection with the server was terminated abnormally"},
        {12150, u"The requested header could not be located."},
        {12152, u"The server returned an invalid or unrecognized response"},
        {12155, u"The header could not be added because it already exists."},
        {12156, u"The HTTP redirect request failed"},
        {12157, u"An error occurred in the secure channel support"},
        {12175, u"A security error occurred"},
    };
    const auto it = texts.find(code);
    // A code missing from the table, such as 12001, yields null, so callers must check before
    // using the text.
    return it == texts.end() ? nullptr : it->second;
}

}  // namespace platform
