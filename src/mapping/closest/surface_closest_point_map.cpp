#include "mapping/closest/surface_closest_point_map.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

bool finite2(const double *uv)
{
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// Local Newton foot iteration from uv over the whole domain.
int default_uv_clspt(rma_clspt_srf_rec *rec, const double *P, double uv[2])
{
    double scratch[5];
    return ks_cls_pt_srf_uv(rec->srf, P, &uv[0], &uv[1], scratch, -1.0);
}

// The kernel's global search; its error flag only qualifies a found answer.
int default_xyz_clspt(rma_clspt_srf_rec *rec, const double *P, double uv[2])
{
    int err = 0;
    return ks_cls_pt_srf(rec->srf, P, uv, &err);
}

// A search that lands across the seam from the start value has found the
// seam point from the other side: the end near the start is the one meant.
void seam_correct(double *x, double start, double lo, double hi)
{
    const double w = hi - lo;
    if (std::fabs(*x - start) <= 0.6 * w)
        return;
    if (std::fabs(*x - lo) <= 0.01 * w)
        *x = hi;
    else if (std::fabs(*x - hi) <= 0.01 * w)
        *x = lo;
}

} // namespace

extern "C" int rma_clspt_srf_guts(rma_clspt_srf_rec *rec, const double *P, int use_start,
                                  double uv[2])
{
    if (!rec || !P || !uv || !rec->srf || !rec->xyz_clspt)
        return -1;
    ks_surface *const srf = rec->srf;
    if (ks_id_object(srf) != KS_SURFACE_ID)
        return -1;
    if (!std::isfinite(P[0]) || !std::isfinite(P[1]) || !std::isfinite(P[2]))
        return -1;
    double dom[4];
    if (ks_domain(srf, dom) != 0)
        return -1;
    const double umin = dom[0], vmin = dom[1], umax = dom[2], vmax = dom[3];
    if (!(std::isfinite(umin) && std::isfinite(vmin) && std::isfinite(umax) &&
          std::isfinite(vmax) && umin < umax && vmin < vmax))
        return -1;
    const double uw = umax - umin, vw = vmax - vmin;

    // The forms as stored: the seam correction reads these, whatever a
    // callback does to the surface meanwhile.
    const int formu = srf->formu, formv = srf->formv;
    const bool start = use_start > 0 && rec->uv_clspt && finite2(uv);
    const double us = uv[0], vs = uv[1];

    bool found = false;
    if (start) {
        // Open forms keep the local iteration on this side of a seam; they
        // are put back the moment the search returns.
        srf->formu = 0;
        srf->formv = 0;
        const int r = rec->uv_clspt(rec, P, uv);
        srf->formu = formu;
        srf->formv = formv;
        found = r != 0 && finite2(uv);
    }
    if (!found) {
        if (rec->xyz_clspt(rec, P, uv) == 0 || !finite2(uv))
            return -1;
    }

    double u = uv[0], v = uv[1];
    if (use_start > 0) {
        if (formu != 0)
            seam_correct(&u, us, umin, umax);
        if (formv != 0)
            seam_correct(&v, vs, vmin, vmax);
    }

    if (std::fabs(u - umin) <= KS_tol_knot * uw)
        u = umin;
    else if (std::fabs(v - vmin) <= KS_tol_knot * vw)
        v = vmin;
    if (std::fabs(u - umax) <= KS_tol_knot * uw)
        u = umax;
    else if (std::fabs(v - vmax) <= KS_tol_knot * vw)
        v = vmax;
    uv[0] = u;
    uv[1] = v;

    const int pu = srf->poleu, pv = srf->polev;
    if (pu == 0 && pv == 0)
        return 0;
    const double tol = KS_tol_knot;
    if ((pu == 1 || pu == 3) && std::fabs(u - umin) <= tol)
        return 1;
    if ((pv == 2 || pv == 3) && std::fabs(v - vmax) <= tol)
        return 2;
    if ((pu == 2 || pu == 3) && std::fabs(u - umax) <= tol)
        return 3;
    if ((pv == 1 || pv == 3) && std::fabs(v - vmin) <= tol)
        return 4;
    return 0;
}

extern "C" int rma_clspt_srf(ks_surface *srf, const double *P, int use_start, double uv[2])
{
    rma_clspt_srf_rec rec;
    rec.uv_clspt = default_uv_clspt;
    rec.xyz_clspt = default_xyz_clspt;
    rec.srf = srf;
    return rma_clspt_srf_guts(&rec, P, use_start, uv);
}
