// Span counts of a boundary's parameter-space curves.
#include "object/topology/boundary_spans.h"

#include <climits>

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/topology/ring_walk_internal.h"

namespace {

// Spans of non-zero length of one spline: nodes of a multiple knot share
// one stored value, and a span between two of them is empty.
long long spans_of(const ks_spline *bs)
{
    long long count = 0;
    const ks_cnode *nd = bs->node0;
    for (int k = 0; k < bs->n && nd && nd->next; ++k, nd = nd->next) {
        const ks_cnode *to = nd->next;
        if (nd->t && to->t && nd->t != to->t && *to->t != *nd->t)
            ++count;
    }
    return count;
}

} // namespace

extern "C" int ks_n_sp_in_bnd(const ks_boundary *bnd)
{
    if (!bnd || !bnd->te0)
        return 0;
    ks_tedge *te = bnd->te0;
    const long long edges = ks_topo::members_along(te, &ks_tedge::next);
    long long total = 0;
    for (long long i = 0; i < edges && te; ++i, te = te->next) {
        if (!te->pedge || !te->pedge->bs0)
            continue;
        ks_spline *bs = te->pedge->bs0;
        const long long splines = ks_topo::members_along(bs, &ks_spline::next);
        for (long long j = 0; j < splines && bs; ++j, bs = bs->next)
            total += spans_of(bs);
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}
