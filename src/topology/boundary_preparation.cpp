// Boundary preparation: closing pedge gaps and dividing pedge splines into
// pieces whose control polygons are monotone in u and in v.
#include "topology/boundary_preparation.h"

#include <cmath>

#include "curve/lines_circles.h"
#include "curve/spline_extend.h"
#include "curve/spline_split.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "surface_intersect/pole_test.h"
#include "topology/topology_builders.h"

namespace {

constexpr int kPrepRoutine = 6156;

// With rat negative the node stores coordinates already multiplied by the weight, so they are
// divided out: Pw = (6, 4, 2) in two dimensions reads as (3, 2). With rat positive they are stored
// plain beside the weight.
double coord(const ks_spline *bs, const ks_cnode *nd, int k)
{
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    return bs->rat < 0 && w != 0.0 ? nd->Pw[k] / w : nd->Pw[k];
}

// Inverse of coord: the weight stays as it is and x is multiplied by it only where the node stores
// weighted coordinates.
void set_coord(const ks_spline *bs, ks_cnode *nd, int k, double x)
{
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    nd->Pw[k] = bs->rat < 0 ? x * w : x;
}

// Nodes past the last control point carry knots but no Pw, so the walk stops at the last node that
// still has one.
ks_cnode *last_cp(const ks_spline *bs)
{
    ks_cnode *nd = bs->node0;
    while (nd && nd->next && nd->next->Pw)
        nd = nd->next;
    return nd;
}

void drop_box(void *ob)
{
    ks_boxdel(static_cast<ks_ob *>(ob));
}

// The leg from the end node a to its neighbour b made exactly axis-parallel
// when it nearly is: b takes a's coordinate in the first such axis.
void snap_leg(ks_spline *bs, const ks_cnode *a, ks_cnode *b)
{
    // At most one axis is snapped, and an axis that already agrees exactly also ends the search.
    // Snapping both could pull b onto a and leave a leg of no length.
    for (int k = 0; k < 2; ++k)
        if (std::fabs(coord(bs, b, k) - coord(bs, a, k)) < KS_tol_mach10) {
            if (coord(bs, b, k) != coord(bs, a, k)) {
                set_coord(bs, b, k, coord(bs, a, k));
                drop_box(bs);
            }
            break;
        }
}

// Nearly axis-parallel end legs made exactly axis-parallel.
void snap_start(ks_spline *bs)
{
    // At degree 1 the neighbour is itself a point of the curve, so moving it would change the
    // shape well beyond the end tangent; such splines are left as they are.
    if (!bs || bs->m <= 1 || !bs->node0 || !bs->node0->next || !bs->node0->next->Pw)
        return;
    snap_leg(bs, bs->node0, bs->node0->next);
}

void snap_end(ks_spline *bs)
{
    if (!bs || bs->m <= 1 || !bs->node0)
        return;
    ks_cnode *a = last_cp(bs);
    if (!a || a == bs->node0)
        return;
    snap_leg(bs, a, a->prev);
}

// Polygon code of count control points from node nd in coordinate k: 1
// non-decreasing, -1 non-increasing, 2 constant, 0 not monotone.
int poly_code(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    // Each step is judged alone and steps below KS_tol_knot count as flat. Values 0, 1, 1, 3 give
    // 1, while 0, 2, 1 give 0.
    bool rise = false, fall = false;
    for (int i = 1; i < count && nd && nd->next && nd->next->Pw; ++i, nd = nd->next) {
        const double d = coord(bs, nd->next, k) - coord(bs, nd, k);
        if (std::fabs(d) < KS_tol_knot)
            continue;
        if (d > 0)
            rise = true;
        else
            fall = true;
    }
    if (rise && fall)
        return 0;
    return rise ? 1 : (fall ? -1 : 2);
}

// Start / end direction of count control points from nd in coordinate k.
int start_dir(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    // Flat legs are skipped, so the answer is the sign of the first leg that really moves, and 0
    // when none does.
    for (int i = 1; i < count && nd && nd->next && nd->next->Pw; ++i, nd = nd->next) {
        const double d = coord(bs, nd->next, k) - coord(bs, nd, k);
        if (std::fabs(d) >= KS_tol_knot)
            return d > 0 ? 1 : -1;
    }
    return 0;
}

int end_dir(const ks_spline *bs, const ks_cnode *nd, int count, int k)
{
    // Walks out to the last of the count points first, then back, so that the last moving leg
    // decides.
    const ks_cnode *e = nd;
    for (int i = 1; i < count && e->next && e->next->Pw; ++i)
        e = e->next;
    for (; e != nd; e = e->prev) {
        const double d = coord(bs, e, k) - coord(bs, e->prev, k);
        if (std::fabs(d) >= KS_tol_knot)
            return d > 0 ? 1 : -1;
    }
    return 0;
}

// Bezier values and weights of the quadratic span starting at node s in
// coordinate k.
bool quad_bez(const ks_spline *bs, const ks_cnode *s, int k, double B[3], double W[3])
{
    // The span runs from ta to tc and is shaped by p0, p1 and p2. The knots on either side, tl and
    // tr, are needed too, so a node without them is refused.
    const ks_cnode *p0 = s, *p1 = s->next, *p2 = p1 ? p1->next : nullptr;
    if (!p1 || !p1->Pw || !p2 || !p2->Pw || !s->prev || !s->prev->t || !p1->next)
        return false;
    const double ta = *s->t, tc = *p1->t, tl = *s->prev->t, tr = *p2->t;
    auto w = [&](const ks_cnode *n) { return bs->rat ? n->Pw[bs->dim] : 1.0; };
    auto blend = [&](const ks_cnode *a, double fa, const ks_cnode *b, double fb, double *x,
                     double *wt) {
        // Knot insertion done on weighted coordinates, with the new weight divided out at the end.
        // For equal weights and knots 0, 1, 2 the start value is midway between p0 and p1.
        const double s2 = fa + fb;
        *wt = (fa * w(a) + fb * w(b)) / s2;
        *x = (fa * w(a) * coord(bs, a, k) + fb * w(b) * coord(bs, b, k)) / s2 / *wt;
    };
    B[1] = coord(bs, p1, k);
    W[1] = w(p1);
    // A double knot at an end means the control point there is already the Bezier end point. The
    // middle Bezier point is p1 in either case.
    if (tl == ta) {
        B[0] = coord(bs, p0, k);
        W[0] = w(p0);
    } else
        blend(p0, tc - ta, p1, ta - tl, &B[0], &W[0]);
    if (tr == tc) {
        B[2] = coord(bs, p2, k);
        W[2] = w(p2);
    } else
        blend(p1, tr - tc, p2, tc - ta, &B[2], &W[2]);
    return true;
}

// Parameter of the extremum of coordinate k inside the quadratic span at s,
// or a negative value when there is none inside.
double quad_extremum(const ks_spline *bs, const ks_cnode *s, int k)
{
    double B[3], W[3];
    if (!quad_bez(bs, s, k, B, W))
        return -1.0;
    // The derivative's numerator, divided by a common factor of the weights, is A(1-x)^2 + 2M
    // x(1-x) + K x^2, that is D x^2 - 2(A-M) x + A. Its roots in x are the extrema.
    const double A = (B[0] - B[1]) / W[2], M = (B[0] - B[2]) / (2.0 * W[1]),
                 K = (B[1] - B[2]) / W[0];
    const double D = A - 2.0 * M + K;
    double roots[2];
    int nr = 0;
    // Without a quadratic term one root is left. Values 0, 1, 0 with unit weights give A = -1, M =
    // 0, K = 1, so D = 0 and the root is 0.5.
    if (std::fabs(D) < KS_tol_mach10) {
        if (A != M)
            roots[nr++] = A / (2.0 * (A - M));
    } else {
        const double disc = M * M - K * A;
        if (disc >= 0.0) {
            const double r = std::sqrt(disc);
            roots[nr++] = (A - M + r) / D;
            roots[nr++] = (A - M - r) / D;
        }
    }
    const double ta = *s->t, tc = *s->next->t;
    double best = -1.0;
    for (int i = 0; i < nr; ++i)
        if (roots[i] > 0.0 && roots[i] < 1.0 && (best < 0.0 || roots[i] < best))
            best = roots[i];
    // The root is local to the span, from 0 to 1, and is mapped back to the spline's own
    // parameter.
    return best < 0.0 ? -1.0 : ta + (tc - ta) * best;
}

// The parameter where the spline's control polygon first stops being
// monotone in u or in v after its start, or its end when it never does.
// *ok false when a span of degree 3 or more is not monotone in its
// B-spline polygon (no division is attempted there).
double mono_end(const ks_spline *bs, bool *ok)
{
    *ok = true;
    const int m = bs->m;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    int prev[2] = {0, 0};
    bool first = true;
    for (const ks_cnode *s = bs->node0; s && s != bs->noden; s = s->next) {
        // Repeated knots make spans of no length, which have no direction to compare.
        if (*s->next->t == *s->t)
            continue;
        int sd[2], ed[2];
        if (m >= 3) {
            for (int k = 0; k < 2; ++k) {
                const int c = poly_code(bs, s, m + 1, k);
                if (c == 0) {
                    *ok = false;
                    return t1;
                }
                // A constant coordinate counts as direction 0, in line with what start_dir and
                // end_dir give for lower degrees.
                sd[k] = ed[k] = c == 2 ? 0 : c;
            }
        } else {
            for (int k = 0; k < 2; ++k) {
                sd[k] = start_dir(bs, s, m + 1, k);
                ed[k] = end_dir(bs, s, m + 1, k);
            }
        }
        // A turn exactly at a knot: this span sets out in another direction than the last one
        // ended, so the cut belongs at the knot. Going from rising to flat counts as a change too.
        if (!first && (sd[0] != prev[0] || sd[1] != prev[1]))
            return *s->t;
        first = false;
        if (m == 2) {
            double e = -1.0;
            // Start and end directions differ only when the two legs run opposite ways, so the
            // turn lies inside the span. When both u and v turn, the earlier one wins.
            for (int k = 0; k < 2; ++k)
                if (ed[k] != sd[k]) {
                    const double x = quad_extremum(bs, s, k);
                    // An extremum at the spline's own start is passed over; after a cut there, the
                    // remaining piece would otherwise report the same place again.
                    if (x > t0 + KS_tol_knot && (e < 0.0 || x < e))
                        e = x;
                }
            if (e >= 0.0)
                return e;
        }
        prev[0] = ed[0];
        prev[1] = ed[1];
    }
    return t1;
}

int report(int location, int *err)
{
    int code = location;
    const int r = ks_error(kPrepRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
    // The code is handed to the error hook by address, and *err is kept non-zero even if it comes
    // back as 0.
    if (err)
        *err = code ? code : 1;
    return r;
}

// Closing one joint between tedge A and its successor B.
int close_joint(ks_tedge *A, ks_tedge *B, ks_surface *srf)
{
    // Gives -1 when a joint lacks the curves or control points to work on, -3 when a bridging
    // tedge could not be made, 20 when one was inserted, 0 when the ends already agree, and
    // otherwise a class for the size of a gap that was closed.
    if (!A->pedge || !B->pedge || !A->pedge->bs0 || !B->pedge->bs0)
        return -1;
    // The splines are linked so that the first one's prev is the last, which makes E the point
    // where A ends and S the point where B starts.
    ks_spline *sa = A->pedge->bs0->prev, *sb = B->pedge->bs0;
    ks_cnode *E = last_cp(sa), *S = sb->node0;
    if (!E || E == sa->node0 || !S || !S->next || !S->next->Pw)
        return -1;
    ks_cnode *E1 = E->prev, *S1 = S->next;
    const double e[2] = {coord(sa, E, 0), coord(sa, E, 1)};
    const double s[2] = {coord(sb, S, 0), coord(sb, S, 1)};
    // On a side of the surface that collapses to a point, two distant parameter points can be the
    // same place in space. Such a gap is bridged with a line along that side instead of moving the
    // ends together.
    if (srf && std::hypot(e[0] - s[0], e[1] - s[1]) > KS_tol_dist) {
        int fe[4] = {0, 0, 0, 0}, fs[4] = {0, 0, 0, 0};
        if (ks_q_srf_singular_pt(srf, e, fe) && ks_q_srf_singular_pt(srf, s, fs)) {
            for (int i = 0; i < 4; ++i) {
                if (!(fe[i] && fs[i]))
                    continue;
                const int c = (i == 0 || i == 2) ? 0 : 1;
                // The line's parameter follows the coordinate that varies along the side. From 1
                // to 4 the range is 1 to 4; from 5 down to 2 it would be empty and becomes 5 to 8.
                double ta = e[c], tb = std::fmax(e[c], s[c]);
                if (tb - ta <= KS_tol_knot) // a range that starts at E and is not empty
                    tb = ta + std::fmax(1.0, std::fabs(s[c] - e[c]));
                ks_curve *line = ks_crv_line_t2pt(ta, tb, e, s, 2);
                if (!line)
                    return -3;
                ks_tedge *te = ks_bld_te(B, A, A->owner, nullptr, 0.0, 0, -1, 1, line,
                                         std::fmax(A->pe_tol, B->pe_tol), nullptr);
                if (!te) {
                    // No tedge took the line over, so it is released here.
                    ks_db_crv(&line);
                    return -3;
                }
                return 20;
            }
        }
    }
    int code = 0;
    ks_cnode *nodes[4] = {E1, E, S, S1};
    ks_spline *owners[4] = {sa, sa, sb, sb};
    for (int k = 0; k < 2; ++k) {
        // Tiny values become exactly 0 first, so that ends differing only by rounding about zero
        // show no gap below.
        for (int i = 0; i < 4; ++i)
            if (std::fabs(coord(owners[i], nodes[i], k)) < KS_tol_mach10 &&
                coord(owners[i], nodes[i], k) != 0.0)
                set_coord(owners[i], nodes[i], k, 0.0);
        const double ek = coord(sa, E, k), sk = coord(sb, S, k);
        const double g = std::fabs(sk - ek);
        if (!(g > 0.0))
            continue;
        code = g < KS_tol_mach10 ? 1 : g < KS_tol_knot ? 2 : g < KS_tol_dist ? 3 : 10;
        // An axis-parallel end leg must stay so. If A's leg is flat, S moves to E, taking S1 along
        // when B's leg is flat too; if only B's is flat, E moves to S. With neither flat both meet
        // halfway: 0.40 and 0.42 become 0.41.
        const bool a_flat = coord(sa, E1, k) == ek;
        const bool b_flat = sk == coord(sb, S1, k);
        if (a_flat) {
            set_coord(sb, S, k, ek);
            if (b_flat)
                set_coord(sb, S1, k, ek);
        } else if (b_flat) {
            set_coord(sb, S1, k, sk);
            set_coord(sa, E, k, sk);
        } else {
            const double mid = 0.5 * (ek + sk);
            set_coord(sa, E, k, mid);
            set_coord(sb, S, k, mid);
        }
    }
    // Moving the ends can leave a leg a rounding error off its axis, so both legs are snapped
    // again, and the boxes are dropped because control points may have moved.
    snap_end(sa);
    snap_start(sb);
    drop_box(sa);
    drop_box(sb);
    drop_box(A->pedge);
    drop_box(B->pedge);
    return code;
}

} // namespace

extern "C" {

// Works through the joints from te_first to te_last and returns the largest code of close_joint.
// Bit 1 of type adds the joint before te_first, bit 2 the one after te_last. At these outer joints
// a missing curve is tolerated, while inside the run it gives -2.
int ks_tes_pe_g0(ks_tedge *te_first, ks_tedge *te_last, ks_surface *srf, int type)
{
    if (!te_first || !te_last)
        return -1;
    int best = 0;
    if ((type & 1) && te_first->prev) {
        const int c = close_joint(te_first->prev, te_first, srf);
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
    }
    for (ks_tedge *te = te_first; te && te != te_last; te = te->next) {
        if (!te->next)
            break;
        const int c = close_joint(te, te->next, srf);
        if (c == -1)
            return -2;
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
        if (c == 20)
            te = te->next; // the inserted tedge closes the joint itself
    }
    if ((type & 2) && te_last->next) {
        const int c = close_joint(te_last, te_last->next, srf);
        if (c == -3)
            return -3;
        if (c > best)
            best = c;
    }
    return best;
}

// Closes the joints within the run first, since closing moves end control points and could upset
// pieces already divided. The joints at its two outer ends are not touched. mono is set on tedges
// that pass and is not cleared on the others.
int ks_tes_pre_bnd(ks_tedge *te_first, ks_tedge *te_last, ks_surface *srf, int *err)
{
    if (err)
        *err = 0;
    if (ks_tes_pe_g0(te_first, te_last, srf, 0) < 0)
        return report(1, err);
    for (ks_tedge *te = te_first; te; te = te->next) {
        ks_curve *crv = te->pedge;
        if (!crv || !crv->bs0) {
            te->mono = 1;
        } else {
            bool all_ok = true, changed = false;
            ks_spline *bs = crv->bs0;
            // The count is fixed before any division, and next is read before bs is cut, so the
            // new pieces are not visited a second time.
            const int n0 = crv->nbs > 0 ? crv->nbs : 1;
            int nbs = n0;
            for (int i = 0; i < n0 && bs; ++i) {
                ks_spline *next = bs->next;
                if (!ks_q_bs_mek(bs)) {
                    if (ks_bs_end_trim(*bs->node0->t, *bs->noden->t, bs) < 0)
                        return report(1, err);
                }
                snap_start(bs);
                snap_end(bs);
                bool ok = true;
                double split = *bs->node0->t;
                double e = mono_end(bs, &ok);
                // A cut must lie more than KS_tol_knot from both ends of what remains, which rules
                // out slivers and ends the loop. With turns at 0.3 and 0.7 on 0 to 1, a curve of
                // one spline ends with three.
                while (ok && e < *bs->noden->t - KS_tol_knot && e > split + KS_tol_knot) {
                    ks_spline *left = ks_bs_div(bs, e);
                    if (!left || left == bs)
                        return report(1, err);
                    // At an extremum the legs beside the cut are axis-parallel but for rounding;
                    // snapping them keeps a tiny reversal from showing up in either piece.
                    snap_end(left);
                    snap_start(bs);
                    // The division gives back the left piece and leaves bs as the right one, so
                    // the curve's head must move to the left piece when its first spline was cut.
                    if (crv->bs0 == bs)
                        crv->bs0 = left;
                    ++nbs;
                    crv->nbs = nbs;
                    changed = true;
                    split = e;
                    e = mono_end(bs, &ok);
                }
                if (!ok || e < *bs->noden->t - KS_tol_knot)
                    all_ok = false;
                // The snapping calls do not tell whether they moved a point, so a spline with a
                // non-empty range counts as changed even when it was not divided.
                if (*bs->noden->t > *bs->node0->t)
                    changed = true;
                bs = next;
            }
            crv->nbs = nbs;
            if (changed) {
                ks_set_form_crv_invalid(crv);
                drop_box(crv);
            }
            if (all_ok)
                te->mono = 1;
        }
        // te_last is itself processed, so the test comes after the work.
        if (te == te_last)
            break;
    }
    return 0;
}

// Answers 0 only when a conflict is found; 1 also covers cases where the question does not arise,
// such as an end node, degree 1 or a null argument.
int ks_mono_poly_multi_internal_knot(ks_spline *bs, ks_cnode *node)
{
    if (!bs || !node || bs->m <= 1 || node == bs->node0 || node == bs->noden || !node->t)
        return 1;
    const int m = bs->m;
    ks_cnode *a = node, *b = node;
    // Nodes of one multiple knot are known by sharing the same t pointer, not by equal values. a
    // and b become the first and last of them.
    while (a->prev && a->prev->t == node->t)
        a = a->prev;
    while (b->next && b->next->t == node->t)
        b = b->next;
    int mult = 1;
    for (ks_cnode *c = a; c != b; c = c->next)
        ++mult;
    // Only at multiplicity m does the curve pass through a control point at the knot, so that the
    // polygon can be judged separately on its two sides.
    if (mult != m || !a->Pw || !b->Pw)
        return 1;
    for (int k = 0; k < 2; ++k) {
        const int before = poly_code(bs, a, m + 1, k);
        const int after = poly_code(bs, b, m + 1, k);
        if (before == 0 || after == 0)
            return 0;
        // Only opposite directions conflict; a constant side goes with either.
        if ((before == 1 && after == -1) || (before == -1 && after == 1))
            return 0;
    }
    return 1;
}

} // extern "C"
