// Test helpers that need nothing but the platform library: a temporary
// folder, and whole-file reads and writes.
#pragma once

#include <string>

#include "platform/text_rules.hpp"

namespace tavro::test {

// A fresh folder under the system's temp folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / path_from_text(name); }

private:
    fs::path path_;
};

std::string slurp(const fs::path& p);
void spit(const fs::path& p, const std::string& data);

}  // namespace tavro::test
