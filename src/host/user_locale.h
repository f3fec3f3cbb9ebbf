#pragma once
// The user's number conventions, as the host's masked number conversion needs them.

#include <string>

#include "host/text.h"

namespace host {

struct numeric_conventions {
    ustring decimal_point = u".";
    ustring thousands_separator = u",";
    // Group sizes from the rightmost group leftwards; the last size repeats. Empty = no grouping.
    std::string grouping = "\3";
};

// The conventions of the user's locale for numbers (LC_ALL, LC_NUMERIC, LANG, read from the
// environment at each call). A locale that names no thousands separator (the C locale) keeps
// the defaults above, so a grouping mask still groups.
numeric_conventions user_numeric_conventions();

}  // namespace host
