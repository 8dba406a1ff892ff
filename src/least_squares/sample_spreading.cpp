// Sample iterators over the spans of a spline and the patches of a surface.
#include "least_squares/sample_spreading.h"

#include "eval/span_location.h"
#include "object/surface/surface_predicates.h"

namespace {

// Samples per span for count k, degree m, n spans of which ne are non-empty.
int samples_per_span(int k, int m, int n, int ne)
{
    if (k > 0)
        return k;
    // The subtraction is done in long long because negating the most negative int would overflow.
    // The result is capped at 1000000. Degree 3 with k = -2 gives 5.
    if (k < 0) {
        const long long c = static_cast<long long>(m) - static_cast<long long>(k);
        return c > 1000000 ? 1000000 : static_cast<int>(c);
    }
    // Keeps the division below defined when no non-empty span was counted.
    if (ne < 1)
        ne = 1;
    // Rounding down and adding 1 makes ne times the result at least n + m, the number of control
    // points. With n = 4, m = 3 and ne = 4 it is 6 / 4 + 1 = 2 per span, 8 samples for 7 control
    // points.
    return (n + m - 1) / ne + 1;
}

// From a node, the last node of its run of equal knots: the start of the
// span that begins there.
ks_cnode *run_end(ks_cnode *c)
{
    // Knots are compared by address, not by value: nodes of one multiple knot share the same
    // double. The walk may run past the domain end, which the at_end tests then catch.
    while (c && c->next && c->next->t == c->t)
        c = c->next;
    return c;
}

ks_snode *run_end_u(ks_snode *c)
{
    while (c && c->unext && c->unext->u == c->u)
        c = c->unext;
    return c;
}

ks_snode *run_end_v(ks_snode *c)
{
    while (c && c->vnext && c->vnext->v == c->v)
        c = c->vnext;
    return c;
}

// A span start node at or past the domain end (or a missing one).
bool at_end_u(const ks_snode *c, const double *end)
{
    // The negated comparison also treats a NaN knot as the end. A false result guarantees a next
    // node, so callers may read the span's far knot.
    return !c || !c->unext || c->u == end || !(*c->u < *end);
}

bool at_end_v(const ks_snode *c, const double *end)
{
    return !c || !c->vnext || c->v == end || !(*c->v < *end);
}

bool at_end_t(const ks_cnode *c, const double *end)
{
    return !c || !c->next || c->t == end || !(*c->t < *end);
}

} // namespace

// ----------------------------------------------------------------- spline

int ks_haze_bs_init(ks_spline *bs, int k, ks_haze_bs_it *it, int mode)
{
    if (!it)
        return 0;
    it->mode = mode;
    // Set to finished first, so that every early return below leaves an iterator whose first step
    // gives 0.
    it->state = 1;
    it->bs = bs;
    it->node = nullptr;
    it->tend = nullptr;
    it->dt = 0.0;
    it->i = 0;
    it->k = 0;
    it->t = 0.0;
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t ||
        (mode != 1 && mode != 2))
        return 0;
    it->k = samples_per_span(k, bs->m, bs->n, ks_n_sp_in_bs(bs));
    it->tend = bs->noden->t;
    it->node = run_end(bs->node0);
    it->t = *it->node->t;
    if (at_end_t(it->node, it->tend))
        return 0; // no non-empty span
    // For a span [0, 1] with k = 4, dt is 0.25: mode 1 gives 0.125, 0.375, 0.625, 0.875, and mode
    // 2 gives 0, 0.25, 0.5, 0.75 and, if it is the last span, 1.
    it->dt = (*it->node->next->t - *it->node->t) / it->k;
    if (mode == 1)
        it->t += it->dt / 2.0;
    it->state = -1;
    return 0;
}

int ks_haze_bs(ks_haze_bs_it *it)
{
    if (!it)
        return 0;
    // The set-up has already placed t on the first sample, so the first call only switches to
    // running and leaves t alone.
    if (it->state == -1) {
        it->state = 0;
        it->i = 0;
        return -1;
    }
    if (it->state != 0)
        return 0;
    ++it->i;
    if (it->i < it->k) {
        it->t += it->dt;
        return 1;
    }
    const bool was_at_end = at_end_t(it->node, it->tend);
    ks_cnode *c = was_at_end ? it->node : run_end(it->node->next);
    if (it->mode == 2) {
        if (was_at_end) {
            it->state = 1;
            return 0;
        }
        // The end parameter is read from the knot itself, so it is exact. It is reported with -1
        // like a new span, and the state is already finished, so the next call gives 0.
        if (at_end_t(c, it->tend)) {
            it->node = c;
            it->state = 1;
            it->t = *it->tend;
            return -1;
        }
    } else if (was_at_end || at_end_t(c, it->tend)) {
        it->node = c;
        it->state = 1;
        return 0;
    }
    it->node = c;
    it->i = 0;
    it->dt = (*c->next->t - *c->t) / it->k;
    // Restarting from the knot keeps the rounding of the repeated additions within one span.
    it->t = *c->t + (it->mode == 1 ? it->dt / 2.0 : 0.0);
    return -1;
}

// ---------------------------------------------------------------- surface

namespace {

bool srf_has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// The first sub-cell of the patch at the pass's cursors.
void start_patch(ks_haze_srf_pass *p)
{
    // Divides by nu and nv, so both must be final before this is called.
    p->i = 0;
    p->j = 0;
    if (p->ucur && p->ucur->unext)
        p->du = (*p->ucur->unext->u - *p->ucur->u) / p->nu;
    if (p->vcur && p->vcur->vnext)
        p->dv = (*p->vcur->vnext->v - *p->vcur->v) / p->nv;
}

} // namespace

int ks_haze_srf_init(ks_surface *srf, int ku, int kv, ks_haze_srf_it *it, int mode)
{
    if (!it)
        return -1;
    const int m = mode < 0 ? -mode : mode;
    if (m != 1 && (m < 10 || m > 13))
        return -1;
    int index;
    if (mode > 0) {
        index = 0;
        it->pass = -1;
    } else {
        // Appending reads last, so a call with a positive mode must have come first on this
        // record.
        if (it->last < 0 || it->last + 1 >= KS_HAZE_SRF_PASSES)
            return -1;
        index = it->last + 1;
    }
    it->last = index;
    // Appending also sets this but leaves pass alone, so the next step moves on to the following
    // pass. Append before stepping starts or after it has finished; in the middle of a pass, its
    // remaining samples would be dropped.
    it->state = -1;
    ks_haze_srf_pass *p = &it->p[index];
    p->mode = m;
    p->first = 1;
    p->srf = srf;
    p->ucur = p->vcur = nullptr;
    p->uend = p->vend = nullptr;
    p->du = p->dv = 0.0;
    p->i = p->j = 0;
    p->nu = p->nv = 1;
    p->u0 = p->v0 = p->vrow = 0.0;
    if (!srf_has_domain(srf)) {
        // The pass still takes its index; the stepping function sees the null surface and goes on
        // to the next pass.
        p->srf = nullptr; // a pass without samples
        return index;
    }
    p->nu = samples_per_span(ku, srf->mu, srf->nu, ks_n_spu_in_srf(srf));
    p->nv = samples_per_span(kv, srf->mv, srf->nv, ks_n_spv_in_srf(srf));
    p->uend = srf->noden->u;
    p->vend = srf->noden->v;
    ks_snode *first_u = run_end_u(srf->node0);
    ks_snode *first_v = run_end_v(srf->node0);
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *p->uend, vmax = *p->vend;
    p->ucur = first_u;
    p->vcur = first_v;
    if (at_end_u(first_u, p->uend) || at_end_v(first_v, p->vend)) {
        // Along a side only that side's direction needs a span; a patch
        // pass needs both.
        const bool empty = m == 1 || ((m == 10 || m == 12) && at_end_u(first_u, p->uend)) ||
                           ((m == 11 || m == 13) && at_end_v(first_v, p->vend));
        if (empty) {
            p->srf = nullptr;
            return index;
        }
    }
    // A side pass holds one coordinate fixed, so that direction counts as a single sample.
    if (m == 1 || m == 10 || m == 12) {
        p->nv = m == 1 ? p->nv : 1;
    }
    if (m == 11 || m == 13)
        p->nu = 1;
    start_patch(p);
    switch (m) {
    case 1:
        p->u0 = umin + p->du / 2.0;
        p->v0 = vmin + p->dv / 2.0;
        break;
    case 10:
        p->u0 = umin + p->du / 2.0;
        p->v0 = vmin;
        break;
    case 12:
        p->u0 = umin + p->du / 2.0;
        p->v0 = vmax;
        break;
    case 11:
        p->u0 = umax;
        p->v0 = vmin + p->dv / 2.0;
        break;
    default: // 13
        p->u0 = umin;
        p->v0 = vmin + p->dv / 2.0;
        break;
    }
    // Kept apart from v0 because it changes with each patch, while v0 is only the start of the
    // pass.
    p->vrow = p->v0;
    return index;
}

int ks_haze_srf(ks_haze_srf_it *it)
{
    if (!it)
        return 0;
    for (;;) {
        // Moves to the next pass that was set up, or finishes for good after the last. An empty
        // pass sets the state back to -1 and comes through here again without giving a sample.
        while (it->state == -1) {
            if (it->pass >= it->last) {
                it->state = 1;
                return 0;
            }
            ++it->pass;
            it->state = 0;
        }
        if (it->state != 0)
            return 0;
        ks_haze_srf_pass *p = &it->p[it->pass];
        if (!p->srf) { // nothing to sample in this pass
            it->state = -1;
            continue;
        }
        if (p->first) {
            p->first = 0;
            it->u = p->u0;
            it->v = p->v0;
            return -2;
        }
        if (p->mode == 1) {
            // In a unit patch with nu = nv = 2 the order is (0.25, 0.25), (0.25, 0.75), (0.75,
            // 0.25), (0.75, 0.75).
            if (p->j + 1 < p->nv) {
                ++p->j;
                it->v += p->dv;
                return 1;
            }
            if (p->i + 1 < p->nu) {
                ++p->i;
                p->j = 0;
                it->v = p->vrow;
                it->u += p->du;
                return 1;
            }
            ks_snode *nu_ = run_end_u(p->ucur->unext);
            if (at_end_u(nu_, p->uend)) {
                ks_snode *nv_ = run_end_v(p->vcur->vnext);
                if (at_end_v(nv_, p->vend)) {
                    it->state = -1;
                    continue;
                }
                p->vcur = nv_;
                // The row of patches is used up: v has moved to its next non-empty span, and u
                // goes back to its first one.
                nu_ = run_end_u(p->srf->node0);
            }
            p->ucur = nu_;
            start_patch(p);
            // Both parameters are taken afresh from the knots, since the step sizes change with
            // the span widths.
            it->u = *p->ucur->u + p->du / 2.0;
            it->v = *p->vcur->v + p->dv / 2.0;
            p->vrow = it->v;
            return -1;
        }
        if (p->mode == 10 || p->mode == 12) {
            if (p->i + 1 < p->nu) {
                ++p->i;
                it->u += p->du;
                return 1;
            }
            ks_snode *nu_ = run_end_u(p->ucur->unext);
            if (at_end_u(nu_, p->uend)) {
                it->state = -1;
                continue;
            }
            p->ucur = nu_;
            start_patch(p);
            // Only u is set; v keeps the side's value from the first sample of the pass.
            it->u = *p->ucur->u + p->du / 2.0;
            return -1;
        }
        // 11 and 13: along v
        if (p->j + 1 < p->nv) {
            ++p->j;
            it->v += p->dv;
            return 1;
        }
        ks_snode *nv_ = run_end_v(p->vcur->vnext);
        if (at_end_v(nv_, p->vend)) {
            it->state = -1;
            continue;
        }
        p->vcur = nv_;
        start_patch(p);
        it->v = *p->vcur->v + p->dv / 2.0;
        return -1;
    }
}
