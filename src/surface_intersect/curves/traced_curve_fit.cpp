// Fitting of traced curves by conic-like rational cubic segments.
//
// The fitter works on one spline that grows in place: every segment is a
// rational cubic Bezier piece between knots of multiplicity 3, so a segment
// is the span that starts at its first control node (the node cursor), and
// splitting it inserts three control nodes on one new knot after the cursor.
#include "surface_intersect/curves/traced_curve_fit.h"

#include <cmath>

#include "curve/conics/conic_arcs.h"
#include "curve/fitting/cubic_bezier.h"
#include "curve/editing/curve_edit.h"
#include "curve/forms/spline_reparam.h"
#include "eval/curve_eval.h"
#include "eval/knot_insertion.h"
#include "eval/surface_eval.h"
#include "query/curve_closest/spline_extremes.h"
#include "curve/editing/curve_merge.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "numerics/roots.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/analytic/conic_segments.h"

namespace {

// Direction for callers that drive the first-segment and refinement steps
// themselves; the whole-curve fit keeps its own direction per call.
int g_backwards = 0;

// Deepest refinement level; a curve that still does not fit there (a jump,
// a cusp) ends the fit with the spline refined so far.
constexpr int kMaxDepth = 16;

// Memory refused, a callback that failed or gave values that are not finite.
constexpr int kErrBroken = 9;

struct Trace {
    ks_pcrv_fn fn;
    void *data;
    int rev;
    bool broken; // the callback failed or gave a value that is not finite
};

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Point and unit tangent (in the running direction) at t; P or T may be
// null.  1 with a usable tangent, 0 when the tangent is zero, -1 when the
// callback failed (tr.broken is set).
int trace_at(Trace &tr, double t, double *P, double *T)
{
    double Pl[3] = {0.0, 0.0, 0.0}, Tl[3] = {0.0, 0.0, 0.0};
    if (tr.fn(t, tr.data, P ? Pl : nullptr, T ? Tl : nullptr) != 0 || (P && !finite3(Pl)) ||
        (T && !finite3(Tl))) {
        tr.broken = true;
        return -1;
    }
    if (P)
        for (int k = 0; k < 3; ++k)
            P[k] = Pl[k];
    if (!T)
        return 1;
    const double len = std::sqrt(dot3(Tl, Tl));
    if (!(len > KS_tol_mach) || !std::isfinite(1.0 / len)) {
        T[0] = T[1] = T[2] = 0.0;
        return 0;
    }
    const double f = tr.rev ? -1.0 / len : 1.0 / len;
    for (int k = 0; k < 3; ++k)
        T[k] = Tl[k] * f;
    return 1;
}

struct PlaneResidual {
    Trace *tr;
    const double *M;
    const double *N;
};

double plane_residual(double t, void *data)
{
    auto *pr = static_cast<PlaneResidual *>(data);
    double P[3];
    if (trace_at(*pr->tr, t, P, nullptr) < 0)
        return 0.0;
    const double d[3] = {P[0] - pr->M[0], P[1] - pr->M[1], P[2] - pr->M[2]};
    return dot3(d, pr->N);
}

// The parameter in [a, b] where the curve crosses the plane (M, N), with
// point and unit tangent there.  false when there is no sign change, the
// root sits on an end, or the tangent is zero.
bool plane_point(Trace &tr, double a, double b, const double *M, const double *N, double *t,
                 double *Pm, double *Tm)
{
    PlaneResidual pr{&tr, M, N};
    const double ra = plane_residual(a, &pr);
    if (tr.broken)
        return false;
    double r;
    if (std::fabs(ra) < KS_tol_mach) {
        r = a;
    } else {
        const double rb = plane_residual(b, &pr);
        if (tr.broken)
            return false;
        if (std::fabs(rb) < KS_tol_mach)
            r = b;
        else if ((ra < 0.0) != (rb < 0.0))
            r = ks_zeroin2(a, b, ra, rb, 0.0, plane_residual, &pr);
        else
            return false;
    }
    if (tr.broken || !std::isfinite(r) || std::fabs(r - a) <= KS_tol_mach ||
        std::fabs(r - b) <= KS_tol_mach)
        return false;
    if (trace_at(tr, r, Pm, Tm) <= 0)
        return false;
    *t = r;
    return true;
}

// Middle point of the segment P0 .. P1 over the callback interval [a, b]:
// the tangent rays (X0, X1, *rays), the mid-chord point M and the curve's
// point in the cutting plane.  0, or 1 for a zero chord, 2 when no middle
// point is found, kErrBroken when the callback broke.
int middle_point(Trace &tr, double a, double b, const double *P0, const double *T0,
                 const double *P1, const double *T1, double *X0, double *X1, int *rays,
                 double *M, double *t, double *Pm, double *Tm)
{
    *rays = ks_quad_rayray(P0, T0, P1, T1, X0, X1);
    double N[3];
    if (ks_pln_quad_midchd(P0, X0, X1, P1, *rays, M, N) &&
        plane_point(tr, a, b, M, N, t, Pm, Tm))
        return 0;
    if (tr.broken)
        return kErrBroken;
    // Retry across the chord itself.
    double u[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double len = std::sqrt(dot3(u, u));
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (P0[k] + P1[k]);
    if (!(len >= KS_tol_mach))
        return 1;
    for (int k = 0; k < 3; ++k)
        u[k] /= len;
    if (!plane_point(tr, a, b, M, u, t, Pm, Tm))
        return tr.broken ? kErrBroken : 2;
    *rays = 0;
    return 0;
}

// Shoulder value, shoulder parameter and segment type of qd (its P0, Pm,
// P1, T0, Tm, T1 set), and the inner control points Q1, Q2 with weights.
void conic_of(ks_qdata *qd, const double *X0, const double *X1, int rays, const double *M,
              double tol, double *Q1, double *Q2, double *w1, double *w2)
{
    double rho = 0.5, s = 0.5;
    const int ok = ks_set_rho_rs(X0, X1, rays, M, qd->Pm, tol, &rho, &s);
    ks_qd_spsp_qtype_set(rays, ok, qd, tol);
    for (int k = 0; k < 3; ++k) {
        Q1[k] = X0[k];
        Q2[k] = X1[k];
    }
    ks_set_Pw12_rBez(rho, s, qd->P0, Q1, Q2, qd->P1, w1, w2);
}

void set_Pw(ks_cnode *c, const double *Q, double w)
{
    for (int k = 0; k < 3; ++k)
        c->Pw[k] = Q[k];
    c->Pw[3] = w;
}

// The four control nodes of the segment at the cursor, or false when the
// spline does not hold a rational cubic segment there.
bool segment_nodes(ks_spline *bs, ks_cnode **c)
{
    if (!bs || bs->dim != 3 || bs->m != 3 || bs->rat != 1 || !bs->node)
        return false;
    c[0] = bs->node;
    for (int i = 1; i < 4; ++i) {
        c[i] = c[i - 1]->next;
        if (!c[i] || !c[i]->Pw)
            return false;
    }
    return c[0]->Pw != nullptr;
}

// Step of the refinement: middle points of both halves, straightness and
// fit tests, and the split.  Result 1 (stays) or 0 (split).
int refine_step(Trace &tr, double a, double b, double tol, double tmid, double *tl,
                double *trr, int type, ks_qdata *L, ks_qdata *R, ks_spline *bs, int *err)
{
    ks_cnode *c[4];
    if (!segment_nodes(bs, c)) {
        *err = kErrBroken;
        return 1;
    }
    double X0L[3], X1L[3], ML[3], X0R[3], X1R[3], MR[3];
    int raysL = 0, raysR = 0;
    int e = middle_point(tr, a, tmid, L->P0, L->T0, L->P1, L->T1, X0L, X1L, &raysL, ML, tl,
                         L->Pm, L->Tm);
    if (e == 0)
        e = middle_point(tr, tmid, b, R->P0, R->T0, R->P1, R->T1, X0R, X1R, &raysR, MR, trr,
                         R->Pm, R->Tm);
    if (e != 0) {
        *err = e;
        return 1;
    }
    double Q1L[3], Q2L[3], Q1R[3], Q2R[3], w1L, w2L, w1R, w2R;
    conic_of(L, X0L, X1L, raysL, ML, tol, Q1L, Q2L, &w1L, &w2L);
    conic_of(R, X0R, X1R, raysR, MR, tol, Q1R, Q2R, &w1R, &w2R);

    const double *P0 = L->P0, *P1 = R->P1, *T0 = L->T0, *T1 = R->T1;
    if (type == KS_QD_STRAIGHT && L->type == KS_QD_STRAIGHT && R->type == KS_QD_STRAIGHT) {
        // Not exactly a third: the inner points of straight segments are
        // placed with this factor throughout the system.
        const double len = 0.3333333333 * dist3(P0, P1);
        const double A[3] = {P0[0] + len * T0[0], P0[1] + len * T0[1], P0[2] + len * T0[2]};
        const double B[3] = {P1[0] - len * T1[0], P1[1] - len * T1[1], P1[2] - len * T1[2]};
        set_Pw(c[1], A, 1.0);
        set_Pw(c[2], B, 1.0);
        return 1;
    }
    if (type == KS_QD_PLANAR || type == KS_QD_SKEW) {
        const double near = 0.8 * tol;
        bool fits = true;
        double t = *L->tm, X[3];
        if (ks_x_esp_pln_it(bs, &t, L->Pm, L->Tm, X, 0.01 * KS_tol_dist) <= 0) {
            *err = 3;
            fits = false;
        } else if (dist3(X, L->Pm) > near) {
            fits = false;
        }
        t = *R->tm;
        if (ks_x_esp_pln_it(bs, &t, R->Pm, R->Tm, X, 0.01 * KS_tol_dist) <= 0) {
            *err = 3;
            return 1;
        }
        if (fits && dist3(X, R->Pm) <= near)
            return 1;
    }

    // Split: three new nodes (left inner points and the middle point) on one
    // new knot after the cursor; the old inner nodes take the right half's.
    const double wL[3] = {w1L, w2L, 1.0};
    const double *QL[3] = {Q1L, Q2L, L->P1};
    ks_cnode *nn[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        const double Pw[4] = {QL[i][0], QL[i][1], QL[i][2], wL[i]};
        nn[i] = ks_bld_cnd_Pw(nullptr, nullptr, 4, Pw);
        if (!nn[i])
            break;
    }
    if (!nn[2] || !ks_cnode_bld_t(nn[0], *L->t1)) {
        for (int i = 0; i < 3; ++i)
            ks_db_cnd(&nn[i], 4);
        *err = kErrBroken;
        return 1;
    }
    nn[1]->t = nn[2]->t = nn[0]->t;
    ks_cnode *after = c[0]->next;
    c[0]->next = nn[0];
    nn[0]->prev = c[0];
    nn[0]->next = nn[1];
    nn[1]->prev = nn[0];
    nn[1]->next = nn[2];
    nn[2]->prev = nn[1];
    nn[2]->next = after;
    after->prev = nn[2];
    set_Pw(c[1], Q1R, w1R);
    set_Pw(c[2], Q2R, w2R);
    bs->n += 3;
    (void)P1;
    return 0;
}

// Recursive refinement of the segment at bs's cursor (record qd, callback
// interval [a, b], middle at tmid).  0, or the first error code met.
int refine(Trace &tr, double a, double b, double tmid, double tol, ks_qdata *qd, ks_spline *bs,
           int depth)
{
    if (std::fabs(tmid - a) < KS_tol_knot || std::fabs(tmid - b) < KS_tol_knot)
        return 0;
    if (depth > kMaxDepth)
        return 6;
    ks_qdata L, R;
    ks_split_qdata(qd, &L, &R);
    double PmL[3], TmL[3], tmL = 0.5 * (*qd->t0 + *qd->tm);
    double PmR[3], TmR[3], tmR = 0.5 * (*qd->tm + *qd->t1);
    ks_set_Qm(PmL, TmL, nullptr, nullptr, nullptr, nullptr, &tmL, &L);
    ks_set_Qm(PmR, TmR, nullptr, nullptr, nullptr, nullptr, &tmR, &R);
    double tl = a, trr = b;
    int err = 0;
    ks_cnode *start = bs->node;
    const int stays = refine_step(tr, a, b, tol, tmid, &tl, &trr, qd->type, &L, &R, bs, &err);
    if (err != 0 || stays)
        return err;
    // The right half starts at the middle node; the left half's own splits
    // go in between.
    ks_cnode *mid = start->next->next->next;
    bs->node = start;
    err = refine(tr, a, tmid, tl, tol, &L, bs, depth + 1);
    if (err == 0) {
        bs->node = mid;
        err = refine(tr, tmid, b, trr, tol, &R, bs, depth + 1);
    }
    bs->node = start;
    return err;
}

ks_spline *first_segment(Trace &tr, double a, double b, double tol, double *tmid, ks_qdata *qd,
                         int *err)
{
    double X0[3], X1[3], M[3];
    int rays = 0;
    double t = a;
    const int e = middle_point(tr, a, b, qd->P0, qd->T0, qd->P1, qd->T1, X0, X1, &rays, M, &t,
                               qd->Pm, qd->Tm);
    if (e != 0) {
        *err = e;
        return nullptr;
    }
    *tmid = t;
    ks_qd_plxsp_t(qd);
    double Q1[3], Q2[3], w1, w2;
    conic_of(qd, X0, X1, rays, M, tol, Q1, Q2, &w1, &w2);
    ks_spline *bs = ks_bs_cub_rB(qd->P0, Q1, Q2, qd->P1, w1, w2, *qd->t0, *qd->t1, 3);
    if (!bs)
        *err = kErrBroken;
    return bs;
}

ks_spline *fit_trace(double a, double b, ks_pcrv_fn fn, void *data, double tol, int *err)
{
    Trace tr{fn, data, a > b ? 1 : 0, false};
    double P0[3], T0[3], P1[3], T1[3];
    const int s0 = trace_at(tr, a, P0, T0);
    const int s1 = s0 < 0 ? -1 : trace_at(tr, b, P1, T1);
    if (s0 < 0 || s1 < 0) {
        *err = kErrBroken;
        return nullptr;
    }
    if (s0 == 0)
        *err = 1;
    else if (s1 == 0)
        *err = 2;

    if (dist3(P0, P1) > KS_tol_dist) {
        const double tolp = 0.75 * tol;
        double Pm[3], Tm[3], t0 = 0.0, tm = 0.0, t1 = 0.0, tmid = a;
        ks_qdata qd = {};
        qd.P0 = P0;
        qd.T0 = T0;
        qd.P1 = P1;
        qd.T1 = T1;
        ks_qd_spsp_init(Pm, Tm, nullptr, nullptr, nullptr, nullptr, &t0, &tm, &t1, &qd);
        int e = 0;
        ks_spline *bs = first_segment(tr, a, b, tolp, &tmid, &qd, &e);
        if (!bs) {
            *err = e == kErrBroken ? kErrBroken : 5;
            return nullptr;
        }
        bs->node = bs->node0;
        e = refine(tr, a, b, tmid, tolp, &qd, bs, 0);
        bs->node = bs->node0;
        if (e == kErrBroken) {
            ks_db_bs(&bs);
            *err = kErrBroken;
            return nullptr;
        }
        if (e != 0)
            *err = 6;
        return bs;
    }

    // Closed: fit both halves and join them.
    const double h = 0.5 * (a + b);
    double Pm[3], Tm[3];
    const int sm = trace_at(tr, h, Pm, Tm);
    if (sm < 0) {
        *err = kErrBroken;
        return nullptr;
    }
    if (sm == 0)
        *err = 7;
    if (dist3(Pm, P0) <= KS_tol_dist && dist3(Pm, P1) <= KS_tol_dist) {
        *err = 8;
        return nullptr;
    }
    int e1 = 0, e2 = 0;
    ks_spline *first = fit_trace(a, h, fn, data, tol, &e1);
    if (e1 == kErrBroken) {
        ks_db_bs(&first);
        *err = kErrBroken;
        return nullptr;
    }
    if (e1 != 0)
        *err = 3;
    if (!first) {
        *err = 6;
        return nullptr;
    }
    ks_spline *second = fit_trace(h, b, fn, data, tol, &e2);
    if (e2 == kErrBroken) {
        ks_db_bs(&first);
        ks_db_bs(&second);
        *err = kErrBroken;
        return nullptr;
    }
    if (e2 != 0)
        *err = 4;
    if (second) {
        ks_bs_merge_no_form(first, &second);
        if (second) { // not joined
            ks_db_bs(&first);
            ks_db_bs(&second);
            *err = kErrBroken;
            return nullptr;
        }
        first->form = 1;
    }
    first->node = first->node0;
    return first;
}

// ------------------------------------------ pieces of a spline refitted

// The span of a spline at a fixed start node, evaluated as its own
// polynomial (one-sided at both ends), coordinates padded to 3.
struct SpanPiece {
    ks_spline *bs;
    ks_cnode *node;
};

int span_fn(double t, void *data, double *P, double *T)
{
    auto *sp = static_cast<SpanPiece *>(data);
    double Q[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
    sp->bs->node = sp->node;
    if (ks_eval_span_1(t, sp->bs, Q, D) != 0)
        return 1;
    for (int k = 0; k < 3; ++k) {
        if (P)
            P[k] = k < sp->bs->dim ? Q[k] : 0.0;
        if (T)
            T[k] = k < sp->bs->dim ? D[k] : 0.0;
    }
    return 0;
}

// The span's image on a surface, offset along the unit normal by off.
struct SurfacePiece {
    SpanPiece uv;
    ks_surface *srf;
    double off;
};

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

int surface_fn(double t, void *data, double *P, double *T)
{
    auto *sp = static_cast<SurfacePiece *>(data);
    double q[3], d[3];
    if (span_fn(t, &sp->uv, q, d) != 0)
        return 1;
    double u = q[0], v = q[1];
    ks_surface *S = sp->srf;
    if (sizeof(void *) == 4 && sp->off == 0.0) {
        // The 32-bit build keeps the parameters inside open directions.
        const double u0 = *S->node0->u, u1 = *S->noden->u, v0 = *S->node0->v,
                     v1 = *S->noden->v;
        if (S->formu == 0)
            u = std::min(std::max(u, u0), u1);
        if (S->formv == 0)
            v = std::min(std::max(v, v0), v1);
    }
    double X[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (sp->off == 0.0) {
        if (ks_eval_srf_1(u, v, S, X, Su, Sv) < 0)
            return 1;
        if (P)
            for (int k = 0; k < 3; ++k)
                P[k] = X[k];
        if (T)
            for (int k = 0; k < 3; ++k)
                T[k] = d[0] * Su[k] + d[1] * Sv[k];
    } else {
        if (ks_eval_srf_2(u, v, S, X, Su, Sv, Suu, Suv, Svv) < 0)
            return 1;
        // Offset surface X + off n with n = N / |N|, N = Su x Sv, and its
        // partials X_u + off n_u, n_u = (N_u - n (n . N_u)) / |N|.
        double N[3], a[3], b[3], Nu[3], Nv[3];
        cross3(Su, Sv, N);
        const double len = std::sqrt(dot3(N, N));
        if (!(len > KS_tol_mach))
            return 1;
        const double n[3] = {N[0] / len, N[1] / len, N[2] / len};
        cross3(Suu, Sv, a);
        cross3(Su, Suv, b);
        for (int k = 0; k < 3; ++k)
            Nu[k] = a[k] + b[k];
        cross3(Suv, Sv, a);
        cross3(Su, Svv, b);
        for (int k = 0; k < 3; ++k)
            Nv[k] = a[k] + b[k];
        const double pu = dot3(n, Nu), pv = dot3(n, Nv);
        if (P)
            for (int k = 0; k < 3; ++k)
                P[k] = X[k] + sp->off * n[k];
        if (T)
            for (int k = 0; k < 3; ++k) {
                const double Ou = Su[k] + sp->off * (Nu[k] - n[k] * pu) / len;
                const double Ov = Sv[k] + sp->off * (Nv[k] - n[k] * pv) / len;
                T[k] = d[0] * Ou + d[1] * Ov;
            }
    }
    if (T) {
        const double l = std::sqrt(dot3(T, T));
        if (l > KS_tol_dist)
            for (int k = 0; k < 3; ++k)
                T[k] /= l;
    }
    return 0;
}

// --------------------------------------- rational quadratic segments

// Middle point of a quadratic piece: in the plane through the chord
// midpoint perpendicular to the chord.
bool quad_middle(Trace &tr, double a, double b, const double *P0, const double *P1, double *M,
                 double *t, double *Pm, double *Tm)
{
    double c[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double len = std::sqrt(dot3(c, c));
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (P0[k] + P1[k]);
    if (!(len >= KS_tol_dist))
        return false;
    for (int k = 0; k < 3; ++k)
        c[k] /= len;
    return plane_point(tr, a, b, M, c, t, Pm, Tm);
}

struct QuadSeg {
    const double *P0, *T0, *P1, *T1;
    double Pm[3], Tm[3];
    double t0, tm, t1;
    double tpar; // callback parameter of Pm
    int type;
    double A[3], w;
};

// Type, apex and middle weight of a quadratic piece.
void quad_conic(QuadSeg &q, const double *M, double tol, int dim)
{
    static const double N[3] = {0.0, 0.0, 1.0};
    double c[3] = {q.P1[0] - q.P0[0], q.P1[1] - q.P0[1], q.P1[2] - q.P0[2]}, n[3];
    const double cl = std::sqrt(dot3(c, c));
    for (int k = 0; k < 3; ++k)
        c[k] /= cl;
    cross3(N, c, n);
    const double nl = std::sqrt(dot3(n, n));
    q.type = 0;
    if (nl > KS_tol_mach) {
        for (int k = 0; k < 3; ++k)
            n[k] /= nl;
        const double e0 = dot3(n, q.T0), e1 = dot3(n, q.T1);
        if (std::fabs(1.0 - e0 * e0) > KS_tol_machsqrt &&
            std::fabs(1.0 - e1 * e1) > KS_tol_machsqrt && std::fabs(dot3(c, q.T0)) > 0.0 &&
            std::fabs(dot3(c, q.T1)) > 0.0) {
            // Heights above M where the tangent lines cross the bisector.
            const double half = 0.5 * cl;
            const double h0 = half / dot3(c, q.T0) * e0;
            const double h1 = half / dot3(c, q.T1) * e1;
            const double d[3] = {q.Pm[0] - M[0], q.Pm[1] - M[1], q.Pm[2] - M[2]};
            const double hm = dot3(d, n), td = KS_tol_dist;
            if (std::fabs(h0) < tol && std::fabs(h1) < tol && std::fabs(hm) < tol)
                q.type = 1;
            else if (h0 > 10 * td && h1 > 10 * td && td < hm && hm < std::min(h0, h1) - td)
                q.type = 2;
            else if (h0 < -10 * td && h1 < -10 * td && std::max(h0, h1) + td < hm &&
                     hm < -td)
                q.type = 2;
        }
    }
    int e = 0;
    if (q.type == 2) {
        if (dim == 2)
            ks_set_Pw1_sh2d(q.P0, q.T0, q.Pm, q.P1, q.T1, q.A, &q.w, &e);
        else
            ks_set_Pw1_sh3d(q.P0, q.T0, q.Pm, q.P1, q.T1, N, q.A, &q.w, &e);
        q.A[2] = dim == 2 ? 0.0 : q.A[2];
    }
    if (q.type != 2 || e != 0) {
        for (int k = 0; k < 3; ++k)
            q.A[k] = q.Pm[k];
        q.w = 1.0;
    }
}

bool quad_half(Trace &tr, double a, double b, const double *P0, const double *T0,
               const double *P1, const double *T1, double t0, double t1, double tol, int dim,
               QuadSeg &q)
{
    q.P0 = P0;
    q.T0 = T0;
    q.P1 = P1;
    q.T1 = T1;
    double M[3];
    if (!quad_middle(tr, a, b, P0, P1, M, &q.tpar, q.Pm, q.Tm))
        return false;
    const double l0 = dist3(P0, q.Pm), l1 = dist3(q.Pm, P1);
    q.t0 = t0;
    q.t1 = t1;
    q.tm = l0 + l1 > 0.0 ? t0 + (t1 - t0) * l0 / (l0 + l1) : 0.5 * (t0 + t1);
    quad_conic(q, M, tol, dim);
    return true;
}

void set_Pw_dim(ks_cnode *c, const double *Q, double w, int dim)
{
    for (int k = 0; k < dim; ++k)
        c->Pw[k] = Q[k];
    c->Pw[dim] = w;
}

// Whether the piece at bs's cursor passes within tol of the point Q (plane
// through Q normal to T).
bool quad_near(ks_spline *bs, double t, const double *Q, const double *T, double tol)
{
    double X[3] = {0, 0, 0};
    if (ks_x_esp_pln_it(bs, &t, Q, T, X, 0.01 * KS_tol_dist) <= 0)
        return false;
    double Q3[3] = {Q[0], Q[1], bs->dim == 3 ? Q[2] : 0.0};
    if (bs->dim == 2)
        X[2] = 0.0;
    return dist3(X, Q3) <= tol;
}

// 0, 2 when a piece could not be refined, kErrBroken for memory.
int quad_refine(Trace &tr, double a, double b, double tol, QuadSeg &q, ks_spline *bs, int depth)
{
    if (dist3(q.P0, q.P1) < KS_tol_dist)
        return 0;
    if (depth > kMaxDepth)
        return 2;
    const int dim = bs->dim;
    QuadSeg L, R;
    if (!quad_half(tr, a, q.tpar, q.P0, q.T0, q.Pm, q.Tm, q.t0, q.tm, tol, dim, L) ||
        !quad_half(tr, q.tpar, b, q.Pm, q.Tm, q.P1, q.T1, q.tm, q.t1, tol, dim, R))
        return tr.broken ? kErrBroken : 2;
    ks_cnode *start = bs->node, *mid = start->next;
    if (q.type == 1 && L.type == 1 && R.type == 1) {
        const double zero[4] = {0, 0, 0, 0};
        ks_cnode *c = ks_bld_cnd_Pw(nullptr, nullptr, dim + 1, zero);
        if (!c || !ks_cnode_bld_t(c, q.tm)) {
            ks_db_cnd(&c, dim + 1);
            return kErrBroken;
        }
        const double f0 = 0.5 * (q.tm - q.t0), f1 = 0.5 * (q.t1 - q.tm);
        const double A[3] = {q.P0[0] + f0 * q.T0[0], q.P0[1] + f0 * q.T0[1],
                             q.P0[2] + f0 * q.T0[2]};
        const double B[3] = {q.P1[0] - f1 * q.T1[0], q.P1[1] - f1 * q.T1[1],
                             q.P1[2] - f1 * q.T1[2]};
        set_Pw_dim(c, A, 1.0, dim);
        set_Pw_dim(mid, B, 1.0, dim);
        c->prev = start;
        c->next = mid;
        start->next = c;
        mid->prev = c;
        bs->n += 1;
        return 0;
    }
    if (q.type == 2 && quad_near(bs, L.tm, L.Pm, L.Tm, tol) &&
        quad_near(bs, R.tm, R.Pm, R.Tm, tol))
        return 0;
    // Split: left apex and the middle point on a new double knot.
    ks_cnode *n0 = nullptr, *n1 = nullptr;
    double P0w[4] = {0, 0, 0, 0}, P1w[4] = {0, 0, 0, 0};
    for (int k = 0; k < dim; ++k) {
        P0w[k] = L.A[k];
        P1w[k] = q.Pm[k];
    }
    P0w[dim] = L.w;
    P1w[dim] = 1.0;
    n0 = ks_bld_cnd_Pw(nullptr, nullptr, dim + 1, P0w);
    n1 = n0 ? ks_bld_cnd_Pw(nullptr, nullptr, dim + 1, P1w) : nullptr;
    if (!n1 || !ks_cnode_bld_t(n0, q.tm)) {
        ks_db_cnd(&n0, dim + 1);
        ks_db_cnd(&n1, dim + 1);
        return kErrBroken;
    }
    n1->t = n0->t;
    start->next = n0;
    n0->prev = start;
    n0->next = n1;
    n1->prev = n0;
    n1->next = mid;
    mid->prev = n1;
    set_Pw_dim(mid, R.A, R.w, dim);
    bs->n += 2;
    bs->node = start;
    int e = quad_refine(tr, a, q.tpar, tol, L, bs, depth + 1);
    if (e != kErrBroken) {
        bs->node = n1;
        const int e2 = quad_refine(tr, q.tpar, b, tol, R, bs, depth + 1);
        e = e2 != 0 ? e2 : e;
    }
    bs->node = start;
    return e;
}

// The piece fn over [a, b] (3-D values, dim of the result 2 or 3) by
// rational quadratic segments.  Null with *err: 1 zero tangent, 2 a piece
// not refined, 8 degenerate, kErrBroken memory or callback.
ks_spline *quad_fit(Trace &tr, double a, double b, double tol, int dim, int *err)
{
    double P0[3], T0[3], P1[3], T1[3];
    const int s0 = trace_at(tr, a, P0, T0);
    const int s1 = s0 < 0 ? -1 : trace_at(tr, b, P1, T1);
    if (s0 < 0 || s1 < 0) {
        *err = kErrBroken;
        return nullptr;
    }
    if (s0 == 0 || s1 == 0) {
        *err = 1;
        return nullptr;
    }
    const double tolp = 0.75 * tol;
    if (dist3(P0, P1) > KS_tol_dist) {
        QuadSeg q;
        if (!quad_half(tr, a, b, P0, T0, P1, T1, 0.0, 0.0, tolp, dim, q)) {
            *err = tr.broken ? kErrBroken : 2;
            return nullptr;
        }
        q.t0 = 0.0;
        q.tm = dist3(P0, q.Pm);
        q.t1 = q.tm + dist3(q.Pm, P1);
        if (!(q.tm > 0.0) || !(q.t1 > q.tm)) {
            *err = 2;
            return nullptr;
        }
        ks_spline *bs = ks_bs_conic_w1(P0, q.A, P1, q.w, &q.t0, &q.t1, dim, 0);
        if (!bs) {
            *err = kErrBroken;
            return nullptr;
        }
        bs->ctype = 0;
        bs->node = bs->node0;
        const int e = quad_refine(tr, a, b, tolp, q, bs, 0);
        bs->node = bs->node0;
        if (e == kErrBroken) {
            ks_db_bs(&bs);
            *err = kErrBroken;
            return nullptr;
        }
        if (e != 0)
            *err = e;
        return bs;
    }
    const double h = 0.5 * (a + b);
    double Pm[3];
    if (trace_at(tr, h, Pm, nullptr) < 0) {
        *err = kErrBroken;
        return nullptr;
    }
    if (dist3(Pm, P0) <= KS_tol_dist && dist3(Pm, P1) <= KS_tol_dist) {
        *err = 8;
        return nullptr;
    }
    int e1 = 0, e2 = 0;
    ks_spline *first = quad_fit(tr, a, h, tol, dim, &e1);
    ks_spline *second = first ? quad_fit(tr, h, b, tol, dim, &e2) : nullptr;
    if (!first || !second) {
        ks_db_bs(&first);
        ks_db_bs(&second);
        *err = e1 == kErrBroken || e2 == kErrBroken ? kErrBroken : 2;
        return nullptr;
    }
    if (e1 != 0 || e2 != 0)
        *err = 2;
    ks_bs_merge_no_form(first, &second);
    if (second) {
        ks_db_bs(&first);
        ks_db_bs(&second);
        *err = kErrBroken;
        return nullptr;
    }
    first->form = 1;
    first->node = first->node0;
    return first;
}

// Inserts a knot into pbs at every extreme of coordinate `axis`.  false
// when the search failed or memory ran out.
bool split_at_extremes(ks_spline *pbs, int axis)
{
    double D[3] = {0, 0, 0};
    D[axis] = 1.0;
    ks_bs_pt *pts = nullptr;
    int e = 0;
    ks_ext_dir_bs(D, pbs, &pts, &e);
    if (e != 0)
        return false;
    bool ok = true;
    const double lo = *pbs->node0->t, hi = *pbs->noden->t;
    ks_bs_pt *p = pts;
    do {
        if (!p)
            break;
        const bool extreme = (p->code_in == 2 && p->code_out == -2) ||
                             (p->code_in == -2 && p->code_out == 2);
        if (extreme && p->t > lo + KS_tol_knot && p->t < hi - KS_tol_knot) {
            bool known = false;
            for (ks_cnode *c = pbs->node0; c && !known; c = c->next)
                known = c->t && std::fabs(*c->t - p->t) < KS_tol_knot;
            if (!known && ks_bs_add_kn(p->t, 1, pbs) <= 0)
                ok = false;
        }
        p = p->next;
    } while (p && p != pts);
    ks_db_bs_pt(&pts);
    return ok;
}

ks_curve *fit_uv(ks_spline *pbs, ks_surface *srf, double tol, double off, int *err)
{
    const int dim = srf ? 3 : pbs->dim;
    if (!split_at_extremes(pbs, 0) || !split_at_extremes(pbs, 1))
        *err = 1;
    ks_curve *crv = ks_bld_crv(dim);
    if (!crv) {
        *err = kErrBroken;
        return nullptr;
    }
    ks_cnode *keep = pbs->node;
    for (ks_cnode *c = pbs->node0; c && c != pbs->noden; c = c->next) {
        if (!c->t || !c->next || !c->next->t)
            break;
        const double d = *c->t, f = *c->next->t;
        if (!(f - d >= KS_tol_knot))
            continue;
        ks_spline *piece = nullptr;
        int e = 0;
        SurfacePiece sp{{pbs, c}, srf, off};
        if (srf && srf->stype == KS_PLANE && pbs->m == 1) {
            double A[3], B[3];
            surface_fn(d, &sp, A, nullptr);
            surface_fn(f, &sp, B, nullptr);
            piece = ks_bs_conic_w1(A, A, B, 1.0, &d, &f, 3, 0);
            if (piece) {
                // Straight: the middle control point half way.
                for (int k = 0; k < 3; ++k)
                    piece->node0->next->Pw[k] = 0.5 * (A[k] + B[k]);
                piece->ctype = KS_LINE;
            } else {
                e = kErrBroken;
            }
        } else if (srf) {
            piece = fit_trace(d, f, surface_fn, &sp, tol, &e);
            if (e == 8) {
                ks_db_bs(&piece);
                continue;
            }
        } else {
            Trace tr{span_fn, &sp.uv, 0, false};
            piece = quad_fit(tr, d, f, tol, dim, &e);
        }
        if (e == kErrBroken) {
            ks_db_bs(&piece);
            ks_db_crv(&crv);
            pbs->node = keep;
            *err = kErrBroken;
            return nullptr;
        }
        if (e != 0)
            *err = 2;
        if (!piece)
            continue;
        ks_bs_chv_ln(piece, d, f);
        ks_crv_app_bs(crv, piece);
    }
    pbs->node = keep;
    if (crv->nbs == 0) {
        ks_db_crv(&crv);
        *err = 2;
        return nullptr;
    }
    ks_crv_merge_bs_G1(crv);
    crv->form = -2;
    return crv;
}

} // namespace

extern "C" {

void ks_crv_rev(int flag) { g_backwards = flag != 0 ? 1 : 0; }

ks_spline *ks_bs_fit_pcrv(double a, double b, ks_pcrv_fn fn, void *data, double tol, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!fn || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(tol)) {
        *err = kErrBroken;
        return nullptr;
    }
    g_backwards = a > b ? 1 : 0;
    return fit_trace(a, b, fn, data, tol, err);
}

ks_spline *ks_bs_pcrv_init(double a, double b, ks_pcrv_fn fn, void *data, double tol,
                           double *tmid, ks_qdata *seg, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!fn || !seg || !tmid || !seg->P0 || !seg->T0 || !seg->P1 || !seg->T1 || !seg->Pm ||
        !seg->Tm || !seg->t0 || !seg->tm || !seg->t1 || !std::isfinite(a) ||
        !std::isfinite(b) || !std::isfinite(tol)) {
        *err = kErrBroken;
        return nullptr;
    }
    Trace tr{fn, data, g_backwards, false};
    return first_segment(tr, a, b, tol, tmid, seg, err);
}

int ks_pcrv_ref(double a, double b, ks_pcrv_fn fn, void *data, double tol, double tmid,
                double *tl, double *tr_out, int type, ks_qdata *segL, ks_qdata *segR,
                ks_spline *bs, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    double tlv = a, trv = b;
    if (!tl)
        tl = &tlv;
    if (!tr_out)
        tr_out = &trv;
    if (!fn || !segL || !segR || !bs || !segL->Pm || !segL->Tm || !segR->Pm || !segR->Tm ||
        !segL->tm || !segR->tm || !segL->t1 || !segL->P0 || !segR->P1) {
        *err = kErrBroken;
        return 1;
    }
    Trace tr{fn, data, g_backwards, false};
    return refine_step(tr, a, b, tol, tmid, tl, tr_out, type, segL, segR, bs, err);
}

ks_curve *ks_crv_fit_bs_uv(ks_spline *pbs, ks_surface *srf, double tol, double off, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!pbs || !pbs->node0 || !pbs->noden || pbs->n < 1 || pbs->form < -2 || pbs->form > 2 ||
        !std::isfinite(tol) || !std::isfinite(off) || (srf && (pbs->dim != 2 || srf->dim != 3)) ||
        (!srf && pbs->dim != 2 && pbs->dim != 3))
        return nullptr;
    return fit_uv(pbs, srf, tol, off, err);
}

} // extern "C"
