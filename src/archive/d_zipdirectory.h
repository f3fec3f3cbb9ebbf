#pragma once
// Column definition of the zip-directory listing: ten columns, in the order of the listing's
// tab-separated fields.

#include "host/table.h"

namespace archive {

const host::table_definition& d_zipdirectory();

}  // namespace archive
