// bench_download_to_file URL FILE: n_winhttp::geturltofile into a new FILE, as the updater
// downloads its archive; prints "N bytes in S s" on stderr, or "#NUMBER" and the error text
// and exits 1. For bench/http_download.sh.

#include <cstdio>
#include <string>

#include "host/file.h"
#include "host/text.h"
#include "http/n_winhttp.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bench_download_to_file URL FILE\n", stderr);
        return 2;
    }
    const int file = host::file_create_private(host::from_codepage(argv[2]));
    if (file < 1) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    http::n_winhttp client;
    const std::uint64_t length = client.geturltofile(host::from_codepage(argv[1]), file);
    const bool closed = host::file_close(file) == 1;
    if (length == 0 && client.lasterrornum != 0) {
        std::fprintf(stderr, "#%u %s\n", client.lasterrornum,
                     host::to_utf8(client.lasterrortext).c_str());
        return 1;
    }
    std::fprintf(stderr, "%llu bytes in %.3f s\n", static_cast<unsigned long long>(length),
                 client.elapsed);
    return closed ? 0 : 1;
}
