#include "curve_intersect/curve_surface/span_patch_sides.h"

#include "core/hooks.h"
#include "core/tolerance.h"
#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "query/surface_closest/surface_closest_point.h"
#include "object/model/generic.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The point of a spline at t; false when it cannot be evaluated.
bool span_point(ks_spline *bs, double t, double *P)
{
    ks_cpoint cell{nullptr, nullptr, P};
    P[0] = P[1] = P[2] = 0.0;
    return ks_eval_bs(t, 0, bs, &cell) >= 0 && std::isfinite(dot3(P, P));
}

// A dominates B when none of B's marks exceeds A's.
bool dominates(const ks_csxd_eps *A, const ks_csxd_eps *B)
{
    return B->at_t_knot <= A->at_t_knot && B->at_u_knot <= A->at_u_knot &&
           B->at_v_knot <= A->at_v_knot && B->md_S_to_C <= A->md_S_to_C &&
           B->md_C_to_su <= A->md_C_to_su && B->md_C_to_sv <= A->md_C_to_sv &&
           B->parallel <= A->parallel;
}

// The last record of the run that starts at first_of_run: records whose t
// lie within KS_tol_knot of its t, not passing the ring's first record.
ks_csxd_eps *run_end(ks_csxd_eps *run, ks_csxd_eps *ring)
{
    ks_csxd_eps *last = run;
    while (last->next != ring && std::fabs(last->next->t - run->t) <= KS_tol_knot)
        last = last->next;
    return last;
}

void set_from(ks_csxd_eps *run, ks_csxd_eps *last, int code)
{
    for (ks_csxd_eps *r = run;; r = r->next) {
        r->from = code;
        if (r == last)
            break;
    }
}

void set_to(ks_csxd_eps *run, ks_csxd_eps *last, int code)
{
    for (ks_csxd_eps *r = run;; r = r->next) {
        r->to = code;
        if (r == last)
            break;
    }
}

struct Sides {
    ks_spline *span;  // Bezier form of the curve span
    ks_surface *bez;  // Bezier form of the patch
    ks_surface *pow;  // power form of the patch
    double ta, tb;
    double boxmin[2], boxmax[2]; // the patch's range widened by 20% a side
    double eps;
};

// The point and first derivative of a spline at t; false when they cannot
// be evaluated.
bool span_tangent(ks_spline *bs, double t, double *P, double *T)
{
    ks_cpoint d1{nullptr, nullptr, T};
    ks_cpoint cell{&d1, nullptr, P};
    d1.prev = &cell;
    P[0] = P[1] = P[2] = T[0] = T[1] = T[2] = 0.0;
    return ks_eval_bs(t, 1, bs, &cell) >= 0 && std::isfinite(dot3(P, P)) && std::isfinite(dot3(T, T));
}

// The cosine between the span's tangent and the patch's normal at the
// record R above which a crossing is clear: about one degree.
constexpr double kClearCrossing = 0.0175;

// The side of the span just outside the record R towards t: -3 below, 3
// above, 4 undecided.  Where the span crosses the patch at a clear angle
// the side follows from its tangent against the normal there: a point
// sampled further along may lie past a second crossing on a neighbouring
// patch (a curve through a thin part of a solid passes the surface twice
// within a short stretch), which would read a crossing as a touch.  A
// grazing span is sampled at t.  False when an evaluation fails.
bool end_side(Sides &s, ks_csxd_eps *R, double t, int *code)
{
    {
        double C[3], T[3], S[3], N[3] = {0, 0, 0};
        if (span_tangent(s.span, R->t, C, T) && ks_eval_srf_0_n(R->uv[0], R->uv[1], s.bez, S, N) >= 0) {
            const double tl = std::sqrt(dot3(T, T)), nl = std::sqrt(dot3(N, N));
            const double c = tl > 0.0 && nl > 0.0 ? dot3(T, N) / (tl * nl) : 0.0;
            if (std::isfinite(c) && std::fabs(c) >= kClearCrossing) {
                *code = (t > R->t) == (c > 0.0) ? 3 : -3;
                return true;
            }
        }
    }
    double P[3];
    if (!span_point(s.span, t, P))
        return false;
    const double tol = 0.2 * (std::fabs(R->C[0] - P[0]) + std::fabs(R->C[1] - P[1]) +
                              std::fabs(R->C[2] - P[2]));
    double u = R->uv[0], v = R->uv[1];
    double F[3] = {R->S[0], R->S[1], R->S[2]};
    ks_cls_pt_srf_pbox(s.bez, P, &u, &v, s.boxmin, s.boxmax, F, tol);
    double Q[3], N[3] = {0, 0, 0};
    const int nr = ks_eval_srf_0_n(u, v, s.bez, Q, N);
    const double side = (P[0] - F[0]) * N[0] + (P[1] - F[1]) * N[1] + (P[2] - F[2]) * N[2];
    if (nr < 0 || !std::isfinite(side) || side == 0.0)
        *code = 4;
    else
        *code = side < 0.0 ? -3 : 3;
    return true;
}

// The code of the stretch between two runs: 0 on the surface, -1 / 1 below
// / above.  False when the nearest point cannot be had.
bool middle_side(Sides &s, ks_csxd_eps *A, ks_csxd_eps *B, int *code)
{
    double P[3];
    if (!span_point(s.span, 0.5 * (A->t + B->t), P))
        return false;
    double uv[2] = {0.5 * (A->uv[0] + B->uv[0]), 0.5 * (A->uv[1] + B->uv[1])};
    double d2 = std::numeric_limits<double>::quiet_NaN();
    ks_dm_pows_pt_it(s.pow, P, 0.1 * s.eps, 10, uv, &d2);
    if (!std::isfinite(d2))
        return false;
    if (d2 <= s.eps * s.eps) {
        *code = 0;
        return true;
    }
    double S[3], N[3] = {0, 0, 0};
    const int nr = ks_eval_srf_0_n(uv[0], uv[1], s.bez, S, N);
    const double side = (P[0] - S[0]) * N[0] + (P[1] - S[1]) * N[1] + (P[2] - S[2]) * N[2];
    *code = nr >= 0 && side < 0.0 ? -1 : 1;
    return true;
}

// The sum of the extents of the span's control points.
double span_size(const ks_spline *bs)
{
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    const ks_cnode *nd = bs->node0;
    for (int i = 0; nd && nd->Pw && i < bs->n + bs->m; ++i, nd = nd->next) {
        double w = bs->rat < 0 ? nd->Pw[bs->dim] : 1.0;
        if (w == 0.0)
            continue;
        for (int k = 0; k < 3 && k < bs->dim; ++k) {
            const double x = nd->Pw[k] / w;
            lo[k] = any ? std::min(lo[k], x) : x;
            hi[k] = any ? std::max(hi[k], x) : x;
        }
        any = true;
    }
    return (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
}

} // namespace

extern "C" {

void ks_biplyd_sides(ks_biplyd *X, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!X || !X->csxd0)
        return;
    Sides s;
    s.span = ks_Bez_ply(X->ply);
    s.bez = ks_Bez_biply(X->biply);
    s.pow = ks_pow_biply(X->biply);
    if (!s.span || !s.bez || !s.pow || s.span->dim != 3 || s.bez->dim != 3) {
        *err = 1;
        return;
    }
    s.ta = *s.span->node0->t;
    s.tb = *s.span->noden->t;
    const double ua = *s.bez->node0->u, ub = *s.bez->noden->u;
    const double va = *s.bez->node0->v, vb = *s.bez->noden->v;
    s.boxmin[0] = ua - 0.2 * (ub - ua);
    s.boxmax[0] = ub + 0.2 * (ub - ua);
    s.boxmin[1] = va - 0.2 * (vb - va);
    s.boxmax[1] = vb + 0.2 * (vb - va);
    s.eps = X->eps;

    // Decide every code first, write them only when all could be had.
    ks_csxd_eps *ring = X->csxd0;
    int nruns = 0;
    for (ks_csxd_eps *r = ring;; ++nruns) {
        r = run_end(r, ring)->next;
        if (r == ring)
            break;
    }
    ++nruns;
    int first_code = 0, last_code = 0;
    ks_csxd_eps *first = ring;
    if (first->at_t_knot && first->t == s.ta)
        first_code = -4;
    else if ((first->at_u_knot || first->at_v_knot) && first->parallel)
        first_code = 4;
    else if (!end_side(s, first, first->t - 0.05 * (first->t - s.ta), &first_code)) {
        *err = 1;
        return;
    }
    ks_csxd_eps *last = ring;
    for (ks_csxd_eps *r = ring; r != nullptr;) {
        last = r;
        ks_csxd_eps *next = run_end(r, ring)->next;
        r = next == ring ? nullptr : next;
    }
    if (last->at_t_knot && last->t == s.tb)
        last_code = -4;
    else if ((last->at_u_knot || last->at_v_knot) && last->parallel)
        last_code = 4;
    else if (!end_side(s, last, last->t + 0.05 * (s.tb - last->t), &last_code)) {
        *err = 1;
        return;
    }
    // The stretches between runs; codes kept in the runs' first records'
    // order, written afterwards.
    int small[16];
    int *mid = small;
    void *mem = nullptr;
    const size_t nmid = static_cast<size_t>(nruns - 1);
    if (nmid > 16) {
        mem = ks_al_mem(nmid * sizeof(int));
        if (!mem) {
            *err = 1;
            return;
        }
        mid = static_cast<int *>(mem);
    }
    size_t k = 0;
    bool ok = true;
    for (ks_csxd_eps *r = ring; ok && k < nmid; ++k) {
        ks_csxd_eps *next = run_end(r, ring)->next;
        ok = middle_side(s, r, next, &mid[k]);
        r = next;
    }
    if (ok) {
        k = 0;
        for (ks_csxd_eps *r = ring;;) {
            ks_csxd_eps *end = run_end(r, ring);
            set_from(r, end, r == ring ? first_code : mid[k - 1]);
            set_to(r, end, end->next == ring ? last_code : mid[k]);
            ++k;
            r = end->next;
            if (r == ring)
                break;
        }
    } else {
        *err = 1;
    }
    if (mem)
        ks_dal_mem(&mem, nmid * sizeof(int));
}

int ks_ply_biply_clean(ks_spline *span, ks_surface *srf, ks_csxd_eps **ring, double eps)
{
    if (!ring || !*ring || (*ring)->next == *ring)
        return 0;
    if (!span || !srf || !span->node0 || !span->noden || !srf->node0 || !srf->noden)
        return 1;
    ks_csxd_eps *first = *ring;
    const double Rt = 0.9 * (*span->noden->t - *span->node0->t);
    const double Ru = 0.9 * (*srf->noden->u - *srf->node0->u);
    const double Rv = 0.9 * (*srf->noden->v - *srf->node0->v);

    // Middle records of an overlap run.
    for (ks_csxd_eps *P = first; P->next != first;) {
        ks_csxd_eps *Q = P->next, *R = Q->next;
        bool drop = false;
        if (P->to == 0 && Q->to == 0 && Q != first && R != first) {
            const double a = P->dist, b = Q->dist, c = R->dist;
            const bool monotone = (a <= b && b <= c) || (a >= b && b >= c);
            const bool through0 = std::min(a, c) < 0.0 && std::max(a, c) > 0.0;
            const ks_csxd_eps *three[3] = {P, Q, R};
            bool close = true;
            for (int i = 0; i < 3; ++i)
                for (int j = i + 1; j < 3; ++j)
                    close = close && std::fabs(three[i]->t - three[j]->t) <= Rt &&
                            std::fabs(three[i]->uv[0] - three[j]->uv[0]) <= Ru &&
                            std::fabs(three[i]->uv[1] - three[j]->uv[1]) <= Rv;
            drop = monotone && !through0 && dominates(P, Q) && dominates(R, Q) && close;
        }
        if (drop)
            ks_db_csxd_eps(&Q);
        else
            P = P->next;
    }

    // Close pairs between which the curve stays on the surface.
    int result = 0;
    if (first->next != first) {
        // The class's box: a cached box may be stale (a reused patch
        // comes with an emptied one), and is then filled again.
        const ks_mmbox *sb = ks_box(reinterpret_cast<ks_ob *>(srf));
        double Ls = 0.0;
        if (sb && sb->min && sb->max && srf->dim >= 3)
            for (int k = 0; k < 3; ++k)
                Ls += sb->max[k] - sb->min[k];
        else
            result = 1;
        const double Lc = span_size(span);
        const double near = 0.05 * std::min(Lc, Ls) + eps;
        for (ks_csxd_eps *P = first; result == 0 && P->next != first;) {
            ks_csxd_eps *Q = P->next;
            const double dC[3] = {P->C[0] - Q->C[0], P->C[1] - Q->C[1], P->C[2] - Q->C[2]};
            bool on = false;
            if (Q->t - P->t < 0.1 * Rt && std::fabs(Q->uv[0] - P->uv[0]) < 0.1 * Ru &&
                std::fabs(Q->uv[1] - P->uv[1]) < 0.1 * Rv && std::sqrt(dot3(dC, dC)) <= near) {
                double M[3], S[3], N[3] = {0, 0, 0};
                if (!span_point(span, 0.5 * (P->t + Q->t), M)) {
                    result = 1;
                    break;
                }
                const int nr = ks_eval_srf_0_n(0.5 * (P->uv[0] + Q->uv[0]),
                                               0.5 * (P->uv[1] + Q->uv[1]), srf, S, N);
                const double D[3] = {M[0] - S[0], M[1] - S[1], M[2] - S[2]};
                const double o = std::fabs(dot3(D, N));
                on = nr >= 0 && o <= KS_tol_dist + eps &&
                     (o <= std::fabs(P->dist) || o <= std::fabs(Q->dist));
            }
            if (on && std::fabs(P->dist) < std::fabs(Q->dist) && dominates(P, Q)) {
                P->to = Q->to;
                ks_db_csxd_eps(&Q);
            } else if (on && std::fabs(P->dist) > std::fabs(Q->dist) && dominates(Q, P)) {
                Q->from = P->from;
                if (P == first)
                    first = Q;
                ks_db_csxd_eps(&P);
                P = Q;
            } else {
                P = P->next;
            }
        }
    }
    *ring = first;
    return result;
}

} // extern "C"
