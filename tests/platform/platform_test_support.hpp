// What the platform tests share: the child program built beside them.
#pragma once

#include <string>
#include <vector>

#include "platform/run_environment.hpp"

namespace tavro::test {

inline std::string child_program() {
#ifdef _WIN32
    return path_text(get_runtime_dir() / "tavro_test_child.exe");
#else
    return path_text(get_runtime_dir() / "tavro_test_child");
#endif
}

// The arguments the child wrote back in "args" mode.
inline std::vector<std::string> split_at_nul(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace tavro::test
