// Point and first derivative of a clamped cubic of 16 spans in 3-D at
// random parameters: through the kernel's class record (ks_eval1_n), and
// through a compact copy with a context the caller keeps and with a pooled
// context per evaluation.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "object_layer/compact_spline/compact_spline_eval.h"

namespace {

// Times a point and its first derivative by three roads over the same spline and the same
// parameters, so that the rates can be set against each other. Each benchmark builds both anew
// from fixed seeds, gets the copy, context or hooks its road needs before the timed loop, and
// gives them up after it. The items counted are single evaluations, kParams to an iteration.
constexpr int kParams = 100000;
constexpr int kSpans = 16;

// Uneven interior knots 0 < ... < 16, clamped ends, points on a helix with
// noise.
ks_spline *cubic16()
{
    const int m = 3;
    ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, m, kSpans, 0, 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<double> knots;
    // The three loops push 2 + 17 + 2 = 21 values, which is kSpans + 2m - 1, so each end value
    // stands three times.
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(0.0);
    // A shift of at most 0.3 leaves neighbouring breaks at least 0.4 apart, hence rising; the ends
    // stay exact so that they compare equal to the clamped values.
    for (int i = 0; i <= kSpans; ++i)
        knots.push_back(i == 0 || i == kSpans ? i : i + jitter(rng));
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(kSpans);
    // The knots start m - 1 = 2 nodes before node0, where the control points start.
    ks_cnode *c = bs->node0;
    for (int i = 1; i < m; ++i)
        c = c->prev;
    // Equal neighbours share one knot through the merge, so 17 of the 21 nodes build their own.
    for (size_t i = 0; i < knots.size(); ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, c->prev);
        else
            ks_cnode_bld_t(c, knots[i]);
    }
    c = bs->node0;
    for (int i = 0; i < kSpans + m; ++i, c = c->next) {
        c->Pw[0] = std::cos(0.5 * i) + jitter(rng);
        c->Pw[1] = std::sin(0.5 * i) + jitter(rng);
        c->Pw[2] = 0.2 * i;
    }
    return bs;
}

std::vector<double> params()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> x(0.0, kSpans);
    std::vector<double> t(kParams);
    for (double &v : t)
        v = x(rng);
    return t;
}

void BM_SplineCubic16Class(benchmark::State &state)
{
    ks_spline *bs = cubic16();
    const std::vector<double> t = params();
    double P[3], D[3];
    double *out[2] = {P, D};
    for (auto _ : state) {
        for (int k = 0; k < kParams; ++k) {
            ks_eval1_n(t[k], static_cast<ks_ob *>(static_cast<void *>(bs)), 1, 1, out);
            benchmark::DoNotOptimize(P[0] + D[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    ks_db_bs(&bs);
}

void BM_CompactSplineCubic16KeptContext(benchmark::State &state)
{
    ks_spline *bs = cubic16();
    const std::vector<double> t = params();
    zmKS::ksCompactSpline c(bs);
    // Fetched once, outside the loop, so the timing leaves out the cost of getting a context.
    zmKS::ksCompactSplineEval *ctx = zmKS::getSplineEvalCtx(&c);
    double P[3], D[3];
    for (auto _ : state) {
        for (int k = 0; k < kParams; ++k) {
            c.eval(ctx, t[k], P, D);
            benchmark::DoNotOptimize(P[0] + D[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    zmKS::returnSplineEvalCtx(ctx);
    ks_db_bs(&bs);
}

void no_lock() {}

// Pooled: with lock hooks installed a returned context is kept for the
// next evaluation.
void BM_CompactSplineCubic16Pooled(benchmark::State &state)
{
    ks_spline *bs = cubic16();
    const std::vector<double> t = params();
    zmKS::ksCompactSpline c(bs);
    ks_lock_init_func(no_lock, no_lock);
    double P[3], D[3];
    for (auto _ : state) {
        for (int k = 0; k < kParams; ++k) {
            c.eval(t[k], P, D);
            benchmark::DoNotOptimize(P[0] + D[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    // Hooks and pool are dropped here so that benchmarks run later in the process do not start
    // with them.
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSplineEvalCtxPool();
    ks_db_bs(&bs);
}

} // namespace

// An iteration is 100000 evaluations, so a reported 1000 us means 10 ns for each.
BENCHMARK(BM_SplineCubic16Class)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactSplineCubic16KeptContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactSplineCubic16Pooled)->Unit(benchmark::kMicrosecond);
