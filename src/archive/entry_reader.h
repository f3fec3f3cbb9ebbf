#pragma once
// No code but the minizip reading bindings and the staging workers should use this. Reads one
// zip entry straight from the archive's file, with positioned reads only: decrypts the
// traditional cipher when the entry is encrypted, inflates deflated data with zlib, and checks
// the entry's recorded size and CRC, so that a lying header can neither make it produce more
// than the entry declares nor pass off damaged data as good. The entry is either one that
// minizip has opened raw (unzOpenCurrentFile2 with raw = 1), closed in minizip with the reader,
// or, without a minizip file, one read on its own from its facts: readers of the second kind
// run on any thread, several at once on one archive file.

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_facts.h"
#include "archive/traditional_cipher.h"

namespace archive {

class entry_reader {
  public:
    using entry_facts = archive::entry_facts;

    // Takes over the raw-opened current entry of `file` (null: reads the entry of `facts` on
    // its own). With a password the cipher header is read and checked: unz_badpassword when it
    // does not fit. Returns unz_ok or an error, in which case the entry has been closed again.
    static int open(unzFile file, const entry_facts& facts, const std::string* password,
                    std::unique_ptr<entry_reader>& reader);
    ~entry_reader();
    entry_reader(const entry_reader&) = delete;
    entry_reader& operator=(const entry_reader&) = delete;

    // Up to `length` plain bytes; 0 at the end of the entry; negative on an error.
    int read(void* buffer, unsigned length);
    // Closes the entry (in minizip too); unz_crcerror when it was not read to its end (what was
    // left unread was never checked) or its data does not match the recorded CRC and size.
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
