// Two jobs at once, as when a merge starts from the menu while a conversion
// runs: each finishes with its own complete outputs and message sequence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/core/merge_jobs.hpp"
#include "app/core/run_job.hpp"
#include "conversion/transform.hpp"
#include "merge/osm_merger.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

TEST(Concurrency, ConversionAndMergeRunSideBySide) {
    TempDir dir;
    fs::create_directories(dir / "shp");
    fs::create_directories(dir / "osm");
    for (int i = 0; i < 3; ++i) {
        ShapefileSpecimen s;
        s.fields = {{"NAME"}};
        for (int k = 0; k < 50; ++k) {
            s.records.push_back({square_cw(200000 + k * 100, 550000 + i * 100, 50)});
            s.rows.push_back({to_cp949("구역 " + std::to_string(k))});
        }
        write_shapefile(dir / ("shp/s" + std::to_string(i) + ".shp"), s);
        spit(dir / ("osm/o" + std::to_string(i) + ".osm"),
             "<osm version=\"0.6\"><node id=\"1\" lat=\"37." + std::to_string(i) +
                 "\" lon=\"127\"><tag k=\"name\" v=\"x\"/></node></osm>");
    }
    RunSettings run;
    run.folder = path_text(dir / "shp");
    run.job.keep_intermediate = true;
    run.job.engine = test_engine();
    MergeRequest merge{dir / "osm", list_osm_any_files(dir / "osm", false), dir / "osm/merged.osm",
                       0.001};

    RecordingSink run_sink, merge_sink;
    const RunEnvironment env = build_environment();
    JobOutcome run_outcome, merge_outcome;
    std::thread a([&] { run_outcome = run_shp_job(run, env, run_sink); });
    std::thread b([&] { merge_outcome = run_merge_osm_only_job(merge, merge_sink); });
    a.join();
    b.join();

    EXPECT_TRUE(run_outcome.ok);
    EXPECT_TRUE(merge_outcome.ok);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            slurp(dir / ("shp/s" + std::to_string(i) + ".map")).rfind("mapsforge binary OSM", 0) ==
            0);
        EXPECT_NE(slurp(dir / ("shp/s" + std::to_string(i) + ".osm")).find("v=\"구역 49\""),
                  std::string::npos);
    }
    EXPECT_NE(slurp(dir / "osm/merged.osm").find("<node id=\"-3\""), std::string::npos);
    EXPECT_EQ(run_sink.messages().back(), "buttons:true");
    EXPECT_EQ(merge_sink.messages().back(), "buttons:true");
}

// Osmosis is started while another job reads PROJ's database, as when a
// folder run's next file is projected while the previous file's map is
// made: every child starts and ends, and none waits on a lock that a
// thread of this program held at the moment the child was made.
TEST(Concurrency, ChildProcessesStartWhileAnotherThreadUsesProj) {
#ifdef _WIN32
    GTEST_SKIP() << "a child on Windows is not a copy of this process";
#else
    const std::string child = path_text(binary_dir() / "tests/platform/tavro_test_child");
    std::atomic<bool> stop{false};
    std::atomic<int> transforms{0}, started{0};
    std::thread proj([&] {
        while (!stop) {
            auto t = build_transformer(5186, 4326);
            double xy[2] = {200000, 550000};
            t->transform(xy, 1);
            ++transforms;
        }
    });
    auto starts = std::async(std::launch::async, [&] {
        int failed = 0;
        for (int i = 0; i < 200; ++i, ++started)
            if (run_process({child, "exit", "7"}).exit_code != 7) ++failed;
        return failed;
    });
    // However slow the machine, a start never takes a minute.
    for (int seen = -1; starts.wait_for(std::chrono::seconds(60)) != std::future_status::ready;) {
        if (started == seen) {
            // The child that never started cannot be ended from here.
            std::fprintf(stderr, "a child process did not start within 60 s (%d started, %d "
                                 "transforms)\n", seen, transforms.load());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        seen = started;
    }
    stop = true;
    proj.join();
    EXPECT_EQ(starts.get(), 0);
    EXPECT_GT(transforms.load(), 0);
#endif
}
