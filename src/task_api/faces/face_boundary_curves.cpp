// 3-D curves of face boundaries at the task level.
#include "object/parametric/curve_domain_internal.h"
#include "task_api/faces/face_boundary_curves.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/forms/spline_reparam.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "task_api/common/tolerances.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

// Rings are walked until they close or a null link; the bound keeps a ring
// that does not come back to its start from holding a walk forever.
constexpr long kRingLimit = 1L << 24;

template <class T, class Fn> void each_in_ring(T *first, Fn fn)
{
    long k = 0;
    for (T *x = first; x && k < kRingLimit; ++k) {
        T *next = x->next;
        fn(x);
        x = next;
        if (x == first)
            return;
    }
}

// Calls fn(te, surface) for every trimming edge of every face of the ring.
template <class Fn> void each_edge(ks_face *face, Fn fn)
{
    each_in_ring(face, [&](ks_face *f) {
        each_in_ring(f->ob, [&](ks_boundary *b) { each_in_ring(b->te0, [&](ks_tedge *te) { fn(te, f->srf); }); });
    });
}

void free_curve(ks_curve *&c)
{
    ks_ob *o = c;
    ks_delete(&o);
    c = nullptr;
}

void free_spline(ks_spline *s)
{
    ks_ob *o = s;
    ks_delete(&o);
}

bool pedge_domain(ks_tedge *te, double d[2])
{
    return te->pedge && ks::curve_domain(te->pedge, d) == 0 && std::isfinite(d[0]) && std::isfinite(d[1]) && d[0] < d[1];
}

// The parameter on bs of the surface point at the parameter-space point of
// pedge at t.
bool param_on(ks_spline *bs, ks_curve *pedge, ks_surface *srf, double t, double *c)
{
    double uv[2], P[3];
    if (ks_eval1_0(t, pedge, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, P) < 0)
        return false;
    return rma_clspt_crv(bs, P, 0, c) == 0 && std::isfinite(*c);
}

// The 3-D curve of an edge whose parameter curve runs along domain side
// `side` (1 u-min, 2 v-min, 3 u-max, 4 v-max): the piece of the surface's
// boundary curve between the images of its ends, turned by revedge and
// put onto the parameter curve's domain (negated when revedge is set).
ks_spline *side_curve(ks_tedge *te, ks_surface *srf, int side)
{
    static const int kSideOf[5] = {-1, 3, 0, 1, 2};
    double t[2];
    if (side < 1 || side > 4 || !pedge_domain(te, t))
        return nullptr;
    ks_spline *bs = ks_bs_srf_e(srf, kSideOf[side]);
    if (!bs)
        return nullptr;
    double b[2], c = 0.0, d = 0.0;
    if (ks_domain(bs, b) != 0 || !param_on(bs, te->pedge, srf, t[0], &c) ||
        !param_on(bs, te->pedge, srf, t[1], &d)) {
        free_spline(bs);
        return nullptr;
    }
    const double k = KS_tol_knot;
    const auto at_seam = [&](double x) { return std::fabs(x - b[0]) <= k || std::fabs(x - b[1]) <= k; };
    const int form = ks_get_form_bs(bs);
    if ((form == 1 || form == 2) && (at_seam(c) || at_seam(d))) {
        // The seam value is chosen so that the piece keeps the middle.
        double g = 0.0;
        if (!param_on(bs, te->pedge, srf, 0.5 * (t[0] + t[1]), &g)) {
            free_spline(bs);
            return nullptr;
        }
        if (at_seam(c) && at_seam(d)) {
            c = b[0];
            d = b[1];
        } else if (at_seam(d)) {
            d = c > g ? b[0] : b[1];
        } else {
            c = g < d ? b[0] : b[1];
        }
    }
    const bool rev = te->revedge == 1;
    ks_spline *out = bs;
    const bool whole = std::fabs(std::min(c, d) - b[0]) <= k && std::fabs(std::max(c, d) - b[1]) <= k;
    if (c != d && !whole) {
        out = ks_bs_trim(std::min(c, d), std::max(c, d), bs);
        free_spline(bs);
        if (!out)
            return nullptr;
        if ((c < d && rev) || (c > d && !rev))
            ks_bs_rev_dir(out);
    } else if (c != d && rev) {
        ks_bs_rev_dir(out);
    }
    if (rev)
        ks_bs_chv_ln(out, -t[1], -t[0]);
    else
        ks_bs_chv_ln(out, t[0], t[1]);
    return out;
}

// The 3-D curve an edge uses: its own, else its twin's.
ks_curve *edge_curve(ks_tedge *te)
{
    if (te->edge)
        return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}

// Turns the edge's 3-D curve when its tangent at the foot of the parameter
// curve's middle runs the wrong way for revedge.
void check_direction(ks_tedge *te)
{
    ks_curve *crv = te ? edge_curve(te) : nullptr;
    ks_surface *srf = (te && te->owner && te->owner->owner) ? te->owner->owner->srf : nullptr;
    double t[2];
    if (!crv || crv->nbs <= 0 || !srf || !pedge_domain(te, t))
        return;
    double uv[2], duv[2], P[3], Su[3], Sv[3], Q[3], D[3], s = 0.0;
    if (ks_eval1_1(0.5 * (t[0] + t[1]), te->pedge, uv, duv) < 0 ||
        ks_eval2_1(uv[0], uv[1], srf, P, Su, Sv) < 0 || rma_clspt_crv(crv, P, 0, &s) != 0 ||
        ks_eval1_1(s, crv, Q, D) < 0)
        return;
    double dot = 0.0;
    for (int i = 0; i < 3; ++i)
        dot += D[i] * (duv[0] * Su[i] + duv[1] * Sv[i]);
    if (!std::isfinite(dot))
        return;
    if ((te->revedge == 0 && dot < 0.0) || (te->revedge == 1 && dot >= 0.0))
        ks_crv_rev_dir(crv);
}

bool has_splines(const ks_curve *c) { return c && c->nbs > 0 && c->bs0; }

int update(ks_face *face, bool null_only)
{
    if (!face)
        return 0;
    double fit = 0.01;
    KSI_getFittingTolerance(&fit);
    const double tol = std::max(fit, KS_tol_dist);
    int failures = 0;
    each_edge(face, [&](ks_tedge *te, ks_surface *srf) {
        ks_tedge *tw = te->twin;
        if (null_only ? (has_splines(te->edge) || (tw && has_splines(tw->edge))) : (tw && tw->edge))
            return;
        const int side = srf ? ks_q_pcrv_on_srf_bnd(te->pedge, srf) : 0;
        ks_spline *bs = nullptr;
        double etol = te->e_tol;
        if (side > 0) {
            bs = side_curve(te, srf, side);
            etol = 0.0;
            if (!bs) {
                failures += null_only ? 0 : 1;
                return;
            }
        } else {
            double t[2];
            etol = null_only ? tol : std::min(std::max(te->e_tol, KS_tol_dist), tol);
            if (!std::isfinite(etol))
                etol = tol;
            if (!srf || !pedge_domain(te, t) ||
                rma_pushforward(te->pedge, srf, t[0], nullptr, nullptr, t[1], nullptr, nullptr, etol, 15, &bs) < 0 ||
                !bs) {
                ++failures;
                return;
            }
            if (te->revedge == 1)
                ks_bs_rev_dir(bs);
        }
        ks_curve *crv = ks_crv_bs(bs);
        if (!crv) {
            free_spline(bs);
            failures += null_only ? 0 : 1;
            return;
        }
        if (!null_only)
            te->e_tol = etol;
        ks_curve **slot = &te->edge;
        if (null_only ? tw != nullptr : (!te->edge && tw))
            slot = &tw->edge;
        if (*slot)
            free_curve(*slot);
        *slot = crv;
        if (null_only && slot != &te->edge && te->edge)
            free_curve(te->edge);
        check_direction(te);
        check_direction(tw);
    });
    return failures;
}

} // namespace

int KSI_extract2dBoundaries(ks_face *face, ks_list *list)
{
    if (!face)
        return -1;
    if (!list)
        return 0;
    each_edge(face, [&](ks_tedge *te, ks_surface *srf) {
        if (!te->pedge || ks_q_pcrv_on_srf_bnd(te->pedge, srf) != 0)
            return;
        ks_spline *s = ks_bs_crv(te->pedge);
        if (!s)
            return;
        const int before = list->length;
        ks_add_link(list, s, 0);
        if (list->length == before)
            free_spline(s);
    });
    return 0;
}

int KSI_deleteAll3dBoundaries(ks_face *face)
{
    if (!face)
        return 1;
    each_edge(face, [&](ks_tedge *te, ks_surface *) {
        if (te->edge)
            free_curve(te->edge);
        else if (te->twin && te->twin->edge)
            free_curve(te->twin->edge);
    });
    return 0;
}

int KSI_update3dBoundaries(ks_face *face) { return update(face, false); }

int KSI_updateNull3dBoundaries(ks_face *face) { return update(face, true); }
