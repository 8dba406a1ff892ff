// Points against segments, edge lines, triangles and polygons; segments
// against segments.
#include "polygon/point_segment_tests.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "polygon/polygon_support_internal.h"

using namespace aa_kit;

namespace {

// Accepts one, two or three coordinates, the most the fixed local arrays of three can hold.
bool valid_dim(int dim)
{
    return dim >= 1 && dim <= 3;
}

// Within KS_tol_mach10 of 0 or 1.
bool near_end(double p)
{
    return std::fabs(p) <= KS_tol_mach10 || std::fabs(p - 1.0) <= KS_tol_mach10;
}

} // namespace

// Compares the dot product g = PA . S with the squared length c before dividing, so the ends are
// decided on undivided values and g / c is formed only when c is large enough. Each exit leaves in
// *dist the distance to the place named by *t.
int aa_pt_on_seg(double *P, double *A, double *B, double *t, double *dist, double tol, int dim)
{
    Out<double> T(t), D(dist);
    *T = 0.0;
    *D = NAN;
    // Everything is checked before any arithmetic, so bad input leaves *t at 0 and *dist at NaN.
    if (!P || !A || !B || !valid_dim(dim) || !finite(P, dim) || !finite(A, dim) || !finite(B, dim) ||
        !std::isfinite(tol))
        return 0;
    const double eps = KS_tol_machsqrt;
    double S[3], PA[3];
    sub(B, A, S, dim);
    sub(P, A, PA, dim);
    const double c = sqr(S, dim);
    // c is a squared length, so this bound is a length of sqrt(KS_tol_mach). It also keeps the
    // division by c further down away from zero.
    if (c < KS_tol_mach) {
        *D = aa_kit::dist(P, A, dim);
        return *D <= tol ? -1 : 0;
    }
    const double g = dot(PA, S, dim);
    if (g < -eps * c) {
        *D = aa_kit::dist(P, A, dim);
        return *D <= tol ? 2 : 0;
    }
    // Multiplying the bound by c tests the parameter g / c against 1 + eps. With A = (0,0), B =
    // (4,0) and P = (6,0), c is 16 and g is 24, so *t becomes 1 and *dist 2, and the answer is 2
    // only when tol is at least 2.
    if (g > (1.0 + eps) * c) {
        *T = 1.0;
        *D = aa_kit::dist(P, B, dim);
        return *D <= tol ? 2 : 0;
    }
    *T = g / c;
    // The foot is not clamped: a parameter up to eps outside 0 to 1 is kept as computed.
    double F[3];
    for (int k = 0; k < dim; ++k)
        F[k] = A[k] + *T * S[k];
    *D = aa_kit::dist(P, F, dim);
    return *D <= tol ? 1 : 0;
}

// For A = (0,0), B = (4,0) and P = (1,2) the 2-D answer is 4 * 2 - 0 * 1 = 8, while in 3-D with N
// = (0,0,1) it is 8 / 4 = 2. *t is 0.25 in both. Callers that compare the answer with a length
// must keep this scale in mind.
double aa_sd_pt_ln_in_pln(double *P, double *N, double *A, double *B, int *code, double *t, int dim)
{
    Out<int> C(code);
    Out<double> T(t);
    *C = 0;
    *T = 0.0;
    // N is needed only in 3-D, where it gives the side its sign; in 2-D it may be null.
    if (!P || !A || !B || (dim != 2 && dim != 3) || !finite(P, dim) || !finite(A, dim) ||
        !finite(B, dim) || (dim == 3 && (!N || !finite(N, 3)))) {
        *C = -1;
        return NAN;
    }
    const double eps = KS_tol_machsqrt;
    double AB[3], AP[3];
    sub(B, A, AB, dim);
    sub(P, A, AP, dim);
    const double L = std::sqrt(sqr(AB, dim));
    if (L <= eps) {
        *C = -1;
        return std::sqrt(sqr(AP, dim));
    }
    // c is the foot's distance from A measured along the line, so the end test below works in
    // lengths. A second division by L turns it into the parameter.
    const double c = dot(AB, AP, dim) / L;
    *T = c / L;
    if (c < -eps || c > L + eps)
        *C = 1;
    if (dim == 3) {
        double X[3];
        cross(AB, AP, X);
        // The length of N scales the answer, so N has to be a unit vector for a true distance.
        return dot(N, X, 3) / L;
    }
    return AB[0] * AP[1] - AB[1] * AP[0];
}

// Solves the least-squares equations for s and u by Cramer's rule on dot products, which works
// alike in any dimension, then checks that the combination really gives P. For P = (2,3), Q =
// (1,0), R = (1,1): det = 1 * 2 - 1 = 1, m = 2 * 2 - 5 * 1 = -1, k = 5 * 1 - 2 * 1 = 3, so P = -Q
// + 3R.
int aa_pln_basis_rep(double *P, double *Q, double *R, double *s, double *u, int dim)
{
    Out<double> S(s), U(u);
    *S = *U = 0.0;
    if (!P || !Q || !R || !valid_dim(dim) || !finite(P, dim) || !finite(Q, dim) || !finite(R, dim))
        return -3;
    const double b = sqr(P, dim), c = sqr(Q, dim), d = sqr(R, dim);
    // The bound is relative to P's squared length: a short Q would need a huge coefficient to
    // reach P. With P at the origin only a zero Q is refused.
    if (c <= KS_tol_mach * b)
        return -1;
    if (d <= KS_tol_mach * b)
        return -2;
    const double e = dot(Q, R, dim), f = dot(P, Q, dim), g = dot(P, R, dim);
    const double det = c * d - e * e;
    const double m = f * d - g * e, k = g * c - f * e;
    const double eps = KS_tol_machsqrt;
    // Keeps |s| and |u| below 1 / eps without dividing. The negated form matters: a zero det or a
    // NaN from overflow makes the comparison false and ends here too.
    if (!(std::fabs(m) * eps < std::fabs(det)) || !(std::fabs(k) * eps < std::fabs(det)))
        return -3;
    *S = m / det;
    *U = k / det;
    // Least squares yields coefficients even when P is off the plane, so the squared distance
    // between the combination and P has to be tested separately.
    double r = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double x = *S * Q[i] + *U * R[i] - P[i];
        r += x * x;
    }
    return r <= KS_tol_mach ? 0 : -4;
}

// The third corner is the origin, so s and u from aa_pln_basis_rep are the weights of A and B, and
// 1 - s - u is the weight of the origin. Callers must first subtract that corner from the other
// points.
int aa_q_V_in_tri(double *A, double *B, double *X, int *edge, double *t, int dim)
{
    Out<int> E(edge);
    Out<double> T(t);
    *E = -1;
    if (!A || !B || !X || !valid_dim(dim) || !finite(A, dim) || !finite(B, dim) || !finite(X, dim))
        return 0;
    const double eps = KS_tol_machsqrt;
    double s = 0.0, u = 0.0;
    const int r = aa_pln_basis_rep(X, A, B, &s, &u, dim);
    if (r == 0) {
        const double w = s + u;
        if (s < -eps || s > 1.0 + eps || u < -eps || u > 1.0 + eps || w < -eps || w > 1.0 + eps) {
            *T = 0.0;
            return 0;
        }
        // A vanishing weight names the opposite edge. The order settles the corners: the origin
        // and A are reported on edge 0, B on edge 2 at 0. For X = A/4 + 3B/4, s is 0.25, u is 0.75
        // and w is 1, which gives edge 1 at 0.75.
        if (std::fabs(u) <= eps) {
            *E = 0;
            *T = s;
        } else if (std::fabs(s) <= eps) {
            *E = 2;
            *T = 1.0 - u;
        } else if (std::fabs(w - 1.0) <= eps) {
            *E = 1;
            *T = u;
        }
        return 1;
    }
    if (r == -4)
        return 0;
    // The triangle has collapsed onto one segment from the origin.
    const double *W;
    // Picks the side that still spans the collapsed triangle: the other one when A or B is too
    // short, the longer one when both point the same way, and the one on X's side when they point
    // in opposite directions.
    if (r == -1)
        W = B;
    else if (r == -2)
        W = A;
    else if (dot(A, B, dim) >= 0.0)
        W = sqr(A, dim) >= sqr(B, dim) ? A : B;
    else
        W = dot(A, X, dim) >= 0.0 ? A : B;
    // k / l would be the parameter of X's foot on W, and k * W - l * X is l times the vector from
    // X to that foot. Comparing its length with eps * l therefore tests the distance without a
    // division.
    const double l = sqr(W, dim), k = dot(X, W, dim);
    double off = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double x = k * W[i] - l * X[i];
        off += x * x;
    }
    if (k >= -eps && k <= l + eps * std::sqrt(l) && std::sqrt(off) <= eps * l) {
        *E = 3;
        *T = 0.0;
        return -1;
    }
    return 0;
}

int aa_x_seg_seg(double *A1, double *A2, double *B1, double *B2, double *s1, double *s2, double *t1,
                 double *t2, double *d1, double *d2, double tol, int dim)
{
    // The zeros matter for the results that follow: the crossing half assigns no second parameter
    // pair, and no s when A is a point.
    Out<double> S1(s1), S2(s2), T1(t1), T2(t2), D1(d1), D2(d2);
    *S1 = *S2 = *T1 = *T2 = *D1 = *D2 = 0.0;
    const int r = aa_x_seg_seg_cross(A1, A2, B1, B2, S1, T1, D1, tol, dim);
    // Any code other than -4 is final, including "no contact".
    if (r != -4)
        return r;
    const int p = aa_x_seg_seg_parallel(A1, A2, B1, B2, S1, S2, T1, T2, D1, D2, tol, dim);
    // The parallel half's 2 means an overlap, but here 2 already says that A2 lies inside B, so it
    // is renamed to 5.
    return p == 2 ? 5 : p;
}

// Finds the nearest points of the two infinite lines first, then sorts each parameter into before,
// inside or after its segment. Only where a parameter falls outside are segment ends measured.
int aa_x_seg_seg_cross(double *A1, double *A2, double *B1, double *B2, double *s, double *t,
                       double *d, double tol, int dim)
{
    Out<double> S(s), T(t), D(d);
    if (!A1 || !A2 || !B1 || !B2 || !valid_dim(dim) || !finite(A1, dim) || !finite(A2, dim) ||
        !finite(B1, dim) || !finite(B2, dim) || !std::isfinite(tol))
        return 0;
    const double eps = KS_tol_machsqrt;
    double U[3], V[3], W[3];
    sub(A2, A1, U, dim);
    sub(B2, B1, V, dim);
    sub(B1, A1, W, dim);
    const double uu = sqr(U, dim), vv = sqr(V, dim);
    // A segment without length has no direction, so the question becomes a point against a
    // segment. If the other one is a point as well, aa_pt_on_seg answers -1, which turns into -3.
    if (uu <= KS_tol_mach) {
        const int r = aa_pt_on_seg(A1, B1, B2, T, D, tol, dim);
        return r == 0 ? 0 : r == -1 ? -3 : -1;
    }
    if (vv <= KS_tol_mach) {
        const int r = aa_pt_on_seg(B1, A1, A2, S, D, tol, dim);
        return r == 0 ? 0 : r == -1 ? -3 : -2;
    }
    const double e = dot(U, V, dim), f = dot(W, U, dim), g = dot(W, V, dim);
    // det is zero or negative, and zero for parallel directions. For A from (0,0) to (4,0) and B
    // from (1,-1) to (1,3), det is -256 and m and k are both -64, so both parameters are 0.25 and
    // the lines meet at (1,0).
    const double det = e * e - uu * vv;
    const double m = g * e - f * vv, k = g * uu - f * e;
    // Lines whose nearest points lie 1 / eps or more segment lengths away count as parallel. A
    // zero or NaN det fails the comparisons and lands here as well.
    if (!(std::fabs(m) * eps < std::fabs(det)) || !(std::fabs(k) * eps < std::fabs(det)))
        return -4;
    double sa = m / det, tb = k / det;
    double PA[3], PB[3];
    for (int i = 0; i < dim; ++i) {
        PA[i] = A1[i] + sa * U[i];
        PB[i] = B1[i] + tb * V[i];
    }
    *S = sa;
    *T = tb;
    *D = aa_kit::dist(PA, PB, dim);
    // No two points of the segments are closer than the lines are, so this rules out contact
    // before the ends are looked at.
    if (*D > tol)
        return 0;
    // -1 before, 0 inside, 1 after.
    const int ca = sa < -eps ? -1 : sa <= 1.0 + eps ? 0 : 1;
    const int cb = tb < -eps ? -1 : tb <= 1.0 + eps ? 0 : 1;
    if (ca == 0 && cb == 0)
        return 1;
    // Both nearest points lie off their segments: each moves to the end on its side, and that one
    // pair of ends is measured.
    if (ca != 0 && cb != 0) {
        sa = ca < 0 ? 0.0 : 1.0;
        tb = cb < 0 ? 0.0 : 1.0;
        *S = sa;
        *T = tb;
        double *EA = ca < 0 ? A1 : A2, *EB = cb < 0 ? B1 : B2;
        *D = aa_kit::dist(EA, EB, dim);
        return *D <= tol ? 4 : 0;
    }
    if (ca != 0) {
        // An end of A against B: the parameter on B is taken from its foot.
        *S = ca < 0 ? 0.0 : 1.0;
        double *EA = ca < 0 ? A1 : A2;
        if (aa_pt_on_seg(EA, B1, B2, T, D, tol, dim) == 0)
            return 0;
        // ca below 0 means the end tested was A1, otherwise it was A2.
        return ca < 0 ? 3 : 2;
    }
    *T = cb < 0 ? 0.0 : 1.0;
    double *EB = cb < 0 ? B1 : B2;
    if (aa_pt_on_seg(EB, A1, A2, S, D, tol, dim) == 0)
        return 0;
    // Both ends of B share one code; *t, 0 or 1, tells them apart.
    return 3;
}

// Tests all four ends against the other segment, then drops ends that mark the same place twice
// until two remain to bound the shared interval.
int aa_x_seg_seg_parallel(double *A1, double *A2, double *B1, double *B2, double *s1, double *s2,
                          double *t1, double *t2, double *d1, double *d2, double tol, int dim)
{
    Out<double> S1(s1), S2(s2), T1(t1), T2(t2), D1(d1), D2(d2);
    *S1 = *S2 = *T1 = *T2 = *D1 = *D2 = 0.0;
    if (!A1 || !A2 || !B1 || !B2 || !valid_dim(dim) || !finite(A1, dim) || !finite(A2, dim) ||
        !finite(B1, dim) || !finite(B2, dim) || !std::isfinite(tol))
        return 0;
    // g: the parameter of each end on the other segment; dd its distance.
    double gA1, gA2, gB1, gB2, dA1, dA2, dB1, dB2;
    // Any nonzero answer counts, so an end slightly past the other segment but within tol is
    // included, with its parameter clamped to 0 or 1.
    bool a1 = aa_pt_on_seg(A1, B1, B2, &gA1, &dA1, tol, dim) != 0;
    bool a2 = aa_pt_on_seg(A2, B1, B2, &gA2, &dA2, tol, dim) != 0;
    bool b1 = aa_pt_on_seg(B1, A1, A2, &gB1, &dB1, tol, dim) != 0;
    bool b2 = aa_pt_on_seg(B2, A1, A2, &gB2, &dB2, tol, dim) != 0;
    *D1 = dA1;
    *D2 = dA2;
    // Each pass forgets at least one end, so this ends within four passes.
    for (int pass = 0; pass < 5; ++pass) {
        const int nA = int(a1) + int(a2), nB = int(b1) + int(b2);
        if (nA == 0 && nB == 2) {
            // Sorting keeps s1 <= s2. If A runs from 0 to 10 and B from 7 to 3, then gB1 is 0.7
            // and gB2 is 0.3, giving s 0.3 to 0.7 with t 1 to 0.
            if (gB1 <= gB2) {
                *S1 = gB1, *T1 = 0.0, *D1 = dB1;
                *S2 = gB2, *T2 = 1.0, *D2 = dB2;
            } else {
                *S1 = gB2, *T1 = 1.0, *D1 = dB2;
                *S2 = gB1, *T2 = 0.0, *D2 = dB1;
            }
            return 2;
        }
        if (nA == 2 && nB == 0) {
            *S1 = 0.0, *T1 = gA1, *D1 = dA1;
            *S2 = 1.0, *T2 = gA2, *D2 = dA2;
            return 2;
        }
        // A partial overlap runs between the one end of B on A and the one end of A on B. For A
        // from 0 to 4 and B from 3 to 8 it is s 0.75 to 1 with t 0 to 0.2.
        if (nA == 1 && nB == 1) {
            const double sb = b1 ? gB1 : gB2, tb = b1 ? 0.0 : 1.0, db = b1 ? dB1 : dB2;
            if (a1) {
                *S1 = 0.0, *T1 = gA1, *D1 = dA1;
                *S2 = sb, *T2 = tb, *D2 = db;
            } else {
                *S1 = sb, *T1 = tb, *D1 = db;
                *S2 = 1.0, *T2 = gA2, *D2 = dA2;
            }
            // The interval has shrunk to a shared end, so the parameters are snapped to exact
            // ends. A from 0 to 4 and B from 4 to 8 give s 1 and t 0.
            if (std::fabs(*S1 - *S2) < KS_tol_machsqrt) {
                *S1 = *S2 = *S1 < 0.5 ? 0.0 : 1.0;
                *T1 = *T2 = *T1 < 0.5 ? 0.0 : 1.0;
                return 1;
            }
            return 2;
        }
        // Three ends mark only two places. For A from 0 to 4 and B from 0 to 2, A1 coincides with
        // B1: both flags of A are cleared, and the next pass reports s 0 to 0.5 with t 0 to 1.
        // When A's end is only within tol of an end of B, the nearer end of B is dropped instead.
        if (nA == 1 && nB == 2) {
            const double tau = a1 ? gA1 : gA2;
            if (near_end(tau))
                a1 = a2 = false;
            else if (tau < 0.5)
                b1 = false;
            else
                b2 = false;
            continue;
        }
        if (nA == 2 && nB == 1) {
            const double sigma = b1 ? gB1 : gB2;
            if (near_end(sigma))
                b1 = b2 = false;
            else if (sigma < 0.5)
                a1 = false;
            else
                a2 = false;
            continue;
        }
        if (nA == 2 && nB == 2) {
            // True when B1 lies at A's start, so that B runs the same way as A. It tells which end
            // of B is the partner of A1 and which of A2.
            const bool f = gB1 < 0.5;
            if (near_end(gA1))
                a1 = false;
            else if (f)
                b1 = false;
            else
                b2 = false;
            if (near_end(gA2))
                a2 = false;
            else if (!f)
                b1 = false;
            else
                b2 = false;
            continue;
        }
        // What is left is at most one marked end in total, too few to bound an interval.
        return 0;
    }
    return 0;
}

// Rejects by bounding circle and height first, then takes signed distances to every edge in the
// plane. Vertices are looked at only when P is not settled as inside.
int aa_pgn_planar_classify_pt(aa_pgon *G, double *P, int *edge, double *t, double tol)
{
    Out<int> E(edge);
    Out<double> T(t);
    *E = -1;
    if (!usable(G) || !P || !finite(P, G->dim) || !std::isfinite(tol))
        return -2;
    const int dim = G->dim, n = G->count;
    const double eps = KS_tol_machsqrt;
    if (aa_kit::dist(P, G->centroid, dim) > tol + G->radius)
        return -2;
    // Q is P dropped onto the plane, so height does not distort the edge distances.
    double Q[3] = {P[0], P[1], dim == 3 ? P[2] : 0.0};
    if (dim == 3) {
        double d[3];
        sub(P, G->centroid, d, 3);
        const double h = dot(d, G->normal, 3);
        if (std::fabs(h) > tol)
            return -2;
        for (int k = 0; k < 3; ++k)
            Q[k] = P[k] - h * G->normal[k];
    }
    // Starts above tol as a mark for "no edge near" and keeps the sign, so a place outside an edge
    // beats one inside. In 3-D with a square of side 4 at the origin and tol 0.1, (2, 0.05) leaves
    // best 0.05 and answers 1, while (2, -0.05) leaves -0.05 and answers -1, both on edge 0 at
    // 0.5.
    double best = 10.0 * tol;
    int best_edge = -1;
    // A point beyond the line of an edge, outside its ends: outside the
    // convex polygon though no edge's own span is near it.
    bool beyond_an_end = false;
    for (int i = 0; i < n; ++i) {
        int code = 0;
        double s = 0.0;
        const double d = aa_sd_pt_ln_in_pln(Q, G->normal, G->vertices[i],
                                            G->vertices[i + 1 < n ? i + 1 : 0], &code, &s, dim);
        // The polygon is convex, so lying clearly on the outer side of one edge line is enough.
        if (d < -tol)
            return -2;
        if (code == 0 && std::fabs(d) <= eps) {
            *E = i;
            *T = s;
            return 0;
        }
        if (code == 0 && std::fabs(d) <= tol && d < best) {
            best = d;
            best_edge = i;
            *T = s;
        }
        if (code == 1 && d < 0.0)
            beyond_an_end = true;
    }
    if (best > 0.0 && !beyond_an_end) {
        if (best <= tol) {
            *E = best_edge;
            return 1;
        }
        return 2;
    }
    // Outside, near an edge or a vertex: the nearest vertex decides when it
    // is nearer than the nearest edge.
    best = best > 0.0 ? 10.0 * tol : -best;
    // An edge that P is near from the inner side does not count once P lies beyond the end of
    // another edge; the vertices have to decide.
    if (best_edge != -1 && beyond_an_end && best > tol)
        best_edge = -1;
    for (int i = 0; i < n; ++i) {
        const double dv = aa_kit::dist(G->vertices[i], Q, dim);
        if (dv < best) {
            best = dv;
            best_edge = i;
            *T = 0.0;
            if (dv <= eps) {
                *E = i;
                return 0;
            }
        }
    }
    if (best <= tol && best_edge != -1) {
        *E = best_edge;
        return -1;
    }
    return -2;
}

int aa_pgn_q_pt_on_bnd(aa_pgon *G, double *P, int *edge, double *t, double tol)
{
    Out<int> E(edge);
    Out<double> T(t);
    if (!readable(G) || !P || !finite(P, G->dim) || !std::isfinite(tol))
        return 0;
    const int dim = G->dim, n = G->count;
    // Vertices come first so that a corner is reported as its own edge at 0, not as the previous
    // edge near 1.
    for (int i = 0; i < n; ++i)
        if (aa_kit::dist(P, G->vertices[i], dim) <= tol) {
            *T = 0.0;
            *E = i;
            return 1;
        }
    for (int i = 0; i < n; ++i) {
        const double *V = vtx(G, i);
        double D[3], PV[3];
        sub(vtx_next(G, i), V, D, dim);
        const double dd = sqr(D, dim);
        if (dd < KS_tol_mach)
            continue;
        sub(P, V, PV, dim);
        const double x = dot(PV, D, dim) / dd;
        // A foot outside the span means the nearest place is an end, and the vertex loop has
        // already tested those.
        if (x < 0.0 || x > 1.0)
            continue;
        double F[3];
        for (int k = 0; k < dim; ++k)
            F[k] = V[k] + x * D[k];
        if (aa_kit::dist(P, F, dim) <= tol) {
            *T = x;
            *E = i;
            return 1;
        }
    }
    return 0;
}

int aa_pgn_q_pt_on(aa_pgon *G, double *P, double tol)
{
    if (!usable(G) || !P || !finite(P, G->dim) || !std::isfinite(tol))
        return 0;
    const double eps = KS_tol_machsqrt;
    // For a flat polygon the classifier's answers -1 to 2 are all within tol, so only -2 means off
    // the polygon.
    if (G->dim == 2 || G->max_dist <= eps)
        return aa_pgn_planar_classify_pt(G, P, nullptr, nullptr, tol) >= -1 ? 1 : 0;
    const double *K = G->centroid;
    if (aa_kit::dist(P, K, 3) > tol + G->radius)
        return 0;
    double PK[3];
    sub(P, K, PK, 3);
    if (std::fabs(dot(PK, G->normal, 3)) >= tol + G->max_dist)
        return 0;
    // Each triangle joins the centroid to one edge. Subtracting the centroid puts that corner at
    // the origin, as aa_q_V_in_tri expects.
    for (int i = 0; i < G->count; ++i) {
        double a[3], b[3], nrm[3];
        sub(vtx(G, i), K, a, 3);
        sub(vtx_next(G, i), K, b, 3);
        cross(a, b, nrm);
        if (!ks_V_norm(nrm, 3))
            for (int k = 0; k < 3; ++k)
                nrm[k] = G->normal[k];
        const double e = dot(PK, nrm, 3);
        if (std::fabs(e) < tol) {
            double X[3];
            // X is moved into the triangle's plane because aa_q_V_in_tri refuses points off it
            // with a far tighter bound than tol.
            for (int k = 0; k < 3; ++k)
                X[k] = PK[k] - e * nrm[k];
            // The -1 of a collapsed triangle counts as well: X lies on the segment that remains.
            if (aa_q_V_in_tri(a, b, X, nullptr, nullptr, 3) != 0)
                return 1;
        }
    }
    // Catches points within tol of the rim whose projection falls just outside every triangle.
    return aa_pgn_q_pt_on_bnd(G, P, nullptr, nullptr, tol);
}
