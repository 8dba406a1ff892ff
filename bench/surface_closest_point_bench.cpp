// Closest point of 10^5 seeded random points to a bicubic over 8 x 8 control
// points and to a NURBS torus.  That every answer is the global nearest point
// is checked by the query tests on the same sets
// (tests/query/surface_closest_point_bench_set.h).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/query/surface_closest_point_bench_set.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

void run(benchmark::State &state, ks_surface *s, const std::vector<double> &Q)
{
    for (auto _ : state) {
        for (int i = 0; i < scls_bench::kQueries; ++i) {
            double uv[2] = {0.0, 0.0};
            int err = 0;
            ks_cls_pt_srf(s, Q.data() + 3 * i, uv, &err);
            benchmark::DoNotOptimize(uv);
        }
    }
    state.SetItemsProcessed(state.iterations() * scls_bench::kQueries);
}

void BM_ClosestPointBicubic8x8(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    run(state, s.get(), Q);
}

void BM_ClosestPointTorus(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = scls_bench::torus_queries(rng);
    run(state, s.get(), Q);
}

} // namespace

BENCHMARK(BM_ClosestPointBicubic8x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointTorus)->Unit(benchmark::kMillisecond);
