/*
 * Checks how make_run_environment turns a program's folder into the project root, tools folder and
 * launcher path. An empty launcher file is planted in a scratch tree with a Korean, blank-holding
 * name. The lookup then starts from the root itself, one and two levels below it, and last from
 * three levels below, where the launcher must not be found.
 */
#include "platform/run_environment.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform_test_support.hpp"
#include "support/temp_files.hpp"

using namespace tavro;
using namespace tavro::test;

TEST(RunEnvironment, FindsTheLauncherBesideOneOrTwoLevelsAbove) {
    TempDir dir;
    const fs::path root = dir / "프로그램 폴더";
    const fs::path launcher = launcher_path(root / "tools");
    fs::create_directories(launcher.parent_path());
    spit(launcher, "");
#ifdef _WIN32
    EXPECT_EQ(file_name(launcher), "osmosis.bat");
#else
    EXPECT_EQ(file_name(launcher), "osmosis");
#endif
    for (const char* runtime : {"", "bin", "build/Release"}) {
        // The empty entry stands for the root itself: its first character is the terminating zero,
        // so the condition is false.
        const fs::path runtime_dir = *runtime ? root / runtime : root;
        fs::create_directories(runtime_dir);
        RunEnvironment env = make_run_environment(runtime_dir);
        EXPECT_EQ(env.PROJECT_ROOT, root) << runtime;
        EXPECT_EQ(env.TOOLS_DIR, root / "tools") << runtime;
        EXPECT_EQ(env.OSMOSIS_BAT, launcher) << runtime;
    }
    // Three levels up is too far: the runtime folder stands as the root.
    const fs::path deep = root / "a" / "b" / "c";
    fs::create_directories(deep);
    EXPECT_EQ(make_run_environment(deep).PROJECT_ROOT, deep);
}

TEST(RunEnvironment, RuntimeFolderIsTheRunningProgramsFolder) {
    EXPECT_TRUE(path_exists(path_from_text(child_program())));
}
