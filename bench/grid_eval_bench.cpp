// Whole grids of surface points: the 8 x 8 bicubic (5 x 5 spans) sampled
// on grids uniform per span (b steps per span, b = 4 and 16) by the
// iso-curve grid evaluator, by forward differencing and point by point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_surfaces.h"
#include "eval/surface_eval.h"
#include "object/surface/surface_record.h"
#include "tessellate/tss_grid_eval.h"

namespace {

using benchsrf::bicubic8;

// The parameters and the output grid of b steps per span over 5 spans.
struct GridSetup {
    std::vector<double> par;
    std::vector<double> store;
    std::vector<double *> cells;
    std::vector<double **> rows;
    int n;
    explicit GridSetup(int b) : n(5 * b + 1)
    {
        for (int k = 0; k < 5; ++k) {
            double x = k;
            for (int i = 0; i < b; ++i, x += 1.0 / b)
                par.push_back(x);
        }
        par.push_back(5.0);
        store.resize(3 * n * n);
        cells.resize(n * n);
        rows.resize(n);
        for (int i = 0; i < n * n; ++i)
            cells[i] = &store[3 * i];
        for (int i = 0; i < n; ++i)
            rows[i] = &cells[i * n];
    }
};

void BM_GridIsoCurves(benchmark::State &state)
{
    ks_surface *s = bicubic8();
    GridSetup g(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int rc = ks_tss_grid_eval_bs_srf(g.n, g.par.data(), g.n, g.par.data(), s, g.rows.data());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(g.store.data());
    }
    state.SetItemsProcessed(state.iterations() * g.n * g.n);
    ks_db_srf(&s);
}

void BM_GridForwardDifferences(benchmark::State &state)
{
    ks_surface *s = bicubic8();
    GridSetup g(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int rc = ks_tss_grid_eval_fdiff(g.n, g.par.data(), g.n, g.par.data(), s, g.rows.data());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(g.store.data());
    }
    state.SetItemsProcessed(state.iterations() * g.n * g.n);
    ks_db_srf(&s);
}

void BM_GridPerPoint(benchmark::State &state)
{
    ks_surface *s = bicubic8();
    GridSetup g(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < g.n; ++i)
            for (int j = 0; j < g.n; ++j)
                ks_eval_srf_0(g.par[i], g.par[j], s, g.rows[i][j]);
        benchmark::DoNotOptimize(g.store.data());
    }
    state.SetItemsProcessed(state.iterations() * g.n * g.n);
    ks_db_srf(&s);
}

} // namespace

BENCHMARK(BM_GridIsoCurves)->Arg(4)->Arg(16);
BENCHMARK(BM_GridForwardDifferences)->Arg(4)->Arg(16);
BENCHMARK(BM_GridPerPoint)->Arg(4)->Arg(16);
