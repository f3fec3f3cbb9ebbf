// SHGetFileInfoW on Windows: an extension no program registered still gets a name, made from
// the extension itself.

#include <gtest/gtest.h>

#include "host/text.h"
#include "platform/shell32_type_name.h"

namespace {

TEST(SHGetFileInfo, UnknownExtensionIsNamedAfterItself) {
    const host::ustring text = host::lower(shell32_test::type_name(u"data.no-such-extension-here"));
    EXPECT_NE(text.find(u"no-such-extension-here"), host::ustring::npos) << host::to_utf8(text);
}

}  // namespace
