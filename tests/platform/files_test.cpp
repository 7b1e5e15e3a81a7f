#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/temp_files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tavro;
using namespace tavro::test;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(file_name(e.path()));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A failed file operation reads as a Korean sentence naming the file, the
// system's own text after it.
TEST(IoErrorText, KoreanSentenceThenThePathThenTheSystemsText) {
    const fs::path p = path_from_text("/x/지도.map");
    const std::vector<std::pair<int, std::string>> cases = {
        {EROFS, "읽기 전용 위치라 쓸 수 없습니다: "},
        {ENOENT, "파일이나 폴더가 없습니다: "},
        {EACCES, "권한이 없어 열거나 쓸 수 없습니다: "},
        {ENOSPC, "디스크 공간이 부족합니다: "},
    };
    for (const auto& [err, sentence] : cases)
        EXPECT_EQ(io_error_text(p, err),
                  sentence + path_text(p) + " (" + std::strerror(err) + ")");
    EXPECT_EQ(io_error_text(p, std::make_error_code(std::errc::read_only_file_system)),
              io_error_text(p, EROFS));
}

TEST(AtomicFile, ReplacesAFileWithAKoreanNameInOneStep) {
    TempDir dir;
    const fs::path target = dir / "서울 지도.map";
    spit(target, "older content");
    AtomicFile f(target);
    f.write("new ");
    f.write("content");
    EXPECT_EQ(slurp(target), "older content");  // nothing shows before commit
    f.commit();
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"서울 지도.map"});
}

// A map past 4 GiB: its temporary file is cut, patched and written on at
// its end as a smaller one is (Windows' own C library seeks through a 32-bit
// file pointer in fseek). The file is sparse: only its ends are written.
TEST(AtomicFile, WritesPastFourGibibytes) {
    TempDir dir;
    const fs::path target = dir / "전국.map";
    const uint64_t cut = (uint64_t(5) << 30) + 5;
    {
        AtomicFile f(target);
        f.write("head");
        f.truncate(cut);
        f.write("tail");
        f.write_at(cut - 2, "ab");
        f.write_at(0, "HEAD");
        f.commit();
    }
    EXPECT_EQ(fs::file_size(target), cut + 4);
    std::FILE* f = open_file(target, "rb");
    ASSERT_NE(f, nullptr);
    char head[4] = {}, end[6] = {};
    EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
    ASSERT_TRUE(seek_file(f, cut - 2));
    EXPECT_EQ(std::fread(end, 1, 6, f), 6u);
    std::fclose(f);
    EXPECT_EQ(std::string(head, 4), "HEAD");
    EXPECT_EQ(std::string(end, 6), "abtail");
}

TEST(AtomicFile, OlderFileSurvivesAWriteThatIsNeverFinished) {
    TempDir dir;
    const fs::path target = dir / "구역.osm";
    spit(target, "older");
    {
        AtomicFile f(target);
        f.write("half");
    }
    EXPECT_EQ(slurp(target), "older");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"구역.osm"});
}

TEST(AtomicFile, OlderFileSurvivesAFailedReplacement) {
    TempDir dir;
    const fs::path target = dir / "구역.osm";
    spit(target, "older");
#ifdef _WIN32
    // Another program holds the file open without sharing it.
    HANDLE lock = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
#else
    // The folder no longer accepts new names (root ignores permissions, so
    // the target is made a folder in the way instead).
    fs::remove(target);
    fs::create_directories(target / "in the way");
#endif
    AtomicFile f(target);
    f.write("new");
    EXPECT_THROW(f.commit(), Error);
#ifdef _WIN32
    CloseHandle(lock);
    EXPECT_EQ(slurp(target), "older");
#else
    EXPECT_TRUE(fs::is_directory(target / "in the way"));
#endif
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"구역.osm"});
}

// A program that ends during a job removes the temporary files its threads
// still have open (a band of map data being read back, a map being written):
// the removal must not be refused because they are open, on any system.
TEST(OpenFile, FilesOpenInAnyModeCanBeRemoved) {
    TempDir dir;
    for (const char* mode : {"rb", "wb", "ab"}) {
        const fs::path p = dir / (std::string("띠 ") + mode[0] + ".tmp");
        spit(p, "band");
        std::FILE* f = open_file(p, mode);
        ASSERT_NE(f, nullptr) << mode;
        std::error_code ec;
        EXPECT_TRUE(fs::remove(p, ec)) << mode << ": " << ec.message();
        std::fclose(f);
        EXPECT_FALSE(fs::exists(p)) << mode;
    }
    errno = 0;
    EXPECT_EQ(open_file(dir / "없음.tmp", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// The same program's folder of temporary files goes too, once the thread
// that still reads one of them lets it go (on Windows the open file, and so
// its folder, stay listed until then).
TEST(RemoveTree, WaitsForAFileAnotherThreadStillHasOpen) {
    TempDir dir;
    const fs::path tree = dir / "지도.map.tmp-tiles1-0";
    fs::create_directories(tree / "띠");
    spit(tree / "band1.bin", "band");
    spit(tree / "띠" / "band2.bin", "band");
    std::FILE* f = open_file(tree / "band1.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::thread reader([f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fclose(f);
    });
    remove_tree(tree);
    reader.join();
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(Listing, KoreanNamesInCharacterCodeOrderAsUtf8) {
    TempDir dir;
    fs::create_directories(dir / "나 폴더");
    for (const char* name : {"가.shp", "나 폴더/다.SHP", "A.shp", "b.shp", "하.txt", "_z.shp"})
        spit(dir / name, "");
    const std::string root = path_text(dir.path());
    std::vector<std::string> got;
    for (const auto& p : list_files_with_suffixes(dir.path(), true, {".shp"}))
        got.push_back(path_text(p));
    const std::vector<std::string> expected = {
        path_text(dir / "A.shp"), path_text(dir / "_z.shp"), path_text(dir / "b.shp"),
        path_text(dir / "가.shp"), path_text(dir / "나 폴더" / path_from_text("다.SHP"))};
    EXPECT_EQ(got, expected);
    for (const auto& p : got) EXPECT_EQ(p.rfind(root, 0), 0u) << p;
    EXPECT_NE(std::find(got.begin(), got.end(), path_text(dir / "가.shp")), got.end());

    std::vector<std::string> top;
    for (const auto& p : list_files_with_suffixes(dir.path(), false, {".shp"}))
        top.push_back(file_name(p));
    EXPECT_EQ(top, (std::vector<std::string>{"A.shp", "_z.shp", "b.shp", "가.shp"}));
}

#ifndef _WIN32
// A folder that cannot be opened (here: its path is longer than the system
// allows) is passed over, and the folders after it are still listed.
TEST(Listing, RecursiveWalkGoesOnPastAFolderItCannotOpen) {
    TempDir dir;
    spit(dir / "a.shp", "");
    fs::create_directories(dir / "b_deep");
    fs::create_directories(dir / "c_after");
    spit(dir / "c_after/c.shp", "");
    // Nest folders below b_deep, one at a time, until the full path is
    // beyond PATH_MAX.
    int fd = ::open((dir / "b_deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(200, 'd');
    size_t length = path_text(dir / "b_deep").size();
    while (length < 5000) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        length += name.size() + 1;
    }
    ::close(fd);
    auto files = list_files_with_suffixes(dir.path(), true, {".shp"});
    EXPECT_EQ(files, (std::vector<fs::path>{dir / "a.shp", dir / "c_after/c.shp"}));
    // The temporary folder's own clean-up cannot reach that deep either.
    ASSERT_EQ(::system(("rm -rf '" + path_text(dir / "b_deep") + "'").c_str()), 0);
}
#endif

#ifndef _WIN32
// Running out of file handles halfway down a deep tree must not end the walk
// without a word: every file is still found.
TEST(Listing, DeepTreeNeedsNoHandlePerLevel) {
    TempDir dir;
    fs::path deep = dir.path();
    for (int i = 0; i < 40; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    spit(deep / "deep.shp", "");
    spit(dir / "top.shp", "");
    int open_now = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) open_now += e.exists() || true;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(open_now + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<fs::path> files;
    try {
        files = list_files_with_suffixes(dir.path(), true, {".shp"});
    } catch (...) {
    }
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(files, (std::vector<fs::path>{deep / "deep.shp", dir / "top.shp"}));
}
#endif

TEST(PathExists, FalseAlsoWhenItCannotBeTold) {
    TempDir dir;
    spit(dir / "있음.txt", "");
    EXPECT_TRUE(path_exists(dir / "있음.txt"));
    EXPECT_FALSE(path_exists(dir / "없음.txt"));
    EXPECT_FALSE(path_exists(dir / "있음.txt/below"));
}
