// Crossings of knot-line iso-curves of each surface with the other surface.
#include "surface_intersect/analytic/knot_curve_crossings.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// Files the point C into the table pts of n points when it is new.  False
// when it is new and the table is full.
bool file_point(double *pts, int *n, const double *C)
{
    for (int k = 0; k < *n; ++k) {
        const double *Q = pts + 3 * k;
        const double d0 = C[0] - Q[0], d1 = C[1] - Q[1], d2 = C[2] - Q[2];
        if (!(d0 * d0 + d1 * d1 + d2 * d2 > KS_tol_dist2))
            return true;
    }
    if (*n >= KS_KNT_CRVS_MAX_PTS)
        return false;
    std::memcpy(pts + 3 * *n, C, 3 * sizeof(double));
    ++*n;
    return true;
}

// The distinct knot values of one direction (0 u, 1 v) of srf inside its
// domain, written to out (room for max); returns their count.
int distinct_knots(const ks_surface *srf, int dir, double *out, int max)
{
    double u[2], v[2];
    ks_dom_def_srf(srf, u, v);
    const double *dom = dir ? v : u;
    int n = 0;
    for (const ks_snode *nd = srf->node0; nd; nd = dir ? nd->vnext : nd->unext) {
        const double *k = dir ? nd->v : nd->u;
        if (!k || !std::isfinite(*k))
            continue;
        const double x = *k;
        if (x < dom[0] - KS_tol_knot || x > dom[1] + KS_tol_knot)
            continue;
        if (n > 0 && std::fabs(x - out[n - 1]) <= KS_tol_knot)
            continue;
        if (n >= max)
            break;
        out[n++] = x;
    }
    return n;
}

int knots_of(const ks_surface *srf, int dir)
{
    int c = 0;
    for (const ks_snode *nd = srf->node0; nd; nd = dir ? nd->vnext : nd->unext)
        ++c;
    return c;
}

// The knot lines of direction dir of iso against srf (held in hdr).  False
// with *err set on failure.
bool cross_direction(KS_XCS_HEADER *hdr, ks_surface *iso, int dir, double *pts, int *n,
                     int *err)
{
    const int room = knots_of(iso, dir);
    if (room <= 0)
        return true;
    const size_t bytes = (size_t)room * sizeof(double);
    double *knots = static_cast<double *>(ks_al_mem(bytes));
    if (!knots) {
        *err = 3;
        return false;
    }
    const int nk = distinct_knots(iso, dir, knots, room);
    const int pole = dir ? iso->polev : iso->poleu;
    bool ok = true;
    for (int k = 0; k < nk && ok; ++k) {
        if (k == 0 && (pole == 1 || pole == 3))
            continue;
        if (k == nk - 1 && (pole == 2 || pole == 3))
            continue;
        ks_curve *crv = dir ? ks_crv_srf_v(knots[k], iso, nullptr)
                            : ks_crv_srf_u(knots[k], iso, nullptr);
        if (!crv) {
            *err = 3;
            ok = false;
            break;
        }
        hdr->crv = crv;
        hdr->csxd0 = nullptr;
        int xerr = 0;
        ks_x_crv_srf_eps(hdr, &xerr);
        if (xerr) {
            *err = xerr;
            ok = false;
        }
        if (ok && hdr->csxd0) {
            ks_csxd_eps *r = hdr->csxd0;
            do {
                if (!file_point(pts, n, r->C)) {
                    *err = 5;
                    ok = false;
                    break;
                }
                r = r->next;
            } while (r && r != hdr->csxd0);
        }
        ks_db_csxdl_eps(&hdr->csxd0);
        hdr->crv = nullptr;
        ks_db_crv(&crv);
    }
    void *kp = knots;
    ks_dal_mem(&kp, bytes);
    return ok;
}

} // namespace

int ks_srf_srf_knt_crvs(ks_surface *srfA, ks_surface *srfB, double *pts, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!srfA || !srfB || !pts) {
        *err = 4;
        return 0;
    }
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(nullptr, srfA, KS_tol_dist, nullptr);
    if (!hdr) {
        *err = 3;
        return 0;
    }
    int n = 0;
    bool ok = cross_direction(hdr, srfB, 0, pts, &n, err) &&
              cross_direction(hdr, srfB, 1, pts, &n, err);
    if (ok) {
        hdr->srf = srfB;
        ok = cross_direction(hdr, srfA, 0, pts, &n, err) &&
             cross_direction(hdr, srfA, 1, pts, &n, err);
    }
    ks_db_csxh_eps(&hdr);
    return ok ? n : 0;
}
