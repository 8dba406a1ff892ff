// Conic segment geometry: cutting planes, shoulder values, apex and weight,
// the rational cubic form of a conic segment, sorted 1-D parameter lists.
#include "surface_intersect/analytic/conic_segments.h"

#include <cmath>

#include "numerics/linear_solvers.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"

namespace {

// Turns a traced curve segment, given by its end points, end tangents and a shoulder point S on
// the curve, into the numbers of a conic. One route builds a cutting plane through the chord's
// midpoint, reads rho and s from where S lies between that midpoint and the ray points, and
// converts them to a rational cubic. The other goes straight from the tangent rays to an apex and
// a middle weight, using the areas of the triangles that S forms with P0, P1 and the apex. The
// sorted list insertion at the end stands apart from this geometry. Results go to the caller's
// storage and nothing is kept between calls.
constexpr int kSh2dRoutine = 1349;
constexpr int kSh3dRoutine = 1375;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub3(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; ++i)
        c[i] = a[i] - b[i];
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dist2(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// Doubled area |(a - s) x (b - s)| of the triangle s, a, b in 3-D.
double area3(const double *a, const double *b, const double *s)
{
    double u[3], v[3], c[3];
    sub3(a, s, u);
    sub3(b, s, v);
    cross3(u, v, c);
    return std::sqrt(dot3(c, c));
}

// Signed doubled area (a - s) ^ (b - s) in 2-D.
double area2(const double *a, const double *b, const double *s)
{
    return (a[0] - s[0]) * (b[1] - s[1]) - (a[1] - s[1]) * (b[0] - s[0]);
}

// Triple product [N, a - s, b - s].
double triple(const double *N, const double *a, const double *b, const double *s)
{
    double u[3], v[3], c[3];
    sub3(a, s, u);
    sub3(b, s, v);
    cross3(u, v, c);
    return dot3(N, c);
}

// The foot F of S on the chord P0 P1 (dim coordinates, |P1 - P0|^2 = tt > 0).
void chord_foot(const double *P0, const double *P1, const double *S, double tt, double *F, int dim)
{
    double st = 0.0;
    for (int i = 0; i < dim; ++i)
        st += (S[i] - P0[i]) * (P1[i] - P0[i]);
    const double f = st / tt;
    for (int i = 0; i < dim; ++i)
        F[i] = P0[i] + f * (P1[i] - P0[i]);
}

// The middle weight from the signed doubled areas around the shoulder point:
// o and l the triangles towards the ends, m the chord triangle.  Writes w and
// answers 1 when the areas agree in sign, none is negligible and the weight
// lies in [0.01, 99]; 0 otherwise (-1 when the product of o and l vanishes).
int weight_from_areas(double o, double m, double l, double *w)
{
    // The negated comparisons also reject NaN areas. On a rejected input w is not written, so the
    // caller's default weight stays in force.
    if (!ks_q_sign_3v(o, m, l) || !(std::fabs(o) > KS_tol_mach10) ||
        !(std::fabs(m) > KS_tol_mach10) || !(std::fabs(l) > KS_tol_mach10))
        return 0;
    const double den = 2.0 * std::sqrt(std::fabs(l) * std::fabs(o));
    if (den < KS_tol_mach10)
        return -1;
    // With o = l = 1 and m = 2 the weight is 2 / (2 * 1) = 1, a parabola.
    const double v = std::fabs(m) / den;
    if (!(v >= 0.01 && v <= 99.0))
        return 0;
    *w = v;
    return 1;
}

} // namespace

extern "C" {

int ks_pln_quad_midchd(const double *P0, const double *X0, const double *X1, const double *P1,
                       int type, double *M, double *N)
{
    if (!P0 || !X0 || !X1 || !P1 || !M || !N)
        return 0;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        M[i] = 0.5 * (P0[i] + P1[i]);
        c[i] = P1[i] - P0[i];
    }
    const double len = std::sqrt(dot3(c, c));
    // Written as a negated test so that a NaN length also ends here, before the division by len.
    if (!(len >= KS_tol_mach)) {
        N[0] = N[1] = N[2] = 0.0;
        return 0;
    }
    const double u[3] = {c[0] / len, c[1] / len, c[2] / len};
    double n[3] = {0.0, 0.0, 0.0};
    if (type == 1) {
        // In the segment's plane, perpendicular to M X0.
        double v[3], w[3];
        // v x (c x v) equals c (v.v) - v (v.c), the part of the chord perpendicular to v, scaled
        // by |v|^2. N therefore points from P0 towards P1, and when X0 stands squarely above the
        // midpoint it is the unit chord itself.
        sub3(X0, M, v);
        cross3(c, v, w);
        cross3(v, w, n);
    } else if (type == 2) {
        // Normal of the plane through M, X0 and X1.
        double a[3], b[3];
        sub3(X1, M, a);
        sub3(X0, M, b);
        cross3(a, b, n);
    }
    const double nl = std::sqrt(dot3(n, n));
    if ((type == 1 || type == 2) && nl >= KS_tol_mach) {
        for (int i = 0; i < 3; ++i)
            n[i] /= nl;
        // |n.u| is the sine of the angle between the plane and the chord, so a plane tilted less
        // than about 14.5 degrees from the chord is given up for the one perpendicular to it.
        if (std::fabs(dot3(n, u)) >= 0.25) {
            for (int i = 0; i < 3; ++i)
                N[i] = n[i];
            return 1;
        }
    }
    for (int i = 0; i < 3; ++i)
        N[i] = u[i];
    return 1;
}

int ks_set_rho_rs(const double *X0, const double *X1, int type, const double *M, const double *S,
                  double tol, double *rho, double *s)
{
    double r = 0.5, sh = 0.5;
    int ok = 0;
    // S closer to M than the distance tolerance gives no usable direction, so the defaults of 0.5
    // remain.
    if (X0 && X1 && M && S && (type == 1 || type == 2) && dist2(S, M, 3) > KS_tol_dist2) {
        double d[3];
        sub3(S, M, d);
        if (type == 1) {
            double e[3];
            // The mean of X0 and X1 serves as the apex, and x is the position of S projected on
            // the line from M to it. With M = (0,0,0), apex (0,2,0) and S = (0,1,0), x = 2 / 4 =
            // 0.5.
            for (int i = 0; i < 3; ++i)
                e[i] = 0.5 * (X0[i] + X1[i]) - M[i];
            const double ee = dot3(e, e);
            const double x = ee < KS_tol_mach ? 0.5 : dot3(d, e) / ee;
            if (x > 0.1 && x < 0.9) {
                double Q[3];
                for (int i = 0; i < 3; ++i)
                    Q[i] = M[i] + x * e[i];
                // The projection alone would accept an S far to the side, so S must also lie on
                // the line from M to the apex within the distance tolerance.
                if (dist2(S, Q, 3) <= KS_tol_dist2) {
                    r = x;
                    ok = 1;
                }
            }
        } else {
            // Closest approach of M + x d and X0 + y g.
            double g[3], h[3];
            sub3(X1, X0, g);
            sub3(X0, M, h);
            double xy[2];
            // The two equations make the vector between the closest points perpendicular to both d
            // and g. S itself sits at factor 1 along d, so rho is the reciprocal of the solved
            // factor: if the ray line is reached at 2 d, S is halfway and rho = 0.5.
            if (ks_slv_2x2(xy, dot3(d, d), -dot3(d, g), dot3(h, d), dot3(d, g), -dot3(g, g),
                           dot3(h, g)) &&
                xy[0] != 0.0) {
                const double x = 1.0 / xy[0], y = xy[1];
                if (x > 0.1 && x < 0.9 && y > 0.0 && y < 1.0) {
                    r = x;
                    sh = y;
                    ok = 1;
                    // Draw the shoulder parameter towards the middle.
                    const double L = std::sqrt(dot3(g, g));
                    // The shift never crosses 0.5, and values from 0.45 to 0.55 are left alone.
                    // With tol = 0.001 and L = 0.1, c = 0.02 and s = 0.3 becomes 0.32. When X0 and
                    // X1 are closer than 2 tol, s is simply 0.5.
                    if (L >= 2.0 * tol) {
                        const double c = 2.0 * tol / L;
                        if (sh < 0.45)
                            sh = sh + c > 0.5 ? 0.5 : sh + c;
                        else if (sh > 0.55)
                            sh = sh - c < 0.5 ? 0.5 : sh - c;
                    } else {
                        sh = 0.5;
                    }
                }
            }
        }
    }
    if (rho)
        *rho = r;
    if (s)
        *s = sh;
    return ok;
}

int ks_set_rho_sh3d(const double *P0, const double *A, const double *P1, const double *S,
                    double *rho)
{
    double r = 0.5;
    int ok = 0;
    if (P0 && A && P1 && S) {
        // a is the whole control triangle; b, c and d are the parts S cuts it into. For S inside,
        // a = b + c + d, so a pair of parts larger than a means S is outside; this stands in for a
        // sign test, since these areas are unsigned.
        const double a = area3(P1, A, P0);
        const double b = area3(P1, A, S);
        const double c = area3(P0, P1, S);
        const double d = area3(A, P0, S);
        const double den = 2.0 * std::sqrt(d * b) + c;
        if (!(a < c + b || a < d + b || a < d + c || b < 0.001 * a || c < 0.001 * a ||
              d < 0.001 * a || den < KS_tol_mach10) &&
            std::isfinite(den)) {
            // This is w / (1 + w) with w = c / (2 sqrt(d b)). For P0 = (0,0,0), A = (1,2,0), P1 =
            // (2,0,0) and S = (1,1,0): b = d = 1, c = 2, so rho = 2 / 4 = 0.5.
            r = c / den;
            ok = 1;
        }
    }
    if (rho)
        *rho = r;
    return ok;
}

int ks_set_Pw1_sh2d(const double *P0, const double *T0, const double *S, const double *P1,
                    const double *T1, double *A, double *w, int *err)
{
    if (!P0 || !T0 || !S || !P1 || !T1 || !A || !w)
        return 0;
    *w = 1.0;
    if (ks_tri_rayray(P0, T0, P1, T1, A, 2)) {
        // The three triangles are taken in the same turning order, so their signed areas agree in
        // sign exactly when S is inside the triangle P0, P1, A.
        const int r = weight_from_areas(area2(P1, A, S), area2(P0, P1, S), area2(A, P0, S), w);
        if (r < 0) {
            ks_error(kSh2dRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        if (r > 0)
            return 1;
    }
    // Fallback: the apex mirrored from the chord through the shoulder point.
    const double t[2] = {P1[0] - P0[0], P1[1] - P0[1]};
    const double tt = t[0] * t[0] + t[1] * t[1];
    if (tt < KS_tol_mach10) {
        ks_error(kSh2dRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
        return 0;
    }
    double F[2];
    chord_foot(P0, P1, S, tt, F, 2);
    // S becomes the midpoint between its foot and the apex. For P0 = (0,0), P1 = (2,0) and S =
    // (1,1), F = (1,0), A = (1,2) and the weight is 1.
    A[0] = 2.0 * S[0] - F[0];
    A[1] = 2.0 * S[1] - F[1];
    if (weight_from_areas(area2(P1, A, S), area2(P0, P1, S), area2(A, P0, S), w) <= 0)
        *w = 1.0;
    return 0;
}

int ks_set_Pw1_sh3d(const double *P0, const double *T0, const double *S, const double *P1,
                    const double *T1, const double *N, double *A, double *w, int *err)
{
    if (!P0 || !T0 || !S || !P1 || !T1 || !N || !A || !w)
        return 0;
    *w = 1.0;
    if (ks_tri_rayray(P0, T0, P1, T1, A, 3)) {
        const double d = triple(N, P1, A, S);
        const double e = triple(N, P0, P1, S);
        const double f = triple(N, A, P0, S);
        const double sum = std::fabs(d) + std::fabs(e) + std::fabs(f);
        // The limits are relative to the sum, so they do not depend on the segment's size or the
        // length of N, which also cancels in the weight. They confine w to roughly 0.001 to 499.
        if (ks_q_sign_3v(d, e, f) && sum > 0.0 && std::fabs(d) >= 0.001 * sum &&
            std::fabs(e) >= 0.001 * sum && std::fabs(f) >= 0.001 * sum) {
            const double den = 2.0 * std::sqrt(std::fabs(f) * std::fabs(d));
            if (den > 0.0 && std::isfinite(std::fabs(e) / den))
                *w = std::fabs(e) / den;
        }
        return 0;
    }
    double t[3];
    sub3(P1, P0, t);
    const double tt = dot3(t, t);
    if (tt < KS_tol_dist2) {
        ks_error(kSh3dRoutine, 1, KS_ERR_KIND_FAIL, 3, err);
        return 0;
    }
    double F[3];
    chord_foot(P0, P1, S, tt, F, 3);
    if (dist2(S, F, 3) <= KS_tol_dist2) {
        // A straight segment: the apex is the chord's midpoint.
        for (int i = 0; i < 3; ++i)
            A[i] = 0.5 * (P0[i] + P1[i]);
        return 1;
    }
    for (int i = 0; i < 3; ++i)
        A[i] = 2.0 * S[i] - 0.5 * (P0[i] + P1[i]);
    return 0;
}

// rho must not be 1, where d divides by zero. Q1 and Q2 need separate storage even when both start
// as the apex, because Q1 is overwritten before Q2 is read. For rho = 0.5 and s = 0.5: d = 3, f =
// c2 = 1/3, both weights are 1, and each inner point lies two thirds of the way from its end point
// to the apex.
void ks_set_Pw12_rBez(double rho, double s, const double *P0, double *Q1, double *Q2,
                      const double *P1, double *w1, double *w2)
{
    const double c = (1.0 - 2.0 * s) * rho;
    const double d = (1.0 + rho) / (1.0 - rho);
    const double e = (1.0 + c) * d + 2.0 * c * s;
    const double g = (1.0 - c) * d - 2.0 * (1.0 - s) * c;
    const double a = rho * s * (2.0 * ((1.0 - s) * e + g * s) / d + g + e) / g;
    const double f = 1.0 - a;
    const double c2 = f * g / e;
    const double m = (1.0 - s) * f + c2 * s;
    if (w1)
        *w1 = f * (d / 3.0) / m;
    if (w2)
        *w2 = c2 * (d / 3.0) / m;
    if (P0 && Q1)
        for (int i = 0; i < 3; ++i)
            Q1[i] = c2 * P0[i] + (1.0 - c2) * Q1[i];
    if (P1 && Q2)
        for (int i = 0; i < 3; ++i)
            Q2[i] = f * P1[i] + a * Q2[i];
}

int ks_cpl_ins(double x, ks_cp_list *cpl)
{
    // A NaN would compare false with every value and break the ascending order, so non-finite
    // values are refused.
    if (!cpl || cpl->dim != 1 || !std::isfinite(x) || cpl->n < 0 ||
        (cpl->n > 0 && (!cpl->cp1 || !cpl->cpn)))
        return 0;
    ks_cpoint *before = nullptr; // the new cell goes before this one, or at the end
    if (cpl->n > 0) {
        if (x < cpl->cp1->P[0]) {
            before = cpl->cp1;
        } else {
            // The scan starts at the second cell because the first is already known not to exceed
            // x. Inserting 2 into 1, 2, 3 puts it before the old 2; inserting 2 into 2, 3 puts it
            // after.
            for (ks_cpoint *c = cpl->cp1->next; c; c = c->next)
                if (c->P[0] >= x) {
                    before = c;
                    break;
                }
        }
    }
    ks_cpoint *cell = nullptr;
    if (cpl->n <= 0 || !cpl->cp1)
        cell = ks_bld_cpt(nullptr, nullptr, 1);
    else if (before)
        cell = ks_bld_cpt(before, before->prev, 1);
    else
        cell = ks_bld_cpt(nullptr, cpl->cpn, 1);
    if (!cell)
        return 0;
    cell->P[0] = x;
    // A cell without a neighbour on one side is the new end there; the first cell of an empty list
    // becomes both ends.
    if (!cell->prev)
        cpl->cp1 = cell;
    if (!cell->next)
        cpl->cpn = cell;
    cpl->n += 1;
    ks_boxdel(reinterpret_cast<ks_ob *>(cpl));
    return 1;
}

int ks_cpl_bld_ins(double x, ks_cp_list **cpl)
{
    if (!cpl)
        return 0;
    if (*cpl)
        return ks_cpl_ins(x, *cpl);
    // Tested before the list is built, so a refused value costs no allocation.
    if (!std::isfinite(x))
        return 0;
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 1);
    if (!list)
        return 0;
    if (!ks_cpl_ins(x, list)) {
        ks_db_cpl(&list);
        return 0;
    }
    *cpl = list;
    return 1;
}

} // extern "C"
