// Curve self-intersection: the walk of one box tree against itself, the
// span-with-itself closed forms, the clean-up of the ring, the count and the
// cutting off of loops.
#include "curve_intersect/curve_curve/self_crossings.h"
#include "curve_intersect/curve_curve/curve_pair_walk_internal.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/span_pairs/span_capsule_crossings.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

struct Pt {
    double x[3] = {0.0, 0.0, 0.0};
};

double dot(const Pt &a, const Pt &b) { return a.x[0] * b.x[0] + a.x[1] * b.x[1] + a.x[2] * b.x[2]; }
Pt sub(const Pt &a, const Pt &b)
{
    Pt r;
    for (int i = 0; i < 3; ++i)
        r.x[i] = a.x[i] - b.x[i];
    return r;
}
Pt cross(const Pt &a, const Pt &b)
{
    Pt r;
    r.x[0] = a.x[1] * b.x[2] - a.x[2] * b.x[1];
    r.x[1] = a.x[2] * b.x[0] - a.x[0] * b.x[2];
    r.x[2] = a.x[0] * b.x[1] - a.x[1] * b.x[0];
    return r;
}

// The Bezier control points of a span record read in Euclidean form, with
// their weights (1 when not rational).
struct BezPts {
    int m = -1;
    int dim = 0;
    bool rat = false;
    Pt P[4];
    double w[4] = {1.0, 1.0, 1.0, 1.0};
    double hw[4][4] = {}; // homogeneous points x, y, z, w for evaluation
};

bool read_bez(ks_ply *span, BezPts &B)
{
    ks_spline *bz = span ? ks_Bez_ply(span) : nullptr;
    // Only quadratic and cubic spans can be answered.
    if (!bz || !bz->node0 || bz->m < 2 || bz->m > 3 || bz->dim < 1 || bz->dim > 3)
        return false;
    B.m = bz->m;
    B.dim = bz->dim;
    B.rat = bz->rat != 0;
    ks_cnode *nd = bz->node0;
    for (int j = 0; j <= bz->m; ++j, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        double w = bz->rat ? nd->Pw[bz->dim] : 1.0;
        if (!std::isfinite(w) || w == 0.0)
            return false;
        double *h = B.hw[j];
        for (int i = 0; i < bz->dim; ++i) {
            const double v = nd->Pw[i];
            const double e = bz->rat < 0 ? v / w : v;
            h[i] = e * w;
            B.P[j].x[i] = e;
        }
        h[3] = w;
        B.w[j] = w;
    }
    return true;
}

// The span at u in [0, 1] by de Casteljau on homogeneous points.
Pt eval_bez(const BezPts &B, double u)
{
    double h[4][4];
    for (int j = 0; j <= B.m; ++j)
        for (int i = 0; i < 4; ++i)
            h[j][i] = B.hw[j][i];
    for (int r = 1; r <= B.m; ++r)
        for (int j = 0; j <= B.m - r; ++j)
            for (int i = 0; i < 4; ++i)
                h[j][i] = (1.0 - u) * h[j][i] + u * h[j + 1][i];
    Pt P;
    for (int i = 0; i < B.dim; ++i)
        P.x[i] = h[0][i] / h[0][3];
    return P;
}

// The span and its first derivative at u in [0, 1].
void eval_bez_d(const BezPts &B, double u, Pt &P, Pt &D)
{
    double h[4][4];
    for (int j = 0; j <= B.m; ++j)
        for (int i = 0; i < 4; ++i)
            h[j][i] = B.hw[j][i];
    for (int r = 1; r < B.m; ++r)
        for (int j = 0; j <= B.m - r; ++j)
            for (int i = 0; i < 4; ++i)
                h[j][i] = (1.0 - u) * h[j][i] + u * h[j + 1][i];
    double H[4], dH[4];
    for (int i = 0; i < 4; ++i) {
        H[i] = (1.0 - u) * h[0][i] + u * h[1][i];
        dH[i] = B.m * (h[1][i] - h[0][i]);
    }
    for (int i = 0; i < 3; ++i) {
        P.x[i] = i < B.dim ? H[i] / H[3] : 0.0;
        D.x[i] = i < B.dim ? (dH[i] - P.x[i] * dH[3]) / H[3] : 0.0;
    }
}

// Newton on P(s) = P(t) in the coordinates ci, ck from (s, t); true when it
// settles inside (0, 1) on two parameters that stay apart.
bool refine_loop(const BezPts &B, int ci, int ck, double &s, double &t)
{
    for (int it = 0; it < 30; ++it) {
        Pt Ps, Ds, Pt_, Dt;
        eval_bez_d(B, s, Ps, Ds);
        eval_bez_d(B, t, Pt_, Dt);
        const double f0 = Ps.x[ci] - Pt_.x[ci], f1 = Ps.x[ck] - Pt_.x[ck];
        const double det = -Ds.x[ci] * Dt.x[ck] + Dt.x[ci] * Ds.x[ck];
        if (!(std::fabs(det) > 0.0))
            return false;
        const double ds = (-f0 * Dt.x[ck] + Dt.x[ci] * f1) / det;
        const double dt = (Ds.x[ci] * f1 - Ds.x[ck] * f0) / det;
        s -= ds;
        t -= dt;
        if (!(s > 0.0 && t < 1.0 && s < t))
            return false;
        if (std::fabs(ds) + std::fabs(dt) < 1e-15)
            break;
    }
    return true;
}

// Roots of c2 x^2 + c1 x + c0 = 0 in ascending order; the count.
int quad_roots(double c2, double c1, double c0, double *r)
{
    const double scale = std::fabs(c2) + std::fabs(c1) + std::fabs(c0);
    if (scale == 0.0)
        return 0;
    if (std::fabs(c2) <= 1e-14 * scale) {
        if (c1 == 0.0)
            return 0;
        r[0] = -c0 / c1;
        return 1;
    }
    const double disc = c1 * c1 - 4.0 * c2 * c0;
    if (disc < 0.0)
        return 0;
    const double sq = std::sqrt(disc);
    const double q = -0.5 * (c1 + (c1 >= 0.0 ? sq : -sq));
    double a = q / c2, b = q != 0.0 ? c0 / q : a;
    if (a > b) {
        const double x = a;
        a = b;
        b = x;
    }
    r[0] = a;
    r[1] = b;
    return disc == 0.0 ? 1 : 2;
}

// The collinear cubic x(u) = a1 u + a2 u^2 + a3 u^3 read along its chord.
void collinear_cubic(double S, double U, double V, int *code, double *params)
{
    const double a1 = 3.0 * S, a2 = 3.0 * U - 6.0 * S, a3 = V - 3.0 * U + 3.0 * S;
    *code = 0;
    double tp[2];
    int nt = 0;
    {
        // Turning points: zeros of x' with a sign change (a double zero is
        // a stationary inflection, not a turn).
        const double c2 = 3.0 * a3, c1 = 2.0 * a2, c0 = a1;
        double r[2];
        const int k = quad_roots(c2, c1, c0, r);
        const bool linear = std::fabs(c2) <= 1e-14 * (std::fabs(c2) + std::fabs(c1) + std::fabs(c0));
        if (k == 2 || (k == 1 && linear))
            for (int i = 0; i < k; ++i)
                if (r[i] >= 0.0 && r[i] <= 1.0)
                    tp[nt++] = r[i];
    }
    if (nt == 0)
        return;
    double tau[2], sig[2];
    int np = 0;
    if (a3 != 0.0) {
        for (int i = 0; i < nt; ++i) {
            const double s = -(2.0 * tp[i] + a2 / a3);
            if (s >= 0.0 && s <= 1.0) {
                tau[np] = tp[i];
                sig[np] = s;
                ++np;
            }
        }
    }
    if (np == 1) {
        *code = -1;
        if (sig[0] < tau[0]) {
            params[0] = sig[0];
            params[1] = 1.0;
        } else {
            params[0] = 0.0;
            params[1] = sig[0];
        }
        return;
    }
    if (np == 2) {
        // Both turns have their partner on the span: everything between the
        // second turn's partner and the first turn's partner is run over
        // twice.  The two partners lie at different points, so this is one
        // self-overlap, not a crossing.
        *code = -1;
        params[0] = sig[1] < sig[0] ? sig[1] : sig[0];
        params[1] = sig[1] < sig[0] ? sig[0] : sig[1];
        return;
    }
    const double tk = KS_tol_knot;
    double z = -1.0, y = -1.0, r[2];
    // x(u) = 0 again in (0, 1]: x / u = a1 + a2 u + a3 u^2.
    int k = quad_roots(a3, a2, a1, r);
    for (int i = 0; i < k; ++i)
        if (r[i] > tk && r[i] <= 1.0) {
            z = r[i];
            break;
        }
    // x(u) = x(1) in [0, 1): (x(u) - x(1)) / (u - 1).
    k = quad_roots(a3, a2 + a3, a1 + a2 + a3, r);
    for (int i = 0; i < k; ++i)
        if (r[i] >= 0.0 && r[i] < 1.0 - tk) {
            y = r[i];
            break;
        }
    if (z > 0.0 && y >= 0.0) {
        if (y <= z) {
            *code = -1;
            params[0] = 0.0;
            params[1] = 1.0;
        } else {
            *code = -2;
            params[0] = 0.0;
            params[1] = z;
            params[2] = y;
            params[3] = 1.0;
        }
    } else if (z > 0.0) {
        *code = -1;
        params[0] = 0.0;
        params[1] = z;
    } else if (y >= 0.0) {
        *code = -1;
        params[0] = y;
        params[1] = 1.0;
    }
}

// A loop inside a non-collinear planar cubic: the parameters sigma < tau in
// (0, 1) with P(sigma) = P(tau).  From the power form P = A0 + A1 u + A2 u^2
// + A3 u^3, (P(sigma) - P(tau)) / (sigma - tau) = A1 + A2 p + A3 (p^2 - q)
// with p = sigma + tau and q = sigma tau; in the chosen coordinate pair the
// cross product with A3 gives p, one coordinate then q.
bool cubic_loop(const BezPts &B, const Pt &b, const Pt &c, const Pt &d, double *params)
{
    Pt A1, A2, A3;
    for (int i = 0; i < 3; ++i) {
        A1.x[i] = 3.0 * b.x[i];
        A2.x[i] = 3.0 * (c.x[i] - 2.0 * b.x[i]);
        A3.x[i] = d.x[i] - 3.0 * c.x[i] + 3.0 * b.x[i];
    }
    int ci = 0, ck = 1;
    if (B.dim == 3) {
        const double H = A2.x[0] * A3.x[1] - A3.x[0] * A2.x[1];
        const double I = A3.x[2] * A2.x[0] - A2.x[2] * A3.x[0];
        const double J = A3.x[2] * A2.x[1] - A2.x[2] * A3.x[1];
        double best = std::fabs(H);
        if (std::fabs(I) >= best) {
            best = std::fabs(I);
            ci = 0;
            ck = 2;
        }
        if (std::fabs(J) >= best) {
            ci = 1;
            ck = 2;
        }
    }
    const double c23 = A2.x[ci] * A3.x[ck] - A2.x[ck] * A3.x[ci];
    const double n2 = std::sqrt(dot(A2, A2)), n3 = std::sqrt(dot(A3, A3));
    if (!(std::fabs(c23) > 1e-14 * n2 * n3))
        return false;
    const double c13 = A1.x[ci] * A3.x[ck] - A1.x[ck] * A3.x[ci];
    const double p = -c13 / c23;
    const int j = std::fabs(A3.x[ci]) >= std::fabs(A3.x[ck]) ? ci : ck;
    const double q = p * p + (A1.x[j] + A2.x[j] * p) / A3.x[j];
    const double disc = p * p - 4.0 * q;
    if (!(disc > 0.0))
        return false;
    const double r = std::sqrt(disc);
    double s = 0.5 * (p - r), t = 0.5 * (p + r);
    if (!(s > 0.0 && t < 1.0 && t - s > KS_tol_knot))
        return false;
    // A rational span: the polynomial through its control points gives the
    // start, the span itself the answer.
    if (B.rat && !(B.w[0] == B.w[1] && B.w[1] == B.w[2] && B.w[2] == B.w[3]) &&
        (!refine_loop(B, ci, ck, s, t) || !(t - s > KS_tol_knot)))
        return false;
    const Pt Ps = eval_bez(B, s), Pt_ = eval_bez(B, t);
    const Pt D = sub(Ps, Pt_);
    if (dot(D, D) > KS_tol_dist2)
        return false;
    params[0] = s;
    params[1] = t;
    return true;
}

void self_bez3(const BezPts &B, int *code, double *params)
{
    const double tol2 = KS_tol_dist2;
    *code = 0;
    const Pt b = sub(B.P[1], B.P[0]), c = sub(B.P[2], B.P[0]), d = sub(B.P[3], B.P[0]);
    const double bb = dot(b, b), cc = dot(c, c), dd = dot(d, d);
    // 1. The span closes on itself.
    if (dd < tol2) {
        params[0] = 0.0;
        params[1] = 1.0;
        if (bb < tol2 || cc < tol2) {
            *code = -1;
            return;
        }
        const Pt x = cross(b, c);
        const double xx = dot(x, x);
        *code = bb * tol2 <= xx && cc * tol2 <= xx ? 1 : -1;
        return;
    }
    // 2. Control points advancing along the chord: monotone, no crossing.
    const double bd = dot(b, d), cd = dot(c, d);
    if (0.0 < bd && bd < cd && cd < dd)
        return;
    // 3. Collinear spans.
    const Pt *v[3] = {&b, &c, &d};
    const double len[3] = {bb, cc, dd};
    int ia = 2;
    if (len[0] > len[ia])
        ia = 0;
    if (len[1] > len[ia])
        ia = 1;
    const Pt &u = *v[ia];
    const double uu = len[ia];
    bool collinear = true;
    for (int i = 0; i < 3; ++i) {
        if (i == ia)
            continue;
        const double pr = dot(*v[i], u);
        if (len[i] - pr * pr / uu >= tol2)
            collinear = false;
    }
    if (collinear) {
        const double nu = std::sqrt(uu);
        double S = dot(b, u) / nu, U = dot(c, u) / nu, V = dot(d, u) / nu;
        if (V < 0.0) {
            S = -S;
            U = -U;
            V = -V;
        }
        collinear_cubic(S, U, V, code, params);
        return;
    }
    // 4. A planar span may hold a loop.
    if (B.dim == 3) {
        int i0 = 0, i1 = 1, i2 = 2; // i0, i1 the two longest
        if (len[i2] > len[i0] || len[i2] > len[i1]) {
            if (len[i0] < len[i1]) {
                i0 = 2;
                i2 = 0;
            } else {
                i1 = 2;
                i2 = 1;
            }
        }
        Pt n = cross(*v[i0], *v[i1]);
        double nn = dot(n, n);
        if (!(nn > 1e-24 * len[i0] * len[i1])) {
            // The two longest run parallel: the third spans the plane.
            n = cross(*v[i0], *v[i2]);
            nn = dot(n, n);
            i2 = i1;
        }
        if (!(nn > 0.0))
            return;
        const double h = dot(*v[i2], n);
        if (h * h > tol2 * nn)
            return;
    }
    if (cubic_loop(B, b, c, d, params))
        *code = 1;
}

void self_bez(const BezPts &B, int *code, double *params)
{
    *code = 0;
    if (B.m == 3) {
        self_bez3(B, code, params);
        return;
    }
    if (B.m != 2)
        return;
    const double tol2 = KS_tol_dist2;
    const Pt a = sub(B.P[1], B.P[0]), b = sub(B.P[2], B.P[0]);
    const double ab = dot(a, b), aa = dot(a, a), bb = dot(b, b);
    if (!((ab < 0.0 || ab > bb) && (aa - tol2) * bb <= ab * ab))
        return;
    const bool p1_at_p0 = aa <= tol2, p2_at_p0 = bb <= tol2;
    if (p1_at_p0 && p2_at_p0) {
        *code = -1;
        params[0] = 0.0;
        params[1] = 1.0;
        return;
    }
    if (p1_at_p0 || p2_at_p0)
        return;
    const double h = std::sqrt(aa), l = ab / h;
    const double w0 = B.w[0], w1 = B.w[1], w2 = B.w[2];
    *code = -1;
    if (ab > 0.0) {
        params[0] = l * w0 / (2.0 * (h - l) * w1 + l * w0);
        params[1] = 1.0;
    } else {
        params[0] = 0.0;
        params[1] = 2.0 * h * w1 / (2.0 * h * w1 - l * w2);
    }
}

using ks_ccwalk::is_leaf;

double snap01(double x)
{
    if (std::fabs(x) < KS_tol_knot)
        return 0.0;
    if (std::fabs(x - 1.0) < KS_tol_knot)
        return 1.0;
    return x;
}

// Reads the record's span on [0, 1] (special form 104) and gives its knot
// interval; false when it has no form.
bool span_to_01(ks_ply *p, double *t0, double *t1)
{
    ks_spline *sp = p->Bez ? p->Bez : p->hom;
    if (!sp || !sp->node0 || !sp->noden || !sp->node0->t || !sp->noden->t)
        return false;
    *t0 = *sp->node0->t;
    *t1 = *sp->noden->t;
    if (p->Bez)
        p->Bez->ctype = KS_BEZIER01;
    if (p->hom)
        p->hom->ctype = KS_BEZIER01;
    return true;
}

// Appends the lone record r at the end of the header's ring.
void append(ks_ccxh *header, ks_ccxd *r)
{
    ks_ccxd *first = header->ccxd0;
    if (!first) {
        r->next = r->prev = r;
        header->ccxd0 = r;
    } else {
        ks_ccxd *last = first->prev;
        r->prev = last;
        r->next = first;
        last->next = r;
        first->prev = r;
    }
}

// The leaf step for one pair of spans; *err 1 when the pair failed.
void leaf_step(ks_box_tr *a, ks_box_tr *b, ks_ccxh *header, int dim, int *err)
{
    const ks_crv_rng *ra = static_cast<const ks_crv_rng *>(a->range);
    const ks_crv_rng *rb = static_cast<const ks_crv_rng *>(b->range);
    // Each unordered pair once: b's span must not come before a's.
    if (a != b && (rb->index < ra->index || (rb->index == ra->index && *ra->node->t > *rb->node->t)))
        return;
    ks_spline *bsA = ra->bs, *bsB = rb->bs;
    ks_ply *pA = nullptr, *pB = nullptr;
    double a0 = 0, a1 = 1, b0 = 0, b1 = 1;
    // Each span is read on [0, 1] while it is examined; the records are
    // mapped back onto its knot interval.
    const int tA = ks_pdat_c_init(a, &pA);
    if (tA < 0 || !span_to_01(pA, &a0, &a1)) {
        ks_db_ply(&pA);
        *err = 1;
        return;
    }
    if (a == b) {
        BezPts B;
        int code = 0;
        double par[4] = {0, 0, 0, 0};
        if (read_bez(pA, B))
            self_bez(B, &code, par);
        // Record pairs (s, t); an overlap's first record carries flag 1.
        double st[4][2];
        int flags[4] = {0, 0, 0, 0};
        int nrec = 0;
        if (code == 1) {
            st[0][0] = par[0];
            st[0][1] = par[1];
            nrec = 1;
        } else if (code == -1 || code == -2) {
            nrec = code == -1 ? 2 : 4;
            for (int i = 0; i < nrec; ++i) {
                st[i][0] = st[i][1] = par[i];
                flags[i] = i % 2 == 0 ? 1 : 0;
            }
        }
        ks_ccxd *recs[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < nrec; ++i) {
            const double s = snap01(st[i][0]), t = snap01(st[i][1]);
            const Pt P = eval_bez(B, s);
            recs[i] = ks_bld_ccxd(nullptr, nullptr, a0 + s * (a1 - a0), a0 + t * (a1 - a0), P.x, dim);
            if (!recs[i]) {
                for (int j = 0; j < i; ++j)
                    ks_db_ccxd(&recs[j]);
                ks_db_ply(&pA);
                *err = 1;
                return;
            }
            recs[i]->flag = flags[i];
        }
        for (int i = 0; i < nrec; ++i)
            append(header, recs[i]);
        ks_db_ply(&pA);
        return;
    }
    const int tB = ks_pdat_c_init(b, &pB);
    if (tB < 0 || !span_to_01(pB, &b0, &b1)) {
        ks_db_ply(&pA);
        ks_db_ply(&pB);
        *err = 1;
        return;
    }
    // Tightened leaf boxes now apart (tested against the tolerance itself).
    if ((tA || tB) && ks_box_Xld2(a->box, b->box, dim) > KS_tol_dist) {
        ks_db_ply(&pA);
        ks_db_ply(&pB);
        return;
    }
    ks_ccxh loc;
    loc.crvA = loc.crvB = header->crvA;
    loc.ccxd0 = nullptr;
    int e = 0;
    ks_ssx_tr(&loc, pA, pB, &e);
    if (e)
        *err = 1;
    // Adjacent spans: b directly follows a.
    bool adjacent = false;
    if (bsA == bsB)
        adjacent = b0 == a1;
    else if (bsB == bsA->next && bsB != header->crvA->bs0 && bsA->noden && bsB->node0)
        adjacent = a1 == *bsA->noden->t && b0 == *bsB->node0->t;
    const double tk = KS_tol_knot;
    if (loc.ccxd0) {
        // Walk the local ring in order, each record judged by its original
        // predecessor, and move it into the header's ring or free it.
        ks_ccxd *r = loc.ccxd0;
        int prev_flag = r->prev->flag;
        ks_ccxd *last = r->prev;
        bool done = false;
        while (!done) {
            done = r == last;
            ks_ccxd *nx = r->next;
            const int flag = r->flag;
            r->prev->next = r->next;
            r->next->prev = r->prev;
            r->next = r->prev = r;
            // The joint of two adjacent spans is no self-intersection.
            if (adjacent && flag == 0 && prev_flag == 0 && r->s > 1.0 - tk && r->t < tk) {
                ks_db_ccxd(&r);
            } else {
                r->s = a0 + r->s * (a1 - a0);
                r->t = b0 + r->t * (b1 - b0);
                append(header, r);
            }
            prev_flag = flag;
            r = nx;
        }
        loc.ccxd0 = nullptr;
    }
    ks_db_ply(&pA);
    ks_db_ply(&pB);
}

void drain(ks_ccx_cell **stack, int dim)
{
    ks_box_tr *a = nullptr, *b = nullptr;
    while (ks_ccx_pop(&a, &b, stack)) {
        ks_scv_tr_del(a, dim);
        if (b != a)
            ks_scv_tr_del(b, dim);
    }
}

void remove_rec(ks_ccxh *h, ks_ccxd *r)
{
    if (h->ccxd0 == r)
        h->ccxd0 = r->next == r ? nullptr : r->next;
    ks_db_ccxd(&r);
}

int ring_count(const ks_ccxh *h)
{
    int n = 0;
    if (h->ccxd0) {
        const ks_ccxd *r = h->ccxd0;
        do {
            ++n;
            r = r->next;
        } while (r != h->ccxd0);
    }
    return n;
}

// 1: crossings repeating another or inside an overlap go.
void filter_dups(ks_ccxh *h)
{
    const double tk = KS_tol_knot;
    const int n = ring_count(h);
    ks_ccxd *c = h->ccxd0;
    for (int i = 0; i < n; ++i) {
        ks_ccxd *nx = c->next;
        if (c->flag == 0 && c->prev->flag == 0 && c->next != c) {
            bool remove = false;
            for (ks_ccxd *o = c->next; o != c && !remove; o = o->next) {
                if (o->flag == 0 && std::fabs(o->s - c->s) <= tk && std::fabs(o->t - c->t) <= tk)
                    remove = true;
                else if (o->flag == 1 && ks_q_between(c->s, o->s, o->next->s, tk) &&
                         ks_q_between(c->t, o->t, o->next->t, tk))
                    remove = true;
            }
            if (remove)
                remove_rec(h, c);
        }
        c = nx;
    }
}

// 2: sorts by s, then t; the two records of an overlap move as one.  -1
// when the scratch list is refused (the ring is left as it was).
int sort_ring(ks_ccxh *h)
{
    const int total = ring_count(h);
    if (total < 2)
        return 0;
    const size_t bytes = sizeof(ks_ccxd *) * static_cast<size_t>(total);
    ks_ccxd **units = static_cast<ks_ccxd **>(ks_al_mem(bytes));
    if (!units)
        return -1;
    int n = 0;
    ks_ccxd *r = h->ccxd0;
    int seen = 0;
    while (seen < total) {
        units[n++] = r;
        const int step = r->flag == 1 && seen + 1 < total ? 2 : 1;
        seen += step;
        r = step == 2 ? r->next->next : r->next;
    }
    const double tk = KS_tol_knot;
    bool swapped = true;
    for (int pass = 0; swapped && pass <= n; ++pass) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i) {
            ks_ccxd *c = units[i], *q = units[i + 1];
            if (q->s < c->s - tk || (std::fabs(q->s - c->s) <= tk && q->t < c->t - tk)) {
                units[i] = q;
                units[i + 1] = c;
                swapped = true;
            }
        }
    }
    // Relink the units in the new order.
    ks_ccxd *prev = nullptr, *first = nullptr;
    for (int i = 0; i < n; ++i) {
        ks_ccxd *u = units[i];
        ks_ccxd *tail = u->flag == 1 && u->next != u ? u->next : u;
        if (!first)
            first = u;
        else {
            prev->next = u;
            u->prev = prev;
        }
        if (tail != u) {
            u->next = tail;
            tail->prev = u;
        }
        prev = tail;
    }
    prev->next = first;
    first->prev = prev;
    h->ccxd0 = first;
    ks_dal_mem(reinterpret_cast<void **>(&units), bytes);
    return 0;
}

} // namespace

// ------------------------------------------------------------ span closed forms

void ks_x_self_Bez(ks_ply *span, int *code, double *params)
{
    int lc = 0;
    if (!code)
        code = &lc;
    *code = 0;
    double lp[4];
    if (!params)
        params = lp;
    BezPts B;
    if (!read_bez(span, B))
        return;
    self_bez(B, code, params);
}

void ks_x_self_Bez3(ks_ply *span, int *code, double *params)
{
    int lc = 0;
    if (!code)
        code = &lc;
    *code = 0;
    double lp[4];
    if (!params)
        params = lp;
    BezPts B;
    if (!read_bez(span, B) || B.m != 3)
        return;
    self_bez3(B, code, params);
}

// ------------------------------------------------------------ tree walk

int ks_x_crv_self_tr(ks_ccxh *header, ks_box_tr **tree, int keep, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA)
        return 0;
    ks_curve *crv = header->crvA;
    const int dim = crv->dim;
    if (dim < 2 || dim > 3) {
        *err = 4;
        return 0;
    }
    ks_box_tr *root = tree && *tree ? *tree : ks_scv_tr_init(crv);
    if (!root) {
        *err = 2;
        return 0;
    }
    root->refs = keep;
    if (tree)
        *tree = keep > 0 ? root : nullptr;
    ks_ccx_cell *stack = nullptr;
    if (ks_ccx_push(root, root, &stack) != 0) {
        ks_scv_tr_del(root, dim);
        *err = 2;
        return 0;
    }
    ks_box_tr *a = nullptr, *b = nullptr;
    while (ks_ccx_pop(&a, &b, &stack)) {
        if (a == b || ks_box_Xld2(a->box, b->box, dim) < KS_tol_dist2) {
            const bool la = is_leaf(a), lb = is_leaf(b);
            if (la && lb) {
                int e = 0;
                leaf_step(a, b, header, dim, &e);
                if (e)
                    *err = e;
            } else {
                ks_box_tr *ha[2] = {a, nullptr}, *hb[2] = {b, nullptr};
                int kind = 0;
                bool ok = true;
                if (!la && ks_scv_tr_spl(a, &kind, ha, dim) < 0)
                    ok = false;
                if (ok && a == b) {
                    hb[0] = ha[0];
                    hb[1] = ha[1];
                } else if (ok && !lb && ks_scv_tr_spl(b, &kind, hb, dim) < 0) {
                    ok = false;
                }
                if (la) {
                    ha[0] = a;
                    ha[1] = nullptr;
                }
                if (lb && a != b) {
                    hb[0] = b;
                    hb[1] = nullptr;
                }
                for (int i = 0; ok && i < 2 && ha[i]; ++i)
                    for (int j = 0; ok && j < 2 && hb[j]; ++j)
                        if (ks_ccx_push(ha[i], hb[j], &stack) != 0)
                            ok = false;
                if (!ok) {
                    *err = 2;
                    ks_scv_tr_del(a, dim);
                    if (b != a)
                        ks_scv_tr_del(b, dim);
                    drain(&stack, dim);
                    break;
                }
            }
        }
        ks_scv_tr_del(a, dim);
        if (b != a)
            ks_scv_tr_del(b, dim);
    }
    return 0;
}

// ------------------------------------------------------------ driver

void ks_x_crv_self(ks_ccxh *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA)
        return;
    ks_curve *crv = header->crvA;
    header->crvB = crv;
    if (crv->dim < 2 || crv->dim > 3) {
        *err = 4;
        return;
    }
    ks_x_crv_self_tr(header, nullptr, 0, err);
    filter_dups(header);
    if (sort_ring(header) != 0) {
        // The scratch list of the sort was refused: the ring stays unsorted.
        *err = 2;
        return;
    }
    // 3. On a closed curve the closing point is no self-intersection.
    ks_ccxd *r = header->ccxd0;
    if (r && r->next == r && ks_get_form_crv(crv) > 0 && crv->bs0 && crv->bs0->node0 &&
        crv->bs0->node0->t && r->s == *crv->bs0->node0->t)
        remove_rec(header, r);
}

// ------------------------------------------------------------ count and trim

int ks_Hcc_trim_slf(ks_ccxh *header)
{
    if (!header || !header->crvA)
        return -1;
    ks_curve *crv = header->crvA;
    double dom[2];
    if (ks_dom_def_crv(crv, dom) != 0)
        return -1;
    const int old_form = crv->form;
    crv->form = -1;
    // With no record the curve only keeps the not-joined mark: the
    // interface has always left it so, and callers may rely on it.
    if (!header->ccxd0)
        return 0;
    const double tk = KS_tol_knot;
    ks_curve *cur = crv;
    ks_ccxd *r = header->ccxd0;
    do {
        if (std::fabs(r->s - r->t) > tk && std::fabs(r->s - dom[0]) > tk && std::fabs(r->t - dom[1]) > tk) {
            const ks_ccxd *nx = r->next;
            const bool inside = nx != header->ccxd0 && nx->s < r->t - tk;
            ks_curve *nc = inside ? ks_crv_trim(cur, r->s, r->t) : ks_crv_rem(cur, r->s, r->t);
            if (!nc) {
                if (cur != crv)
                    ks_db_crv(&cur);
                crv->form = old_form;
                return -1;
            }
            if (cur != crv)
                ks_db_crv(&cur);
            cur = nc;
        }
        r = r->next;
    } while (r != header->ccxd0);
    if (cur == crv) {
        // No record asked for a cut: the curve stays the caller's, as it
        // was (handing back no curve would lose it).
        crv->form = old_form;
        return 0;
    }
    ks_spline *bs = cur->bs0;
    for (int i = 0; bs && i < cur->nbs; ++i, bs = bs->next) {
        if (bs->rat && !ks_bs_wtab(bs, 1.0, 1.0)) {
            ks_db_crv(&cur);
            crv->form = old_form;
            return -1;
        }
        ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(cur));
    ks_set_form_crv_invalid(cur);
    if (header->crvB == crv)
        header->crvB = cur;
    header->crvA = cur;
    ks_db_crv(&crv);
    return 0;
}

int ks_q_x_crv_self(ks_curve **curve, int trim, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!curve || !*curve)
        return 0;
    ks_curve *crv = *curve;
    if (crv->dim < 2 || crv->dim > 3) {
        *err = 4;
        return 0;
    }
    ks_ccxh *h = ks_bld_ccxh(crv, crv, nullptr);
    if (!h) {
        *err = 2;
        return 0;
    }
    int e = 0;
    ks_x_crv_self(h, &e);
    if (e) {
        *err = e;
        ks_db_ccxh(&h);
        return 0;
    }
    const int n = ring_count(h);
    // The closing point of a closed curve is counted among the records;
    // the answer leaves it out (kept as the interface has always counted).
    const int closed = ks_get_form_crv(crv) > 0;
    const int result = closed ? (n > 0 ? n - 1 : 0) : n;
    if (n > 0 && trim) {
        if (ks_Hcc_trim_slf(h) != 0) {
            *err = 3;
            ks_db_ccxh(&h);
            return 0;
        }
        *curve = h->crvA;
    }
    ks_db_ccxh(&h);
    return result;
}
