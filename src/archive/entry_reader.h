#pragma once
// No code but the minizip reading bindings should use this. Reads one zip entry that minizip
// has opened raw (unzOpenCurrentFile2 with raw = 1): decrypts the traditional cipher when the
// entry is encrypted, inflates deflated data with zlib, and checks the entry's recorded size
// and CRC, so that a lying header can neither make it produce more than the entry declares
// nor pass off damaged data as good.

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/traditional_cipher.h"

namespace archive {

class entry_reader {
  public:
    // What the reader needs to know about the entry from the central directory.
    struct entry_facts {
        int method = 0;  // 0 stored, 8 deflated
        std::uint32_t crc = 0;
        std::uint64_t uncompressed_size = 0;
        std::uint64_t compressed_size = 0;  // raw bytes, cipher header included
        std::uint8_t password_check = 0;    // expected last byte of the 12-byte cipher header
        int source = -1;                    // the host's open file of the archive
        std::uint64_t data_at = 0;          // where the entry's raw data starts in it
    };

    // Takes over the raw-opened current entry of `file`. With a password the cipher header is
    // read and checked: unz_badpassword when it does not fit. Returns unz_ok or an error, in
    // which case the entry has been closed again.
    static int open(unzFile file, const entry_facts& facts, const std::string* password,
                    std::unique_ptr<entry_reader>& reader);
    ~entry_reader();
    entry_reader(const entry_reader&) = delete;
    entry_reader& operator=(const entry_reader&) = delete;

    // Up to `length` plain bytes; 0 at the end of the entry; negative on an error.
    int read(void* buffer, unsigned length);
    // Closes the entry in minizip; unz_crcerror when it was not read to its end (what was left
    // unread was never checked) or its data does not match the recorded CRC and size.
    int close();

  private:
    entry_reader(unzFile file, const entry_facts& facts);
    int read_stored(std::uint8_t* out, unsigned length);
    int read_deflated(std::uint8_t* out, unsigned length);
    // Reads and decrypts the next raw chunk into the input buffer; 0 when none is left.
    int fill_input();
    int account(const std::uint8_t* out, unsigned produced);
    // Raw bytes straight from the archive's file, never past the entry's compressed size.
    int read_raw(std::uint8_t* out, unsigned length);
    // True when nothing is left to read: the entry was read to its end.
    bool at_end();

    unzFile file_;
    entry_facts facts_;
    std::optional<traditional_cipher> cipher_;
    z_stream stream_{};
    bool stream_ready_ = false;
    std::unique_ptr<std::uint8_t[]> input_;  // compressed input, made on first use
    bool input_exhausted_ = false;
    bool finished_ = false;
    bool closed_ = false;
    bool ready_ = false;  // open() completed
    std::uint32_t crc_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t raw_read_ = 0;
};

}  // namespace archive
