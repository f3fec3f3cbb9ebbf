/*
 * Supplies the one column definition of the zip-directory listing, built once and shared by every
 * caller.
 */
#include "archive/d_zipdirectory.h"

namespace archive {

const host::table_definition& d_zipdirectory() {
    using host::column_type;
    // A function-local static is built on the first call, with initialization the language makes
    // safe across threads, so every caller gets a reference to the same table for the program's
    // life.
    static const host::table_definition definition = {
        {u"name", u"filename", column_type::text, 65, u" Name", u"[general]"},
        {u"type", u"filetype", column_type::text, 65, u" Type", u""},
        {u"modified", u"filedate", column_type::date_time, 0, u" Modified", u"[shortdate] [time]"},
        {u"size", u"uncompressed_size", column_type::number, 0, u"Size ", u"#,##0"},
        {u"ratio", u"compression_ratio", column_type::decimal, 4, u"Ratio", u"0.0%"},
        {u"packed", u"compressed_size", column_type::number, 0, u"Packed ", u""},
        {u"attributes", u"attributes", column_type::text, 5, u"Attributes", u""},
        {u"password", u"password", column_type::text, 2, u"Password", u""},
        {u"path", u"filepath", column_type::text, 257, u" Path", u""},
        {u"fullname", u"fullname", column_type::text, 321, u"Fullname", u""},
    };
    return definition;
}

}  // namespace archive
