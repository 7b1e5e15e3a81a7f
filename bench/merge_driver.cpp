// A stand-in for `tavro-shp merge FOLDER --output FILE` while the command
// line lacks it: runs the merge-only job over a folder's OSM files and
// prints its log lines. Built by merge_bench.sh against the core library.
//
// Usage: merge_driver FOLDER OUTPUT [--subfolders]
#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/merge_jobs.hpp"
#include "merge/osm_merger.hpp"

namespace {

class PrintingSink : public tavro::JobSink {
    void take(tavro::JobMessage m) override {
        using Kind = tavro::JobMessage::Kind;
        if (m.kind == Kind::Log)
            std::printf("%s\n", tavro::log_text(m.level, m.text).c_str());
        else if (m.kind == Kind::Done || m.kind == Kind::Error)
            std::fprintf(stderr, "[%s] %s\n", m.title.c_str(), m.text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER OUTPUT [--subfolders]\n", argv[0]);
        return 2;
    }
    tavro::MergeRequest req;
    req.folder = tavro::path_from_text(argv[1]);
    req.out_path = tavro::path_from_text(argv[2]);
    bool subfolders = argc > 3 && std::strcmp(argv[3], "--subfolders") == 0;
    try {
        req.files = tavro::list_osm_any_files(req.folder, subfolders);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    PrintingSink sink;
    return tavro::run_merge_osm_only_job(req, sink).ok ? 0 : 1;
}
