// Closest point of 10^5 seeded random points to a cubic with 20 control
// points.  That every answer is the global nearest point is checked by the
// query tests on the same set (tests/query/closest_point_bench_set.h).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/query/closest_point_bench_set.h"
#include "eval/span_cache_internal.h"
#include "object/model/generic.h"
#include "query/curve_closest/closest_point_internal.h"
#include "query/curve_closest/spline_closest_point.h"

namespace {

void run_closest(benchmark::State &state)
{
    std::mt19937 rng(cls_bench::kSeed);
    ks_spline *bs = cls_bench::cubic20(rng);
    const std::vector<double> Q = cls_bench::queries(rng);
    ks_box(bs);
    for (auto _ : state) {
        for (int i = 0; i < cls_bench::kQueries; ++i) {
            double t = 0.0;
            int err = 0;
            ks_cls_pt_bs(bs, Q.data() + 3 * i, &t, &err);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * cls_bench::kQueries);
    ks_db_bs(&bs);
}

void BM_ClosestPointCubic20(benchmark::State &state) { run_closest(state); }

// The same on the 128-bit road, which processors without AVX2 take (the
// switches are set back afterwards).
void BM_ClosestPointCubic20Narrow(benchmark::State &state)
{
    const int cls_before = ks__cls_wide(0);
    const int eval_before = ks__curve_eval_wide(0);
    run_closest(state);
    ks__curve_eval_wide(eval_before);
    ks__cls_wide(cls_before);
}

} // namespace

BENCHMARK(BM_ClosestPointCubic20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointCubic20Narrow)->Unit(benchmark::kMillisecond);
