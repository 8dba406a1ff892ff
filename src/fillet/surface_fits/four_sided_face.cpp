// A four-sided face to an untrimmed surface: the four edge curves in the
// parameter plane, reparametrised so that the Coons patch between them
// spreads the unit square evenly over the face's domain, and the face's
// surface through that patch handed to the evaluator fit.
#include "fillet/surface_fits/four_sided_face.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "curve/editing/curve_merge.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "eval/knot_insertion.h"
#include "eval/surface_eval.h"
#include "fillet/surface_fits/black_box_fit.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_records_internal.h"

namespace {

constexpr int kMaxDegree = 31;
constexpr int kCoordKnots = 25;
constexpr double kCoordKnotTol = 0.004;
constexpr int kArcKnots = 200;
constexpr double kArcKnotTol = 5e-4;
constexpr double kRefineTol = 5e-5;
constexpr int kMaxSplits = 5;
// Every span may be halved kMaxSplits times.
constexpr int kSplitGrowth = 1 << kMaxSplits;

using ks_filr::give;
using ks_filr::take;

// A side curve as a chain of rational Bezier spans in the plane: span i
// runs over [t[i], t[i + 1]] with control points i m .. (i + 1) m of cp
// (homogeneous x w, y w, w).
struct Side {
    int m = 0;
    int ns = 0;
    int cap = 0; // spans there is room for
    double *t = nullptr;
    double *cp = nullptr;

    bool make(int degree, int capacity)
    {
        release();
        m = degree;
        cap = capacity;
        t = take<double>(static_cast<size_t>(cap) + 1);
        cp = take<double>(3 * (static_cast<size_t>(m) * cap + 1));
        if (t && cp)
            return true;
        release();
        return false;
    }
    void release()
    {
        give(t, static_cast<size_t>(cap) + 1);
        give(cp, 3 * (static_cast<size_t>(m) * cap + 1));
        ns = 0;
        cap = 0;
    }
    double *point(int i) const { return cp + 3 * static_cast<size_t>(i); }
    // Euclidean coordinate k of control point i.
    double coord(int i, int k) const { return point(i)[k] / point(i)[2]; }

    // Point and derivative at t.
    void eval(double x, double *P, double *D) const
    {
        int lo = 0, hi = ns - 1;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (t[mid] <= x)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Skip empty spans.
        while (lo > 0 && !(t[lo + 1] > t[lo]))
            --lo;
        while (lo < ns - 1 && !(t[lo + 1] > t[lo]))
            ++lo;
        const double len = t[lo + 1] - t[lo];
        const double s = len > 0.0 ? (x - t[lo]) / len : 0.0;
        double b[kMaxDegree + 1][3];
        std::memcpy(b, point(lo * m), 3 * sizeof(double) * (m + 1));
        for (int r = m; r > 1; --r)
            for (int i = 0; i < r; ++i)
                for (int k = 0; k < 3; ++k)
                    b[i][k] = (1 - s) * b[i][k] + s * b[i + 1][k];
        double H[3], dH[3];
        for (int k = 0; k < 3; ++k) {
            H[k] = (1 - s) * b[0][k] + s * b[1][k];
            dH[k] = m * (b[1][k] - b[0][k]);
        }
        const double w = H[2];
        for (int k = 0; k < 2; ++k) {
            P[k] = H[k] / w;
            D[k] = len > 0.0 ? (dH[k] - P[k] * dH[2]) / w / len : 0.0;
        }
    }
};

// The side spline with every interior knot at full multiplicity, as a
// chain of Bezier spans keeping its knots.
bool to_bezier(ks_spline *bs, Side &out, int capacity_factor)
{
    const int m = bs->m;
    if (m < 1 || m > kMaxDegree || bs->dim != 2)
        return false;
    // The distinct interior knots first: insertion relinks the chain.
    int ni = 0;
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next)
        if (*c->next->t > *c->t && c->next != bs->noden)
            ++ni;
    if (ni > 0) {
        double *knots = take<double>(static_cast<size_t>(ni));
        if (!knots)
            return false;
        int k = 0;
        for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next)
            if (*c->next->t > *c->t && c->next != bs->noden)
                knots[k++] = *c->next->t;
        for (int i = 0; i < ni; ++i)
            ks_bs_add_kn(knots[i], m, bs);
        give(knots, static_cast<size_t>(ni));
    }
    int ns = 0;
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next)
        if (*c->next->t > *c->t)
            ++ns;
    int ncp = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        ++ncp;
    if (ns < 1 || ncp != m * ns + 1)
        return false;
    if (!out.make(m, ns * capacity_factor))
        return false;
    out.ns = ns;
    int k = 0;
    out.t[0] = *bs->node0->t;
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next)
        if (*c->next->t > *c->t)
            out.t[++k] = *c->next->t;
    int i = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw && i < ncp; c = c->next, ++i) {
        double *p = out.point(i);
        const double w = bs->rat ? c->Pw[2] : 1.0;
        const double f = bs->rat == 1 ? w : 1.0;
        p[0] = c->Pw[0] * f;
        p[1] = c->Pw[1] * f;
        p[2] = w;
        if (!(w > 0.0) || !std::isfinite(p[0]) || !std::isfinite(p[1])) {
            out.release();
            return false;
        }
    }
    return true;
}

// Moves the span breaks to the values of `breaks` mapped onto [0, 1];
// false when they do not rise.
bool set_breaks(Side &s, const double *breaks)
{
    const double a = breaks[0], b = breaks[s.ns];
    if (!(b > a) || !std::isfinite(b - a))
        return false;
    for (int i = 0; i <= s.ns; ++i)
        s.t[i] = (breaks[i] - a) / (b - a);
    s.t[0] = 0.0;
    s.t[s.ns] = 1.0;
    return true;
}

// Flags of a side for coordinate k (0 u, 1 v): 2 a line of constant other
// coordinate, 1 strictly monotone along the control polygon, else 0.
int coordinate_flag(const ks_spline *bs, int k)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    int sign = 0;
    bool monotone = true;
    const double *prev = nullptr;
    double prevx = 0.0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
        const double w = bs->rat == 1 ? 1.0 : (bs->rat ? c->Pw[2] : 1.0);
        const double other = c->Pw[1 - k] / w, x = c->Pw[k] / w;
        lo = std::fmin(lo, other);
        hi = std::fmax(hi, other);
        if (prev) {
            const double d = x - prevx;
            const int sg = d > KS_tol_knot ? 1 : (d < -KS_tol_knot ? -1 : 0);
            if (sg == 0 || (sign != 0 && sg != sign))
                monotone = false;
            sign = sg;
        }
        prev = c->Pw;
        prevx = x;
    }
    if (hi - lo < KS_tol_knot)
        return 2;
    return monotone ? 1 : 0;
}

// Splits span i of src at its middle into dst (appended), up to depth,
// moving the break to where coordinate k is halfway.
void refine_span(const double *b, double ts, double te, int m, int k, double e, int splits,
                 Side &dst)
{
    double left[kMaxDegree + 1][3], right[kMaxDegree + 1][3], w[kMaxDegree + 1][3];
    std::memcpy(w, b, 3 * sizeof(double) * (m + 1));
    for (int r = 0; r <= m; ++r) {
        std::memcpy(left[r], w[0], 3 * sizeof(double));
        std::memcpy(right[m - r], w[m - r], 3 * sizeof(double));
        for (int i = 0; i < m - r; ++i)
            for (int c = 0; c < 3; ++c)
                w[i][c] = 0.5 * (w[i][c] + w[i + 1][c]);
    }
    const double xs = b[k] / b[2], xe = b[3 * m + k] / b[3 * m + 2];
    const double xm = left[m][k] / left[m][2];
    const bool uneven = std::fabs(std::fabs(xs - xm) - std::fabs(xe - xm)) > e;
    if (!uneven || splits >= kMaxSplits || dst.ns + 2 > dst.cap || !(std::fabs(xe - xs) > 0.0)) {
        std::memcpy(dst.point(dst.ns * m + 1), b + 3, 3 * sizeof(double) * m);
        dst.t[++dst.ns] = te;
        return;
    }
    const double f = std::fabs(xm - xs) / std::fabs(xe - xs);
    const double tm = ts + f * (te - ts);
    refine_span(&left[0][0], ts, tm, m, k, e, splits + 1, dst);
    refine_span(&right[0][0], tm, te, m, k, e, splits + 1, dst);
}

// The side as a function of coordinate k: spans of length equal to the
// change of coordinate k, refined until each span is halved near its
// middle.
bool coordinate_treatment(ks_spline *bs, int k, int flag, Side &out)
{
    if (flag == 2) {
        double P[2], Q[2], D[2];
        Side whole;
        if (!to_bezier(bs, whole, 1))
            return false;
        whole.eval(whole.t[0], P, D);
        whole.eval(whole.t[whole.ns], Q, D);
        whole.release();
        if (!out.make(1, 1))
            return false;
        out.ns = 1;
        out.t[0] = 0.0;
        out.t[1] = 1.0;
        const double c[6] = {P[0], P[1], 1.0, Q[0], Q[1], 1.0};
        std::memcpy(out.cp, c, sizeof c);
        return true;
    }
    for (int i = 1; i < kCoordKnots; ++i)
        ks_bs_add_kn_eps(static_cast<double>(i) / kCoordKnots, 1, bs, kCoordKnotTol);
    Side s;
    if (!to_bezier(bs, s, 1))
        return false;
    double *breaks = take<double>(static_cast<size_t>(s.ns) + 1);
    bool ok = breaks != nullptr;
    if (ok) {
        breaks[0] = 0.0;
        for (int i = 0; i < s.ns; ++i)
            breaks[i + 1] =
                breaks[i] + std::fabs(s.coord((i + 1) * s.m, k) - s.coord(i * s.m, k));
        ok = set_breaks(s, breaks);
        give(breaks, static_cast<size_t>(s.ns) + 1);
    }
    ok = ok && out.make(s.m, s.ns * kSplitGrowth);
    if (ok) {
        const double e = kRefineTol * std::fabs(s.coord(s.m * s.ns, k) - s.coord(0, k));
        std::memcpy(out.point(0), s.point(0), 3 * sizeof(double));
        out.t[0] = s.t[0];
        out.ns = 0;
        for (int i = 0; i < s.ns; ++i)
            refine_span(s.point(i * s.m), s.t[i], s.t[i + 1], s.m, k, e, 0, out);
    }
    s.release();
    return ok;
}

// The parameter of phi, the Bezier of degree 2 with values 0, a, 1, at
// which it takes the value L (the nearest in [0, 1]).
double phi_inverse(double a, double L)
{
    // phi(s) = (1 - 2a) s^2 + 2 a s
    const double A = 1.0 - 2.0 * a, B = 2.0 * a;
    double best = L, best_gap = HUGE_VAL;
    double roots[2];
    int nr = 0;
    if (std::fabs(A) < 1e-14) {
        if (std::fabs(B) > 0.0)
            roots[nr++] = L / B;
    } else {
        const double disc = B * B + 4.0 * A * L;
        if (disc >= 0.0) {
            const double r = std::sqrt(disc);
            roots[nr++] = (-B + r) / (2.0 * A);
            roots[nr++] = (-B - r) / (2.0 * A);
        }
    }
    const double cand[4] = {0.0, 1.0, nr > 0 ? roots[0] : 0.0, nr > 1 ? roots[1] : 0.0};
    for (int i = 0; i < 2 + nr; ++i) {
        const double s = std::fmin(1.0, std::fmax(0.0, cand[i]));
        const double gap = std::fabs(A * s * s + B * s - L);
        if (gap < best_gap) {
            best_gap = gap;
            best = s;
        }
    }
    return best;
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// The image of the side on the surface at t, and its speed.
bool image(const Side &s, ks_surface *srf, double t, double *P, double *speed)
{
    double uv[2], d[2], Su[3], Sv[3];
    s.eval(t, uv, d);
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
        return false;
    if (speed) {
        const double T[3] = {Su[0] * d[0] + Sv[0] * d[1], Su[1] * d[0] + Sv[1] * d[1],
                             Su[2] * d[0] + Sv[2] * d[1]};
        *speed = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    }
    return finite3(P);
}

double gap3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The side reparametrised by the arc length of its image on srf, shaped by
// the end speed for degree 2.
bool arc_length_treatment(ks_spline *bs, int degree, ks_surface *srf, Side &out)
{
    const bool several = bs->n > 1;
    for (int i = 1; i < kArcKnots; ++i)
        ks_bs_add_kn_eps(static_cast<double>(i) / kArcKnots, 1, bs, kArcKnotTol);
    if (!to_bezier(bs, out, 1))
        return false;
    const size_t nb = static_cast<size_t>(out.ns) + 1;
    double *breaks = take<double>(nb);
    double *L = take<double>(kArcKnots + 1);
    bool ok = breaks && L;
    if (ok && several) {
        double P[3], Q[3];
        breaks[0] = 0.0;
        ok = image(out, srf, out.t[0], P, nullptr);
        for (int i = 0; ok && i < out.ns; ++i) {
            ok = image(out, srf, out.t[i + 1], Q, nullptr);
            breaks[i + 1] = breaks[i] + gap3(P, Q);
            std::memcpy(P, Q, sizeof P);
        }
        ok = ok && set_breaks(out, breaks);
    }
    double b0 = 0.0, b1 = 0.0, total = 0.0;
    if (ok) {
        double P[3], Q[3];
        ok = image(out, srf, 0.0, P, &b0) && image(out, srf, 1.0, Q, &b1);
        L[0] = 0.0;
        std::memcpy(Q, P, sizeof P);
        for (int i = 1; ok && i <= kArcKnots; ++i) {
            double R[3];
            ok = image(out, srf, static_cast<double>(i) / kArcKnots, R, nullptr);
            total += gap3(Q, R);
            L[i] = total;
            std::memcpy(Q, R, sizeof R);
        }
        ok = ok && total > 0.0 && std::isfinite(total);
    }
    if (ok) {
        for (int i = 1; i < kArcKnots; ++i)
            L[i] /= total;
        L[kArcKnots] = 1.0;
        if (degree == 2)
            for (int i = 1; i < kArcKnots; ++i)
                L[i] = phi_inverse(b0 / (2.0 * total), L[i]);
        for (int j = 0; j <= out.ns; ++j) {
            const double t = out.t[j];
            int i = static_cast<int>(std::floor(t * kArcKnots));
            if (i < 0)
                i = 0;
            if (i > kArcKnots - 1)
                i = kArcKnots - 1;
            const double ti = static_cast<double>(i) / kArcKnots;
            breaks[j] = L[i] + (t - ti) * kArcKnots * (L[i + 1] - L[i]);
        }
        ok = set_breaks(out, breaks);
    }
    give(breaks, nb);
    give(L, kArcKnots + 1);
    return ok;
}

// The domain record of a four-sided face: corners and side curves.
struct Domain {
    double c00[2], c10[2], c01[2], c11[2];
    Side side[4];
    ks_surface *srf = nullptr;

    void release()
    {
        for (Side &s : side)
            s.release();
    }
};

// The side spline of edge j (a copy, in the plane, reversed for j >= 2, on
// [0, 1]); null when the edge has no usable parameter curve.
ks_spline *side_spline(ks_tedge *te, int j)
{
    ks_curve *pc = te->pedge;
    if (!pc || pc->id != KS_CURVE_ID || (pc->dim != 2 && pc->dim != 3) || !pc->bs0)
        return nullptr;
    ks_spline *bs = ks_bs_crv(pc);
    if (!bs)
        return nullptr;
    if (bs->dim == 3 && ks_bs_dim_down(bs, 2) != 0)
        ks_db_bs(&bs);
    if (bs && j >= 2 && ks_bs_rev_dir(bs) != 0)
        ks_db_bs(&bs);
    if (bs) {
        ks_bs_chv_ln01(bs);
        if (bs->dim != 2 || !(*bs->noden->t > *bs->node0->t))
            ks_db_bs(&bs);
    }
    return bs;
}

// Four edges in one loop, each with a parameter curve.
bool four_sided(ks_face *face)
{
    if (!face || face->id != KS_FACE_ID || !face->ob || !face->srf || face->srf->dim != 3)
        return false;
    ks_boundary *b = face->ob;
    if (b->next && b->next != b)
        return false;
    ks_tedge *te = b->te0;
    int count = 0;
    if (te)
        do {
            if (!te->pedge || (te->pedge->dim != 2 && te->pedge->dim != 3))
                return false;
            ++count;
            te = te->next;
        } while (te && te != b->te0 && count <= 4);
    return count == 4 && te == b->te0;
}

// -1 not four-sided, 0 out of memory or a side that cannot be treated, 1
// built.
int build_domain(ks_face *face, int deg_u, int deg_v, Domain &dom)
{
    if (!four_sided(face))
        return -1;
    dom.srf = face->srf;
    ks_spline *bs[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_tedge *te = face->ob->te0;
    int result = 1;
    for (int j = 0; j < 4; ++j, te = te->next) {
        bs[j] = side_spline(te, j);
        if (!bs[j])
            result = 0;
    }
    if (result == 1) {
        int fu[4], fv[4];
        for (int j = 0; j < 4; ++j) {
            fu[j] = coordinate_flag(bs[j], 0);
            fv[j] = coordinate_flag(bs[j], 1);
        }
        // Treatment per side: 0 coordinate u, 1 coordinate v, 2 arc length.
        int tr[4] = {2, 2, 2, 2};
        if (fu[0] == 2 && fu[2] == 2 && fv[1] != 0 && fv[3] != 0) {
            const int t[4] = {0, 1, 0, 1};
            std::memcpy(tr, t, sizeof tr);
        } else if (fv[0] == 2 && fv[2] == 2 && fu[1] != 0 && fu[3] != 0) {
            const int t[4] = {1, 0, 1, 0};
            std::memcpy(tr, t, sizeof tr);
        } else if (fu[1] == 2 && fu[3] == 2 && fv[0] != 0 && fv[2] != 0) {
            const int t[4] = {1, 0, 1, 0};
            std::memcpy(tr, t, sizeof tr);
        } else if (fv[1] == 2 && fv[3] == 2 && fu[0] != 0 && fu[2] != 0) {
            const int t[4] = {0, 1, 0, 1};
            std::memcpy(tr, t, sizeof tr);
        }
        for (int j = 0; j < 4 && result == 1; ++j) {
            bool ok;
            if (tr[j] == 2)
                ok = arc_length_treatment(bs[j], j == 0 || j == 2 ? deg_u : deg_v, dom.srf,
                                          dom.side[j]);
            else
                ok = coordinate_treatment(bs[j], tr[j], tr[j] == 0 ? fu[j] : fv[j], dom.side[j]);
            if (!ok)
                result = 0;
        }
    }
    for (ks_spline *&s : bs)
        ks_db_bs(&s);
    if (result == 1) {
        double D[2];
        dom.side[0].eval(0.0, dom.c00, D);
        dom.side[0].eval(1.0, dom.c10, D);
        dom.side[2].eval(0.0, dom.c01, D);
        dom.side[2].eval(1.0, dom.c11, D);
    } else {
        dom.release();
    }
    return result;
}

// The face's surface through the Coons map of the domain.
void coons_eval(void *data, double u, double v, double *P, double *Su, double *Sv, double *Suv)
{
    const Domain &d = *static_cast<const Domain *>(data);
    double C0[2], C0d[2], C2[2], C2d[2], C1[2], C1d[2], C3[2], C3d[2];
    d.side[0].eval(u, C0, C0d);
    d.side[2].eval(u, C2, C2d);
    d.side[1].eval(v, C1, C1d);
    d.side[3].eval(v, C3, C3d);
    double w[2], wu[2], wv[2], wuv[2];
    for (int k = 0; k < 2; ++k) {
        w[k] = (1 - v) * C0[k] + v * C2[k] + (1 - u) * C3[k] + u * C1[k] -
               ((1 - u) * (1 - v) * d.c00[k] + u * (1 - v) * d.c10[k] + (1 - u) * v * d.c01[k] +
                u * v * d.c11[k]);
        wu[k] = (1 - v) * C0d[k] + v * C2d[k] - C3[k] + C1[k] -
                (-(1 - v) * d.c00[k] + (1 - v) * d.c10[k] - v * d.c01[k] + v * d.c11[k]);
        wv[k] = -C0[k] + C2[k] + (1 - u) * C3d[k] + u * C1d[k] -
                (-(1 - u) * d.c00[k] - u * d.c10[k] + (1 - u) * d.c01[k] + u * d.c11[k]);
        wuv[k] = -C0d[k] + C2d[k] - C3d[k] + C1d[k] - (d.c00[k] - d.c10[k] - d.c01[k] + d.c11[k]);
    }
    double S[3], Sa[3], Sb[3], Saa[3], Sab[3], Sbb[3];
    int r;
    if (Suv)
        r = ks_eval_srf_2(w[0], w[1], d.srf, S, Sa, Sb, Saa, Sab, Sbb);
    else
        r = ks_eval_srf_1(w[0], w[1], d.srf, S, Sa, Sb);
    if (r < 0) {
        for (double *X : {P, Su, Sv, Suv})
            if (X)
                X[0] = X[1] = X[2] = NAN;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (P)
            P[k] = S[k];
        if (Su)
            Su[k] = wu[0] * Sa[k] + wu[1] * Sb[k];
        if (Sv)
            Sv[k] = wv[0] * Sa[k] + wv[1] * Sb[k];
        if (Suv)
            Suv[k] = wu[0] * wv[0] * Saa[k] + (wu[0] * wv[1] + wu[1] * wv[0]) * Sab[k] +
                     wu[1] * wv[1] * Sbb[k] + wuv[0] * Sa[k] + wuv[1] * Sb[k];
    }
}

} // namespace

extern "C" int as_4sided_face_to_srf(ks_face *face, int deg_u, int deg_v, int spans_u,
                                     int spans_v, int iterations, double tol, double ang,
                                     int *side_ok, double *side_dev, double *side_ang,
                                     ks_surface **srf)
{
    if (side_ok)
        for (int k = 0; k < 5; ++k)
            side_ok[k] = 0;
    if (side_dev)
        for (int k = 0; k < 5; ++k)
            side_dev[k] = 0.0;
    if (side_ang)
        for (int k = 0; k < 4; ++k)
            side_ang[k] = 0.0;
    if (srf)
        *srf = nullptr;
    ks_mem::RefusalWatch watch;
    Domain dom;
    int built = build_domain(face, deg_u, deg_v, dom);
    if (built < 0)
        return -1;
    // Knot insertion answers a refused allocation with fewer knots; the
    // side would then be treated coarser than asked.
    if (built == 1 && watch.refused()) {
        dom.release();
        built = 0;
    }
    if (built == 0)
        return 0;
    const int r = as_fit_black_box_srf(&dom, coons_eval, nullptr, deg_u, deg_v, spans_u, spans_v,
                                       0, iterations, tol, ang, side_ok, side_dev, side_ang, srf);
    dom.release();
    return r;
}
