// Classification of analytic surface pairs.
#include "surface_intersect/analytic/analytic_pair_types.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/tolerance.h"

namespace {

// Plain dot product. With a unit second argument it gives the signed component along that
// direction, which is how the heights over planes and the positions along axes below are obtained.
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Right-handed cross product. c must not share storage with a or b, because components of both are
// still read after c[0] has been written.
void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Works componentwise, so c may be the same array as a or b.
void sub3(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; ++i)
        c[i] = a[i] - b[i];
}

// Point at parameter s on the line through P along D. The parameter is a distance only when D has
// unit length, which the callers rely on for axes and normals.
void at3(const double *P, double s, const double *D, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = P[i] + s * D[i];
}

void copy3(const double *a, double *b)
{
    for (int i = 0; i < 3; ++i)
        b[i] = a[i];
}

double norm3(const double *a)
{
    return std::sqrt(dot3(a, a));
}

// Unit vector of a into u; false (u untouched) when |a| <= eps.
bool unit3(const double *a, double *u, double eps)
{
    // The length is taken before anything is written, so u may be the same array as a; several
    // callers normalise in place.
    const double l = norm3(a);
    // Written as a negated comparison so that a NaN length is refused as well as a short one.
    if (!(l > eps))
        return false;
    for (int i = 0; i < 3; ++i)
        u[i] = a[i] / l;
    return true;
}

bool fin3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// A null record counts as not finite, so the classifiers need no separate null test. The length of
// the normal is not checked here, only that its components are finite.
bool finite_pln(const ks_pro_pln *p)
{
    return p && fin3(p->P0) && fin3(p->N);
}

bool finite_cyl(const ks_pro_cyl *p)
{
    return p && fin3(p->centre) && fin3(p->axis) && std::isfinite(p->radius) &&
           std::isfinite(p->len);
}

// Both end radii and both centres are tested because the plane and cone classifier may start from
// either end.
bool finite_cne(const ks_pro_cne *p)
{
    return p && fin3(p->centre0) && fin3(p->centre1) && fin3(p->axis) && std::isfinite(p->r0) &&
           std::isfinite(p->r1) && std::isfinite(p->len);
}

bool finite_sph(const ks_pro_sph *p)
{
    return p && fin3(p->centre) && fin3(p->axis) && std::isfinite(p->radius);
}

// The tolerance widened for near-tangent cases of curvature radius rho.
double widened(double rho, double k)
{
    // The second term grows as rho shrinks and only wins once rho falls below KS_tol_dist2 / (k *
    // KS_tol_dist); for larger radii the plain KS_tol_dist applies. A zero or negative rho must
    // not reach the division.
    return rho > 0.0 ? std::max(KS_tol_dist, KS_tol_dist2 / (k * rho)) : KS_tol_dist;
}

// Null outputs write into scratch space.
struct Sink {
    double v[8][3];
    // Points the two-curve outputs of the plane/cylinder and plane/cone
    // classifiers that the caller left null at this sink.
    void bind(double *&P1, double *&Q1, double *&T1, double *&P2, double *&Q2, double *&T2,
              double *&X)
    {
        // The table holds the addresses of the caller's pointer variables, so replacing an entry
        // redirects the variable itself. Each output gets its own row of v, and the sink has to
        // outlive every write through them.
        double **out[7] = {&P1, &Q1, &T1, &P2, &Q2, &T2, &X};
        for (int i = 0; i < 7; ++i)
            if (!*out[i])
                *out[i] = v[i];
    }
};

// Euclidean coordinates of a control point of the surface.
bool corner(const ks_surface *s, const ks_snode *n, double *X)
{
    // Nodes reached through unext and vnext may be null, so this test also covers a surface
    // lacking a neighbour in u or v.
    if (!n || !n->Pw)
        return false;
    copy3(n->Pw, X);
    // A negative ratu or ratv marks homogeneous coordinates: the fourth entry is the weight and
    // the first three are divided by it. For example (2, 4, 6, 2) gives the point (1, 2, 3). A
    // zero weight has no Euclidean point and fails.
    if ((s->ratu < 0 || s->ratv < 0) && s->dim == 3) {
        const double w = n->Pw[3];
        if (w == 0.0)
            return false;
        for (int i = 0; i < 3; ++i)
            X[i] /= w;
    }
    return fin3(X);
}

// The four corners of a plane surface (first node, its u and v neighbours,
// last node).
bool corners(const ks_surface *s, double C[4][3])
{
    if (!s || s->dim != 3 || !s->node0)
        return false;
    const ks_snode *n0 = s->node0;
    // The two neighbours are the corners only when the net has two nodes in each direction; the
    // evaluation stops at the first corner that fails.
    return corner(s, n0, C[0]) && corner(s, n0->unext, C[1]) && corner(s, n0->vnext, C[2]) &&
           corner(s, s->noden, C[3]);
}

// ---------------------------------------------------------------- cone ends

// The end circle (centre P, axis d, radius r) against the plane: 0 to 2 the
// circle parallel to it (above, in, below), 3 to 7 crossing it (3 wholly
// above, 4 touching from above, 5 crossing at X1 and X2, 6 touching from
// below, 7 wholly below); -1 when it cannot be told.
int end_code(const double *P, const double *d, double r, const ks_pro_pln *pl, double tol,
             double *X1, double *X2)
{
    double w[3];
    sub3(P, pl->P0, w);
    // Signed height of the circle's centre over the plane, positive on the side N points to. It
    // decides above or below whenever the circle does not cross.
    const double c = dot3(w, pl->N);
    const double tau = KS_tol_ortho;
    // For a small angle, 1 - tau^2 / 2 is close to cos(tau), so this holds when the circle's axis
    // is within about tau of the plane normal in either sense.
    if (std::fabs(dot3(d, pl->N)) > 1.0 - 0.5 * tau * tau)
        return c > tol ? 1 : (std::fabs(c) <= tol ? 0 : 2);
    double X[6];
    const int n = ks_x_circ_ipl(P, d, r, pl->P0, pl->N, KS_tol_machsqrt, tol, X);
    if (n == 2) {
        copy3(X, X1);
        copy3(X + 3, X2);
        return 5;
    }
    // A touching point is stored in both outputs, so a caller may read X1 or X2 without knowing
    // which one was hit.
    if (n == 1) {
        copy3(X, X1);
        copy3(X, X2);
    }
    if (c > tol)
        return n == 1 ? 4 : 3;
    if (c < -tol)
        return n == 1 ? 6 : 7;
    // The centre is within tol of the plane yet two crossings were not found, so neither side can
    // be named.
    return -1;
}

// Whether Q lies within tol of the plane through the axis (point A, unit d)
// and the point E.
bool on_generator_plane(const double *A, const double *d, const double *E, const double *Q,
                        double tol)
{
    double r[3], n[3], q[3];
    sub3(E, A, r);
    cross3(d, r, n);
    // If E lies on the axis, the cross product vanishes and no plane is defined; the answer is
    // then false.
    if (!unit3(n, n, KS_tol_mach10))
        return false;
    sub3(Q, A, q);
    return std::fabs(dot3(q, n)) <= tol;
}

// A line from a to b into P, Q, T; false when it has no direction.
bool line(const double *a, const double *b, double *P, double *Q, double *T)
{
    double D[3];
    sub3(b, a, D);
    // The direction is tested before P and Q are written, so a degenerate segment leaves all three
    // outputs untouched.
    if (!unit3(D, T, KS_tol_mach10))
        return false;
    copy3(a, P);
    copy3(b, Q);
    return true;
}

} // namespace

extern "C" {

// Classifies two planar surfaces: -1 for unusable input, 0 for no intersection, 1 for a line
// through P with unit direction T, 2 for coincidence within tol. Only the parallel branch writes
// *gap, and only the line branch writes P and T.
int ks_xss_plpl_typ(ks_surface *srfA, ks_surface *srfB, double tol, double *P, double *T,
                    double *gap, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    Sink sink;
    if (!P) P = sink.v[0];
    if (!T) T = sink.v[1];
    double gap_local = 0.0;
    if (!gap)
        gap = &gap_local;
    if (!srfA || !srfB || !std::isfinite(tol))
        return -1;
    auto planar = [](ks_surface *s) {
        const int t = ks_get_srf_type(s);
        return t == KS_PLANE || t == KS_PLNQUAD;
    };
    if (!planar(srfA) || !planar(srfB))
        return -1;
    const auto *A = static_cast<const ks_pro_pln *>(ks_get_srf_pro(srfA, err));
    if (*err)
        return -1;
    const auto *B = static_cast<const ks_pro_pln *>(ks_get_srf_pro(srfB, err));
    if (*err)
        return -1;
    if (!A || !B) {
        *err = 1;
        return -1;
    }
    if (!finite_pln(A) || !finite_pln(B))
        return -1;
    double CA[4][3], CB[4][3];
    if (!corners(srfA, CA) || !corners(srfB, CB))
        return -1;
    double dA[4], dB[4];
    // Each surface's corners are measured against the other one's plane. These eight signed
    // heights serve both the gap of parallel planes and the side test.
    for (int k = 0; k < 4; ++k) {
        double w[3];
        sub3(CA[k], B->P0, w);
        dA[k] = dot3(w, B->N);
        sub3(CB[k], A->P0, w);
        dB[k] = dot3(w, A->N);
    }
    // For parallel planes the largest corner height is the gap, and it must be strictly below tol
    // for coincidence. With heights of at most 0.002, a tol of 0.01 gives 2 and a tol of 0.001
    // gives 0.
    if (std::fabs(dot3(A->N, B->N)) > KS_tol_parall) {
        double g = 0.0;
        for (int k = 0; k < 4; ++k)
            g = std::max(g, std::max(std::fabs(dA[k]), std::fabs(dB[k])));
        *gap = g;
        return tol > g ? 2 : 0;
    }
    auto both_sides = [](const double *d) {
        bool pos = false, neg = false;
        for (int k = 0; k < 4; ++k) {
            pos = pos || d[k] > 0.0;
            neg = neg || d[k] < 0.0;
        }
        // Strict signs are required, so a corner exactly on the plane counts for neither side:
        // heights 0, 0, 3, 3 do not straddle, while -1, -1, 3, 3 do.
        return pos && neg;
    };
    if (!both_sides(dA) && !both_sides(dB))
        return 0;
    double t[3], W[3], U[3];
    cross3(B->N, A->N, t);
    if (!unit3(t, U, KS_tol_mach10))
        return -1;
    // W lies in plane A at right angles to the common line. Moving from A's base point along W by
    // the amount that brings the height over B to zero reaches the line at its nearest point to
    // that base point.
    cross3(A->N, U, W);
    const double wn = dot3(W, B->N);
    if (std::fabs(wn) < KS_tol_mach10)
        return -1;
    double d[3];
    sub3(B->P0, A->P0, d);
    at3(A->P0, dot3(d, B->N) / wn, W, P);
    copy3(U, T);
    return 1;
}

// Classifies a plane against a bounded cylinder: -1 for failure, 0 for a miss, 1 for an oblique
// section, 2 for a circle, 3 or 4 for a touching ruling, 5 for two rulings. Codes 1 and 2 fill X;
// the ruling codes fill line outputs instead.
int ks_xss_plcy_typ(const ks_pro_pln *pl, const ks_pro_cyl *cy, double tol, double *P1,
                    double *Q1, double *T1, double *P2, double *Q2, double *T2, double *X)
{
    if (!finite_pln(pl) || !finite_cyl(cy) || !std::isfinite(tol))
        return -1;
    Sink sink;
    sink.bind(P1, Q1, T1, P2, Q2, T2, X);
    const double *N = pl->N, *D = cy->axis, *C0 = cy->centre;
    const double r = cy->radius, L = cy->len;
    double C1[3], w[3];
    at3(C0, L, D, C1);
    sub3(C0, pl->P0, w);
    const double h0 = dot3(w, N);
    sub3(C1, pl->P0, w);
    const double h1 = dot3(w, N);
    const double rho = r + tol;
    // When both end centres are more than r + tol from the plane on the same side, no point of the
    // wall between them can reach it.
    if ((h0 > rho && h1 > rho) || (h0 < -rho && h1 < -rho))
        return 0;
    const double o = dot3(D, N);
    // The smaller of the two thresholds decides, so for a radius below 1 the axis must be closer
    // to parallel before the ruling cases apply. It also keeps o away from zero for the division
    // that follows.
    if (std::fabs(o) > KS_tol_machsqrt || std::fabs(o) > KS_tol_machsqrt * r) {
        // The axis crosses the plane.
        const double wpos = -h0 / o;
        const int kind = std::fabs(o) > 1.0 - KS_tol_machsqrt ? 2 : 1;
        // wpos is the axis parameter of the crossing, measured from C0. Inside 0 to L the crossing
        // itself is the centre of the section.
        if (wpos >= 0.0 && wpos <= L) {
            at3(C0, wpos, D, X);
            return kind;
        }
        const double *E = wpos < 0.0 ? C0 : C1;
        const double h = wpos < 0.0 ? h0 : h1;
        // The end circle reaches r sqrt(1 - o^2) to either side of its
        // centre's height.
        if (std::fabs(h) > r * std::sqrt(std::max(1.0 - o * o, 0.0)) + tol)
            return 0;
        // The axis crosses beyond the end but the end circle still reaches the plane, so X is the
        // foot of that end's centre on the plane. With r = 2 and |o| = 0.6 the reach is 1.6, so an
        // end centre at height 1.5 still counts.
        at3(E, -h, N, X);
        return kind;
    }
    // The axis is parallel to the plane.
    auto tangent = [&](double h) {
        // e is how far the plane is from exact touching. A plane cutting e deep meets the wall in
        // two rulings about sqrt(8 r e) apart, so the first test compares that squared spacing
        // with KS_tol_dist2.
        const double e = std::fabs(r - std::fabs(h));
        return KS_tol_dist2 > 8.0 * r * e || e < KS_tol_dist;
    };
    if (tangent(h0) && tangent(h1)) {
        // The touching ruling lies on the side of the axis facing the plane: against N when the
        // axis is above it, along N when below.
        const double sg = h0 > 0.0 ? -1.0 : 1.0;
        double a[3], b[3];
        at3(C0, sg * r, N, a);
        at3(C1, sg * r, N, b);
        if (!line(a, b, P1, Q1, T1))
            return -1;
        return (h0 < 0.0) != (cy->orient == 1) ? 4 : 3;
    }
    double W[3], F0[3], F1[3];
    cross3(N, D, W);
    // Half the width of the section at each end. With r = 5 and an end centre at height 3 it is 4;
    // the clamp keeps a height slightly over r from giving a negative root.
    const double w0 = std::sqrt(std::max(r * r - h0 * h0, 0.0));
    const double w1 = std::sqrt(std::max(r * r - h1 * h1, 0.0));
    at3(C0, -h0, N, F0);
    at3(C1, -h1, N, F1);
    double a1[3], a2[3], b1[3], b2[3];
    at3(F0, w0, W, a1);
    at3(F0, -w0, W, a2);
    at3(F1, w1, W, b1);
    at3(F1, -w1, W, b2);
    if (cy->orient == -1) {
        for (int i = 0; i < 3; ++i) {
            std::swap(a1[i], b1[i]);
            std::swap(b2[i], a2[i]);
        }
    }
    double t[3];
    sub3(b1, a1, t);
    if (!unit3(t, t, KS_tol_mach10))
        return -1;
    copy3(a1, P1);
    copy3(b1, Q1);
    copy3(t, T1);
    copy3(a2, P2);
    copy3(b2, Q2);
    for (int i = 0; i < 3; ++i)
        T2[i] = -t[i];
    return 5;
}

// Classifies a plane against a bounded cone: -1 failure, 0 miss, 1 ellipse, 2 circle, 3 parabola,
// 4 hyperbola, 5 or 6 one touching ruling, 7 two rulings, 8 the apex alone, 9 a single touching
// point on an end circle. Codes 1 to 4, 8 and 9 use X; 5 to 7 use the line outputs.
int ks_xss_plcn_typ(const ks_pro_pln *pl, const ks_pro_cne *cn, double tol, double *P1,
                    double *Q1, double *T1, double *P2, double *Q2, double *T2, double *X)
{
    if (!finite_pln(pl) || !finite_cne(cn) || !std::isfinite(tol))
        return -1;
    Sink sink;
    sink.bind(P1, Q1, T1, P2, Q2, T2, X);
    if (cn->r0 < tol && cn->r1 < tol)
        return -1;
    // Walk from the smaller end f along d towards the larger end e.
    const bool exch = cn->r1 <= cn->r0;
    double f[3], e[3], d[3];
    copy3(exch ? cn->centre1 : cn->centre0, f);
    copy3(exch ? cn->centre0 : cn->centre1, e);
    for (int i = 0; i < 3; ++i)
        d[i] = exch ? -cn->axis[i] : cn->axis[i];
    const double rs = exch ? cn->r1 : cn->r0, rl = exch ? cn->r0 : cn->r1;
    const double L = cn->len;
    const double *N = pl->N;
    double wv[3];
    sub3(f, pl->P0, wv);
    const double m = dot3(wv, N);
    const double o = dot3(d, N);
    // Distance from f along d at which the axis meets the plane. HUGE_VAL stands for an axis
    // exactly parallel to the plane, so the range tests below treat it as beyond the far end.
    const double w = o != 0.0 ? -m / o : HUGE_VAL;
    const bool same_s = cn->orient == 1;

    // The plane is square to the axis, so the section is a circle about the axis. Its centre is
    // clamped to the segment because w may overshoot either end by up to tol, and it becomes the
    // apex when that end has no radius.
    if (std::fabs(o) > KS_tol_parall) {
        if (w < -tol || w > L + tol)
            return 0;
        at3(f, std::min(std::max(w, 0.0), L), d, X);
        if ((w < tol && rs < tol) || (w > L - tol && rl < tol))
            return 8;
        return 2;
    }

    // end_code writes points only when it finds a touching or crossing, so these start at zero.
    double C1[3] = {0, 0, 0}, C2[3] = {0, 0, 0}, F1[3] = {0, 0, 0}, F2[3] = {0, 0, 0};
    const int Dc = end_code(e, d, rl, pl, tol, C1, C2);
    int Gc;
    if (rs >= tol) {
        // Both ends are tested with the same d and N, so the first crossing point lies on the same
        // side in each. The ruling cases depend on this when they pair F1 with C1 and F2 with C2.
        Gc = end_code(f, d, rs, pl, tol, F1, F2);
        if (Gc < 3 || Gc > 7)
            return -1;
    } else if (m >= tol) {
        // An apex has no circle to test, so its height alone gives the wholly above or wholly
        // below code.
        Gc = 3;
    } else if (m <= -tol) {
        Gc = 7;
    } else {
        // The apex lies in the plane.
        copy3(f, X);
        if (Dc == 3 || Dc == 7)
            return 8;
        if (Dc == 4 || Dc == 6) {
            const double *a = f, *b = C1;
            // The ruling is built from f to the larger end; the exchange makes it run from the
            // record's centre0 end to its centre1 end in either case.
            if (exch)
                std::swap(a, b);
            if (!line(a, b, P1, Q1, T1))
                return -1;
            return (Dc == 4) != same_s ? 5 : 6;
        }
        if (Dc == 5) {
            // The two rulings run in opposite senses, one into the apex and one out of it. When
            // exch equals same_s both are reversed, so they stay opposed.
            const double *a1 = C1, *b1 = f, *a2 = f, *b2 = C2;
            if (exch == same_s) {
                std::swap(a1, b1);
                std::swap(a2, b2);
            }
            if (!line(a1, b1, P1, Q1, T1) || !line(a2, b2, P2, Q2, T2))
                return -1;
            return 7;
        }
        return -1;
    }
    if (Dc < 3 || Dc > 7)
        return -1;
    // The cone between its ends lies in the convex hull of the two end discs, so two ends wholly
    // on one side leave nothing to intersect.
    if ((Gc == 3 && Dc == 3) || (Gc == 7 && Dc == 7))
        return 0;
    // One end touches while the other stays clear on the same side, so the contact is the single
    // point on the touching circle.
    if ((Gc == 4 && Dc == 3) || (Gc == 6 && Dc == 7)) {
        copy3(F1, X);
        return 9;
    }
    if ((Dc == 4 && Gc == 3) || (Dc == 6 && Gc == 7)) {
        copy3(C1, X);
        return 9;
    }
    if ((Gc == 4 && Dc == 4) || (Gc == 6 && Dc == 6)) {
        const double *a = F1, *b = C1;
        if (exch)
            std::swap(a, b);
        if (!line(a, b, P1, Q1, T1))
            return -1;
        return (Dc == 4) != same_s ? 5 : 6;
    }
    // If each pair of end points shares a plane through the axis, the section consists of two
    // straight rulings. This must be settled before the conic test, which would otherwise give it
    // a conic code.
    if (Gc == 5 && Dc == 5 && on_generator_plane(e, d, C1, F1, tol) &&
        on_generator_plane(e, d, C2, F2, tol)) {
        const double *a1 = C1, *b1 = F1, *a2 = F2, *b2 = C2;
        if (exch == same_s) {
            std::swap(a1, b1);
            std::swap(a2, b2);
        }
        if (!line(a1, b1, P1, Q1, T1) || !line(a2, b2, P2, Q2, T2))
            return -1;
        return 7;
    }
    // A conic.
    if (std::fabs(o) > KS_tol_ortho && w > -KS_tol_mach10 && w < L + KS_tol_mach10) {
        at3(f, std::min(std::max(w, 0.0), L), d, X);
    } else {
        // No usable axis crossing, so X becomes the mean of the points where the end circles meet
        // the plane. A crossing end contributes two points and a touching end one; fewer than two
        // in all is a failure.
        double sum[3] = {0, 0, 0};
        int count = 0;
        auto add = [&](int code, const double *A, const double *B) {
            if (code < 4 || code > 6)
                return;
            for (int i = 0; i < 3; ++i)
                sum[i] += A[i];
            ++count;
            if (code == 5) {
                for (int i = 0; i < 3; ++i)
                    sum[i] += B[i];
                ++count;
            }
        };
        add(Gc, F1, F2);
        add(Dc, C1, C2);
        if (count < 2)
            return -1;
        for (int i = 0; i < 3; ++i)
            X[i] = sum[i] / count;
    }
    // sl is the tangent of the half angle, and k compares the plane's inclination to the axis with
    // that angle: below 1 is an ellipse, above 1 a hyperbola, about 1 a parabola. With sl = 1, o =
    // 0.8 gives k = 0.72 and o = 0.6 gives k = 1.28.
    const double sl = (rl - rs) / L;
    const double k = (sl * sl + 1.0) * (1.0 - o * o);
    if (k < 1.0 - KS_tol_mach10)
        return 1;
    if (k > 1.0 + KS_tol_mach10)
        return 4;
    return 3;
}

// Classifies a bounded cylinder against a sphere from the axial position f of the sphere's centre
// and its distance d from the axis. 0 is a miss or unusable input, 1 a general curve, 2 a touching
// point X, 3 or 4 a touching circle centred at P, and 5 to 7 one or two circles centred at P and
// Q.
int ks_xss_cysp_typ(const ks_pro_cyl *cy, const ks_pro_sph *sp, double tol, double *P,
                    double *Q, double *X)
{
    if (!finite_cyl(cy) || !finite_sph(sp) || !std::isfinite(tol))
        return 0;
    Sink sink;
    if (!P) P = sink.v[0];
    if (!Q) Q = sink.v[1];
    if (!X) X = sink.v[2];
    const double *C0 = cy->centre, *D = cy->axis, *Z = sp->centre;
    const double r = cy->radius, R = sp->radius, L = cy->len;
    double w[3], F[3];
    sub3(Z, C0, w);
    const double f = dot3(w, D);
    at3(C0, f, D, F);
    sub3(Z, F, w);
    const double d = norm3(w);
    if (d > r + R + tol)
        return 0;
    const bool same = cy->orient == sp->orient;
    if (d >= tol) {
        if (f < -tol || f > L + tol) {
            const double fp = f < 0.0 ? f : f - L;
            // The sphere's centre lies beyond an end, so its distance to the nearest point of that
            // end circle decides: |r - d| across and fp along the axis. With r = 2, d = 3 and fp =
            // -4 the square is 17, which R = 4.2 reaches.
            return (r - d) * (r - d) + fp * fp <= (R + tol) * (R + tol) ? 1 : 0;
        }
        // Touching from outside has d = r + R and from inside d + R = r. Either way the point is
        // on the wall in the direction of the sphere's centre; w has length d here, hence the
        // factor r / d.
        if (d > r + R - tol || std::fabs(d + R - r) < tol) {
            at3(F, r / d, w, X);
            return 2;
        }
        return d + R >= r - tol ? 1 : 0;
    }
    if (std::fabs(R - r) < tol) {
        if (f < -tol || f > L + tol)
            return 0;
        at3(C0, f, D, P);
        return same ? 3 : 4;
    }
    if (r < R) {
        // With its centre on the axis, the sphere cuts the wall in circles h to either side of f.
        // For R = 5, r = 3 and f = 2, h is 4 and the circles sit at -2 and 6; a cylinder of length
        // 10 keeps only the second.
        const double h = std::sqrt(R * R - r * r);
        double p1 = f - h, p2 = f + h;
        // Equal orientations exchange which circle goes to P and which to Q, so codes 5 and 6
        // depend on orientation as well as position.
        if (same)
            std::swap(p1, p2);
        const bool in1 = p1 > -tol && p1 < L + tol;
        const bool in2 = p2 > -tol && p2 < L + tol;
        if (in1)
            at3(C0, p1, D, P);
        if (in2)
            at3(C0, p2, D, Q);
        return in1 ? (in2 ? 7 : 5) : (in2 ? 6 : 0);
    }
    return 0;
}

// Classifies two spheres by centre distance c: 0 one inside the other or unusable input, 1 apart,
// 2 touching inside, 3 touching outside, 4 coincident, 5 a circle with centre P, normal T and
// radius *rho. *tA and *tB are set for code 5 only, and *rho only on the circle branch.
int ks_xss_spsp_typ(const ks_pro_sph *A, const ks_pro_sph *B, double tol, double *gap,
                    double *P, double *T, double *rho, int *tA, int *tB)
{
    Sink sink;
    double gap_l = 0.0, rho_l = 0.0;
    int tA_l = 0, tB_l = 0;
    if (!gap) gap = &gap_l;
    if (!P) P = sink.v[0];
    if (!T) T = sink.v[1];
    if (!rho) rho = &rho_l;
    if (!tA) tA = &tA_l;
    if (!tB) tB = &tB_l;
    if (!finite_sph(A) || !finite_sph(B) || !std::isfinite(tol))
        return 0;
    const double RA = A->radius, RB = B->radius;
    double v[3];
    sub3(B->centre, A->centre, v);
    const double c = norm3(v);
    *gap = std::fabs(RB - RA) + c;
    if (tol > *gap)
        return 4;
    // Concentric spheres of different radii never meet, and leaving here keeps c from being a
    // near-zero divisor below.
    if (c < tol)
        return 0;
    double U[3];
    for (int i = 0; i < 3; ++i)
        U[i] = v[i] / c;
    const double g = widened(RA + RB, 4.0);
    const double h = std::fabs(RA - RB);
    // The tests take c in ascending order, from inside through inner touching, crossing and outer
    // touching to apart, so each one relies on the earlier ones having failed.
    if (c < h - g)
        return 0;
    if (c < h + g) {
        // The smaller sphere touches the larger from inside, on the side
        // away from the larger one's centre.
        at3(A->centre, RA >= RB ? RA : -RA, U, P);
        copy3(U, T);
        return 2;
    }
    if (c < RA + RB - g) {
        // Signed distance from A's centre to the plane of the circle. For RA = 13, RB = 15 and c =
        // 14 it is 5, and the circle's radius is sqrt(169 - 25) = 12. It is negative when the
        // plane lies behind A's centre.
        const double b = ((RA - RB) * (RA + RB) + c * c) / (2.0 * c);
        at3(A->centre, b, U, P);
        const double r2 = RA * RA - b * b;
        copy3(U, T);
        if (std::fabs(r2) < KS_tol_dist2) {
            // The circle has shrunk to a point: external touching when it lies
            // between the centres.
            *rho = 0.0;
            return b > 0.0 && b < c ? 3 : 2;
        }
        *rho = std::sqrt(r2);
        if (A->orient == B->orient)
            for (int i = 0; i < 3; ++i)
                T[i] = -T[i];
        *tA = ks_circ_sph_typ(A, P, T, tol, KS_tol_ortho);
        *tB = ks_circ_sph_typ(B, P, T, tol, KS_tol_ortho);
        return 5;
    }
    if (c < RA + RB + g) {
        at3(A->centre, RA, U, P);
        copy3(U, T);
        return 3;
    }
    return 1;
}

// Classifies a plane against a sphere: 0 for a miss or unusable input, 4 for touching, otherwise
// the ks_circ_sph_typ code 1 to 3 of the section circle. For usable input P is the foot of the
// sphere's centre on the plane even on a miss, and *rho is zero unless there is a circle.
int ks_xss_plsp_typ(const ks_pro_pln *pl, const ks_pro_sph *sp, double tol, double *P,
                    double *rho)
{
    Sink sink;
    double rho_l = 0.0;
    if (!P) P = sink.v[0];
    if (!rho) rho = &rho_l;
    if (!finite_pln(pl) || !finite_sph(sp) || !std::isfinite(tol))
        return 0;
    const double R = sp->radius;
    double w[3];
    sub3(pl->P0, sp->centre, w);
    const double e = dot3(w, pl->N);
    const double g = widened(R, 8.0);
    int code;
    // e runs through five bands, and the order of the tests makes each upper bound sufficient. For
    // R = 10, e = 6 falls in the middle band and gives a circle of radius 8, while e near -10 or
    // 10 gives touching.
    if (e < -R - g)
        code = 0;
    else if (e < g - R)
        code = 4;
    else if (e < R - g)
        code = 1;
    else if (e < R + g)
        code = 4;
    else
        code = 0;
    at3(sp->centre, e, pl->N, P);
    if (code != 1) {
        *rho = 0.0;
        return code;
    }
    *rho = std::sqrt(std::max(R * R - e * e, 0.0));
    return ks_circ_sph_typ(sp, P, pl->N, tol, KS_tol_ortho);
}

// Tells how a circle centred at P with normal T lies relative to the sphere's axis: 2 when it runs
// square to the axis, 3 when its plane holds both poles, 1 for anything else, including unusable
// input.
int ks_circ_sph_typ(const ks_pro_sph *sp, const double *P, const double *T, double tol,
                    double tau)
{
    if (!finite_sph(sp) || !P || !T || !fin3(P) || !fin3(T) || !std::isfinite(tol) ||
        !std::isfinite(tau))
        return 1;
    const double c = std::fabs(dot3(sp->axis, T));
    if (c > 1.0 - 0.5 * tau * tau)
        return 2;
    // Unless the axis is nearly perpendicular to T, the circle's plane cannot contain it, so the
    // pole test is skipped.
    if (c >= tau)
        return 1;
    double N[3], S[3], w[3];
    at3(sp->centre, sp->radius, sp->axis, N);
    at3(sp->centre, -sp->radius, sp->axis, S);
    sub3(N, P, w);
    const double dn = std::fabs(dot3(w, T));
    sub3(S, P, w);
    const double ds = std::fabs(dot3(w, T));
    return dn <= tol && ds <= tol ? 3 : 1;
}

// Intersects the circle with centre M, unit axis A and radius rho with the plane through O with
// normal N. Returns the number of points; X needs room for six doubles, of which one point fills
// three and no point none.
int ks_x_circ_ipl(const double *M, const double *A, double rho, const double *O,
                  const double *N, double partol, double tol, double *X)
{
    if (!M || !A || !O || !N || !X || !fin3(M) || !fin3(A) || !fin3(O) || !fin3(N) ||
        !std::isfinite(rho) || !(rho > 0.0) || !std::isfinite(partol) || !std::isfinite(tol))
        return 0;
    double W[3];
    // W is the part of N lying in the circle's plane, the direction in which that plane climbs
    // fastest over the other. Its length tends to zero as the planes become parallel, where no
    // distinct points exist.
    at3(N, -dot3(N, A), A, W);
    if (norm3(W) < partol || !unit3(W, W, 0.0))
        return 0;
    const double g = std::max(KS_tol_dist, tol * tol / (8.0 * rho));
    double w[3];
    sub3(O, M, w);
    // Signed distance from M along W to the line common to both planes; comparing it with rho then
    // settles the number of points.
    const double h = dot3(w, N) / dot3(W, N);
    if (!std::isfinite(h) || std::fabs(h) > rho + g)
        return 0;
    if (std::fabs(h) > rho - g) {
        at3(M, h > 0.0 ? rho : -rho, W, X);
        return 1;
    }
    double V[3], K[3];
    cross3(A, W, V);
    // Half the chord, so rho = 5 and h = 3 give points 4 to either side of K. The point along V =
    // A x W always comes first, an order callers may use to match points of coaxial circles.
    const double s = std::sqrt(rho * rho - h * h);
    at3(M, h, W, K);
    at3(K, s, V, X);
    at3(K, -s, V, X + 3);
    return 2;
}

} // extern "C"
