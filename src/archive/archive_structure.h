#pragma once
// Whether a zip archive reads the same in every reader. minizip takes the end record and the
// central directory as it finds them; an archive whose parts disagree (a second end record in
// the comment, a directory that does not fill its stated place, a local header that differs
// from its central entry) reads one way here and another way in other tools, so such an
// archive is refused before anything is extracted from it.

#include "host/text.h"

namespace archive {

// Empty when every reader would read the archive in the host's open file `file` alike;
// otherwise an English sentence saying what is wrong, naming the entry where there is one.
host::ustring structure_problem(int file);

}  // namespace archive
