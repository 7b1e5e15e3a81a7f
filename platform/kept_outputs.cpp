#include "platform/kept_outputs.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "platform/files.hpp"

namespace tavro {

struct KeptOutputs::State {
    std::set<std::string> seen;                         // path text of every path kept
    std::vector<std::pair<fs::path, fs::path>> kept;    // path, its kept name
    std::vector<fs::path> created;                      // paths that did not exist
};

namespace {

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A second name for `from` at `to`, sharing its content; a copy where the
// file system has no hard links (FAT, exFAT, some network shares).
void keep_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (!ec) return;
    std::error_code copy_ec;
    fs::copy_file(from, to, copy_ec);
    if (copy_ec) {
        fs::remove(to, ec);
        throw Error("이전 파일을 보관할 수 없습니다: " + copy_ec.message() + ": " +
                    path_text(from));
    }
}

// Puts the kept name `aside` back in the place of `path`. Two names of one
// file (nothing replaced it) are left alone by a rename: the kept one goes.
void put_in_place(const fs::path& aside, const fs::path& path) {
    std::error_code ec;
    if (fs::equivalent(aside, path, ec)) {
        fs::remove(aside, ec);
        return;
    }
    replace_file(aside, path);
}

// Best effort, in the order the run's work is undone: created files go, kept
// ones come back.
void put_back(const KeptOutputs::State& s) {
    for (const fs::path& p : s.created) {
        std::error_code ec;
        if (is_file(p)) fs::remove(p, ec);
    }
    // The last kept first: should two names reach one file, the earliest
    // content is what stays.
    for (auto it = s.kept.rbegin(); it != s.kept.rend(); ++it) {
        try {
            put_in_place(it->second, it->first);
        } catch (...) {
        }
    }
}

}  // namespace

std::vector<LogLine> recover_kept(const fs::path& path) {
    const std::string prefix = path_text(path.filename()) + KEPT_SUFFIX;
    const fs::path folder = path.parent_path();
    std::vector<std::pair<unsigned long long, fs::path>> stale;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string stamp = name.substr(prefix.size());
        if (stamp.size() > 18 || stamp.find_first_not_of("0123456789") != std::string::npos)
            continue;
        stale.emplace_back(std::stoull(stamp), folder / it->path().filename());
    }
    std::vector<LogLine> lines;
    if (stale.empty()) return lines;
    std::sort(stale.begin(), stale.end());
    const fs::path newest = stale.back().second;
    stale.pop_back();
    put_in_place(newest, path);
    lines.push_back({LogLevel::Warn, "중단된 이전 실행이 남긴 파일을 되돌렸습니다: " +
                                         path_text(newest) + " → " + path_text(path)});
    for (const auto& [stamp, p] : stale) {
        fs::remove(p, ec);
        lines.push_back(
            {LogLevel::Warn, "중단된 이전 실행이 남긴 파일을 지웠습니다: " + path_text(p)});
    }
    return lines;
}

KeptOutputs::KeptOutputs() : state_(std::make_shared<State>()) {
    put_back_.emplace([state = state_] { put_back(*state); });
}

KeptOutputs::~KeptOutputs() { finish(); }

void KeptOutputs::finish() {
    if (finished_) return;
    finished_ = true;
    // Already put back when the program ended first.
    if (!put_back_->dismiss()) return;
    for (const auto& kept : state_->kept) {
        std::error_code ec;
        fs::remove(kept.second, ec);
    }
}

void KeptOutputs::keep(const std::vector<fs::path>& paths, const LogFn& log) {
    std::vector<LogLine> lines;
    std::exception_ptr failure;
    // Under the program's end lock: end_running_jobs() sees each file either
    // not yet kept or kept and noted.
    const bool kept = finish_unless_ending([&] {
        try {
            for (const fs::path& p : paths) {
                if (!state_->seen.insert(path_text(p)).second) continue;
                for (auto& line : recover_kept(p)) lines.push_back(std::move(line));
                if (!something_at(p)) {
                    state_->created.push_back(p);
                    continue;
                }
                if (!is_file(p)) continue;
                // A free name: another run's kept name is never touched.
                fs::path aside;
                for (auto stamp = (unsigned long long)std::time(nullptr);; ++stamp) {
                    aside = p;
                    aside += KEPT_SUFFIX + std::to_string(stamp);
                    if (!something_at(aside)) break;
                }
                keep_copy(p, aside);
                state_->kept.emplace_back(p, aside);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    for (const auto& line : lines) log_line(log, line);
    if (!kept) throw Error(STOPPED_MESSAGE + (paths.empty() ? std::string() : path_text(paths[0])));
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tavro
