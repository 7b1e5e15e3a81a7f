// Where the program lives and where the Osmosis launcher is, worked out once
// at start-up and read-only afterwards.
#pragma once

#include <string>

#include "platform/text_rules.hpp"

namespace tavro {

struct RunEnvironment {
    fs::path RUNTIME_DIR;
    fs::path PROJECT_ROOT;
    fs::path TOOLS_DIR;
    fs::path OSMOSIS_BAT;  // empty when no launcher was found
};

// The launcher's file name: osmosis.bat on Windows, the same distribution's
// shell launcher elsewhere.
const char* osmosis_launcher_name();
// Where the launcher sits under a tools folder: tools/osmosis/bin/<name>.
fs::path launcher_path(const fs::path& tools_dir);

fs::path get_runtime_dir();
fs::path detect_project_root(const fs::path& runtime_dir);
fs::path detect_osmosis_bat(const fs::path& tools_dir);

// All four values, in their order, for the running executable.
RunEnvironment make_run_environment();
// The same rule from a given folder (tests, tools).
RunEnvironment make_run_environment(const fs::path& runtime_dir);

// Looks a command up on PATH; on Windows each PATHEXT extension is tried.
// Pure over its inputs so the Windows rule can be checked anywhere.
fs::path find_on_path(const std::string& command, const std::string& path_var,
                      const std::string& pathext_var, bool windows);

}  // namespace tavro
