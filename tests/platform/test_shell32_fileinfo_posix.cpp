// SHGetFileInfoW on POSIX: the type names come from shared-mime-info, which has none for an
// extension it does not know.

#include <gtest/gtest.h>

#include "platform/shell32_type_name.h"

namespace {

TEST(SHGetFileInfo, UnknownExtensionHasNoName) {
    EXPECT_EQ(shell32_test::type_name(u"data.no-such-extension-here"), u"");
}

}  // namespace
