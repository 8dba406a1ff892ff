#include "mapping/pullback/projection_matching_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curve/records/spline_records.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/ray_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/knot_insertion.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

// One sample of the fit.
struct Sample {
    double t;
    double Q[3];  // target: the projection of bs(t)
    double dev;   // distance of the fit's point at t from Q
    int span;     // the fit's span holding t, counted from node0
    int node;     // the knot node that starts that span, counted from node0
    int state;    // 1 target to compute, 0 computed, 2 projection failed
};

template <class T> T *alloc_array(int64_t n)
{
    if (n <= 0 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

template <class T> void free_array(T *&p, int64_t n)
{
    if (p) {
        void *v = p;
        ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
        p = nullptr;
    }
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// Samples per span: the smallest power of two above the degree.
int samples_per_span(int degree)
{
    int s = 1;
    while (s <= degree)
        s *= 2;
    return s;
}

// The span's knots of the fit, node0 .. noden in order (n + 1 values).
void span_knots(const ks_spline *fit, double *knots)
{
    const ks_cnode *c = fit->node0;
    for (int k = 0; k <= fit->n; ++k, c = c->next)
        knots[k] = *c->t;
}

// Projects bs(t) onto the surface; the ray work data stay between calls.
struct Projector {
    ks_surface *srf;
    ks_spline *bs;
    int mode;
    double D[3];
    ks_box_tr *tree = nullptr;
    ks_curve *line = nullptr;

    bool project(double t, double Q[3])
    {
        double P[3];
        if (ks_eval1_0(t, bs, P) < 0 || !finite3(P))
            return false;
        if (mode == 1) {
            double uv[2];
            int err = 0;
            if (ks_cls_pt_srf(srf, P, uv, &err) != 1)
                return false;
            double S[3] = {0.0, 0.0, 0.0}, N[3] = {0.0, 0.0, 0.0};
            if (std::isnan(ks_pt_to_srf_error(P, srf, uv, S, N)) || !finite3(S))
                return false;
            const double PS[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
            if (!(ks_v_xnorm(PS, N) < KS_tol_dist))
                return false;
            std::memcpy(Q, S, sizeof S);
            return true;
        }
        ks_csxd_eps *ring = nullptr;
        const int rc = ks_x_ray_srf_eps(P, D, srf, 0, KS_tol_dist, &tree, &line, &ring);
        bool found = false;
        if (rc == 0 && ring) {
            double best = 0.0;
            const ks_csxd_eps *r = ring;
            do {
                const double dP[3] = {r->S[0] - P[0], r->S[1] - P[1], r->S[2] - P[2]};
                const double key = std::sqrt(dP[0] * dP[0] + dP[1] * dP[1] + dP[2] * dP[2]) +
                                   r->dist;
                if (finite3(r->S) && std::isfinite(key) && (!found || key < best)) {
                    best = key;
                    std::memcpy(Q, r->S, 3 * sizeof(double));
                    found = true;
                }
                r = r->next;
            } while (r && r != ring);
        }
        if (ring)
            ks_db_csxdl_eps(&ring);
        return found;
    }

    void release()
    {
        if (tree)
            ks_spa_tr_del(tree);
        tree = nullptr;
        if (line) {
            ks_ob *o = line;
            ks_delete(&o);
            line = nullptr;
        }
    }
};

// A new spline of one span over [t0, t1] of degree p with the given form:
// p end knots at each end, for a periodic form knots spaced by t1 - t0
// outward from both ends.
ks_spline *one_span(double t0, double t1, int p, int form)
{
    ks_spline *s = ks_bld_bs_kn(3, nullptr, nullptr, 0, p, 1, 0, form, 1);
    if (!s)
        return nullptr;
    ks_cnode *c = s->node0;
    while (c->prev)
        c = c->prev;
    const double *last = nullptr;
    for (; c; c = c->next) {
        if (c->t && c->t != last) {
            last = c->t;
            *c->t = t0 + (t1 - t0) * *c->t;
        }
    }
    // The control points are solved later; start them at the origin.
    for (c = s->node0; c; c = c->next)
        if (c->Pw)
            c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    return s;
}

// The least-squares fit of the fit's control points to the targets.
bool solve(ks_spline *fit, const Sample *smp, int64_t ns)
{
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(fit, 1, &err);
    if (!sys || err) {
        if (sys)
            ks_mvls_db(&sys, &err);
        return false;
    }
    const int p = fit->m, n = fit->n;
    bool ok = true;
    if (fit->form == 2) {
        // Control points repeat with the period of n points.
        for (int j = n; j < n + p && ok; ++j) {
            int e = 0;
            const int lo[1] = {j % n}, hi[1] = {j};
            const int a = ks_mvls_rx_of_mx(sys, 0, lo, &e), b = ks_mvls_rx_of_mx(sys, 0, hi, &e);
            if (!e)
                ks_mvls_eq_var(sys, a, b, &e);
            ok = e == 0;
        }
    } else if (fit->form == 1) {
        int e = 0;
        const int lo[1] = {0}, hi[1] = {n + p - 1};
        const int a = ks_mvls_rx_of_mx(sys, 0, lo, &e), b = ks_mvls_rx_of_mx(sys, 0, hi, &e);
        if (!e)
            ks_mvls_eq_var(sys, a, b, &e);
        ok = e == 0;
    }
    if (ok) {
        ks_mvls_fix(sys, &err);
        ok = err == 0;
    }
    if (ok && fit->form != 2) {
        ks_mvls_at_pt_h(sys, smp[0].Q, 0, &smp[0].t, &err);
        ok = err == 0;
        if (ok && fit->form == 0) {
            ks_mvls_at_pt_h(sys, smp[ns - 1].Q, 0, &smp[ns - 1].t, &err);
            ok = err == 0;
        }
    }
    for (int64_t i = 0; ok && i < ns; ++i) {
        ks_mvls_at_pt_s(sys, smp[i].Q, 0, &smp[i].t, 1.0, &err);
        ok = err == 0;
    }
    if (ok) {
        ks_mvls_solve(sys, &err);
        ok = err == 0;
    }
    int e2 = 0;
    ks_mvls_db(&sys, &e2);
    return ok;
}

// Gives each sample the number of the fit's span (and of its start node)
// that holds it; samples are in rising order, the last on the fit's end.
void number_spans(const double *knots, int nsp, Sample *smp, int64_t ns)
{
    int k = 0;
    for (int64_t i = 0; i < ns; ++i) {
        while (k < nsp - 1 && smp[i].t >= knots[k + 1])
            ++k;
        smp[i].span = k;
        smp[i].node = k;
    }
}

// Swaps the contents of two spline records, each keeping its place in its
// own ring.
void swap_contents(ks_spline *a, ks_spline *b)
{
    ks_spline *an = a->next, *ap = a->prev, *bn = b->next, *bp = b->prev;
    std::swap(*a, *b);
    a->next = an;
    a->prev = ap;
    b->next = bn;
    b->prev = bp;
}

} // namespace

extern "C" int ks_bs_project_srf_match_par(ks_surface *srf, ks_spline *bs, int mode,
                                           const double *dir, double tol, int max_spans,
                                           ks_spline **fit, int degree, int use_bs,
                                           double *max_dev, int *status)
{
    int rc = 1;
    if (status)
        *status = 1;
    if (!srf || !bs || !fit || bs->dim != 3 || bs->n < 1 || !bs->node0 || !bs->noden ||
        (mode != 0 && mode != 1) || !std::isfinite(tol) || max_spans < 1)
        return rc;
    double D[3] = {0.0, 0.0, 0.0};
    if (mode == 0) {
        if (!dir || !finite3(dir))
            return rc;
        const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if (!(len > KS_tol_mach))
            return rc;
        std::memcpy(D, dir, sizeof D);
    }
    const double b0 = *bs->node0->t, b1 = *bs->noden->t;
    int bs_form = bs->form;
    if (bs_form < 0 || bs_form > 2)
        bs_form = ks_q_bsp(bs, KS_tol_knot, KS_tol_dist);
    ks_spline *work = nullptr;
    if (*fit) {
        ks_spline *given = *fit;
        if (given->dim != 3 || given->n < 1 || !given->node0 || !given->noden ||
            *given->node0->t < b0 - KS_tol_knot || *given->noden->t > b1 + KS_tol_knot)
            return rc;
        // Work on a copy: a caller's fit must come back as it was on failure.
        work = ks_bs_copy(given, nullptr, nullptr);
    } else if (use_bs) {
        if (bs->n <= max_spans) {
            work = ks_bs_copy(bs, nullptr, nullptr);
            max_spans = bs->n;
        } else {
            work = one_span(b0, b1, bs->m, bs_form);
        }
        tol = 0.0;
    } else {
        if (degree < 1)
            return rc;
        work = one_span(b0, b1, degree, bs_form);
    }
    rc = 3;
    if (!work) {
        if (status)
            *status = rc;
        return rc;
    }

    const int limit = std::max(max_spans, work->n);
    const int s = samples_per_span(work->m);
    Projector proj{srf, bs, mode, {D[0], D[1], D[2]}};
    Sample *smp = nullptr;
    int64_t ns = 0;
    double *knots = nullptr, *spandev = nullptr;
    int *order = nullptr;
    int *blocked = nullptr;
    int nsp_alloc = 0;
    double worst_dev = 0.0;

    // The first sample table from the fit's spans.
    {
        const int nsp = work->n;
        knots = alloc_array<double>(int64_t(nsp) + 1);
        if (!knots)
            goto done;
        nsp_alloc = nsp;
        span_knots(work, knots);
        int64_t count = 1;
        for (int k = 0; k < nsp; ++k)
            if (knots[k + 1] > knots[k])
                count += s;
        smp = alloc_array<Sample>(count);
        if (!smp)
            goto done;
        ns = count;
        int64_t i = 0;
        for (int k = 0; k < nsp; ++k) {
            if (!(knots[k + 1] > knots[k]))
                continue;
            for (int j = 0; j < s; ++j, ++i) {
                smp[i].t = knots[k] + j * (knots[k + 1] - knots[k]) / s;
                smp[i].state = 1;
            }
        }
        smp[i].t = knots[nsp];
        smp[i].state = 1;
        free_array(knots, int64_t(nsp_alloc) + 1);
    }

    for (;;) {
        // Targets.
        for (int64_t i = 0; i < ns; ++i) {
            if (smp[i].state != 1)
                continue;
            if (!proj.project(smp[i].t, smp[i].Q)) {
                smp[i].state = 2;
                rc = 2;
                goto done;
            }
            smp[i].state = 0;
        }
        // Fit.
        if (!solve(work, smp, ns))
            goto done;
        // Deviations.
        worst_dev = 0.0;
        for (int64_t i = 0; i < ns; ++i) {
            double F[3];
            if (ks_eval1_0(smp[i].t, work, F) < 0 || !finite3(F))
                goto done;
            const double d[3] = {F[0] - smp[i].Q[0], F[1] - smp[i].Q[1], F[2] - smp[i].Q[2]};
            smp[i].dev = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            worst_dev = std::max(worst_dev, smp[i].dev);
        }
        const int nsp = work->n;
        if (worst_dev <= tol || nsp >= limit)
            break;

        // Refinement: the worst spans first.
        nsp_alloc = nsp;
        knots = alloc_array<double>(int64_t(nsp) + 1);
        spandev = alloc_array<double>(nsp);
        order = alloc_array<int>(nsp);
        blocked = alloc_array<int>(nsp);
        if (!knots || !spandev || !order || !blocked)
            goto done;
        span_knots(work, knots);
        number_spans(knots, nsp, smp, ns);
        for (int k = 0; k < nsp; ++k) {
            spandev[k] = 0.0;
            order[k] = k;
            blocked[k] = 0;
        }
        for (int64_t i = 0; i < ns; ++i)
            spandev[smp[i].span] = std::max(spandev[smp[i].span], smp[i].dev);
        std::sort(order, order + nsp, [spandev](int a, int b) {
            return spandev[a] > spandev[b] || (spandev[a] == spandev[b] && a < b);
        });
        const double worst_span = spandev[order[0]];
        int budget = limit - nsp;
        int splits = 0;
        const int p = work->m;
        // blocked: 1 kept from splitting this pass, 2 split.
        for (int r = 0; r < nsp && budget > 0; ++r) {
            const int k = order[r];
            if (!(spandev[k] > tol) || !(spandev[k] > 0.1 * worst_span))
                break;
            if (blocked[k] || !(knots[k + 1] > knots[k]))
                continue;
            if (ks_bs_add_kn(0.5 * (knots[k] + knots[k + 1]), 1, work) != 1)
                continue;
            for (int j = std::max(0, k - p + 1); j <= std::min(nsp - 1, k + p - 1); ++j)
                if (!blocked[j])
                    blocked[j] = 1;
            blocked[k] = 2;
            --budget;
            ++splits;
        }
        if (splits == 0)
            break;
        // The new table: a split span's samples doubled, the new ones
        // halfway between the old.
        const int64_t nn = ns + int64_t(splits) * s;
        Sample *next = alloc_array<Sample>(nn);
        if (!next)
            goto done;
        int64_t w = 0;
        for (int64_t i = 0; i < ns; ++i) {
            next[w++] = smp[i];
            const int k = smp[i].span;
            if (blocked[k] != 2 || i + 1 == ns)
                continue;
            // Halfway to the span's next sample, or to the span's end.
            const double t1 = smp[i + 1].span == k ? smp[i + 1].t : knots[k + 1];
            next[w] = smp[i];
            next[w].t = 0.5 * (smp[i].t + t1);
            next[w].state = 1;
            ++w;
        }
        if (w != nn) {
            // Every split span holds s samples; anything else is a fault.
            free_array(next, nn);
            goto done;
        }
        free_array(smp, ns);
        smp = next;
        ns = nn;
        free_array(knots, int64_t(nsp_alloc) + 1);
        free_array(spandev, nsp_alloc);
        free_array(order, nsp_alloc);
        free_array(blocked, nsp_alloc);
    }
    rc = 0;

done:
    proj.release();
    free_array(smp, ns);
    free_array(knots, int64_t(nsp_alloc) + 1);
    free_array(spandev, nsp_alloc);
    free_array(order, nsp_alloc);
    free_array(blocked, nsp_alloc);
    if (rc == 0) {
        if (*fit) {
            swap_contents(*fit, work);
            ks_db_bs(&work);
        } else {
            *fit = work;
        }
        if (max_dev)
            *max_dev = worst_dev;
    } else {
        ks_db_bs(&work);
    }
    if (status)
        *status = rc;
    return rc;
}
