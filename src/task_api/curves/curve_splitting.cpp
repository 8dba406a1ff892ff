#include "task_api/curves/curve_splitting.h"

#include <cmath>
#include <initializer_list>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/curve_curve/self_crossings.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "task_api/knots/degenerate_pieces.h"

namespace {

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

double start_of(const ks_curve *c) { return *c->bs0->node0->t; }
double end_of(const ks_curve *c) { return *c->bs0->prev->noden->t; }

// The domain of a surface in one direction (0 u, 1 v), its period and
// whether it closes there.
struct Direction {
    double lo, hi;
    bool closed;
    double period() const { return hi - lo; }
};
bool surface_directions(const ks_surface *s, Direction d[2])
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u || !s->noden->v)
        return false;
    d[0] = {*s->node0->u, *s->noden->u, s->formu != 0};
    d[1] = {*s->node0->v, *s->noden->v, s->formv != 0};
    for (int i = 0; i < 2; ++i)
        if (!std::isfinite(d[i].lo) || !std::isfinite(d[i].hi) || !(d[i].hi > d[i].lo))
            d[i].closed = false;
    return d[0].closed || d[1].closed;
}

// A fresh 2-D box of the object in lo / hi; false when there is none.
bool box_of(ks_ob *ob, double lo[2], double hi[2])
{
    const ks_mmbox *b = ks_box(ob);
    if (!b || !b->min || !b->max || b->min[0] > b->max[0])
        return false;
    for (int i = 0; i < 2; ++i) {
        lo[i] = b->min[i];
        hi[i] = b->max[i];
        if (!std::isfinite(lo[i]) || !std::isfinite(hi[i]))
            return false;
    }
    return true;
}

// The straight 2-D curve from A to B over [0, 1]; null when memory runs out.
ks_curve *line2(const double A[2], const double B[2])
{
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    bs->node0->Pw[0] = A[0];
    bs->node0->Pw[1] = A[1];
    bs->noden->Pw[0] = B[0];
    bs->noden->Pw[1] = B[1];
    ks_curve *c = ks_crv_bs(bs);
    if (!c)
        drop(bs);
    return c;
}

// Splits the uv curve where it properly crosses the iso line at c in
// direction dir (0 the line u = c, 1 the line v = c) running across from
// lo to hi.  The number of splits, -1 when the intersection fails.  The
// curve keeps its record and its parameter range.
int split_along_iso(ks_curve *crv, int dir, double c, double lo, double hi)
{
    double A[2], B[2];
    A[dir] = B[dir] = c;
    A[1 - dir] = lo;
    B[1 - dir] = hi;
    ks_curve *line = line2(A, B);
    if (!line)
        return -1;
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(crv, line, KS_tol_knot, nullptr);
    int err = h ? 0 : 1;
    if (h)
        ks_x_crv_crv_eps(h, &err);
    drop(line);
    if (err) {
        ks_db_ccxh_eps(&h);
        return -1;
    }
    int splits = 0;
    const ks_ccxd_eps *r = h->ccxd0;
    for (long i = 0; r && i < (1L << 24); ++i) {
        const double s = r->s;
        if (r->dist < KS_tol_knot && r->md_A_to_B && r->md_B_to_A && !r->parallel && std::isfinite(s)) {
            double P[3], Dr[3] = {0, 0, 0}, Dl[3] = {0, 0, 0};
            const bool ok = ks_eval1_1(s, crv, P, Dr) >= 0 && ks_evalb1_1(s, crv, P, Dl) >= 0;
            const double a = Dr[dir], b = Dl[dir];
            const double t0 = start_of(crv), t1 = end_of(crv);
            if (ok && std::fabs(a) > KS_tol_knot && std::fabs(b) > KS_tol_knot && (a > 0) == (b > 0) &&
                s > t0 + KS_tol_knot && s < t1 - KS_tol_knot) {
                ks_curve *front = static_cast<ks_curve *>(ks_divide1(crv, s));
                if (front && front != crv) {
                    // Put the front piece back in front of the rest while
                    // the caller's curve record stays the one holding it.
                    ks_crv_rev_dir(crv);
                    ks_crv_rev_dir(front);
                    front->form = 0;
                    ks_crv_combine(crv, front);
                    ks_crv_rev_dir(crv);
                    ks_crv_re_par(t0, crv);
                    drop(front);
                    ++splits;
                }
            }
        }
        r = r->next;
        if (r == h->ccxd0)
            break;
    }
    ks_db_ccxh_eps(&h);
    return splits;
}

// The whole number of periods that brings x to at least lo (up > 0) or to
// at most hi (up < 0), counted as repeated steps of one period would.
double periods_into(double x, double lo, double hi, double p)
{
    if (x < lo) {
        double k = std::ceil((lo - x) / p);
        if (x + k * p < lo)
            k += 1.0;
        return k;
    }
    if (x > hi) {
        double k = std::ceil((x - hi) / p);
        if (x - k * p > hi)
            k += 1.0;
        return -k;
    }
    return 0.0;
}

} // namespace

extern "C" int KSI_splitCurveTol(ks_curve **curve, double t, double tol)
{
    if (!curve || !*curve || !(*curve)->bs0 || !std::isfinite(t) || !std::isfinite(tol))
        return -1;
    ks_curve *crv = *curve;
    if (!crv->bs0->node0 || !crv->bs0->prev || !crv->bs0->prev->noden)
        return -1;
    if (t <= start_of(crv) + tol || t >= end_of(crv) - tol)
        return -2;
    const ks_spline *bs = crv->bs0;
    for (long i = 0; i < (1L << 24); ++i) {
        bs = bs->next;
        if (!bs || bs == crv->bs0)
            break;
        if (bs->node0 && *bs->node0->t == t)
            return -3;
    }
    ks_curve *front = ks_crv_div(crv, t);
    if (!front)
        return -3;
    if (front == crv)
        return -3;
    ks_crv_combine(front, crv);
    drop(crv);
    *curve = front;
    return 0;
}

extern "C" int KSI_splitCurve(ks_curve **curve, double t) { return KSI_splitCurveTol(curve, t, 0.001); }

extern "C" int KSI_splitSelfIntersectingCurve(ks_curve **curve)
{
    if (!curve || !*curve || (*curve)->nbs <= 0 || !(*curve)->bs0)
        return 0;
    ks_ccxh *h = ks_bld_ccxh(*curve, nullptr, nullptr);
    if (!h)
        return 0;
    int err = 0;
    ks_x_crv_self(h, &err);
    if (err || !h->ccxd0) {
        ks_db_ccxh(&h);
        return 0;
    }
    const ks_ccxd *r = h->ccxd0;
    double prev_t = 0.0;
    for (long i = 0; r && i < (1L << 24); ++i) {
        // A single split that fails leaves the curve as it was; the others
        // still go in.
        if (i == 0 || r->s != prev_t)
            KSI_splitCurve(curve, r->s);
        if (r->t != r->s)
            KSI_splitCurve(curve, r->t);
        prev_t = r->t;
        r = r->next;
        if (r == h->ccxd0)
            break;
    }
    ks_db_ccxh(&h);
    ks_curve *crv = *curve;
    KSI_removeDegenerateSplines(crv);
    // The splines still join; the curve's form is worked out again when
    // asked for.
    crv->form = crv->nbs == 1 ? crv->bs0->form : -2;
    ks_set_box_crv(crv);
    return 1;
}

extern "C" int KSI_adjustPCurveToSeam(ks_surface *surface, ks_spline *uv, ks_curve **out)
{
    if (out)
        *out = nullptr;
    if (!surface || !uv || !out)
        return -2;
    Direction d[2];
    if (!surface_directions(surface, d))
        return 0;
    if (uv->dim != 2)
        return -2;
    double lo[2], hi[2];
    if (!box_of(uv, lo, hi))
        return -1;
    const double tol = KS_tol_knot;
    if (lo[0] > d[0].lo + tol && hi[0] < d[0].hi + tol && lo[1] > d[1].lo + tol && hi[1] < d[1].hi + tol)
        return 0;
    ks_spline *copy = static_cast<ks_spline *>(ks_copy(uv));
    ks_curve *crv = copy ? ks_crv_bs(copy) : nullptr;
    if (!crv) {
        drop(copy);
        return -1;
    }
    int total = 0;
    for (int dir = 0; dir < 2; ++dir) {
        if (!d[dir].closed)
            continue;
        const Direction &x = d[1 - dir];
        const double a = std::fmin(lo[1 - dir], x.lo), b = std::fmax(hi[1 - dir], x.hi);
        for (double c : {d[dir].lo, d[dir].hi}) {
            const int n = split_along_iso(crv, dir, c, a, b);
            if (n < 0) {
                drop(crv);
                return -1;
            }
            total += n;
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        if (!d[dir].closed)
            continue;
        const double p = d[dir].period();
        ks_spline *bs = crv->bs0;
        for (long i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
            const double tm = 0.5 * (*bs->node0->t + *bs->noden->t);
            double P[3] = {0, 0, 0};
            if (ks_eval1_0(tm, bs, P) < 0) {
                drop(crv);
                return -1;
            }
            const double k = periods_into(P[dir], d[dir].lo, d[dir].hi, p);
            if (k != 0.0) {
                double V[2] = {0.0, 0.0};
                V[dir] = k * p;
                ks_translate(bs, V);
                ks_set_box_crv(crv);
            }
        }
    }
    *out = crv;
    return total;
}

extern "C" int KSI_splitPCurveAcrossSeam(ks_surface *surface, ks_curve *uv)
{
    if (!surface || !uv || !uv->bs0)
        return -1;
    Direction d[2];
    if (!surface_directions(surface, d))
        return 0;
    double lo[2], hi[2];
    if (!box_of(uv, lo, hi))
        return -1;
    const double tol = KS_tol_knot;
    bool leaves[2];
    for (int dir = 0; dir < 2; ++dir)
        leaves[dir] = d[dir].closed && !(lo[dir] > d[dir].lo - tol && hi[dir] < d[dir].hi + tol);
    if (!leaves[0] && !leaves[1])
        return 0;
    // Lines beyond this many periods on one side are refused rather than
    // cut one by one.
    const long max_lines = 1L << 16;
    int total = 0;
    for (int dir = 0; dir < 2; ++dir) {
        if (!leaves[dir])
            continue;
        const double p = d[dir].period();
        // The lines run across the curve's box and the domain, with half
        // that length to spare at both ends: a curve that is straight along
        // the seam direction still meets lines of some length.
        const Direction &x = d[1 - dir];
        const double clo = std::fmin(lo[1 - dir], x.lo), chi = std::fmax(hi[1 - dir], x.hi);
        const double half = 0.5 * (chi - clo);
        const double a = clo - half, b = chi + half;
        long k = 0;
        for (double x = d[dir].lo; x > lo[dir] + tol; x = d[dir].lo - double(++k) * p) {
            const int n = k < max_lines ? split_along_iso(uv, dir, x, a, b) : -1;
            if (n < 0)
                return -1;
            total += n;
        }
        k = 0;
        for (double x = d[dir].hi; x < hi[dir] - tol; x = d[dir].hi + double(++k) * p) {
            const int n = k < max_lines ? split_along_iso(uv, dir, x, a, b) : -1;
            if (n < 0)
                return -1;
            total += n;
        }
    }
    if (total == 0)
        return 0;
    for (int dir = 0; dir < 2; ++dir) {
        if (!d[dir].closed)
            continue;
        const double p = d[dir].period();
        ks_spline *bs = uv->bs0;
        for (long i = 0; bs && i < uv->nbs; ++i, bs = bs->next) {
            double blo[2], bhi[2];
            if (!box_of(bs, blo, bhi))
                return -1;
            double k = 0.0;
            if (bhi[dir] > d[dir].hi + tol)
                k = -std::trunc((bhi[dir] - tol - d[dir].hi) / p + 1.0);
            else if (blo[dir] < d[dir].lo - tol)
                k = std::trunc((d[dir].lo - tol - blo[dir]) / p + 1.0);
            if (k != 0.0) {
                double V[2] = {0.0, 0.0};
                V[dir] = k * p;
                if (ks_translate(bs, V) < 0)
                    return -1;
                ks_set_box_crv(uv);
            }
        }
    }
    return total;
}
