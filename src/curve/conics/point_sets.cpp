// Geometry of small point sets.
#include "curve/conics/point_sets.h"

#include <cmath>

#include "curve/conics/lines_circles.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "query/integrals/mass_properties.h"

extern "C" {

// Derives planes, normals, tangents, arc control points, spheres and planar segment intersections
// from a few points, writing results into the caller's arrays. The plane functions for arrays,
// cell chains and lists all end in one template that reads points through an accessor. The
// four-point tangent falls back on the three-point circle tangent when its parameters bunch up,
// and sphere types 5 to 7 start from the circle through three points. Return codes differ: 0 is
// success for normals and spheres, while the segment intersection answers how many ends it wrote.
int ks_nrm_3pt(const double *P0, const double *P1, const double *P2, int dim, double *N)
{
    if (dim == 2) {
        const double a0 = P0[0] - P1[0], a1 = P0[1] - P1[1];
        const double b0 = P2[0] - P1[0], b1 = P2[1] - P1[1];
        // w is twice the signed area of the triangle. P0 = (1, 0), P1 = (0, 0), P2 = (0, 1) give w
        // = 1 and N = (0, 0, 1); exchanging P0 and P2 gives w = -1 and turns N over.
        const double w = a0 * b1 - a1 * b0;
        N[0] = 0.0;
        N[1] = 0.0;
        N[2] = w >= 0.0 ? 1.0 : -1.0;
        return std::fabs(w) < KS_tol_mach ? 1 : 0;
    }
    // Three coordinates; points given with fewer are padded with zeros.
    const int n = dim < 3 ? (dim > 0 ? dim : 0) : 3;
    double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < n; ++c) {
        A[c] = P0[c] - P1[c];
        B[c] = P2[c] - P1[c];
    }
    ks_V_AxB(A, B, N);
    if (ks_V_norm(N, 3))
        return 0;
    // Collinear: any unit vector perpendicular to the chord.
    const double *chord = ks_q_len(A, KS_tol_mach, 3) ? B : A;
    // W1 and W2 start at zero so that the length tests below can tell whether a usable
    // perpendicular was found; a chord of no length then ends at the fixed normal (0, 0, 1).
    double U[3], W1[3] = {0.0, 0.0, 0.0}, W2[3] = {0.0, 0.0, 0.0};
    ks_V_basis_3d(chord, U, W1, W2);
    if (ks_v_len(W1, 3) > 0.0)
        ks_V_copy(W1, N, 3);
    else if (ks_v_len(W2, 3) > 0.0)
        ks_V_copy(W2, N, 3);
    else
        ks_V_set3(N, 0.0, 0.0, 1.0);
    return 1;
}

int ks_set_nrm_3pt(const double *P0, const double *P1, const double *P2, double *N)
{
    return ks_nrm_3pt(P0, P1, P2, 3, N);
}

} // extern "C"

namespace {

// Routine id and location of the arc-vertex report.
constexpr int kElpVtxRoutine = 1141;
constexpr int kElpVtxLocation = 1;
constexpr int kElpVtxSeverity = 1;

// Least-squares plane of n 3-D points read through point(k).
template <class Point> double plane_of_points(int n, Point point, double *Q, double *N, int *status)
{
    *status = -1;
    if (n < 1)
        return 0.0;
    double G[3] = {0.0, 0.0, 0.0};
    // The points are read in two passes, each with k rising from 0. The accessor for cell chains
    // is efficient only in this order.
    for (int k = 0; k < n; ++k) {
        const double *P = point(k);
        for (int c = 0; c < 3; ++c)
            G[c] += P[c];
    }
    for (int c = 0; c < 3; ++c)
        G[c] /= n;

    // Moments about the centroid: count, zero first moments, squares, then
    // the products yz, xz, xy.
    double M[10] = {static_cast<double>(n), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < n; ++k) {
        const double *P = point(k);
        // Taking the centroid off before squaring keeps the sums accurate for points far from the
        // origin, and is what makes the first moments in M zero.
        const double x = P[0] - G[0], y = P[1] - G[1], z = P[2] - G[2];
        M[4] += x * x;
        M[5] += y * y;
        M[6] += z * z;
        M[7] += y * z;
        M[8] += x * z;
        M[9] += x * y;
    }
    ks_V_copy(G, Q, 3);

    double axis[3][3], I[3];
    int fail = 0;
    ks_mmt_prax3_std(M, Q, Q, KS_tol_mach, axis[0], axis[1], axis[2], &I[0], &I[1], &I[2], &fail);
    if (fail != 0)
        return 0.0;

    // Twice the sum of squared coordinates along each axis.
    double e[3] = {std::fabs(I[1] + I[2] - I[0]), std::fabs(I[0] + I[2] - I[1]),
                   std::fabs(I[0] + I[1] - I[2])};
    // Two exchanges are enough to bring the smallest spread to order[2], whose axis becomes the
    // normal. The other two may remain unsorted: spreads 2, 1, 5 end as 2, 5, 1, which is why lo
    // and hi are picked separately below.
    int order[3] = {0, 1, 2};
    if (e[order[1]] > e[order[0]]) {
        order[0] = 1;
        order[1] = 0;
    }
    if (e[order[1]] < e[order[2]]) {
        const int x = order[1];
        order[1] = order[2];
        order[2] = x;
    }
    const double a = e[order[0]], b = e[order[1]], g = e[order[2]];
    ks_V_copy(axis[order[2]], N, 3);
    // Spreads 8, 2 and 0.1 give 2 * 2 > 0.1 * 8, hence status 0. Collinear points have lo = 0 and
    // equal spreads make both sides equal, so the strict comparison gives 1 for both.
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    *status = lo * lo > g * hi ? 0 : 1;
    // g already holds twice the sum of squares, hence the 2n: four points at distance 1 from the
    // plane give g = 8 and sqrt(8 / 8) = 1.
    return std::sqrt(g / (2.0 * n));
}

double dist3(const double *A, const double *B)
{
    return ks_v_dist(A, B, 3);
}

} // namespace

extern "C" {

double ks_plane_pts(int n, double *const *pts, double *Q, double *N, int *status)
{
    return plane_of_points(n, [pts](int k) -> const double * { return pts[k]; }, Q, N, status);
}

double ks_plane_cpts(int n, const ks_cpoint *cell, double *Q, double *N, int *status)
{
    *status = -1;
    const ks_cpoint *c = cell;
    // Walking the chain first proves that n cells exist before Q or N is touched, so the accessor
    // below can follow next without testing for null.
    for (int k = 0; k < n; ++k) {
        if (!c)
            return 0.0;
        c = c->next;
    }
    // The points are walked in order, each exactly once per pass.
    const ks_cpoint *at = cell;
    int at_k = 0;
    // The cursor only moves forward while k rises and restarts at the first cell when k drops. The
    // second pass therefore costs one rewind, and the whole fit stays linear in n.
    auto point = [&](int k) -> const double * {
        if (k < at_k) {
            at = cell;
            at_k = 0;
        }
        for (; at_k < k; ++at_k)
            at = at->next;
        return at->P;
    };
    return plane_of_points(n, point, Q, N, status);
}

double ks_plane_cpl(const ks_cp_list *cpl, double *Q, double *N, int *status)
{
    if (!cpl || cpl->dim != 3) {
        *status = -1;
        return 0.0;
    }
    return ks_plane_cpts(cpl->n, cpl->cp1, Q, N, status);
}

void ks_set_cir_tan_3pt(int k, const double *P0, const double *P1, const double *P2, double *T,
                        int dim, int *err)
{
    *err = 0;
    const double *p, *q, *r;
    // The points are relabelled cyclically so that p is the tangent point, q its successor and r
    // its predecessor; one formula then serves all three positions.
    switch (k) {
    case 0:
        p = P0, q = P1, r = P2;
        break;
    case 1:
        p = P1, q = P2, r = P0;
        break;
    case 2:
        p = P2, q = P0, r = P1;
        break;
    default:
        *err = 1;
        ks_V_zero(T, dim);
        return;
    }
    const double d = ks_v_dist2(q, p, dim); // |v|^2, v = q - p
    const double e = ks_v_dist2(p, r, dim); // |u|^2, u = p - r
    const double qr = ks_v_dist(q, r, dim);
    const double tol2 = KS_tol_dist * KS_tol_dist;
    if (d >= tol2 && e >= tol2 && qr >= KS_tol_dist) {
        // Since u + v = q - r, the vector d u + e v has exactly the length f, so T needs no
        // normalising. For (1, 0), (0, 1), (-1, 0) and k = 1: d = e = 2, |q - r| = 2, f = 4 and T
        // = (-1, 0).
        const double f = std::sqrt(d * e) * qr;
        for (int c = 0; c < dim; ++c) {
            const double u = p[c] - r[c], v = q[c] - p[c];
            T[c] = (d * u + e * v) / f;
        }
        return;
    }
    *err = 1;
    for (int c = 0; c < dim; ++c)
        T[c] = d > e ? q[c] - p[c] : p[c] - r[c];
}

void ks_set_cub_dP_4pt(int end, const double *P0, const double *P1, const double *P2,
                       const double *P3, double *T, int dim, int *err)
{
    const double d1 = ks_v_dist(P0, P1, dim), d2 = ks_v_dist(P1, P2, dim),
                 d3 = ks_v_dist(P2, P3, dim);
    const double L = d1 + d2 + d3;
    // Written as a negated >= so that a NaN length also takes this exit.
    if (!(L >= KS_tol_mach)) {
        *err = 1;
        ks_V_zero(T, dim);
        return;
    }
    *err = 0;
    // Chords of length 1, 2 and 1 give L = 4, u1 = 0.25 and u2 = 0.75.
    const double u1 = d1 / L, u2 = (d1 + d2) / L;
    if (u1 >= KS_tol_mach && u2 - u1 >= KS_tol_mach && 1.0 - u2 >= KS_tol_mach) {
        // Inner Bezier points Q1, Q2 from
        //   R1 = a11 Q1 + a12 Q2,  R2 = a21 Q1 + a22 Q2.
        const double v1 = 1.0 - u1, v2 = 1.0 - u2;
        const double a11 = 3.0 * u1 * v1 * v1, a12 = 3.0 * u1 * u1 * v1;
        const double a21 = 3.0 * u2 * v2 * v2, a22 = 3.0 * u2 * u2 * v2;
        // The determinant equals 9 u1 u2 (1 - u1)(1 - u2)(u2 - u1), so it vanishes exactly when
        // two of the parameters 0, u1, u2, 1 coincide. The test above keeps those cases away from
        // the division.
        const double det = a11 * a22 - a12 * a21;
        const double b10 = v1 * v1 * v1, b13 = u1 * u1 * u1;
        const double b20 = v2 * v2 * v2, b23 = u2 * u2 * u2;
        // Cramer's rule yields only the inner point next to the wanted end: Q1 - P0 at the start,
        // P3 - Q2 at the other end. Both differences point towards increasing parameter.
        for (int c = 0; c < dim; ++c) {
            const double R1 = P1[c] - b10 * P0[c] - b13 * P3[c];
            const double R2 = P2[c] - b20 * P0[c] - b23 * P3[c];
            if (end == 0)
                T[c] = (R1 * a22 - R2 * a12) / det - P0[c];
            else
                T[c] = P3[c] - (a11 * R2 - a21 * R1) / det;
        }
        // The derivative of the cubic is three times this difference; normalising makes the factor
        // irrelevant.
        ks_V_norm(T, dim);
        return;
    }
    // Two parameters (nearly) coincide: the circle through P0, M and P3.
    const double *M = 1.0 - u2 < KS_tol_mach ? P1 : P2;
    // The circle's own code lands in e and is not passed on: *err becomes 2 whichever way that
    // call ends. P3 is its third point, hence index 2 for the far end.
    int e = 0;
    ks_set_cir_tan_3pt(end == 0 ? 0 : 2, P0, M, P3, T, dim, &e);
    *err = 2;
}

void ks_pt_elp_vtx_3d(const double *P0, const double *P1, const double *Q, double *V, double *w,
                      int *err)
{
    *err = 0;
    double A[3], B[3], N[3], T0[3], T1[3];
    ks_V_AmB(P1, Q, A, 3);
    ks_V_AmB(P0, Q, B, 3);
    ks_V_AxB(A, B, N);
    // *err is still 0 on this return, so a caller that must recognise the straight case has to
    // preset V or *w.
    if (!ks_V_norm(N, 3))
        return;
    // Each tangent is perpendicular to its radius within the plane of the arc. For P0 = (1, 0, 0),
    // P1 = (0, 1, 0) and Q at the origin, T0 = (0, 1, 0) and T1 = (1, 0, 0) meet at (1, 1, 0), and
    // the weight is 1 / sqrt(2).
    ks_V_AxB(N, A, T1);
    ks_V_AxB(B, N, T0);
    if (!ks_V_norm(T1, 3) || !ks_V_norm(T0, 3))
        return;
    double X[3];
    // The result code can be ignored because the meeting point is written in both cases; the
    // directions must be unit vectors, which the normalising above provides.
    ks_x_ray_ray(P0, T0, P1, T1, X, 3);
    const double r0 = dist3(P0, Q), r1 = dist3(P1, Q), dv = dist3(X, Q);
    ks_V_copy(X, V, 3);
    if (dv < KS_tol_dist2) {
        ks_error(kElpVtxRoutine, kElpVtxLocation, KS_ERR_KIND_FAIL, kElpVtxSeverity, err);
        *w = 1.0;
        *err = 1;
        return;
    }
    *w = ((r0 + r1) / 2.0) / dv;
}

int ks_cen_rad_sph_thru_pts(double *const *pts, double *Q, double *r, int type)
{
    const double *P0 = pts[0];
    switch (type) {
    case 1:
        *r = dist3(P0, Q);
        return 0;
    case 2: {
        double A[3];
        ks_V_AmB(P0, Q, A, 3);
        const double a = ks_v_len(A, 3);
        if (!(a > 0.0))
            return 1;
        // The centre lands beyond P0 as seen from the reference point: P0 = (3, 0, 0), Q at the
        // origin and *r = 2 give the centre (5, 0, 0).
        ks_V_ApbB(P0, *r / a, A, Q, 3);
        return 0;
    }
    case 3:
        ks_V_mid(P0, pts[1], Q, 3);
        *r = dist3(P0, Q);
        return 0;
    case 4: {
        double M[3];
        ks_V_mid(P0, pts[1], M, 3);
        const double h = dist3(P0, M);
        // No sphere of radius below h reaches both points, so the smallest possible one is used
        // instead of failing.
        if (!(*r > h)) {
            ks_V_copy(M, Q, 3);
            *r = h;
            return 0;
        }
        double C[3], U[3];
        ks_V_AmB(pts[1], P0, C, 3);
        const double c2 = ks_v_len2(C, 3);
        if (c2 == 0.0)
            return 1;
        // Centres equidistant from both points lie in the plane through M perpendicular to the
        // chord, so the hint's component along the chord is removed and only its direction in that
        // plane counts.
        ks_V_AmB(Q, M, U, 3);
        ks_V_meq(ks_v_dot(U, C, 3) / c2, C, U, 3);
        const double u = ks_v_len(U, 3);
        if (u == 0.0)
            return 1;
        // The product form avoids the cancellation of *r^2 - h^2 when the two are close. With *r =
        // 5 and h = 3 the offset is sqrt(2 * 8) = 4.
        ks_V_ApbB(M, std::sqrt((*r - h) * (*r + h)) / u, U, Q, 3);
        return 0;
    }
    case 5: {
        double N[3];
        return ks_cir_CrN_3pt(P0, pts[1], pts[2], 3, Q, r, N);
    }
    case 6:
    case 7: {
        // The circle goes into locals so that a failure leaves the caller's Q and *r alone.
        double C[3], N[3], rc = 0.0;
        if (ks_cir_CrN_3pt(P0, pts[1], pts[2], 3, C, &rc, N) != 0)
            return 1;
        if (type == 7) {
            double D[3];
            ks_V_AmB(Q, C, D, 3);
            ks_V_ApbB(C, ks_v_dot(D, N, 3), N, Q, 3);
            *r = dist3(P0, Q);
            return 0;
        }
        if (*r < rc) {
            ks_V_copy(C, Q, 3);
            *r = rc;
            return 0;
        }
        const double hgt = std::sqrt(*r * *r - rc * rc);
        // The side must be taken while Q still holds the hint, as the next step overwrites it. A
        // hint level with the circle's plane selects the side against N.
        const double side = ks_v_difdot(Q, P0, N, 3);
        ks_V_ApbB(C, side > 0.0 ? hgt : -hgt, N, Q, 3);
        return 0;
    }
    case 8: {
        // (P(i+1) - P(i)).Q = (P(i+1) - P(i)).(P(i+1) + P(i)) / 2, i = 0, 1, 2.
        double Ab[9], b[3], X[3];
        double *A[3] = {Ab, Ab + 3, Ab + 6};
        // Subtracting the sphere equations of neighbouring points cancels the radius and leaves
        // one linear row per pair. P0 = (0, 0, 0) and P1 = (2, 0, 0) give the row (2, 0, 0) with
        // right side 2, so x = 1.
        for (int i = 0; i < 3; ++i) {
            double S[3];
            ks_V_AmB(pts[i + 1], pts[i], A[i], 3);
            ks_V_ApB(pts[i + 1], pts[i], S, 3);
            b[i] = ks_v_dot(A[i], S, 3) / 2.0;
        }
        if (ks_slv_nxn(A, b, X, 3) != 1)
            return 1;
        ks_V_copy(X, Q, 3);
        *r = dist3(P0, Q);
        return 0;
    }
    default:
        return 1;
    }
}

ks_cpoint *ks_cpl_rev(ks_cp_list *cpl)
{
    if (!cpl)
        return nullptr;
    ks_cpoint *first = cpl->cp1;
    ks_cpoint *c = first;
    while (c) {
        // The old next has to be saved before the exchange, since the walk continues along it. The
        // loop ends at null for an open chain and at the first cell for a ring.
        ks_cpoint *next = c->next;
        c->next = c->prev;
        c->prev = next;
        c = next;
        if (c == first)
            break;
    }
    cpl->cp1 = cpl->cpn;
    cpl->cpn = first;
    return cpl->cp1;
}

int ks_2d_arc_center_to_midpoint(const double *P0, const double *P1, double *Q)
{
    double M[2];
    ks_V_mid(P0, P1, M, 2);
    if (M[0] == Q[0] && M[1] == Q[1])
        return -1;
    // Both lengths are read before Q is overwritten. Going from the centre through M reaches the
    // shorter of the two arcs: (1, 0) and (0, 1) about the origin give about (0.7071, 0.7071).
    const double r = ks_v_dist(P0, Q, 2);
    const double m = ks_v_dist(M, Q, 2);
    double D[2];
    ks_V_AmB(M, Q, D, 2);
    ks_V_ApbB(Q, r / m, D, Q, 2);
    return 0;
}

int ks_2dx_cls_pt_line(const double *A, const double *B, const double *P, double *t)
{
    if (A[0] == B[0] && A[1] == B[1])
        return -1;
    double D[2];
    ks_V_AmB(B, A, D, 2);
    *t = ks_v_difdot(P, A, D, 2) / ks_v_len2(D, 2);
    return 0;
}

int ks_2dx_segment_segment(const double *A0, const double *A1, const double *B0, const double *B1,
                           double tol, double *s0, double *t0, double *s1, double *t1)
{
    if (!(tol >= 0.0)) // also a NaN tolerance
        tol = 0.0;

    // Box rejection, each coordinate in turn.
    for (int c = 0; c < 2; ++c) {
        const double lo = (A0[c] < A1[c] ? A0[c] : A1[c]) - tol;
        const double hi = (A0[c] < A1[c] ? A1[c] : A0[c]) + tol;
        if ((B0[c] < lo && B1[c] < lo) || (B0[c] > hi && B1[c] > hi))
            return 0;
    }

    const double A[2] = {A1[0] - A0[0], A1[1] - A0[1]};
    const double B[2] = {B1[0] - B0[0], B1[1] - B0[1]};
    const double W[2] = {B0[0] - A0[0], B0[1] - A0[1]};
    const double v = ks_v_len2(B, 2), w = ks_v_len2(A, 2);
    const double BxA = ks_v_wedge(B, A);
    const double tol2 = tol * tol;

    // tol^2 w v / (v + w) >= (B x A)^2, kept free of the division so that two
    // point-like segments count as parallel too.
    if (tol2 * w * v >= BxA * BxA * (v + w)) {
        // D is the squared distance between the lines, measured from the longer segment because
        // its direction is the better defined.
        double D;
        if (v == 0.0 && w == 0.0)
            D = ks_v_len2(W, 2);
        else if (v <= w)
            D = ks_v_wedge(W, A) * ks_v_wedge(W, A) / w;
        else
            D = ks_v_wedge(W, B) * ks_v_wedge(W, B) / v;
        if (!(D <= tol2))
            return 0;

        // Collinear within tol: positions along the common direction,
        // measured from the mean of the four ends.
        const bool same = ks_v_dot(A, B, 2) >= 0.0;
        // B is turned round when it runs against A, so the two add up instead of cancelling and
        // the longer one dominates the direction.
        double U[2] = {same ? A[0] + B[0] : A[0] - B[0], same ? A[1] + B[1] : A[1] - B[1]};
        ks_V_norm(U, 2);
        const double O[2] = {(A0[0] + A1[0] + B0[0] + B1[0]) / 4.0,
                             (A0[1] + A1[1] + B0[1] + B1[1]) / 4.0};
        const double pa0 = ks_v_difdot(A0, O, U, 2), pa1 = ks_v_difdot(A1, O, U, 2);
        const double pb0 = ks_v_difdot(B0, O, U, 2), pb1 = ks_v_difdot(B1, O, U, 2);
        auto coincide = [tol](double x, double y) { return std::fabs(x - y) <= tol; };
        // Foot parameter of P on X0-X1; 0 on a segment of no length.
        auto foot = [](const double *X0, const double *X1, const double *P) {
            double t = 0.0;
            ks_2dx_cls_pt_line(X0, X1, P, &t);
            return t;
        };

        // Along U, A runs from pa0 up to pa1; B from pb_lo up to pb_hi, whose
        // ends are B0, B1 in the same direction and B1, B0 in the opposite.
        const double pb_lo = same ? pb0 : pb1, pb_hi = same ? pb1 : pb0;
        // With A from (0, 0) to (4, 0) and B from (6, 0) to (2, 0), B runs backwards, so its low
        // end is B1 with parameter 1. The overlap starts at s = 0.5, t = 1 and ends at s = 1, t =
        // 0.5.
        const double tb_lo = same ? 0.0 : 1.0, tb_hi = same ? 1.0 : 0.0;
        const double *Bb_lo = same ? B0 : B1, *Bb_hi = same ? B1 : B0;
        const bool first_fixed = coincide(pa0, pb_lo);
        const bool second_fixed = coincide(pa1, pb_hi);
        if (!first_fixed && !second_fixed) {
            // Segments that only touch end to end: A1 on B0 or A0 on B1 when
            // they run the same way, A0 on B0 or A1 on B1 when not.
            if (same ? coincide(pa1, pb0) : coincide(pa0, pb0)) {
                *s0 = same ? 1.0 : 0.0;
                *t0 = 0.0;
                return 1;
            }
            if (same ? coincide(pa0, pb1) : coincide(pa1, pb1)) {
                *s0 = same ? 0.0 : 1.0;
                *t0 = 1.0;
                return 1;
            }
            // The later of the two starts must not lie past the earlier of the two ends, otherwise
            // there is a gap between the segments.
            if (!((pa0 > pb_lo ? pa0 : pb_lo) <= (pa1 < pb_hi ? pa1 : pb_hi)))
                return 0;
        }
        // Start of the overlap (nearer A0), then its end.
        if (first_fixed) {
            *s0 = 0.0;
            *t0 = tb_lo;
        } else if (pa0 >= pb_lo) {
            *s0 = 0.0;
            *t0 = foot(B0, B1, A0);
        } else {
            *t0 = tb_lo;
            *s0 = foot(A0, A1, Bb_lo);
        }
        if (second_fixed) {
            *s1 = 1.0;
            *t1 = tb_hi;
        } else if (pa1 <= pb_hi) {
            *s1 = 1.0;
            *t1 = foot(B0, B1, A1);
        } else {
            *t1 = tb_hi;
            *s1 = foot(A0, A1, Bb_hi);
        }
        return 2;
    }

    // Crossing lines: A0 + sA = B0 + tB.
    const double AxB = -BxA;
    // Taking the cross product with B removes t, and with A removes s. A from (0, 0) to (2, 0) and
    // B from (1, -1) to (1, 1) give A x B = 4 and s = t = 2 / 4 = 0.5.
    double s = ks_v_wedge(W, B) / AxB;
    double t = ks_v_wedge(W, A) / AxB;
    // The distance tol is turned into parameter units per segment: tol = 0.1 on a length of 2
    // allows 0.05, so s = 1.04 is accepted and clamped to 1.
    const double ea = tol / std::sqrt(w), eb = tol / std::sqrt(v);
    if (!(s >= -ea && s <= 1.0 + ea && t >= -eb && t <= 1.0 + eb))
        return 0;
    *s0 = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    *t0 = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return 1;
}

} // extern "C"
