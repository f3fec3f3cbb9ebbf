// getmimetype on POSIX systems: sniffed binary data gets shared-mime-info's names.

#include <gtest/gtest.h>

#include <string>

#include "http/n_winhttp.h"

namespace {

TEST(mime, SniffsBinaryData) {
    http::n_winhttp client;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    EXPECT_EQ(client.getmimetype(u"picture", host::blob::from_string(png)), u"image/png");
    const std::string zip("PK\x03\x04\x14\0\0\0\0\0", 10);
    EXPECT_EQ(client.getmimetype(u"", host::blob::from_string(zip)), u"application/zip");
}

}  // namespace
