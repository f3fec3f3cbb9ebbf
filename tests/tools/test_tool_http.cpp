// drovak-tool get, post, urlencode, hex and mime, run as a user runs them.

#include <gtest/gtest.h>

#include <string>

#include "host/text.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using test_support::run;

// The 70000-byte body is served from a temporary folder, and the same URL is fetched twice: once
// to stdout and once into a file with -o. Both results must equal the served bytes exactly.
TEST(tool_http, GetWritesTheBodyAndReportsTheCount) {
    test_support::temp_dir folder;
    const std::string content(70000, 'z');
    test_support::write_file(folder / "f.bin", content);
    http_test::fixture_server server({.root = folder.path()});

    const auto to_stdout = run({DROVAK_TOOL_BIN, "get", server.url("/f.bin")});
    EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, content);
    // Only the first 16 characters of the report on stderr are checked: "70000 bytes in 0" is the
    // count, then " bytes in ", then the first digit of the time. The rest of the line is not
    // fixed by the test.
    EXPECT_EQ(to_stdout.err.substr(0, 16), "70000 bytes in 0");

    const auto to_file =
        run({DROVAK_TOOL_BIN, "get", server.url("/f.bin"), "-o", (folder / "out").string()});
    EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
    EXPECT_EQ(test_support::read_file(folder / "out"), content);
}

// Nothing listens on the port unused_port gives, so the connection fails. The output file must
// still hold "old": a failed get may not truncate or replace an existing -o file.
TEST(tool_http, FailedGetKeepsTheOutputFile) {
    test_support::temp_dir folder;
    test_support::write_file(folder / "out", "old");
    const auto port = std::to_string(http_test::unused_port());
    const auto result = run({DROVAK_TOOL_BIN, "get", "http://127.0.0.1:" + port + "/x", "-o",
                             (folder / "out").string()});
    EXPECT_EQ(result.exit_code, 1);
    // The 26-character prefix covers the numeric code with its '#', one space and the name of the
    // failing call with its colon.
    EXPECT_EQ(result.err.substr(0, 26), "#12029 WinHttpSendRequest:");
    EXPECT_NE(result.err.find("could not be established"), std::string::npos);
    EXPECT_EQ(test_support::read_file(folder / "out"), "old");
}

TEST(tool_http, UnresolvableNameInAnIsolatedNetwork) {
    // A network namespace of its own: the name lookup fails without any traffic leaving.
    if (test_support::under_wine())
        GTEST_SKIP() << "network namespaces hold Linux programs; a Windows program started in "
                        "one under Wine talks to the wineserver outside it";
    // Both checks are needed: the program may be missing, or present but unable to make a user
    // namespace mapped to root (-r) with a network namespace of its own (-n).
    if (!test_support::have_program("unshare") || run({"unshare", "-rn", "true"}).exit_code != 0)
        GTEST_SKIP() << "no network namespaces here";
    const auto result =
        run({"unshare", "-rn", DROVAK_TOOL_BIN, "get", "http://no-such-host.invalid/x"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, 26), "#12007 WinHttpSendRequest:") << result.err;
}

// The echo path answers with the request it got. The test finds the Content-Type given as the last
// argument and a Content-Length of 9: seven letters of "payload" and two control bytes. Those same
// nine bytes must end stdout.
TEST(tool_http, PostSendsTheFileWithItsType) {
    test_support::temp_dir folder;
    test_support::write_file(folder / "data", "payload\x01\x02");
    http_test::fixture_server server;
    const auto result = run({DROVAK_TOOL_BIN, "post", server.url("/_/echo"),
                             (folder / "data").string(), "application/x-test"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Content-Type: application/x-test\n"), std::string::npos);
    EXPECT_NE(result.out.find("Content-Length: 9\n"), std::string::npos);
    EXPECT_EQ(result.out.substr(result.out.size() - 9), "payload\x01\x02");
}

// Each case gives the arguments, the exit code and the exact stdout; exit code 2 cases must print
// nothing. For example, "hex 255 4" pads FF to four digits, 0x1F is read as hexadecimal,
// 4294967296 is 2^32 and so beyond 32 bits, "two" is no width, and urlencode with no argument is a
// usage mistake.
TEST(tool_http, TextHelpers) {
    struct tool_case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    for (const auto& c :
         // The argument comes in the system's code page; the encoding is of its UTF-8 form.
         std::vector<tool_case>{{{"urlencode", host::to_codepage(host::from_utf8("a b.c/é€"))},
                                 0,
                                 "a+b%2Ec%2F%E9%E2%82%AC\n"},
                                {{"hex", "255", "4"}, 0, "00FF\n"},
                                {{"hex", "0x1F", "2"}, 0, "1F\n"},
                                {{"hex", "4294967296", "8"}, 2, ""},
                                {{"hex", "12", "two"}, 2, ""},
                                {{"urlencode"}, 2, ""}}) {
        std::vector<std::string> argv = {DROVAK_TOOL_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run(argv);
        // The first argument names the command in a failure message, since several cases share one
        // command.
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
        EXPECT_EQ(result.out, c.out) << c.args[0];
    }
}

TEST(tool_http, MimeSniffsAFile) {
    test_support::temp_dir folder;
    // The length is passed explicitly because the literal holds NUL bytes that would otherwise end
    // the string early.
    test_support::write_file(folder / "picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const auto result = run({DROVAK_TOOL_BIN, "mime", (folder / "picture").string()});
    EXPECT_EQ(result.exit_code, 0);
    // Windows' sniffer gives PNG data the name it had before image/png was registered.
    EXPECT_TRUE(result.out == "image/png\n" || result.out == "image/x-png\n") << result.out;
    // A file that does not exist gives exit code 1, not the usage code 2.
    EXPECT_EQ(run({DROVAK_TOOL_BIN, "mime", (folder / "missing").string()}).exit_code, 1);
}

}  // namespace
