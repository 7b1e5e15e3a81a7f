/*
 * Lists input files in a fixed order, words failed file operations for the user, and writes output
 * under a temporary name that takes the target's place only at the end. An AtomicFile makes its
 * temporary file through make_with_undo(), then takes appends, cuts and overwrites, keeping the
 * first stream failure instead of throwing it. commit() reports that failure or renames the file
 * through finish_unless_ending(). Creation and rename both run under the exit registry's lock, so
 * the end of the program never meets either of them half done. The Windows helpers set errno when
 * an open fails, so callers handle errors the same way on both platforms.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <unistd.h>
#endif

namespace tavro {

namespace {

bool name_matches(const std::string& name, const std::vector<std::string_view>& suffixes) {
    for (auto sfx : suffixes)
        if (ends_with_nocase(name, sfx)) return true;
    return false;
}

// Builds each path's text once instead of in every comparison. The order is by byte value, so
// "B.osm" comes before "a.osm".
void sort_paths(std::vector<fs::path>& paths) {
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(paths.size());
    // The move is safe beside path_text(p): std::move is only a cast, and the text is complete
    // before emplace_back() constructs the pair.
    for (auto& p : paths) keyed.emplace_back(path_text(p), std::move(p));
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    paths.clear();
    for (auto& kv : keyed) paths.push_back(std::move(kv.second));
}

}  // namespace

std::vector<fs::path> list_files_with_suffixes(const fs::path& folder, bool recursive,
                                               const std::vector<std::string_view>& suffixes) {
    std::vector<fs::path> out;
    if (recursive) {
        // Our own walk rather than recursive_directory_iterator, which stops
        // for good at the first folder it cannot open.
        std::vector<fs::path> pending = {folder};
        while (!pending.empty()) {
            fs::path dir = std::move(pending.back());
            pending.pop_back();
            std::error_code ec;
            fs::directory_iterator it(dir, ec), end;
            // A failed open or increment sets `ec` and gives up the rest of this folder only; the
            // folders in `pending` are still walked.
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code fec;
                // Links to folders are not entered, so a link back to a parent cannot make the
                // walk endless. `fec` is separate from `ec`, so an entry that cannot be examined
                // does not end the loop.
                if (it->is_directory(fec) && !it->is_symlink(fec)) {
                    pending.push_back(it->path());
                    continue;
                }
                // This check follows links: a link to a regular file is kept, a link to a folder
                // is dropped here.
                if (!it->is_regular_file(fec)) continue;
                if (name_matches(file_name(it->path()), suffixes)) out.push_back(it->path());
            }
        }
    } else {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) throw Error(io_error_text(folder, ec));
        for (; it != end; it.increment(ec)) {
            if (ec) throw Error(io_error_text(folder, ec));
            std::string name = file_name(it->path());
            if (name_matches(name, suffixes)) out.push_back(folder / it->path().filename());
        }
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    sort_paths(out);
    return out;
}

std::vector<std::string> join_and_sort(const std::string& folder,
                                       const std::vector<std::string>& relative_names, char sep) {
    std::vector<std::string> out;
    for (const auto& rel : relative_names) {
        std::string r = rel;
        std::replace(r.begin(), r.end(), '/', sep);
        out.push_back(folder + sep + r);
    }
    // Sorting has to follow the replacement, since the separator's own code takes part: "a/x"
    // sorts before "aB" with '/' (47 < 66), but after it with '\' (92 > 66).
    std::sort(out.begin(), out.end());
    return out;
}

// Follows links, so a link whose target is gone counts as not existing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Climbs one parent at a time: for "/a/b/c.map" where only "/a" exists, it tries "/a/b/c.map",
// then "/a/b", and returns "/a".
fs::path nearest_existing_folder(const fs::path& p) {
    for (fs::path q = p; !q.empty(); q = q.parent_path()) {
        std::error_code ec;
        if (fs::is_directory(q, ec)) return q;
        // The parent of a root is the root itself, so without this break the loop would never end.
        if (!q.has_relative_path()) break;  // a root that is not there
    }
    return {};
}

// Errors name `to`, the file the user knows, and not the temporary `from`. Both names should be on
// one volume: neither branch falls back to copying.
void replace_file(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw Error(io_error_text(to, std::error_code(int(GetLastError()), std::system_category())));
#else
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) throw Error(io_error_text(to, ec));
#endif
}

namespace {

#ifdef _WIN32
// The C library's error number for a failed CreateFileW.
int errno_of(DWORD e) {
    // EEXIST must stay distinct, because AtomicFile tries another name only for that error. Codes
    // not listed become EIO.
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS      ? EEXIST
           : e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
           : e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? EACCES
           : e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL    ? ENOSPC
                                                                    : EIO;
}

// A stream on a file opened so that it may be deleted or renamed while open,
// as on POSIX systems: a program that ends during a job can remove the
// temporary files its own threads still read or write.
std::FILE* open_shared(const fs::path& p, DWORD access, DWORD disposition, int flags,
                       const char* mode) {
    HANDLE h = CreateFileW(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle. Until then a failure must call CloseHandle();
    // afterwards _close() alone releases both.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (!f) _close(fd);
    return f;
}
#endif

}  // namespace

void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    // Whether the path still exists decides on another try, not the error of remove_all(). 200
    // waits of 10 ms make the two seconds.
    for (int tries = 0; tries < 200 && fs::exists(p, ec); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::remove_all(p, ec);
    }
}

std::FILE* open_file(const fs::path& p, const char* mode) {
#ifdef _WIN32
    const std::string m = mode;
    // Only these exact mode strings get the sharing that allows deletion; any other mode goes to
    // _wfopen() below.
    if (m == "rb") return open_shared(p, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb");
    if (m == "wb") return open_shared(p, GENERIC_WRITE, CREATE_ALWAYS, 0, "wb");
    if (m == "ab") return open_shared(p, GENERIC_WRITE, OPEN_ALWAYS, _O_APPEND, "ab");
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(p.c_str(), wmode.c_str());
#else
    return std::fopen(p.c_str(), mode);
#endif
}

namespace {

// A new file, failing with EEXIST when the name is taken. On Windows it may
// be deleted while still open (see open_shared).
std::FILE* create_new_file(const fs::path& p) {
#ifdef _WIN32
    return open_shared(p, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, "wb");
#else
    // The "x" makes the check for an existing file and its creation one step, so two writers
    // cannot both get the same name.
    return std::fopen(p.c_str(), "wbx");
#endif
}

}  // namespace

namespace {

const char* io_error_sentence(int err) {
    switch (err) {
        case ENOENT: return "파일이나 폴더가 없습니다";
        case EROFS: return "읽기 전용 위치라 쓸 수 없습니다";
        case EACCES:
        case EPERM: return "권한이 없어 열거나 쓸 수 없습니다";
        case ENOSPC: return "디스크 공간이 부족합니다";
        case EISDIR: return "폴더라서 파일로 열 수 없습니다";
        case ENOTDIR: return "경로 중간에 폴더가 아닌 것이 있습니다";
        case EEXIST: return "같은 이름이 이미 있습니다";
        case EMFILE:
        case ENFILE: return "열린 파일이 너무 많습니다";
        case EIO: return "읽거나 쓰는 중에 입출력 오류가 났습니다";
        default: return "파일을 읽거나 쓸 수 없습니다";
    }
}

}  // namespace

std::string io_error_text(const fs::path& p, int err) {
    return std::string(io_error_sentence(err)) + ": " + path_text(p) + " (" +
           std::strerror(err) + ")";
}

std::string io_error_text(const fs::path& p, const std::error_code& ec) {
    const std::error_condition c = ec.default_error_condition();
    // A system code with no errno equivalent gives 0, which selects the general sentence; the
    // system's own message still follows in parentheses.
    const int err = c.category() == std::generic_category() ? c.value() : 0;
    return std::string(io_error_sentence(err)) + ": " + path_text(p) + " (" + ec.message() + ")";
}

std::string read_file(const fs::path& p) {
    std::FILE* f = open_file(p, "rb");
    if (!f) throw Error(io_error_text(p, errno));
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // fread() returns 0 both at the end and on an error; only ferror() tells them apart, and it
    // must be asked before the stream is closed.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) throw Error(io_error_text(p, EIO));
    return data;
}

bool seek_file(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::string output_file_problem(const fs::path& p, std::string_view what) {
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return std::string(what) + " 경로가 폴더입니다. 파일 이름을 지정하세요: " + path_text(p);
    // A bare name such as "out.map" has no parent path, so the current folder is checked.
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return std::string(what) + "을 쓸 폴더가 없습니다: " + path_text(folder);
    try {
        // Creating the probe is the test. It is never committed, so its destructor removes the
        // temporary file and a file already at `p` stays as it is.
        AtomicFile probe(p);
    } catch (const Error& e) {
        return std::string(what) + "을 쓸 수 없는 폴더입니다(읽기 전용이거나 권한 없음): " +
               path_text(folder) + " (" + e.what() + ")";
    }
    return {};
}

namespace {

// To the end of `f`, past 4 GiB too (Windows' own C library seeks through a
// 32-bit file pointer in fseek).
bool seek_to_end(std::FILE* f) {
#ifdef _WIN32
    return _fseeki64(f, 0, SEEK_END) == 0;
#else
    return fseeko(f, 0, SEEK_END) == 0;
#endif
}

}  // namespace

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    // Shared by all AtomicFiles and atomic, so two threads with the same clock value still get
    // different names.
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    int err = 0;
    const bool started = make_with_undo(
        remove_temp_,
        [&]() -> fs::path {
            for (int attempt = 0; attempt < 100; ++attempt) {
                fs::path name = target_;
                // For target "a.map", a stamp of 123456789 and counter 7, the name is
                // "a.map.tmp456789-7". Each retry takes the next counter value.
                name += ".tmp" + std::to_string(stamp % 1000000) + "-" + std::to_string(counter++);
                temp_ = name;
                f_ = create_new_file(temp_);
                // Saved at once, since later calls may change errno before the constructor reports
                // it.
                err = errno;
                if (f_) return temp_;
                if (err != EEXIST) break;
            }
            // An empty path tells the held undo that there is nothing to remove.
            return {};
        },
        [](const fs::path& made) {
            std::error_code ec;
            fs::remove(made, ec);
        });
    // Tested before `f_`, which is null in this case too, but with no file error to report.
    if (!started) throw Error(STOPPED_MESSAGE + path_text(target_));
    if (!f_) throw Error(io_error_text(target_, err));
    // Must come before the first write on the stream.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
}

// After a successful commit() both steps do nothing: `f_` is null and the undo is dismissed.
// Otherwise the file is closed first, then removed.
AtomicFile::~AtomicFile() {
    if (f_) std::fclose(f_);
    if (remove_temp_) remove_temp_->run();
}

void AtomicFile::limit_size(uint64_t bytes, std::string message) {
    limit_ = bytes;
    over_limit_ = std::move(message);
}

void AtomicFile::check_size(uint64_t end) const {
    if (end > limit_) throw Error(over_limit_);
}

// A failed write does not throw; it is recorded, later calls return at once, and commit() reports
// it. Only the size limit throws here, before `size_` or the file changes.
void AtomicFile::write(const char* data, size_t n) {
    if (failed_ || n == 0) return;
    check_size(size_ + n);
    size_ += n;
    if (std::fwrite(data, 1, n, f_) != n) {
        failed_ = true;
        err_ = errno ? errno : EIO;
    }
}

void AtomicFile::truncate(uint64_t size) {
    if (failed_) return;
    check_size(size);
    size_ = size;
    // Buffered bytes must reach the file before the cut, or they would be written after it.
    if (std::fflush(f_) != 0) {
        failed_ = true;
        err_ = errno;
        return;
    }
    // Through the open file, not by its name: a second handle (Windows
    // shares no deletion with it) would keep the program's end from removing
    // the file while it is cut.
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_)));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile() cuts at the current file position, so the position is moved first.
    const bool cut = h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) &&
                     SetEndOfFile(h);
    if (!cut) errno = EIO;
#else
    const bool cut = ftruncate(fileno(f_), static_cast<off_t>(size)) == 0;
#endif
    // Cutting alone leaves the POSIX file offset where it was: after 100 bytes cut to 60, the next
    // write would land at 100 and leave a gap of zeros.
    if (!cut || !seek_to_end(f_)) {
        failed_ = true;
        err_ = errno ? errno : EIO;
    }
}

void AtomicFile::write_at(uint64_t offset, std::string_view s) {
    if (failed_ || s.empty()) return;
    check_size(offset + s.size());
    // Overwriting inside the file keeps its length: with 100 bytes, 8 bytes at 40 leave 100, while
    // 8 bytes at 96 give 104.
    size_ = std::max<uint64_t>(size_, offset + s.size());
    // The chain stops at the first failure. The second flush brings out a write error here, and
    // the last seek puts later appends back at the end.
    const bool ok = std::fflush(f_) == 0 && seek_file(f_, offset) &&
                    std::fwrite(s.data(), 1, s.size(), f_) == s.size() && std::fflush(f_) == 0 &&
                    seek_to_end(f_);
    if (!ok) {
        failed_ = true;
        err_ = errno ? errno : EIO;
    }
}

void AtomicFile::commit() {
    if (!f_) throw Error("file already closed: " + path_text(target_));
    if (!failed_ && std::fflush(f_) != 0) {
        failed_ = true;
        err_ = errno;
    }
    // Closed even after a failure, so the file is no longer open when it is removed or renamed.
    // Its result counts too: a write error may only show at closing.
    int rc = std::fclose(f_);
    f_ = nullptr;
    if (!failed_ && rc != 0) {
        failed_ = true;
        err_ = errno;
    }
    if (failed_) {
        remove_temp_->run();
        throw Error(io_error_text(target_, err_));
    }
    // Not once the program has begun to end its jobs: their undo must find
    // the target as it will stay.
    bool placed = false;
    try {
        // replace_file() may throw through this call; the registry's lock is released on the way
        // out, so run() in the handler can take it again.
        placed = finish_unless_ending([&] { replace_file(temp_, target_); });
    } catch (...) {
        remove_temp_->run();
        throw;
    }
    if (!placed) {
        // end_running_jobs() may already have removed the file; run() then finds no undo and does
        // nothing.
        remove_temp_->run();
        throw Error(STOPPED_MESSAGE + path_text(target_));
    }
    // If the program begins to end just before this, the undo still runs, but the temporary name
    // is gone after the rename and the target is not touched.
    remove_temp_->dismiss();
}

}  // namespace tavro
