// Cone/cone and cylinder/cone intersections traced by the angle of the
// (first) cone's generators: two branches, the two roots of a quadratic
// along each generator.
#include <cmath>
#include <cstring>

#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/angle_rooter.h"
#include "surface_intersect/analytic/knot_curve_crossings.h"
#include "surface_intersect/records/point_array_test.h"
#include "surface_intersect/analytic/quadric_pairs.h"
#include "surface_intersect/analytic/quadric_pairs_internal.h"
#include "surface_intersect/curves/traced_curve_fit.h"

namespace {

using namespace ks_qp;

// <p, q> of the other surface's quadratic form (kB = 0 for a cylinder).
double prod(const ks_xqq_data *d, const double *p, const double *q)
{
    return p[0] * q[0] + p[1] * q[1] - d->kB * d->kB * p[2] * q[2];
}

// The quadratic along the generator at theta and its theta-derivatives.
struct Quad {
    double D[3], dD[3];
    double E, dE, ddE, G, dG, ddG, F;
    double disc, ddisc, dddisc;
};

void quad(const ks_xqq_data *d, double theta, Quad *q)
{
    cone_dir(d, theta, q->D, q->dD);
    double ddD[3];
    const double s = std::sin(theta), c = std::cos(theta);
    for (int i = 0; i < 3; ++i)
        ddD[i] = -d->kA * (s * d->e1[i] + c * d->e2[i]);
    q->E = prod(d, q->D, q->D);
    q->dE = 2.0 * prod(d, q->D, q->dD);
    q->ddE = 2.0 * prod(d, q->dD, q->dD) + 2.0 * prod(d, q->D, ddD);
    q->G = prod(d, d->av, q->D);
    q->dG = prod(d, d->av, q->dD);
    q->ddG = prod(d, d->av, ddD);
    q->F = prod(d, d->av, d->av) - d->R * d->R;
    q->disc = q->G * q->G - q->F * q->E;
    q->ddisc = 2.0 * q->G * q->dG - q->F * q->dE;
    q->dddisc = 2.0 * q->dG * q->dG + 2.0 * q->G * q->ddG - q->F * q->ddE;
}

// E this small: the generator runs (nearly) along the other surface, one
// root goes off to infinity and the other stays finite.
const double kSmallE = 1e-8;

// The finite root F / (-G - sgn(G) sqrt disc) and its derivative; false
// when there is none (G and disc vanish with E: the generator lies on the
// other surface or misses it).
bool finite_root(const Quad &q, double *lambda, double *dlambda)
{
    const double sd = q.disc > 0.0 ? std::sqrt(q.disc) : 0.0;
    const double sg = q.G >= 0.0 ? 1.0 : -1.0;
    const double den = -q.G - sg * sd;
    if (!(std::fabs(den) > 1e-300))
        return false;
    *lambda = q.F / den;
    if (dlambda) {
        const double dden = -q.dG - (sd > 0.0 ? sg * q.ddisc / (2.0 * sd) : 0.0);
        *dlambda = -q.F * dden / (den * den);
    }
    return std::isfinite(*lambda);
}

// lambda of branch sign at theta; false when there is no real point.  The
// members differ in their tolerances: the cone/cone double root lies below
// KS_tol_dist2 max(E, 1) (its tangent's below KS_tol_mach), the
// cylinder/cone ones below 1e-8.
bool branch_lambda(const Quad &q, int sign, bool cone, double *lambda)
{
    if (q.disc < -1e-8)
        return false;
    if (std::fabs(q.E) < kSmallE)
        return finite_root(q, lambda, nullptr);
    const double dbl = cone ? KS_tol_dist2 * (q.E > 1.0 ? q.E : 1.0) : 1e-8;
    if (q.disc < dbl)
        *lambda = -q.G / q.E;
    else
        *lambda = (sign * std::sqrt(q.disc) - q.G) / q.E;
    return std::isfinite(*lambda);
}

int point_of(double theta, const ks_xqq_data *d, double *P, int sign, bool cone)
{
    Quad q;
    quad(d, theta, &q);
    double lambda;
    if (!branch_lambda(q, sign, cone, &lambda)) {
        if (cone)
            P[0] = P[1] = P[2] = 0.0;
        return 0;
    }
    const double p[3] = {d->av[0] + lambda * q.D[0], d->av[1] + lambda * q.D[1],
                         d->av[2] + lambda * q.D[2]};
    from_frame(d, p, P);
    return 1;
}

int tangent_of(double theta, const ks_xqq_data *d, double *T, int sign, bool cone)
{
    T[0] = T[1] = T[2] = 0.0;
    Quad q;
    quad(d, theta, &q);
    if (q.disc < -1e-8)
        return 0;
    const double tol = cone ? KS_tol_mach : 1e-8;
    double t[3] = {0.0, 0.0, 0.0};
    double lambda = 0.0, dl = 0.0;
    bool along_D = false;
    if (std::fabs(q.E) < kSmallE) {
        if (!finite_root(q, &lambda, &dl))
            return 0;
    } else if (q.disc > tol) {
        const double sd = std::sqrt(q.disc);
        lambda = (sign * sd - q.G) / q.E;
        dl = ((sign * q.ddisc / (2.0 * sd) - q.dG) * q.E - (sign * sd - q.G) * q.dE) /
             (q.E * q.E);
    } else if (q.ddisc < -tol || q.ddisc > tol) {
        // The point runs off along the generator where the branches part.
        const double s = q.ddisc < 0.0 ? -sign : sign;
        for (int i = 0; i < 3; ++i)
            t[i] = s * q.D[i];
        along_D = true;
    } else {
        // A branch-meeting angle: the one-sided limit into the piece.
        lambda = -q.G / q.E;
        const double rm = std::sqrt(std::fabs(q.dddisc / 2.0));
        if (theta == d->t_start)
            dl = ((sign * rm - q.dG) * q.E + q.G * q.dE) / (q.E * q.E);
        else if (theta == d->t_end)
            dl = ((-sign * rm - q.dG) * q.E + q.G * q.dE) / (q.E * q.E);
        else
            lambda = dl = 0.0;
    }
    if (!along_D)
        for (int i = 0; i < 3; ++i)
            t[i] = dl * q.D[i] + lambda * q.dD[i];
    double W[3];
    for (int i = 0; i < 3; ++i)
        W[i] = t[0] * d->ex[i] + t[1] * d->ey[i] + t[2] * d->ez[i];
    if (!finite3(W))
        return 0;
    if (cone) {
        ks_V_unit_eps(W, T, 3, KS_tol_mach);
    } else {
        const double len = std::sqrt(dot3(W, W));
        if (len > 1e-8)
            for (int i = 0; i < 3; ++i)
                T[i] = W[i] / len;
    }
    return 1;
}

void theta_of(const ks_xqq_data *d, const double *pts, int n, double *angles, int *count,
              bool cone)
{
    int m = 0;
    for (int k = 0; k < n; ++k) {
        double p[3];
        to_frame(d, pts + 3 * k, p);
        const double r[3] = {p[0] - d->av[0], p[1] - d->av[1], p[2] - d->av[2]};
        const double s = dot3(r, d->e1), c = dot3(r, d->e2);
        if (std::fabs(s) < 1e-8 && std::fabs(c) < 1e-8) {
            if (cone)
                angles[m++] = 0.0;
        } else {
            angles[m++] = std::atan2(s, c);
        }
    }
    *count = m;
}

// disc(theta) = P(cos theta) + sin theta Q(cos theta); its roots where
// |disc| < 1e-6 are appended.
void meeting_angles(const ks_xqq_data *d, double *angles, int *count)
{
    const double kA = d->kA;
    const double Gw = prod(d, d->av, d->w);
    const double c1 = kA * prod(d, d->av, d->e1), c2 = kA * prod(d, d->av, d->e2);
    const double F = prod(d, d->av, d->av) - d->R * d->R;
    const double Eww = prod(d, d->w, d->w), Ew1 = prod(d, d->w, d->e1),
                 Ew2 = prod(d, d->w, d->e2);
    const double E11 = prod(d, d->e1, d->e1), E12 = prod(d, d->e1, d->e2),
                 E22 = prod(d, d->e2, d->e2);
    const double P[3] = {Gw * Gw + c1 * c1 - F * (Eww + kA * kA * E11),
                         2.0 * Gw * c2 - 2.0 * F * kA * Ew2,
                         c2 * c2 - c1 * c1 - F * kA * kA * (E22 - E11)};
    const double Q[2] = {2.0 * Gw * c1 - 2.0 * F * kA * Ew1, 2.0 * c1 * c2 - 2.0 * F * kA * kA * E12};
    double buf[12];
    const int r = ks_ssx_rooter(P, 2, Q, 1, buf);
    for (int k = 0; k < r && k < 12; ++k) {
        Quad q;
        quad(d, buf[k], &q);
        if (std::fabs(q.disc) < 1e-6)
            angles[(*count)++] = buf[k];
    }
}

int pcrv_of(double theta, void *data, double *P, double *T, bool cone)
{
    const ks_xqq_data *d = static_cast<const ks_xqq_data *>(data);
    double X[3];
    if (!point_of(theta, d, X, d->sign, cone))
        return 1;
    if (P)
        std::memcpy(P, X, sizeof X);
    if (T)
        tangent_of(theta, d, T, d->sign, cone);
    return 0;
}

// ------------------------------------------------------------ the driver

enum LineCase { kGeneral, kCommonApex, kApexLines, kRulingLine };

struct Pair {
    ks_surface *gen; // the traced cone
    ks_surface *oth; // the other cone, or the cylinder
    bool cone;       // cone/cone (else cylinder/cone)
    double apex[3];  // the traced cone's apex
};

// Whether P lies on both bounded surfaces within 1e-7.
bool on_both(const Pair &m, const double *P, int *err)
{
    double X[3] = {P[0], P[1], P[2]};
    double u = 0.0, v = 0.0;
    const int onG = ks_pnt_on_cne(m.gen, X, &u, &v, 1e-7, err);
    if (*err || !onG)
        return false;
    double Y[3] = {P[0], P[1], P[2]};
    const int onO = m.cone ? ks_pnt_on_cne(m.oth, Y, &u, &v, 1e-7, err)
                           : ks_pnt_on_cyl(m.oth, Y, &u, &v, 1e-7, err);
    return !*err && onO;
}

// The line of a shared ruling: from the first to the second crossing point
// in angle order (2 to 4 points).  1, 0 on refused memory, -1 for counts
// without a defined line.
int ruling_line(const double *pts, const double *ang, int n, ks_curve *crv)
{
    if (n < 2 || n > 4)
        return -1;
    int order[4];
    ks_heap_sort_dk(ang, order, n);
    // The crossing points are distinct: no line means refused memory.
    ks_spline *bs = ks_bs_line_2pt(pts + 3 * order[0], pts + 3 * order[1], 3);
    return bs && append_bs(crv, bs) ? 1 : 0;
}

// ------------------------------------------- apexes on each other's cone
//
// With each apex on the other's cone the line through both apexes lies on
// both cones, and along every generator of A the quadratic has the root
// lambda = 0 (A's apex: F = 0).  Besides that line the cones meet in the
// curve of the other root, lambda = -2 G / E, which runs through both
// apexes: A's where G vanishes a second time, B's on the shared generator
// (angle t0), where G and E vanish together.  Dividing the differences of G
// and E from their values at t0 by 2 sin((theta - t0) / 2) gives, with
// m = (theta + t0) / 2,
//   lambda = -2 <av, D'(m)> / <D'(m), D(theta) + D(t0)>,
// which suffers no cancellation near t0.  Where the cones touch along the
// shared line both of these vanish at t0 as well (the line counts twice and
// the rest is a conic); a second division, by 2 sin((theta - t0) / 4),
// gives with p = (theta + 3 t0) / 4 and q = (theta - t0) / 4
//   lambda = -2 <av, D''(p)> / (<D''(p), D(theta) + D(t0)>
//                               + 2 cos q <D'(t0), D'(m)>).

struct Residual {
    ks_xqq_data d; // the traced cone's generators in B's frame
    double t0;     // angle of the shared generator
    bool touching; // the cones touch along the shared line
};

// The theta-derivatives D' and D'' of the generator direction at t.
void cone_dir_derivs(const ks_xqq_data *d, double t, double *d1, double *d2)
{
    const double s = std::sin(t), c = std::cos(t);
    for (int i = 0; i < 3; ++i) {
        d1[i] = d->kA * (c * d->e1[i] - s * d->e2[i]);
        d2[i] = -d->kA * (s * d->e1[i] + c * d->e2[i]);
    }
}

// lambda of the curve at theta and its derivative, with the generator
// direction D and its derivative dD there; false where the curve runs off
// to infinity (the generator parallel to one of B).
bool residual_lambda(const Residual &r, double theta, double *D, double *dD, double *lambda,
                     double *dlambda)
{
    const ks_xqq_data *d = &r.d;
    double D0[3], S[3], d1m[3], d2m[3];
    cone_dir(d, theta, D, dD);
    cone_dir(d, r.t0, D0, nullptr);
    for (int i = 0; i < 3; ++i)
        S[i] = D[i] + D0[i];
    cone_dir_derivs(d, 0.5 * (theta + r.t0), d1m, d2m);
    // lambda = -2 N / M; the derivatives by theta: m moves at half its
    // rate, p at a quarter, and the third derivative of D is -D'.
    double N, M, dN, dM;
    if (!r.touching) {
        N = prod(d, d->av, d1m);
        M = prod(d, d1m, S);
        dN = 0.5 * prod(d, d->av, d2m);
        dM = 0.5 * prod(d, d2m, S) + prod(d, d1m, dD);
    } else {
        double d1p[3], d2p[3], d10[3], d20[3];
        cone_dir_derivs(d, 0.25 * (theta + 3.0 * r.t0), d1p, d2p);
        cone_dir_derivs(d, r.t0, d10, d20);
        const double q = 0.25 * (theta - r.t0);
        const double cq = std::cos(q), sq = std::sin(q);
        const double g = prod(d, d10, d1m);
        N = prod(d, d->av, d2p);
        M = prod(d, d2p, S) + 2.0 * cq * g;
        dN = -0.25 * prod(d, d->av, d1p);
        dM = -0.25 * prod(d, d1p, S) + prod(d, d2p, dD) - 0.5 * sq * g +
             cq * prod(d, d10, d2m);
    }
    if (M == 0.0)
        return false;
    *lambda = -2.0 * N / M;
    *dlambda = -2.0 * (dN * M - N * dM) / (M * M);
    return std::isfinite(*lambda) && std::isfinite(*dlambda);
}

// Point-and-tangent evaluator of the curve for the traced-curve fitter: 0,
// or 1 where there is no point.
int residual_pcrv(double theta, void *data, double *P, double *T)
{
    const Residual *r = static_cast<const Residual *>(data);
    double D[3], dD[3], lambda, dl;
    if (!residual_lambda(*r, theta, D, dD, &lambda, &dl))
        return 1;
    const ks_xqq_data *d = &r->d;
    if (P) {
        const double p[3] = {d->av[0] + lambda * D[0], d->av[1] + lambda * D[1],
                             d->av[2] + lambda * D[2]};
        from_frame(d, p, P);
    }
    if (T) {
        const double t[3] = {dl * D[0] + lambda * dD[0], dl * D[1] + lambda * dD[1],
                             dl * D[2] + lambda * dD[2]};
        double W[3];
        for (int i = 0; i < 3; ++i)
            W[i] = t[0] * d->ex[i] + t[1] * d->ey[i] + t[2] * d->ez[i];
        T[0] = T[1] = T[2] = 0.0;
        ks_V_unit_eps(W, T, 3, KS_tol_mach);
    }
    return 0;
}

// The residual curve of the branch record d (generators of A in B's
// frame): the shared generator is the one along -av, which runs through
// B's apex (the frame's origin); the cones touch along it when
// E'(t0) = 2 <D(t0), D'(t0)> vanishes (to 1e-7 of its terms).
void residual_setup(const ks_xqq_data *d, Residual *r)
{
    r->d = *d;
    const double v[3] = {-d->av[0], -d->av[1], -d->av[2]};
    // v = mu D(t0) for some mu, and D . w = 1, so mu = v . w.
    const double f = d->kA * dot3(v, d->w) < 0.0 ? -1.0 : 1.0;
    r->t0 = std::atan2(f * dot3(v, d->e1), f * dot3(v, d->e2));
    double D0[3], d10[3], d20[3];
    cone_dir(d, r->t0, D0, nullptr);
    cone_dir_derivs(d, r->t0, d10, d20);
    const double scale = std::sqrt(dot3(D0, D0) * dot3(d10, d10)) * (1.0 + d->kB * d->kB);
    r->touching = std::fabs(prod(d, D0, d10)) <= 1e-7 * scale;
}

// One traced branch: its point-and-tangent evaluator with its data, the
// record that receives each piece's start and end angle, and whether its
// pieces are fitted from their end angle down to their start.
struct Branch {
    ks_pcrv_fn fn;
    void *data;
    ks_xqq_data *rec;
    bool backward;
};

// Squared distance of P from the line through VA and VB (distinct), and
// P's position along it from VA towards VB.
double off_line2(const double *P, const double *VA, const double *VB, double *along)
{
    double u[3] = {VB[0] - VA[0], VB[1] - VA[1], VB[2] - VA[2]};
    const double len = std::sqrt(dot3(u, u));
    for (int i = 0; i < 3; ++i)
        u[i] /= len;
    const double q[3] = {P[0] - VA[0], P[1] - VA[1], P[2] - VA[2]};
    const double t = dot3(q, u);
    if (along)
        *along = t;
    return dot3(q, q) - t * t;
}

// The segments of the line through both apexes where it lies on both
// bounded cones: the crossing points on it (within KS_tol_dist), joined in
// their order along it (2 or 4 of them; none gives nothing).  1, 0 on
// refused memory, -1 for counts without a defined pairing.
int apex_line_segments(const double *knt, int n, const double *VA, const double *VB,
                       ks_curve *crv)
{
    double lp[12], key[4];
    int nl = 0;
    for (int k = 0; k < n; ++k) {
        const double *P = knt + 3 * k;
        double t;
        if (off_line2(P, VA, VB, &t) > KS_tol_dist2)
            continue;
        if (nl == 4)
            return -1;
        std::memcpy(lp + 3 * nl, P, 3 * sizeof(double));
        key[nl++] = t;
    }
    return lines_from_points(lp, key, nl, nullptr, crv);
}

// Steps shared by both members once the two branch records are set up.
// extra: angles to add to the list (nextra of them, at most 4).
int trace2(KS_XSS_3D_HEADER *hdr, const Pair &m, ks_xqq_data *dd, LineCase lc,
           const double *extra, int nextra, int *err)
{
    double ftol = hdr->ftol;
    if (!std::isfinite(ftol))
        return 0;
    if (ftol < KS_tol_dist)
        ftol = KS_tol_dist;

    Tables tb;
    int kerr = 0;
    const int n = ks_srf_srf_knt_crvs(m.gen, m.oth, tb.knt, &kerr);
    if (kerr) {
        *err = kerr;
        return 0;
    }
    // Room for the crossing points' angles, the extra angles, 12 meeting
    // angles and the closing one.
    tb.ang = table<double>((size_t)n + 4 + 12 + 1, &tb.ang_bytes);
    if (!tb.ang) {
        *err = 3;
        return 0;
    }

    if (lc == kCommonApex || lc == kRulingLine) {
        // Angles aligned with the crossing points: a point without an angle
        // is dropped from the pairing.
        int np = 0;
        for (int k = 0; k < n; ++k) {
            int c = 0;
            if (m.cone)
                ks_cne_cne_theta(dd, tb.knt + 3 * k, 1, tb.ang + np, &c);
            else
                ks_cyl_cne_theta(dd, tb.knt + 3 * k, 1, tb.ang + np, &c);
            if (c == 1) {
                if (np != k)
                    std::memcpy(tb.knt + 3 * np, tb.knt + 3 * k, 3 * sizeof(double));
                ++np;
            }
        }
        // No crossing point: nothing to join, left to the general method.
        if (np == 0)
            return 0;
        ks_curve *crv = ks_bld_crv(3);
        if (!crv) {
            *err = 3;
            return 0;
        }
        const int r = lc == kRulingLine
                          ? ruling_line(tb.knt, tb.ang, np, crv)
                          : lines_from_points(tb.knt, tb.ang, np,
                                              lc == kCommonApex ? m.apex : nullptr, crv);
        return settle_lines(hdr, crv, r, err);
    }

    ks_curve *crv = ks_bld_crv(3);
    if (!crv) {
        *err = 3;
        return 0;
    }
    auto fail = [&](int code) {
        ks_db_crv(&crv);
        if (code)
            *err = code;
        return 0;
    };

    Branch br[2];
    int nb = 0;
    Residual res;
    int count = 0;
    if (m.cone)
        ks_cne_cne_theta(dd, tb.knt, n, tb.ang, &count);
    else
        ks_cyl_cne_theta(dd, tb.knt, n, tb.ang, &count);
    if (lc == kApexLines) {
        // The shared line, then the curve that the cones have besides it,
        // traced by its own root from the shared generator round; the
        // crossing points on the line give the angle t0, where the curve
        // passes B's apex.
        const int r = apex_line_segments(tb.knt, n, m.apex, dd[0].O, crv);
        if (r <= 0)
            return fail(r == 0 ? 3 : 0);
        residual_setup(&dd[0], &res);
        tb.ang[count++] = res.t0;
        br[nb++] = Branch{residual_pcrv, &res, &res.d, false};
    } else {
        for (int k = 0; k < nextra && k < 4; ++k)
            tb.ang[count++] = extra[k];
        meeting_angles(dd, tb.ang, &count);
        const ks_pcrv_fn fn = m.cone ? ks_cne_cne_pcrv : ks_cyl_cne_pcrv;
        br[nb++] = Branch{fn, &dd[0], &dd[0], false};
        br[nb++] = Branch{fn, &dd[1], &dd[1], true};
    }
    // The crossing points' angles come from atan2, the others from [0, 2 pi]:
    // one turn, [-pi, pi], for all before they are ordered, or the list
    // would run past its closing angle.
    for (int k = 0; k < count; ++k)
        tb.ang[k] = std::remainder(tb.ang[k], kTwoPi);
    // With no angle at all the list starts at 0: [0, 2 pi].
    const int kept = close_angle_list(tb.ang, count);

    // An on-surface list of up to kept indices per branch; piece ends (at
    // most two per piece of each branch) then lone points (at most one per
    // angle and branch).
    tb.idx = table<int>(2 * (size_t)kept, &tb.idx_bytes);
    tb.pts = table<double>(3 * ((size_t)kept * 6 + 1), &tb.pts_bytes);
    if (!tb.idx || !tb.pts)
        return fail(3);
    auto Q = [](const Branch &b, double t, double *P) { return b.fn(t, b.data, P, nullptr) == 0; };

    int non[2] = {0, 0};
    int *lst[2] = {tb.idx, tb.idx + kept};
    for (int j = 0; j < kept; ++j)
        for (int b = 0; b < nb; ++b) {
            double P[3];
            if (!Q(br[b], tb.ang[j], P))
                continue;
            const bool on = on_both(m, P, err);
            if (*err)
                return fail(0);
            if (on)
                lst[b][non[b]++] = j;
        }

    int nend = 0;
    for (int b = 0; b < nb; ++b)
        for (int k = 0; k + 1 < non[b]; ++k) {
            const Branch &B = br[b];
            const double ta = tb.ang[lst[b][k]], tb_ = tb.ang[lst[b][k + 1]];
            B.rec->t_start = ta;
            B.rec->t_end = tb_;
            double M[3];
            if (!Q(B, 0.5 * (ta + tb_), M))
                continue;
            const bool on = on_both(m, M, err);
            if (*err)
                return fail(0);
            if (!on)
                continue;
            if (!m.cone) {
                const double dv[3] = {M[0] - m.apex[0], M[1] - m.apex[1], M[2] - m.apex[2]};
                if (dot3(dv, dv) <= 1e-14)
                    continue;
            }
            int ferr = 0;
            ks_spline *bs = ks_bs_fit_pcrv(B.backward ? tb_ : ta, B.backward ? ta : tb_, B.fn,
                                           B.data, ftol, &ferr);
            if (ferr) {
                ks_db_bs(&bs);
                return fail(ferr);
            }
            if (!append_bs(crv, bs))
                return fail(3);
            const double ends[2] = {ta, tb_};
            for (int e = 0; e < 2; ++e) {
                if (!Q(B, ends[e], tb.pts + 3 * nend))
                    continue;
                if (ks_q_new_pt_in_array(tb.pts, nend))
                    ++nend;
            }
        }

    // Lone points: on both surfaces, new against every end and each other.
    int nall = nend;
    for (int j = 0; j < kept; ++j)
        for (int b = 0; b < nb; ++b) {
            if (!Q(br[b], tb.ang[j], tb.pts + 3 * nall))
                continue;
            // Where the further curve meets the line through both apexes its
            // point on both cones lies on the line's segments already.
            if (lc == kApexLines &&
                off_line2(tb.pts + 3 * nall, m.apex, dd[0].O, nullptr) <= KS_tol_dist2)
                continue;
            const bool on = on_both(m, tb.pts + 3 * nall, err);
            if (*err)
                return fail(0);
            if (on && ks_q_new_pt_in_array(tb.pts, nall))
                ++nall;
        }

    return settle_curve(hdr, crv, tb.pts + 3 * nend, nall - nend, err);
}

// The generators of cone g in the frame already in d: apex, reversed axis
// and its completion, slope.
void set_generators(ks_xqq_data *d, const ConeGeom &g)
{
    d->kA = g.k;
    to_frame(d, g.V, d->av);
    const double na[3] = {-g.a[0], -g.a[1], -g.a[2]};
    double wf[3];
    dir_to_frame(d, na, wf);
    ks_V_basis_3d(wf, d->w, d->e1, d->e2);
}

} // namespace

// ------------------------------------------------------------ cone/cone

int ks_cne_cne_pcrv_Q(double theta, const ks_xqq_data *data, double *P, int sign)
{
    return point_of(theta, data, P, sign, true);
}

int ks_cyl_cne_pcrv_Q(double theta, const ks_xqq_data *data, double *P, int sign)
{
    return point_of(theta, data, P, sign, false);
}

int ks_cne_cne_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int sign)
{
    return tangent_of(theta, data, T, sign, true);
}

int ks_cyl_cne_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int sign)
{
    return tangent_of(theta, data, T, sign, false);
}

void ks_cne_cne_theta(const ks_xqq_data *data, const double *pts, int n, double *angles,
                      int *count)
{
    theta_of(data, pts, n, angles, count, true);
}

void ks_cyl_cne_theta(const ks_xqq_data *data, const double *pts, int n, double *angles,
                      int *count)
{
    theta_of(data, pts, n, angles, count, false);
}

void ks_cne_cne_bnd(const ks_xqq_data *data, double *angles, int *count)
{
    meeting_angles(data, angles, count);
}

void ks_cyl_cne_bnd(const ks_xqq_data *data, double *angles, int *count)
{
    meeting_angles(data, angles, count);
}

int ks_cne_cne_pcrv(double theta, void *data, double *P, double *T)
{
    return pcrv_of(theta, data, P, T, true);
}

int ks_cyl_cne_pcrv(double theta, void *data, double *P, double *T)
{
    return pcrv_of(theta, data, P, T, false);
}

int ks_cyl_cne_case(const double *V, const double *aV, const double *Q, const double *aQ,
                    double R, double s)
{
    if (!V || !aV || !Q || !aQ)
        return 0;
    double M[3];
    if (!ks_x_ray_ray(V, aV, Q, aQ, M, 3))
        return 0;
    const double r[3] = {V[0] - Q[0], V[1] - Q[1], V[2] - Q[2]};
    const double along = dot3(r, aQ);
    const double d2 = dot3(r, r) - along * along;
    if (!(std::fabs(d2 - R * R) <= 1e-7))
        return 0;
    const double c = dot3(aV, aQ);
    return std::fabs(1.0 - c * c - s * s) <= 1e-7 ? 1 : 0;
}

int ks_x_cne_cne(KS_XSS_3D_HEADER *hdr, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!hdr || !hdr->srfA || !hdr->srfB)
        return 0;
    if (ks_get_srf_type(hdr->srfA) != 3 || ks_get_srf_type(hdr->srfB) != 3)
        return 0;
    int perr = 0;
    const auto *ca = static_cast<const ks_pro_cne *>(ks_get_srf_pro(hdr->srfA, &perr));
    if (perr || !ca)
        return 0;
    const auto *cb = static_cast<const ks_pro_cne *>(ks_get_srf_pro(hdr->srfB, &perr));
    if (perr || !cb)
        return 0;
    ConeGeom A, B;
    if (!cone_geom(ca, &A) || !cone_geom(cb, &B))
        return 0;

    ks_xqq_data dd[2];
    std::memset(dd, 0, sizeof dd);
    ks_xqq_data &d = dd[0];
    d.srf0 = hdr->srfA;
    d.srf1 = hdr->srfB;
    d.kB = B.k;
    const double ez[3] = {-B.a[0], -B.a[1], -B.a[2]};
    ks_V_basis_3d(ez, d.ez, d.ex, d.ey);
    std::memcpy(d.O, B.V, sizeof d.O);
    set_generators(&d, A);
    d.sign = 1;
    dd[1] = d;
    dd[1].sign = -1;

    Pair m;
    m.gen = hdr->srfA;
    m.oth = hdr->srfB;
    m.cone = true;
    std::memcpy(m.apex, A.V, sizeof m.apex);

    const double VAB[3] = {A.V[0] - B.V[0], A.V[1] - B.V[1], A.V[2] - B.V[2]};
    const double dAB = std::sqrt(dot3(VAB, VAB));
    LineCase lc = kGeneral;
    if (dAB <= 1e-7) {
        lc = kCommonApex;
    } else {
        if (std::fabs(A.r0) < 1e-7) {
            // The first cone runs into its apex at a point of the second.
            double X[3] = {A.V[0], A.V[1], A.V[2]};
            double u = 0.0, v = 0.0;
            int oerr = 0;
            const int on = ks_pnt_on_cne(hdr->srfB, X, &u, &v, 1e-7, &oerr);
            if (oerr) {
                *err = oerr;
                return 0;
            }
            if (on)
                return 0;
        }
        // Each apex on the other's (infinite) cone.
        const double sA2 = A.k * A.k / (1.0 + A.k * A.k), sB2 = B.k * B.k / (1.0 + B.k * B.k);
        const double gB = dot3(VAB, d.ez) / dAB;
        const double gA = dot3(VAB, A.a) / dAB; // (VB - VA) . (-aA)
        if (std::fabs(1.0 - sB2 - gB * gB) < 1e-7 && std::fabs(1.0 - sA2 - gA * gA) < 1e-7)
            lc = kApexLines;
    }
    return trace2(hdr, m, dd, lc, nullptr, 0, err);
}

int ks_x_cyl_cne(KS_XSS_3D_HEADER *hdr, int swap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!hdr || !hdr->srfA || !hdr->srfB)
        return 0;
    ks_surface *cyl = swap ? hdr->srfB : hdr->srfA;
    ks_surface *cne = swap ? hdr->srfA : hdr->srfB;
    if (ks_get_srf_type(cyl) != 2 || ks_get_srf_type(cne) != 3)
        return 0;
    int perr = 0;
    const auto *cy = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(cyl, &perr));
    if (perr || !cy)
        return 0;
    const auto *cn = static_cast<const ks_pro_cne *>(ks_get_srf_pro(cne, &perr));
    if (perr || !cn)
        return 0;
    if (!finite3(cy->centre) || !finite3(cy->axis) || !std::isfinite(cy->radius) ||
        cy->radius <= 0.0)
        return 0;
    ConeGeom g;
    if (!cone_geom(cn, &g))
        return 0;

    ks_xqq_data dd[2];
    std::memset(dd, 0, sizeof dd);
    ks_xqq_data &d = dd[0];
    d.srf0 = cne;
    d.srf1 = cyl;
    d.kB = 0.0;
    d.R = cy->radius;
    ks_V_basis_3d(cy->axis, d.ez, d.ex, d.ey);
    if (dot3(d.ez, d.ez) < 0.5)
        return 0;
    std::memcpy(d.O, cy->centre, sizeof d.O);
    set_generators(&d, g);
    d.sign = 1;
    dd[1] = d;
    dd[1].sign = -1;

    Pair m;
    m.gen = cne;
    m.oth = cyl;
    m.cone = false;
    std::memcpy(m.apex, g.V, sizeof m.apex);

    LineCase lc = kGeneral;
    double extra[4];
    int nextra = 0;
    const double sa = std::sqrt(g.k * g.k / (1.0 + g.k * g.k));
    if (ks_cyl_cne_case(g.V, g.a, cy->centre, d.ez, d.R, sa)) {
        lc = kRulingLine;
    } else if (g.r0 < 1e-6) {
        double X[3] = {g.V[0], g.V[1], g.V[2]};
        double u = 0.0, v = 0.0;
        int oerr = 0;
        const int on = ks_pnt_on_cyl(cyl, X, &u, &v, 1e-6, &oerr);
        if (oerr) {
            *err = oerr;
            return 0;
        }
        if (on) {
            // Where the generators through the apex run across the apex's
            // offset from the axis the two branches trade places.
            const double off[3] = {d.av[0], d.av[1], 0.0};
            const double D[3] = {-d.w[0], -d.w[1], -d.w[2]};
            const int r = ks_cne_theta_spec(off, d.kA, d.e1, d.e2, D, extra, &nextra, nullptr,
                                            nullptr);
            if (r < 0)
                nextra = 0;
        }
    }
    return trace2(hdr, m, dd, lc, extra, nextra, err);
}
