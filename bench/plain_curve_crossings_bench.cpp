// Curve/curve intersection without a caller's tolerance on the two wavy
// plane cubic splines (17 spans each) that cross 19 times.  The set-up
// checks once that all 19 crossings are found with each point within 1e-12
// of both curves.
#include <benchmark/benchmark.h>

#include <cmath>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/plain_curve_crossings.h"
#include "object/parametric/parametric.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"

namespace {

ks_curve *wavy_plain(double amp, double shift)
{
    const int m = 3, npts = 20, n = npts - m;
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, m, n, 0, 0, 1);
    ks_cnode *c = bs->node0;
    for (int i = 0; i < npts; ++i, c = c->next) {
        c->Pw[0] = i;
        c->Pw[1] = shift + amp * ((i % 2) ? 1.0 : -1.0);
    }
    bs->next = bs->prev = bs;
    ks_set_form_bs_value(bs, 0);
    ks_curve *crv = ks_bld_crv(2);
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

double gap(ks_spline *bs, double t, const double *P)
{
    double Q[3] = {0.0, 0.0, 0.0};
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), Q);
    return std::hypot(Q[0] - P[0], Q[1] - P[1]);
}

int count_good(const ks_ccxh *h)
{
    int n = 0;
    const ks_ccxd *r = h->ccxd0;
    if (!r)
        return 0;
    do {
        if (gap(h->crvA->bs0, r->s, r->P) > 1e-12 || gap(h->crvB->bs0, r->t, r->P) > 1e-12)
            return -1;
        ++n;
        r = r->next;
    } while (r != h->ccxd0);
    return n;
}

void no_lock_plain() {}

// Checks once that A x B gives `expect` crossings each within 1e-12 of both
// curves, then times building, intersecting and deleting the holder.  Frees
// both curves.
void time_crossings(benchmark::State &state, ks_curve *A, ks_curve *B, int expect,
                    const char *fail)
{
    {
        ks_ccxh *h = ks_bld_ccxh(A, B, nullptr);
        int err = 0;
        ks_x_crv_crv(h, &err);
        const int found = count_good(h);
        ks_db_ccxh(&h);
        if (err != 0 || found != expect) {
            state.SkipWithError(fail);
            ks_db_crv(&A);
            ks_db_crv(&B);
            return;
        }
    }
    for (auto _ : state) {
        ks_ccxh *h = ks_bld_ccxh(A, B, nullptr);
        int err = 0;
        ks_x_crv_crv(h, &err);
        benchmark::DoNotOptimize(h->ccxd0);
        ks_db_ccxh(&h);
    }
    ks_db_crv(&A);
    ks_db_crv(&B);
}

void BM_PlainCurveCrossingsWavyCubics(benchmark::State &state)
{
    ks_lock_init_func(no_lock_plain, no_lock_plain);
    time_crossings(state, wavy_plain(1.0, 0.0), wavy_plain(-0.8, 0.05), 19,
                   "expected 19 crossings within 1e-12");
    ks_lock_init_func(nullptr, nullptr);
}
BENCHMARK(BM_PlainCurveCrossingsWavyCubics)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The circle of centre (cx, cy) and radius r as four rational quarter arcs
// on [0, 4], circle type.
ks_curve *circle_plain(double cx, double cy, double r)
{
    static const double cs[9][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double knots[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    ks_spline *bs = ks_bld_bs(2, nullptr, nullptr, KS_CIRCLE, 2, 7, 1, -2);
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    for (int i = 0; i < 10; ++i, c = c->next) {
        if (i > 0 && knots[i] == knots[i - 1])
            ks_cnode_merge_t(c, c->prev);
        else
            ks_cnode_bld_t(c, knots[i]);
    }
    c = bs->node0;
    const double h = std::sqrt(0.5);
    for (int i = 0; i < 9; ++i, c = c->next) {
        c->Pw[0] = cx + r * cs[i][0];
        c->Pw[1] = cy + r * cs[i][1];
        c->Pw[2] = (i % 2) ? h : 1.0;
    }
    bs->next = bs->prev = bs;
    ks_curve *crv = ks_bld_crv(2);
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

// The wave of 17 cubic spans against a circle of radius 6 about its middle:
// two crossings, one on either side.  Default hooks (no lock hooks), as a
// host that installs nothing calls it.
void wave_circle(benchmark::State &state)
{
    time_crossings(state, wavy_plain(1.0, 0.0), circle_plain(9.5, 0.05, 6.0), 2,
                   "expected 2 crossings within 1e-12");
}
void BM_PlainCurveCrossingsWaveCircle(benchmark::State &state) { wave_circle(state); }
BENCHMARK(BM_PlainCurveCrossingsWaveCircle)->Unit(benchmark::kMicrosecond);

// The same with lock hooks that do nothing: the temporary pools on.
void BM_PlainCurveCrossingsWaveCirclePooled(benchmark::State &state)
{
    ks_lock_init_func(no_lock_plain, no_lock_plain);
    wave_circle(state);
    ks_lock_init_func(nullptr, nullptr);
}
BENCHMARK(BM_PlainCurveCrossingsWaveCirclePooled)->Unit(benchmark::kMicrosecond);

} // namespace
