#pragma once
// The host's conversions between numbers, dates and text. "Default" forms are what the host
// writes when no mask is given, and exactly those forms parse back.

#include <cstdint>
#include <optional>

#include "host/text.h"

namespace host {

struct date_time {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, microsecond = 0;
    friend bool operator==(const date_time&, const date_time&) = default;
};

// The local date and time now.
date_time now();

// A number with a mask such as "#,##0.00" or "#,##0": grouping and decimal separators of the
// user's locale (LC_NUMERIC, from the environment), rounded half away from zero on the shortest
// decimal form of the value. '0' is a digit always shown, '#' one shown when needed, ',' asks
// for grouping, '%' multiplies by 100; quoted text is literal; "positive;negative;zero"
// sections give negative values and zero their own form.
ustring format_number(double value, ustring_view mask);
// Default number text: shortest form that reads back to the same value, '.' never grouped.
ustring number_to_text(double value);
std::optional<double> text_to_number(ustring_view text);
// Default date-time text: "YYYY-MM-DD HH:MM:SS" (ISO order, seconds always shown), followed by
// ".ffffff" only when there are microseconds. Reading back accepts exactly these two forms.
ustring date_time_to_text(const date_time& value);
std::optional<date_time> text_to_date_time(ustring_view text);

}  // namespace host
