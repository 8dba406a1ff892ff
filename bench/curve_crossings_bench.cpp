// Toleranced intersection of two wavy plane cubic splines (17 spans each)
// that cross 19 times.  The set-up checks once that all 19 crossings are
// found with the two points of each within 1e-12 of each other.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"

namespace {

// Clamped plane cubic over the breaks 0 .. n with the given control points
// (n + 3 of them).
ks_curve *wavy(double amp, double shift)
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

int count_good(const KS_XCC_HEADER *h)
{
    int n = 0;
    ks_ccxd_eps *r = h->ccxd0;
    if (!r)
        return 0;
    do {
        const double d = std::hypot(r->A[0] - r->B[0], r->A[1] - r->B[1]);
        if (d <= 1e-12)
            ++n;
        else
            return -1;
        r = r->next;
    } while (r != h->ccxd0);
    return n;
}

// A single-threaded host: lock hooks that do nothing switch the temporary
// pools on, as a real host installs its own.
void no_lock() {}

void BM_CurveCrossingsWavyCubics(benchmark::State &state)
{
    ks_lock_init_func(no_lock, no_lock);
    ks_curve *A = wavy(1.0, 0.0);
    ks_curve *B = wavy(-0.8, 0.05);
    {
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, 1e-6, nullptr);
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        const int found = count_good(h);
        ks_db_ccxh_eps(&h);
        if (err != 0 || found != 19) {
            state.SkipWithError("expected 19 crossings within 1e-12");
            ks_db_crv(&A);
            ks_db_crv(&B);
            ks_lock_init_func(nullptr, nullptr);
            return;
        }
    }
    for (auto _ : state) {
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, 1e-6, nullptr);
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        benchmark::DoNotOptimize(h->ccxd0);
        ks_db_ccxh_eps(&h);
    }
    ks_db_crv(&A);
    ks_db_crv(&B);
    ks_lock_init_func(nullptr, nullptr);
}
BENCHMARK(BM_CurveCrossingsWavyCubics)->Unit(benchmark::kMicrosecond);

} // namespace
