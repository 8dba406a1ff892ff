#include "surface_construction/arc_length_compat.h"

#include <cmath>

#include "curve/forms/degree_elevation.h"
#include "eval/spline_rational.h"
#include "curve/forms/spline_reparam.h"
#include "curve/records/spline_records.h"
#include "eval/knot_insertion.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "surface_construction/skinning.h"
#include "surface/elementary/spline_chain_internal.h"

namespace {

// Deepest halving of one common span; far beyond what any tolerance needs,
// it only bounds the recursion.
constexpr int kMaxDepth = 48;
// Inserted knots keep this distance from the ends of the span they split, so
// that they never merge with those ends.
const double kMargin = 16.0;

bool finite_chain(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && ks::spline_chain_finite(bs);
}

// The copies are the ring through first; the i-th is reached by walking.
struct Ring {
    ks_spline *first;
    int n;
};

// Parameter at arc length s from the start of the span at node (of length
// L); err raised when the search failed.  The cursor is left on node.
double param_at(ks_spline *bs, ks_cnode *node, double s, double L, double tol, int *err)
{
    double P[8];
    double t = *node->t;
    bs->node = node;
    int e = 0;
    const int r = ks_crvp_fs_sp(bs, s, L, tol, P, &t, &e);
    if (e || r < 0 || !std::isfinite(t))
        *err = 1;
    if (!std::isfinite(t))
        t = *node->t;
    bs->node = node;
    return t;
}

// A knot of full multiplicity at t inside the span [c, d] of bs, its value
// then set to x.  False when the insertion could not be completed.
bool insert_full(ks_spline *bs, double t, double c, double d, double x)
{
    const double margin = kMargin * KS_tol_knot;
    if (d - c <= 4.0 * margin)
        t = 0.5 * (c + d);
    else if (t < c + margin)
        t = c + margin;
    else if (t > d - margin)
        t = d - margin;
    ks_bs_add_knot(t, bs->m, bs, KS_tol_knot);
    ks_find_cnode(t, bs);
    ks_cnode *node = bs->node;
    if (!node || !node->t || std::fabs(*node->t - t) > KS_tol_knot ||
        ks_mlt_kn_bs(node) != bs->m)
        return false;
    *node->t = x;
    return true;
}

// Spread of the parameters at which each copy reaches the arc-length
// fraction of x in the common span [c, d]; ts receives them.
double spread_at(const Ring &ring, const double *len, double x, double c, double d, double *ts,
                 int *err, bool *failed)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    ks_spline *s = ring.first;
    for (int i = 0; i < ring.n; ++i, s = s->next) {
        ks_find_cnode(x, s);
        int e = 0;
        ts[i] = param_at(s, s->node, len[i] * (x - c), len[i] * (d - c), KS_tol_dist10, &e);
        if (e) {
            *err = 1;
            *failed = true;
        }
        lo = std::fmin(lo, ts[i]);
        hi = std::fmax(hi, ts[i]);
    }
    return hi - lo;
}

// Refines the common span [c, d] at x.  False only when memory ran out.
bool refine(const Ring &ring, const double *len, double x, double c, double d, double tol,
            int depth, int *err)
{
    if (depth > kMaxDepth)
        return true;
    ks::scratch<32> work(ring.n);
    double *ts = work.get();
    if (!ts)
        return false;
    bool failed = false;
    if (spread_at(ring, len, x, c, d, ts, err, &failed) < 0.9 * tol && !failed) {
        ks::scratch<32> probe(ring.n);
        if (!probe)
            return false;
        const double q1 = c + (x - c) / 2.0;
        const double q3 = d - (d - x) / 2.0;
        if (spread_at(ring, len, q1, c, d, probe.get(), err, &failed) < 0.9 * tol && !failed &&
            spread_at(ring, len, q3, c, d, probe.get(), err, &failed) < 0.9 * tol && !failed)
            return true;
    }
    if (failed)
        return true;
    ks_spline *s = ring.first;
    for (int i = 0; i < ring.n; ++i, s = s->next)
        if (!insert_full(s, ts[i], c, d, x))
            return false;
    return refine(ring, len, c + (x - c) / 2.0, c, x, tol, depth + 1, err) &&
           refine(ring, len, x + (d - x) / 2.0, x, d, tol, depth + 1, err);
}

// The node that starts the span after the run of knot value h, from node.
ks_cnode *span_after(ks_cnode *node, double h)
{
    while (node->next && node->next->t && *node->next->t <= h)
        node = node->next;
    return node;
}

// Reparametrises every copy and walks the common knots; false on memory
// failure.
bool make_compatible(const Ring &ring, double *len, double tol, double minfrac, int *err)
{
    const double w = std::fmin(tol > 0.1 ? 0.01 : 0.1 * tol, minfrac / 2.0);
    double f = 0.0;
    for (;;) {
        double h = HUGE_VAL;
        ks_spline *s = ring.first;
        for (int i = 0; i < ring.n; ++i, s = s->next)
            h = std::fmin(h, *s->node->next->t);
        s = ring.first;
        for (int i = 0; i < ring.n; ++i, s = s->next) {
            ks_cnode *cur = s->node;
            ks_cnode *end = cur->next;
            const double l = *end->t;
            if (l < h + w) {
                *end->t = h;
                len[i] *= 1.0 - (l - h);
            } else {
                int e = 0;
                const double t = param_at(s, cur, len[i] * (h - f), len[i] * (l - f),
                                          10.0 * KS_tol_dist, &e);
                if (e)
                    *err = 1;
                if (!insert_full(s, t, f, l, h))
                    return false;
            }
            s->node = cur;
        }
        if (!refine(ring, len, f + (h - f) / 2.0, f, h, tol, 0, err))
            return false;
        bool last = false;
        s = ring.first;
        for (int i = 0; i < ring.n; ++i, s = s->next) {
            if (*s->noden->t <= h)
                last = true;
        }
        if (last)
            return true;
        s = ring.first;
        for (int i = 0; i < ring.n; ++i, s = s->next) {
            // The cursor is put back on the span start at f, then moved to the
            // span that starts at h.
            ks_find_cnode(f, s);
            s->node = span_after(s->node, h);
        }
        f = h;
    }
}

} // namespace

extern "C" {

void ks_bs_Bez_to_pc_al(ks_lbs *lbs, ks_spline *bs, double *minfrac)
{
    if (!lbs || !bs || !minfrac || !bs->node0 || !bs->noden || !lbs->lsp0 ||
        !(lbs->total > 0.0) || !std::isfinite(lbs->total))
        return;
    *bs->node0->t = 0.0;
    *bs->noden->t = 1.0;
    double sum = 0.0;
    for (ks_lsp *cell = lbs->lsp0; cell->next != lbs->lsp0; cell = cell->next) {
        const double frac = cell->len / lbs->total;
        sum += frac;
        if (cell->node && cell->node->next && cell->node->next->t)
            *cell->node->next->t = sum;
        if (frac < *minfrac)
            *minfrac = frac;
    }
}

ks_spline *ks_bs_cmp_albs(ks_curve *crv, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!crv || crv->dim != 3 || crv->nbs < 2 || !crv->bs0 || std::isnan(tol) ||
        std::isinf(tol))
        return nullptr;
    if (!(tol > 0.0))
        tol = 0.05;
    const int n = crv->nbs;
    ks_spline *src = crv->bs0;
    for (int i = 0; i < n; ++i, src = src->next)
        if (!src || src->dim != 3 || !finite_chain(src))
            return nullptr;

    ks::scratch<32> lens(n);
    double *len = lens.get();
    if (!len)
        return nullptr;

    Ring ring{nullptr, 0};
    int mmax = 0;
    bool rational = false;
    double sum = 0.0;
    double minfrac = 1.0;
    bool ok = true;
    src = crv->bs0;
    for (int i = 0; i < n && ok; ++i, src = src->next) {
        ks_spline *c = ring.first ? ks_bs_copy(src, ring.first, ring.first->prev)
                                  : ks_bs_copy(src, nullptr, nullptr);
        if (!c) {
            ok = false;
            break;
        }
        if (!ring.first)
            ring.first = c;
        ++ring.n;
        if (c->rat == -1)
            ks_bs_to_real(c);
        if (ks_bs_Bez_spans(c) != 0) {
            ok = false;
            break;
        }
        int count = 0;
        const double L = ks_len_bs(c, KS_tol_dist, &count);
        if (count)
            *err = 1;
        ks_lbs *lbs = static_cast<ks_lbs *>(ks_sub_str_get(&c->sub, KS_SUB_ARC_LENGTH));
        if (!lbs || !(L > KS_tol_dist) || !std::isfinite(L)) {
            ok = false;
            break;
        }
        ks_bs_Bez_to_pc_al(lbs, c, &minfrac);
        ks_sub_str_clr(&c->sub);
        c->node = c->node0;
        len[i] = L;
        sum += L;
        if (c->m > mmax)
            mmax = c->m;
        if (c->rat)
            rational = true;
    }
    // Spans without length cannot be placed by arc length.
    if (ok && !(minfrac > kMargin * 4.0 * KS_tol_knot))
        ok = false;
    if (ok)
        ok = make_compatible(ring, len, tol, minfrac, err);
    if (ok) {
        const int spans = ks_n_sp_in_bs(ring.first);
        ks_spline *s = ring.first;
        for (int i = 0; i < n && ok; ++i, s = s->next)
            if (ks_n_sp_in_bs(s) != spans)
                ok = false;
    }
    if (ok) {
        ks_spline *s = ring.first;
        for (int i = 0; i < n && ok; ++i, s = s->next) {
            while (ok && s->m < mmax)
                ok = ks_bs_Bez_up_deg(s) == 0;
            if (ok && rational && !s->rat)
                ok = ks_bs_make_rat(s) == 0;
            if (ok) {
                ks_sub_str_clr(&s->sub);
                ks_bs_chv_ln(s, 0.0, sum / n);
                s->node = s->node0;
            }
        }
    }
    if (!ok) {
        if (ring.first)
            ks_db_bs_loop(&ring.first);
        return nullptr;
    }
    return ring.first;
}

ks_surface *ks_srf_rul_albs(ks_curve *crv, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!crv || crv->dim != 3 || crv->nbs < 2)
        return nullptr;
    ks_spline *ring = ks_bs_cmp_albs(crv, tol, err);
    if (!ring)
        return nullptr;
    ks_surface *srf = ks_srf_lin_cmp_bs(crv->nbs, ring);
    ks_db_bs_loop(&ring);
    return srf;
}

} // extern "C"
