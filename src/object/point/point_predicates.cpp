/*
 * Classifies small sets of points, segments and a pair of curvatures by measuring distances,
 * angles or normals and comparing them with tolerances. Degenerate input such as coinciding points
 * is sorted out first in most of the point tests, because the later steps divide by a length or
 * need a usable normal. The functions keep no state between calls and partly build on each other:
 * the convexity test hands a collapsed corner to ks_q_collinear, and the two-segment test finishes
 * with ks_q_pt_on_pln. Distances to a line come from the layer operations table instead of being
 * computed here.
 */
#include "object/point/point_predicates.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/layer_operations.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The angle at V between the directions to A and B.
double angle_at(const double *V, const double *A, const double *B, int dim)
{
    const double la = std::sqrt(ks_v_dist2(A, V, dim));
    const double lb = std::sqrt(ks_v_dist2(B, V, dim));
    double c = 0.0;
    for (int i = 0; i < dim; ++i)
        c += ((A[i] - V[i]) / la) * ((B[i] - V[i]) / lb);
    // Rounding can carry the cosine of a straight or zero angle just past 1 or -1, where acos
    // would give NaN.
    if (c > 1.0)
        c = 1.0;
    if (c < -1.0)
        c = -1.0;
    return std::acos(c);
}

} // namespace

extern "C" {

int ks_q_collinear(const double *P0, const double *P1, const double *P2, double angle_tol,
                   double dist_tol, int dim)
{
    const double d0 = ks_v_dist2(P1, P2, dim); // opposite P0
    const double d1 = ks_v_dist2(P0, P2, dim); // opposite P1
    const double d2 = ks_v_dist2(P0, P1, dim); // opposite P2
    const double s = std::fmin(d0, std::fmin(d1, d2));
    const double l = std::fmax(d0, std::fmax(d1, d2));
    const double c = dist_tol * dist_tol;
    // Also catches coinciding points: with a zero shortest side the test holds even for dist_tol
    // 0, so the angle below has no zero length to divide by.
    if (s <= c * l)
        return 2;
    double angle;
    // The exact comparisons work because fmax returns one of its arguments. For points 0, 1 and 3
    // on an axis the squares are 4, 9 and 1, so the angle is taken at P1 and is pi.
    if (l == d0)
        angle = angle_at(P0, P1, P2, dim);
    else if (l == d1)
        angle = angle_at(P1, P0, P2, dim);
    else
        angle = angle_at(P2, P0, P1, dim);
    if (angle_tol >= kPi - angle)
        return 1;
    // Reached by tiny but well-shaped triangles: equal sides of 0.05 with dist_tol 0.1 fail the
    // relative test (0.0025 against 0.000025) yet 0.01 >= 0.0025 gives 3.
    if (c >= l)
        return 3;
    return 0;
}

int ks_q_3pt_colin(const double *P0, const double *P1, const double *P2, int dim, int *coincide)
{
    if (coincide)
        *coincide = 0;
    const double len2 = ks_v_dist2(P2, P0, dim);
    if (std::sqrt(len2) < KS_tol_dist) {
        if (coincide)
            *coincide = 1;
        return 1;
    }
    double along = 0.0;
    for (int i = 0; i < dim; ++i)
        along += (P1[i] - P0[i]) * (P2[i] - P0[i]);
    // The parameter of P1's foot on the line, 0 at P0 and 1 at P2. It is not clamped, so P1 may
    // lie beyond either end: 0, 6, 4 on an axis gives 24 / 16 = 1.5 and still counts as collinear.
    along /= len2;
    double off = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = (P1[i] - P0[i]) - along * (P2[i] - P0[i]);
        off += d * d;
    }
    return std::sqrt(off) < KS_tol_dist ? 1 : 0;
}

int ks_q_line_3pt(const double *P0, const double *D0, const double *Pm, const double *P1,
                  const double *D1, double tol, int dim)
{
    // Written so that a distance that is not a number (beyond the
    // dimensions a distance is measured in, or NaN input) is no line.
    if (!(ks__layer_operations()->ks_dist_pt_to_ray(P1, P0, D0, dim) <= tol))
        return 0;
    if (!(ks__layer_operations()->ks_dist_pt_to_ray(P0, P1, D1, dim) <= tol))
        return 0;
    if (!(ks__layer_operations()->ks_dist_pt_to_ray(Pm, P0, D0, dim) <= tol))
        return 0;
    return ks_q_V_parallel_tol(D0, D1, 0.05 * KS_tol_ortho2, dim) != 0 ? 1 : 0;
}

int ks_q_copln_4pt(const double *P0, const double *P1, const double *P2, const double *P3)
{
    double A[3], B[3], N[3], C[3];
    ks_V_AmB(P0, P1, A, 3);
    ks_V_AmB(P2, P1, B, 3);
    ks_V_AxB(A, B, N);
    if (ks_q_len(N, KS_tol_mach, 3))
        return 1;
    ks_V_AmB(P3, P1, C, 3);
    // N is not normalised, so the division by its length turns the dot product into a distance: N
    // = (0,0,6) and C = (1,1,0.5) give 3 / 6 = 0.5.
    return std::fabs(ks_v_dot(C, N, 3) / std::sqrt(ks_v_dot(N, N, 3))) < KS_tol_dist ? 1 : 0;
}

int ks_q_pt_on_pln(const double *P, const double *Q, const double *N)
{
    double D[3];
    ks_V_AmB(P, Q, D, 3);
    return std::fabs(ks_v_dot(D, N, 3)) < KS_tol_dist ? 1 : 0;
}

int ks_q_ln2_copln(const double *A0, const double *A1, const double *B0, const double *B1,
                   double *N)
{
    const double la = ks_v_dist2(A1, A0, 3);
    const double lb = ks_v_dist2(B1, B0, 3);
    // The longer segment is the reference line (B's when equal).
    const bool a_ref = la > lb;
    const double *S = a_ref ? A0 : B0;
    const double *E = a_ref ? A1 : B1;
    const double *O0 = a_ref ? B0 : A0;
    const double *O1 = a_ref ? B1 : A1;
    const double len = std::sqrt(a_ref ? la : lb);
    // The reference is the longer segment, so one short segment alone does not end here; it is
    // then treated almost as a point against the other's line.
    if (len < KS_tol_dist)
        return -2;
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = (E[i] - S[i]) / len;
    const double e = ks__layer_operations()->ks_dist_pt_to_ray(O0, S, D, 3);
    const double f = ks__layer_operations()->ks_dist_pt_to_ray(O1, S, D, 3);
    if (std::fmax(e, f) < KS_tol_dist)
        return -1;
    // The endpoint farther from the reference line fixes the plane, which gives the
    // better-conditioned normal; only the nearer one is left to test.
    const double *far = e >= f ? O0 : O1;
    const double *near = e >= f ? O1 : O0;
    double F[3];
    ks_V_AmB(far, S, F, 3);
    // N is written from here on, so an answer of 0 also changes it. It must not overlap the input
    // points, which are still read below.
    ks_V_AxB(D, F, N);
    if (!ks_V_norm(N, 3))
        return 0;
    return ks_q_pt_on_pln(near, S, N);
}

int ks_q_convex_4pt(const double *P0, const double *P1, const double *P2, const double *P3)
{
    const double *P[4] = {P0, P1, P2, P3};
    double first[3] = {0, 0, 0}, previous[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const double *C = P[i];
        double L1[3], L2[3], N[3];
        // Edges run from the corner to the next and to the previous point, so their cross product
        // points to the same side at every corner of a convex outline and flips at a reflex one.
        ks_V_AmB(P[(i + 1) % 4], C, L1, 3);
        ks_V_AmB(P[(i + 3) % 4], C, L2, 3);
        switch (ks_V_AxB_ok(L1, L2, N)) {
        case 0:
            break;
        case 1: // the corner sits on the next point: the triangle without it
            return ks_q_collinear(P[(i + 1) % 4], P[(i + 2) % 4], P[(i + 3) % 4], KS_tol_ortho,
                                  KS_tol_mach10, 3) == 0
                       ? 3
                       : 0;
        case 2: // the corner sits on the previous point
            return ks_q_collinear(P[i], P[(i + 1) % 4], P[(i + 2) % 4], KS_tol_ortho,
                                  KS_tol_mach10, 3) == 0
                       ? 3
                       : 0;
        default:
            return 0;
        }
        if (!ks_V_norm(N, 3))
            return 0;
        if (i > 0 && ks_v_dot(N, previous, 3) < KS_tol_parall)
            return 0;
        // Neighbouring normals may each differ slightly within tolerance; comparing the last with
        // the first closes the loop around the outline.
        if (i == 3 && ks_v_dot(N, first, 3) < KS_tol_parall)
            return 0;
        for (int k = 0; k < 3; ++k) {
            previous[k] = N[k];
            if (i == 0)
                first[k] = N[k];
        }
    }
    return 4;
}

double ks_q_vda_G2_deviation(double k1, double k2, double tol, double R, int mode, int *code)
{
    const double K = 1.0 / R;
    const double a1 = std::fabs(k1), a2 = std::fabs(k2);
    // Zero counts as having no sign, so two zero curvatures get code 2 in mode 0.
    const bool same_sign = (k1 > 0.0 && k2 > 0.0) || (k1 < 0.0 && k2 < 0.0);
    int c = 0;
    double result;
    if (mode == 0) {
        if (a1 <= K && a2 <= K) {
            c = same_sign ? 1 : 2;
            result = 0.0;
        } else if (a1 <= K) {
            c = 4;
            result = 1.0;
        } else if (a2 <= K) {
            c = 5;
            result = 1.0;
        } else {
            const double r1 = 1.0 / a1, r2 = 1.0 / a2;
            if (std::fabs(r1 - r2) <= tol) {
                c = same_sign ? 1 : 3;
                result = 0.0;
            } else {
                // Radii 2 and 4 give 2 / 6, about 0.33; the signs play no part and the code stays
                // 0.
                result = std::fabs(r1 - r2) / (r1 + r2);
            }
        }
    } else {
        const double delta = std::fabs(k1 - k2);
        const double M = std::fmax(a1, a2);
        if (M > 1.0) {
            result = delta / (a1 + a2);
        } else if (M < K) {
            result = delta;
        } else {
            // Between 1/R and 1 the relative and the absolute difference are
            // blended on a log scale; at K = 1 the range is the single
            // point M = K, where the absolute difference applies.
            const double lk = std::log(K);
            const double lambda = lk != 0.0 ? std::log(M) / lk : 1.0;
            // With K = 0.01, curvatures 0.1 and 0.06 give lambda 0.5, a relative difference of
            // 0.25 and an absolute one of 0.04, hence 0.145. Lambda is 0 at M = 1 and 1 at M = K,
            // so the result joins both neighbouring branches without a jump.
            result = (1.0 - lambda) * delta / (a1 + a2) + lambda * delta;
        }
    }
    if (code)
        *code = c;
    return result;
}

} // extern "C"
