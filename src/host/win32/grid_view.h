#pragma once
// No code but the Win32 backend should include this. A list view in report mode that shows a
// host table: one column per column of its definition, the rows read from the table whenever
// the list view draws them.

#include <windows.h>
// <windows.h> comes first.
#include <commctrl.h>

#include "host/table.h"

namespace host::win32 {

class grid_view {
  public:
    // Adds the table's columns to the list view `list`, which must have LVS_OWNERDATA.
    grid_view(HWND list, const host::table& rows);

    HWND handle() const { return list_; }
    // Makes the list view show as many rows as the table holds now.
    void refresh() const;
    // Answers the list view's request for the text of a cell (LVN_GETDISPINFOW).
    void answer(NMLVDISPINFOW& request) const;

  private:
    HWND list_;
    const host::table& rows_;
};

}  // namespace host::win32
