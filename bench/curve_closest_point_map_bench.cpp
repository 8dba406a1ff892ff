// rma_clspt_crv on the closest-point benchmark's cubic with 20 control
// points: 10^5 seeded random points without a start value (the global
// search), and 10^5 points along a walk near the curve, each started from
// the answer to the one before.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/query/closest_point_bench_set.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

void BM_ClsptCrvNoStartCubic20(benchmark::State &state)
{
    std::mt19937 rng(cls_bench::kSeed);
    ks_spline *bs = cls_bench::cubic20(rng);
    const std::vector<double> Q = cls_bench::queries(rng);
    ks_box(bs);
    for (auto _ : state) {
        for (int i = 0; i < cls_bench::kQueries; ++i) {
            double t = 0.0;
            benchmark::DoNotOptimize(rma_clspt_crv(bs, Q.data() + 3 * i, 0, &t));
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * cls_bench::kQueries);
    ks_db_bs(&bs);
}

// Points within 0.2 of the curve at parameters walking from 0 to 17.
std::vector<double> walk(ks_spline *bs, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> off(-0.2, 0.2);
    std::vector<double> P(static_cast<size_t>(cls_bench::kQueries) * 3);
    for (int i = 0; i < cls_bench::kQueries; ++i) {
        const double t = 17.0 * i / (cls_bench::kQueries - 1);
        double R[3];
        ks_eval1_0(t, bs, R);
        for (int e = 0; e < 3; ++e)
            P[static_cast<size_t>(3 * i + e)] = R[e] + off(rng);
    }
    return P;
}

void BM_ClsptCrvWalkCubic20(benchmark::State &state)
{
    std::mt19937 rng(cls_bench::kSeed);
    ks_spline *bs = cls_bench::cubic20(rng);
    const std::vector<double> Q = walk(bs, rng);
    ks_box(bs);
    for (auto _ : state) {
        double t = 0.0;
        for (int i = 0; i < cls_bench::kQueries; ++i) {
            benchmark::DoNotOptimize(rma_clspt_crv(bs, Q.data() + 3 * i, 20, &t));
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * cls_bench::kQueries);
    ks_db_bs(&bs);
}

} // namespace

BENCHMARK(BM_ClsptCrvNoStartCubic20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClsptCrvWalkCubic20)->Unit(benchmark::kMillisecond);
