// What users get from this build: the installation prefix that `cmake --install` fills, with
// a program of someone else's (tests/consumer) built against it through find_package and
// through pkg-config, and the Debian package unpacked into a throw-away root, whose programs
// must work from there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::command_result;

// The consumer's report when the download, the zip round trip and the program all worked.
std::string consumer_report(std::size_t downloaded) {
    // Builds the exact stdout expected of the consumer, so a short or long download, a failed zip
    // round trip or a child that exits non-zero all fail as one string mismatch; both tests pass
    // 100000, the size of body.bin.
    return "downloaded " + std::to_string(downloaded) +
           " bytes (error 0)\nzip written 1, read back 1, same bytes 1\nprogram ended with 0\n";
}

// Failure message for a command: the exit code first, then stdout and stderr joined, so a failed
// build or tool shows everything it printed.
std::string explained(const command_result& result) {
    return "exit " + std::to_string(result.exit_code) + "\n" + result.out + result.err;
}

// Each test gets its own temporary root holding a site folder, served over HTTP, and a work folder
// for the programs under test.
class Installation : public ::testing::Test {
  protected:
    // Writes 100000 bytes of noise as site/body.bin before any server exists, so the file every
    // test downloads is already in place.
    void SetUp() override {
        fs::create_directories(site);
        fs::create_directories(work);
        test_support::write_file(site / "body.bin", archive_test::noise(100000));
    }
    // The server is created on the first call, rooted at site; later calls reuse it, so every URL
    // in one test points at the same server.
    std::string url(const std::string& path) {
        if (!server_)
            server_ = std::make_unique<http_test::fixture_server>(
                http_test::server_options{.root = site});
        return server_->url(path);
    }
    // The consumer as `binary`, run on the test's server and folder.
    command_result run_consumer(const fs::path& binary) {
        // Arguments in the consumer's order: the URL of body.bin, the folder to work in, and a
        // shell command that only exits 0, which the report's last line expects.
        return test_support::run(
            {binary.string(), url("/body.bin"), work.string(), "/bin/sh -c 'exit 0'"});
    }

    // Declared before site and work, which are built from it; moving it below them would build
    // their paths from a root not yet constructed.
    test_support::temp_dir root;
    fs::path site = root / "site", work = root / "work";
    // Empty until url() is first called, and destroyed with the fixture.
    std::unique_ptr<http_test::fixture_server> server_;
};

TEST_F(Installation, APrefixBuildsAProgramOfSomeoneElseThroughCMakeAndPkgConfig) {
    // Installs the already built tree into a fresh prefix under the test root, so nothing left
    // from earlier runs can be found there.
    const fs::path prefix = root / "prefix";
    const auto installed =
        test_support::run({DROVAK_CMAKE, "--install", DROVAK_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.exit_code, 0) << explained(installed);
    for (const char* program : {"bin/drovak", "bin/drovak-tool"})
        EXPECT_TRUE(fs::exists(prefix / program)) << program;
    // Nothing of the package may point back into this build or its sources.
    for (const auto& file : fs::recursive_directory_iterator(prefix / "lib/cmake/drovak")) {
        // Each installed CMake package file is read whole; the source or build path appearing in
        // it would tie the package to this machine.
        const std::string text = test_support::read_file(file.path());
        EXPECT_EQ(text.find(DROVAK_SOURCE_DIR), std::string::npos) << file.path();
        EXPECT_EQ(text.find(DROVAK_BUILD_DIR), std::string::npos) << file.path();
    }

    // The consumer is configured with this build's compiler, flags and generator, and it can find
    // the package only through CMAKE_PREFIX_PATH pointing at the prefix.
    const fs::path build = root / "consumer";
    const auto configured = test_support::run(
        {DROVAK_CMAKE, "-S", DROVAK_CONSUMER_SOURCE, "-B", build, "-G", DROVAK_CMAKE_GENERATOR,
         "-DCMAKE_PREFIX_PATH=" + prefix.string(), "-DCMAKE_CXX_COMPILER=" DROVAK_CXX_COMPILER,
         "-DCMAKE_CXX_FLAGS=" DROVAK_CXX_FLAGS, "-DCMAKE_EXE_LINKER_FLAGS=" DROVAK_LINKER_FLAGS});
    ASSERT_EQ(configured.exit_code, 0) << explained(configured);
    const auto built = test_support::run({DROVAK_CMAKE, "--build", build});
    ASSERT_EQ(built.exit_code, 0) << explained(built);
    // The consumer built by CMake must print the full report for the 100000-byte body.
    const auto by_cmake = run_consumer(build / "drovak_consumer");
    EXPECT_EQ(by_cmake.exit_code, 0) << explained(by_cmake);
    EXPECT_EQ(by_cmake.out, consumer_report(100000));

    // The second route has no CMake: the script gets compiler, flags, source, output, linker flags
    // and prefix as $1 to $6; $2 and $5 stay unquoted so that lists of flags split into separate
    // words, and pkg-config reads drovak's .pc file from the prefix's lib/pkgconfig.
    const auto by_pkg_config = test_support::run(
        {"/bin/sh", "-c",
         "exec \"$1\" -std=c++20 $2 \"$3\" -o \"$4\" $5 "
         "$(PKG_CONFIG_PATH=\"$6/lib/pkgconfig\" pkg-config --cflags --libs drovak)",
         "sh", DROVAK_CXX_COMPILER, DROVAK_CXX_FLAGS, DROVAK_CONSUMER_SOURCE "/consumer.cpp",
         (root / "pc_consumer").string(), DROVAK_LINKER_FLAGS, prefix.string()});
    ASSERT_EQ(by_pkg_config.exit_code, 0) << explained(by_pkg_config);
    // The program built through pkg-config must behave exactly as the CMake one.
    const auto pc_run = run_consumer(root / "pc_consumer");
    EXPECT_EQ(pc_run.exit_code, 0) << explained(pc_run);
    EXPECT_EQ(pc_run.out, consumer_report(100000));
}

TEST_F(Installation, TheDebianPackageUnpackedAnywhereCarriesWorkingPrograms) {
    // CPack runs from this build's config but writes into root/packages, so packages land in the
    // throw-away root.
    const auto made =
        test_support::run({DROVAK_CPACK, "--config", DROVAK_BUILD_DIR "/CPackConfig.cmake", "-B",
                           (root / "packages").string()});
    ASSERT_EQ(made.exit_code, 0) << explained(made);
    // The .deb name is drovak_, the version, _, the architecture and .deb; the architecture is
    // dpkg's output up to its first newline, so "amd64\n" gives a name ending in _amd64.deb.
    const auto architecture = test_support::run({"dpkg", "--print-architecture"});
    const fs::path deb = root / "packages" /
                         ("drovak_" DROVAK_PROJECT_VERSION "_" +
                          architecture.out.substr(0, architecture.out.find('\n')) + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << made.out;

    // The libraries the programs link, as dpkg-shlibdeps found them.
    const auto depends = test_support::run({"dpkg-deb", "-f", deb.string(), "Depends"});
    // The trailing space makes each name match only as a whole package name followed by a version
    // or separator, so a longer name that merely starts with it does not count.
    for (const char* library : {"libc6 ", "libcurl4 ", "libsodium23 ", "libminizip1 "})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;

    const fs::path unpacked = root / "unpacked";
    // dpkg -x only extracts the files, running no package scripts, so the programs are run from
    // usr/bin under the throw-away root.
    const auto extracted = test_support::run({"dpkg", "-x", deb.string(), unpacked.string()});
    ASSERT_EQ(extracted.exit_code, 0) << explained(extracted);
    const std::string bin = (unpacked / "usr/bin").string();
    for (const char* document : {"copyright", "changelog.gz", "README.md"})
        EXPECT_TRUE(fs::exists(unpacked / "usr/share/doc/drovak" / document)) << document;
    // The manual pages read without a complaint of man's, and lintian finds nothing to warn of
    // but the pkg-config file, which is not for cross-building.
    for (const char* page : {"drovak.1.gz", "drovak-tool.1.gz"}) {
        // Each page is rendered from its file with -l, read as UTF-8 at a fixed width of 80;
        // --warnings sends formatting complaints to stderr, which must stay empty.
        const auto shown = test_support::run({"man", "--warnings", "-E", "UTF-8", "-l",
                                              (unpacked / "usr/share/man/man1" / page).string()},
                                             "", {"MANWIDTH=80"});
        EXPECT_EQ(shown.exit_code, 0) << page << explained(shown);
        EXPECT_EQ(shown.err, "") << page;
        EXPECT_NE(shown.out.find("SYNOPSIS"), std::string::npos) << page << explained(shown);
    }
    // lintian fails on any error or warning except the one suppressed tag.
    const auto lintian =
        test_support::run({"lintian", "--fail-on", "error,warning", "--suppress-tags",
                           "pkg-config-unavailable-for-cross-compilation", deb.string()});
    EXPECT_EQ(lintian.exit_code, 0) << explained(lintian);

    // The version line must carry the project version this build was configured with.
    const auto version = test_support::run({bin + "/drovak-tool", "--version"});
    EXPECT_EQ(version.out, "drovak-tool " DROVAK_PROJECT_VERSION "\n");
    // get writes the body to stdout, which is compared byte for byte with the served file.
    const auto fetched = test_support::run({bin + "/drovak-tool", "get", url("/body.bin")});
    EXPECT_EQ(fetched.exit_code, 0) << explained(fetched);
    EXPECT_EQ(fetched.out, test_support::read_file(site / "body.bin"));

    // A zip holding programa.exe with new content is written with Python and served beside
    // body.bin.
    archive_test::python_zip(site / "update.zip", {{"programa.exe", "version 2.5"}});
    const fs::path temp = root / "temp";
    fs::create_directories(temp);
    // drovak gets the URL and its -n and -v options as one argument, a newline on stdin, the
    // terminal host and a private TEMP, and runs in work; success means work/programa.exe now
    // holds the zip's content.
    const auto updated =
        test_support::run({bin + "/drovak", url("/update.zip") + " -n:2.5 -v:2.4"}, "\n",
                          {"DROVAK_HOST=terminal", "TEMP=" + temp.string()}, work);
    EXPECT_EQ(updated.exit_code, 0) << explained(updated);
    EXPECT_EQ(test_support::read_file(work / "programa.exe"), "version 2.5");
}

}  // namespace
