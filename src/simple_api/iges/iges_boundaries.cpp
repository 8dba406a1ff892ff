#include "object/parametric/curve_domain_internal.h"
#include "simple_api/iges/iges_boundaries.h"

#include <algorithm>
#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "curve/conics/lines_circles.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/editing/spline_extend.h"
#include "curve/editing/spline_split.h"
#include "curve/procedural/iso_curve.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/pullback/pushforward.h"
#include "curve/forms/spline_cleanup.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/boundary_class.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_poles.h"
#include "simple_api/iges/iges_seams.h"
#include "simple_api/settings.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace ks {

namespace {

void free_ob(void *ob)
{
    ks_ob *gone = ob;
    ks_delete(&gone);
}

void free_curve(ks_curve **crv)
{
    ks_ob *gone = *crv;
    ks_delete(&gone);
    *crv = nullptr;
}

double object_tolerance()
{
    double tol = 0.001;
    Ks_get_object_tolerance(&tol);
    return tol;
}

double fitting_tolerance()
{
    double tol = 0.001;
    Ks_get_fitting_tolerance(&tol);
    return tol;
}

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *nd = bs->noden;
    while (nd->next)
        nd = nd->next;
    return nd;
}

enum class Tuned { done, no_splines, out_of_memory };

// Repairs a loop in place (see make_bnd): splines plain and trimmed to
// their domains, junctions closed at their midpoints, split at tangent
// breaks and merged where smooth.  A parameter-space loop (to_2d) whose
// splines jump along a collapsed side of srf gets lines along the side
// there instead of a closing at the midpoint, which would cut the face.
Tuned tune_up(ks_curve *crv, bool to_2d, const ks_surface *srf)
{
    if (!crv || !crv->bs0 || crv->nbs <= 0)
        return Tuned::no_splines;
    if (to_2d && crv->dim > 2) {
        while (crv->dim > 2)
            if (ks_crv_dim_down(crv, crv->dim - 1) != 0)
                return Tuned::no_splines;
    }
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        bs->ctype = 0;
        bs->form = 0;
        ks_bs_to_real(bs);
        ks_bs_end_trim(*bs->node0->t, *bs->noden->t, bs);
    }
    if (to_2d && iges_bridge_poles(srf, crv) < 0)
        return Tuned::out_of_memory;
    const int dimh_rat = crv->dim;
    bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        double *a = last_node(bs)->Pw, *b = bs->next->node0->Pw;
        for (int x = 0; x < dimh_rat; ++x) {
            const double mid = 0.5 * (a[x] + b[x]);
            a[x] = mid;
            b[x] = mid;
        }
    }
    bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next)
        ks_set_flags_bs(bs);
    ks_boxdel(crv);
    crv->form = 1;
    ks_crv_split_bs_G1(crv);
    ks_crv_merge_bs_G1(crv);
    bs = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i, bs = bs->next) {
        ks_set_form_bs_invalid(bs);
        ks_set_form_bs(bs);
    }
    return Tuned::done;
}

// Checks a tuned loop; logs the rule text on failure.
bool loop_sound(ks_curve *crv, const char *which, const char *other)
{
    const int r = ks_check(crv);
    if (r == 0)
        return true;
    ks_iges_log("WARNING: in make_bnd() ks_check(%s) = %d\n         Will attempt to use %s loop to create legal %s loop\n.",
                which, r, other, which[4] == '2' ? "2D" : "3D");
    return false;
}

bool surface_point(ks_surface *srf, const double *uv, double *P)
{
    return ks_eval_srf_0(uv[0], uv[1], srf, P) >= 0;
}

// Whether every parameter-space spline maps onto its model-space partner
// within twice the object tolerance at both ends.
bool loops_agree(ks_surface *srf, ks_curve *c2, ks_curve *c3)
{
    const double tol = 2.0 * object_tolerance();
    ks_spline *b2 = c2->bs0, *b3 = c3->bs0;
    for (int i = 0; i < c2->nbs; ++i, b2 = b2->next, b3 = b3->next) {
        ks_spline *p = static_cast<ks_spline *>(ks_copy(b2));
        if (!p)
            return false;
        p->next = p->prev = p;
        const double t0 = *b3->node0->t, t1 = *b3->noden->t;
        ks_bs_chv_ln(p, t0, t1);
        bool ok = true;
        for (double t : {t0, t1}) {
            double uv[2], P[3], Q[3];
            if (ks_eval1_0(t, p, uv) < 0 || ks_eval1_0(t, b3, Q) < 0 || !surface_point(srf, uv, P)) {
                ok = false;
                break;
            }
            const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                       (P[2] - Q[2]) * (P[2] - Q[2]));
            ok = ok && d <= tol;
        }
        ks_db_bs(&p);
        if (!ok)
            return false;
    }
    return true;
}

// The point at the start (end) of bs, a clamped spline.
void end_point(ks_spline *bs, bool at_end, double *P)
{
    const double *Pw = (at_end ? last_node(bs) : bs->node0)->Pw;
    const double w = bs->rat < 0 ? Pw[bs->dim] : 1.0;
    for (int x = 0; x < bs->dim; ++x)
        P[x] = Pw[x] / w;
}

// Sets the first (last) control point of bs, a clamped spline, to P.
void set_end_point(ks_spline *bs, bool at_end, const double *P)
{
    double *Pw = (at_end ? last_node(bs) : bs->node0)->Pw;
    const double w = bs->rat < 0 ? Pw[bs->dim] : 1.0;
    for (int x = 0; x < bs->dim; ++x)
        Pw[x] = P[x] * w;
}

// The image of a parameter-space line along a parameter line of the
// surface, b2 a plain one-span degree-1 spline on which u (or v) stays
// put: the surface's own iso-curve between the line's ends, run its way
// over its parameters, so that it is exactly the surface over the line.
// Its ends are set onto P0 and P1 (the images of the line's ends, from
// which it may differ by rounding).  Null when b2 is no such line, the
// iso-curve's ends do not land on P0 and P1 within rounding (a surface
// whose knots leave the ends unclamped, a loop closed onto a far start),
// or memory runs out.
ks_spline *iso_image(ks_surface *srf, ks_spline *b2, const double *P0, const double *P1)
{
    if (b2->m != 1 || b2->n != 1 || b2->rat != 0 || b2->dim != 2 || !b2->node0->next)
        return nullptr;
    const double *A = b2->node0->Pw, *B = b2->node0->next->Pw;
    const int fixed = A[0] == B[0] ? 0 : A[1] == B[1] ? 1 : -1;
    if (fixed < 0 || A[1 - fixed] == B[1 - fixed])
        return nullptr;
    const double t0 = *b2->node0->t, t1 = *b2->noden->t;
    const double x0 = A[1 - fixed], x1 = B[1 - fixed];
    const double lo = std::min(x0, x1), hi = std::max(x0, x1);
    if (!(t1 > t0) || !std::isfinite(lo) || !std::isfinite(hi))
        return nullptr;
    ks_spline *iso = ks_bs_srf_u_v(fixed, A[fixed], srf, nullptr);
    if (!iso)
        return nullptr;
    iso->next = iso->prev = iso;
    if (iso->dim != 3) {
        ks_db_bs(&iso);
        return nullptr;
    }
    const double eps = KS_tol_knot;
    if (lo > *iso->node0->t + eps) {
        ks_spline *before = ks_bs_div(iso, lo);
        if (!before || before == iso) {
            ks_db_bs_loop(&iso);
            return nullptr;
        }
        before->prev->next = before->next;
        before->next->prev = before->prev;
        before->next = before->prev = before;
        ks_db_bs(&before);
    }
    if (hi < *iso->noden->t - eps) {
        ks_spline *part = ks_bs_div(iso, hi);
        if (!part || part == iso) {
            ks_db_bs_loop(&iso);
            return nullptr;
        }
        part->prev->next = part->next;
        part->next->prev = part->prev;
        part->next = part->prev = part;
        ks_db_bs(&iso);
        iso = part;
    }
    if (x1 < x0 && ks_bs_dir_rev(iso) != 0) {
        ks_db_bs(&iso);
        return nullptr;
    }
    ks_bs_chv_ln(iso, t0, t1);
    // The ends must be the line's images: an unclamped end is not.
    double E0[3], E1[3];
    end_point(iso, false, E0);
    end_point(iso, true, E1);
    double scale = 1.0, gap = 0.0;
    for (int x = 0; x < 3; ++x) {
        scale = std::max({scale, std::fabs(P0[x]), std::fabs(P1[x])});
        gap = std::max({gap, std::fabs(E0[x] - P0[x]), std::fabs(E1[x] - P1[x])});
    }
    if (!(gap <= 1e-12 * scale)) {
        ks_db_bs(&iso);
        return nullptr;
    }
    set_end_point(iso, false, P0);
    set_end_point(iso, true, P1);
    iso->form = -2;
    ks_boxdel(iso);
    return iso;
}

// The model-space loop fitted over the parameter-space one; null on failure.
// A line along a parameter line of the surface gets the surface's own
// iso-curve instead of a fit.
ks_curve *push_forward(ks_surface *srf, ks_curve *c2, double *fit_tol)
{
    const double tol = std::max(fitting_tolerance(), object_tolerance());
    *fit_tol = tol;
    // Only a loop in the parameter plane maps onto the surface: one whose
    // extra coordinates could not be dropped (memory ran out) is no such
    // loop.
    if (!c2 || c2->dim != 2 || !c2->bs0)
        return nullptr;
    ks_curve *c3 = ks_bld_crv(3);
    if (!c3)
        return nullptr;
    double start[3];
    ks_spline *b2 = c2->bs0;
    {
        double uv[2];
        if (ks_eval1_0(*b2->node0->t, b2, uv) < 0 || !surface_point(srf, uv, start)) {
            free_curve(&c3);
            return nullptr;
        }
    }
    double prev_end[3];
    std::copy(start, start + 3, prev_end);
    for (int i = 0; i < c2->nbs; ++i, b2 = b2->next) {
        const bool last = i == c2->nbs - 1;
        ks_spline *out = nullptr;
        double end[3], uv[2];
        if (last)
            std::copy(start, start + 3, end);
        // A line along a collapsed side maps to the side's point.
        if (iges_on_pole(srf, b2)) {
            out = ks_bs_line_t2pt(*b2->node0->t, *b2->noden->t, prev_end, prev_end, 3);
            if (!out) {
                free_curve(&c3);
                return nullptr;
            }
            ks_crv_app_bs(c3, out);
            continue;
        }
        if ((last || (ks_eval1_0(*b2->noden->t, b2, uv) >= 0 && surface_point(srf, uv, end))) &&
            (out = iso_image(srf, b2, prev_end, end)) != nullptr) {
            std::copy(end, end + 3, prev_end);
            ks_crv_app_bs(c3, out);
            continue;
        }
        const int r = rma_pushforward(b2, srf, *b2->node0->t, prev_end, nullptr, *b2->noden->t,
                                      last ? start : nullptr, nullptr, tol, 5, &out);
        if (r < 0 || !out) {
            ks_db_bs(&out);
            free_curve(&c3);
            return nullptr;
        }
        ks_eval1_0(*out->noden->t, out, prev_end);
        out->next = out->prev = out;
        ks_crv_app_bs(c3, out);
    }
    return c3;
}

// The parameter-space loop under the model-space one on a plane patch, a
// plain one-span bilinear surface whose corners make a parallelogram: its
// parameters are affine in the point, so every control point maps by the
// inverse map (weights kept) and the loop is the exact image, where a fit
// would be off by up to the tolerance (and the face's area with it).  Null
// when srf is no such patch, a control point lies off its plane by more
// than tol, or memory runs out.
ks_curve *affine_pull_back(ks_surface *srf, ks_curve *c3, double tol)
{
    if (srf->dim != 3 || c3->dim != 3 || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1 ||
        srf->ratu || srf->ratv || !srf->node0 || !srf->node0->unext || !srf->node0->vnext ||
        !srf->node0->unext->vnext)
        return nullptr;
    const double *P00 = srf->node0->Pw, *P10 = srf->node0->unext->Pw, *P01 = srf->node0->vnext->Pw,
                 *P11 = srf->node0->unext->vnext->Pw;
    if (!P00 || !P10 || !P01 || !P11)
        return nullptr;
    double A[3], B[3], scale = 0.0, skew = 0.0;
    for (int x = 0; x < 3; ++x) {
        A[x] = P10[x] - P00[x];
        B[x] = P01[x] - P00[x];
        scale = std::max({scale, std::fabs(A[x]), std::fabs(B[x])});
        skew = std::max(skew, std::fabs(P11[x] - P10[x] - P01[x] + P00[x]));
    }
    const double aa = A[0] * A[0] + A[1] * A[1] + A[2] * A[2], bb = B[0] * B[0] + B[1] * B[1] + B[2] * B[2];
    const double ab = A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
    const double det = aa * bb - ab * ab;
    if (!(skew <= 1e-12 * scale) || !(det > 1e-12 * aa * bb) || !std::isfinite(det))
        return nullptr;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
    auto *c2 = static_cast<ks_curve *>(ks_copy(c3));
    if (!c2)
        return nullptr;
    ks_spline *bs = c2->bs0;
    for (int i = 0; i < c2->nbs && bs; ++i, bs = bs->next) {
        for (ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
            const double w = bs->rat < 0 ? nd->Pw[3] : 1.0;
            if (!(w != 0.0)) {
                free_curve(&c2);
                return nullptr;
            }
            double d[3];
            for (int x = 0; x < 3; ++x)
                d[x] = nd->Pw[x] / w - P00[x];
            const double da = A[0] * d[0] + A[1] * d[1] + A[2] * d[2], db = B[0] * d[0] + B[1] * d[1] + B[2] * d[2];
            const double a = (bb * da - ab * db) / det, b = (aa * db - ab * da) / det;
            double off = 0.0;
            for (int x = 0; x < 3; ++x)
                off = std::max(off, std::fabs(d[x] - a * A[x] - b * B[x]));
            if (!(off <= tol)) {
                free_curve(&c2);
                return nullptr;
            }
            nd->Pw[0] = (u0 + a * (u1 - u0)) * w;
            nd->Pw[1] = (v0 + b * (v1 - v0)) * w;
            nd->Pw[2] = 0.0;
        }
        ks_boxdel(bs);
    }
    ks_boxdel(c2);
    if (ks_crv_dim_down(c2, 2) != 0)
        free_curve(&c2);
    return c2;
}

// The parameter-space loop fitted under the model-space one; null on failure.
ks_curve *pull_back(ks_surface *srf, ks_curve *c3)
{
    const double tol = object_tolerance();
    if (ks_curve *exact = affine_pull_back(srf, c3, tol))
        return exact;
    ks_curve *c2 = ks_bld_crv(2);
    if (!c2)
        return nullptr;
    ks_spline *b3 = c3->bs0;
    double start[2] = {0, 0};
    bool have_start = false;
    {
        double P[3];
        if (ks_eval1_0(*b3->node0->t, b3, P) >= 0 && rma_clspt_srf(srf, P, 0, start) >= 0)
            have_start = true;
    }
    double prev_end[2] = {start[0], start[1]};
    bool have_prev = have_start;
    for (int i = 0; i < c3->nbs; ++i, b3 = b3->next) {
        const bool last = i == c3->nbs - 1;
        ks_spline *out = nullptr;
        // At a pole the previous curve's end tells nothing of where this one
        // leaves it: each end there is taken where the curve runs on, and
        // the loop runs along the pole between them (make_bnd).
        double pole0[2], pole1[2];
        const double *uv0 = have_prev ? prev_end : nullptr;
        const double *uv1 = last && have_start ? start : nullptr;
        if (iges_pole_end_uv(srf, b3, false, tol, pole0))
            uv0 = pole0;
        if (iges_pole_end_uv(srf, b3, true, tol, pole1))
            uv1 = pole1;
        const int r = rma_pullback(srf, b3, *b3->node0->t, uv0, nullptr, *b3->noden->t, uv1, nullptr, tol, 5, &out);
        if (r < 0 || !out) {
            ks_db_bs(&out);
            free_curve(&c2);
            return nullptr;
        }
        have_prev = ks_eval1_0(*out->noden->t, out, prev_end) >= 0;
        out->next = out->prev = out;
        ks_crv_app_bs(c2, out);
    }
    return c2;
}

// Moves a parameter-space loop lying outside the domain of a closed
// direction by whole periods back into it.
void shift_into_domain(ks_surface *srf, ks_curve *c2)
{
    const double lo[2] = {*srf->node0->u, *srf->node0->v};
    const double hi[2] = {*srf->noden->u, *srf->noden->v};
    const int form[2] = {srf->formu, srf->formv};
    for (int d = 0; d < 2; ++d) {
        const double period = hi[d] - lo[d];
        if (form[d] == 0 || !(period > 0.0))
            continue;
        double mn = INFINITY, mx = -INFINITY;
        ks_spline *bs = c2->bs0;
        for (int i = 0; i < c2->nbs; ++i, bs = bs->next)
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
                mn = std::min(mn, nd->Pw[d]);
                mx = std::max(mx, nd->Pw[d]);
            }
        if (!(mn < lo[d] - KS_tol_knot || mx > hi[d] + KS_tol_knot))
            continue;
        const double k = std::round((0.5 * (mn + mx) - 0.5 * (lo[d] + hi[d])) / period);
        if (k == 0.0 || !std::isfinite(k))
            continue;
        bs = c2->bs0;
        for (int i = 0; i < c2->nbs; ++i, bs = bs->next) {
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next)
                nd->Pw[d] -= k * period * (bs->rat < 0 ? nd->Pw[bs->dim] : 1.0);
            ks_boxdel(bs);
        }
        ks_boxdel(c2);
    }
}

// Whether the parameter-space loop stays in the surface's domain.
bool inside_domain(ks_surface *srf, ks_curve *c2)
{
    const double lo[2] = {*srf->node0->u, *srf->node0->v};
    const double hi[2] = {*srf->noden->u, *srf->noden->v};
    ks_spline *bs = c2->bs0;
    for (int i = 0; i < c2->nbs; ++i, bs = bs->next) {
        // A plain spline stays within the hull of its control points: when
        // they are all in, so are its samples.
        bool hull_inside = bs->rat == 0 && bs->dim == 2;
        for (ks_cnode *nd = bs->node0; hull_inside && nd && nd->Pw; nd = nd->next)
            for (int d = 0; d < 2; ++d)
                hull_inside = hull_inside && nd->Pw[d] >= lo[d] && nd->Pw[d] <= hi[d];
        if (hull_inside)
            continue;
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int k = 0; k <= 16; ++k) {
            double uv[2];
            if (ks_eval1_0(t0 + (t1 - t0) * k / 16.0, bs, uv) < 0)
                return false;
            for (int d = 0; d < 2; ++d)
                if (uv[d] < lo[d] - KS_tol_knot || uv[d] > hi[d] + KS_tol_knot)
                    return false;
        }
    }
    return true;
}

// Takes the ring of splines out of the curve, which is freed.
ks_spline *take_splines(ks_curve **crv)
{
    ks_spline *ring = (*crv)->bs0;
    (*crv)->bs0 = nullptr;
    (*crv)->bs = nullptr;
    (*crv)->nbs = 0;
    free_curve(crv);
    return ring;
}

// A one-spline curve on bs made lone and cleaned; null (bs freed) on failure.
ks_curve *lone_curve(ks_spline *bs, double tol)
{
    bs->next = bs->prev = bs;
    bs->form = -2;
    rma_improve_bs(bs, 1, 1, 1, tol);
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv)
        ks_db_bs(&bs);
    return crv;
}

void reverse_boundary(ks_boundary *b)
{
    ks_tedge *te = b->te0;
    if (!te)
        return;
    ks_tedge *t = te;
    do {
        ks_crv_rev_dir(t->pedge);
        t->revedge = t->revedge ? 0 : 1;
        ks_tedge *next = t->next;
        t->next = t->prev;
        t->prev = next;
        t = next;
    } while (t && t != te);
    ks_boxdel(b);
}

} // namespace

ks_boundary *iges_make_bnd(ks_surface *srf, ks_curve **loop2d, ks_curve **loop3d, int prefer3d)
{
    ks_curve *c2 = *loop2d, *c3 = *loop3d;
    *loop2d = nullptr;
    *loop3d = nullptr;
    auto fail = [&](const char *msg) -> ks_boundary * {
        if (msg)
            ks_iges_log("%s", msg);
        free_curve(&c2);
        free_curve(&c3);
        return nullptr;
    };
    if (!srf)
        return fail("ERROR: in make_bnd() no surface.\n");
    bool good2 = false, good3 = false, inside2 = true;
    if (c2) {
        const Tuned tuned = tune_up(c2, true, srf);
        if (tuned == Tuned::out_of_memory)
            return fail("ERROR: in make_bnd() out of memory.\n");
        if (tuned != Tuned::done) {
            ks_iges_log("WARNING: make_bnd() Can't tune up 2D loop.\n");
        } else {
            shift_into_domain(srf, c2);
            iges_snap_to_domain(srf, c2);
            inside2 = inside_domain(srf, c2);
            good2 = loop_sound(c2, "loop2D", "3D") && inside2;
        }
    }
    if (c3) {
        if (tune_up(c3, false, nullptr) != Tuned::done)
            ks_iges_log("WARNING: make_bnd() can't tune up 3D loop.\n");
        else
            good3 = loop_sound(c3, "loop3D", "2D");
        if (!good3 && c2)
            free_curve(&c3);
    }
    if (c2 && !good2 && c3)
        free_curve(&c2);
    // A loop that leaves the surface's domain trims nothing on it.
    if (c2 && !inside2 && !c3)
        return fail("ERROR: in make_bnd() the 2D loop leaves the surface's domain.\n");
    // The model-space loop meets in a point where the parameter-space one
    // runs along a collapsed side: it gets a point there to pair with.
    if (c2 && c3 && !iges_pair_poles(srf, c2, c3))
        return fail("ERROR: in make_bnd() out of memory.\n");
    if (c2 && c3) {
        if (c2->nbs == c3->nbs) {
            if (!loops_agree(srf, c2, c3)) {
                if (prefer3d)
                    free_curve(&c2);
                else
                    free_curve(&c3);
            }
        } else if (prefer3d || c2->nbs > 2 * c3->nbs) {
            free_curve(&c2);
        } else {
            free_curve(&c3);
        }
    }
    double tol3 = object_tolerance(), tol2 = object_tolerance();
    // Knots are removed from a parameter-space curve only where that moves
    // it by rounding: measured in the surface's parameters, the object
    // tolerance can be a millimetre on the part (and the face's area moves
    // with its trimming curves).
    const double tidy2 = 1e-9 * std::hypot(*srf->noden->u - *srf->node0->u, *srf->noden->v - *srf->node0->v);
    if (c2 && !c3) {
        double fit = 0.0;
        c3 = push_forward(srf, c2, &fit);
        if (!c3)
            return fail("ERROR: in make_bnd() Unable to fit 3D loop to IGES 2D loop.\n");
        tol3 = std::max(tol3, fit);
    } else if (c3 && !c2) {
        c2 = pull_back(srf, c3);
        if (!c2)
            return fail("ERROR: in make_bnd() Unable to fit 2D loop to IGES 3D loop.\n");
        // Curves that meet at a pole were pulled back apart along it.
        if (iges_bridge_poles(srf, c2) < 0 || !iges_pair_poles(srf, c2, c3))
            return fail("ERROR: in make_bnd() out of memory.\n");
        shift_into_domain(srf, c2);
        iges_snap_to_domain(srf, c2);
        if (!inside_domain(srf, c2))
            return fail("ERROR: in make_bnd() the 2D loop leaves the surface's domain.\n");
    } else if (!c2 && !c3) {
        return fail("ERROR: in make_bnd() 3D loop and 2D loop are NULL.\n");
    }
    if (c2->nbs != c3->nbs || c2->nbs <= 0)
        return fail("ERROR: in make_bnd() the loops do not pair.\n");
    const int count = c2->nbs;
    ks_spline *r2 = take_splines(&c2), *r3 = take_splines(&c3);
    ks_tedge *first = nullptr, *last = nullptr;
    bool monotone = true;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        ks_spline *b2 = r2, *b3 = r3;
        r2 = i + 1 < count ? r2->next : nullptr;
        r3 = i + 1 < count ? r3->next : nullptr;
        // Unlink b2 and b3 from what is left of their rings.
        b2->prev->next = b2->next;
        b2->next->prev = b2->prev;
        b3->prev->next = b3->next;
        b3->next->prev = b3->prev;
        if (failed) {
            ks_db_bs(&b2);
            ks_db_bs(&b3);
            continue;
        }
        // An edge along a collapsed side has no model-space curve, as the
        // sides of a whole surface's boundary have none there.
        const bool pole = iges_on_pole(srf, b2);
        if (pole)
            ks_db_bs(&b3);
        ks_curve *e3 = pole ? nullptr : lone_curve(b3, tol3);
        ks_curve *e2 = lone_curve(b2, tidy2);
        if ((!pole && !e3) || !e2) {
            free_curve(&e3);
            free_curve(&e2);
            failed = true;
            continue;
        }
        double dom[2];
        if (e3 && ks_domain(e3, dom) == 0)
            ks_crv_chv_ln(e2, dom[0], dom[1]);
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, e3, tol3, 0, -1, 0, e2, tol2, nullptr);
        if (!te) {
            free_curve(&e3);
            free_curve(&e2);
            failed = true;
            continue;
        }
        if (!first) {
            first = te;
            te->next = te->prev = te;
        } else {
            te->prev = last;
            te->next = first;
            last->next = te;
            first->prev = te;
        }
        last = te;
    }
    ks_boundary *bnd = nullptr;
    if (!failed && first)
        bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, first);
    if (!bnd) {
        if (first) {
            ks_ob *te = nullptr;
            // Free the ring edge by edge.
            ks_tedge *t = first;
            last->next = nullptr;
            while (t) {
                ks_tedge *next = t->next;
                t->next = t->prev = t;
                te = t;
                ks_delete(&te);
                t = next;
            }
        }
        ks_iges_log("ERROR: in make_bnd() out of memory.\n");
        return nullptr;
    }
    ks_tedge *te = first;
    do {
        int err = 0;
        ks_tes_pre_bnd(te, te, srf, &err);
        if (err)
            monotone = false;
        te = te->next;
    } while (te != first);
    if (ks_get_bnd_dir(bnd) == -1)
        bnd->btype = 1;
    ks_box(bnd);
    if (!monotone)
        ks_iges_log("WARNING: make_bnd() cannot make pedge bsplines monotone.\n");
    return bnd;
}

ks_face *iges_assemble_face(ks_surface *srf, ks_boundary *outer, ks_boundary *inners)
{
    // Loops built where they straddle the seam of a closed surface need the
    // seam of the face's own surface moved alike.
    iges_land_boundaries(&srf, outer, inners);
    ks_face *face = nullptr;
    if (outer) {
        if (ks_get_bnd_dir(outer) == -1)
            reverse_boundary(outer);
        iges_natural_poles(srf, outer);
        outer->next = outer->prev = outer;
        outer->btype = 0;
        face = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, outer);
        if (!face) {
            free_ob(srf);
            iges_free_boundaries(outer);
        }
    } else {
        face = ks_face_srf(srf);
        if (!face)
            free_ob(srf);
    }
    if (!face) {
        iges_free_boundaries(inners);
        return nullptr;
    }
    // Inner boundaries join the ring after the outer one, in list order.
    ks_boundary *at = face->ob;
    ks_boundary *b = inners;
    ks_boundary *stop = inners;
    while (b) {
        ks_boundary *next = b->next == stop ? nullptr : b->next;
        if (ks_get_bnd_dir(b) == 1)
            reverse_boundary(b);
        iges_natural_poles(face->srf, b);
        b->btype = 1;
        b->owner = face;
        ks_boundary *after = at->next;
        at->next = b;
        b->prev = at;
        b->next = after;
        after->prev = b;
        at = b;
        b = next;
    }
    ks_boxdel(face);
    return face;
}

double iges_boundary_area(ks_boundary *b)
{
    if (!b || !b->te0)
        return 0.0;
    constexpr int kSamples = 32;
    double area = 0.0, first[2] = {0, 0}, prev[2] = {0, 0};
    bool started = false;
    ks_tedge *te = b->te0;
    do {
        double dom[2];
        if (te->pedge && ks::curve_domain(te->pedge, dom) == 0) {
            for (int k = 0; k <= kSamples; ++k) {
                double uv[2];
                if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / kSamples, te->pedge, uv) < 0)
                    continue;
                if (started)
                    area += prev[0] * uv[1] - uv[0] * prev[1];
                else
                    first[0] = uv[0], first[1] = uv[1];
                started = true;
                prev[0] = uv[0];
                prev[1] = uv[1];
            }
        }
        te = te->next;
    } while (te && te != b->te0);
    area += prev[0] * first[1] - first[0] * prev[1];
    return 0.5 * std::fabs(area);
}

ks_boundary *iges_boundary_copy(int ptr)
{
    ks_ob *ob = iges_object_of(ptr, KS_BOUNDARY_ID);
    if (!ob)
        return nullptr;
    auto *src = static_cast<ks_boundary *>(ob);
    // Copy it alone: its ring links are cut around the copy.
    ks_boundary *next = src->next, *prev = src->prev;
    ks_face *owner = src->owner;
    src->next = src->prev = src;
    src->owner = nullptr;
    auto *b = static_cast<ks_boundary *>(ks_copy(src));
    src->next = next;
    src->prev = prev;
    src->owner = owner;
    if (b) {
        b->next = b->prev = b;
        b->owner = nullptr;
    }
    return b;
}

void iges_ring_append(ks_boundary **ring, ks_boundary *b)
{
    b->next = b->prev = b;
    if (!*ring) {
        *ring = b;
        return;
    }
    ks_boundary *first = *ring, *last = first->prev;
    last->next = b;
    b->prev = last;
    b->next = first;
    first->prev = b;
}

void iges_ring_insert_second(ks_boundary **ring, ks_boundary *b)
{
    if (!*ring) {
        b->next = b->prev = b;
        *ring = b;
        return;
    }
    ks_boundary *first = *ring, *after = first->next;
    first->next = b;
    b->prev = first;
    b->next = after;
    after->prev = b;
}

void iges_free_boundaries(ks_boundary *ring)
{
    ks_boundary *b = ring;
    while (b) {
        ks_boundary *next = b->next == ring ? nullptr : b->next;
        b->next = b->prev = b;
        ks_ob *gone = b;
        ks_delete(&gone);
        b = next;
    }
}

} // namespace ks
