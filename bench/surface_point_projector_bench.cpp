// ksCompactSurfacePointProjector::project of the surface closest-point
// benchmark's 10^5 seeded random points onto its bicubic over 8 x 8 control
// points and its NURBS torus, beside ks_cls_pt_srf on the same sets
// (bench/surface_closest_point_bench.cpp).  The counter "misses" counts the
// answers farther than 1e-9 from the kernel's, which the query tests show
// to be the nearest points of these sets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "../tests/query/surface_closest_point_bench_set.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/projection/surface_point_projector.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

double distance_at(const zmKS::ksCompactSurface &c, const double *P, double u, double v)
{
    double S[4];
    if (!c.eval(u, v, S))
        return HUGE_VAL;
    return std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                     (S[2] - P[2]) * (S[2] - P[2]));
}

void run(benchmark::State &state, ks_surface *s, const std::vector<double> &Q)
{
    zmKS::ksCompactSurface c(s);
    zmKS::ksCompactSurfacePointProjector projector(c);
    // Misses, counted once outside the timing (the first pass also
    // prepares every span the queries reach).
    int misses = 0;
    for (int i = 0; i < scls_bench::kQueries; ++i) {
        const double *P = Q.data() + 3 * i;
        double u = 0.0, v = 0.0, uv[2] = {0.0, 0.0};
        int err = 0;
        const bool ok = projector.project(zmLinear::Point(P), u, v);
        ks_cls_pt_srf(s, P, uv, &err);
        if (!ok || std::fabs(distance_at(c, P, u, v) - distance_at(c, P, uv[0], uv[1])) > 1e-9)
            ++misses;
    }
    for (auto _ : state) {
        for (int i = 0; i < scls_bench::kQueries; ++i) {
            double u = 0.0, v = 0.0;
            projector.project(zmLinear::Point(Q.data() + 3 * i), u, v);
            benchmark::DoNotOptimize(u);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * scls_bench::kQueries);
    state.counters["misses"] = misses;
}

void BM_CompactProjectorBicubic8x8(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    run(state, s.get(), Q);
}

void BM_CompactProjectorTorus(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = scls_bench::torus_queries(rng);
    run(state, s.get(), Q);
}

} // namespace

BENCHMARK(BM_CompactProjectorBicubic8x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactProjectorTorus)->Unit(benchmark::kMillisecond);
