// PROJ: a context of our own per use, and coordinate transformations between
// EPSG systems with x (easting or longitude) first on both sides.
#pragma once

#include <memory>
#include <string>

#include "conversion/common.hpp"

struct pj_ctx;  // PROJ's PJ_CONTEXT

namespace tavro {

// A PROJ context with the network off, reading PROJ's data from
// `proj_data_dir` when that is not empty (else from PROJ's own default
// places). Contexts are never shared between threads.
class ProjContext {
public:
    explicit ProjContext(const fs::path& proj_data_dir = {});
    ~ProjContext();
    ProjContext(const ProjContext&) = delete;
    ProjContext& operator=(const ProjContext&) = delete;
    pj_ctx* get() const { return ctx_; }

private:
    pj_ctx* ctx_;
};

// The folder of PROJ's data that an installed copy carries beside the
// program in `runtime_dir` (share/proj with proj.db), or an empty path when
// it has none.
fs::path bundled_proj_data_dir(const fs::path& runtime_dir);

// A coordinate transformation between two EPSG systems, x/easting first on
// both sides. Not shared between threads.
class Transformer {
public:
    // Throws Error("Invalid projection: EPSG:a -> EPSG:b: {PROJ's text}")
    // when PROJ cannot build it.
    Transformer(int src_epsg, int dst_epsg, const fs::path& proj_data_dir = {});
    ~Transformer();
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;
    // Transforms `n` interleaved x, y pairs in place. A position that cannot
    // be converted becomes a pair of infinite values.
    void transform(double* xy, size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Transformer> build_transformer(int src_epsg, int dst_epsg,
                                               const fs::path& proj_data_dir = {});

}  // namespace tavro
