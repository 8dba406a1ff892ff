#include "topology/records/face_joining.h"

#include <algorithm>
#include <cmath>

#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/edges/pedge_parameter.h"
#include "mapping/edges/vertex_truing.h"
#include "mapping/edges/vertex_truing_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_point_tree.h"
#include "surface_intersect/curves/uv_curve_image.h"
#include "topology/records/topology_builders.h"

namespace {

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

// What the overlap search needs of one free edge.
struct Edge {
    ks_tedge *te = nullptr;
    ks_curve *crv = nullptr; // the 3-D curve
    ks_curve *pc = nullptr;  // the parameter-space curve
    ks_surface *srf = nullptr;
    int rev = 0;
    double t0 = 0, t1 = 0; // edge parameters (3-D parameters, negated when reversed)
    double p0 = 0, p1 = 0; // parameter-space curve domain
    double S[3] = {0, 0, 0}, E[3] = {0, 0, 0};
    bool closed = false;
};

// The 3-D point at edge parameter s; side > 0 from above, else from below.
bool edge_point(const Edge &X, double s, int side, double *P)
{
    double *out[1] = {P};
    const int sd = X.rev ? -side : side;
    return ks_eval1_n(X.rev ? -s : s, X.crv, sd > 0 ? 1 : -1, 0, out) >= 0 && finite3(P);
}

bool setup_edge(ks_tedge *te, ks_surface *srf, double tol2, Edge *X)
{
    if (!te || te->twin || !te->edge || !te->pedge || !srf)
        return false;
    X->te = te;
    X->crv = te->edge;
    X->pc = te->pedge;
    X->srf = srf;
    X->rev = te->revedge ? 1 : 0;
    double dom[2], pdom[2];
    if (ks_domain(X->crv, dom) != 0 || ks_domain(X->pc, pdom) != 0)
        return false;
    if (!std::isfinite(dom[0]) || !std::isfinite(dom[1]) || !std::isfinite(pdom[0]) || !std::isfinite(pdom[1]))
        return false;
    X->t0 = X->rev ? -dom[1] : dom[0];
    X->t1 = X->rev ? -dom[0] : dom[1];
    X->p0 = pdom[0];
    X->p1 = pdom[1];
    if (!edge_point(*X, X->t0, 1, X->S) || !edge_point(*X, X->t1, -1, X->E))
        return false;
    X->closed = dist3(X->S, X->E) <= tol2;
    return true;
}

// Where the point Q lies on X: 0 not on it, 1 inside, 2 at its start, 3 at
// its end, 4 at the seam of a closed edge; -1 on failure.  *t the edge
// parameter.
int locate(const Edge &X, const double *Q, double tol, double tol2, double *t)
{
    if (dist3(Q, X.S) <= tol2) {
        *t = X.t0;
        return X.closed ? 4 : 2;
    }
    if (dist3(Q, X.E) <= tol2) {
        *t = X.t1;
        return X.closed ? 4 : 3;
    }
    double s = 0.0;
    if (rma_clspt_crv(X.te, Q, 0, &s) != 0 || !std::isfinite(s))
        return -1;
    double R[3];
    if (!edge_point(X, s, s > 0.5 * (X.t0 + X.t1) ? -1 : 1, R))
        return -1;
    *t = s;
    if (dist3(Q, R) > tol)
        return 0;
    const double tk = KS_tol_knot * std::max(1.0, X.t1 - X.t0);
    if (s <= X.t0 + tk)
        return X.closed ? 4 : 2;
    if (s >= X.t1 - tk)
        return X.closed ? 4 : 3;
    return 1;
}

// A curve whose middle and end lie within 1e-5 of its start.
bool degenerate(ks_curve *crv)
{
    double dom[2], A[3], M[3], B[3];
    if (ks_domain(crv, dom) != 0 || ks_eval1_0(dom[0], crv, A) < 0 || ks_eval1_0(0.5 * (dom[0] + dom[1]), crv, M) < 0 ||
        ks_evalb1_0(dom[1], crv, B) < 0)
        return false;
    return dist3(A, M) <= 1e-5 && dist3(A, B) <= 1e-5;
}

// Sampling one piece of edge X against edge Y.
struct PieceCheck {
    const Edge *X, *Y;
    double tol;
    ks_curve *ycrv = nullptr; // Y's 3-D curve, or its image of Y's uv curve
    as_st *tree = nullptr;
    double ydom[4] = {0, 0, 0, 0};
    bool strayed = false; // a sample passed on the 3-D curves alone

    ~PieceCheck() { as_db_st(&tree); }

    // The parameter on Y's uv curve of the uv point, and the squared
    // parameter-plane distance to it.
    bool on_pcurve(const double *uv, double *sy, double *d2)
    {
        double s = 0.0;
        if (rma_clspt_crv(Y->pc, uv, 0, &s) != 0 || !std::isfinite(s))
            return false;
        double q[3];
        if (ks_eval1_0(s, Y->pc, q) < 0)
            return false;
        *sy = s;
        *d2 = (q[0] - uv[0]) * (q[0] - uv[0]) + (q[1] - uv[1]) * (q[1] - uv[1]);
        return true;
    }

    // Y's uv-curve parameter for the surface parameters uv, with the
    // surface's collapsed sides tried too.
    bool pick(double *uv, double *sy)
    {
        double d2;
        if (!on_pcurve(uv, sy, &d2))
            return false;
        double S0[3];
        if (ks_eval2_0(uv[0], uv[1], Y->srf, S0) < 0)
            return false;
        for (int side = 0; side < 4; ++side) {
            const int dir = side < 2 ? 0 : 1;                        // u then v
            const double val = ydom[dir + ((side & 1) ? 2 : 0)];      // low then high
            if (std::fabs(uv[dir] - val) <= 1e-6)
                continue;
            double cand[2] = {uv[0], uv[1]};
            cand[dir] = val;
            double S1[3];
            if (ks_eval2_0(cand[0], cand[1], Y->srf, S1) < 0)
                continue;
            const double dd = (S1[0] - S0[0]) * (S1[0] - S0[0]) + (S1[1] - S0[1]) * (S1[1] - S0[1]) +
                              (S1[2] - S0[2]) * (S1[2] - S0[2]);
            if (dd >= 1e-10)
                continue;
            double s2, e2;
            if (on_pcurve(cand, &s2, &e2) && e2 < d2) {
                d2 = e2;
                *sy = s2;
            }
        }
        return true;
    }

    bool deviation(double sy, const double *P, double *d)
    {
        double q[3], Q[3];
        if (ks_eval1_0(sy, Y->pc, q) < 0 || ks_eval2_0(q[0], q[1], Y->srf, Q) < 0 || !finite3(Q))
            return false;
        *d = dist3(P, Q);
        return true;
    }

    // One sample at parameter s of X's uv curve: 1 pass, 0 not, -1 failure.
    int sample(double s, double *dev, double *sy)
    {
        double uvx[3], P[3];
        if (ks_eval1_0(s, X->pc, uvx) < 0 || ks_eval2_0(uvx[0], uvx[1], X->srf, P) < 0 || !finite3(P))
            return -1;
        double ty = 0.0;
        int err = 0;
        if (ks_cls_pt_crv(ycrv, P, &ty, &err) != 1)
            return -1;
        double Q[3];
        if (ks_eval1_0(ty, ycrv, Q) < 0 || !finite3(Q))
            return -1;
        double uv[2] = {0, 0}, dist = 0.0;
        const int found = as_clsp_srf_tree(Y->srf, Q, &dist, &tree, 0, tree != nullptr, uv);
        if (found < 0)
            return -1;
        if (found == 0 || dist > tol) {
            double uv2[2];
            err = 0;
            if (ks_cls_pt_srf(Y->srf, Q, uv2, &err) == 1) {
                double S[3];
                if (ks_eval2_0(uv2[0], uv2[1], Y->srf, S) >= 0 && (found == 0 || dist3(S, Q) < dist)) {
                    uv[0] = uv2[0];
                    uv[1] = uv2[1];
                }
            } else if (found == 0) {
                return -1;
            }
        }
        if (!pick(uv, sy) || !deviation(*sy, P, dev))
            return -1;
        if (*dev > tol) {
            // A second try straight from the sample's own point.
            double uv2[2], s2, d2;
            err = 0;
            if (ks_cls_pt_srf(Y->srf, P, uv2, &err) == 1 && pick(uv2, &s2) && deviation(s2, P, &d2) &&
                d2 < *dev) {
                *dev = d2;
                *sy = s2;
            }
        }
        if (*dev > tol && ycrv == Y->crv) {
            // The edges are their 3-D curves: a uv curve drawn less closely
            // than its edge's tolerance says (as files give them) does not
            // part two edges that run together.  X's curve point nearest
            // the sample against Y's curve.
            double tx = 0.0, ty2 = 0.0, P3[3], Q3[3];
            err = 0;
            if (ks_cls_pt_crv(X->crv, P, &tx, &err) == 1 && ks_eval1_0(tx, X->crv, P3) >= 0 && finite3(P3)) {
                err = 0;
                if (ks_cls_pt_crv(Y->crv, P3, &ty2, &err) == 1 && ks_eval1_0(ty2, Y->crv, Q3) >= 0 && finite3(Q3) &&
                    dist3(P3, Q3) <= tol) {
                    *dev = dist3(P3, Q3);
                    strayed = true;
                }
            }
        }
        return *dev <= tol ? 1 : 0;
    }
};

// Whether X's piece between the uv-curve parameters a and b lies on Y.
bool piece_on(const Edge &X, const Edge &Y, double a, double b, double tol, int mode, int count, int dir,
              bool closed, double *maxdev, bool *strayed)
{
    if (degenerate(X.crv) && degenerate(Y.crv))
        return false;
    PieceCheck pc;
    pc.X = &X;
    pc.Y = &Y;
    pc.tol = tol;
    pc.ycrv = Y.crv;
    if (ks_domain(Y.srf, pc.ydom) != 0)
        return false;
    ks_curve *image = nullptr;
    if (mode == 1) {
        int flag = 0;
        image = ks_crv_srf_xyz_uv(Y.srf, Y.pc, Y.te->e_tol, &flag);
        if (image && flag != 1)
            pc.ycrv = image;
    }
    double worst = 0.0;
    bool ok = true;
    const double tk = KS_tol_knot;
    if (mode == 1) {
        int nsp = ks_span_count(X.pc);
        double *brk = nsp > 0 ? static_cast<double *>(ks_al_mem(sizeof(double) * (static_cast<size_t>(nsp) + 1)))
                              : nullptr;
        if (!brk || ks_span_vector(X.pc, brk) != nsp + 1)
            ok = false;
        const int per = std::max(count + 1, closed ? 4 : 1);
        for (int k = 0; ok && k < nsp; ++k) {
            const double lo = std::max(a, brk[k]), hi = std::min(b, brk[k + 1]);
            if (hi <= lo)
                continue;
            double prev = 0.0;
            for (int i = 0; ok && i < per; ++i) {
                double dev, sy;
                // A failed sample leaves dev and sy unset.
                if (pc.sample(lo + (hi - lo) * i / per, &dev, &sy) != 1) {
                    ok = false;
                    break;
                }
                if (closed && i >= 2 && i < per - 1 && (sy - prev) * dir < -tk)
                    ok = false;
                worst = std::max(worst, dev);
                prev = sy;
            }
        }
        double dev, sy;
        if (ok && pc.sample(b, &dev, &sy) != 1)
            ok = false;
        if (ok)
            worst = std::max(worst, dev);
        if (brk)
            ks_dal_mem(reinterpret_cast<void **>(&brk), sizeof(double) * (static_cast<size_t>(nsp) + 1));
    } else {
        static const double frac[7] = {0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875};
        double q[2] = {0, 0};
        for (int i = 0; ok && i < 7; ++i) {
            double dev, sy;
            if (pc.sample(a + (b - a) * frac[i], &dev, &sy) != 1) {
                ok = false;
                break;
            }
            worst = std::max(worst, dev);
            if (i == 1 || i == 2)
                q[i - 1] = sy;
        }
        if (ok && closed && (q[1] - q[0]) * dir < -tk)
            ok = false;
    }
    if (image) {
        ks_ob *ob = image;
        ks_delete(&ob);
    }
    if (ok) {
        *maxdev = std::max(*maxdev, worst);
        *strayed = *strayed || pc.strayed;
    }
    return ok;
}

int flip_of(const ks_tedge *te)
{
    return te && te->owner && te->owner->owner ? te->owner->owner->flipnorm : 0;
}

ks_surface *srf_of(const ks_tedge *te)
{
    return te && te->owner && te->owner->owner ? te->owner->owner->srf : nullptr;
}

// The built-in detection; 0 for none or on failure.
int detect(const Edge &A, const Edge &B, int *counts, int *pairs, double *t3d, double *tpc, double tol,
           double tol2, int mode, int count, int flipA, int flipB, double *dev, bool *strayed)
{
    const Edge *ed[2] = {&A, &B};
    int st[2][2];
    double u[2][2];
    for (int x = 0; x < 2; ++x) {
        const Edge &X = *ed[x], &Y = *ed[1 - x];
        for (int e = 0; e < 2; ++e) {
            st[x][e] = locate(X, e == 0 ? Y.S : Y.E, tol, tol2, &u[x][e]);
            if (st[x][e] < 0)
                return 0;
        }
    }
    // st[0]: B's ends on A; st[1]: A's ends on B.
    if (A.closed && st[1][0] != st[1][1])
        return 0;
    if (B.closed && st[0][0] != st[0][1])
        return 0;
    const bool a_holds = st[0][0] && st[0][1], b_holds = st[1][0] && st[1][1];
    if (!a_holds && !b_holds) {
        if ((!st[0][0] && !st[0][1]) || (!st[1][0] && !st[1][1]))
            return 0;
        for (int x = 0; x < 2; ++x)
            for (int e = 0; e < 2; ++e)
                if (st[x][e] == 2 || st[x][e] == 3)
                    return 0;
    }
    // Split parameters.
    for (int x = 0; x < 2; ++x) {
        const Edge &X = *ed[x];
        double s3[2], sp[2];
        int ns = 0;
        for (int e = 0; e < 2; ++e) {
            if (st[x][e] != 1)
                continue;
            double tp = 0.0;
            if (rma_pedge_t_at_edge_t(X.te, X.rev ? -u[x][e] : u[x][e], &tp, nullptr) != 0 || !std::isfinite(tp))
                return 0;
            s3[ns] = u[x][e];
            sp[ns] = tp;
            ++ns;
        }
        // A closed edge meets the other closed edge's start once: both
        // of its ends lie there.  It is cut there once, into two pieces.
        if (ns == 2 && X.closed && std::fabs(s3[1] - s3[0]) <= KS_tol_knot * std::max(1.0, X.t1 - X.t0))
            ns = 1;
        if (ns == 2 && sp[1] < sp[0]) {
            std::swap(sp[0], sp[1]);
            std::swap(s3[0], s3[1]);
        }
        double *T = t3d + 4 * x, *P = tpc + 4 * x;
        T[0] = X.t0;
        P[0] = X.p0;
        for (int k = 0; k < ns; ++k) {
            T[k + 1] = s3[k];
            P[k + 1] = sp[k];
        }
        T[ns + 1] = X.t1;
        P[ns + 1] = X.p1;
        for (int k = 0; k <= ns; ++k)
            if (!(T[k + 1] - T[k] > KS_tol_knot) || !(P[k + 1] - P[k] > KS_tol_knot))
                return 0;
        counts[x] = ns + 1;
    }
    // Pairing.
    const bool same = flipA == flipB;
    const int dir = same ? -1 : 1;
    const bool closed = A.closed || B.closed;
    int n = 0;
    for (int i = 0; i < counts[0]; ++i) {
        double As[3], Ae[3];
        if (!edge_point(A, t3d[i], 1, As) || !edge_point(A, t3d[i + 1], -1, Ae))
            return 0;
        for (int j = 0; j < counts[1] && !pairs[i]; ++j) {
            if (pairs[3 + j])
                continue;
            double Bs[3], Be[3];
            if (!edge_point(B, t3d[4 + j], 1, Bs) || !edge_point(B, t3d[4 + j + 1], -1, Be))
                return 0;
            const bool ends = same ? dist3(As, Be) <= tol && dist3(Ae, Bs) <= tol
                                   : dist3(As, Bs) <= tol && dist3(Ae, Be) <= tol;
            if (!ends)
                continue;
            double d = 0.0;
            bool off = false;
            if (!piece_on(A, B, tpc[i], tpc[i + 1], tol, mode, count, dir, closed, &d, &off) ||
                !piece_on(B, A, tpc[4 + j], tpc[4 + j + 1], tol, mode, count, dir, closed, &d, &off))
                continue;
            *strayed = *strayed || off;
            pairs[i] = j + 1;
            pairs[3 + j] = i + 1;
            ++n;
            *dev = std::max(*dev, d);
        }
    }
    return n;
}

// rma_get_te_overlap; *strayed (false on entry) set when a pair found
// coincides on its 3-D curves only, a uv curve being off them by more than
// the tolerance.
int te_overlap(ks_tedge *A, ks_tedge *B, int *counts, int *pairs, double *t3d, double *tpc, double tol,
               double tol2, int mode, int count, ks_surface *srfA, ks_surface *srfB, double *max_dev,
               rma_overlap_fn overlap_fn, rma_overlap_done_fn overlap_done_fn, void *user, bool *strayed)
{
    if (!counts || !pairs || !t3d || !tpc)
        return 0;
    counts[0] = counts[1] = 0;
    for (int k = 0; k < 6; ++k)
        pairs[k] = 0;
    if (!A || !B || A == B || A->twin || B->twin || !A->edge || !B->edge || !A->pedge || !B->pedge)
        return 0;
    if (!std::isfinite(tol) || !std::isfinite(tol2))
        return 0;
    tol = std::max(tol, KS_tol_dist);
    tol2 = std::max(tol2, KS_tol_dist);
    tol = std::max(tol, std::max(A->e_tol, A->pe_tol) + std::max(B->e_tol, B->pe_tol));
    tol2 = std::min(tol2, tol);
    if (!std::isfinite(tol))
        return 0;

    double amin[3], amax[3], bmin[3], bmax[3];
    if (ks_box_get(A->edge, amin, amax) != 0 || ks_box_get(B->edge, bmin, bmax) != 0)
        return 0;
    for (int k = 0; k < 3; ++k)
        if (amin[k] > bmax[k] + tol || bmin[k] > amax[k] + tol)
            return 0;

    Edge ea, eb;
    if (!setup_edge(A, srfA, tol2, &ea) || !setup_edge(B, srfB, tol2, &eb))
        return 0;
    const int flipA = flip_of(A), flipB = flip_of(B);

    double local = 0.0;
    int n = 0;
    if (overlap_fn && overlap_fn(user, A, B, flipA, flipB, mode, counts, pairs, t3d, tpc,
                                 max_dev ? max_dev : &local, &n) != 0)
        return n;

    n = detect(ea, eb, counts, pairs, t3d, tpc, tol, tol2, mode, count, flipA, flipB, &local, strayed);
    if (n == 0) {
        counts[0] = counts[1] = 0;
        for (int k = 0; k < 6; ++k)
            pairs[k] = 0;
        local = 0.0;
    } else if (max_dev) {
        *max_dev = std::max(*max_dev, local);
    }
    if (overlap_done_fn)
        overlap_done_fn(&user, A, B, flipA, flipB, mode, counts, pairs, t3d, tpc,
                        n ? (max_dev ? *max_dev : local) : 0.0, n);
    return n;
}

} // namespace

extern "C" int rma_get_te_overlap(ks_tedge *A, ks_tedge *B, int *counts, int *pairs, double *t3d, double *tpc,
                                  double tol, double tol2, int mode, int count, ks_surface *srfA,
                                  ks_surface *srfB, double *max_dev, rma_overlap_fn overlap_fn,
                                  rma_overlap_done_fn overlap_done_fn, void *user)
{
    bool strayed = false;
    return te_overlap(A, B, counts, pairs, t3d, tpc, tol, tol2, mode, count, srfA, srfB, max_dev, overlap_fn,
                      overlap_done_fn, user, &strayed);
}

namespace {

// One edge's pieces, made aside before anything in the faces changes.
struct Pieces {
    ks_tedge *te = nullptr;
    int n = 0;
    ks_curve *crv[3] = {nullptr, nullptr, nullptr};
    ks_curve *pc[3] = {nullptr, nullptr, nullptr};
    ks_tedge *extra[3] = {nullptr, nullptr, nullptr}; // new edges for pieces 1 .. n-1

    void free_all()
    {
        for (int i = 0; i < 3; ++i) {
            ks_ob *c = crv[i], *p = pc[i], *e = extra[i];
            crv[i] = pc[i] = nullptr;
            extra[i] = nullptr;
            ks_delete(&c);
            ks_delete(&p);
            ks_delete(&e);
        }
    }
};

// Copies of the edge's curves (the 3-D one turned to run with the edge),
// cut at the interior parameters, each uv piece given its 3-D piece's
// domain; and the new edges for the further pieces.
bool make_pieces(ks_tedge *te, int n, const double *t3d, const double *tpc, Pieces *out)
{
    out->te = te;
    out->n = n;
    ks_curve *c = static_cast<ks_curve *>(ks_copy(te->edge));
    ks_curve *p = static_cast<ks_curve *>(ks_copy(te->pedge));
    out->crv[n - 1] = c;
    out->pc[n - 1] = p;
    if (!c || !p)
        return false;
    if (te->revedge)
        ks_crv_rev_dir(c);
    for (int k = n - 1; k >= 1; --k) {
        ks_curve *cb = ks_crv_div(out->crv[k], t3d[k]);
        if (!cb || cb == out->crv[k])
            return false;
        out->crv[k - 1] = cb;
        ks_curve *pb = ks_crv_div(out->pc[k], tpc[k]);
        if (!pb || pb == out->pc[k])
            return false;
        out->pc[k - 1] = pb;
    }
    if (n > 1) {
        for (int k = 0; k < n; ++k) {
            double dom[2];
            if (ks_domain(out->crv[k], dom) != 0)
                return false;
            ks_crv_chv_ln(out->pc[k], dom[0], dom[1]);
        }
    }
    for (int k = 1; k < n; ++k) {
        out->extra[k] = ks_bld_te(nullptr, nullptr, te->owner, nullptr, te->e_tol, 0, te->gcon, te->mono, nullptr,
                                  te->pe_tol, nullptr);
        if (!out->extra[k])
            return false;
    }
    return true;
}

// The edge's fields before the pair, to put back.
struct Saved {
    ks_tedge *te;
    ks_curve *edge, *pedge;
    int revedge, gcon;
    double e_tol;
};

struct PairState {
    Pieces pa, pb;
    Saved sa = {}, sb = {};
    ks_curve *dropped[3] = {nullptr, nullptr, nullptr}; // 3-D curves of the twins that give theirs up
    int ti[3] = {0, 0, 0}, tj[3] = {0, 0, 0}; // the piece numbers of each twin pair
    int ntw = 0;
    bool linked = false;
};

Saved save(ks_tedge *te) { return {te, te->edge, te->pedge, te->revedge, te->gcon, te->e_tol}; }

// The largest distance from the image of te's uv curve on its face's
// surface to crv (by closest points at 17 even parameters); -1 when a
// point cannot be had.
double image_gap(ks_tedge *te, ks_curve *crv)
{
    ks_surface *srf = srf_of(te);
    double dom[2];
    if (!srf || !te->pedge || ks_domain(te->pedge, dom) != 0)
        return -1.0;
    double gap = 0.0;
    for (int i = 0; i <= 16; ++i) {
        const double s = dom[0] + (dom[1] - dom[0]) * i / 16.0;
        double uv[3], P[3], Q[3], t = 0.0;
        int err = 0;
        if ((i < 16 ? ks_eval1_0(s, te->pedge, uv) : ks_evalb1_0(dom[1], te->pedge, uv)) < 0 ||
            ks_eval2_0(uv[0], uv[1], srf, P) < 0 || !finite3(P) || ks_cls_pt_crv(crv, P, &t, &err) != 1 ||
            ks_eval1_0(t, crv, Q) < 0 || !finite3(Q))
            return -1.0;
        gap = std::max(gap, dist3(P, Q));
    }
    return gap;
}

void link_pieces(Pieces &p)
{
    ks_tedge *te = p.te;
    te->edge = p.crv[0];
    te->pedge = p.pc[0];
    te->revedge = 0;
    if (p.n > 1)
        te->gcon = -1;
    ks_tedge *prev = te;
    for (int k = 1; k < p.n; ++k) {
        ks_tedge *e = p.extra[k];
        e->edge = p.crv[k];
        e->pedge = p.pc[k];
        e->next = prev->next;
        e->prev = prev;
        if (prev->next)
            prev->next->prev = e;
        prev->next = e;
        prev = e;
    }
}

void unlink_pieces(Pieces &p, const Saved &s)
{
    for (int k = 1; k < p.n; ++k) {
        ks_tedge *e = p.extra[k];
        if (e->prev)
            e->prev->next = e->next;
        if (e->next)
            e->next->prev = e->prev;
        e->next = e->prev = nullptr;
        e->twin = nullptr;
        e->edge = e->pedge = nullptr; // the pieces are freed with the rest
    }
    p.te->edge = s.edge;
    p.te->pedge = s.pedge;
    p.te->revedge = s.revedge;
    p.te->gcon = s.gcon;
    p.te->e_tol = s.e_tol;
    p.te->twin = nullptr;
}

ks_tedge *piece_edge(Pieces &p, int k) { return k == 0 ? p.te : p.extra[k]; }

} // namespace

namespace {

// Whether the vertex at the start of te (which 0) or at its end is met by
// te and its twin alone, the edges between them in the loop collapsed (a
// face's seam running from pole to pole, its loop closed along the poles):
// both ends lie on the one curve the pair keeps, so there is nothing to
// true, and the fan around the vertex holds that pair only.
bool lone_pair_vertex(const ks_tedge *te, int which)
{
    if (!te->twin)
        return false;
    const ks_tedge *f = which > 0 ? te->next : te->prev;
    for (int guard = 0; f && f != te && guard < 1000000; ++guard) {
        if (f->twin || f->edge)
            return f == te->twin;
        f = which > 0 ? f->next : f->prev;
    }
    return false;
}

int join_pair(ks_tedge *A, ks_tedge *B, double tol, double tol2, int mode, int count, int count_only,
              double *pair_dev, rma_overlap_fn overlap_fn, rma_overlap_done_fn overlap_done_fn, rma_split_fn split_fn,
              void *user)
{
    int counts[2], pairs[6];
    double t3d[8], tpc[8];
    *pair_dev = 0.0;
    bool strayed = false;
    const int n = te_overlap(A, B, counts, pairs, t3d, tpc, tol, tol2, mode, count, srf_of(A), srf_of(B), pair_dev,
                             overlap_fn, overlap_done_fn, user, &strayed);
    if (n <= 0 || counts[0] < 1 || counts[1] < 1 || counts[0] > 3 || counts[1] > 3)
        return 0;
    if (count_only)
        return n;

    if (split_fn) {
        if (counts[0] > 1)
            split_fn(user, A);
        if (counts[1] > 1)
            split_fn(user, B);
    }

    PairState ps;
    if (!make_pieces(A, counts[0], t3d, tpc, &ps.pa) || !make_pieces(B, counts[1], t3d + 4, tpc + 4, &ps.pb)) {
        ps.pa.free_all();
        ps.pb.free_all();
        return 0;
    }
    const bool same = flip_of(A) == flip_of(B);
    const bool a_keeps = A->e_tol <= B->e_tol;

    // The twins are planned on the copies: the giving side's uv piece takes
    // the kept 3-D piece's domain.
    for (int i = 0; i < counts[0]; ++i) {
        const int j = pairs[i] - 1;
        if (j < 0 || j >= counts[1] || pairs[3 + j] != i + 1)
            continue;
        ks_curve *kept = a_keeps ? ps.pa.crv[i] : ps.pb.crv[j];
        ks_curve *gpc = a_keeps ? ps.pb.pc[j] : ps.pa.pc[i];
        double dom[2];
        if (ks_domain(kept, dom) != 0) {
            ps.pa.free_all();
            ps.pb.free_all();
            return 0;
        }
        if (same)
            ks_crv_chv_ln(gpc, -dom[1], -dom[0]);
        else
            ks_crv_chv_ln(gpc, dom[0], dom[1]);
        ps.dropped[ps.ntw] = a_keeps ? ps.pb.crv[j] : ps.pa.crv[i];
        ps.ti[ps.ntw] = i;
        ps.tj[ps.ntw] = j;
        ++ps.ntw;
    }
    if (ps.ntw == 0) {
        ps.pa.free_all();
        ps.pb.free_all();
        return 0;
    }

    // From here the faces change; everything made is in hand.
    ps.sa = save(A);
    ps.sb = save(B);
    link_pieces(ps.pa);
    link_pieces(ps.pb);
    ks_tedge *tw[3][2];
    for (int k = 0; k < ps.ntw; ++k) {
        ks_tedge *ea = piece_edge(ps.pa, ps.ti[k]), *eb = piece_edge(ps.pb, ps.tj[k]);
        tw[k][0] = ea;
        tw[k][1] = eb;
        ks_tedge *giver = a_keeps ? eb : ea;
        giver->edge = nullptr;
        giver->revedge = same ? 1 : 0;
        ea->twin = eb;
        eb->twin = ea;
        // Where a uv curve strays off the curves, each edge's uv curve now
        // bounds its face along the kept curve: its tolerance says how far
        // apart they are.
        if (strayed) {
            ks_curve *kept = a_keeps ? ea->edge : eb->edge;
            for (ks_tedge *e : {ea, eb}) {
                const double gap = image_gap(e, kept);
                if (gap > std::max(e->e_tol, KS_tol_dist))
                    e->e_tol = gap;
            }
        }
    }
    for (int k = 0; k < ps.ntw; ++k) {
        int err = 0;
        tw[k][0]->gcon = -1;
        tw[k][1]->gcon = -1;
        ks_gcon_of_te(tw[k][0], &err);
    }

    static thread_local ks::TruingUndo undo;
    undo.n = 0;
    bool ok = true;
    for (int k = 0; ok && k < ps.pa.n; ++k) {
        ks_tedge *e = piece_edge(ps.pa, k);
        ok = lone_pair_vertex(e, 0) || ks::true_up_vertex_logged(e, 0, &undo) >= 0;
    }
    if (ok) {
        ks_tedge *e = piece_edge(ps.pa, ps.pa.n - 1);
        ok = lone_pair_vertex(e, 1) || ks::true_up_vertex_logged(e, 1, &undo) >= 0;
    }

    if (!ok) {
        ks::truing_undo(&undo);
        for (int k = 0; k < ps.ntw; ++k)
            for (int s = 0; s < 2; ++s) {
                tw[k][s]->twin = nullptr;
                tw[k][s]->gcon = -1;
            }
        unlink_pieces(ps.pa, ps.sa);
        unlink_pieces(ps.pb, ps.sb);
        ps.pa.free_all();
        ps.pb.free_all();
        return 0;
    }
    ks::truing_commit(&undo);
    for (int k = 0; k < ps.ntw; ++k) {
        ks_ob *ob = ps.dropped[k];
        ks_delete(&ob);
    }
    ks_ob *old[4] = {ps.sa.edge, ps.sa.pedge, ps.sb.edge, ps.sb.pedge};
    for (ks_ob *&ob : old)
        ks_delete(&ob);
    return ps.ntw;
}

// The face's box widened by w; false when it has none.
bool face_box(ks_face *f, double w, double *mn, double *mx)
{
    if (ks_box_get(f, mn, mx) != 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        mn[k] -= w;
        mx[k] += w;
    }
    return true;
}

bool is_free(const ks_tedge *te) { return te && !te->twin && te->edge; }

} // namespace

extern "C" int rma_join_face_face(ks_face *faceA, ks_face *faceB, double tol, double tol2, int mode, int count,
                                  int count_only, double *max_dev, rma_overlap_fn overlap_fn,
                                  rma_overlap_done_fn overlap_done_fn, rma_split_fn split_fn, void *user)
{
    if (!faceA || !faceB || faceA == faceB || !faceA->ob || !faceB->ob)
        return 0;
    if (faceA->ob->btype < 0 || faceB->ob->btype < 0)
        return 0;
    if (!std::isfinite(tol) || !std::isfinite(tol2))
        return 0;
    tol = std::max(tol, KS_tol_dist);
    tol2 = std::max(tol2, KS_tol_dist);

    double bmin[3], bmax[3];
    const bool have_box = face_box(faceB, std::max(tol, 1000.0 * KS_tol_dist), bmin, bmax);
    int total = 0;
    ks_boundary *ba = faceA->ob;
    do {
        if (ba->btype >= 0 && ba->te0) {
            ks_tedge *a = ba->te0;
            do {
                bool near = is_free(a) && a->pedge;
                if (near && have_box) {
                    double amin[3], amax[3];
                    if (ks_box_get(a->edge, amin, amax) == 0)
                        for (int k = 0; k < 3; ++k)
                            if (amin[k] > bmax[k] || amax[k] < bmin[k])
                                near = false;
                }
                ks_boundary *bb = faceB->ob;
                do {
                    if (near && bb->btype >= 0 && bb->te0) {
                        ks_tedge *b = bb->te0;
                        do {
                            if (!is_free(a))
                                break;
                            if (is_free(b) && b->pedge) {
                                double dev = 0.0;
                                const int j = join_pair(a, b, tol, tol2, mode, count, count_only, &dev, overlap_fn,
                                                        overlap_done_fn, split_fn, user);
                                total += j;
                                if (j > 0 && max_dev)
                                    *max_dev = std::max(*max_dev, dev);
                            }
                            b = b->next;
                        } while (b && b != bb->te0);
                    }
                    bb = bb->next;
                } while (bb && bb != faceB->ob);
                a = a->next;
            } while (a && a != ba->te0);
        }
        ba = ba->next;
    } while (ba && ba != faceA->ob);
    return total;
}

namespace {

// The side of the surface's parameter domain dom (u0, v0, u1, v1) the edge's
// uv curve runs along: 0 u low, 1 u high, 2 v low, 3 v high; -1 none.  The
// curve's ends and three inner points must lie on the side line within a
// millionth of the domain's width.  An end at a corner lies on two sides:
// the side is the one every point keeps to (a seam edge of a face that
// spans its surface's whole width starts at a corner).  *mid receives the
// uv point halfway.
int domain_side(ks_tedge *te, const double *dom, double *mid)
{
    double pd[2];
    if (!te->pedge || ks_domain(te->pedge, pd) != 0 || !std::isfinite(pd[0]) || !std::isfinite(pd[1]))
        return -1;
    static const double frac[5] = {0.0, 0.5, 0.25, 0.75, 1.0};
    unsigned sides = 0xfu; // the sides every point so far lies on
    for (int i = 0; i < 5 && sides != 0; ++i) {
        const double s = pd[0] + (pd[1] - pd[0]) * frac[i];
        double uv[3];
        if ((i < 4 ? ks_eval1_0(s, te->pedge, uv) : ks_evalb1_0(pd[1], te->pedge, uv)) < 0 ||
            !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
            return -1;
        if (i == 1) {
            mid[0] = uv[0];
            mid[1] = uv[1];
        }
        for (int k = 0; k < 4; ++k) {
            const int dir = k < 2 ? 0 : 1;
            const double ptol = 1e-6 * std::max(1.0, dom[dir + 2] - dom[dir]);
            if (!(std::fabs(uv[dir] - dom[dir + ((k & 1) ? 2 : 0)]) <= ptol))
                sides &= ~(1u << k);
        }
    }
    // None, or more than one (a curve that does not leave a corner).
    for (int k = 0; k < 4; ++k)
        if (sides == (1u << k))
            return k;
    return -1;
}

// The next free edge of the face after (after) on side, in loop order over
// the classified loops (from the start when after is null); null when none
// is left.
ks_tedge *next_on_side(ks_face *face, const double *dom, int side, ks_tedge *after)
{
    ks_boundary *b = after ? after->owner : face->ob;
    ks_tedge *t = after ? after->next : b->te0;
    bool fresh = !after;
    for (;;) {
        if (b->btype >= 0 && b->te0) {
            while (t && (fresh || t != b->te0)) {
                fresh = false;
                double mid[2];
                if (is_free(t) && domain_side(t, dom, mid) == side)
                    return t;
                t = t->next;
            }
        }
        b = b->next;
        if (!b || b == face->ob)
            return nullptr;
        t = b->te0;
        fresh = true;
    }
}

// Whether the surface meets itself across the side of edge a (on the low
// side of direction dir): the point halfway along a and the point of the
// opposite side at the same other parameter lie within tol.
bool closed_across(ks_surface *srf, const double *dom, ks_tedge *a, int dir, double tol)
{
    double mid[2];
    if (domain_side(a, dom, mid) != 2 * dir)
        return false;
    double other[2] = {mid[0], mid[1]};
    other[dir] = dom[dir + 2];
    double P[3], Q[3];
    return ks_eval2_0(mid[0], mid[1], srf, P) >= 0 && ks_eval2_0(other[0], other[1], srf, Q) >= 0 &&
           finite3(P) && finite3(Q) && dist3(P, Q) <= tol;
}

} // namespace

extern "C" int rma_join_face_seam(ks_face *face, double tol, double tol2, int mode, int count)
{
    if (!face || !face->ob || face->ob->btype < 0 || !face->srf)
        return 0;
    if (!std::isfinite(tol) || !std::isfinite(tol2))
        return 0;
    double dom[4];
    if (ks_domain(face->srf, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]) ||
        !std::isfinite(dom[2]) || !std::isfinite(dom[3]))
        return 0;
    const double near = std::max(tol, KS_tol_dist);
    int total = 0;
    // A join splits edges at most: the pieces left free follow their first
    // piece in the loop, so the scans still meet them, and both scans end.
    for (int dir = 0; dir < 2; ++dir) {
        for (ks_tedge *a = next_on_side(face, dom, 2 * dir, nullptr); a;
             a = next_on_side(face, dom, 2 * dir, a)) {
            if (!closed_across(face->srf, dom, a, dir, near))
                continue;
            for (ks_tedge *b = next_on_side(face, dom, 2 * dir + 1, nullptr); b && is_free(a);
                 b = next_on_side(face, dom, 2 * dir + 1, b)) {
                double dev = 0.0;
                total += join_pair(a, b, tol, tol2, mode, count, 0, &dev, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    return total;
}
