#pragma once
// A grid table bound to a column definition: rows of typed values filled by importing
// tab-separated text. The table's data lives here; a backend only displays it.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "host/conversions.h"
#include "host/text.h"

namespace host {

enum class column_type { text, number, decimal, date_time };

struct column_definition {
    ustring name;         // column name, used to read values
    ustring stored_name;  // name of the stored field
    column_type type;
    int limit = 0;           // text: most characters kept; decimal: places; 0 = none
    ustring header;          // heading shown above the column
    ustring display_format;  // mask for display ("" = default)
};

using table_definition = std::vector<column_definition>;

// One cell: empty optional = null.
using cell_value = std::optional<std::variant<ustring, double, date_time>>;

class table {
  public:
    explicit table(const table_definition* definition = nullptr) : definition_(definition) {}
    void bind(const table_definition* definition) {
        definition_ = definition;
        rows_.clear();
    }
    const table_definition* definition() const { return definition_; }

    // One row per line (CR LF or LF; empty lines add none), fields separated by tabs in
    // definition order, read in the default text forms of conversions.h; missing fields and
    // empty typed fields are null, extra fields ignored. Text is kept whole whatever the
    // column's limit. A field that does not convert to its column's type
    // stops the import: rows before it stay. Returns the number of rows added, or -1 on such a
    // conversion error, -3 when the table has no definition. Empty text adds nothing (0).
    long import_string(ustring_view text);
    std::size_t row_count() const { return rows_.size(); }
    // The value of column `column` in 1-based `row` as text (the type's default text form);
    // empty when the row or column does not exist or the value is null.
    ustring get_item_string(std::size_t row, ustring_view column) const;
    const cell_value& cell(std::size_t row, std::size_t column) const {
        return rows_.at(row - 1).at(column);
    }
    void reset() { rows_.clear(); }

  private:
    const table_definition* definition_;
    std::vector<std::vector<cell_value>> rows_;
};

}  // namespace host
