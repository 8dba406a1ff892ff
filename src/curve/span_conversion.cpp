// Span extraction into a one-span Bezier spline, and Bezier to power form.
#include "curve/span_conversion.h"

#include "curve/spline_rational.h"
#include "numerics/scalar.h"
#include "object/generic.h"
#include "object/scratch_internal.h"
#include "object/temp_pools.h"

namespace {

// The node count steps after node (backwards for negative count), or null
// when the chain ends first.
ks_cnode *step(ks_cnode *node, int count)
{
    for (; node && count > 0; --count)
        node = node->next;
    for (; node && count < 0; ++count)
        node = node->prev;
    return node;
}

} // namespace

extern "C" {

ks_spline *ks_bs_sp_to_Bez(ks_spline *bs, ks_spline *out)
{
    if (!bs || !bs->node || !bs->node->next || bs->m < 1 || bs->dim < 1)
        return nullptr;
    ks_cnode *span = bs->node;
    if (!span->t || !span->next->t || span->t == span->next->t)
        return nullptr;
    if (out && out->m != bs->m)
        return nullptr;
    const int m = bs->m;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);

    // The knot window t_j-m+1 .. t_j+m and the m + 1 control points of the span.
    ks_cnode *first = step(span, -(m - 1));
    ks_cnode *last = step(span, m);
    if (!first || !last)
        return nullptr;
    for (ks_cnode *c = first; c != last->next; c = c->next)
        if (!c->t)
            return nullptr;
    for (ks_cnode *c = span; c != last->next; c = c->next)
        if (!c->Pw)
            return nullptr;

    ks::scratch<96> work(2 * m + 2 * (m + 1) * dimh);
    if (!work)
        return nullptr;
    double *K = work.get() + (m - 1); // K[-m+1 .. m]
    double *H = work.get() + 2 * m;   // homogeneous control points
    double *R = H + (m + 1) * dimh;   // de Boor rows
    {
        int i = -(m - 1);
        for (ks_cnode *c = first; c != last->next; c = c->next, ++i)
            K[i] = *c->t;
        int k = 0;
        for (ks_cnode *c = span; c != last->next; c = c->next, ++k) {
            double *h = H + k * dimh;
            const double w = bs->rat == 1 ? c->Pw[dim] : 1.0;
            for (int e = 0; e < dim; ++e)
                h[e] = c->Pw[e] * w;
            if (bs->rat)
                h[dim] = c->Pw[dim];
        }
    }

    const bool fresh = out == nullptr;
    if (fresh) {
        out = ks_Bez_get(m, bs->rat, bs->ctype, dim);
        if (!out)
            return nullptr;
    }
    if (!out->node0 || !out->node0->t || !out->noden || !out->noden->t ||
        !step(out->node0, m)) {
        if (fresh)
            ks_Bez_ret(&out);
        return nullptr;
    }

    // Bezier point i is the blossom at (a, .., a, b, .., b) with i times b:
    // de Boor stages, each with its own argument.
    const double a = K[0];
    const double b = K[1];
    ks_cnode *dst = out->node0;
    for (int i = 0; i <= m; ++i, dst = dst->next) {
        for (int x = 0; x < (m + 1) * dimh; ++x)
            R[x] = H[x];
        for (int s = 0; s < m; ++s) {
            const double arg = s < i ? b : a;
            for (int k = 0; k < m - s; ++k) {
                const double lo = K[k - m + s + 1];
                const double den = K[k + 1] - lo;
                const double alpha = den != 0.0 ? (arg - lo) / den : 0.0;
                double *r0 = R + k * dimh;
                const double *r1 = r0 + dimh;
                for (int e = 0; e < dimh; ++e)
                    r0[e] = (1.0 - alpha) * r0[e] + alpha * r1[e];
            }
        }
        // Back to the storage form of bs.
        const double w = bs->rat == 1 ? R[dim] : 1.0;
        for (int e = 0; e < dim; ++e)
            dst->Pw[e] = bs->rat == 1 ? R[e] / w : R[e];
        if (bs->rat)
            dst->Pw[dim] = R[dim];
    }
    *out->node0->t = a;
    *out->noden->t = b;
    out->rat = bs->rat;
    out->dim = dim;
    out->node = out->node0;
    if (out->box)
        (void)ks_boxdel(out);
    return out;
}

ks_spline *ks_bs_Bez_to_pow(ks_spline *bez)
{
    if (!bez)
        return nullptr;
    if (bez->rat == 1)
        ks_bs_to_hom(bez);
    bez->ctype = bez->ctype == KS_BEZIER01 ? KS_POWER01 : KS_POWER;
    const int m = bez->m;
    const int dimh = KS_BS_DIMH(bez);
    ks_cnode *last = step(bez->node0, m);
    if (!last)
        return bez;
    // Forward differences in place: a_j = binom(m, j) * (j-th difference of P_0).
    for (int i = 1; i <= m; ++i) {
        int idx = m;
        for (ks_cnode *c = last; idx >= i; c = c->prev, --idx)
            for (int e = 0; e < dimh; ++e)
                c->Pw[e] -= c->prev->Pw[e];
        if (i >= 2) {
            const double f = ks_binom(m, i - 1);
            double *p = step(bez->node0, i - 1)->Pw;
            for (int e = 0; e < dimh; ++e)
                p[e] *= f;
        }
    }
    return bez;
}

ks_spline *ks_bs_sp_to_pow(ks_spline *bs, ks_spline *out, int *err)
{
    if (err)
        *err = 0;
    return ks_bs_Bez_to_pow(ks_bs_sp_to_Bez(bs, out));
}

} // extern "C"
