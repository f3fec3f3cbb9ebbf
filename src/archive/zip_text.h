#pragma once
// Names and comments inside a zip archive are bytes. The format marks an entry whose name and
// comment are UTF-8 (bit 11 of its flags); unmarked bytes are in the writer's code page, which
// every reader takes for its own. So text beyond ASCII is written as marked UTF-8, which every
// reader gets right, and unmarked bytes that are valid UTF-8 are read as UTF-8: zip tools on
// Linux store their UTF-8 names without the mark. Anything else is the system's code page.

#include <string>
#include <string_view>

#include "host/text.h"

namespace archive {

struct zip_text {
    std::string bytes;
    bool utf8 = false;  // the bytes are UTF-8 beyond ASCII: the entry needs the mark
};

// `text` as bytes for the archive. Text holding escaped bytes (a name read from an archive
// that was neither UTF-8 nor the code page) goes back to those very bytes, unmarked.
zip_text encode_zip_text(host::ustring_view text);

// The text of stored bytes; `marked_utf8` is the entry's bit 11 (false for the archive's
// comment, which has no mark).
host::ustring decode_zip_text(std::string_view bytes, bool marked_utf8);

}  // namespace archive
