/*
 * Reads whole files and implements output_file, which writes an output in one of two ways: into a
 * private staged file that commit renames over the target, or straight into standard output or a
 * device. The constructor decides where the bytes go and records the first problem instead of
 * throwing. Both write and commit check that record. The destructor closes any open handle and
 * deletes a staged file that commit did not rename into place. A library writer's sink output is
 * staged in the TEMP folder and copied to the sink by commit. Callers must check problem() after
 * construction and call commit() for the output to take effect.
 */
#include "tools/tool_files.h"

#include <string>

#include "host/environment.h"
#include "host/file.h"
#include "platform/kernel32.h"
#include "transaction/hidden_name.h"

namespace tools {

// Reads in pieces until file_read stops returning a positive count; the result is true only when
// the last count was 0, the end of the file.
bool read_whole(const std::string& name, host::blob& data) {
    const int file = host::file_open(host::from_codepage(name), host::file_mode::stream,
                                     host::file_access::read, host::file_lock::shared);
    if (file < 1) return false;
    data = host::blob::empty();
    host::blob piece;
    long count;
    while ((count = host::file_read(file, piece)) > 0) data.append(piece);
    host::file_close(file);
    return count == 0;
}

namespace {

// The folder part of `name` with its last separator, "" for a bare name.
host::ustring folder_of(const host::ustring& name) {
    // Both separator kinds count: for "C:\out\a.zip" the result is "C:\out\", and for "a.zip" it
    // is "".
    const auto separator = name.find_last_of(u"/\\");
    return separator == host::ustring::npos ? host::ustring() : name.substr(0, separator + 1);
}

}  // namespace

output_file::output_file(const std::string& name, output_writer writer)
    : name_(name), writer_(writer) {
    const host::ustring given = host::from_codepage(name);
    // Each problem goes through the member fail and returns early; the object then only reports
    // problem(), and write and commit refuse.
    if (name.empty()) {
        fail("the output needs a name");
        return;
    }
    // "-" is standard output; a name whose kind is other (a device, a FIFO) also becomes the sink
    // further down.
    bool into_sink = name == "-";
    if (!into_sink) {
        const host::file_facts facts = host::file_examine(given);
        if (facts.kind == host::file_kind::folder) {
            fail(name + " is a folder");
            return;
        }
        if (facts.symlink && facts.kind == host::file_kind::missing) {
            // Creating the file a dangling link names would write where nobody asked to.
            fail(name + " is a symbolic link to nothing");
            return;
        }
        into_sink = facts.kind == host::file_kind::other;
        if (!into_sink) {
            // A link stays a link: the file it leads to gets the new content.
            target_ = facts.symlink ? host::file_resolved_name(given) : given;
            if (target_.empty()) {
                fail("cannot find where the link " + name + " leads");
                return;
            }
            // A new target gets the host's default permissions, while an existing one keeps its
            // bits; commit applies them to the staged file before renaming.
            const bool exists = facts.kind == host::file_kind::regular;
            if (exists &&
                (platform::GetFileAttributesW(target_) & platform::file_attribute_readonly) != 0) {
                fail(name + " is read-only");
                return;
            }
            permissions_ = exists ? facts.permissions : host::file_new_permissions();
        }
    }
    if (!target_.empty()) {
        stage(folder_of(target_));
    } else if (writer_ == output_writer::library) {
        // Libraries need a file they can seek in, which a pipe or a terminal is not.
        stage(host::environment_values(u"TEMP").front() + u"\\");
    } else if ((file_ = open_sink()) < 1) {
        fail("cannot write " + name_);
    }
}

output_file::~output_file() {
    if (file_ >= 1) host::file_close(file_);
    // staged_ stays set after a sink commit, so the TEMP copy of a library sink is removed here;
    // after a renaming commit it is empty and the new file is kept.
    if (!staged_.empty()) host::file_delete(staged_);
}

bool output_file::fail(const std::string& why) {
    // Only the first reason is kept, so a later generic "cannot write" cannot hide the real cause;
    // it always returns false so callers can return it directly.
    if (problem_.empty()) problem_ = why;
    return false;
}

bool output_file::stage(const host::ustring& folder) {
    // Up to 16 hidden names are tried; a create that fails moves on to a fresh name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const host::ustring name =
            transaction::hidden_name_beside(folder, transaction::stage_suffix);
        const int file = host::file_create_private(name);
        if (file < 1) continue;
        // In the system's own form: libraries take a name as it is, backslashes and all.
        staged_ = host::from_codepage(host::native_path(name));
        // A command writer keeps the handle for write(); a library reopens the file through
        // staged_name(), so the handle is closed here.
        if (writer_ == output_writer::command) {
            file_ = file;
        } else {
            host::file_close(file);
        }
        return true;
    }
    return fail("cannot write " + name_ + ": no new file can be made in its folder");
}

int output_file::open_sink() const {
    return name_ == "-" ? host::file_open_standard_output()
                        : host::file_open_device(host::from_codepage(name_));
}

bool output_file::write(const host::blob& data) {
    // Once a problem is recorded, or when no file is open (a library writer), nothing is written;
    // a short write also counts as failure.
    if (!problem_.empty() || file_ < 1) return fail("cannot write " + name_);
    if (host::file_write(file_, data) == static_cast<long>(data.size())) return true;
    return fail("cannot write " + name_);
}

bool output_file::copy_staged_to_sink() {
    const int in = host::file_open(staged_, host::file_mode::stream, host::file_access::read,
                                   host::file_lock::shared);
    if (in < 1) return false;
    file_ = open_sink();
    host::blob piece;
    // count starts at -1 so that a sink that failed to open returns false rather than looking like
    // a read that reached its end.
    long count = -1;
    bool written = file_ >= 1;
    while (written && (count = host::file_read(in, piece)) > 0)
        written = host::file_write(file_, piece) == count;
    host::file_close(in);
    // file_ is left open on the sink; commit closes it and checks that close.
    return written && count == 0;
}

bool output_file::commit() {
    if (!problem_.empty()) return false;
    // Order matters: a library sink is filled first, then the open handle is closed and a failed
    // close fails the commit; a regular target gets its permissions before the rename, so it never
    // appears with the private file's bits.
    if (target_.empty() && writer_ == output_writer::library && !copy_staged_to_sink())
        return fail("cannot write " + name_);
    if (file_ >= 1) {
        const bool closed = host::file_close(file_) == 1;
        file_ = -1;
        if (!closed) return fail("cannot write " + name_);
    }
    if (target_.empty()) return true;
    if (!host::file_set_permissions(staged_, permissions_))
        return fail("cannot set the permissions of " + name_);
    if (!host::file_rename(staged_, target_, host::rename_mode::replace))
        return fail("cannot replace " + name_);
    // Cleared so the destructor does not delete the file that now sits at the target's name.
    staged_.clear();
    return true;
}

}  // namespace tools
