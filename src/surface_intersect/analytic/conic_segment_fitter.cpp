// Conic-segment fitter of traced surface/surface points.
#include "surface_intersect/analytic/conic_segment_fitter.h"

#include <cmath>

#include "curve/fitting/cubic_bezier.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "query/derivatives/surface_directions.h"
#include "surface_intersect/analytic/conic_span_nodes_internal.h"
#include "surface_intersect/analytic/plane_crossings.h"

namespace {

using ks_conic_nodes::build_three;
using ks_conic_nodes::changed;
using ks_conic_nodes::link_after;
using ks_conic_nodes::rational_cubic;

// Builds rational cubic spans of conic shape along the intersection of two surfaces, from segment
// ends with known tangents. middle_point finds a point of both surfaces between the ends, shape
// chooses the conic through it and inner_points turns that into control points. ks_bs_spsp_init
// makes a first span and ks_bs_spsp_ext appends one; ks_bs_spsp_fit then halves a span until its
// quarter points agree, and needs the middle and type those two leave in the record. A ks_qdata
// holds just pointers, so results land in the caller's arrays, while sdA and sdB are scratch that
// each search overwrites.
constexpr int kMiddleRoutine = 5289;
// Error code of a refused allocation (the error hook is not called for it).
constexpr int kNoMemory = 2;
// Depths 0 to 16 are worked on; a deeper call answers 0 without setting *err, and the splits made
// so far stay in the spline.
constexpr int kMaxDepth = 16;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Distance of X from the line through P along the unit direction T.
double line_dist(const double *X, const double *P, const double *T)
{
    double d[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
    const double a = dot3(d, T);
    for (int i = 0; i < 3; ++i)
        d[i] -= a * T[i];
    return std::sqrt(dot3(d, d));
}

bool bound3d(const ks_qdata *qd)
{
    return qd && qd->P0 && qd->Pm && qd->P1 && qd->T0 && qd->Tm && qd->T1;
}

// Covers the pointers that the helpers and the split read or write through, so the builders test
// once on entry and the helpers do not test again.
bool bound_all(const ks_qdata *qd)
{
    return bound3d(qd) && qd->t0 && qd->tm && qd->t1 && qd->uv0A && qd->uv0B && qd->uvmA &&
           qd->uvmB && qd->uv1A && qd->uv1B && qd->d0A && qd->d0B && qd->dmA && qd->dmB &&
           qd->d1A && qd->d1B;
}

// The segment data a builder needs besides the record: the tangent rays'
// points and type, the cutting plane, and the conic's shape.
struct Conic {
    double X0[3], X1[3];
    int rays;
    double M[3], N[3];
    double rho, s;
    int ok;
};

// The middle point of a segment: the point of both surfaces in the cutting
// plane through the chord midpoint, started from uv estimates at a list of
// fractions.  1 when found (qd's middle members filled), 0 when not (also
// after an error, which sets *err).
int middle_point(ks_srfd *sdA, ks_srfd *sdB, ks_qdata *qd, Conic *k, int *err)
{
    // The middle comes first, then starts on alternate sides and further out, each used only when
    // the iteration from the one before found nothing.
    static const double fractions[9] = {0.5, 0.45, 0.55, 0.4, 0.6, 0.25, 0.75, 0.125, 0.875};
    k->rays = ks_quad_rayray(qd->P0, qd->T0, qd->P1, qd->T1, k->X0, k->X1);
    if (!ks_pln_quad_midchd(qd->P0, k->X0, k->X1, qd->P1, k->rays, k->M, k->N))
        return 0;
    for (double f : fractions) {
        // The uv members of sdA and sdB carry the start values into the iteration and its result
        // out, so both must be set afresh for each fraction.
        ks_qm_init_uv(f, qd->uv0A, qd->d0A, qd->uv1A, qd->d1A, sdA->uv);
        ks_qm_init_uv(f, qd->uv0B, qd->d0B, qd->uv1B, qd->d1B, sdB->uv);
        double X[3];
        if (ks_x_sspl_it(sdA, sdB, k->M, k->N, X, 0.01 * KS_tol_dist) <= 0)
            continue;
        // From here on a point has been found, and trouble is reported as an error instead of
        // being tried again from the next fraction.
        if (!ks_eval_srfd_spsp(sdA)) {
            ks_error(kMiddleRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        if (!ks_eval_srfd_spsp(sdB)) {
            ks_error(kMiddleRoutine, 2, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        double T[3];
        if (ks_set_ssx_dir(sdA->N, sdB->N, T) != 0) {
            ks_error(kMiddleRoutine, 3, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        // The normals fix the direction only up to its sign: follow the
        // segment's own direction of travel.
        const double along[3] = {qd->T0[0] + qd->T1[0], qd->T0[1] + qd->T1[1],
                                 qd->T0[2] + qd->T1[2]};
        if (dot3(T, along) < 0.0)
            for (double &c : T)
                c = -c;
        // The uv directions are derived from T and must follow the sign change above: with T0 = T1
        // = (1,0,0), a T of (-1,0,0) has been turned to (1,0,0).
        double dA[2], dB[2];
        int e = 0;
        ks_set_ssx_pdir(T, sdA->Su, sdA->Sv, dA, &e);
        if (e == 0)
            ks_set_ssx_pdir(T, sdB->Su, sdB->Sv, dB, &e);
        if (e != 0) {
            ks_error(kMiddleRoutine, 3, KS_ERR_KIND_FAIL, 2, err);
            return 0;
        }
        // Nothing in the record is written before this point, so a failed search leaves its middle
        // members as they were. The point is the mean of the two surface points, which may still
        // differ slightly.
        for (int i = 0; i < 3; ++i) {
            qd->Pm[i] = 0.5 * (sdA->P[i] + sdB->P[i]);
            qd->Tm[i] = T[i];
        }
        for (int i = 0; i < 2; ++i) {
            qd->uvmA[i] = sdA->uv[i];
            qd->uvmB[i] = sdB->uv[i];
            qd->dmA[i] = dA[i];
            qd->dmB[i] = dB[i];
        }
        *qd->tm = *qd->t0 + f * (*qd->t1 - *qd->t0);
        return 1;
    }
    return 0;
}

// rho, shoulder parameter and type of a segment whose middle point is known.
void shape(ks_qdata *qd, Conic *k, double tol)
{
    k->ok = 0;
    k->s = 0.5;
    // For ray type 1 the ends and X0 alone are tried first, with s left at 0.5. The second routine
    // serves the other types and a failed first try, and may move s as well. Both need the rays,
    // plane and Pm that middle_point filled.
    if (k->rays == 1)
        k->ok = ks_set_rho_sh3d(qd->P0, k->X0, qd->P1, qd->Pm, &k->rho);
    if (!k->ok)
        k->ok = ks_set_rho_rs(k->X0, k->X1, k->rays, k->M, qd->Pm, tol, &k->rho, &k->s);
    ks_qd_qtype_set(k->rays, k->ok, qd, tol);
}

// The inner control points (rational: coordinates and weight) of the segment.
void inner_points(const ks_qdata *qd, const Conic &k, double Q1[4], double Q2[4])
{
    // The ray points are copied because the call below works on Q1 and Q2 in place and adds their
    // weights, while k stays as it was.
    for (int i = 0; i < 3; ++i) {
        Q1[i] = k.X0[i];
        Q2[i] = k.X1[i];
    }
    ks_set_Pw12_rBez(k.rho, k.s, qd->P0, Q1, Q2, qd->P1, &Q1[3], &Q2[3]);
}

bool usable_tol(double tol)
{
    return std::isfinite(tol) && tol > 0.0;
}

// Does the spline pass, near parameter t, within d of the point P in the
// plane through P normal to T?
bool follows(ks_spline *bs, double t, const double *P, const double *T, double d)
{
    // t is a copy, so the caller's start value survives. Cutting with the plane square to T
    // measures how far the curve lies to the side of P, whatever the parameter at which it passes.
    double X[3];
    return ks_x_ebs_pln_it(bs, &t, P, T, X, 0.01 * KS_tol_dist) > 0 && dist3(X, P) <= d;
}

} // namespace

extern "C" {

void ks_qd_spsp_init(double *Pm, double *Tm, double *uvmA, double *dmA, double *uvmB, double *dmB,
                     double *t0, double *tm, double *t1, ks_qdata *qd)
{
    if (!qd)
        return;
    ks_set_Qm(Pm, Tm, uvmA, dmA, uvmB, dmB, tm, qd);
    qd->t0 = t0;
    qd->t1 = t1;
}

// The record keeps these pointers and copies no values, so the arrays must outlive it.
double *ks_set_Qm(double *Pm, double *Tm, double *uvmA, double *dmA, double *uvmB, double *dmB,
                  double *tm, ks_qdata *qd)
{
    if (!qd)
        return nullptr;
    qd->Pm = Pm;
    qd->Tm = Tm;
    qd->uvmA = uvmA;
    qd->dmA = dmA;
    qd->uvmB = uvmB;
    qd->dmB = dmB;
    qd->tm = tm;
    return tm;
}

double *ks_qd_spsp_Qm_add(double *Pm, double *Tm, double *uvmA, double *dmA, double *uvmB,
                          double *dmB, double *tm, ks_qdata *qd)
{
    return ks_set_Qm(Pm, Tm, uvmA, dmA, uvmB, dmB, tm, qd);
}

void ks_split_qdata(const ks_qdata *qd, ks_qdata *left, ks_qdata *right)
{
    if (!qd)
        return;
    // Reading from a copy lets left or right be the same record as qd.
    const ks_qdata q = *qd;
    if (left) {
        *left = ks_qdata();
        // Both halves point at the parent's storage, and the parent's middle serves as the end of
        // the left and the start of the right. Their own middle pointers stay null, so
        // ks_qd_spsp_Qm_add has to supply storage before a builder accepts them.
        left->P0 = q.P0, left->T0 = q.T0, left->t0 = q.t0;
        left->uv0A = q.uv0A, left->uv0B = q.uv0B, left->d0A = q.d0A, left->d0B = q.d0B;
        left->P1 = q.Pm, left->T1 = q.Tm, left->t1 = q.tm;
        left->uv1A = q.uvmA, left->uv1B = q.uvmB, left->d1A = q.dmA, left->d1B = q.dmB;
    }
    if (right) {
        *right = ks_qdata();
        right->P0 = q.Pm, right->T0 = q.Tm, right->t0 = q.tm;
        right->uv0A = q.uvmA, right->uv0B = q.uvmB, right->d0A = q.dmA, right->d0B = q.dmB;
        right->P1 = q.P1, right->T1 = q.T1, right->t1 = q.t1;
        right->uv1A = q.uv1A, right->uv1B = q.uv1B, right->d1A = q.d1A, right->d1B = q.d1B;
    }
}

void ks_qd_plxsp_t(ks_qdata *qd)
{
    // The range is the length of the two chords, but tm is half of it wherever Pm lies: chords of
    // 2 and 4 give 0, 3 and 6.
    if (!qd || !qd->P0 || !qd->Pm || !qd->P1 || !qd->t0 || !qd->tm || !qd->t1)
        return;
    *qd->t0 = 0.0;
    *qd->t1 = dist3(qd->P0, qd->Pm) + dist3(qd->Pm, qd->P1);
    *qd->tm = 0.5 * *qd->t1;
}

void ks_qm_init_uv(double f, const double *uv0, const double *d0, const double *uv1,
                   const double *d1, double *uv)
{
    if (!uv0 || !d0 || !uv1 || !d1 || !uv)
        return;
    const double L = std::hypot(uv1[0] - uv0[0], uv1[1] - uv0[1]);
    const double l = L / 3.0;
    // Over so short a distance the directions add nothing useful, so the estimate is a straight
    // blend.
    if (l < KS_tol_dist) {
        for (int i = 0; i < 2; ++i)
            uv[i] = uv0[i] + f * (uv1[i] - uv0[i]);
        return;
    }
    // A cubic Bezier with legs of a third of the distance: from (0,0) to (3,0) with both
    // directions (1,0), the u values are 0, 1, 2, 3 and f = 0.5 gives 1.5.
    double b[4][2];
    for (int i = 0; i < 2; ++i) {
        b[0][i] = uv0[i];
        b[1][i] = uv0[i] + l * d0[i];
        b[2][i] = uv1[i] - l * d1[i];
        b[3][i] = uv1[i];
    }
    // De Casteljau in place; j has to rise, since b[j + 1] must still hold the value of the round
    // before.
    for (int r = 1; r < 4; ++r)
        for (int j = 0; j < 4 - r; ++j)
            for (int i = 0; i < 2; ++i)
                b[j][i] = (1.0 - f) * b[j][i] + f * b[j + 1][i];
    uv[0] = b[0][0];
    uv[1] = b[0][1];
}

int ks_q_line_qd(const ks_qdata *qd, double tol)
{
    if (!bound3d(qd))
        return 0;
    // Testing the ends against the middle tangent as well catches a curve whose three points line
    // up while its middle runs in another direction.
    return line_dist(qd->Pm, qd->P0, qd->T0) <= tol && line_dist(qd->Pm, qd->P1, qd->T1) <= tol &&
           line_dist(qd->P0, qd->Pm, qd->Tm) <= tol && line_dist(qd->P1, qd->Pm, qd->Tm) <= tol;
}

int ks_q_qd_flat(const ks_qdata *qd, double tol)
{
    if (!qd || !qd->P0 || !qd->Pm || !qd->P1 || !qd->T0 || !qd->T1)
        return 0;
    const double *P0 = qd->P0, *Pm = qd->Pm, *P1 = qd->P1;
    if (dist3(P0, Pm) <= KS_tol_dist && dist3(Pm, P1) <= KS_tol_dist &&
        dist3(P0, P1) <= KS_tol_dist)
        return 1;
    const double a[3] = {Pm[0] - P0[0], Pm[1] - P0[1], Pm[2] - P0[2]};
    const double b[3] = {P1[0] - Pm[0], P1[1] - Pm[1], P1[2] - Pm[2]};
    // The middle must lie ahead of P0 along T0, and P1 ahead of the middle along T1, so a segment
    // that doubles back is not flat however close it stays to the line. The negated form also
    // refuses NaN.
    if (!(dot3(a, qd->T0) >= KS_tol_dist) || !(line_dist(Pm, P0, qd->T0) <= tol) ||
        !(dot3(b, qd->T1) >= KS_tol_dist) || !(line_dist(Pm, P1, qd->T1) <= tol))
        return 0;
    const double c[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double L = std::sqrt(dot3(c, c));
    if (L < KS_tol_dist)
        return 1;
    const double u[3] = {c[0] / L, c[1] / L, c[2] / L};
    const double p = dot3(a, u);
    // The foot of Pm has to fall inside the chord, away from both ends by the tolerance.
    if (p < KS_tol_dist || p > L - KS_tol_dist)
        return 0;
    return line_dist(Pm, P0, u) <= tol;
}

int ks_qd_spsp_qtype_set(int rays, int ok, ks_qdata *qd, double tol)
{
    if (!qd)
        return 0;
    // A conic wins here and the line test is the fallback; ks_qd_qtype_set asks for flatness
    // first, so a nearly straight segment can get different types from the two.
    if (rays > 0 && ok)
        return qd->type = rays + 1;
    const int line = ks_q_line_qd(qd, tol);
    qd->type = line ? 1 : 0;
    return line;
}

int ks_qd_qtype_set(int rays, int ok, ks_qdata *qd, double tol)
{
    if (!qd)
        return 0;
    if (ks_q_qd_flat(qd, tol))
        return qd->type = 1;
    qd->type = rays > 0 && ok ? rays + 1 : 0;
    return qd->type;
}

ks_spline *ks_bs_spsp_init(ks_srfd *sdA, ks_srfd *sdB, ks_qdata *qd, double tol, int *err)
{
    if (!sdA || !sdB || !bound_all(qd) || !err || !usable_tol(tol))
        return nullptr;
    Conic k;
    if (!middle_point(sdA, sdB, qd, &k, err) || *err)
        return nullptr;
    // Replaces the tm that middle_point set by fraction, so it has to come after it.
    ks_qd_plxsp_t(qd);
    shape(qd, &k, tol);
    double Q1[4], Q2[4];
    inner_points(qd, k, Q1, Q2);
    ks_spline *bs = ks_bs_cub_rB(qd->P0, Q1, Q2, qd->P1, Q1[3], Q2[3], *qd->t0, *qd->t1, 3);
    if (!bs)
        *err = kNoMemory;
    return bs;
}

int ks_bs_spsp_ext(ks_spline *bs, ks_srfd *sdA, ks_srfd *sdB, ks_qdata *qd, double tol, int *err)
{
    if (!rational_cubic(bs) || !sdA || !sdB || !bound_all(qd) || !err || !usable_tol(tol))
        return 0;
    Conic k;
    if (!middle_point(sdA, sdB, qd, &k, err) || *err)
        return 0;
    ks_qd_plxsp_t(qd);
    shape(qd, &k, tol);
    double Q1[4], Q2[4];
    inner_points(qd, k, Q1, Q2);
    const double len = *qd->t1 - *qd->t0;
    const double te = *bs->noden->t;
    const double P1[4] = {qd->P1[0], qd->P1[1], qd->P1[2], 1.0};
    // The tests stand before the nodes are built, so a refusal leaves the spline alone; the
    // record's middle and range have already changed by then.
    if (!(len > 0.0) || !std::isfinite(te + len) || !(Q1[3] > 0.0) || !(Q2[3] > 0.0))
        return 0;
    ks_cnode *n[3];
    if (!build_three(Q1, Q2, P1, te + len, n)) {
        *err = kNoMemory;
        return 0;
    }
    *qd->t0 = te;
    *qd->tm = te + 0.5 * len;
    *qd->t1 = te + len;
    // noden is the first of three nodes at the end knot and the end point sits two nodes on, so
    // the new three are linked there. The current node is left on that old end point, the start of
    // the new span, where ks_bs_spsp_fit begins.
    ks_cnode *last = bs->noden->next->next;
    link_after(last, n[0], n[2]);
    bs->n += 3;
    bs->noden = n[0];
    bs->node = last;
    changed(bs);
    return 1;
}

int ks_bs_spsp_fit(int depth, ks_spline *bs, ks_srfd *sdA, ks_srfd *sdB, double tol, ks_qdata *qd,
                   int *err)
{
    if (depth > kMaxDepth || !rational_cubic(bs) || !bs->node || !sdA || !sdB || !bound_all(qd) ||
        !err || !usable_tol(tol))
        return 0;
    // The current node must be the start point of the span to fit; the next three hold its two
    // inner points and its end point.
    ks_cnode *start = bs->node;
    if (!start->Pw || !start->next || !start->next->next || !start->next->next->next)
        return 0;

    // The halves, each with middle storage of its own.
    ks_qdata L, R;
    ks_split_qdata(qd, &L, &R);
    double PmL[3], TmL[3], uvmAL[2], dmAL[2], uvmBL[2], dmBL[2], tmL;
    double PmR[3], TmR[3], uvmAR[2], dmAR[2], uvmBR[2], dmBR[2], tmR;
    ks_qd_spsp_Qm_add(PmL, TmL, uvmAL, dmAL, uvmBL, dmBL, &tmL, &L);
    ks_qd_spsp_Qm_add(PmR, TmR, uvmAR, dmAR, uvmBR, dmBR, &tmR, &R);
    // Provisional values: middle_point replaces them when it finds a point, and that knot is where
    // a further split would go.
    tmL = 0.5 * (*qd->t0 + *qd->tm);
    tmR = 0.5 * (*qd->tm + *qd->t1);
    Conic kL, kR;
    if (!middle_point(sdA, sdB, &L, &kL, err) || *err)
        return 0;
    shape(&L, &kL, tol);
    if (!middle_point(sdA, sdB, &R, &kR, err) || *err)
        return 0;
    shape(&R, &kR, tol);

    if (qd->type == 1 && L.type == 1 && R.type == 1) {
        // Straight: legs of (nearly) a third of the chord along the tangents.
        const double l = 0.3333333333 * dist3(qd->P0, qd->P1);
        double *Q1 = start->next->Pw, *Q2 = start->next->next->Pw;
        // The inner points are changed in place and no node is added. A chord of 3 along the
        // tangents puts them about 1 and 2 from P0.
        for (int i = 0; i < 3; ++i) {
            Q1[i] = qd->P0[i] + l * qd->T0[i];
            Q2[i] = qd->P1[i] - l * qd->T1[i];
        }
        Q1[3] = Q2[3] = 1.0;
        changed(bs);
        bs->node = start;
        return 1;
    }
    // The span stands if it passes both new middle points with a fifth of the tolerance to spare;
    // types 0 and 1 go on to the split.
    if ((qd->type == 2 || qd->type == 3) && follows(bs, tmL, PmL, TmL, 0.8 * tol) &&
        follows(bs, tmR, PmR, TmR, 0.8 * tol)) {
        bs->node = start;
        return 1;
    }

    // Split at the parent's middle.
    double QL1[4], QL2[4], QR1[4], QR2[4];
    inner_points(&L, kL, QL1, QL2);
    inner_points(&R, kR, QR1, QR2);
    const double Pm[4] = {qd->Pm[0], qd->Pm[1], qd->Pm[2], 1.0};
    const double t = *qd->tm;
    // The new knot must fall strictly inside the span and the weights must be positive, or the
    // span is left whole and reported as not fitted.
    if (!(t > *start->t) || !(t < *start->next->t) || !(QL1[3] > 0.0) || !(QL2[3] > 0.0) ||
        !(QR1[3] > 0.0) || !(QR2[3] > 0.0))
        return 0;
    ks_cnode *n[3];
    if (!build_three(QL1, QL2, Pm, t, n)) {
        *err = kNoMemory;
        return 0;
    }
    // Done after build_three, so refused memory cannot leave a half-changed span. The old inner
    // nodes now serve the right half, and the new ones bring the left half's inner points and the
    // joint Pm.
    for (int i = 0; i < 4; ++i) {
        start->next->Pw[i] = QR1[i];
        start->next->next->Pw[i] = QR2[i];
    }
    link_after(start, n[0], n[2]);
    bs->n += 3;
    changed(bs);

    bs->node = start;
    int fits = ks_bs_spsp_fit(depth + 1, bs, sdA, sdB, tol, &L, err);
    if (*err) {
        bs->node = start;
        return 0;
    }
    // n[2] holds the joint and still starts the right half, because splits made on the left go in
    // before it.
    bs->node = n[2];
    // The call stands before the && so that the right half is refined even when the left one did
    // not fit.
    fits = ks_bs_spsp_fit(depth + 1, bs, sdA, sdB, tol, &R, err) && fits;
    bs->node = start;
    return *err ? 0 : fits;
}

} // extern "C"
