// Rays and lines against surfaces: clip to the surface's box, then run the
// curve/surface driver on the straight piece.
#include "curve_intersect/curve_surface/ray_surface_crossings.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

constexpr int kFailed = 2;

// Slab clipping of P + s D against [lo, hi] widened by c.  False when the
// line misses the box or a bound is missing.
bool clip(const double *P, const double *D, const ks_mmbox *box, double c, double &s0,
          double &s1)
{
    bool have0 = false, have1 = false;
    for (int i = 0; i < 3; ++i) {
        const double d = D[i];
        const double lo = box->min[i] - P[i] - c; // numerator of the lower face
        const double hi = box->max[i] - P[i] + c; // and of the upper face
        const double scale = std::fabs(d);
        const bool use_lo = scale > KS_tol_mach10 * std::fabs(lo);
        const bool use_hi = scale > KS_tol_mach10 * std::fabs(hi);
        if ((!use_lo || !use_hi) && (lo > 0.0 || hi < 0.0))
            return false;
        // Entry through the lower face when moving up, the upper when down.
        const bool entry_ok = d > 0.0 ? use_lo : use_hi;
        const bool exit_ok = d > 0.0 ? use_hi : use_lo;
        if (entry_ok) {
            const double s = (d > 0.0 ? lo : hi) / d;
            s0 = have0 ? (s > s0 ? s : s0) : s;
            have0 = true;
        }
        if (exit_ok) {
            const double s = (d > 0.0 ? hi : lo) / d;
            s1 = have1 ? (s < s1 ? s : s1) : s;
            have1 = true;
        }
    }
    return have0 && have1 && s0 <= s1;
}

// The caller's curve is one we can rewrite in place: one plain straight
// spline of one span in space, with its two knots in two doubles.
bool reusable_line(ks_curve *crv)
{
    if (!crv || crv->id != KS_CURVE_ID || crv->dim != 3 || crv->nbs != 1)
        return false;
    ks_spline *bs = crv->bs0;
    if (!bs || bs->next != bs || bs->prev != bs || bs->m != 1 || bs->n != 1 || bs->dim != 3 ||
        bs->rat != 0 || ks_q_bs_prc(bs))
        return false;
    if (bs->ctype != KS_CTYPE_NONE && bs->ctype != KS_LINE && bs->ctype != KS_BEZIER)
        return false;
    ks_cnode *a = bs->node0, *b = bs->noden;
    return a && b && a->next == b && a->Pw && b->Pw && a->t && b->t && a->t != b->t;
}

void set_box(ks_mmbox *box, const double *A, const double *B)
{
    if (!box || !box->min || !box->max)
        return;
    for (int i = 0; i < 3; ++i) {
        box->min[i] = A[i] < B[i] ? A[i] : B[i];
        box->max[i] = A[i] < B[i] ? B[i] : A[i];
    }
}

void rewrite_line(ks_curve *crv, double s0, double s1, const double *A, const double *B)
{
    ks_spline *bs = crv->bs0;
    *bs->node0->t = s0;
    *bs->noden->t = s1;
    for (int i = 0; i < 3; ++i) {
        bs->node0->Pw[i] = A[i];
        bs->noden->Pw[i] = B[i];
    }
    // Data derived from the old segment no longer hold.
    ks_sub_str_clr(&bs->sub);
    bs->node = bs->node0;
    crv->bs = bs;
    set_box(crv->box, A, B);
    set_box(bs->box, A, B);
}

} // namespace

extern "C" int ks_x_ray_srf_eps(const double *P, const double *D, ks_surface *srf, int line,
                                double eps, ks_box_tr **srftree, ks_curve **lcrv,
                                ks_csxd_eps **ring)
{
    if (ring)
        *ring = nullptr;
    if (!P || !D || !ring)
        return kFailed;
    if (!srf)
        return 0;
    if (!std::isfinite(eps))
        return kFailed;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(P[i]) || !std::isfinite(D[i]))
            return kFailed;
    if (eps < KS_tol_dist)
        eps = KS_tol_dist;

    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(srf));
    if (!box || !box->min || !box->max)
        return kFailed;
    const double c = KS_tol_dist + eps;
    double s0 = 0.0, s1 = 0.0;
    if (!clip(P, D, box, c, s0, s1))
        return 0;
    if (!line && s0 < 0.0)
        s0 = 0.0;
    if (s1 < s0 - eps)
        return 0;
    if (s1 < s0 + eps)
        s1 = s0 + eps;

    double A[3], B[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = P[i] + s0 * D[i];
        B[i] = P[i] + s1 * D[i];
    }
    ks_curve *crv = lcrv ? *lcrv : nullptr;
    bool built = false;
    if (crv && reusable_line(crv)) {
        rewrite_line(crv, s0, s1, A, B);
    } else {
        ks_spline *bs = ks_bs_line_t2pt(s0, s1, A, B, 3);
        if (!bs)
            return kFailed;
        crv = ks_crv_bs(bs);
        if (!crv) {
            ks_db_bs(&bs);
            return kFailed;
        }
        built = true;
    }

    KS_XCS_HEADER hdr;
    hdr.id = KS_XCS_HEADER_ID;
    hdr.eps = eps;
    hdr.crv = crv;
    hdr.srf = srf;
    hdr.csxd0 = nullptr;
    int err = 0;
    ks_x_crv_srf_dat(&hdr, &err, nullptr, srftree);
    *ring = hdr.csxd0;

    if (built) {
        const bool keep = lcrv && !*lcrv && err == 0;
        if (keep)
            *lcrv = crv;
        else
            ks_delete(reinterpret_cast<ks_ob **>(&crv));
    }
    return err;
}
