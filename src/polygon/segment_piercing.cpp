// Segments through polygons: the bounding-disk test, piercing of triangles,
// planar and warped polygons, and crossings with a polygon's boundary.
#include "polygon/segment_piercing.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "polygon/point_segment_tests.h"
#include "polygon/polygon_support_internal.h"

using namespace aa_kit;

namespace {

// Finds where a segment PQ meets a polygon by turning heights over a plane into a parameter sigma
// along PQ and classifying the point there. The general entry checks its input, rejects by the
// bounding disk, hands triangles and nearly flat polygons to the planar routines, and walks a fan
// of centroid triangles for the rest. The projected entry tries the boundary first, then a
// flattened copy. The derived fields of G are read as they stand, so they must be current before a
// call.
bool usable_segment(const aa_pgon *G, const double *P, const double *Q)
{
    return usable(G) && P && Q && finite(P, G->dim) && finite(Q, G->dim);
}

// A segment parallel to a plane at heights h and h2 above it: -1 when it
// lies in the plane or reaches it, 0 when it stays off it.
int parallel_answer(double h, double h2)
{
    // Flipping both signs changes nothing here, so callers may measure the heights from the plane
    // or towards it.
    const double eps = KS_tol_machsqrt;
    return (std::fabs(h) <= eps || std::fabs(h2) <= eps || h * h2 < 0.0) ? -1 : 0;
}

} // namespace

int aa_pgn_q_seg_x_disk(aa_pgon *G, double *P, double *Q, double tol)
{
    if (!usable_segment(G, P, Q) || !std::isfinite(tol))
        return 0;
    return aa_kit::seg_x_disk_known(G, P, Q, tol);
}

// Expects checked input. The slab and the round wall of a cylinder about the centroid are tested
// separately, so 1 means a possible meeting, not a proven one.
int aa_kit::seg_x_disk_known(aa_pgon *G, double *P, double *Q, double tol)
{
    const double eps = KS_tol_machsqrt;
    const double x = tol + G->max_dist + 2.0 * eps, a = x + G->radius;
    double *K = G->centroid, *N = G->normal;
    if (G->dim == 2)
        return aa_pt_on_seg(K, P, Q, nullptr, nullptr, a, 2) != 0 ? 1 : 0;
    double L[3], U[3], D[3];
    for (int k = 0; k < 3; ++k) {
        L[k] = K[k] - x * N[k];
        U[k] = K[k] + x * N[k];
    }
    sub(Q, P, D, 3);
    const double dd = sqr(D, 3);
    // dd is a squared length and a divisor further down, so a segment this short is treated as the
    // point P against the axis piece L to U.
    if (dd < KS_tol_mach) {
        const int r = aa_pt_on_seg(P, L, U, nullptr, nullptr, a, 3);
        return (r == 1 || r == -1) ? 1 : 0;
    }
    double PK[3], QK[3];
    sub(P, K, PK, 3);
    sub(Q, K, QK, 3);
    const double hp = dot(PK, N, 3), hq = dot(QK, N, 3);
    const double high = hp > hq ? hp : hq, low = hp > hq ? hq : hp;
    if (high < -x || low > x)
        return 0;
    double X[3];
    cross(D, N, X);
    const double xx = sqr(X, 3);
    if (xx <= eps) {
        // Along the axis: the foot of L on the line PQ decides.
        double LP[3], F[3];
        sub(L, P, LP, 3);
        const double lam = dot(LP, D, 3) / dd;
        for (int k = 0; k < 3; ++k)
            F[k] = P[k] + lam * D[k];
        return aa_kit::dist(F, L, 3) <= a ? 1 : 0;
    }
    double PL[3], Y[3];
    sub(P, L, PL, 3);
    // Y + s X is the offset from the axis of the point at s, turned by a quarter turn, and it is
    // shortest at s = -e / xx. With K at the origin, N = (0,0,1), P = (3,0,0) and Q = (5,0,0), X =
    // (0,-2,0), Y = (0,-3,0), e = 6 and s = -1.5.
    cross(PL, N, Y);
    const double e = dot(Y, X, 3);
    double C[3], YX[3];
    for (int k = 0; k < 3; ++k) {
        C[k] = Y[k] - (e / xx) * X[k];
        YX[k] = Y[k] + X[k];
    }
    if (std::sqrt(sqr(C, 3)) > a)
        return 0;
    // The shortest offset lies before P, so P itself is nearest; in the example |Y| = 3 is
    // compared with a.
    if (e > 0.0)
        return std::sqrt(sqr(Y, 3)) <= a ? 1 : 0;
    if (e + xx < 0.0)
        return std::sqrt(sqr(YX, 3)) <= a ? 1 : 0;
    return 1;
}

int aa_pgn_tri_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge, double *t)
{
    Out<double> S(s), T(t);
    Out<int> E(edge);
    *E = -1;
    *S = *T = 0.0;
    if (G && G->count != 3)
        return -2;
    if (!usable_segment(G, P, Q) || G->dim == 2)
        return -1;
    const double eps = KS_tol_machsqrt;
    const double *K = G->centroid, *N = G->normal;
    double KP[3], QP[3], KQ[3];
    sub(K, P, KP, 3);
    sub(Q, P, QP, 3);
    const double h = dot(KP, N, 3), w = dot(QP, N, 3);
    // The negated form also sends 0 against 0 and NaN to the parallel case. Past it, |sigma| is
    // below 1 / eps.
    if (!(std::fabs(h) * eps < std::fabs(w))) {
        sub(K, Q, KQ, 3);
        return parallel_answer(h, dot(KQ, N, 3));
    }
    const double sigma = h / w;
    // The slack of eps accepts an end that just touches the plane. Once past this test, *s holds
    // the plane crossing even if the triangle is missed and the answer is 0.
    if (sigma < -eps || !(sigma < 1.0 + eps))
        return 0;
    *S = sigma;
    const double *V0 = vtx(G, 0);
    double X[3], A[3], B[3];
    for (int k = 0; k < 3; ++k)
        X[k] = (1.0 - sigma) * P[k] + sigma * Q[k] - V0[k];
    sub(vtx(G, 1), V0, A, 3);
    sub(vtx(G, 2), V0, B, 3);
    return aa_q_V_in_tri(A, B, X, E, T, 3) != 0 ? 1 : 0;
}

int aa_pgn_planar_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge, double *t)
{
    Out<double> S(s), T(t);
    Out<int> E(edge);
    *S = *T = 0.0;
    *E = -1;
    if (!usable_segment(G, P, Q) || G->dim == 2)
        return -1;
    if (G->count == 3)
        return aa_pgn_tri_x_seg_thru(G, P, Q, S, E, T);
    const double eps = KS_tol_machsqrt;
    const double *K = G->centroid, *N = G->normal;
    double PK[3], QP[3], QK[3];
    sub(P, K, PK, 3);
    sub(Q, P, QP, 3);
    // b has the opposite sign to h in the triangle routine, hence sigma = -b / w below. P at
    // height 2 and Q at -6 give b = 2, w = -8 and sigma = 0.25.
    const double b = dot(PK, N, 3), w = dot(QP, N, 3);
    if (!(std::fabs(b) * eps < std::fabs(w))) {
        sub(Q, K, QK, 3);
        return parallel_answer(b, dot(QK, N, 3));
    }
    const double sigma = -b / w;
    if (sigma < -eps || sigma > 1.0 + eps)
        return 0;
    *S = sigma;
    double X[3];
    for (int k = 0; k < 3; ++k)
        X[k] = P[k] + sigma * QP[k];
    return aa_pgn_planar_classify_pt(G, X, E, T, eps) >= -1 ? 1 : 0;
}

int aa_pgn_x_seg_thru(aa_pgon *G, double *P, double *Q, double *s, int *edge, double *t)
{
    Out<double> S(s), T(t);
    Out<int> E(edge);
    *E = -1;
    *S = *T = 0.0;
    if (!usable_segment(G, P, Q))
        return -1;
    return aa_kit::x_seg_thru_known(G, P, Q, S, E, T);
}

// Expects checked input and non-null outputs already reset by the caller; the test of *E against
// -1 below relies on that.
int aa_kit::x_seg_thru_known(aa_pgon *G, double *P, double *Q, double *S, int *E, double *T)
{
    const double eps = KS_tol_machsqrt;
    // Running the disk test first lets a 2-D polygon far from the segment answer 0; one that the
    // segment may meet answers -1.
    if (seg_x_disk_known(G, P, Q, eps) == 0)
        return 0;
    if (G->dim == 2)
        return -1;
    if (G->count == 3 || G->max_dist < eps)
        return aa_pgn_planar_x_seg_thru(G, P, Q, S, E, T);
    // The warped polygon as the fan of triangles about its centroid.  The
    // same crossing seen from two neighbouring triangles must come from the
    // same side; two distinct crossings open a range whose ends' sides say
    // whether the segment passes through or goes in and out again.
    const double *K = G->centroid;
    const double same = 10.0 * eps;
    bool have_first = false, range = false;
    double first = 0.0, low = 0.0, high = 0.0;
    int first_side = 0, side_low = 0, side_high = 0;
    for (int i = 0; i < G->count; ++i) {
        const double *Vi = vtx(G, i), *Vj = vtx_next(G, i);
        double a[3], b[3], n[3];
        sub(Vi, K, a, 3);
        sub(Vj, K, b, 3);
        cross(a, b, n);
        if (!ks_V_norm(n, 3))
            for (int k = 0; k < 3; ++k)
                n[k] = G->normal[k];
        double KP[3], QP[3], KQ[3];
        sub(K, P, KP, 3);
        sub(Q, P, QP, 3);
        const double h = dot(KP, n, 3), w = dot(QP, n, 3);
        if (!(std::fabs(h) * eps < std::fabs(w))) {
            sub(K, Q, KQ, 3);
            return parallel_answer(h, dot(KQ, n, 3));
        }
        const double sigma = h / w;
        if (sigma < -eps || !(sigma < 1.0 + eps))
            continue;
        double X[3], Xw[3];
        for (int k = 0; k < 3; ++k) {
            Xw[k] = (1.0 - sigma) * P[k] + sigma * Q[k];
            X[k] = Xw[k] - K[k];
        }
        int te = -1;
        double tt = 0.0;
        if (aa_q_V_in_tri(a, b, X, &te, &tt, 3) == 0)
            continue;
        const int side = h >= 0.0 ? 1 : -1;
        // The hit lies on the polygon's own edge i.
        bool on_edge = te == 1;
        double on_t = tt;
        // Codes 0 and 2 are spokes to the centroid, inside the polygon, and leave on_edge false.
        // Code 3, a degenerate triangle, names no edge, so the point is measured against the edge
        // from Vi to Vj.
        if (te == 3) {
            double pt = 0.0;
            on_edge = aa_pt_on_seg(Xw, const_cast<double *>(Vi), const_cast<double *>(Vj), &pt,
                                   nullptr, eps, 3) != 0;
            on_t = pt;
        }
        if (!have_first) {
            have_first = true;
            first = sigma;
            first_side = side;
            *S = sigma;
            if (on_edge) {
                *E = i;
                *T = on_t;
            }
            continue;
        }
        if (!range) {
            // A hit on a spoke is found by both neighbours at nearly the same sigma. Equal sides
            // make it one crossing; opposite sides are a touch on a fold, which is ambiguous.
            if (std::fabs(sigma - first) <= same) {
                if (side != first_side)
                    return -2;
                continue;
            }
            if (on_edge || *E != -1)
                return -2;
            range = true;
            if (sigma < first) {
                low = sigma, side_low = side;
                high = first, side_high = first_side;
            } else {
                low = first, side_low = first_side;
                high = sigma, side_high = side;
            }
            continue;
        }
        if (on_edge || std::fabs(sigma - low) <= same || std::fabs(sigma - high) <= same)
            return -2;
        // Hits between low and high are dropped, since the outermost two decide. Crossings at 0.2,
        // 0.5 and 0.8 with sides 1, -1, 1 end as the range 0.2 to 0.8.
        if (sigma < low)
            low = sigma, side_low = side;
        else if (sigma > high)
            high = sigma, side_high = side;
    }
    if (!range)
        return have_first ? 1 : 0;
    // Equal sides at both ends are a net passage, placed at the middle of the range, 0.5 in that
    // example. Opposite sides mean that PQ comes back out.
    if (side_low != side_high)
        return 0;
    *S = 0.5 * (low + high);
    return 1;
}

int aa_pgn_x_seg_thru_prj(aa_pgon *G, double *P, double *Q, double *s, int *edge, double *t)
{
    Out<double> S(s), T(t);
    Out<int> E(edge);
    *E = -1;
    *T = 0.0;
    if (!usable_segment(G, P, Q) || G->dim == 2)
        return -1;
    const double eps = KS_tol_machsqrt;
    double PK[3], QK[3];
    sub(P, G->centroid, PK, 3);
    sub(Q, G->centroid, QK, 3);
    const double hp = dot(PK, G->normal, 3), hq = dot(QK, G->normal, 3);
    if (!(std::fabs(hp) > eps && std::fabs(hq) > eps && hp * hq < 0.0))
        return -1;
    double t1 = 0.0, s1 = 0.0, t2 = 0.0, s2 = 0.0;
    int e1 = -1, e2 = -1;
    // The real boundary is tested before flattening, which may move the edges. Two crossings, an
    // overlap or a degenerate edge end as -1.
    const int r = aa_pgn_bnd_x_seg(G, P, Q, &t1, &e1, &s1, &t2, &e2, &s2, eps);
    if (r == 1) {
        *S = s1;
        *E = e1;
        *T = t1;
        return 1;
    }
    if (r != 0)
        return -1;
    // Flattening works on a copy, so G keeps its vertices. The null edge outputs below leave *edge
    // at -1 on this path.
    aa_pgon *flat = aa_pgn_copy(G);
    if (!flat)
        return -1;
    int rc = aa_pgn_make_planar(flat);
    if (rc == 0)
        rc = aa_pgn_planar_x_seg_thru(flat, P, Q, S, nullptr, nullptr);
    aa_db_pgon(&flat, 1);
    return rc;
}

int aa_pgn_bnd_x_seg(aa_pgon *G, double *P, double *Q, double *t1, int *e1, double *s1, double *t2,
                     int *e2, double *s2, double tol)
{
    Out<double> T1(t1), S1(s1), T2(t2), S2(s2);
    Out<int> E1(e1), E2(e2);
    *E1 = *E2 = -1;
    if (!usable_segment(G, P, Q) || !std::isfinite(tol))
        return -1;
    const double eps = KS_tol_machsqrt;
    const int dim = G->dim;
    bool found = false;
    for (int i = 0; i < G->count; ++i) {
        double a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, d1 = 0.0, d2 = 0.0;
        const int r = aa_x_seg_seg(P, Q, G->vertices[i], G->vertices[i + 1 < G->count ? i + 1 : 0],
                                   &a1, &a2, &b1, &b2, &d1, &d2, tol, dim);
        // A crossing at a shared vertex comes back from both edges with the same a1 and is kept
        // once: at vertex 2 with a1 = 0.5, edge 1 is recorded and edge 2 skipped.
        if (r >= 1 && r <= 4) {
            if (!found) {
                found = true;
                *S1 = a1, *E1 = i, *T1 = b1;
            } else if (std::fabs(a1 - *S1) >= eps) {
                *S2 = a1, *E2 = i, *T2 = b1;
                return 2;
            }
        } else if (r == 5) {
            *S1 = a1, *T1 = b1, *E1 = i;
            *S2 = a2, *T2 = b2, *E2 = i;
            // An overlap overwrites a crossing found earlier, so both result sets describe this
            // edge.
            return 2;
        } else if (r < 0) {
            *S1 = a1, *T1 = b1, *E1 = i;
            return -1;
        }
    }
    return found ? 1 : 0;
}
