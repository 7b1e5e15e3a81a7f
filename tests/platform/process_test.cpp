#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"
#include "platform/windows_launch.hpp"
#include "platform_test_support.hpp"
#include "support/temp_files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <signal.h>

#include <cerrno>
#include <fstream>
#endif

using namespace tavro;
using namespace tavro::test;

namespace {

// Arguments that a careless command line would split, expand or run.
std::vector<std::string> hostile_arguments(const TempDir& dir) {
    return {
        "--read-xml",
        "a&calc.exe",
        "x&echo injected>" + path_text(dir / "injected.txt"),
        "%PATH%",
        "file=C:\\%PATH%\\x.map",
        "\"quoted\"",
        "file=C:\\\"quoted\"\\x",
        "a^b|c>d<e",
        "trailing\\",
        "two trailing\\\\",
        "with space\\",
        "file=C:\\with space\\",
        "file=C:\\지도\\서울 구역.map",
        "--name-field",
        "이름",
        "(paren) !bang! 'single' ;semi, =eq",
        "",
    };
}

#ifdef _WIN32
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

bool process_gone(long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return true;
    bool gone = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
#else
    for (int i = 0; i < 250; ++i) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
        // A zombie waiting for its new parent counts as ended.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
#endif
}

}  // namespace

TEST(RunProcess, ArgumentsArriveByteForByte) {
    TempDir dir;
    std::vector<std::string> args = {child_program(), "args"};
    const auto hostile = hostile_arguments(dir);
    args.insert(args.end(), hostile.begin(), hostile.end());
    ProcessResult r = run_process(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_at_nul(r.out), hostile);
    EXPECT_FALSE(path_exists(dir / "injected.txt"));
}

#ifdef _WIN32
// The Osmosis launcher is a .bat: the same table goes through the real
// cmd.exe and a .bat in a folder with a Korean name and a space, and must
// reach the program the .bat calls unchanged, with no command run on the way.
TEST(RunProcess, BatchFileArgumentsArriveByteForByte) {
    TempDir dir;
    fs::create_directories(dir / "도구 폴더");
    const fs::path bat = dir / "도구 폴더" / "launcher.bat";
    spit(bat, "@echo off\r\n\"" + child_program() + "\" args %*\r\n");
    std::vector<std::string> args = {path_text(bat)};
    for (const auto& a : hostile_arguments(dir)) {
        // Wine's cmd.exe expands %VAR% where Windows' own leaves the
        // escaped % alone: the % rule is checked as text on every platform
        // and needs a real Windows for this test.
        if (running_under_wine() && a.find('%') != std::string::npos) continue;
        args.push_back(a);
    }
    ProcessResult r = run_process(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_at_nul(r.out), std::vector<std::string>(args.begin() + 1, args.end()))
        << "command line: " << batch_command_tail(args) << "\nerr: " << r.err;
    EXPECT_FALSE(path_exists(dir / "injected.txt"));
}
#endif

TEST(RunProcess, ChildFloodingBothStreamsNeverHangs) {
    const long long bytes = 8 << 20;
    ProcessResult r = run_process({child_program(), "flood", std::to_string(bytes)});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out.size(), size_t(bytes));
    EXPECT_EQ(r.err.size(), size_t(bytes));
    EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST(RunProcess, MissingProgramGivesTheSystemsText) {
    TempDir dir;
    const std::string missing = path_text(dir / "없는 프로그램.exe");
    try {
        run_process({missing, "x"});
        FAIL() << "no error";
    } catch (const Error& e) {
#ifdef _WIN32
        EXPECT_EQ(std::string(e.what()), system_error_text(ERROR_FILE_NOT_FOUND, missing));
#else
        EXPECT_EQ(std::string(e.what()), std::string(std::strerror(ENOENT)) + ": " + missing);
#endif
    }
    // A file that is no program: the system's text names it, with no "%1"
    // left in it.
    const std::string text_file = path_text(dir / "프로그램 아님.exe");
    spit(dir / "프로그램 아님.exe", "just text\n");
    try {
        run_process({text_file});
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(text_file), std::string::npos) << text;
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    }
}

// Ending the program during a job: the child and what it started end at
// once, a file being written and an output moved aside are put right, and no
// new child or file starts. In a process of its own, since it ends launching for good.
TEST(RunProcessDeathTest, ProgramEndingDuringAJobLeavesNothingBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    spit(dir / "out.txt", "older");
    auto scenario = [&] {
      try {
        const fs::path pidfile = dir / "grandchild.pid";
        int exit_code = -1;
        std::thread job([&] {
            try {
                exit_code = run_process({child_program(), "tree", path_text(pidfile)}).exit_code;
            } catch (...) {
                exit_code = -2;
            }
        });
        std::optional<AtomicFile> out(std::in_place, dir / "out.txt");
        out->write("half of the new");
        int undone = 0;
        ExitCleanup undo([&] { ++undone; });
        for (int i = 0; i < 500 && !path_exists(pidfile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!path_exists(pidfile)) std::_Exit(10);
        const long grandchild = std::stol(slurp(pidfile));

        const auto start = std::chrono::steady_clock::now();
        end_running_jobs();
        job.join();
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) std::_Exit(11);
        if (exit_code == 0 || exit_code == -2) std::_Exit(12);
        if (!process_gone(grandchild)) std::_Exit(13);
        if (undone != 1) std::_Exit(14);
        undo.run();
        if (undone != 1) std::_Exit(15);
        // Its owner closes it as the system would at the end (on Windows a
        // file deleted while open leaves the folder only once closed).
        out.reset();
        if (slurp(dir / "out.txt") != "older") std::_Exit(16);
        // Nor does a new file begin: its undo would never run.
        try {
            AtomicFile late(dir / "late.txt");
            std::_Exit(19);
        } catch (const Error&) {
        }
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
        if (files != 2) std::_Exit(17);  // out.txt and grandchild.pid
        try {
            run_process({child_program(), "exit", "0"});
            std::_Exit(18);
        } catch (const Error&) {
        }
        std::_Exit(0);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(20);
      }
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}
