/*
 * Creates and removes scratch folders and writes whole files for tests.
 */
#include "support/temp_files.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "platform/files.hpp"

namespace tavro::test {

TempDir::TempDir() {
    // The counter keeps apart folders made within one clock tick.
    static std::atomic<int> n{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            ("tavro-test-" + std::to_string(stamp) + "-" + std::to_string(n++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Removing the content needs the owner's rights on the folder. Errors go to ec because a
    // destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string slurp(const fs::path& p) { return read_file(p); }

void spit(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
    if (!f) throw std::runtime_error("cannot write " + path_text(p));
}

}  // namespace tavro::test
