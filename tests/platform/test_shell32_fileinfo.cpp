// SHGetFileInfoW's type names, by extension only (the file need not exist).

#include <gtest/gtest.h>

#include "platform/shell32.h"
#include "platform/shell32_type_name.h"
#include "support/test_support.h"

namespace {

using shell32_test::type_name;

// The name for .txt is non-empty, a directory prefix before the file name does not change it, and
// a different extension such as .png gets a different name.
TEST(SHGetFileInfo, DescribesTheExtension) {
    const host::ustring text = type_name(u"notes.txt");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(type_name(u"dir\\file.txt"), text);
    EXPECT_NE(type_name(u"image.png"), text);
}

// The two names differ only in the letter case of the extension, so equal results show that the
// lookup ignores case.
TEST(SHGetFileInfo, LetterCaseOfTheExtensionDoesNotMatter) {
    if (test_support::under_wine())
        GTEST_SKIP() << "Wine: an extension without a registered type is named as written "
                        "(\".TXT file\"), and its prefix may register no type for .txt";
    EXPECT_EQ(type_name(u"OTHER.TXT"), type_name(u"notes.txt"));
}

// This call passes zero attributes and only shgfi_typename, and is expected to return 0.
TEST(SHGetFileInfo, RefusesOtherRequests) {
    platform::shfileinfo info;
    EXPECT_EQ(platform::SHGetFileInfoW(u"a.txt", 0, info, sizeof info, platform::shgfi_typename),
              0u);
}

}  // namespace
