/*
 * Builds PROJ transformations between two EPSG codes and runs them in place over interleaved
 * coordinate pairs. Each transformer owns its context, and PROJ's error messages on that context
 * land in a string the constructor quotes when it throws. A constructed transformer holds a
 * non-null PJ, so transform() does not test for one.
 */
#include "conversion/transform.hpp"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tavro {

ProjContext::ProjContext(const fs::path& proj_data_dir) : ctx_(proj_context_create()) {
    proj_context_set_enable_network(ctx_, 0);
    if (!proj_data_dir.empty()) {
        const std::string dir = path_text(proj_data_dir);
        const char* paths[] = {dir.c_str()};
        proj_context_set_search_paths(ctx_, 1, paths);
    }
}

ProjContext::~ProjContext() { proj_context_destroy(ctx_); }

fs::path bundled_proj_data_dir(const fs::path& runtime_dir) {
    const fs::path dir = runtime_dir / "share" / "proj";
    std::error_code ec;
    // A lookup that fails counts as absent, and the empty path leaves ProjContext on PROJ's
    // default places.
    return fs::exists(dir / "proj.db", ec) ? dir : fs::path();
}

struct Transformer::Impl {
    explicit Impl(const fs::path& proj_data_dir) : ctx(proj_data_dir) {}
    // The body runs before the members are destroyed, so the PJ goes while its context still
    // exists.
    ~Impl() {
        if (pj) proj_destroy(pj);
    }
    ProjContext ctx;
    PJ* pj = nullptr;
    std::string last_log;
};

namespace {

void proj_log_capture(void* data, int level, const char* msg) {
    if (level == PJ_LOG_ERROR && msg) static_cast<std::string*>(data)->assign(msg);
}

}  // namespace

Transformer::Transformer(int src_epsg, int dst_epsg, const fs::path& proj_data_dir)
    : impl_(std::make_unique<Impl>(proj_data_dir)) {
    PJ_CONTEXT* ctx = impl_->ctx.get();
    proj_log_func(ctx, &impl_->last_log, proj_log_capture);
    std::string src = "EPSG:" + std::to_string(src_epsg);
    std::string dst = "EPSG:" + std::to_string(dst_epsg);
    PJ* raw = proj_create_crs_to_crs(ctx, src.c_str(), dst.c_str(), nullptr);
    if (raw) {
        // Returns a new PJ, so raw is freed whether or not this succeeds; a null result reaches
        // the throw below.
        impl_->pj = proj_normalize_for_visualization(ctx, raw);
        proj_destroy(raw);
    }
    if (!impl_->pj) {
        std::string text = impl_->last_log;
        if (text.empty()) text = proj_context_errno_string(ctx, proj_context_errno(ctx));
        throw Error("Invalid projection: " + src + " -> " + dst + ": " + text);
    }
}

Transformer::~Transformer() = default;

void Transformer::transform(double* xy, size_t n) {
    constexpr size_t CHUNK = 1 << 16;
    for (size_t off = 0; off < n; off += CHUNK) {
        size_t cnt = std::min(CHUNK, n - off);
        // Two doubles a pair: 150,000 pairs go as 65,536, 65,536 and 18,928, the second chunk
        // starting at double 131,072.
        double* p = xy + 2 * off;
        proj_trans_generic(impl_->pj, PJ_FWD, p, 2 * sizeof(double), cnt, p + 1, 2 * sizeof(double),
                           cnt, nullptr, 0, 0, nullptr, 0, 0);
        // Positions PROJ could not convert come back as HUGE_VAL; make both
        // halves infinite so the pair reads as one failed position.
        for (size_t i = 0; i < cnt; ++i) {
            if (std::isinf(p[2 * i]) || std::isinf(p[2 * i + 1])) {
                p[2 * i] = HUGE_VAL;
                p[2 * i + 1] = HUGE_VAL;
            }
        }
    }
    // Clears the error state a failed position can leave on the PJ, so it does not carry into the
    // next call.
    proj_errno_reset(impl_->pj);
}

std::unique_ptr<Transformer> build_transformer(int src_epsg, int dst_epsg,
                                               const fs::path& proj_data_dir) {
    return std::make_unique<Transformer>(src_epsg, dst_epsg, proj_data_dir);
}

}  // namespace tavro
