// Common normals of analytic surface pairs in closed form.
//
// Every construction produces candidate point pairs (one point on each
// surface, several sign combinations per solution, some on the parts of the
// unbounded surfaces that the bounded ones do not hold); a candidate pair
// survives only when both points lie on their bounded surfaces.
#include "surface_intersect/analytic/analytic_common_normals.h"

#include <cmath>
#include <cstring>

#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "query/point_on/point_on_surface.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/angle_rooter.h"
#include "surface_intersect/bispan/common_normal_records.h"

namespace {

// ------------------------------------------------------------ 3-D vectors

inline double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double len(const double *a)
{
    return std::sqrt(dot(a, a));
}
inline void sub(const double *a, const double *b, double *o)
{
    for (int i = 0; i < 3; ++i)
        o[i] = a[i] - b[i];
}
// o = a + s b
inline void axpy(const double *a, double s, const double *b, double *o)
{
    for (int i = 0; i < 3; ++i)
        o[i] = a[i] + s * b[i];
}
inline void copy3(const double *a, double *o)
{
    o[0] = a[0];
    o[1] = a[1];
    o[2] = a[2];
}

// ------------------------------------------------------ candidate lists

// Two growing arrays of 3-D points kept in step: entry k of a and entry k of
// b form candidate pair k (point on A, point on B).
struct Cands {
    // The pair owns both blocks. They are allocated, grown and freed together, each cap points
    // long, so one count n and one capacity serve both.
    double *a = nullptr;
    double *b = nullptr;
    int n = 0;
    int cap = 0;
    bool swap = false; // the construction's first surface is B
    // Borrowed error flag of the caller. It must be set before the first emit, because emit reads
    // it before doing anything else and the constructions report their own failures through it.
    int *err = nullptr;

    ~Cands()
    {
        release(a);
        release(b);
    }
    // The block size handed back is computed from cap, so a block must be released before cap
    // changes. Clearing p lets the destructor run after a release without freeing twice.
    void release(double *&p)
    {
        if (!p)
            return;
        void *block = p;
        ks_dal_mem(&block, sizeof(double) * 3 * static_cast<size_t>(cap));
        p = nullptr;
    }
    // Capacity goes 16, 32, 64 and so on. Both new blocks are obtained before the old ones are
    // touched, so a failed allocation leaves the existing candidates and cap as they were.
    bool grow()
    {
        const int ncap = cap ? 2 * cap : 16;
        const size_t bytes = sizeof(double) * 3 * static_cast<size_t>(ncap);
        double *na = static_cast<double *>(ks_al_mem(bytes));
        double *nb = na ? static_cast<double *>(ks_al_mem(bytes)) : nullptr;
        if (!na || !nb) {
            if (na) {
                void *block = na;
                ks_dal_mem(&block, bytes);
            }
            return false;
        }
        if (n) {
            std::memcpy(na, a, sizeof(double) * 3 * static_cast<size_t>(n));
            std::memcpy(nb, b, sizeof(double) * 3 * static_cast<size_t>(n));
        }
        // The old blocks go while cap still holds their size; assigning ncap first would pass the
        // wrong size to ks_dal_mem.
        release(a);
        release(b);
        a = na;
        b = nb;
        cap = ncap;
        return true;
    }
    // Appends P (on the construction's first surface) and Q (on its second).
    // false, with *err set, when memory runs out.
    bool emit(const double *P, const double *Q)
    {
        if (*err)
            return false;
        if (n == cap && !grow()) {
            *err = 1;
            return false;
        }
        // The constructions know only a first and a second surface. Undoing the exchange here
        // keeps a on surface A and b on surface B, so the later point tests need not know which
        // order was used.
        copy3(swap ? Q : P, a + 3 * n);
        copy3(swap ? P : Q, b + 3 * n);
        ++n;
        return true;
    }
};

// Appends (P, Q) as emit does when the segment between them runs along the
// unit direction n.  The cylinder/cone and cone/cone constructions pair every
// axis point with every direction of the right slopes; a pairing that does not
// belong together still puts both points on their surfaces (any such
// direction has a foot on each), so it is rejected here rather than by the
// point-on-surface test.
bool emit_along(Cands &L, const double *P, const double *Q, const double *n)
{
    // The length of D x n is how far Q strays from the line through P along n. The limit is 1e-7
    // for segments up to length 1 and grows with longer ones: a segment of length 100 may stray by
    // 1e-5. Segments no longer than 1e-7 pass without the test, since coincident points have no
    // usable direction.
    double D[3], X[3];
    sub(Q, P, D);
    ks_V_AxB(D, n, X);
    const double d = len(D);
    // A rejected pair is not a failure: the result stays true so that the caller's loops go on to
    // the next pairing, and turns false only if an error was already set.
    if (d > 1e-7 && len(X) > 1e-7 * (d > 1.0 ? d : 1.0))
        return !*L.err;
    return L.emit(P, Q);
}

// out = unit(X); false with *err set when X is too short.
bool unit(const double *X, double *out, int *err)
{
    // The library call reports into a local flag, so the shared *err changes only on failure and
    // then holds 1 whatever code came back.
    int e = 0;
    ks_V_unit(X, out, 3, &e);
    if (e) {
        *err = 1;
        return false;
    }
    return true;
}

// Coordinates of X in the frame (x, y, z), small ones cleared.
void to_frame(const double *X, const double *x, const double *y, const double *z, double *out)
{
    // The three products are formed before out is written, so out may be the same array as X.
    const double c[3] = {dot(X, x), dot(X, y), dot(X, z)};
    ks_V_true_up(c, out, 3);
}

// The world vector of frame coordinates c.
void from_frame(const double *c, const double *x, const double *y, const double *z, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = c[0] * x[i] + c[1] * y[i] + c[2] * z[i];
}

// Real roots of q2 s^2 + q1 s + q0 with the discriminant tolerance tol:
// none below -tol, one within tol of zero, else two.  A vanishing leading
// coefficient leaves the linear equation.
int quad_roots(double q2, double q1, double q0, double tol, double *s)
{
    // Both tests compare with an absolute tolerance, so callers bring the coefficients to a
    // moderate scale first. If q2 and q1 both vanish, the equation is either unsolvable or true
    // for all s, and neither gives a distinct root.
    if (std::fabs(q2) < KS_tol_mach) {
        if (std::fabs(q1) < KS_tol_mach)
            return 0;
        s[0] = -q0 / q1;
        return 1;
    }
    // For s^2 - 3 s + 2 the discriminant is 9 - 8 = 1 and the roots come out as 2, then 1. Within
    // tol of zero, even slightly negative, the double root -q1 / (2 q2) is used, so a tangential
    // case is not lost to rounding.
    const double disc = q1 * q1 - 4.0 * q2 * q0;
    if (disc < -tol)
        return 0;
    if (std::fabs(disc) <= tol) {
        s[0] = -q1 / (2.0 * q2);
        return 1;
    }
    const double r = std::sqrt(disc);
    s[0] = (-q1 + r) / (2.0 * q2);
    s[1] = (-q1 - r) / (2.0 * q2);
    return 2;
}

// --------------------------------------- trigonometric polynomials
// P(c) + s Q(c) with c = cos t, s = sin t and s^2 = 1 - c^2; coefficients
// lowest first.

struct Trig {
    // Unset coefficients stay zero, which lets the sum, scale and product run over the full arrays
    // without tracking the actual degrees.
    double p[KS_SSX_ROOTER_MAX_DEG + 1] = {};
    double q[KS_SSX_ROOTER_MAX_DEG + 1] = {};
};

// a + b s c... built from constants: k0 + k1 c + k2 s
Trig trig_lin(double k0, double kc, double ks)
{
    Trig t;
    t.p[0] = k0;
    t.p[1] = kc;
    t.q[0] = ks;
    return t;
}

// Forms a + sb b; passing sb = -1 gives the difference.
Trig trig_add(const Trig &a, const Trig &b, double sb = 1.0)
{
    Trig t;
    for (int i = 0; i <= KS_SSX_ROOTER_MAX_DEG; ++i) {
        t.p[i] = a.p[i] + sb * b.p[i];
        t.q[i] = a.q[i] + sb * b.q[i];
    }
    return t;
}

Trig trig_scale(const Trig &a, double k)
{
    Trig t;
    for (int i = 0; i <= KS_SSX_ROOTER_MAX_DEG; ++i) {
        t.p[i] = k * a.p[i];
        t.q[i] = k * a.q[i];
    }
    return t;
}

// Product; the caller keeps the degrees within the arrays (at most 4 and 3
// here).
Trig trig_mul(const Trig &a, const Trig &b)
{
    // Terms above degree D are dropped without notice, so a new equation with higher products
    // needs larger arrays. As an example, s times s has q = 1 in both factors, giving qq[0] = 1
    // and then p[0] = 1, p[2] = -1, which is 1 - c^2.
    const int D = KS_SSX_ROOTER_MAX_DEG;
    Trig t;
    // The q q products are collected apart because they carry s^2 and must be rewritten in c
    // before they can join p.
    double qq[2 * KS_SSX_ROOTER_MAX_DEG + 1] = {};
    for (int i = 0; i <= D; ++i)
        for (int j = 0; i + j <= D; ++j) {
            t.p[i + j] += a.p[i] * b.p[j];
            t.q[i + j] += a.p[i] * b.q[j] + a.q[i] * b.p[j];
            qq[i + j] += a.q[i] * b.q[j];
        }
    // s^2 q q = (1 - c^2) q q
    for (int k = 0; k <= D; ++k) {
        t.p[k] += qq[k];
        if (k + 2 <= D)
            t.p[k + 2] -= qq[k];
    }
    return t;
}

// The angles of P + s Q = 0 (with its mirror); 0 when there are none or the
// equation vanishes identically.
int trig_angles(const Trig &t, int degP, int degQ, double *angles)
{
    // The rooter's non-positive results fold into an empty set, so the loops over the angles
    // simply do not run. The degrees passed must cover the highest non-zero coefficient of p and
    // q.
    const int n = ks_ssx_rooter(t.p, degP, t.q, degQ, angles);
    return n > 0 ? n : 0;
}

// --------------------------------------------------------- surfaces

struct Pln {
    // A point of the plane and its normal, of unit length once get_pln has succeeded; the foot
    // computations use dot products with N as distances and depend on that.
    double O[3], N[3];
};
struct Cyl {
    // A point on the axis, the unit axis direction and the radius. C0 may be any axis point, as
    // the constructions project onto the axis themselves.
    double C0[3], a[3], R;
};
struct Cne {
    // Apex, unit axis pointing from the apex toward the wider end, distance d from the apex to the
    // larger end circle, and sine and tangent of the half angle. Heights along the axis are
    // measured from V, so the cone's radius at height h is h tana.
    double V[3], a[3], d, sina, tana;
};
struct Sph {
    double C[3], rho;
};
struct Tor {
    // Centre, unit axis, core circle radius R and tube radius r. The constructions work on the
    // core circle and add r along the normal at the end.
    double C[3], a[3], R, r;
};

bool get_pln(ks_surface *s, Pln &p, int *err)
{
    int e = 0;
    const ks_pro_pln *pro = static_cast<const ks_pro_pln *>(ks_get_srf_pro(s, &e));
    if (!pro) {
        *err = 1;
        return false;
    }
    copy3(pro->P0, p.O);
    return unit(pro->N, p.N, err);
}

bool get_cyl(ks_surface *s, Cyl &c, int *err)
{
    int e = 0;
    const ks_pro_cyl *pro = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(s, &e));
    if (!pro) {
        *err = 1;
        return false;
    }
    copy3(pro->centre, c.C0);
    c.R = pro->radius;
    return unit(pro->axis, c.a, err);
}

// Turns a cone given by two end circles into apex form. The axis is taken from centre0 to centre1,
// so the second circle must be the larger one.
bool get_cne(ks_surface *s, Cne &c, int *err)
{
    int e = 0;
    const ks_pro_cne *pro = static_cast<const ks_pro_cne *>(ks_get_srf_pro(s, &e));
    if (!pro) {
        *err = 1;
        return false;
    }
    double ax[3];
    sub(pro->centre1, pro->centre0, ax);
    const double h = len(ax);
    if (!unit(ax, c.a, err))
        return false;
    const double r0 = pro->r0, r1 = pro->r1;
    // Equal radii have no apex and a shrinking cone would reverse the axis; both are refused.
    // Written as a negated comparison, the test also refuses a NaN radius.
    if (!(r1 - r0 > 0.0)) {
        *err = 1;
        return false;
    }
    // Similar triangles give the apex distance. With h = 2, r0 = 1 and r1 = 2, d = 2 * 2 / 1 = 4,
    // so the apex lies 4 before centre1 and tana = 2 / 4 = 0.5.
    c.d = h * r1 / (r1 - r0);
    // A pointed cone already has its apex at centre0; taking it directly avoids the rounding of
    // stepping back from centre1.
    if (r0 < KS_tol_mach)
        copy3(pro->centre0, c.V);
    else
        axpy(pro->centre1, -c.d, c.a, c.V);
    c.sina = r1 / std::sqrt(r1 * r1 + c.d * c.d);
    c.tana = r1 / c.d;
    return true;
}

bool get_sph(ks_surface *s, Sph &p, int *err)
{
    int e = 0;
    const ks_pro_sph *pro = static_cast<const ks_pro_sph *>(ks_get_srf_pro(s, &e));
    if (!pro) {
        *err = 1;
        return false;
    }
    copy3(pro->centre, p.C);
    p.rho = pro->radius;
    return true;
}

bool get_tor(ks_surface *s, Tor &t, int *err)
{
    int e = 0;
    const ks_pro_tor *pro = static_cast<const ks_pro_tor *>(ks_get_srf_pro(s, &e));
    if (!pro) {
        *err = 1;
        return false;
    }
    copy3(pro->centre, t.C);
    t.R = pro->R;
    t.r = pro->r;
    return unit(pro->axis, t.a, err);
}

// ---------------------------------------------------- constructions

// Emits (P + s1 r1 n, Q + s2 r2 n) for (s1, s2) = (+,+), (-,+), (+,-), (-,-).
void emit_four_spheres(Cands &L, const double *P, double r1, const double *Q, double r2,
                       const double *n)
{
    // A line through both centres pierces each sphere twice, hence four pairs. This sign order
    // differs from emit_four_tori, and since V_id is handed out in list order, changing it would
    // renumber the surviving records.
    const double sg[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto &s : sg) {
        double X[3], Y[3];
        axpy(P, s[0] * r1, n, X);
        axpy(Q, s[1] * r2, n, Y);
        if (!L.emit(X, Y))
            return;
    }
}

// Emits (P + s1 r1 n, Q + s2 r2 n) for (s1, s2) = (+,+), (+,-), (-,+), (-,-).
void emit_four_tori(Cands &L, const double *P, double r1, const double *Q, double r2,
                    const double *n)
{
    const double sg[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto &s : sg) {
        double X[3], Y[3];
        axpy(P, s[0] * r1, n, X);
        axpy(Q, s[1] * r2, n, Y);
        if (!L.emit(X, Y))
            return;
    }
}

void sph_sph(const Sph &A, const Sph &B, Cands &L)
{
    double d[3], n[3];
    // Each common normal of two spheres runs through both centres. Coincident centres make all
    // directions normal, so there is no isolated pair to report and the list stays empty.
    sub(A.C, B.C, d);
    if (len(d) < KS_tol_dist)
        return;
    if (!unit(d, n, L.err))
        return;
    emit_four_spheres(L, A.C, A.rho, B.C, B.rho, n);
}

void sph_pln(const Sph &S, const Pln &P, Cands &L)
{
    // The normal from the centre meets the plane at the foot F, found from the signed distance w .
    // N. Both sphere points on that line share the foot: with the centre at height 5 and radius 2,
    // the sphere points lie at heights 7 and 3 and F at 0.
    double w[3], F[3], X[3];
    sub(P.O, S.C, w);
    axpy(S.C, dot(w, P.N), P.N, F);
    axpy(S.C, S.rho, P.N, X);
    if (!L.emit(X, F))
        return;
    axpy(S.C, -S.rho, P.N, X);
    L.emit(X, F);
}

void sph_cyl(const Sph &S, const Cyl &C, Cands &L)
{
    // A normal of the cylinder crosses its axis at a right angle, so the line must pass through
    // the foot F of the sphere's centre. With F as a centre of radius C.R the problem has the same
    // shape as two spheres; a centre on the axis gives a whole circle of normals and is left out.
    double w[3], F[3], d[3], n[3];
    sub(S.C, C.C0, w);
    axpy(C.C0, dot(w, C.a), C.a, F);
    sub(S.C, F, d);
    if (len(d) < KS_tol_dist)
        return;
    if (!unit(d, n, L.err))
        return;
    emit_four_spheres(L, S.C, S.rho, F, C.R, n);
}

void sph_cne(const Sph &S, const Cne &K, Cands &L)
{
    double w[3], F[3], d[3];
    sub(S.C, K.V, w);
    // From here the problem is planar, in the half plane of the cone axis and the sphere's centre:
    // e is the centre's height above the apex and q its distance from the axis.
    const double e = dot(w, K.a);
    axpy(K.V, e, K.a, F);
    sub(S.C, F, d);
    const double q = len(d);
    if (q < KS_tol_dist)
        return;
    // A cone normal through the centre meets the axis q tana above it for the near generator, or q
    // tana below it for the generator across the axis. With tana = 1, e = 3 and q = 1 these
    // heights are 4 and 2.
    const double g[2] = {e + q * K.tana, e - q * K.tana};
    for (int side = 0; side < 2; ++side) {
        double X[3], n[3], Q[3], P[3];
        axpy(K.V, g[side], K.a, X);
        sub(S.C, X, d);
        if (!unit(d, n, L.err))
            return;
        // The axis point at height g is g sina away from the generators. In the same example, g =
        // 4 gives 2.83 toward the sphere and the cone point at height 2, radius 2; g = 2 gives
        // 1.41 away from it and height 1, radius 1 on the far side.
        const double off = side == 0 ? g[side] * K.sina : -g[side] * K.sina;
        axpy(X, off, n, Q);
        axpy(S.C, S.rho, n, P);
        if (!L.emit(P, Q))
            return;
        axpy(S.C, -S.rho, n, P);
        if (!L.emit(P, Q))
            return;
    }
}

void cyl_cyl(const Cyl &A, const Cyl &B, Cands &L)
{
    // For unit axes den is the squared sine of the angle between them. Near zero the axes are
    // parallel, common normals come in continuous families, and the division below would break
    // down.
    const double c = dot(A.a, B.a);
    const double den = 1.0 - c * c;
    if (std::fabs(den) < 1e-10)
        return;
    double w[3], F1[3], F2[3], D[3], ax[3], n[3];
    sub(B.C0, A.C0, w);
    // s1 and the parameter of F2 solve the two conditions that F1 - F2 is perpendicular to A.a and
    // to B.a, so F1 and F2 are the mutually nearest axis points.
    const double s1 = (dot(w, A.a) - dot(w, B.a) * c) / den;
    axpy(A.C0, s1, A.a, F1);
    axpy(B.C0, s1 * c - dot(w, B.a), B.a, F2);
    sub(F1, F2, D);
    // Nearly parallel axes amplify rounding through the small den, so the feet are checked against
    // both axes before they are used.
    if (std::fabs(dot(D, A.a)) >= 1e-7 || std::fabs(dot(D, B.a)) >= 1e-7)
        return;
    // The direction comes from the axes rather than from F1 - F2, so it still exists when the axes
    // intersect and the two feet coincide.
    ks_V_AxB(A.a, B.a, ax);
    if (!unit(ax, n, L.err))
        return;
    emit_four_tori(L, F1, A.R, F2, B.R, n);
}

// First = cylinder, second = cone.
void cyl_cne(const Cyl &C, const Cne &K, Cands &L)
{
    // The work is done in a frame with the cone's apex at the origin and its axis as z. Lengths
    // are divided by the cylinder radius so that the fixed root tolerance applies to numbers free
    // of the model's size.
    double U[3], x[3], y[3];
    ks_V_basis_3d(K.a, U, x, y);
    const double *z = K.a;
    const double Rc = C.R;
    double w[3], Pp[3], Dp[3];
    sub(C.C0, K.V, w);
    for (int i = 0; i < 3; ++i)
        w[i] /= Rc;
    to_frame(w, x, y, z, Pp);
    to_frame(C.a, x, y, z, Dp);
    const double k = 1.0 / K.tana;

    // Directions perpendicular to D with axis component +-sin alpha.
    double Ud[3], V1[3], V2[3];
    ks_V_basis_3d(Dp, Ud, V1, V2);
    // b and c are the axis components of the two directions that span the plane perpendicular to
    // the cylinder axis. Their squared sum is the squared sine of the angle between the axes, so
    // near zero the axes are parallel and no isolated normal exists.
    const double b = V1[2], c = V2[2];
    const double s2 = b * b + c * c;
    if (s2 < KS_tol_mach10)
        return;
    const double sa = K.sina;
    // A direction p V1 + q V2 must satisfy p b + q c = sa and p^2 + q^2 = 1. With b = 1, c = 0 and
    // sa = 0.6, t is 0.8 and the first two solutions are 0.6 V1 - 0.8 V2 and 0.6 V1 + 0.8 V2; the
    // other two are their negatives.
    const double t = std::sqrt(std::fabs(s2 - sa * sa));
    double nf[4][3], nw[4][3];
    for (int i = 0; i < 3; ++i) {
        nf[0][i] = ((b * sa + c * t) * V1[i] + (c * sa - b * t) * V2[i]) / s2;
        nf[1][i] = ((b * sa - c * t) * V1[i] + (b * t + c * sa) * V2[i]) / s2;
        nf[2][i] = -nf[1][i];
        nf[3][i] = -nf[0][i];
    }
    for (int j = 0; j < 4; ++j)
        from_frame(nf[j], x, y, z, nw[j]);

    // Axis points whose cone normal in their meridian plane is perpendicular
    // to D.
    const double m = Dp[0] * Dp[0] + Dp[1] * Dp[1];
    // For the axis point P + s D the distance from the cone axis has the square p + 2 g s + m s^2,
    // and its horizontal part dotted with D is g + m s. Perpendicularity reads k^2 (g + m s)^2 =
    // Dz^2 (p + 2 g s + m s^2); squaring merges the upward and downward normals, which is why both
    // signs are tried below.
    const double g = Pp[0] * Dp[0] + Pp[1] * Dp[1];
    const double p = Pp[0] * Pp[0] + Pp[1] * Pp[1];
    const double Dz2 = Dp[2] * Dp[2];
    const double q2 = m * (m * k * k - Dz2);
    const double q1 = 2.0 * g * (m * k * k - Dz2);
    const double q0 = g * g * k * k - p * Dz2;
    double roots[2];
    const int nr = quad_roots(q2, q1, q0, 1e-8, roots);
    for (int ir = 0; ir < nr; ++ir) {
        double Xf[3], X[3], Xw[3];
        axpy(Pp, roots[ir], Dp, Xf);
        // Back to model lengths before the world point is formed; rho and zz below rely on this.
        for (int i = 0; i < 3; ++i)
            Xf[i] *= Rc;
        from_frame(Xf, x, y, z, Xw);
        for (int i = 0; i < 3; ++i)
            X[i] = K.V[i] + Xw[i];
        const double rho = std::sqrt(Xf[0] * Xf[0] + Xf[1] * Xf[1]);
        const double zz = Xf[2];
        for (int sgn = 0; sgn < 2; ++sgn) {
            double E[3], EV[3];
            // As for the sphere, the meridian normals through X meet the cone axis rho tana above
            // or below its height. E is that crossing, and |EV| sin alpha is its distance to the
            // generators.
            const double h = sgn == 0 ? zz + rho * K.tana : zz - rho * K.tana;
            axpy(K.V, h, K.a, E);
            sub(E, K.V, EV);
            const double off = (sgn == 0 ? 1.0 : -1.0) * len(EV) * sa;
            // Two roots, two crossings, two cylinder sides and four directions make up to 32
            // pairings. The squared equations do not say which belong together, so emit_along
            // decides by checking that the segment follows the direction.
            for (int side = 0; side < 2; ++side) {
                const double sc = side == 0 ? -Rc : Rc;
                for (int j = 0; j < 4; ++j) {
                    double P[3], Q[3];
                    axpy(X, sc, nw[j], P);
                    axpy(E, off, nw[j], Q);
                    if (!emit_along(L, P, Q, nw[j]))
                        return;
                }
            }
        }
    }
}

// Follows the scheme of cyl_cne in the frame of cone A: possible normal directions first, then
// possible points on B's axis, then all pairings filtered by emit_along. Both offsets now depend
// on the distance to an apex instead of a fixed radius.
void cne_cne(const Cne &A, const Cne &B, Cands &L)
{
    double U[3], x[3], y[3];
    ks_V_basis_3d(A.a, U, x, y);
    const double *z = A.a;
    double wv[3], vv[3], dV[3];
    to_frame(B.a, x, y, z, wv);
    sub(B.V, A.V, dV);
    to_frame(dV, x, y, z, vv);
    const double kA = 1.0 / A.tana;

    double Uw[3], W1[3], W2[3];
    ks_V_basis_3d(wv, Uw, W1, W2);
    // The squared sine of the angle between the two axes again; parallel or coincident axes leave
    // no isolated normals and would divide by zero below.
    const double b = W1[2], c = W2[2];
    const double s2 = b * b + c * c;
    if (s2 < KS_tol_mach10)
        return;
    const double secB = std::sqrt(1.0 + B.tana * B.tana);

    // Two direction sets, with tan alphaB and with -tan alphaB.
    double dirs[2][4][3];
    int ndir[2] = {0, 0};
    for (int set = 0; set < 2; ++set) {
        const double tb = set == 0 ? B.tana : -B.tana;
        // A direction is built as u - tb w, with u a unit vector perpendicular to B's axis w. Its
        // length is secB, so the slope against w is right after scaling, and the slope against A's
        // axis requires u to have the axis component l = wz tb +- secB sinA.
        const double ls[2] = {wv[2] * tb + secB * A.sina, wv[2] * tb - secB * A.sina};
        for (double l : ls) {
            // The largest axis component a unit u can have is sqrt(s2), so a larger |l| has no
            // solution. A deficit within the tolerance counts as the tangential case, and the fabs
            // below keeps the root real for it.
            if (s2 - l * l <= -KS_tol_mach10)
                continue;
            const double t = std::sqrt(std::fabs(s2 - l * l));
            double v1[3], v2[3];
            for (int i = 0; i < 3; ++i) {
                v1[i] = ((l * b + t * c) * W1[i] + (l * c - t * b) * W2[i]) / s2 - tb * wv[i];
                v2[i] = ((l * b - t * c) * W1[i] + (t * b + l * c) * W2[i]) / s2 - tb * wv[i];
            }
            double f[3];
            if (!unit(v1, f, L.err))
                return;
            // Up to two values of l with two solutions each fill at most four slots per set; ndir
            // records how many were really found.
            from_frame(f, x, y, z, dirs[set][ndir[set]++]);
            if (!unit(v2, f, L.err))
                return;
            from_frame(f, x, y, z, dirs[set][ndir[set]++]);
        }
    }

    // Axis points of B for each sign.
    const double m = wv[0] * wv[0] + wv[1] * wv[1];
    const double g = vv[0] * wv[0] + vv[1] * wv[1];
    const double p = vv[0] * vv[0] + vv[1] * vv[1];
    double roots[2][2];
    int nr[2];
    for (int si = 0; si < 2; ++si) {
        const double sgn = si == 0 ? 1.0 : -1.0;
        // A meridian normal of A at an axis point of B must meet B's axis at B's own slope. This
        // gives cot(alphaA) (g + m s) / rho = wz +- sinB / sinA, whose square is the quadratic
        // solved here, once for each sign.
        const double f = wv[2] + sgn * B.sina / A.sina;
        const double Lm = f * f;
        const double kk = kA * kA;
        nr[si] = quad_roots(Lm * m - kk * m * m, 2.0 * g * (Lm - kk * m), Lm * p - kk * g * g, 1e-10,
                            roots[si]);
    }

    // Neither the direction sets nor the root signs are matched beforehand, since squaring has
    // lost that link. Each combination is tried and the wrong ones fail in emit_along.
    for (int set = 0; set < 2; ++set)
        for (int si = 0; si < 2; ++si) {
            const double bs = si == 0 ? 1.0 : -1.0;
            for (int ir = 0; ir < nr[si]; ++ir) {
                double Xf[3], Xw[3], X[3], XV[3];
                axpy(vv, roots[si][ir], wv, Xf);
                from_frame(Xf, x, y, z, Xw);
                for (int i = 0; i < 3; ++i)
                    X[i] = A.V[i] + Xw[i];
                sub(X, B.V, XV);
                // X lies on B's axis, so its distance to B's generators is its apex distance times
                // the sine of B's half angle.
                const double offB = len(XV) * B.sina;
                const double rho = std::sqrt(Xf[0] * Xf[0] + Xf[1] * Xf[1]);
                for (int pm = 0; pm < 2; ++pm) {
                    double E[3], EV[3];
                    const double h = pm == 0 ? Xf[2] + rho * A.tana : Xf[2] - rho * A.tana;
                    axpy(A.V, h, A.a, E);
                    sub(E, A.V, EV);
                    const double offA = (pm == 0 ? -1.0 : 1.0) * len(EV) * A.sina;
                    const double ob = (pm == 0 ? 1.0 : -1.0) * bs * offB;
                    for (int j = 0; j < ndir[set]; ++j) {
                        double P[3], Q[3];
                        axpy(E, offA, dirs[set][j], P);
                        axpy(X, ob, dirs[set][j], Q);
                        if (!emit_along(L, P, Q, dirs[set][j]))
                            return;
                    }
                }
            }
        }
}

void tor_sph(const Tor &T, const Sph &S, Cands &L)
{
    double w[3], p[3];
    sub(S.C, T.C, w);
    // Removing the axial part leaves the direction from the torus axis to the sphere's centre in
    // the core circle's plane. A centre on the torus axis has no such direction: its normals form
    // a continuous family.
    axpy(w, -dot(w, T.a), T.a, p);
    const double e = len(p);
    if (e < 1e-12)
        return;
    for (int side = 0; side < 2; ++side) {
        double K[3], d[3], n[3];
        // A line from the sphere's centre is perpendicular to the core circle at its nearest and
        // farthest points, which lie in opposite directions along p. Dividing by e scales p to
        // unit length.
        axpy(T.C, (side == 0 ? 1.0 : -1.0) * T.R / e, p, K);
        sub(K, S.C, d);
        if (!unit(d, n, L.err))
            return;
        emit_four_tori(L, K, T.r, S.C, S.rho, n);
        if (*L.err)
            return;
    }
}

void tor_pln(const Tor &T, const Pln &P, Cands &L)
{
    double p[3];
    // The core circle is highest and lowest over the plane along the projection of the plane's
    // normal. If the normal is parallel to the torus axis the projection vanishes, the whole
    // circle is equally high and no isolated normal exists.
    axpy(P.N, -dot(P.N, T.a), T.a, p);
    const double e = len(p);
    if (e < 1e-12)
        return;
    for (int side = 0; side < 2; ++side) {
        double K[3], KO[3], F[3], X[3];
        // With the axis z, R = 3, r = 1 and the plane x = 10, K is at x = 3 and x = -3. The torus
        // points then lie at x = 4, 2, -2 and -4, all with the foot at x = 10.
        axpy(T.C, (side == 0 ? 1.0 : -1.0) * T.R / e, p, K);
        sub(K, P.O, KO);
        axpy(K, -dot(KO, P.N), P.N, F);
        axpy(K, T.r, P.N, X);
        if (!L.emit(X, F))
            return;
        axpy(K, -T.r, P.N, X);
        if (!L.emit(X, F))
            return;
    }
}

// The core point and unit tangent of a torus at angle th in the frame
// (W1, W2) about its axis.
void core_point(const Tor &T, const double *W1, const double *W2, double th, double *K, double *Tn)
{
    // W1 and W2 must be perpendicular unit vectors, otherwise Tn would not be the unit tangent
    // that the perpendicularity checks take it for.
    const double c = std::cos(th), s = std::sin(th);
    for (int i = 0; i < 3; ++i) {
        K[i] = T.C[i] + T.R * (c * W1[i] + s * W2[i]);
        Tn[i] = -s * W1[i] + c * W2[i];
    }
}

void tor_cyl(const Tor &T, const Cyl &C, Cands &L)
{
    double U[3], W1[3], W2[3], w[3];
    ks_V_basis_3d(T.a, U, W1, W2);
    sub(C.C0, T.C, w);
    const double g = dot(W1, C.a), l = dot(W2, C.a), h = dot(w, C.a);
    const double e = dot(W1, w), f = dot(W2, w);
    const double R = T.R;
    // With F the foot of core point K on the cylinder axis, these are the coefficients of (K - F)
    // . Tn = 0. K - F . a-part is R (g c + l s) - h; expanding and replacing s^2 by 1 - c^2 leaves
    // P of degree 2 and Q of degree 1 in c.
    const double P[3] = {R * g * l, h * l - f, -2.0 * R * g * l};
    const double Q[2] = {e - h * g, R * (g * g - l * l)};
    double ang[4 * KS_SSX_ROOTER_MAX_DEG + 4];
    const int na = ks_ssx_rooter(P, 2, Q, 1, ang);
    for (int i = 0; i < na; ++i) {
        double K[3], Tn[3], F[3], KF[3], n[3];
        core_point(T, W1, W2, ang[i], K, Tn);
        const double c = std::cos(ang[i]), s = std::sin(ang[i]);
        axpy(C.C0, R * l * s + R * g * c - h, C.a, F);
        sub(K, F, KF);
        // The rooter also delivers mirror angles that solve P - s Q = 0 instead, so the foot
        // condition is tested again with the true sine.
        if (std::fabs(R * dot(KF, Tn)) >= 1e-7 || std::fabs(dot(KF, C.a)) >= 1e-7)
            continue;
        if (len(KF) > KS_tol_dist) {
            if (!unit(KF, n, L.err))
                return;
        } else {
            // The core point lies on the cylinder axis, so K - F gives no direction. The radial
            // direction of the core circle is taken instead; it is perpendicular to the core
            // tangent and has length R before scaling.
            double KC[3];
            sub(K, T.C, KC);
            if (!unit(KC, n, L.err))
                return;
        }
        emit_four_tori(L, K, T.r, F, C.R, n);
        if (*L.err)
            return;
    }
}

void tor_cne(const Tor &T, const Cne &K, Cands &L)
{
    double U[3], x[3], y[3];
    ks_V_basis_3d(K.a, U, x, y);
    const double *z = K.a;
    double Ua[3], TW1[3], TW2[3];
    ks_V_basis_3d(T.a, Ua, TW1, TW2);
    double w[3], c0[3], W1[3], W2[3];
    sub(T.C, K.V, w);
    // Dividing by the core radius makes the core circle a unit circle, so the coefficients and the
    // 1e-6 check below do not depend on the model's size.
    for (int i = 0; i < 3; ++i)
        w[i] /= T.R;
    to_frame(w, x, y, z, c0);
    to_frame(TW1, x, y, z, W1);
    to_frame(TW2, x, y, z, W2);
    const double k = 1.0 / K.tana;

    // |Kxy|^2 Tz^2 - k^2 (Kxy . Txy)^2 as P(c) + s Q(c).
    Trig Kc[3], Tc[3];
    for (int i = 0; i < 3; ++i) {
        // Both the core point and its tangent are linear in c and s: the point is c0 + c W1 + s
        // W2, and its derivative c W2 - s W1 gives the swapped arguments of the second line.
        Kc[i] = trig_lin(c0[i], W1[i], W2[i]);
        Tc[i] = trig_lin(0.0, W2[i], -W1[i]);
    }
    const Trig Kxy2 = trig_add(trig_mul(Kc[0], Kc[0]), trig_mul(Kc[1], Kc[1]));
    const Trig KT = trig_add(trig_mul(Kc[0], Tc[0]), trig_mul(Kc[1], Tc[1]));
    // A normal from core point K reaches the cone axis at Kz +- rho tana, and requiring it to be
    // perpendicular to T gives Kxy . Txy = +- rho tana Tz. Squaring removes rho and the sign.
    // Products of four linear terms give degree 4 in P and 3 in Q, the degrees passed to the
    // rooter.
    const Trig F = trig_add(trig_mul(Kxy2, trig_mul(Tc[2], Tc[2])),
                            trig_scale(trig_mul(KT, KT), k * k), -1.0);
    double ang[4 * KS_SSX_ROOTER_MAX_DEG + 4];
    const int na = trig_angles(F, 4, 3, ang);
    for (int i = 0; i < na; ++i) {
        const double c = std::cos(ang[i]), s = std::sin(ang[i]);
        double Kf[3], Tf[3];
        for (int j = 0; j < 3; ++j) {
            Kf[j] = c0[j] + c * W1[j] + s * W2[j];
            Tf[j] = -s * W1[j] + c * W2[j];
        }
        const double rho = std::sqrt(Kf[0] * Kf[0] + Kf[1] * Kf[1]);
        const double Ep[3] = {0.0, 0.0, Kf[2] + rho * K.tana};
        const double Em[3] = {0.0, 0.0, Kf[2] - rho * K.tana};
        double d[3];
        sub(Kf, Ep, d);
        // Squaring admits both axis crossings and the rooter adds mirror angles, so an angle is
        // kept when at least one crossing really satisfies the perpendicularity.
        const bool okp = std::fabs(dot(d, Tf)) < 1e-6;
        sub(Kf, Em, d);
        const bool okm = std::fabs(dot(d, Tf)) < 1e-6;
        if (!okp && !okm)
            continue;

        // World core point and tangent; axis points on the cone.
        double Kw[3], Tw[3], Kv[3];
        for (int j = 0; j < 3; ++j)
            Kf[j] *= T.R;
        from_frame(Kf, x, y, z, Kv);
        for (int j = 0; j < 3; ++j)
            Kw[j] = K.V[j] + Kv[j];
        from_frame(Tf, x, y, z, Tw);
        double Epw[3], Emw[3];
        // The crossings were found on the unit core circle; multiplying by T.R restores model
        // lengths, as was done for Kf.
        axpy(K.V, T.R * Ep[2], K.a, Epw);
        axpy(K.V, T.R * Em[2], K.a, Emw);
        double KE[3], EV[3], n[3], P[3], Q[3];
        sub(Kw, Epw, KE);
        if (len(KE) > KS_tol_dist) {
            if (!unit(KE, n, L.err))
                return;
            sub(Epw, K.V, EV);
            // The same offset as for a sphere against a cone: the upper crossing steps toward the
            // core point, while the lower one further down steps away from it to reach the
            // generator across the axis.
            axpy(Epw, len(EV) * K.sina, n, Q);
            axpy(Kw, -T.r, n, P);
            if (!L.emit(P, Q))
                return;
            axpy(Kw, T.r, n, P);
            if (!L.emit(P, Q))
                return;
            sub(Kw, Emw, KE);
            if (len(KE) > KS_tol_dist) {
                if (!unit(KE, n, L.err))
                    return;
                sub(Emw, K.V, EV);
                axpy(Emw, -len(EV) * K.sina, n, Q);
                axpy(Kw, -T.r, n, P);
                if (!L.emit(P, Q))
                    return;
                axpy(Kw, T.r, n, P);
                if (!L.emit(P, Q))
                    return;
            }
        } else {
            // The core point lies on the cone axis: the normals through it
            // leave in the plane across the core circle, tilted by alpha.
            double n0[3];
            // The distance to either crossing is rho / cos alpha, so a core point this close to
            // Epw has both crossings at the same place and one treatment covers them. If the core
            // tangent runs along the cone axis the cross product vanishes and the angle is passed
            // over.
            ks_V_AxB(Tw, K.a, n0);
            if (len(n0) <= KS_tol_mach)
                continue;
            if (!unit(n0, n0, L.err))
                return;
            sub(Epw, K.V, EV);
            const double off = len(EV) * K.sina;
            for (int sg = 0; sg < 2; ++sg) {
                double m[3];
                axpy(n0, (sg == 0 ? 1.0 : -1.0) * K.tana, T.a, m);
                if (!unit(m, n, L.err))
                    return;
                for (int cs = 0; cs < 2; ++cs) {
                    axpy(Epw, (cs == 0 ? 1.0 : -1.0) * off, n, Q);
                    axpy(Kw, -T.r, n, P);
                    if (!L.emit(P, Q))
                        return;
                    axpy(Kw, T.r, n, P);
                    if (!L.emit(P, Q))
                        return;
                }
            }
        }
    }
}

void tor_tor(const Tor &A, const Tor &B, Cands &L)
{
    double N[3], M1[3], M2[3], ax[3];
    // N is the direction common to the planes of both core circles; M1 and M2 complete it within
    // A's plane and B's plane. Parallel axes have no unique common direction, so one shared basis
    // serves both circles.
    ks_V_AxB(A.a, B.a, ax);
    if (len(ax) > 1e-7) {
        if (!unit(ax, N, L.err))
            return;
        double t[3];
        ks_V_AxB(A.a, N, t);
        if (!unit(t, M1, L.err))
            return;
        ks_V_AxB(B.a, N, t);
        if (!unit(t, M2, L.err))
            return;
    } else {
        double U[3];
        ks_V_basis_3d(A.a, U, N, M1);
        copy3(M1, M2);
    }
    double w[3];
    sub(B.C, A.C, w);
    const double b = dot(N, w), c = dot(M1, w), e = dot(M2, w), d = dot(M1, M2);
    const double R1 = A.R, R2 = B.R;

    // R1^2 (-xi s + eta d c)^2 - (xi^2 + eta^2) (-b s + e c)^2.
    const Trig xi = trig_lin(b, R2, 0.0);
    const Trig eta = trig_lin(c, 0.0, R2 * d);
    const Trig sn = trig_lin(0.0, 0.0, 1.0);
    const Trig cs = trig_lin(0.0, 1.0, 0.0);
    // Setting (K1 - K2) . T2 = 0 gives R1 (-xi s + eta d c) / |(xi, eta)| = e c - b s. Squaring
    // clears the square root and yields the degrees 4 and 3 handed to the rooter.
    const Trig lhs = trig_add(trig_scale(trig_mul(eta, cs), d), trig_mul(xi, sn), -1.0);
    const Trig rhs = trig_add(trig_scale(cs, e), trig_scale(sn, b), -1.0);
    const Trig F = trig_add(trig_scale(trig_mul(lhs, lhs), R1 * R1),
                            trig_mul(trig_add(trig_mul(xi, xi), trig_mul(eta, eta)),
                                     trig_mul(rhs, rhs)),
                            -1.0);
    double ang[4 * KS_SSX_ROOTER_MAX_DEG + 4];
    const int na = trig_angles(F, 4, 3, ang);
    for (int i = 0; i < na; ++i) {
        const double cth = std::cos(ang[i]), sth = std::sin(ang[i]);
        const double x = b + R2 * cth, y = c + R2 * d * sth;
        const double rr = std::sqrt(x * x + y * y);
        // The core point of B lies on A's axis, so no direction toward A's core circle is singled
        // out and the division by rr would fail.
        if (rr <= KS_tol_mach)
            continue;
        double K2[3], T2[3];
        for (int j = 0; j < 3; ++j) {
            K2[j] = B.C[j] + R2 * (cth * N[j] + sth * M2[j]);
            T2[j] = R2 * (-sth * N[j] + cth * M2[j]);
        }
        const double sg[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int k = 0; k < 4; ++k) {
            // With y = 0 the sign pair (1, -1) gives the same point as (1, 1), and with x = 0 so
            // does (-1, 1). Skipping them avoids duplicate records; (-1, -1) is the far side of
            // A's circle and remains a separate case.
            if (k == 1 && !(std::fabs(y) > 1e-7))
                continue;
            if (k == 2 && !(std::fabs(x) > 1e-7))
                continue;
            double K1[3], KC[3], T1[3], D[3], n[3];
            for (int j = 0; j < 3; ++j)
                K1[j] = A.C[j] + R1 * (sg[k][0] * x * N[j] + sg[k][1] * y * M1[j]) / rr;
            sub(K1, A.C, KC);
            ks_V_AxB(A.a, KC, T1);
            sub(K1, K2, D);
            // The signs lost by squaring are settled here: the connecting segment must be
            // perpendicular to both core tangents. T1 and T2 are not unit vectors, they carry the
            // lengths R1 and R2.
            if (std::fabs(dot(D, T1)) >= 1e-7 || std::fabs(dot(D, T2)) >= 1e-7)
                continue;
            if (len(D) > KS_tol_dist) {
                if (!unit(D, n, L.err))
                    return;
            } else {
                // The two core circles meet at this point. The normal direction is then the one
                // perpendicular to both tangents; parallel tangents leave it undetermined and the
                // candidate is dropped.
                double u1[3], u2[3], C1K[3], C2K[3], m[3];
                sub(A.C, K1, C1K);
                sub(B.C, K2, C2K);
                ks_V_AxB(C1K, A.a, u1);
                ks_V_AxB(C2K, B.a, u2);
                ks_V_AxB(u1, u2, m);
                if (!(len(m) > KS_tol_dist))
                    continue;
                if (!unit(m, n, L.err))
                    return;
            }
            emit_four_tori(L, K1, A.r, K2, B.r, n);
            if (*L.err)
                return;
        }
    }
}

// ------------------------------------------------------------ dispatch

int plain_type(ks_surface *s)
{
    // Type 21 is handled through the plane constructions, so the dispatch below needs a single
    // code for planes.
    const int t = ks_get_srf_type(s);
    return t == 21 ? 1 : t;
}

// Reads both surfaces into their closed-form records (first f, then s, the
// second read skipped when the first fails) and runs the construction on them.
bool load(ks_surface *s, Pln &p, int *err) { return get_pln(s, p, err); }
bool load(ks_surface *s, Cyl &c, int *err) { return get_cyl(s, c, err); }
bool load(ks_surface *s, Cne &c, int *err) { return get_cne(s, c, err); }
bool load(ks_surface *s, Sph &p, int *err) { return get_sph(s, p, err); }
bool load(ks_surface *s, Tor &t, int *err) { return get_tor(s, t, err); }

// A and B are deduced from fn and select the matching load overloads. The type codes tested in
// construct are not checked against them, so a new branch must name a function whose two records
// fit its codes.
template <class A, class B>
void run_pair(ks_surface *f, ks_surface *s, Cands &L, void (*fn)(const A &, const B &, Cands &))
{
    A a;
    B b;
    if (load(f, a, L.err) && load(s, b, L.err))
        fn(a, b, L);
}

// Runs the construction for the pair (first = f, second = s), the lists
// swapped when f is B.
void construct(ks_surface *f, int tf, ks_surface *s, int ts, Cands &L)
{
    if (tf == 4 && ts == 4)
        run_pair(f, s, L, sph_sph);
    else if (tf == 4 && ts == 1)
        run_pair(f, s, L, sph_pln);
    else if (tf == 4 && ts == 2)
        run_pair(f, s, L, sph_cyl);
    else if (tf == 4 && ts == 3)
        run_pair(f, s, L, sph_cne);
    else if (tf == 2 && ts == 2)
        run_pair(f, s, L, cyl_cyl);
    else if (tf == 2 && ts == 3)
        run_pair(f, s, L, cyl_cne);
    else if (tf == 3 && ts == 3)
        run_pair(f, s, L, cne_cne);
    else if (tf == 5 && ts == 4)
        run_pair(f, s, L, tor_sph);
    else if (tf == 5 && ts == 1)
        run_pair(f, s, L, tor_pln);
    else if (tf == 5 && ts == 2)
        run_pair(f, s, L, tor_cyl);
    else if (tf == 5 && ts == 3)
        run_pair(f, s, L, tor_cne);
    else if (tf == 5 && ts == 5)
        run_pair(f, s, L, tor_tor);
}

// Whether the ordered pair (first, second) has a construction.
bool has_construction(int f, int s)
{
    // Must list the same ordered pairs as construct: a pair named here without a branch there
    // would pass as a finished, empty list. One order per pair is enough, for example (4, 2) but
    // not (2, 4), since global_list also tries the exchanged order.
    return (f == 4 && (s == 4 || s == 1 || s == 2 || s == 3)) || (f == 2 && (s == 2 || s == 3)) ||
           (f == 3 && s == 3) || (f == 5 && (s == 1 || s == 2 || s == 3 || s == 4 || s == 5));
}

// Frees the records of the ring from first (inclusive) to its end.
void drop_tail(ks_cnormd **ring, ks_cnormd *first)
{
    if (!first)
        return;
    // When nothing existed before the failed call its records are the whole ring, and cutting a
    // tail out of it would leave no ring to keep.
    if (first == *ring) {
        ks_db_cnorml(ring);
        return;
    }
    ks_cnormd *head = *ring;
    // The ring's last record must be read before head->prev is overwritten. Both parts are then
    // closed into rings of their own, so freeing the tail does not run into the records that stay.
    ks_cnormd *last = head->prev;
    ks_cnormd *keep = first->prev;
    keep->next = head;
    head->prev = keep;
    first->prev = last;
    last->next = first;
    ks_db_cnorml(&first);
}

// The whole pair's list into the header; false with *err set (and nothing
// of this call left in the header, *vid as it was) on failure.
bool global_list(ks_Hspsp *h, int *vid, int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    const int ta = plain_type(A), tb = plain_type(B);
    Cands L;
    L.err = err;
    if (has_construction(ta, tb)) {
        construct(A, ta, B, tb, L);
    } else if (has_construction(tb, ta)) {
        // Must be set before construct runs, because emit consults it for each pair. A pair with
        // no construction in either order, such as plane and cylinder, leaves L empty and still
        // counts as success.
        L.swap = true;
        construct(B, tb, A, ta, L);
    }
    if (*err)
        return false;

    ks_cnormh *H = h->cnormh;
    const int vid0 = *vid;
    // The first record added here marks where a rollback has to cut the header's ring; it stays
    // null while no candidate has survived.
    ks_cnormd *first = nullptr;
    for (int k = 0; k < L.n; ++k) {
        const double *Pa = L.a + 3 * k, *Pb = L.b + 3 * k;
        double ua = 0.0, va = 0.0, ub = 0.0, vb = 0.0;
        int e = 0;
        // Only the answer decides: the flag tells where a foot search ended,
        // and a candidate beyond a bounded surface's edge ends on the edge.
        if (ks_pt_on_srf(A, Pa, &ua, &va, 1e-7, &e) != 1)
            continue;
        if (ks_pt_on_srf(B, Pb, &ub, &vb, 1e-7, &e) != 1)
            continue;
        ks_cnormd *r = ks_add_cnormd(H);
        if (!r) {
            *err = 1;
            break;
        }
        if (!first)
            first = r;
        // Numbers are given only to candidates that lie on both surfaces, so rejected ones leave
        // no gaps in the sequence.
        r->V_id = ++*vid;
        copy3(Pa, r->Va);
        copy3(Pb, r->Vb);
        r->pVa[0] = r->uva[0] = ua;
        r->pVa[1] = r->uva[1] = va;
        r->pVb[0] = r->uvb[0] = ub;
        r->pVb[1] = r->uvb[1] = vb;
        double S[3];
        ks_eval_srf_0_n(ua, va, A, S, r->Na);
        ks_eval_srf_0_n(ub, vb, B, S, r->Nb);
        double D[3];
        sub(Pa, Pb, D);
        r->dist = len(D);
        // Perpendicular normals count as 0 here, as the comparison is strict.
        r->samedir = dot(r->Na, r->Nb) > 0.0 ? 1 : 0;
        r->uvboxa = r->uvboxb = nullptr;
    }
    if (*err) {
        // Records made before the failure are removed, and resetting the counter lets a later
        // attempt hand out the same numbers again.
        drop_tail(&H->cnormd0, first);
        *vid = vid0;
        return false;
    }
    return true;
}

// The closed parameter box [u0, u1] x [v0, v1] of the bispan starting at node.
void node_box(const ks_snode *node, double *box)
{
    // A node without a successor has no span in that direction, and its interval shrinks to the
    // single value at the node.
    box[0] = *node->u;
    box[1] = node->unext ? *node->unext->u : box[0];
    box[2] = *node->v;
    box[3] = node->vnext ? *node->vnext->v : box[2];
}

bool in_box(const double *uv, const double *box)
{
    // Both ends belong to the box, so a normal exactly on an edge shared by two bispans is
    // returned for each of them.
    return box[0] <= uv[0] && uv[0] <= box[1] && box[2] <= uv[1] && uv[1] <= box[3];
}

} // namespace

// The first call for a surface pair builds the list for the whole surfaces in the header; each
// call then copies out the records inside its own two bispans. The result is their number, with
// the copies in *list. A return of 0 can mean no normals, a refusal or a failure, so *err has to
// be looked at as well.
extern "C" int ks_find_cnorm_spec(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid,
                                  int *err)
{
    if (list)
        *list = nullptr;
    if (!err)
        return 0;
    // An error already pending is left as it is, and no work is done on top of it.
    if (*err)
        return 0;
    if (!hspsp || !spAspB || !list || !vid || !hspsp->cnormh || !hspsp->srfA || !hspsp->srfB ||
        !spAspB->nodeB || !spAspB->owner || !spAspB->owner->nodeA) {
        *err = 1;
        return 0;
    }
    ks_cnormh *H = hspsp->cnormh;
    // A negative state yields no list and no error; the header is left unchanged.
    if (H->state < 0)
        return 0;
    const int vid0 = *vid;
    // Remembers whether the header's list comes from this call, since only then may a later
    // failure take it away again.
    const bool made = H->state == 0;
    if (made) {
        if (!global_list(hspsp, vid, err))
            return 0;
        // Set even when the list is empty, so a pair without common normals is not computed again
        // for each bispan pair.
        H->state = 1;
    }

    double boxA[4], boxB[4];
    node_box(spAspB->owner->nodeA, boxA);
    node_box(spAspB->nodeB, boxB);
    ks_cnormd *ring = nullptr;
    int n = 0;
    bool failed = false;
    if (H->cnormd0) {
        ks_cnormd *g = H->cnormd0;
        // The list is a closed ring, so the walk ends on returning to its head; testing at the
        // bottom lets the head itself be visited first.
        do {
            if (in_box(g->pVa, boxA) && in_box(g->pVb, boxB)) {
                ks_cnormd *r = ks_add_cnormd_refd(&ring);
                if (!r || ks_copy_cnormd(g, r) != 0) {
                    failed = true;
                    break;
                }
                ++n;
            }
            g = g->next;
        } while (g != H->cnormd0);
    }
    if (failed) {
        // The partial copies go in either case, while a header list built by an earlier call stays
        // for the other bispan pairs.
        ks_db_cnorml(&ring);
        *err = 1;
        // A list made by this call goes with it, so that the failed call
        // leaves the header and the counter as they were.
        if (made) {
            ks_db_cnorml(&H->cnormd0);
            H->state = 0;
            *vid = vid0;
        }
        return 0;
    }
    *list = ring;
    return n;
}
