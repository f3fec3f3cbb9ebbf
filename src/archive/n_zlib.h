#pragma once
// n_zlib: zip archives (reading, listing, extraction, writing), buffer compression and gzip
// files over zlib and minizip. Archive, zip and gzip handles are 32-bit numbers owned by the
// caller; failures are results, and most are also shown to the user in a message box.
//
// The class body is split by concern:
//   n_zlib_*.cpp for each group of operations below.

#include <cstdint>

#include "host/blob.h"
#include "host/conversions.h"
#include "host/text.h"

namespace archive {

class n_zlib {
public:
    // --- Reading, listing, extraction, file and text helpers ----------------------------------

    // --- Writing, buffer compression, gzip files -----------------------------------------------

    host::ustring is_password;
};

}  // namespace archive
