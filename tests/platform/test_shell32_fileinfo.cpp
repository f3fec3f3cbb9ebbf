// SHGetFileInfoW's type names come from shared-mime-info, by extension only.

#include <gtest/gtest.h>

#include "platform/shell32.h"

namespace {

host::ustring type_name(host::ustring_view name) {
    platform::shfileinfo info;
    const auto result = platform::SHGetFileInfoW(
        name, 0, info, sizeof info, platform::shgfi_typename | platform::shgfi_usefileattributes);
    EXPECT_EQ(result, 1u);
    return info.sztypename;
}

TEST(SHGetFileInfo, DescribesTheExtension) {
    const host::ustring text = type_name(u"notes.txt");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(type_name(u"OTHER.TXT"), text);  // cached by extension, any letter case
    EXPECT_EQ(type_name(u"dir\\file.txt"), text);
    EXPECT_NE(type_name(u"image.png"), text);
    EXPECT_EQ(type_name(u"data.no-such-extension-here"), u"");
}

TEST(SHGetFileInfo, RefusesOtherRequests) {
    platform::shfileinfo info;
    EXPECT_EQ(platform::SHGetFileInfoW(u"a.txt", 0, info, sizeof info, platform::shgfi_typename),
              0u);
}

}  // namespace
