#pragma once
// Text between the host (UTF-16 std::u16string) and Qt (QString, also UTF-16).

#include <QtCore/QString>

#include "host/text.h"

namespace host::qt {

inline QString to_qstring(ustring_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline ustring from_qstring(const QString& text) {
    return text.toStdU16String();
}

}  // namespace host::qt
