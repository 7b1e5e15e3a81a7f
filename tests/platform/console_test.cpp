#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/process.hpp"
#include "platform_test_support.hpp"
#include "support/temp_files.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

using namespace tavro;
using namespace tavro::test;

// The child reads its arguments with utf8_arguments, as the command line
// does: on Windows from the UTF-16 command line, never from the ANSI argv.
TEST(Console, KoreanArgumentsArriveAsUtf8) {
    const std::vector<std::string> args = {"convert", "C:\\지도\\서울 구역.shp", "--name-field",
                                           "이름", "똠방각하"};
    std::vector<std::string> command = {child_program(), "cli-args"};
    command.insert(command.end(), args.begin(), args.end());
    ProcessResult r = run_process(command);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(split_at_nul(r.out), args);
}

TEST(Console, DisplayWidthCountsWideCharactersTwice) {
    const std::pair<const char*, size_t> cases[] = {
        {"", 0},          {"abc", 3},           {"변환 중", 7}, {"[###---] 1 / 3", 14},
        {"ＡＢ", 4},      {"\xe1\x84\x80\xe1\x85\xa1", 2},  // a syllable from conjoining jamo
        {"a\u200bb", 2},  {"漢字", 4},
    };
    for (auto [text, width] : cases) EXPECT_EQ(display_width(text), width) << text;
}

TEST(Console, RedrawCoversTheOldLineWithSpacesAndNoEscapeCodes) {
    size_t drawn = 0;
    EXPECT_EQ(redraw_line("[##--] 1 / 2 변환 중", drawn), "\r[##--] 1 / 2 변환 중");
    EXPECT_EQ(drawn, 20u);
    EXPECT_EQ(redraw_line("[####] 2 / 2", drawn), "\r[####] 2 / 2        \r[####] 2 / 2");
    EXPECT_EQ(drawn, 12u);
    EXPECT_EQ(redraw_line("", drawn), "\r            \r");
    EXPECT_EQ(drawn, 0u);
}

// The progress line is cut to the screen's width at a whole character, so
// it never wraps onto a row that the next drawing cannot reach.
TEST(Console, FitColumnsCutsAtAWholeCharacter) {
    const std::tuple<const char*, size_t, const char*> cases[] = {
        {"[###---] 1 / 3", 80, "[###---] 1 / 3"},
        {"[###---] 1 / 3", 6, "[###--"},
        {"서울 구역.shp (12s)", 5, "서울 "},
        {"서울 구역.shp (12s)", 4, "서울"},
        {"서울 구역.shp (12s)", 3, "서"},  // half a syllable's room is no room
        {"a\xcc\x81" "b", 1, "a\xcc\x81"},  // a combining mark stays with its letter
        {"abc", 0, ""},
    };
    for (auto [line, columns, fitted] : cases) EXPECT_EQ(fit_columns(line, columns), fitted) << line;
}

#ifdef _WIN32
// Korean in a console of code page 437 (the console Korean users do not
// have, where UTF-8 bytes read as "ì¢Œí‘œê³„"): each line reads as written,
// the progress line drawn over it leaves nothing behind once cleared, and
// the console keeps its code page.
TEST(Console, KoreanReadsRightInAWindowsConsole) {
    const std::string status = "[##########----------] 2 / 3 서울특별시_구경계.shp (12s)";
    ProcessResult r = run_process({child_program(), "console", status,
                                   "[AUTO] 좌표계: EPSG:5186 (.prj)", "[OK] 완료"});
    if (r.exit_code == 10) GTEST_SKIP() << "no console window here (Wine without a display)";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(r.out.substr(at, end - at));
    for (auto& row : rows)
        if (!row.empty() && row.back() == '\r') row.pop_back();
    const std::vector<std::string> expected = {"code page 437 437",
                                               "[AUTO] 좌표계: EPSG:5186 (.prj)", "[OK] 완료", ""};
    EXPECT_EQ(rows, expected) << r.out;
}

// The application manifest turns the process code page to UTF-8, so a
// narrow C call (ours, or a library's) opens the Korean name it was given.
TEST(Console, ManifestMakesNarrowCallsUtf8) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    TempDir dir;
    const fs::path target = dir / "서울 구역.dbf";
    std::FILE* f = std::fopen(path_text(target).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_NE(GetFileAttributesW(target.wstring().c_str()), INVALID_FILE_ATTRIBUTES);
}
#endif
