#include "host/table.h"

#include <cmath>

namespace host {
namespace {

// The value of one imported field, or nothing when it does not fit the column's type. An empty
// field is null in typed columns and empty text in text columns. A column's text limit is only
// how much it shows: the whole text is kept, since a cut file name would name another file.
std::optional<cell_value> convert_field(const column_definition& column, ustring_view field) {
    if (column.type == column_type::text) return cell_value(ustring(field));
    if (field.empty()) return cell_value();
    if (column.type == column_type::date_time) {
        const auto value = text_to_date_time(field);
        if (!value) return std::nullopt;
        return cell_value(*value);
    }
    const auto value = text_to_number(field);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    double number = *value;
    if (column.type == column_type::decimal && column.limit > 0) {
        const double scale = std::pow(10.0, column.limit);
        number = std::round(number * scale) / scale;
    }
    return cell_value(number);
}

// Splits `text` into lines at LF, dropping a CR before it.
std::vector<ustring_view> lines_of(ustring_view text) {
    std::vector<ustring_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(u'\n', start);
        if (end == ustring_view::npos) end = text.size();
        ustring_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

long table::import_string(ustring_view text) {
    if (!definition_) return -3;
    long added = 0;
    for (const ustring_view line : lines_of(text)) {
        // Blank lines (such as after a final line break) are not rows.
        if (line.empty()) continue;
        std::vector<cell_value> row(definition_->size());
        std::size_t start = 0;
        for (std::size_t column = 0; column < definition_->size() && start <= line.size();
             ++column) {
            auto end = line.find(u'\t', start);
            if (end == ustring_view::npos) end = line.size();
            auto value = convert_field((*definition_)[column], line.substr(start, end - start));
            if (!value) return -1;
            row[column] = std::move(*value);
            start = end + 1;
        }
        rows_.push_back(std::move(row));
        ++added;
    }
    return added;
}

ustring table::get_item_string(std::size_t row, ustring_view column) const {
    if (!definition_ || row == 0 || row > rows_.size()) return {};
    for (std::size_t i = 0; i < definition_->size(); ++i) {
        if ((*definition_)[i].name != column) continue;
        const cell_value& value = rows_[row - 1][i];
        if (!value) return {};
        if (const auto* text = std::get_if<ustring>(&*value)) return *text;
        if (const auto* number = std::get_if<double>(&*value)) return number_to_text(*number);
        return date_time_to_text(std::get<date_time>(*value));
    }
    return {};
}

}  // namespace host
