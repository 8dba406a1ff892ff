/*
 * Builds a shell of spline patches by carrying section curves (ribs) along one or two rail curves.
 * The ribs are located on the rails, sorted and cut to shared parameter intervals. Each is then
 * expressed in a frame that moves along rail 1, blended with its neighbours there and mapped back
 * to space wherever the least-squares fit asks for a section. Each rail spline paired with each
 * rib spline gives one patch, and the patches become faces with twinned edges. Order matters: the
 * module-wide context must hold the prepared rails before frames, blends or patches are computed.
 */
#include "surface_construction/rib_rail_sweep.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/analysis/spline_algebra.h"
#include "curve/forms/spline_compat.h"
#include "eval/spline_rational.h"
#include "curve/forms/spline_reparam.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "eval/knot_insertion.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/sample_spreading.h"
#include "numerics/scalar.h"
#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "topology/classification/shell_containment.h"
#include "core/growing_table_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_weights.h"
#include "topology/records/topology_builders.h"

namespace {

using ks_core::GrowingTable;

// The sweep's working state, read by the frame function.  Module-wide, so a
// sweep is not re-entrant; it stays set after a call returns.
struct SweepContext {
    int mode;          // 2 two rails, 1 one rail
    ks_curve *rail1;   // prepared rail 1
    ks_curve *second;  // prepared rail 2, or the normal curve of rail 1
    // Both steer frame_at: a parameter above r + h is evaluated from the left, one below r - h
    // from the right, and one in between is averaged over both sides. Code that wants a frame sets
    // r and h first, because values left from an earlier step could pick the other side of a rail
    // break.
    double r, h;       // reference parameter and half-width of the frames
    int count;         // the current rib group
    const double *par; // its rail parameters
};
SweepContext g_sweep;

// ---------------------------------------------------------------- helpers

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Clears the caller's pointer as well, so dropping the same variable twice does nothing. The
// cleanup paths rely on this by dropping pieces that may already have been handed on and nulled.
void drop(ks_curve *&c)
{
    if (c)
        ks_db_crv(&c);
    c = nullptr;
}

ks_curve *dup(ks_curve *c) { return reinterpret_cast<ks_curve *>(ks_copy(ob(c))); }

double c_lo(ks_curve *c) { return *c->bs0->node0->t; }
// The spline list is a ring, so bs0->prev is the last spline and its noden carries the end of the
// domain.
double c_hi(ks_curve *c) { return *c->bs0->prev->noden->t; }

int npts(const ks_spline *bs) { return bs->n + bs->m; }

// Checks the coordinates of the n + m control points, weight included for rational splines, and
// then the knots up to and including noden. One NaN here would otherwise spread through a whole
// least-squares system.
bool spline_finite(const ks_spline *bs)
{
    const int dh = KS_BS_DIMH(bs);
    const ks_cnode *c = bs->node0;
    for (int i = 0; i < npts(bs); ++i, c = c->next) {
        if (!c || !c->Pw)
            return false;
        for (int k = 0; k < dh; ++k)
            if (!std::isfinite(c->Pw[k]))
                return false;
    }
    for (c = bs->node0; c && c != bs->noden; c = c->next)
        if (!c->t || !std::isfinite(*c->t))
            return false;
    return bs->noden && bs->noden->t && std::isfinite(*bs->noden->t);
}

bool curve_usable(ks_curve *c)
{
    // Only 3-D curves pass, because the frame mapping and the blending read three coordinates per
    // control point without looking at the dimension again.
    if (!c || c->id != KS_CURVE_ID || !c->bs0 || c->nbs <= 0 || c->dim != 3)
        return false;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        if (!bs || bs->n <= 0 || !spline_finite(bs))
            return false;
    return c_hi(c) > c_lo(c);
}

// The curve's form (0 open, 1 closed, 2 periodic, -1 not joined); false
// when it cannot be worked out (memory refused).
bool form_of(ks_curve *c, int *form)
{
    *form = ks_get_form_crv(c);
    return *form >= -1;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const double *a, const double *b, double *o)
{
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
bool unit3(double *v)
{
    const double l = std::sqrt(dot3(v, v));
    // Written as a negated comparison so that a NaN length is refused too. On failure v keeps its
    // old value.
    if (!(l > 1e-300) || !std::isfinite(l))
        return false;
    v[0] /= l, v[1] /= l, v[2] /= l;
    return true;
}

// Unit tangent of a one-parameter object, right-hand (left-hand with left).
bool tangent(ks_ob *o, double t, bool left, double *T)
{
    const int r = left ? ks_evalb1_t(t, o, T) : ks_eval1_t(t, o, T);
    return r >= 0 && unit3(T);
}

bool point(ks_ob *o, double t, bool left, double *P)
{
    const int r = left ? ks_evalb1_0(t, o, P) : ks_eval1_0(t, o, P);
    return r >= 0 && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Splits c at t: front gets the part before t (null when t lies at the
// start), back the part after it (null when t lies at the end); c is
// consumed on success and left with the caller on failure.
bool split(ks_curve *c, double t, double tol, ks_curve **front, ks_curve **back)
{
    const double lo = c_lo(c), hi = c_hi(c);
    // A cut within tol of an end is not made: c itself comes back as one part and the other part
    // is null. Callers therefore test both parts for null, and must not treat c and the returned
    // part as two objects.
    if (t <= lo + tol) {
        *front = nullptr, *back = c;
        return true;
    }
    if (t >= hi - tol) {
        *front = c, *back = nullptr;
        return true;
    }
    // ks_divide1 hands back the part before t and leaves the rest in c, so c now serves as the
    // back part.
    ks_ob *f = ks_divide1(ob(c), t);
    if (!f || f == ob(c))
        return false;
    *front = reinterpret_cast<ks_curve *>(f);
    *back = c;
    return true;
}

// Appends piece to acc (piece consumed).
void append(ks_curve *&acc, ks_curve *piece)
{
    if (!acc) {
        acc = piece;
        return;
    }
    // The first piece becomes acc itself; later ones are joined on and their remaining curve
    // record is freed. The caller must not use piece afterwards in either case.
    ks_crv_combine(acc, piece);
    ks_db_crv(&piece);
}

bool compat2(ks_curve *a, ks_curve *b)
{
    ks_curve *pair[2] = {a, b};
    return ks_crv_compat(2, pair) == 0;
}

// ------------------------------------------------------ rib parameters

// Where rib meets rail: t on the rail, s on the rib.
bool rib_parameters(ks_curve *rail, ks_curve *rib, double eps, double *t, double *s)
{
    // The rail goes in as the first curve, so in the result records the field s is the rail
    // parameter and t the rib parameter. They are swapped when copied to this function's outputs.
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(rail, rib, eps, nullptr);
    if (!h)
        return false;
    int e = 0;
    ks_x_crv_crv_eps(h, &e);
    bool ok = !e && h->ccxd0;
    if (ok) {
        // The at-knot points of least distance are taken; when none carries
        // an at-knot flag the closest point of all stands in.
        const ks_ccxd_eps *d = h->ccxd0, *best = nullptr, *closest = d;
        // run starts above the first distance so that the first record can count. It falls with
        // each closer record, but best moves only when that record has an at-knot flag: distances
        // 0.2 at a knot and then 0.1 away from knots leave best at 0.2.
        double run = d->dist + 1.0;
        do {
            if (d->dist < run) {
                run = d->dist;
                if (d->at_s_knot || d->at_t_knot)
                    best = d;
            }
            if (d->dist < closest->dist)
                closest = d;
            d = d->next;
        } while (d && d != h->ccxd0);
        if (!best)
            best = closest;
        *t = best->s;
        *s = best->t;
        ok = std::isfinite(*t) && std::isfinite(*s);
    }
    ks_db_ccxh_eps(&h);
    return ok;
}

// The closed curve c started at t; null for an open curve, a t outside the
// domain or when memory runs out.
ks_curve *start_closed(ks_curve *c, double t)
{
    int form = 0;
    if (!form_of(c, &form) || form == 0)
        return nullptr;
    const double lo = c_lo(c), hi = c_hi(c), a = std::fabs(hi - lo) * KS_tol_knot;
    if (t < lo - a || t > hi + a)
        return nullptr;
    ks_curve *cp = dup(c);
    if (!cp)
        return nullptr;
    // A start at the existing seam needs no cut, only the copy. At the far end the geometry is the
    // same as well, but the domain is moved up so that it begins at t.
    if (t <= lo + a)
        return cp;
    if (t >= hi - a) {
        ks_crv_chv_ln(cp, t, t + hi - lo);
        return cp;
    }
    ks_ob *f = ks_divide1(ob(cp), t);
    if (!f || f == ob(cp)) {
        drop(cp);
        return nullptr;
    }
    ks_curve *before = reinterpret_cast<ks_curve *>(f);
    // The part before t is moved up by one period and joined behind the rest. With domain [0, 10]
    // and t = 3, the copy keeps [3, 10], the front [0, 3] becomes [10, 13], and the result runs
    // over [3, 13].
    ks_crv_chv_ln(before, hi, hi + t - lo);
    ks_crv_combine(cp, before);
    ks_db_crv(&before);
    // The stored form belonged to the curve before it was cut and rejoined. It is set to -2, which
    // form_of does not accept as a form, instead of leaving the old value in place.
    cp->form = -2;
    return cp;
}

void reverse_array(double *v, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const double x = v[i];
        v[i] = v[j], v[j] = x;
    }
}

// ---------------------------------------------------------- rail alignment

// Gives the two rail copies (consumed) rail 1's parametrisation with rib k at
// t1[k] on both and compatible piece pairs.
bool align_rails(ks_curve **r1, ks_curve **r2, double *t1, double *t2, int n)
{
    // Both lists must ascend, since the rails are cut from front to back below. One falling step
    // is enough to turn the whole list round, which suits a list that descends throughout.
    for (int k = 1; k < n; ++k)
        if (t1[k] < t1[k - 1]) {
            reverse_array(t1, n);
            break;
        }
    for (int k = 1; k < n; ++k)
        if (t2[k] < t2[k - 1]) {
            reverse_array(t2, n);
            break;
        }
    // Ownership moves into c1 and c2 here. The caller's pointers stay null unless the alignment
    // succeeds, so its own cleanup cannot free the pieces again.
    ks_curve *c1 = *r1, *c2 = *r2;
    *r1 = *r2 = nullptr;
    const double lo1 = c_lo(c1), hi1 = c_hi(c1), lo2 = c_lo(c2), hi2 = c_hi(c2);
    const double a = std::fabs(hi1 - lo1) * KS_tol_knot, f = std::fabs(hi2 - lo2) * KS_tol_knot;
    ks_curve *acc1 = nullptr, *acc2 = nullptr, *p1 = nullptr, *p2 = nullptr;
    bool ok = true;
    // Before the first rib.
    if (!split(c1, t1[0], a, &p1, &c1))
        ok = false;
    if (ok && !split(c2, t2[0], f, &p2, &c2))
        ok = false;
    if (ok && (!c1 || !c2))
        ok = false;
    // The stretch before the first rib is kept only if both rails have one. If just one rail
    // reaches past the rib, its surplus is dropped so that both aligned rails start at the same
    // rib.
    if (ok && p1 && p2 && t2[0] > lo2 + f && t1[0] > lo1 + a) {
        ks_crv_chv_ln(p2, lo1, t1[0]);
        ok = compat2(p1, p2);
        if (ok) {
            acc1 = p1, acc2 = p2;
            p1 = p2 = nullptr;
        }
    }
    drop(p1);
    drop(p2);
    for (int k = 1; ok && k < n; ++k) {
        ks_curve *b1 = nullptr, *b2 = nullptr;
        ok = c1 && c2 && split(c1, t1[k], a, &p1, &b1);
        if (!ok)
            break;
        c1 = b1;
        ok = split(c2, t2[k], f, &p2, &b2);
        if (!ok) {
            drop(p1);
            break;
        }
        c2 = b2;
        ok = p1 && p2;
        if (ok) {
            // Piece k of rail 2 takes over the parameter interval of rail 1. With ribs at 0 and 4
            // on rail 1 and at 0 and 10 on rail 2, the second piece is mapped linearly from [0,
            // 10] to [0, 4]. One parameter then names matching points on both rails, which
            // frame_at depends on.
            ks_crv_chv_ln(p2, t1[k - 1], t1[k]);
            // Compatibility is made pair by pair before joining, so spline i of one rail matches
            // spline i of the other. build_patches uses that index to find the weights of rail 2.
            ok = compat2(p1, p2);
        }
        if (ok) {
            append(acc1, p1);
            append(acc2, p2);
            p1 = p2 = nullptr;
        }
        drop(p1);
        drop(p2);
    }
    // The same rule applies behind the last rib: both rails must continue, or the tails are
    // dropped.
    if (ok && c1 && c2 && t2[n - 1] < hi2 - f && t1[n - 1] < hi1 - a) {
        ks_crv_chv_ln(c2, t1[n - 1], hi1);
        ok = compat2(c1, c2);
        if (ok) {
            append(acc1, c1);
            append(acc2, c2);
            c1 = c2 = nullptr;
        }
    }
    drop(c1);
    drop(c2);
    // With a single rib and no common stretch on either side of it nothing has been collected, and
    // there is no rail left to sweep along.
    if (!ok || !acc1 || !acc2) {
        drop(acc1);
        drop(acc2);
        return false;
    }
    acc1->form = -2;
    acc2->form = -2;
    *r1 = acc1;
    *r2 = acc2;
    return true;
}

// ------------------------------------------------------------ frames

struct Frame {
    double O[3];
    // The three axes are mutually perpendicular. They have unit length with one rail and the
    // length of the rail-to-rail distance with two.
    double E[3][3];
};

// The frame at rail parameter x under the context's reference and width.
bool frame_at(double x, Frame *fr)
{
    const SweepContext &c = g_sweep;
    double O[3], T[3], S[3];
    if (x > c.r + c.h) {
        if (!point(ob(c.rail1), x, true, O) || !tangent(ob(c.rail1), x, true, T) ||
            !point(ob(c.second), x, true, S))
            return false;
    } else if (x < c.r - c.h) {
        if (!point(ob(c.rail1), x, false, O) || !tangent(ob(c.rail1), x, false, T) ||
            !point(ob(c.second), x, false, S))
            return false;
    } else {
        // Within h of the reference the rail may have a tangent break, so position, second curve
        // and tangent are taken just before and just after x and averaged. With h = 0 this is the
        // mean of the left and right limits at x.
        double Ol[3], Or[3], Sl[3], Sr[3], Tl[3], Tr[3];
        if (!point(ob(c.rail1), x - c.h, true, Ol) || !point(ob(c.rail1), x + c.h, false, Or) ||
            !point(ob(c.second), x - c.h, true, Sl) || !point(ob(c.second), x + c.h, false, Sr) ||
            !tangent(ob(c.rail1), x - c.h, true, Tl) || !tangent(ob(c.rail1), x + c.h, false, Tr))
            return false;
        for (int i = 0; i < 3; ++i) {
            O[i] = 0.5 * (Ol[i] + Or[i]);
            S[i] = 0.5 * (Sl[i] + Sr[i]);
            T[i] = 0.5 * (Tl[i] + Tr[i]);
        }
        // Two unit tangents that turn by an angle a average to length cos(a / 2). A value this
        // small means that the rail nearly reverses, and the mean direction would be meaningless.
        if (std::sqrt(dot3(T, T)) < 0.001)
            return false;
        unit3(T);
    }
    std::memcpy(fr->O, O, sizeof O);
    if (c.mode == 2) {
        // With two rails the first axis runs from rail 1 to rail 2 and all axes share its length,
        // so sections scale with the gap. For O at the origin, rail 2 at (4, 0, 0) and tangent (0,
        // 0, 1), the point (2, -1, 0) has frame coordinates (0.5, 0, 0.25). Where the gap is 8, it
        // maps back to (4, -2, 0).
        double D[3] = {S[0] - O[0], S[1] - O[1], S[2] - O[2]};
        const double len = std::sqrt(dot3(D, D));
        double E3[3], E2[3];
        cross3(D, T, E3);
        if (!unit3(E3))
            return false;
        cross3(E3, D, E2);
        if (!unit3(E2))
            return false;
        for (int i = 0; i < 3; ++i) {
            fr->E[0][i] = D[i];
            fr->E[1][i] = E2[i] * len;
            fr->E[2][i] = E3[i] * len;
        }
    } else {
        // With one rail the second curve supplies a direction, not a point, so it is normalised
        // and O is not subtracted. Sections keep their size along the rail.
        double N[3] = {S[0], S[1], S[2]}, E3[3], E2[3];
        if (!unit3(N))
            return false;
        cross3(N, T, E3);
        if (!unit3(E3))
            return false;
        cross3(E3, N, E2);
        if (!unit3(E2))
            return false;
        for (int i = 0; i < 3; ++i) {
            fr->E[0][i] = N[i];
            fr->E[1][i] = E2[i];
            fr->E[2][i] = E3[i];
        }
    }
    return true;
}

// Control points of bs into (to_frame) or out of the frame; weights stay.
void map_spline(ks_spline *bs, const Frame &fr, bool to_frame)
{
    const bool hom = bs->rat < 0;
    const int dh = KS_BS_DIMH(bs);
    ks_cnode *c = bs->node0;
    for (int i = 0; i < npts(bs); ++i, c = c->next) {
        double *P = c->Pw;
        const double w = hom ? P[dh - 1] : 1.0;
        double X[3] = {P[0], P[1], P[2]};
        // Homogeneous points are divided by their weight before mapping and multiplied again
        // afterwards, because the frame has an origin and its shift applies to true positions
        // only.
        if (hom && w != 0.0)
            X[0] /= w, X[1] /= w, X[2] /= w;
        double Y[3];
        if (to_frame) {
            const double d[3] = {X[0] - fr.O[0], X[1] - fr.O[1], X[2] - fr.O[2]};
            // The division by the squared axis length makes this the inverse of the other branch
            // even when the axes are not of unit length. It works axis by axis because the axes
            // are perpendicular.
            for (int k = 0; k < 3; ++k)
                Y[k] = dot3(d, fr.E[k]) / dot3(fr.E[k], fr.E[k]);
        } else {
            for (int k = 0; k < 3; ++k)
                Y[k] = fr.O[k] + X[0] * fr.E[0][k] + X[1] * fr.E[1][k] + X[2] * fr.E[2][k];
        }
        for (int k = 0; k < 3; ++k)
            P[k] = hom ? Y[k] * w : Y[k];
    }
}

void map_curve(ks_curve *c, const Frame &fr, bool to_frame)
{
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        map_spline(bs, fr, to_frame);
}

// ------------------------------------------------------ rib preparation

// Cuts rib at s into [lo, s] and [s, hi]; either piece null when empty.
bool cut(ks_curve *rib, double s, double b, ks_curve **front, ks_curve **back)
{
    return split(rib, s, b, front, back);
}

// Joins the present pieces (consumed) into one curve.
ks_curve *join3(ks_curve *a, ks_curve *b, ks_curve *c)
{
    ks_curve *acc = nullptr;
    if (a)
        append(acc, a);
    if (b)
        append(acc, b);
    if (c)
        append(acc, c);
    // Joining may have closed or opened the curve, so the form must be worked out again from the
    // joined result.
    if (acc)
        acc->form = -2;
    return acc;
}

// Sums the cross products of a triangle fan from the first control point, which gives twice the
// area vector of the control polygon, and takes its component along T. The unit square (0,0),
// (1,0), (1,1), (0,1) with T along +z gives 2. Only the sign is used: positive means the loop runs
// counter-clockwise about T.
double area_dot(ks_curve *rib, const double *T)
{
    double A[3] = {0, 0, 0}, P0[3] = {0, 0, 0};
    bool first = true;
    double prev[3] = {0, 0, 0};
    ks_spline *bs = rib->bs0;
    for (int i = 0; i < rib->nbs; ++i, bs = bs->next) {
        const int dh = KS_BS_DIMH(bs);
        ks_cnode *c = bs->node0;
        for (int j = 0; j < npts(bs); ++j, c = c->next) {
            double P[3] = {c->Pw[0], c->Pw[1], c->Pw[2]};
            if (bs->rat < 0 && c->Pw[dh - 1] != 0.0)
                P[0] /= c->Pw[dh - 1], P[1] /= c->Pw[dh - 1], P[2] /= c->Pw[dh - 1];
            if (first) {
                std::memcpy(P0, P, sizeof P);
                std::memcpy(prev, P, sizeof P);
                first = false;
                continue;
            }
            const double a[3] = {prev[0] - P0[0], prev[1] - P0[1], prev[2] - P0[2]};
            const double d[3] = {P[0] - P0[0], P[1] - P0[1], P[2] - P0[2]};
            double X[3];
            cross3(a, d, X);
            A[0] += X[0], A[1] += X[1], A[2] += X[2];
            std::memcpy(prev, P, sizeof P);
        }
    }
    return dot3(A, T);
}

// Reparametrises and cuts the rib copies in place (the ribs array holds
// owned copies; a failed preparation leaves them owned by the caller).
bool prepare_ribs(ks_curve **rb, int n, double *s1, double *s2, const double *t1, bool two, ks_curve *rail1)
{
    GrowingTable<int> closed;
    if (closed.reserve((size_t)n))
        return false;
    for (int k = 0; k < n; ++k) {
        int form = 0;
        if (!form_of(rb[k], &form))
            return false;
        closed.data[k] = form != 0;
    }
    // The patch grid is either closed across the ribs or not, so a mixture of open and closed ribs
    // is refused.
    for (int k = 1; k < n; ++k)
        if (closed.data[k] != closed.data[0])
            return false;
    const bool cl = closed.data[0] != 0;
    if (cl) {
        for (int k = 0; k < n; ++k) {
            double T[3];
            if (!tangent(ob(rail1), t1[k], false, T))
                return false;
            // Loops that run counter-clockwise about the rail tangent are reversed, so that all
            // closed ribs turn the same way and the blend does not twist. Reversal negates the
            // parameter, and the stored rail positions on the rib are negated with it.
            if (area_dot(rb[k], T) > 0) {
                ks_crv_rev_dir(rb[k]);
                s1[k] = -s1[k];
                if (two)
                    s2[k] = -s2[k];
            }
        }
    }
    if (two && !cl) {
        int before = 0, after = 0, before0 = 0, after0 = 0;
        for (int k = 0; k < n; ++k) {
            // Each open rib must meet rail 1 before rail 2, since the cuts below expect front,
            // middle and back in that order.
            if (s1[k] > s2[k]) {
                ks_crv_rev_dir(rb[k]);
                s1[k] = -s1[k], s2[k] = -s2[k];
            }
            // The margin is relative to the rib's own parameter length, so the test does not
            // depend on how the rib was parametrised.
            const double b = 100 * KS_tol_knot * (c_hi(rb[k]) - c_lo(rb[k]));
            before = c_lo(rb[k]) < s1[k] - b;
            after = c_hi(rb[k]) > s2[k] + b;
            if (k == 0)
                before0 = before, after0 = after;
        }
        // At this point before still holds the answer of the last rib. If it differs from the
        // first rib's, the fronts are cut away from all ribs; the same goes for after and the
        // backs.
        if (before != before0)
            before = 0;
        if (after != after0)
            after = 0;
        for (int k = 0; k < n; ++k) {
            const double b = 100 * KS_tol_knot * (c_hi(rb[k]) - c_lo(rb[k]));
            ks_curve *front = nullptr, *rest = nullptr, *mid = nullptr, *back = nullptr;
            if (!cut(rb[k], s1[k], b, &front, &rest))
                return false;
            // The rib has been consumed by the cut, so the slot is cleared. Otherwise the owner of
            // the array would free it a second time if a later step fails.
            rb[k] = nullptr;
            bool ok = rest != nullptr;
            if (ok && !split(rest, s2[k], b, &mid, &back))
                ok = false;
            if (!ok) {
                drop(front);
                drop(rest);
                return false;
            }
            rest = nullptr;
            if (front && !before)
                drop(front); // a front part too short to matter, or not wanted
            if (back && !after)
                drop(back);
            // A rib without a stretch between the rails, or without an overhang that the others
            // keep, cannot be matched piece by piece and ends the preparation.
            if (!mid || (before && !front) || (after && !back)) {
                drop(front), drop(mid), drop(back);
                return false;
            }
            if (front)
                ks_crv_chv_ln(front, 0, 1);
            // The intervals are a convention shared with build_patches: 0 to 1 lies before rail 1,
            // 1 to 2 between the rails and 2 to 3 beyond rail 2. Parameter 1 thus always marks
            // rail 1 on a prepared two-rail rib, and parameter 2 marks rail 2.
            ks_crv_chv_ln(mid, 1, 2);
            if (back)
                ks_crv_chv_ln(back, 2, 3);
            rb[k] = join3(front, mid, back);
        }
    } else if (two && cl) {
        for (int k = 0; k < n; ++k) {
            ks_curve *st = start_closed(rb[k], s1[k]);
            if (!st)
                return false;
            const double w = c_hi(rb[k]) - c_lo(rb[k]);
            double s = s2[k];
            // The restarted rib runs from s1 to s1 + w, so a smaller s2 has to be moved up one
            // period. With domain [0, 10], s1 = 7 and s2 = 2, the new domain is [7, 17] and rail 2
            // is met at 12.
            if (s1[k] > s)
                s += w;
            drop(rb[k]);
            const double b = 100 * KS_tol_knot * w;
            ks_curve *front = nullptr, *back = nullptr;
            if (!split(st, s, b, &front, &back) || !front || !back) {
                drop(st);
                if (front && front != st)
                    drop(front);
                return false;
            }
            ks_crv_chv_ln(front, 1, 2);
            ks_crv_chv_ln(back, 2, 3);
            rb[k] = join3(front, back, nullptr);
        }
    } else if (cl) {
        for (int k = 0; k < n; ++k) {
            ks_curve *st = start_closed(rb[k], s1[k]);
            if (!st)
                return false;
            drop(rb[k]);
            // A closed rib on a single rail leaves the rail at 1 and returns to it at 2, so it has
            // neither a front nor a back part.
            ks_crv_chv_ln(st, 1, 2);
            rb[k] = st;
        }
    } else {
        int before0 = 0, crossing0 = 0;
        for (int k = 0; k < n; ++k) {
            const double b = 100 * KS_tol_knot * (c_hi(rb[k]) - c_lo(rb[k]));
            int before = c_lo(rb[k]) < s1[k] - b;
            const int ends = !(c_hi(rb[k]) > s1[k] + b);
            // The rib has no length on either side of the rail within the margin, so it cannot
            // form a section.
            if (!before && ends)
                return false;
            const int crossing = before && !ends;
            if (k == 0)
                before0 = before, crossing0 = crossing;
            else if (crossing != crossing0)
                return false;
            // For ribs that do not cross the rail, one that ends there and one that starts there
            // would be blended back to front. The later one is reversed to agree with the first.
            if (before != before0) {
                ks_crv_rev_dir(rb[k]);
                s1[k] = -s1[k];
            }
            if (crossing) {
                ks_curve *front = nullptr, *back = nullptr;
                if (!split(rb[k], s1[k], b, &front, &back) || !front || !back) {
                    return false;
                }
                rb[k] = nullptr;
                ks_crv_chv_ln(front, 0, 1);
                ks_crv_chv_ln(back, 1, 2);
                rb[k] = join3(front, back, nullptr);
            } else if (before0) {
                ks_crv_chv_ln(rb[k], 0, 1);
            } else {
                ks_crv_chv_ln(rb[k], 1, 2);
            }
        }
    }
    for (int k = 0; k < n; ++k)
        if (!rb[k])
            return false;
    // Later code picks spline j from each rib by counting along its list, so the ribs must leave
    // here split into matching splines.
    return ks_crv_compat_nbs(n, rb) == 0;
}

// ---------------------------------------------- normal curve of rail 1

bool fit_normals(ks_spline *fit, ks_spline *rs, double *N)
{
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(ob(fit), 1, &err);
    if (!sys || err) {
        if (sys)
            ks_mvls_db(&sys, &err);
        return false;
    }
    ks_mvls_fix(sys, &err);
    bool ok = !err;
    ks_haze_bs_it it;
    ks_haze_bs_init(fit, 10 * rs->m, &it, 2);
    int r;
    while (ok && (r = ks_haze_bs(&it)) != 0) {
        double T[3], X[3];
        const double t = it.t;
        ok = tangent(ob(rs), t, false, T);
        if (!ok)
            break;
        // These two products remove from N its part along the unit tangent T, and unit3 restores
        // the length. Each sample starts from the normal of the sample before, so the field turns
        // only as much as the rail forces it to. The samples must therefore be taken in order, and
        // N leaves the function holding the last normal.
        cross3(T, N, X);
        cross3(X, T, N);
        ok = unit3(N);
        if (!ok)
            break;
        // A return of -1 marks a sample that is imposed exactly; the others are only approximated,
        // with weight 1.
        if (r == -1)
            ks_mvls_at_pt_h(sys, N, 0, &t, &err);
        else
            ks_mvls_at_pt_s(sys, N, 0, &t, 1.0, &err);
        ok = !err;
    }
    if (ok) {
        ks_mvls_solve(sys, &err);
        ok = !err;
    }
    int e2 = 0;
    ks_mvls_db(&sys, &e2);
    return ok;
}

// Builds a field of normals along the rail by fitting one spline for each rail spline, on that
// spline's own knots. The result shares the rail's parametrisation, so frame_at can evaluate rail
// and normal at the same x.
ks_curve *normal_curve(ks_curve *rail)
{
    double T[3], U[3], W1[3], W2[3], N[3];
    if (!tangent(ob(rail), c_lo(rail), false, T))
        return nullptr;
    ks_V_basis_3d(T, U, W1, W2);
    // The choice of starting normal matters little, since ribs enter and leave the frame through
    // the same field. What counts is how the field turns along the rail.
    std::memcpy(N, W1, sizeof N);
    ks_curve *nc = ks_bld_crv(3);
    if (!nc)
        return nullptr;
    ks_spline *rs = rail->bs0;
    for (int i = 0; i < rail->nbs; ++i, rs = rs->next) {
        ks_spline *fit = ks_bld_bskn(rs, 3, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
        if (!fit) {
            drop(nc);
            return nullptr;
        }
        double Ts[3], X[3];
        bool ok = tangent(ob(rs), *rs->node0->t, false, Ts);
        if (ok) {
            // The tangent may jump between two rail splines, so the normal carried over from the
            // previous one is first made perpendicular to the new starting tangent.
            cross3(Ts, N, X);
            cross3(X, Ts, N);
            ok = unit3(N);
        }
        // A knot in the middle of every span, so the field has room to turn.
        const int nsp = fit->n;
        GrowingTable<double> mids;
        if (ok && mids.reserve((size_t)nsp))
            ok = false;
        if (ok) {
            int m = 0;
            // The midpoints are collected before any is inserted, because insertion changes the
            // list being walked. Repeated knots give no midpoint: knots 0, 1, 1, 3 yield 0.5 and
            // 2.
            for (ks_cnode *c = fit->node0; c != fit->noden; c = c->next)
                if (*c->next->t > *c->t)
                    mids.data[m++] = 0.5 * (*c->t + *c->next->t);
            for (int k = 0; ok && k < m; ++k)
                ok = ks_bs_add_kn(mids.data[k], 1, fit) >= 0;
        }
        if (ok) {
            for (ks_cnode *c = fit->node0; c; c = c->next)
                if (c->Pw)
                    c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
            ok = fit_normals(fit, rs, N);
        }
        if (!ok) {
            ks_db_bs(&fit);
            drop(nc);
            return nullptr;
        }
        ks_crv_app_bs(nc, fit);
    }
    nc->form = -2;
    return nc;
}

// --------------------------------------------------------- rib blending

double blend_factor(double x, double ta, double tb)
{
    // Falls from 1 at ta to 0 at tb, with 0.5 halfway. Its slope is zero at both ends, so the
    // blend does not change direction abruptly where it passes a rib.
    const double c = std::cos((x - ta) * 1.5707963267948966 / (tb - ta));
    return c * c;
}

// Blends the frame-coordinate splines A and B (compatible) into out (a
// compatible spline with dimh dh_out): f A + (1 - f) B, weights geometric.
void blend_points(const ks_spline *A, const ks_spline *B, double f, ks_spline *out)
{
    const int da = KS_BS_DIMH(A), db = KS_BS_DIMH(B), dout = KS_BS_DIMH(out);
    const ks_cnode *a = A->node0, *b = B->node0;
    ks_cnode *o = out->node0;
    for (int i = 0; i < npts(out); ++i, a = a->next, b = b->next, o = o->next) {
        double wa = A->rat ? a->Pw[da - 1] : 1.0, wb = B->rat ? b->Pw[db - 1] : 1.0;
        double pa[3], pb[3];
        for (int k = 0; k < 3; ++k) {
            pa[k] = A->rat < 0 ? a->Pw[k] / wa : a->Pw[k];
            pb[k] = B->rat < 0 ? b->Pw[k] / wb : b->Pw[k];
            // The inputs for this coordinate are read before the output is written, and the
            // weights before the loop, so out may be the same spline as A. blended_rib uses it
            // that way.
            o->Pw[k] = f * pa[k] + (1 - f) * pb[k];
        }
        if (out->rat)
            o->Pw[dout - 1] = std::exp((1 - f) * std::log(wb) + f * std::log(wa));
    }
}

// A rib blended at rail parameter x from the prepared ribs rb at par.
ks_curve *blended_rib(ks_curve **rb, const double *par, int n, double x)
{
    const double width = c_hi(g_sweep.rail1) - c_lo(g_sweep.rail1);
    int k = 0;
    const int where = ks_V_find_span(&k, x, par, n - 1 > 0 ? n - 1 : 1);
    ks_curve *A = nullptr, *B = nullptr;
    Frame fr;
    bool ok = true;
    if (n == 1 || where < 0 || x <= par[0] || x >= par[n - 1]) {
        // Before the first rib, after the last, or with a single rib there is nothing to blend,
        // and the nearest rib is carried along unchanged in its frame.
        const int j = (n == 1 || x <= par[0]) ? 0 : n - 1;
        A = dup(rb[j]);
        ok = A != nullptr;
        if (ok) {
            // The reference is pushed beyond the rail's whole width, so the end rib's frame is
            // evaluated from the side on which x lies: from the left for the first rib, from the
            // right for the last.
            g_sweep.r = j == 0 ? par[j] - 2 * width - 1 : par[j] + 2 * width + 1;
            g_sweep.h = 0;
            ok = frame_at(par[j], &fr);
        }
        if (ok)
            map_curve(A, fr, true);
    } else {
        A = dup(rb[k]);
        B = dup(rb[k + 1]);
        ok = A && B;
        if (ok) {
            // The left rib of the interval is seen from the right and the right rib from the left.
            // Both frames then belong to the rail stretch that contains x, even when a rib sits on
            // a tangent break.
            g_sweep.r = par[k] + 2 * width + 1, g_sweep.h = 0;
            ok = frame_at(par[k], &fr);
        }
        if (ok) {
            map_curve(A, fr, true);
            g_sweep.r = par[k + 1] - 2 * width - 1;
            ok = frame_at(par[k + 1], &fr);
        }
        if (ok) {
            map_curve(B, fr, true);
            ok = compat2(A, B);
        }
        if (ok) {
            const double f = blend_factor(x, par[k], par[k + 1]);
            ks_spline *a = A->bs0, *b = B->bs0;
            for (int i = 0; i < A->nbs; ++i, a = a->next, b = b->next) {
                // blend_points writes plain positions into A, so A must not be flagged as
                // homogeneous when it does.
                if (a->rat < 0)
                    ks_bs_to_real(a);
                blend_points(a, b, f, a);
            }
        }
        drop(B);
    }
    if (ok) {
        // Back in space the frame is averaged over a tiny interval around x. At a rail break the
        // new section therefore lies in a mean direction between the two sides, not in either one.
        g_sweep.r = x;
        g_sweep.h = width * 1e-9 + KS_tol_knot;
        ok = frame_at(x, &fr);
    }
    if (ok)
        map_curve(A, fr, false);
    if (!ok)
        drop(A);
    return A;
}

// ----------------------------------------------------------- patches

struct Group {
    int count;
    // Ascending, and they may include ribs outside the rail spline being fitted, which take part
    // in blending near its ends.
    const double *par;
    ks_spline **sp; // frame-coordinate splines, compatible
};

// The rib at u (out: a spline compatible with the group, dimension 3 and
// rational when rat_out) mapped back to space, end weights from w_start and
// w_end, homogeneous when rational.
bool rib_at(const Group &g, double u, ks_spline *out, ks_spline *w_start, ks_spline *w_end)
{
    int lo = 0, hi = 0;
    double f = 1.0;
    if (g.count == 1 || u <= g.par[0]) {
        lo = hi = 0, f = 1.0;
    } else if (u >= g.par[g.count - 1]) {
        lo = hi = g.count - 1, f = 0.0;
    } else {
        // Stops at the last interval whose start is not above u. A u exactly on a rib gives that
        // rib alone, because the blend factor is then 1.
        for (lo = 0; lo + 1 < g.count - 1 && g.par[lo + 1] <= u; ++lo) {
        }
        hi = lo + 1;
        f = blend_factor(u, g.par[lo], g.par[hi]);
    }
    // The previous call left out in homogeneous form. Its points are about to be overwritten, so
    // changing the flag is enough and no conversion is needed.
    if (out->rat < 0)
        out->rat = 1;
    blend_points(g.sp[lo], g.sp[hi], f, out);
    Frame fr;
    if (!frame_at(u, &fr))
        return false;
    map_spline(out, fr, false);
    if (out->rat) {
        double wa = 1.0, wb = 1.0;
        if (w_start && ks_eval1_0(u, ob(w_start), &wa) < 0)
            return false;
        if (w_end && ks_eval1_0(u, ob(w_end), &wb) < 0)
            return false;
        // An end without a weight spline asks for weight 1, so a rib that starts on a rational
        // rail and ends free is given the rail's weight at one end and 1 at the other.
        if (w_start || w_end) {
            if (!ks_bs_wtab(out, wa, wb))
                return false;
        }
        ks_bs_to_hom(out);
    }
    return true;
}

// Fits the patch over rail spline rs and the group's splines.
ks_surface *fit_patch(ks_spline *rs, const Group &g, ks_spline *w_start, ks_spline *w_end)
{
    const double e = *rs->node0->t, f = *rs->noden->t;
    const int rat = (rs->rat || g.sp[0]->rat) ? 1 : 0;
    ks_surface *srf = ks_bld_srf_uv_bs(3, rs, g.sp[0]);
    if (!srf)
        return nullptr;
    srf->ratu = srf->ratv = rat;
    // The patch is fitted as one curve along the rail whose control points are whole rows of the
    // net. Five rib points with four coordinates make a 20-dimensional curve, in which coordinate
    // k of rib point j sits at j * dh + k, for example entry 9 for j = 2 and k = 1.
    const int nvp = g.sp[0]->n + g.sp[0]->m, dh = 3 + rat;
    const long long D = (long long)nvp * dh;
    ks_spline *col = nullptr, *rib = nullptr;
    ks_mvls *sys = nullptr;
    // Keeps the dimension within int, and the size in bytes of one control point of doubles as
    // well.
    bool ok = D < INT_MAX / 8;
    if (ok) {
        col = ks_bld_bskn(rs, (int)D, nullptr, nullptr, 0, 0, 0, KS_tol_knot);
        rib = ks_bld_bskn(g.sp[0], 3, nullptr, nullptr, 0, rat, 0, KS_tol_knot);
        ok = col && rib;
    }
    GrowingTable<double> Q;
    if (ok)
        ok = Q.reserve((size_t)D) == 0;
    int err = 0;
    if (ok) {
        for (ks_cnode *c = col->node0; c; c = c->next)
            if (c->Pw)
                std::memset(c->Pw, 0, (size_t)D * sizeof(double));
        sys = ks_mvls_ob(ob(col), 1, &err);
        ok = sys && !err;
        if (ok) {
            ks_mvls_fix(sys, &err);
            ok = !err;
        }
    }
    // The reference is the middle of the rail spline, so the start is evaluated from the right and
    // the end from the left. A tangent break at either end then does not reach into this patch.
    // build_patches uses the same setting when it takes the ribs into their frames.
    g_sweep.r = 0.5 * (e + f);
    g_sweep.h = 0.0;
    g_sweep.count = g.count;
    g_sweep.par = g.par;
    // The rib at u as one row of the column spline.
    auto condition = [&](double u, int kind, double w) {
        if (!rib_at(g, u, rib, w_start, w_end))
            return false;
        const ks_cnode *c = rib->node0;
        for (int j = 0; j < nvp; ++j, c = c->next)
            for (int k = 0; k < dh; ++k)
                Q.data[(size_t)j * dh + k] = c->Pw[k];
        if (kind == 0)
            ks_mvls_at_pt_h(sys, Q.data, 0, &u, &err);
        else
            ks_mvls_at_pt_s(sys, Q.data, 0, &u, w, &err);
        return err == 0;
    };
    if (ok) {
        ks_haze_bs_it it;
        // Dense samples of the blended rib shape the surface between the ribs. They are soft, so
        // they give way to the exact conditions added next.
        ks_haze_bs_init(col, rs->m + 1, &it, 1);
        while (ok && ks_haze_bs(&it) != 0)
            ok = condition(it.t, 1, 1.0);
    }
    // Span ends of the first and last spans, for the soft-rib rule.
    double first_end = f, last_start = e;
    // Repeated end knots are skipped here; only an interval of positive length counts as a span.
    for (ks_cnode *c = rs->node0; c != rs->noden; c = c->next)
        if (*c->next->t > *c->t) {
            first_end = *c->next->t;
            break;
        }
    for (ks_cnode *c = rs->noden; c != rs->node0; c = c->prev)
        if (*c->prev->t < *c->t) {
            last_start = *c->prev->t;
            break;
        }
    // The ends first: a rib inside a span that has no freedom left for one
    // more hard condition (a straight rail spline has only its two end
    // points) is held softly with weight 2 instead of failing the fit.
    if (ok)
        ok = condition(e, 0, 0) && condition(f, 0, 0);
    for (int k = 0; ok && k < g.count; ++k) {
        const double t = g.par[k];
        // Ribs on the ends are already met by the two end conditions, and ribs outside belong to
        // neighbouring rail splines.
        if (!(t > e && t < f))
            continue;
        // A rib within a tenth of the first or last span is also held softly, since another exact
        // condition so close to the end could make the surface swing. With a first span from 0 to
        // 2, that covers ribs below 0.2.
        const bool soft = t < e + 0.1 * (first_end - e) || t > f - 0.1 * (f - last_start) ||
                          ks_mvls_unused_hard_freedom(sys) <= 0;
        ok = condition(t, soft ? 1 : 0, 2.0);
    }
    if (ok) {
        ks_mvls_solve(sys, &err);
        ok = !err;
    }
    if (sys) {
        int e2 = 0;
        ks_mvls_db(&sys, &e2);
    }
    if (ok) {
        ks_snode *colnode = srf->node0;
        const ks_cnode *c = col->node0;
        for (int i = 0; i < rs->n + rs->m; ++i, c = c->next, colnode = colnode->unext) {
            ks_snode *s = colnode;
            for (int j = 0; j < nvp; ++j, s = s->vnext)
                for (int k = 0; k < dh; ++k)
                    s->Pw[k] = c->Pw[(size_t)j * dh + k];
        }
        for (ks_snode *row = srf->node0; row && ok; row = row->vnext)
            for (ks_snode *s = row; s && ok; s = s->unext)
                if (s->Pw)
                    for (int k = 0; k < dh; ++k)
                        ok = ok && std::isfinite(s->Pw[k]);
        // The fitted coordinates are homogeneous, so the surface is first flagged that way and
        // then converted. Without the flag the points would be taken as already divided by their
        // weights.
        if (ok && rat) {
            srf->ratu = srf->ratv = -1;
            ks_srf_to_real(srf);
        }
        if (ok)
            ok = ks_box(ob(srf)) != nullptr;
    }
    if (col)
        ks_db_bs(&col);
    if (rib)
        ks_db_bs(&rib);
    if (!ok)
        ks_db_srf(&srf);
    return srf;
}

ks_spline *nth(ks_curve *c, int i)
{
    ks_spline *bs = c->bs0;
    while (i-- > 0)
        bs = bs->next;
    return bs;
}

// The patch grid [rail spline][rib spline]; all null or all built.
bool build_patches(ks_curve **rb, const double *par, int nr, ks_surface **grid, int nj)
{
    ks_curve *rail = g_sweep.rail1;
    GrowingTable<ks_spline *> sp;
    GrowingTable<double> gp;
    if (sp.reserve((size_t)nr) || gp.reserve((size_t)nr))
        return false;
    ks_spline *rs = rail->bs0;
    bool ok = true;
    for (int i = 0; ok && i < rail->nbs; ++i, rs = rs->next) {
        const double e = *rs->node0->t, f = *rs->noden->t;
        int lo = 0, hi = nr - 1;
        // The window takes in the nearest rib clearly outside the spline on each side. With ribs
        // at 0, 1, 2, 3, a spline over [1.2, 1.8] uses the ribs at 1 and 2, while one over [1, 2]
        // uses all four, because ribs on its ends do not count as outside.
        for (int k = 0; k < nr; ++k)
            if (par[k] <= e - 1e-5)
                lo = k;
        for (int k = nr - 1; k >= 0; --k)
            if (par[k] >= f + 1e-5)
                hi = k;
        if (hi < lo)
            hi = lo;
        if (hi == lo && lo < nr - 1)
            ++hi;
        const int cnt = hi - lo + 1;
        ks_spline *w1 = nullptr, *w2 = nullptr;
        if (rs->rat)
            ok = (w1 = ks_bs_w(rs)) != nullptr;
        if (ok && g_sweep.mode == 2) {
            ks_spline *r2 = nth(g_sweep.second, i);
            if (r2->rat)
                ok = (w2 = ks_bs_w(r2)) != nullptr;
        }
        for (int j = 0; ok && j < nj; ++j) {
            int made = 0;
            for (int k = 0; ok && k < cnt; ++k) {
                ks_spline *src = nth(rb[lo + k], j);
                sp.data[k] = reinterpret_cast<ks_spline *>(ks_copy(ob(src)));
                ok = sp.data[k] != nullptr;
                if (ok) {
                    ++made;
                    // The frame at the rib's own parameter, one-sided inside
                    // the rail spline.
                    g_sweep.r = 0.5 * (e + f), g_sweep.h = 0.0;
                    Frame fr;
                    // fit_patch leaves r and h at the same values, so a rib goes into and comes
                    // out of the same frame at its own parameter and is reproduced there.
                    ok = frame_at(par[lo + k], &fr);
                    if (ok)
                        map_spline(sp.data[k], fr, true);
                    gp.data[k] = par[lo + k];
                }
            }
            // The first spline gathers knots from the others one after another, so after one pass
            // the early ones still lack what came from later ones. The second pass hands the full
            // set on to all.
            for (int pass = 0; ok && pass < 2; ++pass)
                for (int k = 1; ok && k < cnt; ++k)
                    ok = ks_bs_compat_eps(sp.data[0], 0.01, sp.data[k], 0.01) == 0;
            if (ok) {
                const double a = *nth(rb[0], j)->node0->t, b = *nth(rb[0], j)->noden->t;
                // Uses the intervals set by prepare_ribs: a rib spline that begins at 1 starts on
                // rail 1, and one that begins at 2 starts on rail 2. Any other start, such as a
                // free end or an extra split, gets no rail weight.
                ks_spline *ws = std::fabs(a - 1) < 1e-12 ? w1 : std::fabs(a - 2) < 1e-12 ? w2 : nullptr;
                ks_spline *we = std::fabs(b - 2) < 1e-12 ? w2 : std::fabs(b - 1) < 1e-12 ? w1 : nullptr;
                Group g{cnt, gp.data, sp.data};
                grid[(size_t)i * nj + j] = fit_patch(rs, g, ws, we);
                ok = grid[(size_t)i * nj + j] != nullptr;
            }
            // made counts the copies that exist, including one whose frame failed, so a partly
            // filled group is freed exactly.
            for (int k = 0; k < made; ++k)
                ks_db_bs(&sp.data[k]);
        }
        if (w1)
            ks_db_bs(&w1);
        if (w2)
            ks_db_bs(&w2);
    }
    if (!ok) {
        for (size_t k = 0; k < (size_t)rail->nbs * nj; ++k)
            if (grid[k])
                ks_db_srf(&grid[k]);
    }
    return ok;
}

// ---------------------------------------------------------- assembly

ks_tedge *side(ks_boundary *b, int i)
{
    ks_tedge *te = b->te0;
    while (i-- > 0)
        te = te->next;
    return te;
}

// partner (no 3-D curve) becomes the reversed twin of own.
void twin(ks_tedge *own, ks_tedge *partner)
{
    // The shared edge is represented once in space, by own. The partner is marked as running the
    // other way, and its parameter curve is reversed to match.
    own->twin = partner;
    partner->twin = own;
    partner->revedge = 1;
    ks_crv_rev_par(partner->pedge);
}

// Takes over the surfaces in the grid: they end up in the shell, or are freed on failure. Edges 3
// and 1 of a patch lie at the start and end along the rail, edges 0 and 2 at the start and end
// along the rib.
ks_shell *assemble(ks_surface **grid, int ni, int nj, bool rail_closed, bool ribs_closed)
{
    GrowingTable<ks_boundary *> bnd;
    if (bnd.reserve((size_t)ni * nj)) {
        for (size_t k = 0; k < (size_t)ni * nj; ++k)
            if (grid[k])
                ks_db_srf(&grid[k]);
        return nullptr;
    }
    std::memset(bnd.data, 0, (size_t)ni * nj * sizeof(ks_boundary *));
    ks_face *first = nullptr;
    bool ok = true;
    for (int j = 0; ok && j < nj; ++j)
        for (int i = 0; ok && i < ni; ++i) {
            ks_surface *&srf = grid[(size_t)i * nj + j];
            ks_boundary *b = ks_bld_srf_bnd(srf, 0);
            ok = b && ks_bnd_add_e(0, b, srf) == 0 && ks_bnd_add_e(3, b, srf) == 0;
            // Curves in space go on edges 0 and 3 of each patch. Edges 1 and 2 get one only on an
            // open outer border, because elsewhere they become partners of a neighbour's edge.
            if (ok && i == ni - 1 && !rail_closed)
                ok = ks_bnd_add_e(1, b, srf) == 0;
            if (ok && j == nj - 1 && !ribs_closed)
                ok = ks_bnd_add_e(2, b, srf) == 0;
            ks_face *fc = nullptr;
            if (ok) {
                fc = first ? ks_bld_face(first, first->prev, nullptr, srf, 0, 0, b)
                           : ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, b);
                ok = fc != nullptr;
            }
            if (!ok) {
                if (b)
                    ks_db_bnd(&b);
                break;
            }
            // Clearing the grid entry keeps the cleanup from freeing a surface that will already
            // go with its face.
            srf = nullptr; // the face holds it now
            if (!first)
                first = fc;
            bnd.data[(size_t)i * nj + j] = b;
            // The neighbour before this patch in either direction has been built already, owing to
            // the loop order. Its edge is therefore available as partner.
            if (i > 0)
                twin(side(b, 3), side(bnd.data[(size_t)(i - 1) * nj + j], 1));
            if (j > 0)
                twin(side(b, 0), side(bnd.data[(size_t)i * nj + j - 1], 2));
            // The last patch closes onto the first one in its row. With a single patch along a
            // closed rail, this twins two edges of the same boundary, which is why the boundary is
            // stored before this step.
            if (i == ni - 1 && rail_closed)
                twin(side(bnd.data[(size_t)j], 3), side(b, 1));
            if (j == nj - 1 && ribs_closed)
                twin(side(bnd.data[(size_t)i * nj], 0), side(b, 2));
        }
    ks_shell *sh = nullptr;
    if (ok) {
        sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, first);
        ok = sh != nullptr;
    }
    if (!ok) {
        if (first)
            ks_db_face_l(&first);
        for (size_t k = 0; k < (size_t)ni * nj; ++k)
            if (grid[k])
                ks_db_srf(&grid[k]);
        return nullptr;
    }
    ks_sh_set_outer(sh);
    return sh;
}

// ------------------------------------------------------ extra ribs

// Adds a blended rib at every tangent break of the rails that no rib
// covers; the merged lists go to par/rb (extra marks the added ribs).
bool add_kink_ribs(ks_curve **rb0, const double *par0, int n, GrowingTable<ks_curve *> &rb,
                   GrowingTable<double> &par, GrowingTable<int> &extra)
{
    ks_curve *rail = g_sweep.rail1;
    // At most one rib is added per inner joint of the rail, so this room is enough and the lists
    // are not enlarged later.
    const size_t room = (size_t)n + (size_t)rail->nbs;
    if (rb.reserve(room) || par.reserve(room) || extra.reserve(room))
        return false;
    for (int k = 0; k < n; ++k)
        rb.data[k] = rb0[k], par.data[k] = par0[k], extra.data[k] = 0;
    rb.n = par.n = extra.n = n;
    ks_spline *bs = rail->bs0;
    for (int i = 0; i + 1 < rail->nbs; ++i, bs = bs->next) {
        const double c = *bs->noden->t, tol = (c - *bs->node0->t) * KS_tol_knot;
        bool near = false;
        // A given rib already sits on this joint and fixes the section there, so a blended one
        // would be a duplicate.
        for (int k = 0; k < n; ++k)
            near = near || std::fabs(par0[k] - c) <= tol;
        if (near)
            continue;
        bool kink = !ks_q_G1_at_t(ob(rail), c, KS_tol_parall);
        if (!kink && g_sweep.mode == 2)
            kink = !ks_q_G1_at_t(ob(g_sweep.second), c, KS_tol_parall);
        if (!kink)
            continue;
        // Blending uses the original list, so ribs added earlier do not influence later ones. Both
        // patches that meet at the break then interpolate this one section, which keeps them
        // joined.
        ks_curve *x = blended_rib(rb0, par0, n, c);
        if (!x)
            return false;
        int at = 0;
        while (at < rb.n && par.data[at] < c)
            ++at;
        // The three lists are shifted together, as an index must name the same rib in each of
        // them.
        for (int k = rb.n; k > at; --k) {
            rb.data[k] = rb.data[k - 1];
            par.data[k] = par.data[k - 1];
            extra.data[k] = extra.data[k - 1];
        }
        rb.data[at] = x, par.data[at] = c, extra.data[at] = 1;
        // The counts grow with each insertion, so if a later blend fails, the caller still finds
        // and frees the ribs added so far.
        ++rb.n, ++par.n, ++extra.n;
    }
    return true;
}

struct Work {
    ks_curve *r1 = nullptr, *r2 = nullptr, *normal = nullptr;
    GrowingTable<ks_curve *> ribs;
    ~Work()
    {
        drop(r1);
        drop(r2);
        drop(normal);
        for (int k = 0; k < ribs.n; ++k)
            drop(ribs.data[k]);
    }
};

ks_shell *sweep(ks_curve *rail1, ks_curve *rail2, int n, ks_curve **ribs, int *err)
{
    if (n <= 0 || !ribs || !curve_usable(rail1) || (rail2 && !curve_usable(rail2)))
        return nullptr;
    for (int k = 0; k < n; ++k)
        if (!curve_usable(ribs[k]))
            return nullptr;
    const double eps = 100 * KS_tol_dist;
    const int form1 = ks_get_form_crv(rail1);
    const int form2 = rail2 ? ks_get_form_crv(rail2) : form1;
    // -2: the form could not be worked out (memory refused).
    if (form1 < -1 || form2 < -1)
        return nullptr;
    // An open rail cannot be paired with one that is not open, since the patch grid would close on
    // one side only.
    if ((form1 == 0) != (form2 == 0)) {
        *err = 1;
        return nullptr;
    }
    const bool two = rail2 != nullptr;
    GrowingTable<double> T1, S1, T2, S2, tmp;
    GrowingTable<int> idx;
    Work w;
    if (T1.reserve((size_t)n + 1) || S1.reserve((size_t)n) || T2.reserve((size_t)n) || S2.reserve((size_t)n) ||
        tmp.reserve((size_t)n) || idx.reserve((size_t)n) || w.ribs.reserve((size_t)n + 1))
        return nullptr;
    double *t1 = T1.data, *s1 = S1.data, *t2 = T2.data, *s2 = S2.data;
    for (int k = 0; k < n; ++k)
        if (!rib_parameters(rail1, ribs[k], eps, &t1[k], &s1[k]))
            return nullptr;
    // The sort supplies an order of indices, which is then applied to the rail parameters, the rib
    // parameters and the rib copies alike. Ascending order also lets a closed rail start at its
    // lowest rib.
    ks_heap_sort_dk(t1, idx.data, n);
    for (int k = 0; k < n; ++k)
        tmp.data[k] = t1[idx.data[k]];
    std::memcpy(t1, tmp.data, (size_t)n * sizeof(double));
    for (int k = 0; k < n; ++k)
        tmp.data[k] = s1[idx.data[k]];
    std::memcpy(s1, tmp.data, (size_t)n * sizeof(double));
    // Sorted copies of the ribs.
    for (int k = 0; k < n; ++k) {
        w.ribs.data[k] = dup(ribs[idx.data[k]]);
        if (!w.ribs.data[k])
            return nullptr;
        // The count rises with each copy, so a failure halfway frees exactly those already made.
        w.ribs.n = k + 1;
    }
    w.r1 = form1 != 0 ? start_closed(rail1, t1[0]) : dup(rail1);
    if (!w.r1)
        return nullptr;
    if (two) {
        // Only the first rib is located on the original rail 2. It decides where a closed rail
        // starts and whether the direction must be turned; the others are then located on the
        // adjusted copy, in its final parameters.
        if (!rib_parameters(rail2, w.ribs.data[0], eps, &t2[0], &s2[0]))
            return nullptr;
        double A[3], B[3];
        if (!tangent(ob(rail1), t1[0], false, A) || !tangent(ob(rail2), t2[0], false, B))
            return nullptr;
        const double d = dot3(A, B);
        // The tangents stand within about 0.57 degrees of a right angle, so it cannot be decided
        // whether the rails run the same way.
        if (std::fabs(d) <= 0.01) {
            *err = 3;
            return nullptr;
        }
        w.r2 = form2 != 0 ? start_closed(rail2, t2[0]) : dup(rail2);
        if (!w.r2)
            return nullptr;
        if (d < -0.01) {
            ks_crv_rev_dir(w.r2);
            t2[0] = -t2[0];
        }
        for (int k = 1; k < n; ++k)
            if (!rib_parameters(w.r2, w.ribs.data[k], eps, &t2[k], &s2[k])) {
                *err = 2;
                return nullptr;
            }
        if (!align_rails(&w.r1, &w.r2, t1, t2, n))
            return nullptr;
    }
    if (!prepare_ribs(w.ribs.data, n, s1, s2, t1, two, w.r1))
        return nullptr;
    g_sweep.mode = two ? 2 : 1;
    g_sweep.rail1 = w.r1;
    if (two) {
        g_sweep.second = w.r2;
    } else {
        // A single rail has no second curve to orient the frame, so a fitted field of normals
        // takes that role.
        w.normal = normal_curve(w.r1);
        if (!w.normal)
            return nullptr;
        g_sweep.second = w.normal;
    }
    g_sweep.r = 0, g_sweep.h = 0, g_sweep.count = 0, g_sweep.par = nullptr;
    int nr = n;
    if (form1 != 0) {
        // On a closed rail the first rib is listed again at the far end, so the stretch between
        // the last rib and the seam is blended like the others. ribs.n stays at n, which keeps
        // this repeated pointer from being freed twice.
        t1[n] = c_hi(w.r1);
        w.ribs.data[n] = w.ribs.data[0]; // the first rib again, not owned twice
        nr = n + 1;
    }
    int rib_form = 0;
    // Asked of the prepared rib, not of the input, because cutting and joining may have changed
    // it.
    if (!form_of(w.ribs.data[0], &rib_form))
        return nullptr;
    const bool ribs_closed = rib_form != 0;
    GrowingTable<ks_curve *> rb;
    GrowingTable<double> par;
    GrowingTable<int> extra;
    bool ok = add_kink_ribs(w.ribs.data, t1, nr, rb, par, extra);
    ks_shell *sh = nullptr;
    const int ni = w.r1->nbs, nj = w.ribs.data[0]->nbs;
    GrowingTable<ks_surface *> grid;
    if (ok)
        ok = grid.reserve((size_t)ni * nj) == 0;
    if (ok) {
        std::memset(grid.data, 0, (size_t)ni * nj * sizeof(ks_surface *));
        ok = build_patches(rb.data, par.data, rb.n, grid.data, nj);
    }
    if (ok)
        sh = assemble(grid.data, ni, nj, form1 != 0, ribs_closed);
    // Only the ribs added at rail breaks are owned by this list; the others belong to the work
    // record.
    for (int k = 0; k < rb.n; ++k)
        if (extra.data[k])
            drop(rb.data[k]);
    if (!two)
        g_sweep.second = nullptr; // the normal curve goes with the work record
    return sh;
}

} // namespace

// Sweeps along one rail when rail2 is null, otherwise along two. The inputs are copied before they
// are cut or reversed. err becomes 1 if only one of the rails is open, 2 if a rib after the first
// cannot be located on rail 2, and 3 if the rails are nearly perpendicular at the first rib. Other
// failures return null with err at 0, so test the pointer and not only err.
ks_shell *ks_sh_ribs_2rail(ks_curve *rail1, ks_curve *rail2, int n, ks_curve **ribs, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    return sweep(rail1, rail2, n, ribs, err);
}
