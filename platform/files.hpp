// File-system rules shared by the jobs: listing input files, and output files
// that appear under their final name only once complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "platform/exit_cleanup.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

// Lists the files whose names end in one of `suffixes` (case-insensitive),
// sorted by plain character-code comparison of the full path text.
// With `recursive`, walks the tree, passing over every folder (or the rest of
// one) that cannot be read, whatever the reason, and going on with the
// others; a start folder that does not exist gives an empty list. Without it, takes the
// folder's direct entries and fails with the file system's text when the
// folder cannot be listed.
std::vector<fs::path> list_files_with_suffixes(const fs::path& folder, bool recursive,
                                               const std::vector<std::string_view>& suffixes);

// The platform's separator joining and sort order, as pure functions so the
// Windows rule can be checked anywhere: joins `names` under `folder` with
// `sep` and sorts by character codes.
std::vector<std::string> join_and_sort(const std::string& folder,
                                       const std::vector<std::string>& relative_names, char sep);

// True when something exists at `p`; false too when that cannot be told.
bool path_exists(const fs::path& p);
// Whether `p` is a folder (false when it cannot be told).
bool is_folder(const fs::path& p);

// What stops a file `what` (e.g. "MAP 파일") from being written at `p`, in
// the user's words and naming the place; empty when nothing does: `p` is a
// folder, its folder is missing, or its folder takes no new file (tried with
// a temporary file, removed at once). Jobs ask before any work.
std::string output_file_problem(const fs::path& p, std::string_view what);

// The folder a chooser opens in for a path the user gave: the path itself
// when it is a folder, else its nearest parent folder that exists; empty
// when there is none (an empty path, a drive that is not there).
fs::path nearest_existing_folder(const fs::path& p);

// Puts `from` in the place of `to`, replacing a file already there in one
// step (MoveFileExW on Windows). Throws Error with the system's text.
void replace_file(const fs::path& from, const fs::path& to);

// Opens a file with a UTF-8 path (wide API on Windows). On Windows the file
// may be deleted or renamed while open ("rb", "wb", "ab"), as on POSIX.
// Returns nullptr and sets errno on failure.
std::FILE* open_file(const fs::path& p, const char* mode);
// Moves `f` to byte `offset`, past 2 GiB too; false on failure.
bool seek_file(std::FILE* f, uint64_t offset);

// Removes a folder and everything in it, as far as it can (best effort, no
// error). Where a file removed while another thread still has it open keeps
// its name until it is closed (Windows), the folder stays until then too: the
// removal is tried again for up to two seconds, for a program that ends while
// a job's thread still reads its temporary files.
void remove_tree(const fs::path& p);

// A failed file operation as the user reads it: a Korean sentence of what
// happened, the path, and the system's own text in parentheses, e.g.
// "읽기 전용 위치라 쓸 수 없습니다: /x/y.map (Read-only file system)".
std::string io_error_text(const fs::path& p, int err);
std::string io_error_text(const fs::path& p, const std::error_code& ec);

// Reads a whole file into memory.
std::string read_file(const fs::path& p);

// An output file written under a temporary name in the target's folder and
// renamed over the target by commit(). Dropping it without commit() removes
// the temporary file and leaves any older target untouched; so does a
// program that ends while it is open (end_running_jobs).
class AtomicFile {
public:
    explicit AtomicFile(fs::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    // Cuts the temporary file back to `size` bytes; later writes go there.
    void truncate(uint64_t size);
    // Overwrites bytes already written at `offset`; later writes go on at the end.
    void write_at(uint64_t offset, std::string_view s);
    // Flushes, checks every write and renames into place. Throws on failure.
    void commit();
    const fs::path& target() const { return target_; }
    // From now on a write that would make the file longer than `bytes`
    // throws Error(`message`) and writes nothing: a writer that knows how
    // much it means to write turns a runaway into an error, not a full disk.
    void limit_size(uint64_t bytes, std::string message);
    // The temporary file's length so far.
    uint64_t size() const { return size_; }

private:
    void check_size(uint64_t end) const;

    fs::path target_;
    fs::path temp_;
    std::FILE* f_ = nullptr;
    bool failed_ = false;
    int err_ = 0;
    uint64_t size_ = 0;
    uint64_t limit_ = UINT64_MAX;
    std::string over_limit_;
    std::optional<ExitCleanup> remove_temp_;
};

// Buffers text and hands it to an AtomicFile in large pieces.
class BufferedOut {
public:
    explicit BufferedOut(AtomicFile& file, size_t chunk = 1 << 20) : file_(file), chunk_(chunk) {
        buf_.reserve(chunk + 4096);
    }
    std::string& buf() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= chunk_) flush();
    }
    void flush() {
        file_.write(buf_);
        buf_.clear();
    }

private:
    AtomicFile& file_;
    size_t chunk_;
    std::string buf_;
};

}  // namespace tavro
