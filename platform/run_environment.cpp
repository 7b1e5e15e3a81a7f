/*
 * Works out the folders a run uses and where the Osmosis launcher is. From the executable's folder
 * it climbs to the first folder holding a bundled launcher, takes "tools" under it, and looks for
 * the launcher there before searching PATH. Each step uses the one before, so their order matters.
 * A launcher found nowhere leaves an empty path, not an error.
 */
#include "platform/run_environment.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavro {

const char* osmosis_launcher_name() {
#ifdef _WIN32
    return "osmosis.bat";
#else
    return "osmosis";
#endif
}

fs::path launcher_path(const fs::path& tools_dir) {
    return tools_dir / "osmosis" / "bin" / osmosis_launcher_name();
}

namespace {

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable reads as empty; a std::string must not be built from null.
    return v ? v : "";
}

}  // namespace

fs::path get_runtime_dir() {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    buf.resize(n);
    return fs::path(buf).parent_path();
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
#endif
}

fs::path detect_project_root(const fs::path& runtime_dir) {
    fs::path candidate = runtime_dir;
    // At most three folders are tried: from /a/b/c, that one, /a/b, then /a.
    for (int level = 0; level < 3; ++level) {
        if (path_exists(launcher_path(candidate / "tools"))) return candidate;
        if (!candidate.has_parent_path() || candidate.parent_path() == candidate) break;
        candidate = candidate.parent_path();
    }
    return runtime_dir;
}

fs::path find_on_path(const std::string& command, const std::string& path_var,
                      const std::string& pathext_var, bool windows) {
    std::vector<std::string> exts = {""};
    if (windows) {
        exts = split(pathext_var.empty() ? ".COM;.EXE;.BAT;.CMD" : pathext_var, ';');
        // A name that already carries one of the extensions is tried as is.
        for (const auto& e : exts)
            if (!e.empty() && ends_with_nocase(command, e)) {
                exts = {""};
                break;
            }
    }
    for (const auto& dir : split(path_var, windows ? ';' : ':')) {
        // An empty PATH entry is skipped, not taken as the current folder.
        if (dir.empty()) continue;
        for (const auto& ext : exts) {
            // An empty piece of PATHEXT, as after a trailing ";", must not match the bare name; a
            // lone empty extension means the name is tried as is.
            if (windows && ext.empty() && exts.size() > 1) continue;
            fs::path p = path_from_text(dir) / path_from_text(command + ext);
            std::error_code ec;
            if (!fs::is_regular_file(p, ec)) continue;
#ifndef _WIN32
            // A file without execute permission is passed over and the search goes on.
            if (!windows && ::access(p.c_str(), X_OK) != 0) continue;
#endif
            return p;
        }
    }
    return {};
}

fs::path detect_osmosis_bat(const fs::path& tools_dir) {
    fs::path bundled = launcher_path(tools_dir);
    if (path_exists(bundled)) return bundled;
#ifdef _WIN32
    fs::path found = find_on_path("osmosis", env_text("PATH"), env_text("PATHEXT"), true);
#else
    fs::path found = find_on_path("osmosis", env_text("PATH"), "", false);
#endif
    if (!found.empty() && path_exists(found)) return found;
    return {};
}

RunEnvironment make_run_environment(const fs::path& runtime_dir) {
    RunEnvironment env;
    // Made absolute first, since a relative "bin" has no parent to climb to.
    env.RUNTIME_DIR = fs::absolute(runtime_dir);
    env.PROJECT_ROOT = detect_project_root(env.RUNTIME_DIR);
    env.TOOLS_DIR = env.PROJECT_ROOT / "tools";
    env.OSMOSIS_BAT = detect_osmosis_bat(env.TOOLS_DIR);
    return env;
}

RunEnvironment make_run_environment() { return make_run_environment(get_runtime_dir()); }

}  // namespace tavro
