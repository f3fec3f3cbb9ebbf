#pragma once
// The type name SHGetFileInfoW gives for a file name, by its extension only.

#include <gtest/gtest.h>

#include "platform/shell32.h"

namespace shell32_test {

inline host::ustring type_name(host::ustring_view name) {
    platform::shfileinfo info;
    const auto result = platform::SHGetFileInfoW(
        name, 0, info, sizeof info, platform::shgfi_typename | platform::shgfi_usefileattributes);
    EXPECT_EQ(result, 1u);
    return info.sztypename;
}

}  // namespace shell32_test
