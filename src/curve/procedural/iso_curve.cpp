/*
 * Derives curves from a surface's control net: iso-curves at a fixed u or v, the sides of the
 * domain, and the matching lines in the parameter plane. One routine serves both directions by
 * walking the grid through pointers to members; it finds the span holding the parameter, then
 * copies one row of control points or blends p + 1 rows with basis values. Side curves build on it
 * and are reversed where needed to run around the domain, then wrapped or appended as curves. Two
 * separate helpers load control points four doubles apart and evaluate one span from that layout.
 */
#include "curve/procedural/iso_curve.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/spline_knots.h"
#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/layer_operations.h"
#include "object/point/box.h"
#include "object/surface/surface_predicates.h"

namespace {

// Walking the grid: "fixed" is the direction of the fixed parameter, "along"
// the direction the iso-curve runs in.
struct Walk {
    // For a curve at u = x, fnext is unext, anext is vnext and knot is u; at v = x the two
    // directions swap.
    ks_snode *ks_snode::*fnext;
    ks_snode *ks_snode::*fprev;
    ks_snode *ks_snode::*anext;
    double *ks_snode::*knot; // knot of the fixed direction
};

// Multiplicity is counted by pointer: the nodes of a multiple knot share one double, and equal
// values in separate doubles count as separate knots. The node c may sit anywhere in the run,
// hence the rewind first.
int run_length(const ks_snode *c, const Walk &w)
{
    const double *t = c->*w.knot;
    const ks_snode *a = c;
    while (a->*w.fprev && (a->*w.fprev)->*w.knot == t)
        a = a->*w.fprev;
    int count = 0;
    for (; a && a->*w.knot == t; a = a->*w.fnext)
        ++count;
    return count;
}

// The m + 1 non-zero B-spline basis values at x on the span whose knots are
// t[0] .. t[2m - 1] (the span itself between t[m - 1] and t[m]).
void basis(const double *t, int m, double x, double *N, double *left, double *right)
{
    // Each round raises the degree by one in place, with saved carrying the part that belongs to
    // the next value. For m = 2, t = 0, 0, 1, 1 and x = 0.25, round one gives 0.75, 0.25 and round
    // two 0.5625, 0.375, 0.0625, which sum to 1.
    N[0] = 1.0;
    for (int j = 1; j <= m; ++j) {
        left[j] = x - t[m - j];
        right[j] = t[m - 1 + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double den = right[r + 1] + left[j - r];
            const double temp = den != 0.0 ? N[r] / den : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

} // namespace

extern "C" {

// Shape and parameter are checked before a new spline is built. After that, every failure deletes
// out only if it was made here; a given bs stays with the caller, though control points may
// already have been written to it if the net turns out too short.
ks_spline *ks_bs_srf_u_v(int dir, double x, ks_surface *srf, ks_spline *bs)
{
    if (!srf || !srf->node0 || !srf->noden || srf->dim < 1)
        return nullptr;
    const bool at_u = dir == 0;
    const Walk w = at_u ? Walk{&ks_snode::unext, &ks_snode::uprev, &ks_snode::vnext, &ks_snode::u}
                        : Walk{&ks_snode::vnext, &ks_snode::vprev, &ks_snode::unext, &ks_snode::v};
    const int p = at_u ? srf->mu : srf->mv;
    const int nf = at_u ? srf->nu : srf->nv;
    const int mc = at_u ? srf->mv : srf->mu;
    const int nc = at_u ? srf->nv : srf->nu;
    const int crat = at_u ? srf->ratv : srf->ratu;
    const int form = at_u ? srf->formu : srf->formv;
    ks_snode *n0 = srf->node0;
    if (p < 1 || nf < 1 || !(n0->*w.knot))
        return nullptr;

    // The node of the domain end in node0's row (column).
    ks_snode *end = n0;
    // The far node noden is the domain's opposite corner, so the end of node0's own row is reached
    // by counting nf steps instead.
    for (int i = 0; i < nf && end; ++i)
        end = end->*w.fnext;
    if (!end || !(end->*w.knot))
        return nullptr;
    const double lo = *(n0->*w.knot), hi = *(end->*w.knot);
    // On a closed domain [0, 4], x = 5 becomes 1.
    if (form != 0)
        ks_period_shift(lo, hi, &x);

    // The non-empty span holding x, clamped to the first and the last one.
    ks_snode *span = nullptr;
    for (ks_snode *c = n0; c && c != end; c = c->*w.fnext) {
        ks_snode *nx = c->*w.fnext;
        if (!nx || !(nx->*w.knot) || !(c->*w.knot))
            return nullptr;
        // Neighbours sharing a knot double bound an empty span. On knots 0, 1, 2, x = 1 stops at
        // span [1, 2], while x = 2 never passes the test below and ends with that same last span,
        // where it equals h.
        if (nx->*w.knot == c->*w.knot)
            continue;
        span = c;
        if (x < *(nx->*w.knot))
            break;
    }
    if (!span)
        return nullptr;
    ks_snode *upper = span->*w.fnext;
    const double l = *(span->*w.knot), h = *(upper->*w.knot);
    // The search also settles on an end span for an x outside the domain, so the range is enforced
    // here.
    if (x < l - KS_tol_knot || x > h + KS_tol_knot)
        return nullptr;

    // A knot of full multiplicity: the curve is the control row (column) of
    // the last node of its run.
    ks_snode *copy_from = nullptr;
    if (std::fabs(x - l) <= KS_tol_knot) {
        x = l;
        // The span's start is the last node of its run, because the next node holds another
        // double, so its row can be copied directly.
        if (run_length(span, w) >= p)
            copy_from = span;
    } else if (std::fabs(h - x) <= KS_tol_knot) {
        x = h;
        if (run_length(upper, w) >= p) {
            copy_from = upper;
            // Here upper is the first node of its run, so the walk goes on to the last. For a
            // clamped cubic of one span, upper is node 1, the run covers nodes 1 to 3, and row 3
            // is the one copied.
            while (copy_from->*w.fnext && (copy_from->*w.fnext)->*w.knot == upper->*w.knot)
                copy_from = copy_from->*w.fnext;
        }
    }

    const int dim = srf->dim;
    const bool rational = srf->ratu || srf->ratv;
    // A value of -1 means the stored coordinates are already multiplied by the weight, 1 that they
    // are not, and 0 that there is no weight.
    const int srat = (srf->ratu == -1 || srf->ratv == -1) ? -1 : (rational ? 1 : 0);

    ks_spline *out = bs;
    if (out) {
        // The caller's spline must match in every count, because the loop below fills its nodes
        // one by one without resizing anything.
        if (out->dim != dim || out->m != mc || out->n != nc || out->rat != crat || !out->node0)
            return nullptr;
    } else {
        out = at_u ? ks_bld_bs_srf_v(srf, 0) : ks_bld_bs_srf_u(srf, 0);
        if (!out)
            return nullptr;
    }

    ks::scratch<> N(p + 1), left(p + 1), right(p + 1), knots(2 * p), acc(dim + 1), tmp(dim + 1);
    if (!N || !left || !right || !knots || !acc || !tmp) {
        if (!bs)
            ks_delete(reinterpret_cast<ks_ob **>(&out));
        return nullptr;
    }
    if (!copy_from) {
        // For p = 3, knots[2] is the span's start and knots[3] its end, with two more knots on
        // either side, which is the order basis expects.
        const ks_snode *c = span;
        for (int k = p - 1; k >= 0; --k, c = c->*w.fprev)
            knots.get()[k] = *(c->*w.knot);
        c = span->*w.fnext;
        for (int k = p; k < 2 * p; ++k, c = c->*w.fnext)
            knots.get()[k] = *(c->*w.knot);
        basis(knots.get(), p, x, N.get(), left.get(), right.get());
    }

    // One curve control point per row (column) of the control region.
    ks_snode *col = copy_from ? copy_from : span;
    ks_snode *heads[65];
    ks_snode **nodes = heads;
    void *big = nullptr;
    const size_t bytes = sizeof(ks_snode *) * static_cast<size_t>(p + 1);
    // Degrees up to 64 use the local array; only higher ones need memory.
    if (p + 1 > 65) {
        big = ks_al_mem(bytes);
        if (!big) {
            if (!bs)
                ks_delete(reinterpret_cast<ks_ob **>(&out));
            return nullptr;
        }
        nodes = static_cast<ks_snode **>(big);
    }
    const int count = copy_from ? 1 : p + 1;
    // These are neighbours across the fixed direction. After each curve control point all of them
    // move one step along anext together, so they stay in one line of the grid.
    for (int i = 0; i < count; ++i) {
        nodes[i] = col;
        col = col ? col->*w.fnext : nullptr;
    }

    bool ok = true;
    for (ks_cnode *c = out->node0; c; c = c->next) {
        if (!c->Pw) {
            ok = false;
            break;
        }
        // Runs before any read in each round, since stepping along anext can leave a null node
        // when the net is shorter than the curve.
        for (int i = 0; i < count; ++i)
            if (!nodes[i] || !nodes[i]->Pw)
                ok = false;
        if (!ok)
            break;
        if (copy_from) {
            ks_V_Pw_copy(nodes[0]->Pw, srat, c->Pw, crat, dim);
        } else {
            const int width = rational ? dim + 1 : dim;
            for (int e = 0; e < width; ++e)
                acc.get()[e] = 0.0;
            for (int i = 0; i <= p; ++i) {
                const double *P = nodes[i]->Pw;
                const double b = N.get()[i];
                // Blending has to happen on coordinates times weight. With b = 0.5 for both,
                // coordinates 0 and 4 and weights 1 and 3, the sum is 6 and the weight 2, so the
                // point is 3; averaging the coordinates alone would give 2.
                if (srat == 1) {
                    for (int e = 0; e < dim; ++e)
                        acc.get()[e] += b * P[e] * P[dim];
                    acc.get()[dim] += b * P[dim];
                } else {
                    for (int e = 0; e < width; ++e)
                        acc.get()[e] += b * P[e];
                }
            }
            if (rational) {
                // Dividing returns the point to plain coordinates plus weight, the form announced
                // by the flag 1 passed to ks_V_Pw_copy. A zero weight leaves the sums undivided.
                const double W = acc.get()[dim];
                for (int e = 0; e < dim; ++e)
                    tmp.get()[e] = W != 0.0 ? acc.get()[e] / W : acc.get()[e];
                tmp.get()[dim] = W;
                ks_V_Pw_copy(tmp.get(), 1, c->Pw, crat, dim);
            } else {
                ks_V_Pw_copy(acc.get(), 0, c->Pw, crat, dim);
            }
        }
        for (int i = 0; i < count; ++i)
            nodes[i] = nodes[i]->*w.anext;
    }
    if (big)
        ks_dal_mem(&big, bytes);
    if (!ok) {
        if (!bs)
            ks_delete(reinterpret_cast<ks_ob **>(&out));
        return nullptr;
    }
    // A given bs may still carry a box of its former control points.
    if (out->box)
        ks_boxdel(out);
    out->node = out->node0;
    return out;
}

ks_spline *ks_bs_srf_u(double x, ks_surface *srf, ks_spline *bs)
{
    return ks_bs_srf_u_v(0, x, srf, bs);
}

ks_spline *ks_bs_srf_v(double x, ks_surface *srf, ks_spline *bs)
{
    return ks_bs_srf_u_v(1, x, srf, bs);
}

namespace {

void drop_spline(ks_spline *bs)
{
    ks_delete(reinterpret_cast<ks_ob **>(&bs));
}

// Wraps a spline as a curve; a spline built by the caller's callee (owned)
// is freed when the curve cannot be made.
ks_curve *wrap(ks_spline *bs, bool owned)
{
    if (!bs)
        return nullptr;
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv && owned)
        drop_spline(bs);
    return crv;
}

// The nodes node0 and noden are opposite corners of the domain, so two nodes supply all four
// bounds. The outputs stay unset when the answer is false.
bool domain(const ks_surface *srf, double *umin, double *umax, double *vmin, double *vmax)
{
    if (!srf || !srf->node0 || !srf->noden)
        return false;
    const ks_snode *a = srf->node0, *b = srf->noden;
    if (!a->u || !a->v || !b->u || !b->v)
        return false;
    *umin = *a->u;
    *vmin = *a->v;
    *umax = *b->u;
    *vmax = *b->v;
    return true;
}

} // namespace

ks_curve *ks_crv_srf_u(double x, ks_surface *srf, ks_spline *bs)
{
    // A null bs tells wrap that the spline was made by this call and is its to free on failure.
    return wrap(ks_bs_srf_u(x, srf, bs), bs == nullptr);
}

ks_curve *ks_crv_srf_v(double x, ks_surface *srf, ks_spline *bs)
{
    return wrap(ks_bs_srf_v(x, srf, bs), bs == nullptr);
}

ks_spline *ks_bs_srf_e(ks_surface *srf, int e)
{
    double umin, umax, vmin, vmax;
    if (e < 0 || e > 3 || !domain(srf, &umin, &umax, &vmin, &vmax) || ks_q_srf_sing(srf, e))
        return nullptr;
    // At a clamped side the iso-curve is the boundary row copied; otherwise it
    // is the curve of the net at the domain's end.
    ks_spline *bs = nullptr;
    switch (e) {
    case 0:
        bs = ks_bs_srf_v(vmin, srf, nullptr);
        break;
    case 1:
        bs = ks_bs_srf_u(umax, srf, nullptr);
        break;
    case 2:
        bs = ks_bs_srf_v(vmax, srf, nullptr);
        break;
    default:
        bs = ks_bs_srf_u(umin, srf, nullptr);
        break;
    }
    if (!bs)
        return nullptr;
    // Side 1 ends at (umax, vmax), so side 2 must start there and run back to umin, and side 3
    // must then come down to vmin. Without the reversal the four sides would not join head to
    // tail.
    if (e >= 2) {
        if (ks_bs_rev_dir(bs) != 0) {
            drop_spline(bs);
            return nullptr;
        }
        ks_bs_re_par(e == 2 ? umin : vmin, bs);
        // Mirroring and shifting the knots rounds: the ends must be the
        // domain's own values, or the curve's ends miss the corners the
        // neighbouring sides reach exactly.
        if (bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->node0->t != bs->noden->t) {
            *bs->node0->t = e == 2 ? umin : vmin;
            *bs->noden->t = e == 2 ? umax : vmax;
        }
    }
    // An iso-curve keeps the surface's own knots beyond the domain, so along a periodic direction
    // its ends are not clamped until this step.
    if (ks_bs_mek(bs, 0) != 0) {
        drop_spline(bs);
        return nullptr;
    }
    if (bs->m == 1) {
        bs->ctype = KS_LINE;
    } else {
        // The surface is classified only for quadratics; other degrees get type 0 and go to
        // ks_set_type_bs.
        const int type = bs->m == 2 ? ks__layer_operations()->ks_get_srf_type(srf) : 0;
        if (type >= 2 && type <= 5)
            bs->ctype = KS_CIRCLE;
        else
            ks_set_type_bs(bs);
    }
    return bs;
}

ks_curve *ks_crv_srf_e(ks_surface *srf, int e)
{
    return wrap(ks_bs_srf_e(srf, e), true);
}

ks_curve *ks_crv_srf(ks_surface *srf)
{
    double umin, umax, vmin, vmax;
    if (!domain(srf, &umin, &umax, &vmin, &vmax))
        return nullptr;
    ks_curve *crv = ks_bld_crv(srf->dim);
    if (!crv)
        return nullptr;
    for (int e = 0; e < 4; ++e) {
        // Must be tested before the call: ks_bs_srf_e answers null for a collapsed side as well,
        // and null is treated below as a failure of the whole curve.
        if (ks_q_srf_sing(srf, e))
            continue;
        ks_spline *bs = ks_bs_srf_e(srf, e);
        if (!bs) {
            ks_db_crv(&crv);
            return nullptr;
        }
        ks_crv_app_bs(crv, bs);
    }
    return crv;
}

// Knots ascend on every side, even where the line runs backwards. On the domain [0, 2] x [0, 1],
// side 2 goes from (2, 1) to (0, 1) on knots 0 and 2, so knot value 0.5 means u = 1.5, in step
// with the mirrored knots of ks_bs_srf_e.
ks_spline *ks_bs_srf_uv_e(ks_surface *srf, int e)
{
    double umin, umax, vmin, vmax;
    if (!domain(srf, &umin, &umax, &vmin, &vmax))
        return nullptr;
    double from[2], to[2], k0, k1;
    switch (e) {
    case 0:
        from[0] = umin, from[1] = vmin, to[0] = umax, to[1] = vmin, k0 = umin, k1 = umax;
        break;
    case 1:
        from[0] = umax, from[1] = vmin, to[0] = umax, to[1] = vmax, k0 = vmin, k1 = vmax;
        break;
    case 2:
        from[0] = umax, from[1] = vmax, to[0] = umin, to[1] = vmax, k0 = umin, k1 = umax;
        break;
    default:
        from[0] = umin, from[1] = vmax, to[0] = umin, to[1] = vmin, k0 = vmin, k1 = vmax;
        break;
    }
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, KS_LINE, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_cnode *a = bs->node0;
    ks_cnode *b = a ? a->next : nullptr;
    // Both ends need a knot double of their own, or storing k1 would overwrite k0.
    if (!a || !b || !a->t || !b->t || a->t == b->t || !a->Pw || !b->Pw) {
        drop_spline(bs);
        return nullptr;
    }
    *a->t = k0;
    *b->t = k1;
    for (int i = 0; i < 2; ++i) {
        a->Pw[i] = from[i];
        b->Pw[i] = to[i];
    }
    if (bs->box)
        ks_boxdel(bs);
    ks_mmbox *box = ks_bld_mmbox(2);
    if (!box) {
        drop_spline(bs);
        return nullptr;
    }
    // Sides 2 and 3 run towards smaller values, so the ends are ordered per coordinate; for a
    // straight line they are the exact box.
    for (int i = 0; i < 2; ++i) {
        box->min[i] = from[i] < to[i] ? from[i] : to[i];
        box->max[i] = from[i] < to[i] ? to[i] : from[i];
    }
    bs->box = box;
    bs->node = bs->node0;
    return bs;
}

ks_curve *ks_crv_srf_uv_e(ks_surface *srf, int e)
{
    return wrap(ks_bs_srf_uv_e(srf, e), true);
}

ks_curve *ks_crv_srf_uv(ks_surface *srf)
{
    double umin, umax, vmin, vmax;
    if (!domain(srf, &umin, &umax, &vmin, &vmax))
        return nullptr;
    ks_curve *crv = ks_bld_crv(2);
    if (!crv)
        return nullptr;
    // No side is skipped here: one that collapses to a point in space is still a full line in the
    // parameter plane. This curve can therefore hold more splines than that of ks_crv_srf.
    for (int e = 0; e < 4; ++e) {
        ks_spline *bs = ks_bs_srf_uv_e(srf, e);
        if (!bs) {
            ks_db_crv(&crv);
            return nullptr;
        }
        ks_crv_app_bs(crv, bs);
    }
    return crv;
}

// With dim at most 3, the weight at position dim still fits into the four doubles of a point.
int ks_ld_uv_coef(int m, const ks_snode *node, int forward, int rational, int along_u, double *out,
                  int dim)
{
    if (!node || !out || m < 0 || dim < 1 || dim > 3)
        return -1;
    const ks_snode *c = node;
    for (int i = 0; i <= m; ++i) {
        if (!c || !c->Pw)
            return -1;
        // With m = 2 and forward unset, the points land at offsets 8, 4 and 0.
        double *dst = out + 4 * (forward ? i : m - i);
        const double *P = c->Pw;
        if (rational == 1) {
            for (int e = 0; e < dim; ++e)
                dst[e] = P[e] * P[dim];
            dst[dim] = P[dim];
        } else {
            const int width = rational ? dim + 1 : dim;
            for (int e = 0; e < width; ++e)
                dst[e] = P[e];
        }
        c = along_u ? c->unext : c->vnext;
    }
    return 0;
}

// Each level overwrites P from the front, which works because point j needs only itself and point
// j + 1, not yet updated in that level. A knot of multiplicity s saves s levels; with s = m the
// first control point is the answer.
void ks_eval_sp_ary(double x, int s, const double *t, double *P, int m, int rational, double *out,
                    int dim)
{
    if (!t || !P || !out || m < 0 || dim < 1)
        return;
    const int width = rational ? dim + 1 : dim;
    const int levels = m - s;
    for (int i = 0; i < levels; ++i) {
        for (int j = 0; j <= levels - 1 - i; ++j) {
            const double lo = t[j - m + i + 1], hi = t[j + 1];
            // For m = 2, t[-1] .. t[2] = 0, 0, 1, 1, x = 0.25 and points 0, 1, 0, level one gives
            // 0.25 and 0.75 and level two 0.375. Coinciding knots take the later point instead of
            // dividing by zero.
            const double c = hi != lo ? (x - lo) / (hi - lo) : 1.0;
            double *a = P + 4 * j;
            const double *b = a + 4;
            for (int e = 0; e < width; ++e)
                a[e] = (1.0 - c) * a[e] + c * b[e];
        }
    }
    // The division comes last, since the levels above must blend homogeneous values.
    if (rational) {
        const double w = P[dim];
        const double d = w != 0.0 ? w : 1.0;
        for (int e = 0; e < dim; ++e)
            out[e] = P[e] / d;
        out[dim] = w;
    } else {
        for (int e = 0; e < dim; ++e)
            out[e] = P[e];
    }
}

} // extern "C"
