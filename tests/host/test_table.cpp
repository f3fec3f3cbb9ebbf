/*
 * Tests a table bound to a column definition that imports tab-separated lines as typed rows. Rows
 * count from 1; a cell reads back as text by column name, or as a typed value by 0-based column
 * index. Each import appends and returns the number of rows added, or a negative code.
 */
#include <gtest/gtest.h>

#include "host/table.h"

namespace {

using host::column_type;

// A listing-like definition: short text limits, every column type.
const host::table_definition& listing() {
    // The number after each type is a text limit for text columns and the decimal places for the
    // decimal column, so 0.333333333 is kept as 0.3333.
    static const host::table_definition definition = {
        {u"name", u"filename", column_type::text, 5, u" Name", u""},
        {u"modified", u"filedate", column_type::date_time, 0, u" Modified", u""},
        {u"size", u"size", column_type::number, 0, u"Size ", u"#,##0"},
        {u"ratio", u"ratio", column_type::decimal, 4, u"Ratio", u"0.0%"},
        {u"fullname", u"fullname", column_type::text, 8, u"Fullname", u""},
    };
    // Static, because each table keeps this definition's address and it must outlive them.
    return definition;
}

TEST(table_import, typed_rows_in_definition_order) {
    host::table rows(&listing());
    // The second line has no line break after it and still becomes a row.
    EXPECT_EQ(rows.import_string(u"a.txt\t2024-03-05 07:08:09\t1000\t0.25\tdocs/a.txt\r\n"
                                 u"b\t1980-01-01 00:00:00\t0\t0\tb"),
              2);
    ASSERT_EQ(rows.row_count(), 2u);
    EXPECT_EQ(rows.get_item_string(1, u"name"), u"a.txt");
    EXPECT_EQ(rows.get_item_string(1, u"modified"), u"2024-03-05 07:08:09");
    EXPECT_EQ(rows.get_item_string(1, u"size"), u"1000");
    EXPECT_EQ(rows.get_item_string(1, u"ratio"), u"0.25");
    EXPECT_EQ(rows.get_item_string(2, u"fullname"), u"b");
    // Index 2 is the size column, and a number column holds a double.
    EXPECT_EQ(std::get<double>(*rows.cell(1, 2)), 1000.0);
    // A midnight time compares equal to a date_time given only a year, month and day.
    EXPECT_EQ(std::get<host::date_time>(*rows.cell(2, 1)), (host::date_time{1980, 1, 1}));
}

TEST(table_import, never_cuts_text_to_the_column_limit) {
    // A name cut to its column's width would be extracted under another name.
    host::table rows(&listing());
    ASSERT_EQ(rows.import_string(u"a-very-long-name.txt\t\t\t\tsome/folder/a-very-long-name.txt"),
              1);
    EXPECT_EQ(rows.get_item_string(1, u"name"), u"a-very-long-name.txt");
    EXPECT_EQ(rows.get_item_string(1, u"fullname"), u"some/folder/a-very-long-name.txt");
}

TEST(table_import, decimal_columns_keep_their_places) {
    host::table rows(&listing());
    ASSERT_EQ(rows.import_string(u"x\t\t3\t0.333333333"), 1);
    EXPECT_EQ(std::get<double>(*rows.cell(1, 3)), 0.3333);
}

TEST(table_import, line_ends_and_blank_lines) {
    host::table rows(&listing());
    // LF or CR LF; a final line break or an empty line adds no row.
    EXPECT_EQ(rows.import_string(u"a\n\r\nb\r\n"), 2);
    EXPECT_EQ(rows.get_item_string(2, u"name"), u"b");
    EXPECT_EQ(rows.import_string(u""), 0);
    // An empty import adds nothing and leaves the two earlier rows in place.
    EXPECT_EQ(rows.row_count(), 2u);
}

TEST(table_import, missing_and_empty_fields) {
    host::table rows(&listing());
    // Fields after the fifth are ignored. The empty date and size fields read back as empty text
    // but hold no value.
    ASSERT_EQ(rows.import_string(u"only-name\t\t\t\t\textra\tfields"), 1);
    EXPECT_FALSE(rows.cell(1, 1).has_value());  // empty date-time: null
    EXPECT_FALSE(rows.cell(1, 2).has_value());
    EXPECT_EQ(rows.get_item_string(1, u"size"), u"");
    ASSERT_TRUE(rows.cell(1, 4).has_value());  // empty text: empty, not null
    EXPECT_EQ(rows.get_item_string(1, u"fullname"), u"");
    ASSERT_EQ(rows.import_string(u"short"), 1);
    EXPECT_FALSE(rows.cell(2, 4).has_value());  // missing field: null
}

TEST(table_import, a_field_of_the_wrong_type_stops_the_import) {
    host::table rows(&listing());
    // "many" in the number column fails the second line. The first row stays, and line c is not
    // added.
    EXPECT_EQ(rows.import_string(u"a\t\t1\nb\t\tmany\nc\t\t3"), -1);
    ASSERT_EQ(rows.row_count(), 1u);
    EXPECT_EQ(rows.get_item_string(1, u"name"), u"a");
    // A date written in any other layout fails the same way.
    EXPECT_EQ(rows.import_string(u"d\t05/03/2024"), -1);
    EXPECT_EQ(rows.row_count(), 1u);
}

TEST(table_import, needs_a_definition) {
    host::table rows;
    EXPECT_EQ(rows.import_string(u"a\tb"), -3);
    EXPECT_EQ(rows.row_count(), 0u);
}

TEST(table_items, unknown_rows_and_columns_read_as_empty) {
    host::table rows(&listing());
    ASSERT_EQ(rows.import_string(u"a"), 1);
    // Row 0 comes before the first row, because rows count from 1.
    EXPECT_EQ(rows.get_item_string(0, u"name"), u"");
    EXPECT_EQ(rows.get_item_string(2, u"name"), u"");
    EXPECT_EQ(rows.get_item_string(1, u"no-such-column"), u"");
    rows.reset();
    EXPECT_EQ(rows.row_count(), 0u);
}

}  // namespace
