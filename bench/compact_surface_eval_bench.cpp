// Point and first partials through ks_eval2_n: a clamped bicubic of 8 x 8
// control points and the exact rational torus, each through its class
// record and registered with a compact copy, and the compact copy with a
// context the caller keeps.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_surfaces.h"
#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_registration.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"

namespace {

// Times the point and both first partials of two surfaces, a polynomial and a rational one, at the
// same scattered parameter pairs by each road. The benchmarks at the end only choose a surface,
// its domain and a runner; the runner makes the compact copy, times the loop and frees the surface
// it was given.
constexpr int kPairs = 100000;

std::vector<double> params(double a, double b, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(a, b);
    std::vector<double> t(kPairs);
    for (double &v : t)
        v = x(rng);
    return t;
}

// Both settings of registered go through the same ks_eval2_n call and both make the compact copy,
// so the registration is the only difference between them. Takes over s and frees it.
void run(benchmark::State &state, ks_surface *s, double umax, double vmax, bool registered)
{
    // Different seeds keep u and v independent; with one seed and equal ranges every pair would
    // lie on the diagonal u = v.
    const std::vector<double> u = params(0, umax, 1), v = params(0, vmax, 2);
    zmKS::ksCompactSurface c(s);
    if (registered)
        zmKS::ks_eval2_compact_srf_set(s, &c);
    double P[3], Su[3], Sv[3];
    double *out[3] = {P, Su, Sv};
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            ks_eval2_n(u[k], v[k], s, 1, 1, out);
            benchmark::DoNotOptimize(P[0] + Su[0] + Sv[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    // The registration refers to s and to the local c, so it is cleared before the one is freed
    // and the other goes out of scope.
    zmKS::ks_eval2_compact_srf_reset();
    ks_db_srf(&s);
}

// Calls the copy directly with one context held over the whole loop, without going through
// ks_eval2_n. Like run, it frees s.
void run_kept_context(benchmark::State &state, ks_surface *s, double umax, double vmax)
{
    const std::vector<double> u = params(0, umax, 1), v = params(0, vmax, 2);
    zmKS::ksCompactSurface c(s);
    c.setReallyRational(1e-14);
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(&c);
    double P[3], Su[3], Sv[3];
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            c.eval(ctx, u[k], v[k], P, Su, Sv);
            benchmark::DoNotOptimize(P[0] + Su[0] + Sv[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    zmKS::returnSurfaceEvalCtx(ctx);
    ks_db_srf(&s);
}

// The upper limits 5, 5 are the last knots of the bicubic, whose domain is [0, 5] each way.
void BM_CompactBicubic8x8Class(benchmark::State &st) { run(st, benchsrf::bicubic8(), 5, 5, false); }
void BM_CompactBicubic8x8Registered(benchmark::State &st)
{
    run(st, benchsrf::bicubic8(), 5, 5, true);
}
void BM_CompactBicubic8x8KeptContext(benchmark::State &st)
{
    run_kept_context(st, benchsrf::bicubic8(), 5, 5);
}
// The torus has knots 0 to 1 both ways, hence the limits 1, 1.
void BM_CompactTorusClass(benchmark::State &st) { run(st, benchsrf::torus9(2, 0.5), 1, 1, false); }
void BM_CompactTorusRegistered(benchmark::State &st)
{
    run(st, benchsrf::torus9(2, 0.5), 1, 1, true);
}
void BM_CompactTorusKeptContext(benchmark::State &st)
{
    run_kept_context(st, benchsrf::torus9(2, 0.5), 1, 1);
}

} // namespace

BENCHMARK(BM_CompactBicubic8x8Class)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactBicubic8x8Registered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactBicubic8x8KeptContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactTorusClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactTorusRegistered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactTorusKeptContext)->Unit(benchmark::kMicrosecond);
