#pragma once
// Modal message box with one OK button; the answer is never used. Shown by the installed
// backend: a dialog under Qt, "[TITLE] TEXT" on stderr under the terminal backend.

#include "host/text.h"

namespace host {

enum class icon { information, stop_sign, exclamation };

void message_box(ustring_view title, ustring_view text, icon kind = icon::information);

}  // namespace host
