/*
 * Connects an owner-data list view to a host table. The constructor adds one header per column of
 * the definition. refresh passes on only the row count. answer fills in each cell's text when the
 * list view asks for it, reading the cell from the table by column name.
 */
#include "host/win32/grid_view.h"

#include <algorithm>
#include <string>

#include "host/wide_text_win32.h"

namespace host::win32 {
namespace {
// The list view sizes no column by itself; this fits the listing's short fields.
constexpr int column_pixels = 90;
}  // namespace

grid_view::grid_view(HWND list, const host::table& rows) : list_(list), rows_(rows) {
    if (!rows_.definition()) return;
    int index = 0;
    for (const auto& column : *rows_.definition()) {
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        header.cx = column_pixels;
        header.iSubItem = index;
        // The copy exists because pszText takes a non-const pointer.
        std::wstring text(wide(column.header));
        header.pszText = text.data();
        ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&header));
        ++index;
    }
}

void grid_view::refresh() const {
    ::SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_.row_count()), 0);
}

void grid_view::answer(NMLVDISPINFOW& request) const {
    LVITEMW& item = request.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    const auto* columns = rows_.definition();
    // List view items count from 0 and table rows from 1, so item 0 reads row 1.
    const auto row = static_cast<std::size_t>(item.iItem) + 1;
    const auto column = static_cast<std::size_t>(item.iSubItem);
    ustring text;
    // A negative index, a column past the definition, or no definition gives an empty cell.
    if (columns && item.iItem >= 0 && item.iSubItem >= 0 && column < columns->size())
        text = rows_.get_item_string(row, (*columns)[column].name);
    // Into the list view's own buffer: cut to fit, always zero-terminated.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
    std::copy_n(wide(text), length, item.pszText);
    item.pszText[length] = L'\0';
}

}  // namespace host::win32
