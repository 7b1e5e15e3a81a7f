/*
 * Checks the command lines built for Windows and the search for a program on a path list. Batch
 * files and ordinary programs are quoted by different rules, so each has its own test with exact
 * expected text. The functions work on plain strings and files, so nothing is launched.
 */
#include "platform/windows_launch.hpp"

#include <gtest/gtest.h>

#include "platform/run_environment.hpp"
#include "support/temp_files.hpp"

using namespace tavro;
using namespace tavro::test;

TEST(WindowsLaunch, BatchArgumentsCannotBecomeCommands) {
    const std::string bat = "C:\\Tools\\osmosis\\bin\\osmosis.bat";
    // Inside the quotes a quote is doubled, and so are backslashes that stand before a quote or at
    // the end. A percent sign becomes %%cd:~,% so that cmd.exe expands an empty slice of cd rather
    // than PATH.
    const std::pair<std::string, std::string> cases[] = {
        {"--read-xml", "--read-xml"},
        {"C:\\data\\a.osm.gz", "C:\\data\\a.osm.gz"},
        {"file=C:\\data\\a.osm.gz", "\"file=C:\\data\\a.osm.gz\""},  // = splits batch parameters
        {"file=C:\\a&calc.exe\\x.map", "\"file=C:\\a&calc.exe\\x.map\""},
        {"file=C:\\%PATH%\\x.map", "\"file=C:\\%%cd:~,%PATH%%cd:~,%\\x.map\""},
        {"file=C:\\\"quoted\"\\x", "\"file=C:\\\\\"\"quoted\"\"\\x\""},
        {"file=C:\\a^b|c>d<e", "\"file=C:\\a^b|c>d<e\""},
        {"file=C:\\with space\\", "\"file=C:\\with space\\\\\""},
        {"file=C:\\지도\\서울 구역.map", "\"file=C:\\지도\\서울 구역.map\""},
        {"", "\"\""},
    };
    for (const auto& [arg, quoted] : cases)
        EXPECT_EQ(batch_command_tail({bat, arg}),
                  "/e:ON /v:OFF /d /c \"" + bat + " " + quoted + "\"")
            << arg;
    // A line break is refused with an Error, not quoted.
    for (const char* bad : {"a\nb", "a\rb"}) EXPECT_THROW(batch_command_tail({bat, bad}), Error);
    EXPECT_TRUE(is_batch_file("x\\OSMOSIS.BAT"));
    EXPECT_TRUE(is_batch_file("x.cmd"));
    EXPECT_FALSE(is_batch_file("x.exe"));
}

TEST(WindowsLaunch, ProgramArgumentsFollowTheRuntimeQuotingRules) {
    // Here an inner quote gets a backslash. A trailing backslash is doubled only in a quoted
    // argument, where it would otherwise escape the closing quote.
    EXPECT_EQ(windows_command_line(
                  {"C:\\bin\\java.exe", "plain", "with space", "a\"b", "tail\\", "sp ace\\", ""}),
              "C:\\bin\\java.exe plain \"with space\" \"a\\\"b\" tail\\ \"sp ace\\\\\" \"\"");
}

TEST(WindowsLaunch, PathLookupTriesPathext) {
    TempDir dir;
    fs::create_directories(dir / "bin1");
    fs::create_directories(dir / "bin2");
    spit(dir / "bin2/osmosis.BAT", "");
    spit(dir / "bin1/osmosis", "");  // no extension: not a Windows command
    const std::string path = path_text(dir / "bin1") + ";" + path_text(dir / "bin2");
    EXPECT_EQ(find_on_path("osmosis", path, ".COM;.EXE;.BAT;.CMD", true), dir / "bin2/osmosis.BAT");
    EXPECT_EQ(find_on_path("osmosis", path, ".COM;.EXE", true), fs::path());
    // A name that already ends in a listed extension is found as it stands.
    EXPECT_EQ(find_on_path("osmosis.BAT", path, ".COM;.EXE;.BAT", true), dir / "bin2/osmosis.BAT");
}
