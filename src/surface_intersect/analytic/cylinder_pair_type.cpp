// Classification of two bounded circular cylinders.
#include "surface_intersect/analytic/cylinder_pair_type.h"

#include <algorithm>
#include <cmath>

#include "numerics/distance.h"
#include "core/tolerance.h"

namespace {

// Decides how two bounded cylinders meet by comparing the distance between their axes with the sum
// and the difference of their radii, and works out the contact lines or touching point. The entry
// function rejects unusable records and pairs out of reach, then splits on the angle between the
// axes. Near-parallel pairs go to parallel_pair, which cuts both cylinders down to their shared
// axial range; other pairs are settled from the closest points of the two axes. Both branches use
// the same tangency half-width g, and the vector helpers rely on the axes being unit vectors.
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void at3(const double *P, double s, const double *D, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = P[i] + s * D[i];
}

// Foot of P on the infinite line through C along the unit D.
void foot3(const double *C, const double *D, const double *P, double *F)
{
    const double w[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    at3(C, dot3(w, D), D, F);
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// A NaN makes every ordered comparison false, so without this test a bad record would slip past
// the distance rejections.
bool finite_record(const ks_pro_cyl *p)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p->centre[i]) || !std::isfinite(p->axis[i]))
            return false;
    return std::isfinite(p->radius) && std::isfinite(p->len);
}

// Parallel axes: lines along the common axial range, or nothing.
int parallel_pair(const ks_pro_cyl *A, const ks_pro_cyl *B, double tol, double g, bool same,
                  double *P1, double *Q1, double *T1, double *P2, double *Q2, double *T2,
                  double *gap)
{
    const double *CA = A->centre, *DA = A->axis;
    const double rA = A->radius, rB = B->radius;
    double EB[3];
    at3(B->centre, B->len, B->axis, EB);
    const double w0[3] = {B->centre[0] - CA[0], B->centre[1] - CA[1], B->centre[2] - CA[2]};
    const double w1[3] = {EB[0] - CA[0], EB[1] - CA[1], EB[2] - CA[2]};
    // Positions of B's two ends along A's axis; they need sorting because B may run the opposite
    // way.
    const double s0 = dot3(w0, DA), s1 = dot3(w1, DA);
    const double lo = std::min(s0, s1), hi = std::max(s0, s1);
    if (hi < -tol || lo > A->len + tol)
        return 0;
    // Clamps B's range to A: with A 10 long and B spanning 4 to 15, the lines run from 4 to 10.
    const double a0 = std::min(std::max(lo, 0.0), A->len);
    const double a1 = std::min(std::max(hi, 0.0), A->len);
    double M1[3], M2[3], F1[3], F2[3];
    at3(CA, a0, DA, M1);
    at3(CA, a1, DA, M2);
    foot3(B->centre, B->axis, M1, F1);
    foot3(B->centre, B->axis, M2, F2);
    // Averages the axis distance over both ends, since the axes may be slightly out of parallel.
    const double d = 0.5 * (dist3(M1, F1) + dist3(M2, F2));
    *gap = std::fabs(rB - rA) + d;
    if (tol > *gap)
        return 6;
    const double h = std::fabs(rA - rB);
    // One cylinder lies inside the other without contact: radii 5 and 2 with axes 1 apart give 1 <
    // 3.
    if (d < h - g)
        return 0;
    // Below here the lines are offsets along F1 - M1; axes closer than the
    // distance tolerance without being coincident leave no usable direction.
    if (!(d > 0.0))
        return 1;
    const double MF[3] = {F1[0] - M1[0], F1[1] - M1[1], F1[2] - M1[2]};
    if (d < h + g) {
        // The contact lies beyond the smaller cylinder's axis, so the sign flips when A is the
        // smaller. Radii 5 and 2 with d = 3 give f = 5/3, a point 5 from A's axis and 2 from B's.
        const double f = (rA > rB ? rA : -rA) / d;
        for (int i = 0; i < 3; ++i) {
            P1[i] = M1[i] + f * MF[i];
            Q1[i] = M2[i] + f * MF[i];
            T1[i] = DA[i];
        }
        return same ? 3 : 4;
    }
    if (d < rA + rB - g) {
        // Fraction of the way from A's axis to B's at which the plane through both lines crosses.
        // Radii 3 and 4 with d = 5 give a = 0.36, so K is 1.8 from A's axis and hw is 2.4.
        const double a = (rA - rB) * (rA + rB) / (2.0 * d * d) + 0.5;
        const double dMF = std::sqrt(dot3(MF, MF));
        double K[3], U[3], W[3];
        for (int i = 0; i < 3; ++i) {
            K[i] = M1[i] + a * MF[i];
            U[i] = MF[i] / dMF;
        }
        cross3(U, DA, W);
        // Near tangency rounding can push the difference below zero, which the square root must
        // not see.
        const double hw = std::sqrt(std::max(rA * rA - a * a * d * d, 0.0));
        for (int i = 0; i < 3; ++i) {
            P1[i] = K[i] + hw * W[i];
            P2[i] = K[i] - hw * W[i];
            Q1[i] = P1[i] + (M2[i] - M1[i]);
            Q2[i] = P2[i] + (M2[i] - M1[i]);
            T1[i] = DA[i];
            T2[i] = DA[i];
        }
        const double u[3] = {P1[0] - F1[0], P1[1] - F1[1], P1[2] - F1[2]};
        const double v[3] = {P1[0] - M1[0], P1[1] - M1[1], P1[2] - M1[2]};
        double c[3];
        cross3(u, v, c);
        // Comes to about d * hw, so while hw is positive the second line is reversed for equal
        // orientations and the first for differing ones.
        const double turn = dot3(c, DA);
        const bool second = (turn > 0.0 && same) || (!(turn > 0.0) && !same);
        double *P = second ? P2 : P1, *Q = second ? Q2 : Q1, *T = second ? T2 : T1;
        for (int i = 0; i < 3; ++i) {
            // Swapping the ends and negating T together keeps T pointing from P to Q.
            std::swap(P[i], Q[i]);
            T[i] = -T[i];
        }
        return 5;
    }
    if (d < rA + rB + g) {
        const double f = rA / d;
        for (int i = 0; i < 3; ++i) {
            P1[i] = M1[i] + f * MF[i];
            Q1[i] = M2[i] + f * MF[i];
            T1[i] = DA[i];
        }
        return same ? 4 : 3;
    }
    return 0;
}

} // namespace

extern "C" {

int ks_xss_cycy_typ(const ks_pro_cyl *proA, const ks_pro_cyl *proB, double tol, double *P1,
                    double *Q1, double *T1, double *P2, double *Q2, double *T2, double *X,
                    double *gap)
{
    double gap_local = 0.0;
    if (!gap)
        gap = &gap_local;
    *gap = 0.0;
    if (!proA || !proB || !std::isfinite(tol) || !finite_record(proA) || !finite_record(proB))
        return 0;
    double sink[6][3];
    if (!P1) P1 = sink[0];
    if (!Q1) Q1 = sink[1];
    if (!T1) T1 = sink[2];
    if (!P2) P2 = sink[3];
    if (!Q2) Q2 = sink[4];
    if (!T2) T2 = sink[5];
    double X_local[3];
    if (!X)
        X = X_local;
    const double rA = proA->radius, rB = proB->radius;
    double s0, t0, s1, t1;
    int par = 0, single = 0;
    const double d2 = ks_d2_linlin(proA->centre, proA->axis, proA->len, proB->centre, proB->axis,
                                   proB->len, &s0, &t0, &s1, &t1, &par, &single, 3);
    const double reach = rA + tol + rB;
    if (d2 > reach * reach)
        return 0;
    const double rho = rA + rB;
    // The second term grows as the radii shrink; a zero sum skips the division.
    const double g = rho > 0.0 ? std::max(KS_tol_dist, KS_tol_dist2 / (4.0 * rho)) : KS_tol_dist;
    const bool same = proA->orient == proB->orient;
    const double *DA = proA->axis, *DB = proB->axis;
    const double c = dot3(DA, DB);
    // The absolute value catches opposed axes too, and leaving here keeps den below well away from
    // zero.
    if (std::fabs(c) > 1.0 - KS_tol_machsqrt)
        return parallel_pair(proA, proB, tol, g, same, P1, Q1, T1, P2, Q2, T2, gap);

    // Skew or crossing axes: the closest points of the two infinite axes.
    const double w[3] = {proA->centre[0] - proB->centre[0], proA->centre[1] - proB->centre[1],
                         proA->centre[2] - proB->centre[2]};
    const double dw = dot3(DA, w), ew = dot3(DB, w);
    const double den = 1.0 - c * c;
    // With A from the origin along x and B from (3, -4, 2) along y, sA = 3 and sB = 4, so M = (3,
    // 0, 0) and F = (3, 0, 2).
    const double sA = (c * ew - dw) / den, sB = (ew - c * dw) / den;
    // Closest points beyond an end do not rule out contact near that end, so the pair is left
    // undecided.
    if (!(sA > -tol && sA < proA->len + tol && sB > -tol && sB < proB->len + tol))
        return 1;
    double M[3], F[3];
    at3(proA->centre, sA, DA, M);
    at3(proB->centre, sB, DB, F);
    const double d = dist3(M, F);
    if (d < rho - g)
        return 1;
    if (d >= rho + g)
        return 0;
    // Reached with d = 0 when the radii sum is no larger than g; it guards the division by d.
    if (!(d > 0.0))
        return 1;
    for (int i = 0; i < 3; ++i)
        X[i] = M[i] + (F[i] - M[i]) * rA / d;
    return 2;
}

} // extern "C"
