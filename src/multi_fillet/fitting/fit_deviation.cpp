// Deviation measures of a fitted fillet spline against its cross-sections.
#include "multi_fillet/fitting/fit_deviation_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eval/curve_eval_internal.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "query/curve_closest/closest_point_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;

constexpr int kMaxDim = 48;

double t0_of(const ks_spline *b) { return *b->node0->t; }
double t1_of(const ks_spline *b) { return *b->noden->t; }

// The side's 3-D point of an n-vector: the edge point on xse_crv for a
// one-sided fit, else its first or last block.
bool side_point(const as_msf_fit_data *fd, const double *V, int side, double *Q)
{
    if (fd->one_sided) {
        double T[3];
        return as_msf_xse_eval_with_bs(fd->v_edge, fd->xse_crv, V, Q, T) == 0;
    }
    const double *b = side == 1 ? V + fd->n - 3 : V;
    Q[0] = b[0];
    Q[1] = b[1];
    Q[2] = b[2];
    return true;
}

bool same_bits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// A side's work curve as the one-span closest-point road last read it:
// while its knots and points stay the same bits, the sections of a span
// are answered from that reading.
struct Road {
    ks__cls_one_span S;
    bool read = false;
};

bool try_candidate(ks_spline *cand, bool single, ks_spline *work, Road *road,
                   const as_msf_fit_data *fd, const double *Q, int side, double *t)
{
    const double a = t0_of(cand), b = t1_of(cand);
    if (single && cand->m == 1) {
        const double *P0 = cand->node0->Pw, *P1 = cand->node0->next->Pw;
        double d2 = 0.0;
        for (int k = 0; k < fd->n; ++k)
            d2 += (P1[k] - P0[k]) * (P1[k] - P0[k]);
        if (std::sqrt(d2) < KS_tol_dist) {
            *t = 0.5 * (a + b);
            return true;
        }
    }
    if (work->m != cand->m)
        return false;
    // Consecutive sections of a span read the same edge: the work curve
    // keeps what was prepared for it (its box) while nothing changes.
    bool same = *work->node0->t == a && *work->noden->t == b;
    bool kept = same_bits(*work->node0->t, a) && same_bits(*work->noden->t, b);
    *work->node0->t = a;
    *work->noden->t = b;
    ks_cnode *w = work->node0;
    for (ks_cnode *c = cand->node0; c && c->Pw && w && w->Pw; c = c->next, w = w->next) {
        double E[3];
        if (!side_point(fd, c->Pw, side, E)) {
            ks_boxdel(as_ob(work));
            road->read = false;
            return false;
        }
        if (std::memcmp(E, w->Pw, sizeof E) != 0) {
            std::memcpy(w->Pw, E, sizeof E);
            same = false;
            kept = false;
        }
    }
    if (!same)
        ks_boxdel(as_ob(work));
    if (!kept || !road->read) {
        ks__cls_one_span_read(work, &road->S);
        road->read = true;
    }
    // The road answers as the closest point of the spline does (the same
    // parameter and span cursor); where it does not serve, the search.
    double s = 0.5 * (a + b);
    if (!ks__cls_one_span_point(&road->S, work, Q, &s) &&
        rma_clspt_crv(as_ob(work), Q, 0, &s) != 0)
        return false;
    if (a + KS_tol_knot < s && s < b - KS_tol_knot) {
        *t = s;
        return true;
    }
    double E[3], D[3], U[3];
    if (ks_eval1_1(s, as_ob(work), E, D) < 0 || !ks_V_unit_eps(D, U, 3, KS_tol_mach10))
        return false;
    const double QE[3] = {Q[0] - E[0], Q[1] - E[1], Q[2] - E[2]};
    if (std::fabs(dot(QE, U)) < KS_tol_dist) {
        *t = s;
        return true;
    }
    return false;
}

// The side's edge block (offset o) and its neighbouring block (offset l)
// of the one-span spline B at t into F and L, and the edge block's
// derivative into D: what ks_eval1_1 gives those coordinates, read without
// the other blocks.  Only a span strictly inside its domain, away from its
// knots, is read here (the evaluator then settles on the span's cursor with
// no one-sided limit to take); elsewhere ks_eval1_1 answers.  Negative
// where ks_eval1_1 fails.
int eval_blocks(ks_spline *B, double t, int n, int o, int l, double *F, double *L, double *D)
{
    const bool simple = ks_id_object(as_ob(B)) == KS_SPLINE_ID && B->n == 1 &&
                        B->ctype != KS_BEZIER01 && B->ctype != KS_POWER01 && B->node0 &&
                        B->noden && B->node0->t && B->noden->t && B->node0->next &&
                        B->node0->next->t && B->noden->prev && B->noden->prev->t && o >= 0 &&
                        l >= 0 && o + 3 <= n && l + 3 <= n;
    if (simple) {
        const double a = *B->node0->t, b = *B->noden->t;
        const double e = (b - a) * KS_tol_mach;
        if (a <= t && t <= b && std::fabs(t - *B->node0->t) > e &&
            std::fabs(t - *B->node0->next->t) > e) {
            B->node = B->node0;
            const int sel[6] = {o, o + 1, o + 2, l, l + 1, l + 2};
            double P[6], P1[6];
            double *out[2] = {P, P1};
            const int r = ks_eval_span_sel(t, 1, B, sel, 6, out);
            if (r < 0)
                return -1;
            if (r == 0) {
                for (int k = 0; k < 3; ++k) {
                    F[k] = P[k];
                    L[k] = P[3 + k];
                    D[k] = P1[k];
                }
                return 0;
            }
        }
    }
    double V[kMaxDim], V1[kMaxDim];
    if (n > kMaxDim || ks_eval1_1(t, as_ob(B), V, V1) < 0)
        return -1;
    for (int k = 0; k < 3; ++k) {
        F[k] = V[o + k];
        L[k] = V[l + k];
        D[k] = V1[o + k];
    }
    return 0;
}

} // namespace

namespace {

int closest_span(ks_spline *span, ks_spline *prev, ks_spline *next, ks_spline *work, Road *road,
                 const as_msf_fit_data *fd, int i, int side, ks_spline **which, double *t)
{
    if (!span || !fd || (side == 1 && fd->one_sided))
        return 0;
    double Q[3];
    if (!side_point(fd, fd->X[i], side, Q))
        return 0;
    const bool single = !prev && !next;
    ks_spline *cands[3] = {span, prev, next};
    for (ks_spline *c : cands) {
        if (!c)
            continue;
        if (try_candidate(c, single, work, road, fd, Q, side, t)) {
            *which = c;
            return 1;
        }
    }
    return 0;
}

// The ten measures of section i, side s's edge read through work[s].
void deviation(ks_spline *span, ks_spline *prev, ks_spline *next, ks_spline *const work[2],
               Road *const road[2], const as_msf_fit_data *fd, int i, double meas[10])
{
    for (int k = 0; k < 10; ++k)
        meas[k] = 0.0;
    if (!fd || fd->c[i] == -1 || fd->n > kMaxDim)
        return;
    const int n = fd->n;
    for (int side = 0; side < 2; ++side) {
        if (side == 0 && !(fd->c[i] == 0 || fd->c[i] == 2))
            continue;
        if (side == 1 && (fd->one_sided || !(fd->c[i] == 1 || fd->c[i] == 2)))
            continue;
        ks_spline *B = nullptr;
        double t = 0.0;
        if (!closest_span(span, prev, next, work[side], road[side], fd, i, side, &B, &t))
            continue;
        const double *Xi = fd->X[i];
        const double *Nrm = (side == 0 ? fd->N0 : fd->N1) + 3 * i;
        double E[3], F[3], a[3], b[3];
        if (fd->one_sided) {
            double V[kMaxDim], V1[kMaxDim];
            if (ks_eval1_1(t, as_ob(B), V, V1) < 0)
                continue;
            double T[3];
            as_msf_xse_eval_with_bs(fd->v_edge, fd->xse_crv, Xi, E, T);
            as_msf_xse_eval_with_bs(fd->v_edge, fd->xse_crv, V1, a, T);
            as_msf_xse_eval_with_bs(fd->v_edge, fd->xse_crv, V, F, b);
        } else {
            // Only the edge block and its neighbour of the leg are read.
            const int o = side == 0 ? 0 : n - 3;
            const int l = side == 0 ? 3 : n - 6; // the neighbouring point of the leg
            double L[3];
            if (eval_blocks(B, t, n, o, l, F, L, a) < 0)
                continue;
            for (int k = 0; k < 3; ++k) {
                E[k] = Xi[o + k];
                b[k] = side == 0 ? L[k] - F[k] : F[k] - L[k];
            }
        }
        double axb[3], nf[3];
        cross(a, b, axb);
        ks_V_unit_eps(axb, nf, 3, KS_tol_mach10);
        const double EF[3] = {E[0] - F[0], E[1] - F[1], E[2] - F[2]};
        double *m = meas + 5 * side;
        m[0] = fd->normal_dist ? std::fabs(dot(EF, Nrm)) : std::sqrt(dot(EF, EF));
        const double cn = dot(nf, Nrm);
        m[1] = std::sqrt(std::fabs(1.0 - cn * cn));
        double ua[3], ub[3];
        if (ks_V_unit_eps(a, ua, 3, KS_tol_mach10))
            m[2] = std::fabs(dot(ua, Nrm));
        if (ks_V_unit_eps(b, ub, 3, KS_tol_mach10))
            m[3] = std::fabs(dot(ub, Nrm));
        if ((side == 0 ? fd->g2_0 : fd->g2_1) && !fd->one_sided) {
            double kappa = 0.0;
            const double *kt = side == 0 ? fd->k0 : fd->k1;
            if (kt && as_msf_bs_as_srf_kN_ortho_rail(B, t, side, Nrm, &kappa) == 0)
                m[4] = std::fabs(kappa - kt[i]);
        }
    }
}

int span_deviation(ks_spline *span, ks_spline *prev, ks_spline *next, ks_spline *const work[2],
                   const as_msf_fit_data *fd, double maxima[10], int *found,
                   bool until_failure = false)
{
    if (found)
        *found = 0;
    if (!span || !fd)
        return 1;
    // A tolerance for curvature errors at infinity may be given in the
    // environment; curvature never decides a span, so it is read only.
    if (const char *g2 = std::getenv("KS_MSF_G2_INFINITY_TOL"))
        (void)std::atof(g2);
    const double t0 = t0_of(span), t1 = t1_of(span);
    int i = fd->start;
    while (i <= fd->end && !(fd->u[i] >= t0 && fd->u[i] <= t1))
        ++i;
    int count = 0;
    bool pass = true;
    // One road per work curve: a curve both sides read keeps one reading.
    Road roads[2];
    Road *const road[2] = {&roads[0], work[1] == work[0] ? &roads[0] : &roads[1]};
    for (; i <= fd->end && fd->u[i] <= t1; ++i) {
        if (until_failure && !pass) {
            ++count;
            continue;
        }
        double m[10];
        deviation(span, prev, next, work, road, fd, i, m);
        for (int k = 0; k < 10; ++k)
            if (m[k] > maxima[k])
                maxima[k] = m[k];
        if (m[0] > fd->dist_tol || m[5] > fd->dist_tol || m[1] > fd->angle_tol ||
            m[6] > fd->angle_tol)
            pass = false;
        ++count;
    }
    if (found)
        *found = count;
    return pass ? 1 : 0;
}

} // namespace

extern "C" int as_msf_xse_closest_span(ks_spline *span, ks_spline *prev, ks_spline *next,
                                       ks_spline *work, const as_msf_fit_data *fd, int i,
                                       int side, ks_spline **which, double *t)
{
    Road road;
    return closest_span(span, prev, next, work, &road, fd, i, side, which, t);
}

extern "C" void as_msf_xse_deviation(ks_spline *span, ks_spline *prev, ks_spline *next,
                                     ks_spline *work, const as_msf_fit_data *fd, int i,
                                     double meas[10])
{
    ks_spline *const w[2] = {work, work};
    Road road;
    Road *const r[2] = {&road, &road};
    deviation(span, prev, next, w, r, fd, i, meas);
}

extern "C" int as_msf_span_deviation(ks_spline *span, ks_spline *prev, ks_spline *next,
                                     ks_spline *work, const as_msf_fit_data *fd,
                                     double maxima[10], int *found)
{
    ks_spline *const w[2] = {work, work};
    return span_deviation(span, prev, next, w, fd, maxima, found);
}

namespace msf {

int span_deviation_by_side(ks_spline *span, ks_spline *prev, ks_spline *next, ks_spline *work0,
                           ks_spline *work1, const as_msf_fit_data *fd, double maxima[10],
                           int *found, bool until_failure)
{
    ks_spline *const w[2] = {work0, work1};
    return span_deviation(span, prev, next, w, fd, maxima, found, until_failure);
}

} // namespace msf
