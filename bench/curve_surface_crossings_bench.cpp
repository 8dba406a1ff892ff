// Toleranced intersection of a cubic curve with a free-form bicubic surface
// (five spans in u, one in v) that it crosses five times.  The set-up checks
// once that five crossings come back, each with its two points within the
// tolerance.
#include <benchmark/benchmark.h>

#include <cmath>

#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

// Heights of the control columns: five sign changes along u.
const double kHeights[8] = {0.2, 0.2, -0.2, 0.2, -0.2, 0.2, -0.2, -0.2};

// The graph (u, v, f(u, v)) over [0, 1]^2, bicubic with five u spans and
// one v span; x and y at the Greville points so that they equal u and v.
ks_surface *wavy_surface()
{
    const int mu = 3, mv = 3, nu = 5, nv = 1;
    ks_surface *s = ks_bld_srf(3, 0, mu, mv, nu, nv, 0, 0, 0, 0);
    if (!s)
        return nullptr;
    const double uk[] = {0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1};
    const double vk[] = {0, 0, 0, 1, 1, 1};
    ks_snode *c = s->node0;
    while (c->uprev)
        c = c->uprev;
    while (c->vprev)
        c = c->vprev;
    int j = 0;
    for (ks_snode *r = c; r; r = r->vnext, ++j) {
        int i = 0;
        double *vp = (j > 0 && vk[j] == vk[j - 1]) ? r->vprev->v : ks_snode_bld_v(r, vk[j]);
        for (ks_snode *n = r; n; n = n->unext, ++i) {
            n->v = vp;
            if (j == 0)
                n->u = (i > 0 && uk[i] == uk[i - 1]) ? n->uprev->u : ks_snode_bld_u(n, uk[i]);
            else
                n->u = n->vprev->u;
        }
    }
    j = 0;
    for (ks_snode *r = s->node0; r; r = r->vnext, ++j) {
        int i = 0;
        for (ks_snode *n = r; n; n = n->unext, ++i) {
            n->Pw[0] = (uk[i] + uk[i + 1] + uk[i + 2]) / 3.0;
            n->Pw[1] = (vk[j] + vk[j + 1] + vk[j + 2]) / 3.0;
            n->Pw[2] = kHeights[i];
        }
    }
    return s;
}

// A cubic over [0, 1] running along the middle of the surface.
ks_curve *cubic_curve()
{
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    const double P[4][3] = {{0.02, 0.5, -0.01}, {0.35, 0.45, 0.02}, {0.65, 0.55, -0.02},
                            {0.98, 0.5, 0.01}};
    ks_cnode *c = bs->node0;
    for (int i = 0; i < 4; ++i, c = c->next)
        for (int k = 0; k < 3; ++k)
            c->Pw[k] = P[i][k];
    bs->next = bs->prev = bs;
    ks_set_form_bs_value(bs, 0);
    ks_curve *crv = ks_bld_crv(3);
    if (!crv) {
        ks_db_bs(&bs);
        return nullptr;
    }
    crv->bs0 = crv->bs = bs;
    crv->nbs = 1;
    return crv;
}

int count_good(const KS_XCS_HEADER *h, double eps)
{
    int n = 0;
    ks_csxd_eps *r = h->csxd0;
    if (!r)
        return 0;
    do {
        if (!(r->dist <= eps))
            return -1;
        ++n;
        r = r->next;
    } while (r != h->csxd0);
    return n;
}

void no_lock() {}

void BM_CurveSurfaceCrossingsCubicBicubic(benchmark::State &state)
{
    ks_lock_init_func(no_lock, no_lock);
    ks_surface *S = wavy_surface();
    ks_curve *C = cubic_curve();
    const double eps = 1e-6;
    bool ok = S && C;
    if (ok) {
        KS_XCS_HEADER *h = ks_bld_csxh_eps(C, S, eps, nullptr);
        int err = 0;
        ks_x_crv_srf_eps(h, &err);
        ok = err == 0 && count_good(h, eps) == 5;
        ks_db_csxh_eps(&h);
    }
    if (!ok) {
        state.SkipWithError("expected 5 crossings within the tolerance");
    } else {
        for (auto _ : state) {
            KS_XCS_HEADER *h = ks_bld_csxh_eps(C, S, eps, nullptr);
            int err = 0;
            ks_x_crv_srf_eps(h, &err);
            benchmark::DoNotOptimize(h->csxd0);
            ks_db_csxh_eps(&h);
        }
    }
    ks_db_crv(&C);
    ks_db_srf(&S);
    ks_lock_init_func(nullptr, nullptr);
}
BENCHMARK(BM_CurveSurfaceCrossingsCubicBicubic)->Unit(benchmark::kMicrosecond);

} // namespace
