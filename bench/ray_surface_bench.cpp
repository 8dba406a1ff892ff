// 10^4 seeded random rays against one bicubic over 8 x 8 control points (not
// of an analytic type), the surface's box tree and the line curve kept
// between rays as a point-in-face classifier keeps them.  No peer figure:
// the time per call is the baseline.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/query/surface_closest_point_bench_set.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/ray_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "object/model/generic.h"

namespace {

constexpr int kRays = 10000;

void BM_RaysAgainstBicubicKeptTree(benchmark::State &state)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    // Rays from above the surface, aimed down at points over its domain.
    std::uniform_real_distribution<double> xy(0.5, 6.5), tilt(-0.4, 0.4);
    std::vector<double> P(3 * kRays), D(3 * kRays);
    for (int i = 0; i < kRays; ++i) {
        P[3 * i] = xy(rng);
        P[3 * i + 1] = xy(rng);
        P[3 * i + 2] = 6.0;
        D[3 * i] = tilt(rng);
        D[3 * i + 1] = tilt(rng);
        D[3 * i + 2] = -1.0;
    }
    ks_box_tr *tree = nullptr;
    ks_curve *line = nullptr;
    long found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            ks_csxd_eps *ring = nullptr;
            ks_x_ray_srf_eps(&P[3 * i], &D[3 * i], s.get(), 0, 1e-7, &tree, &line, &ring);
            found += ring != nullptr;
            ks_db_csxdl_eps(&ring);
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["time_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRays,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ks_spa_tr_del(tree);
    ks_delete(reinterpret_cast<ks_ob **>(&line));
}

} // namespace

BENCHMARK(BM_RaysAgainstBicubicKeptTree)->Unit(benchmark::kMillisecond);
