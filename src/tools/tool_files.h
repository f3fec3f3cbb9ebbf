#pragma once
// Whole-file reading and the output files of the commands, through the host's file service.
// Names are command-line arguments (the locale's encoding).

#include <string>

#include "host/blob.h"
#include "host/text.h"

namespace tools {

// The file's bytes in `data`; false when it cannot be opened or read to its end.
bool read_whole(const std::string& name, host::blob& data);

// Who puts the bytes into an output file: the command through output_file::write, or a
// library that opens output_file::staged_name() itself.
enum class output_writer { command, library };

// An output file written whole or not at all. The bytes go to a new private file beside the
// target (beside the file a symlink leads to), which takes the target's place, with its
// permission bits, only on commit(); until then an existing output stays as it was, and an
// output that is not committed leaves nothing behind. "-" is standard output, and a target
// that is no regular file (a device, a FIFO) is written into instead of replaced: the command
// writes there directly, a library into a private file in the temporary folder that commit()
// copies there.
class output_file {
  public:
    output_file(const std::string& name, output_writer writer);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // "" while all is well; else why the output cannot be written, for the user.
    const std::string& problem() const { return problem_; }
    // Appends `data` (command writer); false after a write error.
    bool write(const host::blob& data);
    // The file a library writer writes.
    const host::ustring& staged_name() const { return staged_; }
    // The regular file that commit() replaces or creates; "" for standard output and devices.
    const host::ustring& final_name() const { return target_; }
    // Puts the output in place; false when that failed, and the target is then untouched.
    bool commit();

  private:
    bool fail(const std::string& why);
    bool stage(const host::ustring& folder);
    int open_sink() const;
    bool copy_staged_to_sink();

    std::string name_;
    output_writer writer_;
    host::ustring target_;
    host::ustring staged_;
    int permissions_ = 0;
    int file_ = -1;  // the staged file or the sink, while the command writes
    std::string problem_;
};

}  // namespace tools
