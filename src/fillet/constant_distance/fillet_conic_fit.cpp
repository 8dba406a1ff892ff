// The general conic fit of a fillet segment: for a ball whose contact
// distances differ, the centre path and the rails become rational cubic
// spans, the parameter-space rails conic spans, and the blend surface is
// filled with conic cross-sections through the two rails, tangent to both
// surfaces.  Pieces whose spans stray from the true fillet are split.
#include "fillet/constant_distance/fillet_conic_fit.h"

#include <cmath>

#include "curve/conics/conic_arcs.h"
#include "curve/fitting/cubic_bezier.h"
#include "fillet/constant_distance/fillet_pieces.h"
#include "fillet/constant_distance/fillet_spans.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_predicates.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "numerics/ray_ray.h"

using namespace ks_filv;

namespace {

struct Ctx {
    ks_fil_header *hdr;
    int check;
    double sintol;
    int variant;
    int *err;
    ks_fil_accum acc;
    bool refused; // memory was refused: the segment fails whole, *err 1
};

// The spans of one piece: centre, rail1, rail2, pcrv1, pcrv2 and surface.
struct Spans {
    ks_spline *s[5] = {};
    ks_surface *srf = nullptr;
    void free()
    {
        for (ks_spline *&b : s)
            if (b)
                ks_db_bs(&b);
        if (srf)
            ks_db_srf(&srf);
    }
};

enum Status { kOk, kStop, kError };

// Straightness of a 3-D curve piece (start Ps along Ts, middle Pm, end Pe
// along Te), or the kind of its rays: 1 straight, ray kind + 1 when the
// rays give a conic through the middle point, else 0.
int curve_kind(const double *Ps, const double *Ts, const double *Pm, const double *Pe,
               const double *Te, double ftol)
{
    if (dist(Ps, Pm, 3) <= KS_tol_dist && dist(Pm, Pe, 3) <= KS_tol_dist)
        return 1;
    double ts[3], te[3], ch[3], a[3], b[3], X[3];
    const bool tangents = unit(Ts, ts, 3, KS_tol_mach10) && unit(Te, te, 3, KS_tol_mach10);
    sub(Pe, Ps, ch, 3);
    const double L = len(ch, 3);
    if (tangents && L > 0.0) {
        scale(1.0 / L, ch, ch, 3);
        sub(Pm, Ps, a, 3);
        sub(Pe, Pm, b, 3);
        const double sa = dot(a, ts, 3), sb = dot(b, te, 3), sc = dot(a, ch, 3);
        cross(a, ts, X);
        const double da = len(X, 3);
        cross(b, te, X);
        const double db = len(X, 3);
        cross(a, ch, X);
        const double dc = len(X, 3);
        if (sa > 0.0 && sb > 0.0 && da <= ftol && db <= ftol && dc <= ftol &&
            sc > KS_tol_dist && sc < L - KS_tol_dist)
            return 1;
    }
    if (!tangents)
        return 0;
    double Q0[3], Q1[3];
    const int rays = ks_quad_rayray(Ps, ts, Pe, te, Q0, Q1);
    if (rays <= 0)
        return 0;
    double rho = 0.5, s = 0.5;
    int ok;
    if (rays == 1) {
        ok = ks_set_rho_sh3d(Ps, Q0, Pe, Pm, &rho);
    } else {
        double M[3];
        mid(Ps, Pe, M, 3);
        ok = ks_set_rho_rs(Q0, Q1, rays, M, Pm, ftol, &rho, &s);
    }
    return ok ? rays + 1 : 0;
}

// Straightness of a parameter-space piece.
int uv_kind(const double *uvs, const double *ds, const double *uvm, const double *uve,
            const double *de)
{
    double a[2], b[2];
    if (!unit(ds, a, 2, KS_tol_mach10) || !unit(de, b, 2, KS_tol_mach10))
        return 0;
    return ks_q_line_3pt(uvs, a, uvm, uve, b, 0.1 * KS_tol_dist, 2) ? 1 : 0;
}

// A rational cubic span with unit weights from Ps to Pe whose inner points
// lie a third of the chord along the directions to the rays' apex points.
ks_spline *cubic_span(const double *Ps, const double *Ts, const double *Pe, const double *Te,
                      double t0, double t1, bool &refused)
{
    double ts[3] = {0, 0, 0}, te[3] = {0, 0, 0}, Q0[3], Q1[3], a[3], b[3];
    unit(Ts, ts, 3, KS_tol_mach10);
    unit(Te, te, 3, KS_tol_mach10);
    ks_quad_rayray(Ps, ts, Pe, te, Q0, Q1);
    const double h = dist(Ps, Pe, 3);
    sub(Q0, Ps, a, 3);
    sub(Q1, Pe, b, 3);
    if (!unit(a, a, 3, KS_tol_mach10) || !unit(b, b, 3, KS_tol_mach10))
        return nullptr;
    double R1[3], R2[3];
    axpy(Ps, h / 3.0, a, R1, 3);
    axpy(Pe, h / 3.0, b, R2, 3);
    ks_spline *bs = ks_bs_cub_rB(Ps, R1, R2, Pe, 1.0, 1.0, t0, t1, 3);
    refused = refused || (!bs && finite(R1, 3) && finite(R2, 3) && t1 > t0);
    return bs;
}

// A conic span in parameter space from uvs (direction ds) through uvm to
// uve (direction de); *err set for a degenerate chord.
ks_spline *uv_span(const double *uvs, const double *ds, const double *uvm, const double *uve,
                   const double *de, double t0, double t1, int *err)
{
    double ch[2], n[2], dsu[2], deu[2];
    sub(uve, uvs, ch, 2);
    int e = 0;
    ks_V_unit(ch, ch, 2, &e);
    if (e) {
        *err = 1;
        return nullptr;
    }
    n[0] = -ch[1];
    n[1] = ch[0];
    const bool dirs = unit(ds, dsu, 2, KS_tol_mach10) && unit(de, deu, 2, KS_tol_mach10);
    if (dirs && ks_q_line_3pt(uvs, dsu, uvm, uve, deu, 0.1 * KS_tol_dist, 2)) {
        double m[2];
        mid(uvs, uve, m, 2);
        return ks_bs_conic_w1(uvs, m, uve, 1.0, &t0, &t1, 2, 0);
    }
    bool conic = dirs && std::fabs(1.0 - dot(n, dsu, 2) * dot(n, dsu, 2)) > KS_tol_machsqrt &&
                 std::fabs(1.0 - dot(n, deu, 2) * dot(n, deu, 2)) > KS_tol_machsqrt;
    if (conic) {
        // The middle point strictly between the chord and both tangent
        // lines, more than the tolerance from each.
        double m[2], em[2], se[2];
        sub(uvm, uvs, m, 2);
        sub(uvm, uve, em, 2);
        sub(uvs, uve, se, 2);
        const double dm = dot(m, n, 2);
        const double cs = dsu[0] * m[1] - dsu[1] * m[0];
        const double cse = dsu[0] * ch[1] - dsu[1] * ch[0];
        const double ce = deu[0] * em[1] - deu[1] * em[0];
        const double ces = deu[0] * se[1] - deu[1] * se[0];
        conic = std::fabs(dm) > KS_tol_dist && dm * dot(dsu, n, 2) > 0.0 &&
                std::fabs(cs) > KS_tol_dist && cs * cse > 0.0 && std::fabs(ce) > KS_tol_dist &&
                ce * ces > 0.0;
    }
    if (conic) {
        double A[2], w = 1.0;
        int pe = 0;
        ks_set_Pw1_sh2d(uvs, ds, uvm, uve, de, A, &w, &pe);
        if (pe) {
            *err = pe;
            return nullptr;
        }
        return ks_bs_conic_w1(uvs, A, uve, w, &t0, &t1, 2, 0);
    }
    return ks_bs_conic_w1(uvs, uvm, uve, 1.0, &t0, &t1, 2, 0);
}

// The apex A, its derivative dA and the weight w of the conic cross-section
// through P1 and P2 tangent to the surfaces, around the centre O.
void section_apex(const double *O, const double *dO, const double *P1, const double *dP1,
                  const double *P2, const double *dP2, double *A, double *dA, double &w)
{
    double c[3], d[3], dc[3], dd[3];
    sub(P1, O, c, 3);
    sub(P2, O, d, 3);
    sub(dP1, dO, dc, 3);
    sub(dP2, dO, dd, 3);
    const double g = dot(c, c, 3), h = dot(c, d, 3), l = dot(d, d, 3);
    const double D = g * l - h * h;
    if (h * h * KS_tol_mach >= std::fabs(D) || g < h || h > l) {
        mid(P1, P2, A, 3);
        mid(dP1, dP2, dA, 3);
        w = 1.0;
        return;
    }
    const double dg = 2.0 * dot(c, dc, 3), dh = dot(dc, d, 3) + dot(c, dd, 3);
    const double dl = 2.0 * dot(d, dd, 3), dD = dg * l + g * dl - 2.0 * h * dh;
    const double be = (g - h) * l / D, ga = (l - h) * g / D;
    const double dbe = ((dg - dh) * l + (g - h) * dl) / D - (g - h) * l * dD / (D * D);
    const double dga = ((dl - dh) * g + (l - h) * dg) / D - (l - h) * g * dD / (D * D);
    for (int i = 0; i < 3; ++i) {
        A[i] = O[i] + be * c[i] + ga * d[i];
        dA[i] = dO[i] + dbe * c[i] + be * dc[i] + dga * d[i] + ga * dd[i];
    }
    double AO[3];
    sub(A, O, AO, 3);
    const double r = 4.0 * dot(AO, AO, 3) - 2.0 * g - 2.0 * l;
    w = std::fabs(2.0 * r) <= 1e-6 || !(r > 0.0) ? 1.0 : dist(P1, P2, 3) / std::sqrt(r);
}

// The point of the conic arc from P1 to P2 with apex A and middle weight w
// at t.
void conic_point(const double *P1, const double *A, const double *P2, double w, double t,
                 double *C)
{
    const double b0 = (1.0 - t) * (1.0 - t), b1 = 2.0 * t * (1.0 - t) * w, b2 = t * t;
    const double d = b0 + b1 + b2;
    for (int i = 0; i < 3; ++i)
        C[i] = (b0 * P1[i] + b1 * A[i] + b2 * P2[i]) / d;
}

// How far the non-rational cubic that stands in for the conic (P1, A, P2,
// weight w) strays from it: the largest distance of nine inner points of
// the cubic from the arc, each nearest arc point found by a coarse scan and
// a golden-section search.
double cubic_off_conic(const double *P1, const double *A, const double *P2, double w)
{
    const double lam = 4.0 * w / (3.0 * w + 3.0);
    double Q1[3], Q2[3];
    for (int i = 0; i < 3; ++i) {
        Q1[i] = (1.0 - lam) * P1[i] + lam * A[i];
        Q2[i] = lam * A[i] + (1.0 - lam) * P2[i];
    }
    double worst = 0.0;
    for (int j = 1; j <= 9; ++j) {
        const double t = j / 10.0, s = 1.0 - t;
        double P[3], C[3];
        for (int i = 0; i < 3; ++i)
            P[i] = s * s * s * P1[i] + 3.0 * s * s * t * Q1[i] + 3.0 * s * t * t * Q2[i] +
                   t * t * t * P2[i];
        auto far = [&](double x) {
            conic_point(P1, A, P2, w, x, C);
            return dist(P, C, 3);
        };
        int best = 0;
        double bd = HUGE_VAL;
        for (int k = 0; k <= 20; ++k) {
            const double d = far(k / 20.0);
            if (d < bd)
                bd = d, best = k;
        }
        double a = std::fmax(0.0, (best - 1) / 20.0), b = std::fmin(1.0, (best + 1) / 20.0);
        const double g = 0.6180339887498949;
        for (int it = 0; it < 30; ++it) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if (far(x1) < far(x2))
                b = x2;
            else
                a = x1;
        }
        worst = std::fmax(worst, std::fmin(bd, far(0.5 * (a + b))));
    }
    return std::isfinite(worst) ? worst : HUGE_VAL;
}

// The blend surface span over [ua, ub] from the centre and rail spans;
// null, with nothing refused, when the cubic sections of variant 1 cannot
// hold the conic at an end within ftol.
ks_surface *span_surface(int variant, ks_spline *cen, ks_spline *r1, ks_spline *r2, double ua,
                         double ub, double ftol, bool &refused)
{
    double A[2][3], dA[2][3], w[2];
    for (int e = 0; e < 2; ++e) {
        const double t = e ? ub : ua;
        double O[3], dO[3], P1[3], dP1[3], P2[3], dP2[3];
        auto ev = e ? ks_evalb1_1 : ks_eval1_1;
        if (ev(t, reinterpret_cast<ks_ob *>(cen), O, dO) < 0 ||
            ev(t, reinterpret_cast<ks_ob *>(r1), P1, dP1) < 0 ||
            ev(t, reinterpret_cast<ks_ob *>(r2), P2, dP2) < 0)
            return nullptr;
        section_apex(O, dO, P1, dP1, P2, dP2, A[e], dA[e], w[e]);
        if (variant != 0 && ftol < HUGE_VAL && !(cubic_off_conic(P1, A[e], P2, w[e]) <= ftol))
            return nullptr;
    }
    const double k = (ub - ua) / 3.0;
    double Am[4][3], wm[4] = {w[0], w[0], w[1], w[1]};
    copy(A[0], Am[0], 3);
    axpy(A[0], k, dA[0], Am[1], 3);
    axpy(A[1], -k, dA[1], Am[2], 3);
    copy(A[1], Am[3], 3);
    for (int i = 0; i < 4; ++i)
        if (!finite(Am[i], 3) || !std::isfinite(wm[i]) || !(wm[i] > 0.0))
            return nullptr;
    ks_surface *p = ks_fil_patch(variant == 0 ? 2 : 3, variant == 0 ? 1 : 0, ua, ub);
    if (!p) {
        refused = true;
        return nullptr;
    }
    ks_cnode *n1 = r1->node0, *n2 = r2->node0;
    for (int i = 0; i < 4; ++i, n1 = n1->next, n2 = n2->next) {
        const double *R1 = n1->Pw, *R2 = n2->Pw;
        if (variant == 0) {
            double *q = ks_fil_net(p, i, 0);
            copy(R1, q, 3);
            q[3] = r1->rat ? R1[3] : 1.0;
            q = ks_fil_net(p, i, 1);
            copy(Am[i], q, 3);
            q[3] = wm[i];
            q = ks_fil_net(p, i, 2);
            copy(R2, q, 3);
            q[3] = r2->rat ? R2[3] : 1.0;
        } else {
            const double lam = 4.0 * wm[i] / (3.0 * wm[i] + 3.0);
            double *q = ks_fil_net(p, i, 0);
            copy(R1, q, 3);
            q = ks_fil_net(p, i, 1);
            for (int c = 0; c < 3; ++c)
                q[c] = (1.0 - lam) * R1[c] + lam * Am[i][c];
            q = ks_fil_net(p, i, 2);
            for (int c = 0; c < 3; ++c)
                q[c] = lam * Am[i][c] + (1.0 - lam) * R2[c];
            q = ks_fil_net(p, i, 3);
            copy(R2, q, 3);
        }
    }
    return p;
}

// The spans of a piece from its start, middle and end values on [t0, t1].
Status make_spans(Ctx &c, const ks_fil_piece &pc, Spans &sp)
{
    sp.s[0] = cubic_span(pc.O[0], pc.Tc[0], pc.O[2], pc.Tc[2], pc.t0, pc.t1, c.refused);
    sp.s[1] = cubic_span(pc.P1[0], pc.T1[0], pc.P1[2], pc.T1[2], pc.t0, pc.t1, c.refused);
    sp.s[2] = cubic_span(pc.P2[0], pc.T2[0], pc.P2[2], pc.T2[2], pc.t0, pc.t1, c.refused);
    if (sp.s[0] && sp.s[1] && sp.s[2]) {
        sp.s[3] = uv_span(pc.uv1[0], pc.duv1[0], pc.uv1[1], pc.uv1[2], pc.duv1[2], pc.t0, pc.t1,
                          c.err);
        if (!*c.err)
            sp.s[4] = uv_span(pc.uv2[0], pc.duv2[0], pc.uv2[1], pc.uv2[2], pc.duv2[2], pc.t0,
                              pc.t1, c.err);
        // The conic spans are refused only for memory (their input is finite).
        if (!*c.err && (!sp.s[3] || !sp.s[4]))
            c.refused = true;
    }
    if (sp.s[4])
        sp.srf = span_surface(c.variant, sp.s[0], sp.s[1], sp.s[2], pc.t0, pc.t1,
                              c.check ? c.hdr->ftol : HUGE_VAL, c.refused);
    if (!sp.srf) {
        sp.free();
        return *c.err || c.refused ? kError : kStop;
    }
    return kOk;
}

Status accept(Ctx &c, Spans &sp)
{
    const bool ok = ks_fil_accum_add(&c.acc, sp.s, sp.srf);
    for (ks_spline *&b : sp.s)
        b = nullptr;
    sp.srf = nullptr;
    return ok ? kOk : kStop;
}

// The middle section of a piece from the rays of its centre: 1, -1 or 0 as
// the solver answers.
int solve_middle(Ctx &c, ks_fil_piece &pc)
{
    double Q0[3], Q1[3], M[3], D[3], ts[3] = {0, 0, 0}, te[3] = {0, 0, 0};
    unit(pc.Tc[0], ts, 3, KS_tol_mach10);
    unit(pc.Tc[2], te, 3, KS_tol_mach10);
    const int rays = ks_quad_rayray(pc.O[0], ts, pc.O[2], te, Q0, Q1);
    if (!ks_pln_quad_midchd(pc.O[0], Q0, Q1, pc.O[2], rays, M, D))
        return 0;
    return ks_fil_mid_section(c.hdr, &pc, M, D, c.err);
}

void set_kinds(Ctx &c, ks_fil_piece &pc)
{
    const double ftol = c.hdr->ftol;
    pc.kind[0] = curve_kind(pc.O[0], pc.Tc[0], pc.O[1], pc.O[2], pc.Tc[2], ftol);
    pc.kind[1] = curve_kind(pc.P1[0], pc.T1[0], pc.P1[1], pc.P1[2], pc.T1[2], ftol);
    pc.kind[2] = curve_kind(pc.P2[0], pc.T2[0], pc.P2[1], pc.P2[2], pc.T2[2], ftol);
    pc.kind[3] = uv_kind(pc.uv1[0], pc.duv1[0], pc.uv1[1], pc.uv1[2], pc.duv1[2]);
    pc.kind[4] = uv_kind(pc.uv2[0], pc.duv2[0], pc.uv2[1], pc.uv2[2], pc.duv2[2]);
}

// Do the piece's spans hold at the half's middle: the curves within
// 0.8 ftol of its middle values, the surface's normal on both rails within
// 0.8 sintol of the surfaces' normals?
bool half_holds(Ctx &c, const Spans &sp, const ks_fil_piece &h)
{
    const double tol = 0.8 * c.hdr->ftol;
    const double *want[5] = {h.mid.O, h.mid.P1, h.mid.P2, h.mid.uv1, h.mid.uv2};
    for (int k = 0; k < 5; ++k) {
        double P[3];
        const int dim = k < 3 ? 3 : 2;
        if (ks_eval1_0(h.tm, reinterpret_cast<ks_ob *>(sp.s[k]), P) < 0 ||
            !(dist(P, want[k], dim) <= tol))
            return false;
    }
    ks_surface *base[2] = {c.hdr->srf1, c.hdr->srf2};
    const double *uv[2] = {h.mid.uv1, h.mid.uv2};
    for (int e = 0; e < 2; ++e) {
        double P[3], N[3], Q[3], M[3], X[3];
        if (ks_eval2_0normal(h.tm, e ? 1.0 : 0.0, reinterpret_cast<ks_ob *>(sp.srf), 1, P, N) < 0 ||
            ks_eval2_0normal(uv[e][0], uv[e][1], reinterpret_cast<ks_ob *>(base[e]), 1, Q, M) < 0)
            return false;
        cross(N, M, X);
        if (!(len(X, 3) <= 0.8 * c.sintol))
            return false;
    }
    return true;
}

// One contact of the piece at u: the foot F of the rail point P on its
// surface (searched from the parameter-space rail's point) and the ball
// centre that contact implies, F + rho n with n the surface's unit normal
// there turned towards the centre path's point O; false when P lies more
// than tol from the surface or no foot or normal can be had.
bool contact_centre(ks_surface *base, ks_spline *rail, ks_spline *pcrv, double u, const double *O,
                    double rho, double tol, double *C)
{
    double P[3], uv[2], fuv[2], F[3], Q[3], N[3], r[3];
    if (ks_eval1_0(u, reinterpret_cast<ks_ob *>(rail), P) < 0 ||
        ks_eval1_0(u, reinterpret_cast<ks_ob *>(pcrv), uv) < 0)
        return false;
    const double d = ks::fillet_foot_distance(base, P, uv, fuv, F);
    if (!(d >= 0.0 && d <= tol) ||
        ks_eval2_0normal(fuv[0], fuv[1], reinterpret_cast<ks_ob *>(base), 1, Q, N) < 0)
        return false;
    sub(O, F, r, 3);
    const double k = dot(r, N, 3) < 0.0 ? -rho : rho;
    axpy(F, k, N, C, 3);
    return finite(C, 3);
}

// Do the piece's spans hold between the sections they were made from: at
// five inner u, each rail within ftol of its surface and the ball centres
// the two contacts imply (each contact's foot moved by its distance along
// its surface's normal) within ftol of each other?  The
// sections of the middle solver vouch only for the points they were found
// at; a rail can stray between them, and on a surface curved more tightly
// than the ball a contact slid a little along it moves the ball a lot.
bool spans_hold(Ctx &c, const ks_fil_piece &pc, const Spans &sp)
{
    const double tol = c.hdr->ftol;
    const double rho1 = dist(pc.O[0], pc.P1[0], 3), rho2 = dist(pc.O[0], pc.P2[0], 3);
    for (int k = 1; k < 6; ++k) {
        const double u = pc.t0 + (pc.t1 - pc.t0) * k / 6.0;
        double O[3], C1[3], C2[3];
        if (ks_eval1_0(u, reinterpret_cast<ks_ob *>(sp.s[0]), O) < 0 ||
            !contact_centre(c.hdr->srf1, sp.s[1], sp.s[3], u, O, rho1, tol, C1) ||
            !contact_centre(c.hdr->srf2, sp.s[2], sp.s[4], u, O, rho2, tol, C2) ||
            !(dist(C1, C2, 3) <= tol))
            return false;
    }
    return true;
}

// A piece that cannot be made to hold ends the segment's fit: the part
// fitted so far is kept, the piece is not.
Status give_up(Spans &sp)
{
    sp.free();
    return kStop;
}

Status refine(Ctx &c, ks_fil_piece &pc, Spans &sp, int depth)
{
    if (depth > 10)
        return spans_hold(c, pc, sp) ? accept(c, sp) : give_up(sp);
    ks_fil_piece h[2];
    for (int k = 0; k < 2; ++k) {
        ks_fil_piece_init(&h[k]);
        h[k].t0 = k ? pc.tm : pc.t0;
        h[k].t1 = k ? pc.t1 : pc.tm;
    }
    // First half: start to the piece's middle; second: middle to end.
    h[0].O[0] = pc.O[0], h[0].Tc[0] = pc.Tc[0], h[0].P1[0] = pc.P1[0], h[0].P2[0] = pc.P2[0];
    h[0].T1[0] = pc.T1[0], h[0].T2[0] = pc.T2[0], h[0].uv1[0] = pc.uv1[0];
    h[0].uv2[0] = pc.uv2[0], h[0].duv1[0] = pc.duv1[0], h[0].duv2[0] = pc.duv2[0];
    ks_fil_piece_at_section(&h[0], 2, &pc.mid);
    ks_fil_piece_at_section(&h[1], 0, &pc.mid);
    h[1].O[2] = pc.O[2], h[1].Tc[2] = pc.Tc[2], h[1].P1[2] = pc.P1[2], h[1].P2[2] = pc.P2[2];
    h[1].T1[2] = pc.T1[2], h[1].T2[2] = pc.T2[2], h[1].uv1[2] = pc.uv1[2];
    h[1].uv2[2] = pc.uv2[2], h[1].duv1[2] = pc.duv1[2], h[1].duv2[2] = pc.duv2[2];
    bool straight = true;
    for (int k : pc.kind)
        straight = straight && k == 1;
    // Straight spans need no middle sections, but still have to hold.
    if (straight && spans_hold(c, pc, sp))
        return accept(c, sp);
    for (ks_fil_piece &x : h) {
        const int r = solve_middle(c, x);
        if (r == 0 || *c.err) {
            sp.free();
            return kError;
        }
        if (r < 0)
            return spans_hold(c, pc, sp) ? accept(c, sp) : give_up(sp);
        x.tm = 0.5 * (x.t0 + x.t1);
        set_kinds(c, x);
    }
    if (half_holds(c, sp, h[0]) && half_holds(c, sp, h[1]) && spans_hold(c, pc, sp))
        return accept(c, sp);
    sp.free();
    Spans s0, s1;
    Status st = make_spans(c, h[0], s0);
    if (st != kOk)
        return st;
    st = make_spans(c, h[1], s1);
    if (st != kOk) {
        s0.free();
        return st;
    }
    st = refine(c, h[0], s0, depth + 1);
    if (st != kOk) {
        s1.free();
        return st;
    }
    return refine(c, h[1], s1, depth + 1);
}

} // namespace

void ks_fil_conic_fit(ks_fil_header *hdr, ks_xoo_seg *seg, int check, double sintol,
                      int variant, int *err)
{
    Ctx c{hdr, check, sintol, variant, err, {}, false};
    ks_fil_seg_clear(seg);
    double t0 = 0.0;
    for (ks_xood *p = ks_fil_walk(seg->xood0, seg->xoodn); p;
         p = ks_fil_walk(p->next, seg->xoodn)) {
        ks_fil_piece pc;
        ks_fil_piece_init(&pc);
        ks_fil_piece_at_xood(&pc, 0, p);
        ks_fil_piece_at_xood(&pc, 2, p->next);
        pc.t0 = t0;
        pc.t1 = t0 + 1.0;
        const int r = solve_middle(c, pc);
        if (r == 0 || *err)
            break;
        set_kinds(c, pc);
        pc.kind[3] = pc.kind[4] = 1;
        pc.t1 = t0 + dist(pc.O[0], pc.O[1], 3) + dist(pc.O[1], pc.O[2], 3);
        pc.tm = 0.5 * (pc.t0 + pc.t1);
        Spans sp;
        if (!(pc.t1 > pc.t0) || make_spans(c, pc, sp) != kOk)
            break;
        const Status st = check ? refine(c, pc, sp, 1) : accept(c, sp);
        if (st != kOk)
            break;
        t0 = pc.t1;
    }
    if (c.refused && !*err)
        *err = 1;
    if (*err) {
        ks_fil_accum_free(&c.acc);
        return;
    }
    ks_fil_accum_store(&c.acc, seg);
}
