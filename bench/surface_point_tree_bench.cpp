// Repeated closest-point queries on one surface through a kept patch
// quad-tree, on the same 10^5 points per surface as the branch and bound
// benchmark (bench/surface_closest_point_bench.cpp).  Each iteration builds
// the tree for its first point and reuses it for the rest; that every
// answer is the global nearest point is checked by the query tests
// (tests/query/surface_point_tree_test.cpp).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/query/surface_closest_point_bench_set.h"
#include "query/surface_closest/surface_point_tree.h"

namespace {

void run_tree(benchmark::State &state, ks_surface *s, const std::vector<double> &Q)
{
    for (auto _ : state) {
        as_st *tree = nullptr;
        for (int i = 0; i < scls_bench::kQueries; ++i) {
            double uv[2] = {0.0, 0.0}, d = 0.0;
            as_clsp_srf_tree(s, const_cast<double *>(Q.data() + 3 * i), &d, &tree, 0, 1, uv);
            benchmark::DoNotOptimize(uv);
        }
        as_db_st(&tree);
    }
    state.SetItemsProcessed(state.iterations() * scls_bench::kQueries);
}

void BM_TreeClosestPointBicubic8x8(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    run_tree(state, s.get(), Q);
}

void BM_TreeClosestPointTorus(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = scls_bench::torus_queries(rng);
    run_tree(state, s.get(), Q);
}

} // namespace

BENCHMARK(BM_TreeClosestPointBicubic8x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeClosestPointTorus)->Unit(benchmark::kMillisecond);
