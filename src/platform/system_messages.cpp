#include "platform/system_messages.h"

#include <map>

namespace platform {

const char16_t* system_message_text(dword code) {
    // As a function-local static, the table is built once, on the first call. Its strings are
    // literals that live for the whole program, so the returned pointers never need freeing.
    static const std::map<dword, const char16_t*> texts = {
        {0, u"The operation completed successfully."},
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {4, u"The system cannot open the file."},
        {5, u"Access is denied."},
        {6, u"The handle is invalid."},
        {8, u"Not enough memory resources are available to process this command."},
        {18, u"There are no more files."},
        {29, u"The system cannot write to the specified device."},
        {30, u"The system cannot read from the specified device."},
        {32, u"The process cannot access the file because it is being used by another process."},
        {33,
         u"The process cannot access the file because another process has locked a portion "
         u"of the file."},
        {38, u"Reached the end of the file."},
        {58, u"The specified server cannot perform the requested operation."},
        {80, u"The file exists."},
        {87, u"The parameter is incorrect."},
        {112, u"There is not enough space on the disk."},
        {122, u"The data area passed to a system call is too small."},
        {123, u"The filename, directory name, or volume label syntax is incorrect."},
        {183, u"Cannot create a file when that file already exists."},
        {193, u"%1 is not a valid Win32 application."},
        {206, u"The filename or extension is too long."},
        {223, u"The file size exceeds the limit allowed and cannot be saved."},
        {1155, u"No application is associated with the specified file for this operation."},
    };
    const auto it = texts.find(code);
    // Unlisted codes give null, and FormatMessageW then tries the WinHTTP table before failing.
    // The texts carry no line end, which that caller appends, and code 193 keeps its %1 unfilled.
    return it == texts.end() ? nullptr : it->second;
}

}  // namespace platform
