// Fillet rails: the choice between the circular and the general fit, and
// the circular fit, which builds each piece between two segment points as
// a patch with exact circular cross-sections at its ends, splitting pieces
// that stray from the surfaces.
#include "fillet/constant_distance/fillet_rails.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/procedural/iso_curve.h"
#include "eval/span_location.h"
#include "fillet/constant_distance/fillet_conic_fit.h"
#include "fillet/constant_distance/fillet_pieces.h"
#include "fillet/constant_distance/fillet_spans.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/editing/surface_join.h"

using namespace ks_filv;

namespace {

struct Ctx {
    ks_fil_header *hdr;
    int check;
    double sintol;
    int variant;
    bool *refused; // set when memory was refused: the segment then fails whole
};

// A piece's fitted spans: the centre and parameter-space splines and the
// surface (joined halves after splits).
struct PieceOut {
    ks_spline *cen = nullptr, *pc1 = nullptr, *pc2 = nullptr;
    ks_surface *srf = nullptr;
    void free()
    {
        if (cen)
            ks_db_bs(&cen);
        if (pc1)
            ks_db_bs(&pc1);
        if (pc2)
            ks_db_bs(&pc2);
        if (srf)
            ks_db_srf(&srf);
    }
};

enum { kNotBuilt = 0, kBuilt = 1, kNoSplit = -1 };

// The middle of the span of srf holding uv; uv itself when it lies outside.
void span_ref(ks_surface *srf, const double *uv, double *ref)
{
    ref[0] = uv[0];
    ref[1] = uv[1];
    if (!srf || ks_find_snode(uv[0], uv[1], srf) != 1 || !srf->node)
        return;
    ks_snode *n = srf->node;
    if (!n->u || !n->v)
        return;
    ks_snode *a = n->unext;
    while (a && a->u && *a->u <= *n->u)
        a = a->unext;
    ks_snode *b = n->vnext;
    while (b && b->v && *b->v <= *n->v)
        b = b->vnext;
    if (a && a->u)
        ref[0] = 0.5 * (*n->u + *a->u);
    if (b && b->v)
        ref[1] = 0.5 * (*n->v + *b->v);
}

void section_from_point(ks_fil_header *hdr, ks_xood *od, ks_fil_section &s)
{
    s.t = 0.0;
    copy(od->V, s.O, 3);
    copy(od->dV, s.Tc, 3);
    copy(od->a.P, s.P1, 3);
    copy(od->b.P, s.P2, 3);
    copy(od->a.T, s.T1, 3);
    copy(od->b.T, s.T2, 3);
    copy(od->a.pV, s.uv1, 2);
    copy(od->b.pV, s.uv2, 2);
    copy(od->a.dpV, s.duv1, 2);
    copy(od->b.dpV, s.duv2, 2);
    span_ref(hdr->off1, s.uv1, s.ref1);
    span_ref(hdr->off2, s.uv2, s.ref2);
}

// Points in different spans of a surface share the midpoint of their uv as
// reference.
void share_refs(ks_fil_section &s, ks_fil_section &e)
{
    if (s.ref1[0] != e.ref1[0] || s.ref1[1] != e.ref1[1]) {
        mid(s.uv1, e.uv1, s.ref1, 2);
        copy(s.ref1, e.ref1, 2);
    }
    if (s.ref2[0] != e.ref2[0] || s.ref2[1] != e.ref2[1]) {
        mid(s.uv2, e.uv2, s.ref2, 2);
        copy(s.ref2, e.ref2, 2);
    }
}

// Scales one side's uv derivative so that its image on the offset has
// length h; the contact tangent follows on the base surface.  The centre
// tangent is the first side's image.
bool scale_side(ks_surface *off, ks_surface *base, const double *uv, double *duv, double *T,
                double h, double *Tc)
{
    double P[3], Su[3], Sv[3], V[3];
    if (!ks_fil_eval1(off, uv, P, Su, Sv))
        return false;
    for (int i = 0; i < 3; ++i)
        V[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    const double l = len(V, 3);
    if (!(l >= 0.01 * KS_tol_dist))
        return false;
    const double k = h / l;
    if (Tc)
        scale(k, V, Tc, 3);
    scale(k, duv, duv, 2);
    if (!ks_fil_eval1(base, uv, P, Su, Sv))
        return false;
    for (int i = 0; i < 3; ++i)
        T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    return true;
}

bool scale_section(ks_fil_header *hdr, ks_fil_section &s, double h)
{
    return scale_side(hdr->off1, hdr->srf1, s.uv1, s.duv1, s.T1, h, s.Tc) &&
           scale_side(hdr->off2, hdr->srf2, s.uv2, s.duv2, s.T2, h, nullptr);
}

// Derivatives of a scaled section times f: the section scaled to f times
// its length.
void rescale(ks_fil_section &s, double f)
{
    scale(f, s.Tc, s.Tc, 3);
    scale(f, s.T1, s.T1, 3);
    scale(f, s.T2, s.T2, 3);
    scale(f, s.duv1, s.duv1, 2);
    scale(f, s.duv2, s.duv2, 2);
}

// The arc of a section around its centre: apex X, weight w (cosine of half
// the arc's angle) and their derivatives along the piece.
struct Arc {
    double X[3], dX[3], w, dw;
};

bool section_arc(const ks_fil_section &s, double rho, Arc &a)
{
    double M[3], A[3], c[3], dA[3], dc[3];
    mid(s.P1, s.P2, M, 3);
    sub(M, s.O, A, 3);
    const double la = len(A, 3);
    sub(s.P1, s.O, c, 3);
    const double g = dot(A, c, 3);
    if (la * rho < KS_tol_mach10 || !(g >= KS_tol_mach10))
        return false;
    for (int i = 0; i < 3; ++i) {
        dA[i] = 0.5 * (s.T1[i] + s.T2[i]) - s.Tc[i];
        dc[i] = s.T1[i] - s.Tc[i];
    }
    const double dg = dot(dA, c, 3) + dot(A, dc, 3);
    const double r2 = rho * rho;
    for (int i = 0; i < 3; ++i) {
        a.X[i] = s.O[i] + r2 / g * A[i];
        a.dX[i] = s.Tc[i] + r2 * (dA[i] / g - A[i] * dg / (g * g));
    }
    a.w = la / rho;
    a.dw = dot(A, dA, 3) / (la * rho);
    return finite(a.X, 3) && finite(a.dX, 3) && std::isfinite(a.dw);
}

void put(double *Pw, const double *P, double w, int rat)
{
    copy(P, Pw, 3);
    if (rat)
        Pw[3] = w;
}

// The patch of a piece from its end sections, on [ua, ub] x [0, 1];
// *refused set when memory was refused.
ks_surface *piece_surface(int variant, const ks_fil_section &S, const ks_fil_section &E,
                          double rho, double ua, double ub, bool *refused)
{
    Arc as, ae;
    if (!section_arc(S, rho, as) || !section_arc(E, rho, ae))
        return nullptr;
    const ks_fil_section *sec[2] = {&S, &E};
    const Arc *arc[2] = {&as, &ae};
    if (variant == 0) {
        // Homogeneous apex wX and its derivative at each end.
        double H[2][3], dH[2][3];
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < 3; ++i) {
                H[e][i] = arc[e]->w * arc[e]->X[i];
                dH[e][i] = arc[e]->dw * arc[e]->X[i] + arc[e]->w * arc[e]->dX[i];
            }
        const double w1 = as.w + as.dw / 3.0, w2 = ae.w - ae.dw / 3.0;
        if (!(w1 > 0.0) || !(w2 > 0.0) || !(as.w > 0.0) || !(ae.w > 0.0))
            return nullptr;
        ks_surface *p = ks_fil_patch(2, 1, ua, ub);
        if (!p) {
            *refused = true;
            return nullptr;
        }
        double Q[3];
        for (int i = 0; i < 4; ++i) {
            const int e = i < 2 ? 0 : 1;
            const double sg = i == 1 ? 1.0 / 3.0 : (i == 2 ? -1.0 / 3.0 : 0.0);
            const ks_fil_section &s = *sec[e];
            axpy(s.P1, sg, s.T1, Q, 3);
            put(ks_fil_net(p, i, 0), Q, 1.0, 1);
            axpy(s.P2, sg, s.T2, Q, 3);
            put(ks_fil_net(p, i, 2), Q, 1.0, 1);
            const double w = i == 0 ? as.w : (i == 1 ? w1 : (i == 2 ? w2 : ae.w));
            axpy(H[e], sg, dH[e], Q, 3);
            scale(1.0 / w, Q, Q, 3);
            put(ks_fil_net(p, i, 1), Q, w, 1);
        }
        return p;
    }
    // Non-rational cubic sections P1, P1 + l(X - P1), P2 + l(X - P2), P2.
    double C[2][4][3], dC[2][4][3];
    for (int e = 0; e < 2; ++e) {
        const ks_fil_section &s = *sec[e];
        const Arc &a = *arc[e];
        if (std::fabs(a.w + 1.0) < KS_tol_mach10)
            return nullptr;
        const double l = 4.0 * a.w / (3.0 * (a.w + 1.0));
        const double dl = 4.0 * a.dw / (3.0 * (a.w + 1.0) * (a.w + 1.0));
        for (int i = 0; i < 3; ++i) {
            C[e][0][i] = s.P1[i];
            dC[e][0][i] = s.T1[i];
            C[e][1][i] = s.P1[i] + l * (a.X[i] - s.P1[i]);
            dC[e][1][i] = s.T1[i] + dl * (a.X[i] - s.P1[i]) + l * (a.dX[i] - s.T1[i]);
            C[e][2][i] = s.P2[i] + l * (a.X[i] - s.P2[i]);
            dC[e][2][i] = s.T2[i] + dl * (a.X[i] - s.P2[i]) + l * (a.dX[i] - s.T2[i]);
            C[e][3][i] = s.P2[i];
            dC[e][3][i] = s.T2[i];
        }
    }
    ks_surface *p = ks_fil_patch(3, 0, ua, ub);
    if (!p) {
        *refused = true;
        return nullptr;
    }
    for (int j = 0; j < 4; ++j) {
        axpy(C[0][j], 0.0, dC[0][j], ks_fil_net(p, 0, j), 3);
        axpy(C[0][j], 1.0 / 3.0, dC[0][j], ks_fil_net(p, 1, j), 3);
        axpy(C[1][j], -1.0 / 3.0, dC[1][j], ks_fil_net(p, 2, j), 3);
        axpy(C[1][j], 0.0, dC[1][j], ks_fil_net(p, 3, j), 3);
    }
    return p;
}

bool piece_patch(const Ctx &c, const ks_fil_section &S, const ks_fil_section &E, double rho,
                 double ua, double ub, PieceOut &out)
{
    if (!(ub > ua))
        return false;
    out.srf = piece_surface(c.variant, S, E, rho, ua, ub, c.refused);
    if (!out.srf)
        return false;
    out.cen = ks_fil_hermite(S.O, S.Tc, E.O, E.Tc, ua, ub, 3);
    out.pc1 = ks_fil_hermite(S.uv1, S.duv1, E.uv1, E.duv1, ua, ub, 2);
    out.pc2 = ks_fil_hermite(S.uv2, S.duv2, E.uv2, E.duv2, ua, ub, 2);
    if (!out.cen || !out.pc1 || !out.pc2) {
        *c.refused = true;
        out.free();
        return false;
    }
    return true;
}

// Sine of the angle between two unit normals.
double sine(const double *A, const double *B)
{
    double X[3];
    cross(A, B, X);
    return len(X, 3);
}

// A piece's one-span patch held as homogeneous control points, for the
// many evaluations of its check.
struct Net {
    int mv = 2;
    double ua = 0.0, ub = 1.0;
    double H[4][4][4];

    bool load(ks_surface *p, double a, double b)
    {
        if (!p || p->mu != 3 || p->mv < 1 || p->mv > 3 || p->nu != 1 || p->nv != 1 || !(b > a))
            return false;
        mv = p->mv;
        ua = a;
        ub = b;
        const bool rat = p->ratu || p->ratv;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= mv; ++j) {
                const double *Pw = ks_fil_net(p, i, j);
                const double w = rat ? Pw[3] : 1.0;
                for (int k = 0; k < 3; ++k)
                    H[i][j][k] = w * Pw[k];
                H[i][j][3] = w;
            }
        return true;
    }

    static void bernstein(int n, double t, double *B, double *dB)
    {
        const double s = 1.0 - t;
        if (n == 1) {
            B[0] = s, B[1] = t;
            dB[0] = -1.0, dB[1] = 1.0;
        } else if (n == 2) {
            B[0] = s * s, B[1] = 2.0 * t * s, B[2] = t * t;
            dB[0] = -2.0 * s, dB[1] = 2.0 * (s - t), dB[2] = 2.0 * t;
        } else {
            B[0] = s * s * s, B[1] = 3.0 * t * s * s, B[2] = 3.0 * t * t * s, B[3] = t * t * t;
            dB[0] = -3.0 * s * s, dB[1] = 3.0 * s * (s - 2.0 * t), dB[2] = 3.0 * t * (2.0 * s - t);
            dB[3] = 3.0 * t * t;
        }
    }

    // Point and partials at (u, v); false at a weight that vanishes.
    bool eval(double u, double v, double *P, double *Pu, double *Pv) const
    {
        double Bu[4], dBu[4], Bv[4], dBv[4];
        bernstein(3, (u - ua) / (ub - ua), Bu, dBu);
        bernstein(mv, v, Bv, dBv);
        double A[4] = {0, 0, 0, 0}, Au[4] = {0, 0, 0, 0}, Av[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= mv; ++j) {
                const double a = Bu[i] * Bv[j], au = dBu[i] * Bv[j], av = Bu[i] * dBv[j];
                for (int k = 0; k < 4; ++k) {
                    A[k] += a * H[i][j][k];
                    Au[k] += au * H[i][j][k];
                    Av[k] += av * H[i][j][k];
                }
            }
        if (!(std::fabs(A[3]) > KS_tol_mach10))
            return false;
        const double du = 1.0 / (ub - ua);
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k] / A[3];
            Pu[k] = du * (Au[k] - P[k] * Au[3]) / A[3];
            Pv[k] = (Av[k] - P[k] * Av[3]) / A[3];
        }
        return finite(P, 3) && finite(Pu, 3) && finite(Pv, 3);
    }

    // Point and unit normal; false where the normal degenerates.
    bool normal(double u, double v, double *P, double *N) const
    {
        double Pu[3], Pv[3];
        if (!eval(u, v, P, Pu, Pv))
            return false;
        cross(Pu, Pv, N);
        return unit(N, N, 3, KS_tol_mach10);
    }
};

// Tangent-plane steps towards the foot of P from uv (moved to it), with
// the surface point S and unit normal N there, on a surface given by its
// point-and-partials evaluator; true once the step's image is below a
// hundredth of the distance tolerance.
template <class Eval, class Step>
bool foot_steps(Eval eval, Step step, const double *P, double *uv, double *S, double *N)
{
    double Su[3], Sv[3], duv[2];
    for (int pass = 0; pass < 12; ++pass) {
        if (!eval(uv, S, Su, Sv))
            return false;
        cross(Su, Sv, N);
        if (!unit(N, N, 3, 0.0) || !ks_tanpl_duv(P, S, Su, Sv, duv))
            return false;
        double V[3];
        for (int i = 0; i < 3; ++i)
            V[i] = duv[0] * Su[i] + duv[1] * Sv[i];
        if (len(V, 3) <= 0.01 * KS_tol_dist)
            return true;
        step(uv, duv);
    }
    return false;
}

// The foot of P on a surface from uv; the general closest-point search
// takes over when the steps do not settle.
bool foot(ks_surface *srf, const double *P, double *uv, double *S, double *N)
{
    const double uv0[2] = {uv[0], uv[1]};
    auto eval = [srf](const double *x, double *Q, double *Qu, double *Qv) {
        return ks_fil_eval1(srf, x, Q, Qu, Qv);
    };
    auto step = [srf](double *x, const double *d) { ks_set_duv(x, d, nullptr, srf); };
    if (foot_steps(eval, step, P, uv, S, N))
        return true;
    copy(uv0, uv, 2);
    return rma_clspt_srf(srf, P, 1, uv) >= 0 &&
           ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), 1, S, N) >= 0;
}

// The same on the piece's patch, held in the domain.
bool foot(const Net &net, ks_surface *patch, const double *P, double *uv, double *S, double *N)
{
    const double uv0[2] = {uv[0], uv[1]};
    auto eval = [&net](const double *x, double *Q, double *Qu, double *Qv) {
        return net.eval(x[0], x[1], Q, Qu, Qv);
    };
    auto step = [&net](double *x, const double *d) {
        x[0] = std::fmin(std::fmax(x[0] + d[0], net.ua), net.ub);
        x[1] = std::fmin(std::fmax(x[1] + d[1], 0.0), 1.0);
    };
    if (foot_steps(eval, step, P, uv, S, N))
        return true;
    copy(uv0, uv, 2);
    return foot(patch, P, uv, S, N);
}

// One side of the piece check at u: the patch edge (v = vside) against
// the surface, and the parameter-space rail's image against the patch.
bool check_side(const Net &net, ks_surface *patch, ks_surface *base, ks_spline *pc, double u,
                double vside, double &dmax, double &smax)
{
    double P[3], N[3], uv[2], Q[3], NQ[3];
    if (!net.normal(u, vside, P, N) &&
        ks_eval2_0normal(u, vside, reinterpret_cast<ks_ob *>(patch), 1, P, N) < 0)
        return false;
    if (ks_eval1_0(u, reinterpret_cast<ks_ob *>(pc), uv) < 0)
        return false;
    double fuv[2] = {uv[0], uv[1]};
    if (!foot(base, P, fuv, Q, NQ))
        return false;
    dmax = std::fmax(dmax, dist(P, Q, 3));
    smax = std::fmax(smax, sine(N, NQ));
    // The image of the parameter-space rail, and its foot on the patch.
    if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(base), Q) < 0)
        return false;
    double puv[2] = {u, vside}, Pu[3], Pv[3];
    if (!foot(net, patch, Q, puv, P, N) || !net.eval(puv[0], vside, P, Pu, Pv))
        return false;
    dmax = std::fmax(dmax, dist(P, Q, 3));
    return std::isfinite(dmax) && std::isfinite(smax);
}

// The patch's tangency on one edge at u alone: its normal against the
// surface's at the edge point's foot (searched from the parameter-space
// rail), the largest sine kept in smax.
bool check_tangency(const Net &net, ks_surface *patch, ks_surface *base, ks_spline *pc, double u,
                    double vside, double &smax)
{
    double P[3], N[3], uv[2], Q[3], NQ[3];
    if (!net.normal(u, vside, P, N) &&
        ks_eval2_0normal(u, vside, reinterpret_cast<ks_ob *>(patch), 1, P, N) < 0)
        return false;
    if (ks_eval1_0(u, reinterpret_cast<ks_ob *>(pc), uv) < 0 || !foot(base, P, uv, Q, NQ))
        return false;
    smax = std::fmax(smax, sine(N, NQ));
    return std::isfinite(smax);
}

// The piece's centre path, the cubic Hermite span between its end
// sections, on the piece's own parameter s in [0, 1].
struct Spine {
    double B[4][3];

    Spine(const ks_fil_section &S, const ks_fil_section &E)
    {
        copy(S.O, B[0], 3);
        axpy(S.O, 1.0 / 3.0, S.Tc, B[1], 3);
        axpy(E.O, -1.0 / 3.0, E.Tc, B[2], 3);
        copy(E.O, B[3], 3);
    }

    // Point and first two derivatives at s.
    void at(double s, double *C, double *D1, double *D2) const
    {
        const double t = 1.0 - s;
        for (int i = 0; i < 3; ++i) {
            const double a = B[1][i] - B[0][i], b = B[2][i] - B[1][i], c = B[3][i] - B[2][i];
            C[i] = t * t * t * B[0][i] + 3.0 * s * t * t * B[1][i] + 3.0 * s * s * t * B[2][i] +
                   s * s * s * B[3][i];
            D1[i] = 3.0 * (t * t * a + 2.0 * s * t * b + s * s * c);
            D2[i] = 6.0 * (t * (b - a) + s * (c - b));
        }
    }

    // How far P lies from the surface swept by the ball of radius rho
    // rolling along the spine: its distance from the nearest spine point,
    // found from s, less rho.
    double gap(const double *P, double s, double rho) const
    {
        double C[3], D1[3], D2[3], r[3];
        for (int it = 0; it < 4; ++it) {
            at(s, C, D1, D2);
            sub(C, P, r, 3);
            const double f = dot(r, D1, 3), fp = dot(D1, D1, 3) + dot(r, D2, 3);
            if (!(fp > 0.0))
                break;
            s = std::fmin(std::fmax(s - f / fp, 0.0), 1.0);
        }
        at(s, C, D1, D2);
        return std::fabs(dist(P, C, 3) - rho);
    }
};

// The largest distance from the rolling ball of the section of the patch at
// u, sampled between its contact edges; infinite when a point cannot be
// evaluated.
double section_gap(const Net &net, const Spine &spine, double rho, double u)
{
    double g = 0.0, P[3], Pu[3], Pv[3];
    const double s = (u - net.ua) / (net.ub - net.ua);
    for (int j = 1; j < 10; ++j) {
        if (!net.eval(u, j / 10.0, P, Pu, Pv))
            return HUGE_VAL;
        g = std::fmax(g, spine.gap(P, s, rho));
    }
    return std::isfinite(g) ? g : HUGE_VAL;
}

// How far the spine point at u lies off the ball's centre path: the
// centre keeps the ball's distance rho from a base surface, so its
// distance from the surface (its foot found from the parameter-space rail
// at u) less rho.  Infinite when the foot cannot be found.
double spine_gap(const Spine &spine, double s, ks_surface *base, ks_spline *pc, double u,
                 double rho)
{
    double C[3], D1[3], D2[3], uv[2], S[3], N[3];
    spine.at(s, C, D1, D2);
    if (ks_eval1_0(u, reinterpret_cast<ks_ob *>(pc), uv) < 0 || !foot(base, C, uv, S, N))
        return HUGE_VAL;
    const double g = std::fabs(dist(C, S, 3) - rho);
    return std::isfinite(g) ? g : HUGE_VAL;
}

enum Check { kHolds, kStrays, kSectionsOff };

// The piece check: the contact edges against the surfaces (position and
// normal) and the sections between them against the ball (the section
// about the spine, plus the spine's distance from the centre path), at
// five values of u.  kSectionsOff when the sections at the piece's own
// ends, built from exact ball data, already miss the tolerance: the form
// across cannot hold the arc, and splitting along the rails cannot help.
Check piece_check(const Ctx &c, const PieceOut &out, const ks_fil_section &S,
                  const ks_fil_section &E, double rho, double ua, double ub)
{
    Net net;
    if (!net.load(out.srf, ua, ub))
        return kStrays;
    const Spine spine(S, E);
    const double ftol = c.hdr->ftol;
    if (!(section_gap(net, spine, rho, ua) <= ftol) || !(section_gap(net, spine, rho, ub) <= ftol))
        return kSectionsOff;
    double dmax = 0.0, smax = 0.0;
    double sk[5]; // the larger sine of the two edges at each of the five u
    // Five values of u, both ends included; the inner ones first, where a
    // piece that strays strays most, so that a failing check ends early.
    static const int order[5] = {2, 1, 3, 0, 4};
    for (int k : order) {
        const double u = k == 4 ? ub : ua + (ub - ua) * k / 4.0;
        sk[k] = 0.0;
        if (!check_side(net, out.srf, c.hdr->srf1, out.pc1, u, 0.0, dmax, sk[k]) ||
            !check_side(net, out.srf, c.hdr->srf2, out.pc2, u, 1.0, dmax, sk[k]))
            return kStrays;
        smax = std::fmax(smax, sk[k]);
        // Inside the piece: the section against the ball about the spine,
        // and the spine against the ball's centre path.
        if (k != 0 && k != 4) {
            const double s = k / 4.0;
            dmax = std::fmax(dmax, section_gap(net, spine, rho, u) +
                                       std::fmax(spine_gap(spine, s, c.hdr->srf1, out.pc1, u, rho),
                                                 spine_gap(spine, s, c.hdr->srf2, out.pc2, u, rho)));
        }
        if (!(dmax <= ftol && smax <= c.sintol))
            return kStrays;
    }
    // The tangency again at the eighths between two of those five where
    // either comes within half of sintol.  Where a section closes to a
    // point (the two surfaces touch there) the edge's normal follows the
    // cross direction's second derivative, which the Hermite spans do not
    // match, so the angle grows from that end at first order and can peak
    // between the quarters.
    for (int k = 1; k < 8; k += 2) {
        if (!(std::fmax(sk[k / 2], sk[k / 2 + 1]) > 0.5 * c.sintol))
            continue;
        const double u = ua + (ub - ua) * k / 8.0;
        if (!check_tangency(net, out.srf, c.hdr->srf1, out.pc1, u, 0.0, smax) ||
            !check_tangency(net, out.srf, c.hdr->srf2, out.pc2, u, 1.0, smax))
            return kStrays;
        if (!(smax <= c.sintol))
            return kStrays;
    }
    return kHolds;
}

// A section with unit tangents, as the middle-section solver takes them.
bool unit_section(ks_fil_section &s)
{
    return unit(s.Tc, s.Tc, 3, KS_tol_mach10) && unit(s.T1, s.T1, 3, KS_tol_mach10) &&
           unit(s.T2, s.T2, 3, KS_tol_mach10) && unit(s.duv1, s.duv1, 2, KS_tol_mach10) &&
           unit(s.duv2, s.duv2, 2, KS_tol_mach10);
}

int piece_fit(const Ctx &c, const ks_fil_section &S, const ks_fil_section &E, double rho,
              double ua, double ub, double h, int depth, PieceOut &out);

// Splits the piece at the middle of its range; false when it cannot be
// split or a half cannot be fitted.  S and E are scaled to h.
bool split_piece(const Ctx &c, const ks_fil_section &S, const ks_fil_section &E, double rho,
                 double ua, double ub, double h, int depth, PieceOut &out)
{
    const double um = 0.5 * (ua + ub);
    double M[3], D[3];
    if (ks_eval1_1(um, reinterpret_cast<ks_ob *>(out.cen), M, D) < 0 ||
        !unit(D, D, 3, KS_tol_mach10))
        return false;
    ks_fil_section su = S, eu = E;
    if (!unit_section(su) || !unit_section(eu))
        return false;
    ks_fil_piece pc;
    ks_fil_piece_init(&pc);
    ks_fil_piece_at_section(&pc, 0, &su);
    ks_fil_piece_at_section(&pc, 2, &eu);
    pc.t0 = ua;
    pc.t1 = ub;
    int local = 0;
    if (ks_fil_mid_section(c.hdr, &pc, M, D, &local) == 0)
        return false;
    ks_fil_section m1 = pc.mid;
    m1.t = um;
    copy(E.ref1, m1.ref1, 2);
    copy(E.ref2, m1.ref2, 2);
    const double hl = dist(S.O, m1.O, 3), hr = dist(m1.O, E.O, 3);
    if (!(hl > 0.0) || !(hr > 0.0) || !(h > 0.0) || !scale_section(c.hdr, m1, hl))
        return false;
    // A scaled section's derivatives are linear in its length, so the
    // halves only rescale those of the ends and of the middle.
    ks_fil_section m2 = m1, l = S, r = E;
    rescale(m2, hr / hl);
    rescale(l, hl / h);
    rescale(r, hr / h);
    PieceOut lo, ro;
    if (piece_fit(c, l, m1, rho, ua, um, hl, depth + 1, lo) != kBuilt)
        return false;
    if (piece_fit(c, m2, r, rho, um, ub, hr, depth + 1, ro) != kBuilt) {
        lo.free();
        return false;
    }
    ks_srf_mrg_u(lo.srf, &ro.srf);
    if (ro.srf) {
        lo.free();
        ro.free();
        return false;
    }
    ks_bs_merge(lo.cen, &ro.cen);
    ks_bs_merge(lo.pc1, &ro.pc1);
    ks_bs_merge(lo.pc2, &ro.pc2);
    out.free();
    out = lo;
    return true;
}

// A checked piece that misses the tolerance and cannot be split, or is
// already ten levels deep, fails, and with it the segment: a fillet is
// either within the tolerance or not made.
int piece_fit(const Ctx &c, const ks_fil_section &S, const ks_fil_section &E, double rho,
              double ua, double ub, double h, int depth, PieceOut &out)
{
    if (!piece_patch(c, S, E, rho, ua, ub, out))
        return kNotBuilt;
    if (!c.check)
        return kBuilt;
    const Check k = piece_check(c, out, S, E, rho, ua, ub);
    if (k == kHolds)
        return kBuilt;
    if (k == kStrays && depth < 10 && split_piece(c, S, E, rho, ua, ub, h, depth, out))
        return kBuilt;
    out.free();
    return kNoSplit;
}

void circular_fit(const Ctx &c, ks_xoo_seg *seg, int *err)
{
    ks_fil_seg_clear(seg);
    ks_fil_accum acc{};
    double u0 = 0.0;
    for (ks_xood *p = ks_fil_walk(seg->xood0, seg->xoodn); p;
         p = ks_fil_walk(p->next, seg->xoodn)) {
        ks_xood *e = p->next;
        const double rho = dist(p->V, p->a.P, 3);
        ks_fil_section S, E;
        section_from_point(c.hdr, p, S);
        section_from_point(c.hdr, e, E);
        share_refs(S, E);
        const double h = dist(e->V, p->V, 3);
        const double u1 = u0 + h;
        PieceOut out;
        if (!(u1 > u0) || !scale_section(c.hdr, S, h) || !scale_section(c.hdr, E, h) ||
            piece_fit(c, S, E, rho, u0, u1, h, 0, out) != kBuilt) {
            ks_fil_accum_free(&acc);
            if (*c.refused)
                *err = 1;
            return;
        }
        ks_spline *pieces[5] = {out.cen, ks_bs_srf_v(0.0, out.srf, nullptr),
                                ks_bs_srf_v(1.0, out.srf, nullptr), out.pc1, out.pc2};
        if (!pieces[1] || !pieces[2])
            *c.refused = true;
        if (!ks_fil_accum_add(&acc, pieces, out.srf)) {
            ks_fil_accum_free(&acc);
            if (*c.refused)
                *err = 1;
            return;
        }
        u0 = u1;
    }
    ks_fil_accum_store(&acc, seg);
}

} // namespace

extern "C" {

void ks_fil_fit_rails(ks_fil_header *hdr, int check, double sintol, int variant, int *err)
{
    if (!err)
        return;
    if (!hdr || !std::isfinite(sintol) || !std::isfinite(hdr->ftol) || !hdr->srf1 ||
        !hdr->srf2 || !hdr->off1 || !hdr->off2) {
        *err = 1;
        return;
    }
    ks_xoo_seg *seg = hdr->segs;
    if (!seg)
        return;
    bool refused = false;
    const Ctx c{hdr, check, sintol, variant, &refused};
    do {
        if (ks_xood *od = seg->xood0) {
            const double d1 = dist(od->V, od->a.P, 3), d2 = dist(od->V, od->b.P, 3);
            if (std::fabs(d1 - d2) < 0.01 * KS_tol_dist)
                circular_fit(c, seg, err);
            else
                ks_fil_conic_fit(hdr, seg, check, sintol, variant, err);
            if (*err)
                return;
        }
        seg = seg->next;
    } while (seg && seg != hdr->segs);
}

} // extern "C"
