#pragma once
// The fixture of the staged-extraction tests, portable ones and POSIX-only ones alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace archive_test {

class StagedExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::terminal::terminal_backend::recorded_boxes().clear();
        std::filesystem::create_directories(out);
    }
    std::vector<host::terminal::recorded_box>& boxes() {
        return host::terminal::terminal_backend::recorded_boxes();
    }
    // Lists the archive into a table and extracts every row into `out`, as the updater does.
    bool extract(const std::filesystem::path& archive) {
        host::table rows(&archive::d_zipdirectory());
        const open_file file(archive);
        return archive::extract_archive(zlib, file.number(), rows, u(out)) ==
               archive::extraction_outcome::extracted;
    }
    // True when the file system of `out` takes names that differ only in case for one file.
    bool names_differing_in_case_are_one_file() {
        test_support::write_file(out / "case-probe", "");
        const bool one = std::filesystem::exists(out / "CASE-PROBE");
        std::filesystem::remove(out / "case-probe");
        return one;
    }
    test_support::temp_dir dir;
    std::filesystem::path out = dir / "install";
    archive::n_zlib zlib;
};

}  // namespace archive_test
