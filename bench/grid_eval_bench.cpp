// Whole grids of surface points: the 8 x 8 bicubic (5 x 5 spans) sampled
// on grids uniform per span (b steps per span, b = 4 and 16) by the
// iso-curve grid evaluator, by forward differencing and point by point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "object/surface/surface_record.h"
#include "tessellate/tss_grid_eval.h"

namespace {

// A surface from its full stored knot vectors (nu + 2mu - 1 and nv + 2mv - 1
// values; equal neighbours share one double) and its control points row by
// row from node0, dimh doubles each.
ks_surface *build(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk,
                  const std::vector<double> &pts)
{
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    ks_surface *s = ks_bld_srf(3, 0, mu, mv, nu, nv, 0, 0, 0, 0);
    ks_snode *corner = s->node0;
    while (corner->uprev)
        corner = corner->uprev;
    while (corner->vprev)
        corner = corner->vprev;
    ks_snode *col = corner;
    for (size_t i = 0; i < uk.size(); ++i, col = col->unext) {
        double *p = i > 0 && uk[i] == uk[i - 1] ? col->uprev->u : ks_snode_bld_u(col, uk[i]);
        for (ks_snode *n = col; n; n = n->vnext)
            n->u = p;
    }
    ks_snode *row = corner;
    for (size_t j = 0; j < vk.size(); ++j, row = row->vnext) {
        double *p = j > 0 && vk[j] == vk[j - 1] ? row->vprev->v : ks_snode_bld_v(row, vk[j]);
        for (ks_snode *n = row; n; n = n->unext)
            n->v = p;
    }
    const int dimh = KS_SRF_DIMH(s);
    size_t k = 0;
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            for (int e = 0; e < dimh; ++e)
                n->Pw[e] = pts[k++];
    return s;
}

// Clamped bicubic, 8 x 8 control points on a wavy sheet, knots 0 .. 5.
ks_surface *bicubic8()
{
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    std::vector<double> pts;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
    return build(3, 3, knots, knots, pts);
}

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
