/*
 * Finds the parameter at which a point lies on a spline or curve. The plain tests go from curve to
 * spline to span: boxes discard what is too far, a remaining span is converted to a Bezier spline,
 * and its degree selects the line, conic or chord-plane inversion, with the nearest point as
 * fallback. The tolerance tests walk the same way but measure ends and feet and keep the nearest.
 * The conversion takes the span at the spline's node cursor, so the loops move that cursor and put
 * it back. Refused memory travels in a separate flag, so that it is not taken for a miss.
 */
#include "query/point_on/point_on_curve.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/procedural_spline.h"
#include "eval/span_conversion.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "numerics/roots.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/curve_closest/spline_closest_point.h"

namespace {

constexpr int kMaxDeg = 32;

bool finite_pt(const double *P, int d)
{
    for (int i = 0; i < d; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

double dist2(const double *A, const double *B, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return s;
}

double dot(const double *A, const double *B, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += A[i] * B[i];
    return s;
}

// Euclidean point and weight of a control point.
double euclid(const ks_spline *bs, const double *Pw, double *out)
{
    const int d = bs->dim;
    const double w = bs->rat ? Pw[d] : 1.0;
    // A rat of -1 marks coordinates stored already multiplied by the weight: (2, 4, 2) in the
    // plane is the point (1, 2) with weight 2. For another nonzero rat the same numbers mean the
    // point (2, 4) with weight 2.
    for (int i = 0; i < d; ++i)
        out[i] = bs->rat == -1 ? Pw[i] / w : Pw[i];
    return w;
}

bool usable_spline(const ks_spline *bs)
{
    // The limit of three dimensions lets callers hold points in arrays of three. Only the end
    // knots are checked, not control points or inner knots.
    return bs && bs->dim >= 1 && bs->dim <= 3 && bs->m >= 1 && bs->node0 && bs->noden &&
           bs->node0->t && bs->noden->t;
}

// The box of the control points of nodes from..from + m within tol of P.
bool ctrl_box_near(const ks_spline *bs, const ks_cnode *from, const double *P, double tol)
{
    // With positive weights a span stays in the hull of its m + 1 control points, so a box farther
    // than tol rules it out unconverted. A missing node also answers false.
    const int d = bs->dim;
    double lo[3], hi[3], Q[3];
    const ks_cnode *nd = from;
    for (int i = 0; i <= bs->m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        euclid(bs, nd->Pw, Q);
        for (int k = 0; k < d; ++k) {
            if (i == 0 || Q[k] < lo[k])
                lo[k] = Q[k];
            if (i == 0 || Q[k] > hi[k])
                hi[k] = Q[k];
        }
    }
    double s = 0.0;
    for (int k = 0; k < d; ++k) {
        const double e = P[k] < lo[k] ? lo[k] - P[k] : (P[k] > hi[k] ? P[k] - hi[k] : 0.0);
        s += e * e;
    }
    return s <= tol * tol;
}

// The object's box within tol of P; *fail set when it cannot be had.
bool box_near(ks_ob *ob, int d, const double *P, double tol, bool *fail)
{
    ks_mmbox *box = ks_box(ob);
    if (!box) {
        *fail = true;
        return false;
    }
    return ks_box_pt_eps2(box, P, tol * tol, d) != 0;
}

// Point of the one-span Bezier spline at t (de Casteljau, homogeneous).
bool bez_point(const ks_spline *bez, double t, double *out)
{
    const int m = bez->m, d = bez->dim;
    if (m > kMaxDeg)
        return false;
    double H[kMaxDeg + 1][4];
    const ks_cnode *nd = bez->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        double Q[3];
        const double w = euclid(bez, nd->Pw, Q);
        for (int k = 0; k < d; ++k)
            H[i][k] = w * Q[k];
        H[i][3] = w;
    }
    const double a = *bez->node0->t, b = *bez->noden->t;
    const double u = b > a ? (t - a) / (b - a) : 0.0;
    // Each round blends neighbours until H[0] holds the weighted point. Points 0 and 4 with
    // weights 1 and 3 at u = 0.5 blend (0, 1) and (12, 3) to (6, 2), which is the point 3.
    for (int r = 1; r <= m; ++r)
        for (int i = 0; i <= m - r; ++i)
            for (int k = 0; k < 4; ++k)
                H[i][k] = (1.0 - u) * H[i][k] + u * H[i + 1][k];
    if (H[0][3] == 0.0)
        return false;
    for (int k = 0; k < d; ++k)
        out[k] = H[0][k] / H[0][3];
    return true;
}

bool bez_within(const ks_spline *bez, double t, const double *P, double tol2)
{
    double Q[3];
    return bez_point(bez, t, Q) && dist2(Q, P, bez->dim) <= tol2;
}

// Last resort on a one-span spline: its nearest point.  The chord-plane and
// conic inversions can miss a point within the tolerance (a strongly turning
// span, a conic much larger or smaller than the tolerance); the nearest
// point cannot.
int nearest_within(ks_spline *bez, const double *P, double *t, double tol2, bool *fail)
{
    int err = 0;
    double tc = *bez->node0->t;
    if (!ks_cls_pt_bs(bez, P, &tc, &err)) {
        if (err)
            *fail = true;
        return 0;
    }
    // The nearest point is only a candidate until its own distance is measured, and t stays
    // unchanged when it is too far.
    if (!bez_within(bez, tc, P, tol2))
        return 0;
    *t = tc;
    return 1;
}

// ks_pt_on_Bez with a failure flag for refused scratch memory.
int pt_on_Bez(ks_spline *bez, const double *P, double *t, double tol2, bool *fail)
{
    const int m = bez->m, d = bez->dim;
    if (m > kMaxDeg)
        return 0;
    double S[3], E[3], L[3], Q[3], c[kMaxDeg + 1], roots[kMaxDeg + 2];
    ks_cnode *nd = bez->node0;
    for (int i = 0; i < m; ++i)
        nd = nd ? nd->next : nullptr;
    if (!nd || !nd->Pw || !bez->node0->Pw)
        return 0;
    euclid(bez, bez->node0->Pw, S);
    euclid(bez, nd->Pw, E);
    for (int k = 0; k < d; ++k)
        L[k] = E[k] - S[k];
    // The plane through P normal to the chord L cuts the curve where the weighted offsets c
    // vanish. Control points (0, 0), (2, 2), (4, 0) and P = (2, 1) give a = 8 and the coefficients
    // 8, 0, -8, whose root is the middle of the span, where the curve passes through P.
    const double a = dot(P, L, d);
    nd = bez->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        const double w = euclid(bez, nd->Pw, Q);
        c[i] = (a - dot(Q, L, d)) * (bez->rat ? w : 1.0);
    }
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    const int n = ks_Bez_zero(c, m, t0, 0, t1, 0, roots);
    if (n < 0) {
        *fail = true;
        return 0;
    }
    // A crossing of the plane may still be far from P, so each root is measured. On a miss t can
    // be left at a rejected root.
    for (int i = 0; i < n; ++i) {
        *t = roots[i];
        if (bez_within(bez, roots[i], P, tol2))
            return 1;
    }
    return nearest_within(bez, P, t, tol2, fail);
}

// Barycentric weights of P in a conic's control triangle (u of P0, v of P2,
// w of P1).
void bary(const ks_conic_span &c, const double *s, double *u, double *v, double *w)
{
    // Solves s = u A + v B, with s counted from P1; the signs go with det = ab * ab - aa * bb. A =
    // (1, 0), B = (0, 1), det = -1 and s = (0.25, 0.25) give u = v = 0.25 and w = 0.5. The callers
    // keep a zero det away.
    const double sA = dot(s, c.A, c.dim), sB = dot(s, c.B, c.dim);
    *u = (sB * c.ab - sA * c.bb) / c.det;
    *v = (sA * c.ab - sB * c.aa) / c.det;
    *w = 1.0 - *u - *v;
}

// On the conic v / u equals w2 r^2 / (w0 (1 - r)^2), solved here for r. For u of 0.5 or more r is
// computed directly, otherwise 1 - r is, which avoids cancellation near P0. u = v = 0.25 with
// equal weights gives 0.5.
double conic_r(double u, double v, double w0, double w2)
{
    if (u == 0.0)
        return 1.0;
    if (u >= 0.5) {
        if (v == 0.0)
            return 0.0;
        return std::sqrt(v * w0) / (std::sqrt(u * w2) + std::sqrt(v * w0));
    }
    return 1.0 - std::sqrt(u * w2) / (std::sqrt(v * w0) + std::sqrt(u * w2));
}

double span_t(const ks_conic_span &c, double r)
{
    double t = c.t0 + (c.t1 - c.t0) * r;
    // A value within the knot tolerance of a span end becomes exactly that knot, so that
    // neighbouring spans agree on their shared end.
    if (std::fabs(t - c.t0) <= KS_tol_knot)
        t = c.t0;
    else if (std::fabs(t - c.t1) <= KS_tol_knot)
        t = c.t1;
    return t;
}

// End refinement on the leg from E (weight we) towards P1; F (weight wf) the
// other end.  0 no refinement, 1 P at the end, 2 refined (h, s, D).
int end_refine(const ks_conic_span &c, const double *P, const double *E, double we,
               const double *F, double wf, double *h, double *s, double *D)
{
    const int d = c.dim;
    double V[3], PP[3], FE[3];
    for (int k = 0; k < d; ++k) {
        V[k] = E[k] - c.P1[k];
        PP[k] = P[k] - c.P1[k];
        FE[k] = F[k] - E[k];
    }
    const double vv = dot(V, V, d);
    if (vv < KS_tol_dist2)
        return 0;
    *h = 1.0 - dot(PP, V, d) / vv;
    // h runs from 0 at E to 1 at P1 along the leg, so a P behind E, with negative h, also counts
    // as the end.
    if (*h < KS_tol_knot)
        return 1;
    if (*h > 1.0 - KS_tol_knot)
        return 0;
    // s is the parameter at which the rational line from E to P1 reaches the fraction h: we = 2,
    // w1 = 1 and h = 0.5 give s = 1 / 1.5 = 2/3.
    const double hh = *h;
    *s = hh * we / ((1.0 - hh) * c.w1 + hh * we);
    const double q = -dot(FE, V, d) / vv;
    const double den = 2.0 * (1.0 - hh) * c.w1 * c.w1 + hh * we * wf * q;
    if (std::fabs(den) < KS_tol_mach10)
        return 0;
    double DD = (c.w1 * c.w1 * (1.0 - hh * hh) + hh * hh * we * wf) / den;
    *D = DD < 0.0 ? 0.0 : (DD > 1.0 ? 1.0 : DD);
    return 2;
}

// The parameter fraction near an end from the refinement, or -1 for the
// general formula.
double refined_r(const ks_conic_span &c, const double *P, const double *E, double we,
                 const double *F, double wf)
{
    double h = 0, s = 0, D = 0;
    const int k = end_refine(c, P, E, we, F, wf, &h, &s, &D);
    if (k == 1)
        return 0.0;
    // Only a P in the first quarter of the leg is refined. q0, q1 and W are a de Casteljau
    // evaluation of the weights at s, and the result is counted from E, between 0 and s.
    if (k == 2 && h < 0.25) {
        const double q0 = (1.0 - s) * we + s * c.w1, q1 = (1.0 - s) * c.w1 + s * wf;
        const double W = (1.0 - s) * q0 + s * q1;
        const double den = std::sqrt((1.0 - D) * W) + std::sqrt(D * we);
        if (den > 0.0)
            return s * std::sqrt(D * we) / den;
    }
    return -1.0;
}

int pt_on_bs_impl(ks_spline *bs, const double *P, double *t, double tol, int *err, bool *fail);

} // namespace

int ks_pt_on_line(ks_spline *line, double *P, double *t, double tol)
{
    if (!usable_spline(line) || line->m != 1 || !P || !t || !std::isfinite(tol) || tol < 0.0 ||
        !finite_pt(P, line->dim))
        return 0;
    ks_cnode *nd = line->node ? line->node : line->node0;
    if (!nd->Pw || !nd->next || !nd->next->Pw || !nd->t || !nd->next->t)
        return 0;
    const int d = line->dim;
    double Q0[3], Q1[3];
    const double w0 = euclid(line, nd->Pw, Q0), w1 = euclid(line, nd->next->Pw, Q1);
    const double a = *nd->t, b = *nd->next->t;
    const double L2 = dist2(Q1, Q0, d);
    // r comes from distances, not from a projection, so a P beside or behind the line also gets a
    // fraction; the distance test at the end decides.
    double r = L2 > 0.0 ? std::sqrt(dist2(P, Q0, d) / L2) : 0.0;
    if (line->rat) {
        // Turns the fraction of length into the parameter fraction. Q0 = 0, Q1 = 4 and P = 1 with
        // weights 1 and 3 give r = 0.25 and then 0.25 / 2.5 = 0.1, where the line is at 1.2 / 1.2
        // = 1.
        const double den = (1.0 - r) * w1 + w0 * r;
        r = den != 0.0 ? w0 * r / den : r;
    }
    // A P past the end is compared with the end point. t is written before that test, so it can
    // change on a miss too.
    r = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
    *t = (1.0 - r) * a + r * b;
    // The curve point at the parameter fraction r.
    const double den = (1.0 - r) * w0 + r * w1;
    if (den == 0.0)
        return 0;
    double C[3];
    for (int k = 0; k < d; ++k)
        C[k] = ((1.0 - r) * w0 * Q0[k] + r * w1 * Q1[k]) / den;
    return dist2(C, P, d) <= tol * tol;
}

int ks_pt_on_Bez(ks_spline *bez, double *P, double *t, double tol2)
{
    if (!usable_spline(bez) || !P || !t || !std::isfinite(tol2) || tol2 < 0.0 ||
        !finite_pt(P, bez->dim))
        return 0;
    bool fail = false;
    return pt_on_Bez(bez, P, t, tol2, &fail);
}

int ks_pt_on_conic(ks_spline *bez, ks_conic_span *rec, double *P, double *t, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!bez || bez->m != 2) {
        if (err)
            *err = 1;
        return 0;
    }
    if (!usable_spline(bez) || !P || !t || !std::isfinite(tol) || tol < 0.0 ||
        !finite_pt(P, bez->dim))
        return 0;
    ks_conic_span local;
    std::memset(&local, 0, sizeof local);
    ks_conic_span &c = rec ? *rec : local;
    ks_cnode *cursor = bez->node ? bez->node : bez->node0;
    // A caller's record is reused while it names this spline and this cursor. A change of control
    // points alone is not noticed here, so the record must then be cleared first.
    if (c.bs != bez || c.node != cursor || !rec) {
        bez->node = cursor;
        ks_q_sp_pro(bez, &c);
    }
    // Comparing det with aa * bb measures the angle between the legs. For nearly collinear legs
    // the division in bary loses its meaning, so the span goes to the chord-plane search instead.
    const bool degenerate = c.kind == 0 || std::fabs(c.det) < c.aa * c.bb * KS_tol_machsqrt ||
                            std::fabs(c.det) < KS_tol_mach10;
    // Refused memory leaves the question open: say so, never "not on".
    if (degenerate) {
        ks_spline *b = ks_bs_sp_to_Bez(bez, nullptr);
        if (!b) {
            if (err)
                *err = 1;
            return 0;
        }
        bool fail = false;
        const int on = pt_on_Bez(b, P, t, tol * tol, &fail);
        ks_Bez_ret(&b);
        if (!on && fail && err)
            *err = 1;
        return on;
    }
    const int d = c.dim;
    double s[3];
    for (int k = 0; k < d; ++k)
        s[k] = P[k] - c.P1[k];
    // In space P must first lie near the conic's plane; the comparison with tol relies on a normal
    // of unit length.
    if (d == 3 && std::fabs(dot(s, c.normal, 3)) > tol)
        return 0;
    double u, v, w;
    bary(c, s, &u, &v, &w);
    // Rounding can push a P on the triangle's edge slightly outside. Such values become zero, and
    // larger negative ones are rejected below, which keeps both out of the square roots in
    // conic_r.
    if (u > -KS_tol_mach10 && u < 0.0)
        u = 0.0;
    if (v > -KS_tol_mach10 && v < 0.0)
        v = 0.0;
    if (w > -KS_tol_mach10 && w < 0.0)
        w = 0.0;
    // Inside the control triangle the conic satisfies u v = lam w^2. With unit weights its middle
    // has u = v = 0.25 and w = 0.5, which fits lam = 0.25: 0.0625 = 0.25 * 0.25.
    if (u < 0.0 || v < 0.0 || w < 0.0 || std::fabs(u * v - c.lam * w * w) > tol)
        return 0;
    const double tt = span_t(c, conic_r(u, v, c.w0, c.w2));
    // The implicit residual is no distance: confirm the point at tt.
    ks_spline *b = ks_bs_sp_to_Bez(bez, nullptr);
    if (!b) {
        if (err)
            *err = 1;
        return 0;
    }
    const int on = bez_within(b, tt, P, tol * tol);
    ks_Bez_ret(&b);
    if (on)
        *t = tt;
    return on;
}

// Works from the records alone, so acceptance rests on the implicit equation and no curve point is
// measured. With several matches the order of the records decides.
int ks_pt_on_bs_con(ks_conic_span *recs, int count, double *P, double *t, double tol)
{
    if (!recs || count <= 0 || !P || !t || !std::isfinite(tol) || tol < 0.0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const ks_conic_span c = recs[i];
        if (c.dim < 2 || c.dim > 3 || !finite_pt(P, c.dim) || c.det == 0.0)
            continue;
        double s[3];
        for (int k = 0; k < c.dim; ++k)
            s[k] = P[k] - c.P1[k];
        double u, v, w;
        bary(c, s, &u, &v, &w);
        if (u > -1e-7 && u < 0.0)
            u = 0.0;
        if (v > -1e-7 && v < 0.0)
            v = 0.0;
        if (w > -1e-7 && w < 0.0)
            w = 0.0;
        // A u + v near zero puts P at P1 and would leave f below without a usable divisor.
        if (u < 0.0 || v < 0.0 || w < 0.0 || std::fabs(u * v - c.lam * w * w) > tol ||
            u + v < KS_tol_mach10)
            continue;
        // f goes from 0 at P0 to 1 at P2. Within one hundredth of either end the end refinement is
        // tried before the general formula.
        const double f = v / (u + v);
        double r = -1.0;
        if (f < 0.01) {
            r = refined_r(c, P, c.P0, c.w0, c.P2, c.w2);
        } else if (f > 0.99) {
            // The refinement counts from P2 here, so an rr of 0.002 becomes r = 0.998.
            const double rr = refined_r(c, P, c.P2, c.w2, c.P0, c.w0);
            if (rr >= 0.0)
                r = 1.0 - rr;
        }
        if (r < 0.0)
            r = conic_r(u, v, c.w0, c.w2);
        *t = span_t(c, r);
        return 1;
    }
    return 0;
}

namespace {

int pt_on_bs_impl(ks_spline *bs, const double *P, double *t, double tol, int *err, bool *fail)
{
    const int d = bs->dim;
    if (!box_near(reinterpret_cast<ks_ob *>(bs), d, P, tol, fail))
        return 0;
    double Q[3];
    // The start is tested on its own because the loop below checks only the far end of a span
    // directly. A closed spline thus answers its first knot at the seam.
    ks_set_pt_soe_bs(bs, 0, Q);
    if (dist2(Q, P, d) <= tol * tol) {
        *t = *bs->node0->t;
        return 1;
    }
    ks_cnode *saved = bs->node;
    int on = 0;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && !on && !*fail; nd = nd->next) {
        // Repeated knots bound empty spans, which have no piece of curve to convert.
        if (!nd->next || !nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
            continue;
        if (!ctrl_box_near(bs, nd, P, tol))
            continue;
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            *fail = true;
            break;
        }
        ks_cnode *last = bez->node0;
        for (int i = 0; i < bez->m; ++i)
            last = last->next;
        // A Bezier span passes through its last control point, so a P at the far joint is settled
        // here and gets the knot itself as parameter.
        euclid(bez, last->Pw, Q);
        if (dist2(Q, P, d) <= tol * tol) {
            *t = *bez->noden->t;
            on = 1;
        } else if (ctrl_box_near(bez, bez->node0, P, tol)) {
            // The inversions may write a parameter and still reject P, so they work on a copy.
            double tt = *t;
            int e = 0;
            if (bez->m == 1)
                on = ks_pt_on_line(bez, const_cast<double *>(P), &tt, tol);
            else if (bez->m == 2)
                on = ks_pt_on_conic(bez, nullptr, const_cast<double *>(P), &tt, tol, &e);
            else
                on = pt_on_Bez(bez, P, &tt, tol * tol, fail);
            if (e)
                *err = 1;
            // The line and conic inversions can reject a P that is within tol. Higher degrees have
            // already tried the nearest point in pt_on_Bez.
            if (!on && !*fail && bez->m <= 2)
                on = nearest_within(bez, P, &tt, tol * tol, fail);
            if (on)
                *t = tt;
        }
        ks_Bez_ret(&bez);
    }
    bs->node = saved;
    return on;
}

bool valid_args(const double *P, int d, double tol)
{
    // P is tested before finite_pt reads it. A negative tol must be turned away because later
    // tests square it.
    return P && std::isfinite(tol) && tol >= 0.0 && finite_pt(P, d);
}

} // namespace

int ks_pt_on_bs(ks_spline *bs, double *P, double *t, double tol, int *err)
{
    int e = 0;
    double tl = 0.0;
    int on = 0;
    if (usable_spline(bs) && valid_args(P, bs ? bs->dim : 0, tol)) {
        bool fail = false;
        on = pt_on_bs_impl(bs, P, &tl, tol, &e, &fail);
        // A failure overrides the answer, since a span left untested might have held P.
        if (fail) {
            e = 1;
            on = 0;
        }
    }
    if (on && t)
        *t = tl;
    if (err)
        *err = e;
    return on;
}

int ks_pt_on_crv(ks_curve *crv, double *P, double *t, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!crv || !crv->bs0 || crv->dim < 1 || crv->dim > 3 || !valid_args(P, crv->dim, tol))
        return 0;
    bool fail = false;
    int e = 0;
    double tl = 0.0;
    int on = 0;
    if (box_near(reinterpret_cast<ks_ob *>(crv), crv->dim, P, tol, &fail)) {
        ks_spline *bs = crv->bs0;
        // The list may end in null or return to bs0. The first spline that accepts P wins, even if
        // a later one is nearer.
        do {
            if (usable_spline(bs))
                on = pt_on_bs_impl(bs, P, &tl, tol, &e, &fail);
            bs = bs->next;
        } while (!on && !fail && bs && bs != crv->bs0);
    }
    if (fail) {
        e = 1;
        on = 0;
    }
    if (on && t)
        *t = tl;
    if (err)
        *err = e;
    return on;
}

/* ------------------------------------------------------ tolerance tests */

int ks_pt_on_Bez_eps(double *P, ks_spline *bez, double tol, ks_pt_on_res *res)
{
    if (!res)
        return 0;
    // Cleared before the arguments are checked, so a caller can read both flags after an early 0.
    res->end_ok = res->foot_ok = 0;
    if (!usable_spline(bez) || !valid_args(P, bez ? bez->dim : 0, tol) || bez->m > kMaxDeg)
        return 0;
    if (tol < KS_tol_dist)
        tol = KS_tol_dist;
    const int d = bez->dim;
    double S[3], E[3];
    ks_cnode *last = bez->node0;
    for (int i = 0; i < bez->m && last; ++i)
        last = last->next;
    if (!last || !last->Pw || !bez->node0->Pw)
        return 0;
    euclid(bez, bez->node0->Pw, S);
    euclid(bez, last->Pw, E);
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;

    // The zeros of the squared distance and its extrema are all only
    // candidates: the root finder accepts as a zero any value below its
    // rounding threshold, which grows with the size of the coordinates, so
    // a point slightly off a span far from the origin can show a "zero".
    // Every candidate is measured from its evaluated point and the nearest
    // one is kept.
    double feet[5 * kMaxDeg + 4];
    int nfeet = 0;
    if (ks_q_bs_prc(bez)) {
        nfeet = ks_prp_prc(P, bez, t0, t1, feet, 10);
        if (nfeet < 0)
            nfeet = 0;
    } else {
        // Zeros first, so that a point the span passes through keeps its
        // zero on a tie with an extremum there.
        double ext[3 * kMaxDeg + 2];
        int na = 0, nb = 0;
        // The sphere about P has radius zero: na counts the places where the span passes through
        // P, nb the extrema of its distance from P.
        if (ks_x_Bez_isph_eps(bez, P, 0.0, feet, &na, ext, &nb) != 0)
            return 0;
        nfeet = na > 0 ? na : 0;
        for (int i = 0; i < nb; ++i)
            feet[nfeet++] = ext[i];
    }
    for (int i = 0; i < nfeet; ++i) {
        double F[3];
        const bool ok = ks_q_bs_prc(bez) ? ks_eval_bs_0(feet[i], reinterpret_cast<ks_ob *>(bez), F) >= 0
                                         : bez_point(bez, feet[i], F);
        if (!ok)
            continue;
        const double dd = std::sqrt(dist2(F, P, d));
        if (!res->foot_ok || dd < res->foot_d) {
            res->foot_ok = 1;
            res->foot_t = feet[i];
            std::memcpy(res->foot_P, F, sizeof(double) * d);
            res->foot_d = dd;
        }
    }
    const double ds = std::sqrt(dist2(S, P, d)), de = std::sqrt(dist2(E, P, d));
    const bool start = ds <= de;
    res->end_t = start ? t0 : t1;
    std::memcpy(res->end_P, start ? S : E, sizeof(double) * d);
    res->end_d = start ? ds : de;
    // end_ok means within tol, while foot_ok means only that a foot was found. With tol 0.01, the
    // nearer end 0.5 away and a foot 0.3 away, end_ok is 0, foot_ok is 1 and the answer is 0.
    res->end_ok = res->end_d < tol;
    return res->end_ok || (res->foot_ok && res->foot_d < tol);
}

int ks_pt_on_bs_eps(double *P, ks_spline *bs, double tol, ks_pt_on_res *res)
{
    if (!res)
        return 0;
    res->end_ok = res->foot_ok = 0;
    if (!usable_spline(bs) || !valid_args(P, bs ? bs->dim : 0, tol))
        return 0;
    if (tol < KS_tol_dist)
        tol = KS_tol_dist;
    bool fail = false;
    if (!box_near(reinterpret_cast<ks_ob *>(bs), bs->dim, P, tol, &fail))
        return 0;
    ks_cnode *saved = bs->node;
    int any = 0;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        if (!nd->next || !nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
            continue;
        if (!ctrl_box_near(bs, nd, P, tol))
            continue;
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            fail = true;
            break;
        }
        if (ctrl_box_near(bez, bez->node0, P, tol)) {
            ks_pt_on_res r;
            if (ks_pt_on_Bez_eps(P, bez, tol, &r))
                any = 1;
            if (r.end_ok && (!res->end_ok || r.end_d < res->end_d)) {
                res->end_ok = 1;
                res->end_t = r.end_t;
                std::memcpy(res->end_P, r.end_P, sizeof res->end_P);
                res->end_d = r.end_d;
            }
            // A foot is merged even from a span that did not accept P, so whoever reads foot_d
            // must compare it with tol.
            if (r.foot_ok && (!res->foot_ok || r.foot_d < res->foot_d)) {
                res->foot_ok = 1;
                res->foot_t = r.foot_t;
                std::memcpy(res->foot_P, r.foot_P, sizeof res->foot_P);
                res->foot_d = r.foot_d;
            }
        }
        ks_Bez_ret(&bez);
    }
    bs->node = saved;
    // Entries gathered before a failure are dropped, since a nearer one could lie in the spans not
    // reached.
    if (fail) {
        res->end_ok = res->foot_ok = 0;
        return 0;
    }
    return any;
}

int ks_pt_on_crv_eps(double *P, ks_curve *crv, double *t, double tol, ks_pt_on_res *res)
{
    if (!res)
        return 0;
    res->end_ok = res->foot_ok = 0;
    if (!crv || !crv->bs0 || crv->dim < 1 || crv->dim > 3 || !valid_args(P, crv->dim, tol))
        return 0;
    if (tol < KS_tol_dist)
        tol = KS_tol_dist;
    bool fail = false;
    if (!box_near(reinterpret_cast<ks_ob *>(crv), crv->dim, P, tol, &fail))
        return 0;
    ks_spline *first = nullptr;
    if (t && std::isfinite(*t) && ks_find_bs(*t, crv) && crv->bs) {
        first = crv->bs;
        if (ks_pt_on_bs_eps(P, first, tol, res))
            return 1;
    }
    ks_spline *bs = crv->bs0;
    do {
        // The call clears and refills res each time, so after an answer of 0 it describes the last
        // spline tried, not the nearest one of the curve.
        if (bs != first && ks_pt_on_bs_eps(P, bs, tol, res))
            return 1;
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    return 0;
}
