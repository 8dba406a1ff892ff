#include "curve_intersect/closed_forms/closed_form_crossings.h"

#include <cmath>

#include "curve/conics/conic_span.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "eval/curve_eval.h"
#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "core/tolerance.h"
#include "query/point_on/point_on_curve.h"

namespace {

constexpr int kMaxDeg = 32;
// Degree up to which ks_ply_zero works without scratch memory, so that its
// -1 can only mean a vanishing polynomial.
constexpr int kPlyZeroStackDeg = 20;
// Parallelism and coincidence of two lines are judged on this absolute
// scale: the callers feed lines of model size, and a relative test would
// call long nearly parallel lines crossing far outside their spans.
constexpr double kLineTol = 0.001;
constexpr double kLineTol2 = kLineTol * kLineTol;

// The control points of a one-span spline, read once: Euclidean points E,
// homogeneous points H (w E) and weights W (1 when not rational).
struct Span {
    int m = 0, dim = 0;
    bool rational = false;
    double a = 0.0, b = 0.0;
    double E[kMaxDeg + 1][3] = {};
    double H[kMaxDeg + 1][3] = {};
    double W[kMaxDeg + 1] = {};
};

// Reads bz into s: dimension 1 .. 3, degree 0 .. 32, m + 1 finite control
// points with non-zero weights from node0 on, finite knots a < b.
bool read_span(const ks_spline *bz, Span &s)
{
    if (!bz || bz->dim < 1 || bz->dim > 3 || bz->m < 0 || bz->m > kMaxDeg || !bz->node0 ||
        !bz->noden || !bz->node0->t || !bz->noden->t)
        return false;
    s.m = bz->m;
    s.dim = bz->dim;
    s.rational = bz->rat != 0;
    s.a = *bz->node0->t;
    s.b = *bz->noden->t;
    if (!std::isfinite(s.a) || !std::isfinite(s.b) || !(s.b > s.a))
        return false;
    const ks_cnode *nd = bz->node0;
    for (int i = 0; i <= s.m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        const double w = s.rational ? nd->Pw[s.dim] : 1.0;
        if (!std::isfinite(w) || w == 0.0)
            return false;
        s.W[i] = w;
        for (int k = 0; k < s.dim; ++k) {
            const double x = nd->Pw[k];
            if (!std::isfinite(x))
                return false;
            if (bz->rat == -1) {
                s.H[i][k] = x;
                s.E[i][k] = x / w;
            } else {
                s.E[i][k] = x;
                s.H[i][k] = x * w;
            }
        }
    }
    return true;
}

bool finite_n(const double *p, int n)
{
    if (!p)
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

double dot(const double *A, const double *B, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += A[i] * B[i];
    return s;
}

double dist2(const double *A, const double *B, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return s;
}

void cross(const double *A, const double *B, double *out)
{
    const double x = A[1] * B[2] - A[2] * B[1];
    const double y = A[2] * B[0] - A[0] * B[2];
    const double z = A[0] * B[1] - A[1] * B[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

double map_param(double u, double a, double b) { return (1.0 - u) * a + u * b; }

// Appends plain records at the end of a header's ring and can take back
// everything it appended.
struct Appender {
    ks_ccxh *H;
    ks_ccxd *last0; // the ring's last record before the call, null when empty
    int dim;
    int swap;
    int count = 0;

    Appender(ks_ccxh *h, int d, int sw)
        : H(h), last0(h->ccxd0 ? h->ccxd0->prev : nullptr), dim(d), swap(sw)
    {
    }

    // The new record, or null when memory was refused.
    ks_ccxd *add(double s, double t, const double *P)
    {
        if (swap) {
            const double x = s;
            s = t;
            t = x;
        }
        ks_ccxd *d = ks_bld_ccxd(H->ccxd0, nullptr, s, t, P, dim);
        if (!d)
            return nullptr;
        if (!H->ccxd0)
            H->ccxd0 = d;
        ++count;
        return d;
    }

    // The k-th record appended by this call (0 the first).
    ks_ccxd *appended(int k) const
    {
        ks_ccxd *d = last0 ? last0->next : H->ccxd0;
        for (int i = 0; i < k; ++i)
            d = d->next;
        return d;
    }

    // add, or when memory was refused take back everything appended by this
    // call: false then.
    bool add_or_undo(double s, double t, const double *P)
    {
        if (add(s, t, P))
            return true;
        undo();
        return false;
    }

    void undo()
    {
        while (count > 0 && H->ccxd0) {
            ks_ccxd *d = H->ccxd0->prev;
            if (d == H->ccxd0) {
                ks_db_ccxd(&d);
                H->ccxd0 = nullptr;
            } else {
                ks_db_ccxd(&d);
            }
            --count;
        }
    }
};

// Control-point boxes of two spans lie apart by more than tol.
bool boxes_apart(const Span &A, const Span &B, double tol)
{
    for (int k = 0; k < A.dim; ++k) {
        double alo = A.E[0][k], ahi = alo, blo = B.E[0][k], bhi = blo;
        for (int i = 1; i <= A.m; ++i) {
            alo = std::fmin(alo, A.E[i][k]);
            ahi = std::fmax(ahi, A.E[i][k]);
        }
        for (int i = 1; i <= B.m; ++i) {
            blo = std::fmin(blo, B.E[i][k]);
            bhi = std::fmax(bhi, B.E[i][k]);
        }
        if (alo > bhi + tol || blo > ahi + tol)
            return true;
    }
    return false;
}

// A fraction c along the chord of a straight span with end weights w0, w1
// as a parameter of the span, snapped to its ends within KS_tol_knot; false
// when it falls outside [a, b].
bool line_param(double c, const Span &L, double *t)
{
    const double w0 = L.W[0], w1 = L.W[L.m];
    double cc = c;
    if (L.rational) {
        const double den = (1.0 - c) * w1 + w0 * c;
        if (den == 0.0)
            return false;
        cc = w0 * c / den;
    }
    double x = map_param(cc, L.a, L.b);
    if (std::fabs(x - L.a) < KS_tol_knot)
        x = L.a;
    if (std::fabs(x - L.b) < KS_tol_knot)
        x = L.b;
    if (!(x >= L.a && x <= L.b))
        return false;
    *t = x;
    return true;
}

bool eval_point(ks_spline *bs, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    return ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P) >= 0 && finite_n(P, bs->dim);
}

bool usable_pair(ks_spline *A, ks_spline *B, ks_ccxh *H, int *err)
{
    if (err)
        *err = 0;
    return A && B && H && err && A->dim == B->dim && A->dim >= 2 && A->dim <= 3;
}

} // namespace

/* ---- coefficients ------------------------------------------------------ */

void ks_get_coef_Bez(const ks_spline *bz, double *out)
{
    if (!bz || !out || bz->dim < 1 || bz->dim > 3 || bz->m < 0 || !bz->node0)
        return;
    const int dimh = bz->dim + (bz->rat ? 1 : 0);
    const ks_cnode *nd = bz->node0;
    for (int i = 0; i <= bz->m; ++i, nd = nd->next)
        if (!nd || !nd->Pw)
            return;
    nd = bz->node0;
    for (int i = 0; i <= bz->m; ++i, nd = nd->next)
        for (int k = 0; k < dimh; ++k)
            out[4 * i + k] = nd->Pw[k];
}

void ks_get_pow_Bez(double *c, int n)
{
    if (!c || n < 0 || n >= KS_BINOM_ROWS)
        return;
    for (int k = 1; k <= n; ++k)
        for (int i = n; i >= k; --i)
            c[i] -= c[i - 1];
    for (int i = 0; i <= n; ++i)
        c[i] *= KS_binom[n][i];
}

/* ---- a span against a plane -------------------------------------------- */

int ks_x_Bez_ipl(const ks_spline *bz, const double *P, const double *N, double *roots)
{
    Span s;
    if (!roots || !read_span(bz, s) || !finite_n(P, s.dim) || !finite_n(N, s.dim))
        return -2;
    double d[kMaxDeg + 1];
    double sum = 0.0;
    for (int i = 0; i <= s.m; ++i) {
        double v = 0.0;
        for (int k = 0; k < s.dim; ++k)
            v += (s.H[i][k] - s.W[i] * P[k]) * N[k];
        d[i] = v;
        sum += std::fabs(v);
    }
    if (!std::isfinite(sum))
        return -2;
    if (sum <= KS_tol_dist)
        return -1;
    const int n = ks_Bez_zero(d, s.m, s.a, 1, s.b, 1, roots);
    return n < 0 ? -2 : n;
}

int ks_x_pow_ipl(const ks_spline *pw, const double *P, const double *N, double *roots)
{
    if (!roots || !pw || (pw->ctype != KS_POWER && pw->ctype != KS_POWER01))
        return -2;
    const int m = pw->m, dim = pw->dim;
    // Rational power coefficients are homogeneous (rat -1); their weight
    // coefficients beyond the first may well be 0.
    if (dim < 1 || dim > 3 || m < 0 || m > kMaxDeg || pw->rat == 1 || !pw->node0 || !pw->noden ||
        !pw->node0->t || !pw->noden->t || !finite_n(P, dim) || !finite_n(N, dim))
        return -2;
    const double a = *pw->node0->t, b = *pw->noden->t;
    if (!std::isfinite(a) || !std::isfinite(b))
        return -2;
    const bool rational = pw->rat != 0;
    double c[kMaxDeg + 1];
    double sum = 0.0;
    const ks_cnode *nd = pw->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return -2;
        const double w = rational ? nd->Pw[dim] : (i == 0 ? 1.0 : 0.0);
        double v = 0.0;
        for (int k = 0; k < dim; ++k)
            v += (nd->Pw[k] - w * P[k]) * N[k];
        c[i] = v;
        sum += std::fabs(v);
    }
    if (!std::isfinite(sum))
        return -2;
    if (sum <= (m + 1) * KS_tol_mach)
        return -1;
    double u[kMaxDeg + 1];
    const int n = ks_ply_zero(c, m, 0.0, 1, 1.0, 1, u);
    if (n < 0)
        return m <= kPlyZeroStackDeg ? -1 : -2;
    for (int i = 0; i < n; ++i)
        roots[i] = map_param(u[i], a, b);
    return n;
}

/* ---- lines, planes and spheres ----------------------------------------- */

int ks_x_ray_pln(const double *P, const double *D, const double *Q, const double *N, double *X,
                 int dim)
{
    if (dim < 1 || !X || !finite_n(P, dim) || !finite_n(D, dim) || !finite_n(Q, dim) ||
        !finite_n(N, dim))
        return 0;
    const double b = dot(D, N, dim);
    double c = 0.0;
    for (int i = 0; i < dim; ++i)
        c += (Q[i] - P[i]) * N[i];
    if (std::fabs(b) < KS_tol_dist)
        return std::fabs(c) < KS_tol_dist ? -1 : 0;
    const double lam = std::fabs(c) < KS_tol_dist ? 0.0 : c / b;
    for (int i = 0; i < dim; ++i)
        X[i] = P[i] + lam * D[i];
    return 1;
}

int ks_x_ray_sph(const double *P, const double *D, const double *Z, double r, double *X1,
                 double *X2, int dim)
{
    if (dim < 1 || !X1 || !X2 || !finite_n(P, dim) || !finite_n(D, dim) || !finite_n(Z, dim) ||
        !std::isfinite(r))
        return 0;
    double e = 0.0, pz2 = 0.0;
    for (int i = 0; i < dim; ++i) {
        e += (P[i] - Z[i]) * D[i];
        pz2 += (P[i] - Z[i]) * (P[i] - Z[i]);
    }
    const double f = dot(D, D, dim);
    if (!(f > 0.0))
        return 0;
    const double delta = e * e - (pz2 - r * r) * f;
    if (!std::isfinite(delta) || delta < -KS_tol_dist)
        return 0;
    if (std::fabs(delta) < KS_tol_dist) {
        for (int i = 0; i < dim; ++i)
            X1[i] = P[i] - (e / f) * D[i];
        return 1;
    }
    const double sq = std::sqrt(delta);
    for (int i = 0; i < dim; ++i) {
        X1[i] = P[i] + ((sq - e) / f) * D[i];
        X2[i] = P[i] + ((-e - sq) / f) * D[i];
    }
    return 2;
}

int ks_x_ln_pln(const double *P, const double *D, const double *Q, const double *N, double *lambda,
                int dim)
{
    if (dim < 1 || !lambda || !P || !D || !Q || !N)
        return 1;
    const double b = dot(D, N, dim);
    if (b == 0.0)
        return 1;
    double c = 0.0;
    for (int i = 0; i < dim; ++i)
        c += (Q[i] - P[i]) * N[i];
    const double lam = c / b;
    if (!std::isfinite(lam))
        return 1;
    *lambda = lam;
    return 0;
}

int ks_x_pln_pln(const double *P1, const double *N1, const double *P2, const double *N2, double *X,
                 double *D)
{
    if (!X || !D || !finite_n(P1, 3) || !finite_n(N1, 3) || !finite_n(P2, 3) || !finite_n(N2, 3))
        return 0;
    double L[3];
    cross(N1, N2, L);
    D[0] = L[0];
    D[1] = L[1];
    D[2] = L[2];
    if (std::sqrt(dot(L, L, 3)) < KS_tol_machsqrt)
        return 0;
    // From P1 within the first plane, perpendicular to the common line,
    // onto the second plane.
    double M[3];
    cross(N1, L, M);
    const int r = ks_x_ray_pln(P1, M, P2, N2, X, 3);
    return r < 0 ? 0 : r;
}

/* ---- curve pairs ------------------------------------------------------- */

int ks_x_line_line(ks_spline *A, ks_spline *B, ks_ccxh *H)
{
    Span a, b;
    if (!A || !B || !H || A->dim != B->dim || A->dim < 2 || A->dim > 3)
        return 0;
    if (!read_span(A, a) || !read_span(B, b) || a.m < 1 || b.m < 1)
        return 0;
    if (boxes_apart(a, b, KS_tol_dist))
        return 1;
    const int dim = a.dim;
    const double *P = a.E[0], *R = b.E[0];
    double DA[3] = {0, 0, 0}, DB[3] = {0, 0, 0}, E[3] = {0, 0, 0};
    for (int k = 0; k < dim; ++k) {
        DA[k] = a.E[a.m][k] - P[k];
        DB[k] = b.E[b.m][k] - R[k];
        E[k] = R[k] - P[k];
    }
    double C[3];
    cross(DB, DA, C);
    int kz = 2;
    if (dim == 3) {
        if (std::fabs(C[0]) > std::fabs(C[kz]))
            kz = 0;
        if (std::fabs(C[1]) > std::fabs(C[kz]))
            kz = 1;
    }
    Appender app(H, dim, 0);
    if (std::fabs(C[kz]) >= kLineTol) {
        // Cramer's rule in the coordinate plane (i, j) of largest cross
        // component: u DA - v DB = R - P.
        const int i = (kz + 1) % 3, j = (kz + 2) % 3;
        const double det = C[kz];
        const double u = (DB[i] * E[j] - DB[j] * E[i]) / det;
        const double v = (DA[i] * E[j] - DA[j] * E[i]) / det;
        double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
        for (int k = 0; k < dim; ++k) {
            X[k] = P[k] + u * DA[k];
            Y[k] = R[k] + v * DB[k];
        }
        if (!(dist2(X, Y, dim) <= kLineTol2))
            return 1;
        double tA, tB;
        if (!line_param(u, a, &tA) || !line_param(v, b, &tB))
            return 1;
        if (!app.add(tA, tB, X))
            return 0;
        return 1;
    }

    // Parallel lines: work along the coordinate c of DB's largest component.
    int c = 0;
    for (int k = 1; k < dim; ++k)
        if (std::fabs(DB[k]) > std::fabs(DB[c]))
            c = k;
    if (std::fabs(DB[c]) < kLineTol || std::fabs(DA[c]) < kLineTol)
        return 1;
    double A0[3] = {0, 0, 0}, B0[3] = {0, 0, 0};
    for (int k = 0; k < dim; ++k) {
        A0[k] = P[k] - (P[c] / DA[c]) * DA[k];
        B0[k] = R[k] - (R[c] / DB[c]) * DB[k];
    }
    if (!(dist2(A0, B0, dim) <= kLineTol2))
        return 1;
    const double *Bs = b.E[0], *Be = b.E[b.m], *As = a.E[0], *Ae = a.E[a.m];
    double t;
    if (line_param((Bs[c] - P[c]) / DA[c], a, &t) && !app.add(t, b.a, Bs))
        return 0;
    if (line_param((Be[c] - P[c]) / DA[c], a, &t) && !app.add_or_undo(t, b.b, Be)) {
        return 0;
    }
    // An end of A on B, unless a record at that point exists already.
    auto near_existing = [&](const double *Q) {
        for (int k = 0; k < app.count; ++k)
            if (dist2(app.appended(k)->P, Q, dim) <= kLineTol2)
                return true;
        return false;
    };
    if (app.count < 2 && line_param((As[c] - R[c]) / DB[c], b, &t) && !near_existing(As) &&
        !app.add_or_undo(a.a, t, As)) {
        return 0;
    }
    if (app.count == 1 && line_param((Ae[c] - R[c]) / DB[c], b, &t) && !near_existing(Ae) &&
        !app.add_or_undo(a.b, t, Ae)) {
        return 0;
    }
    if (app.count == 2) {
        ks_ccxd *d0 = app.appended(0), *d1 = app.appended(1);
        if (d1->s < d0->s) {
            ks_ccxd tmp = *d0;
            d0->s = d1->s;
            d0->t = d1->t;
            d1->s = tmp.s;
            d1->t = tmp.t;
            for (int k = 0; k < 3; ++k) {
                d0->P[k] = d1->P[k];
                d1->P[k] = tmp.P[k];
            }
        }
        d0->flag = 1;
        d1->flag = 0;
    }
    return 1;
}

int ks_x_line_cir(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err)
{
    if (!usable_pair(A, B, H, err))
        return 0;
    double Z[3] = {0, 0, 0}, N[3] = {0, 0, 0}, r = 0.0;
    if (!ks_pro_cir(B, nullptr, Z, &r, N))
        return 0;
    const int dim = A->dim;
    double roots[2 * kMaxDeg + 1];
    const int n = ks_x_Bez_isph(A, Z, r, roots);
    if (n == -2) {
        *err = 1;
        return 1;
    }
    Appender app(H, dim, swap);
    for (int i = 0; i < n; ++i) {
        double X[3];
        if (!eval_point(A, roots[i], X)) {
            *err = 1;
            return 1;
        }
        double u = 0.0;
        int e = 0;
        const int on = ks_pt_on_bs(B, X, &u, KS_tol_dist, &e);
        if (e) {
            *err = 1;
            return 1;
        }
        if (on && !app.add_or_undo(roots[i], u, X)) {
            *err = 1;
            return 1;
        }
    }
    return 1;
}

int ks_x_line_conic(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err)
{
    if (!usable_pair(A, B, H, err))
        return 0;
    ks_conic_span rec = ks_conic_span();
    const int kind = ks_q_sp_pro(B, &rec);
    if (kind < 2 || kind > 5)
        return 0;
    Span a;
    if (!read_span(A, a) || a.m < 1)
        return 0;
    const int dim = a.dim;
    double D[3] = {0, 0, 0};
    for (int k = 0; k < dim; ++k)
        D[k] = a.E[a.m][k] - a.E[0][k];
    Appender app(H, dim, swap);
    double roots[kMaxDeg + 1];
    if (dim == 3 && std::fabs(dot(D, rec.normal, 3)) > KS_tol_dist) {
        // The line crosses the conic's plane once.
        const int n = ks_x_Bez_ipl(A, rec.P1, rec.normal, roots);
        for (int i = 0; i < n; ++i) {
            double X[3];
            if (!eval_point(A, roots[i], X)) {
                *err = 1;
                return 1;
            }
            double u = 0.0;
            int e = 0;
            const int on = ks_pt_on_conic(B, &rec, X, &u, KS_tol_dist, &e);
            if (e) {
                *err = 1;
                return 1;
            }
            if (on && !app.add_or_undo(roots[i], u, X)) {
                *err = 1;
                return 1;
            }
        }
        return 1;
    }
    // The conic against the plane through the line normal to the conic's
    // plane (in the plane: the line itself).
    double M[3] = {0, 0, 0};
    if (dim == 3) {
        cross(D, rec.normal, M);
    } else {
        M[0] = D[1];
        M[1] = -D[0];
    }
    const double len = std::sqrt(dot(M, M, dim));
    if (!(len > 0.0))
        return 1;
    for (int k = 0; k < dim; ++k)
        M[k] /= len;
    const int n = ks_x_Bez_ipl(B, a.E[0], M, roots);
    for (int i = 0; i < n; ++i) {
        double X[3];
        if (!eval_point(B, roots[i], X)) {
            *err = 1;
            return 1;
        }
        double t = 0.0;
        if (ks_pt_on_line(A, X, &t, KS_tol_dist) && !app.add_or_undo(t, roots[i], X)) {
            *err = 1;
            return 1;
        }
    }
    return 1;
}

// Whether every point of span a lies farther than tol from the whole circle
// of the conic span rec (kind 3), so that no candidate of the closed form
// could pass the point-on test: the span's points lie in the hull of its
// control points (positive weights), whose distances from the centre are at
// most the largest control-point distance and at least the distance to the
// control-point box.  The centre is where the normals at the arc's ends
// meet; an arc whose midpoint, far end or end tangent disagrees with that
// circle beyond rounding is left to the root finder, and so is every span
// that comes within the tolerance plus a rounding margin.
static bool off_circle(const Span &a, const ks_conic_span &rec, double tol)
{
    if (rec.kind != 3 || !(rec.aa + rec.ab > 0.0))
        return false;
    const int dim = a.dim;
    for (int i = 0; i <= a.m; ++i)
        if (!(a.W[i] > 0.0))
            return false;
    const double lam = rec.aa / (rec.aa + rec.ab);
    double C[3] = {0, 0, 0}, M[3] = {0, 0, 0};
    const double wsum = rec.w0 + 2.0 * rec.w1 + rec.w2;
    if (!(wsum > 0.0))
        return false;
    for (int k = 0; k < dim; ++k) {
        C[k] = rec.P1[k] + lam * (rec.A[k] + rec.B[k]);
        M[k] = (rec.w0 * (rec.P1[k] + rec.A[k]) + 2.0 * rec.w1 * rec.P1[k] +
                rec.w2 * (rec.P1[k] + rec.B[k])) / wsum;
    }
    double r0 = 0.0, r2 = 0.0, rm = 0.0, tb = 0.0, cs = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double e0 = rec.P1[k] + rec.A[k] - C[k], e2 = rec.P1[k] + rec.B[k] - C[k];
        r0 += e0 * e0;
        r2 += e2 * e2;
        rm += (M[k] - C[k]) * (M[k] - C[k]);
        tb += e2 * rec.B[k];
        cs += C[k] * C[k];
    }
    r0 = std::sqrt(r0);
    r2 = std::sqrt(r2);
    rm = std::sqrt(rm);
    const double scale = r0 + std::sqrt(cs);
    const double slack = 1e-9 * scale;
    if (!std::isfinite(scale) || !(r0 > 0.0) || std::fabs(r2 - r0) > slack ||
        std::fabs(rm - r0) > slack || std::fabs(tb) > 1e-9 * r2 * std::sqrt(rec.bb))
        return false;
    const double gap = 2.0 * tol + slack;
    double far2 = 0.0, near2 = 0.0;
    for (int k = 0; k < dim; ++k) {
        double lo = a.E[0][k], hi = lo;
        for (int i = 1; i <= a.m; ++i) {
            lo = std::fmin(lo, a.E[i][k]);
            hi = std::fmax(hi, a.E[i][k]);
        }
        const double d = C[k] < lo ? lo - C[k] : (C[k] > hi ? C[k] - hi : 0.0);
        near2 += d * d;
    }
    for (int i = 0; i <= a.m; ++i) {
        double q = 0.0;
        for (int k = 0; k < dim; ++k)
            q += (a.E[i][k] - C[k]) * (a.E[i][k] - C[k]);
        far2 = std::fmax(far2, q);
    }
    const double inner = r0 - gap, outer = r0 + gap;
    return (inner > 0.0 && std::sqrt(far2) < inner) || std::sqrt(near2) > outer;
}

int ks_x_Bez_conic(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err)
{
    if (!usable_pair(A, B, H, err))
        return 0;
    Span a, b;
    if (!read_span(A, a) || !read_span(B, b) || boxes_apart(a, b, KS_tol_dist))
        return 0;
    ks_conic_span rec = ks_conic_span();
    const int kind = ks_q_sp_pro(B, &rec);
    if (kind < 2 || kind > 5)
        return 0;
    if (a.m == 1)
        return ks_x_line_conic(A, B, H, swap, err);
    const int dim = a.dim, m = a.m;

    double cand[2 * kMaxDeg + 1];
    int ncand = -1;
    if (dim == 3) {
        bool in_plane = true;
        for (int i = 0; i <= m && in_plane; ++i) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += (a.E[i][k] - rec.P1[k]) * rec.normal[k];
            in_plane = std::fabs(v) <= KS_tol_dist;
        }
        if (!in_plane) {
            ncand = ks_x_Bez_ipl(A, rec.P1, rec.normal, cand);
            if (ncand == -2)
                return 0;
        }
    }
    if (ncand < 0) {
        // Oblique coordinates (x, y) of each control point with respect to
        // the conic's control triangle, in which the conic reads
        // x y = k (1 - x - y)^2; homogeneous for a rational A.
        if (!(rec.cross2 > 0.0))
            return 0;
        // Spans clear of the circle need no polynomial: nothing of them can
        // pass the point-on test below.
        if (off_circle(a, rec, KS_tol_dist))
            return 1;
        double X[kMaxDeg + 1], Y[kMaxDeg + 1], W[kMaxDeg + 1];
        for (int i = 0; i <= m; ++i) {
            double Q[3] = {0, 0, 0};
            for (int k = 0; k < dim; ++k)
                Q[k] = a.E[i][k] - rec.P1[k];
            const double qa = dot(Q, rec.A, dim), qb = dot(Q, rec.B, dim);
            const double x = (rec.bb * qa - rec.ab * qb) / rec.cross2;
            const double y = (rec.aa * qb - rec.ab * qa) / rec.cross2;
            X[i] = a.W[i] * x;
            Y[i] = a.W[i] * y;
            W[i] = a.W[i];
        }
        ks_get_pow_Bez(X, m);
        ks_get_pow_Bez(Y, m);
        ks_get_pow_Bez(W, m);
        // F = x y - k (w - x - y)^2, degree 2m.
        double XY[2 * kMaxDeg + 1], G[kMaxDeg + 1], GG[2 * kMaxDeg + 1], F[2 * kMaxDeg + 1];
        ks_pow_PQ(X, m, Y, m, XY, nullptr);
        for (int i = 0; i <= m; ++i)
            G[i] = W[i] - X[i] - Y[i];
        ks_pow_PQ(G, m, G, m, GG, nullptr);
        const int df = 2 * m;
        for (int i = 0; i <= df; ++i)
            F[i] = XY[i] - rec.lam * GG[i];
        double sum = 0.0;
        for (int i = 0; i <= df; ++i)
            sum += std::fabs(F[i]);
        if (!std::isfinite(sum) || sum <= KS_tol_dist)
            return 0; // A lies on the conic
        double u[2 * kMaxDeg + 1];
        ncand = ks_ply_zero(F, df, 0.0, 1, 1.0, 1, u);
        if (ncand < 0)
            return 0;
        for (int i = 0; i < ncand; ++i) {
            double t = map_param(u[i], a.a, a.b);
            if (std::fabs(t - a.a) < KS_tol_knot)
                t = a.a;
            if (std::fabs(t - a.b) < KS_tol_knot)
                t = a.b;
            cand[i] = t;
        }
    }

    Appender app(H, dim, swap);
    for (int i = 0; i < ncand; ++i) {
        double P[3];
        if (!eval_point(A, cand[i], P)) {
            *err = 1;
            return 1;
        }
        if (dist2(P, b.E[0], dim) <= KS_tol_dist2) {
            for (int k = 0; k < dim; ++k)
                P[k] = b.E[0][k];
        } else if (dist2(P, b.E[b.m], dim) <= KS_tol_dist2) {
            for (int k = 0; k < dim; ++k)
                P[k] = b.E[b.m][k];
        }
        double u = 0.0;
        int e = 0;
        const int on = ks_pt_on_conic(B, &rec, P, &u, KS_tol_dist, &e);
        if (e) {
            *err = 1;
            return 1;
        }
        if (on && !app.add_or_undo(cand[i], u, P)) {
            *err = 1;
            return 1;
        }
    }
    return 1;
}

int ks_x_cir_cir(ks_spline *A, ks_spline *B, ks_ccxh *H, int *err)
{
    if (!usable_pair(A, B, H, err))
        return 0;
    double C1[3] = {0, 0, 0}, N1[3] = {0, 0, 0}, C2[3] = {0, 0, 0}, N2[3] = {0, 0, 0};
    double r1 = 0.0, r2 = 0.0;
    if (!ks_pro_cir(A, nullptr, C1, &r1, N1) || !ks_pro_cir(B, nullptr, C2, &r2, N2))
        return 0;
    const int dim = A->dim;
    double X1[3] = {0, 0, 0}, X2[3] = {0, 0, 0};
    int n = 0;
    if (dim == 3 && std::fabs(dot(N1, N2, 3)) <= KS_tol_parall) {
        // Planes at an angle: their common line cut with A's sphere.
        double X[3], D[3];
        if (ks_x_pln_pln(C1, N1, C2, N2, X, D))
            n = ks_x_ray_sph(X, D, C1, r1, X1, X2, 3);
    } else {
        double d[3] = {0, 0, 0};
        for (int k = 0; k < dim; ++k)
            d[k] = C2[k] - C1[k];
        if (dim == 3 && std::fabs(dot(d, N1, 3)) > KS_tol_dist)
            return 0; // no common plane
        const double dl = std::sqrt(dot(d, d, dim));
        if (dl < KS_tol_dist)
            return 0; // concentric
        // The radical line of the two circles.
        const double f = ((r1 * r1 - r2 * r2) / dl + dl) / (2.0 * dl);
        double Q[3] = {0, 0, 0}, D[3] = {0, 0, 0};
        for (int k = 0; k < dim; ++k)
            Q[k] = C1[k] + f * d[k];
        if (dim == 3) {
            cross(d, N1, D);
        } else {
            D[0] = -d[1];
            D[1] = d[0];
        }
        n = ks_x_ray_sph(Q, D, C1, r1, X1, X2, dim);
    }
    Appender app(H, dim, 0);
    for (int i = 0; i < n; ++i) {
        double *X = i == 0 ? X1 : X2;
        double s = 0.0, t = 0.0;
        int e = 0;
        const int onA = ks_pt_on_bs(A, X, &s, KS_tol_dist, &e);
        if (e) {
            *err = 1;
            return 1;
        }
        if (!onA)
            continue;
        const int onB = ks_pt_on_bs(B, X, &t, KS_tol_dist, &e);
        if (e) {
            *err = 1;
            return 1;
        }
        if (onB && !app.add_or_undo(s, t, X)) {
            *err = 1;
            return 1;
        }
    }
    return 1;
}
